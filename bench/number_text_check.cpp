// The long check of the number text, started by hand from a Release build:
//   number_text_check [samples [threads [seed]]]
// compares FloatToStrDot with FloatToStrDotReference, the general route, on the
// edge values and on the given number of random samples of every kind (300 million
// by default, on 3 threads), and prints the first differences. Exit status 1 when
// any value differs.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "lumo/lumo_functions.h"
#include "tests/lumo/number_text_samples.h"

using namespace lumo;

namespace {

std::atomic<uint64_t> g_mismatches{0};
std::mutex g_print;

void Compare(double v) {
  char fast[FloatToStrDotMaxLength], slow[FloatToStrDotMaxLength];
  const size_t n = FloatToStrDot(v, fast);
  const size_t m = FloatToStrDotReference(v, slow);
  if (std::string_view(fast, n) == std::string_view(slow, m)) return;
  if (g_mismatches.fetch_add(1) < 20) {
    std::lock_guard<std::mutex> lock(g_print);
    std::printf("%a: %.*s != %.*s\n", v, static_cast<int>(n), fast, static_cast<int>(m), slow);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t samples = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 300000000;
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::max(1L, std::strtol(argv[2], nullptr, 10))) : 3;
  const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  const std::vector<double> edges = number_text_samples::EdgeValues();
  for (double v : edges) Compare(v);
  const auto share = [=](unsigned t) {
    std::mt19937_64 random(seed * 1000 + t);
    for (uint64_t i = t; i < samples; i += threads) Compare(number_text_samples::RandomSample(random));
  };
  std::vector<std::thread> pool;
  std::vector<unsigned> refused;  // shares whose thread the system refused: compared on this one
  for (unsigned t = 0; t < threads; ++t) {
    try {
      pool.emplace_back(share, t);
    } catch (const std::system_error&) {
      refused.push_back(t);
    }
  }
  for (unsigned t : refused) share(t);
  for (std::thread& t : pool) t.join();
  std::printf("%zu edge values and %llu random samples: %llu differ\n", edges.size(),
              static_cast<unsigned long long>(samples), static_cast<unsigned long long>(g_mismatches.load()));
  return g_mismatches.load() == 0 ? 0 : 1;
}
