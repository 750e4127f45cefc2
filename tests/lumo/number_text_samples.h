// Doubles on which the number text is checked against its general route: fixed
// edge values (every power of ten and its neighbours, the edges of the fixed form,
// subnormals, the largest values, signed zeros, NaN and infinities) and random
// samples of the kinds that matter (bit patterns, grid coordinates, heights, exact
// and near halves of the 15th digit, values of every size). Shared by the unit test
// and the long check in bench/.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace lumo::number_text_samples {

inline constexpr uint64_t PowerOfTen(int k) {
  uint64_t p = 1;
  while (k-- > 0) p *= 10;
  return p;
}

// The value and up to `steps` neighbours on either side, with their negatives.
inline void AddWithNeighbours(std::vector<double>& out, double v, int steps) {
  double below = v, above = v;
  for (int k = 0; k <= steps; ++k) {
    for (double d : {below, above}) {
      out.push_back(d);
      out.push_back(-d);
    }
    below = std::nextafter(below, 0.0);
    above = std::nextafter(above, std::numeric_limits<double>::infinity());
  }
}

inline std::vector<double> EdgeValues() {
  std::vector<double> out;
  for (int e = -324; e <= 308; ++e) {
    // The double nearest to 10^e, as the compiler and the user's input would give it.
    const double p = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
    AddWithNeighbours(out, p, 3);
    // Half a unit of the 15th digit above and below the power.
    AddWithNeighbours(out, p * (1 + 5E-15), 2);
    AddWithNeighbours(out, p * (1 - 5E-16), 2);
    AddWithNeighbours(out, p * 9.99999999999999, 2);
    AddWithNeighbours(out, p * 9.999999999999995, 2);
  }
  for (double v : {999999999999999.0, 999999999999999.4, 999999999999999.5, 999999999999999.6, 9999999999999998.0,
                   1E21 - 65536, 999999999999999.5E6, 0.0001, 0.00009999999999999995, 0.0000999999999999995})
    AddWithNeighbours(out, v, 4);
  constexpr double kMin = std::numeric_limits<double>::min();
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kDenormMin = std::numeric_limits<double>::denorm_min();
  AddWithNeighbours(out, kMin, 8);
  AddWithNeighbours(out, kMax, 8);
  AddWithNeighbours(out, kDenormMin, 8);
  for (int k = 1; k < 1000; ++k) out.push_back(kDenormMin * k);
  for (int b = -1074; b <= 1023; ++b) AddWithNeighbours(out, std::ldexp(1.0, b), 1);
  for (double v : {0.0, -0.0, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::signaling_NaN()})
    out.push_back(v);
  return out;
}

// One random sample; about half of them negative.
inline double RandomSample(std::mt19937_64& random) {
  const uint64_t r = random();
  double v = 0;
  switch (r % 10) {
    case 0:
    case 1:  // any bit pattern, NaN and infinities included
      return std::bit_cast<double>(random());
    case 2: {  // grid coordinates 0..700000 m with 1 to 9 decimals
      const int decimals = 1 + static_cast<int>((r >> 8) % 9);
      const double scale = static_cast<double>(PowerOfTen(decimals));
      v = static_cast<double>(random() % static_cast<uint64_t>(700000 * scale)) / scale;
      break;
    }
    case 3: {  // heights -100..1500 m with up to 3 decimals, some from single precision
      const int decimals = static_cast<int>((r >> 8) % 4);
      const double scale = static_cast<double>(PowerOfTen(decimals));
      v = static_cast<double>(random() % static_cast<uint64_t>(1600 * scale)) / scale - 100;
      if ((r >> 16) & 1) v = static_cast<double>(static_cast<float>(v));
      break;
    }
    case 4: {  // an exact tie of the 15th digit: w whole digits and 16 - w binary places
      const int w = 1 + static_cast<int>((r >> 8) % 15);
      const int places = 16 - w;
      const uint64_t whole = PowerOfTen(w - 1) + random() % (9 * PowerOfTen(w - 1));
      const uint64_t odd = (random() % (uint64_t{1} << (places - 1))) * 2 + 1;
      v = std::ldexp(static_cast<double>((whole << places) + odd), -places);
      break;
    }
    case 5: {  // a decimal 5 in the 16th significant digit, at any decimal place
      const int place = static_cast<int>((r >> 8) % 31) - 15;  // 10^place is the unit of that 5
      const uint64_t digits = PowerOfTen(14) + random() % (9 * PowerOfTen(14));
      v = static_cast<double>(digits * 10 + 5) * std::pow(10.0, place);
      break;
    }
    case 6:  // values of every size up to a little beyond the fixed form
      v = std::ldexp(std::uniform_real_distribution<double>(0.5, 1)(random), static_cast<int>((r >> 8) % 80) - 30);
      break;
    case 7:  // 15 to 17 random significant digits at any power of ten
      v = static_cast<double>(random() % 100000000000000000) * std::pow(10.0, static_cast<int>((r >> 8) % 80) - 50);
      break;
    case 8: {  // subnormals
      v = std::bit_cast<double>(random() & ((uint64_t{1} << 52) - 1));
      break;
    }
    default:  // whole numbers and short decimals
      v = static_cast<double>(random() % 10000000) / static_cast<double>(PowerOfTen(static_cast<int>((r >> 8) % 8)));
      break;
  }
  return (r >> 40) & 1 ? -v : v;
}

}  // namespace lumo::number_text_samples
