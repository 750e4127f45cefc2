// A small pseudo-random generator with its own state: a linear congruential
// generator x(n+1) = (134775813 * x(n) + 1) mod 2^32. Reproducible after SetSeed,
// fresh after Randomize, and independent of every other generator.
#pragma once

#include <cstdint>

namespace lumo {

class TRandom {
 public:
  TRandom() = default;

  // NextValue / 2^32: a value in [0, 1) with a step of 2^-32.
  double NextDouble() { return NextValue() / kModulusAsDouble; }

  // NextValue / 2^32 * value, truncated toward zero: 0 .. value-1 for value >= 1,
  // value+1 .. 0 for a negative value, 0 for 0.
  int32_t NextInt(int32_t value) {
    return static_cast<int32_t>(NextValue() / kModulusAsDouble * static_cast<double>(value));
  }

  // Seeds from the process-wide source (uniform over 0..2147483646).
  void Randomize();

  // Stores the seed whole; only its low 32 bits take part in a step.
  void SetSeed(int64_t value) { fRS = value; }

 protected:
  int64_t fRS = 0;

 private:
  static constexpr int64_t kModulus = 4294967296LL;
  static constexpr double kModulusAsDouble = static_cast<double>(kModulus);

  uint32_t NextValue() {
    // 64-bit two's-complement step that wraps on overflow, then the low 32 bits.
    uint64_t s = static_cast<uint64_t>(fRS) * 134775813ULL + 1ULL;
    fRS = static_cast<int64_t>(s & static_cast<uint64_t>(kModulus - 1));
    return static_cast<uint32_t>(fRS);
  }
};

// The process-wide source behind TRandom::Randomize: a whole number uniform over
// 0..2147483646. Safe to call from any thread.
int32_t ProcessRandomValue();

}  // namespace lumo
