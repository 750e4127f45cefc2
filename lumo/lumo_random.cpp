/*
 * Seeds TRandom::Randomize from one process-wide Mersenne Twister, seeded once from
 * std::random_device, with a mutex serialising every draw.
 */
#include "lumo/lumo_random.h"

#include <mutex>
#include <random>

namespace lumo {

int32_t ProcessRandomValue() {
  static std::mutex mutex;
  static std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<int32_t> dist(0, 2147483646);
  std::lock_guard<std::mutex> lock(mutex);
  return dist(engine);
}

void TRandom::Randomize() { fRS = ProcessRandomValue(); }

}  // namespace lumo
