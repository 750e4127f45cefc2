#include "app/convert/speed_mph.h"

#include <cmath>
#include <limits>

namespace quillmere {

namespace {

// Rounds to the nearest whole number, halves to the even one, whatever the
// floating-point rounding mode. Values beyond the 64-bit range are clamped;
// NaN gives 0.
int64_t RoundHalfEven(double q) {
  if (std::isnan(q)) return 0;
  if (q >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (q <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  // Truncation and the difference below 2^52 are exact in any mode; from 2^52
  // on every double is whole.
  const int64_t whole = static_cast<int64_t>(q);
  if (std::fabs(q) >= 4503599627370496.0) return whole;
  const double rest = q - static_cast<double>(whole);
  if (rest > 0.5 || (rest == 0.5 && (whole & 1) != 0)) return whole + 1;
  if (rest < -0.5 || (rest == -0.5 && (whole & 1) != 0)) return whole - 1;
  return whole;
}

}  // namespace

int64_t SpeedPairToMph(double a, double b) {
  if (a == 0) return RoundHalfEven(b / 1.609);
  if (b == 0) return RoundHalfEven(a / 1.609);
  return RoundHalfEven((a + b) / 3.218);
}

}  // namespace quillmere
