#include "lumo/lumo_functions.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "lumo/lumo_platform.h"

namespace lumo {

const TFormatSettings NumberFormat{'.', ',', "M/d/yyyy", "h:mm:ss AMPM"};
const TFormatSettings DateTimeFormat{'.', ',', "dd-mmm-yyyy", "hh:mm:ss"};
const std::string TempPath = platform::TempFolder();

namespace {

constexpr std::array<uint16_t, 256> BuildLanguageDriverTable() {
  std::array<uint16_t, 256> t{};
  struct Group {
    uint16_t codepage;
    std::initializer_list<uint8_t> ids;
  };
  const Group groups[] = {
      {437, {0x01, 0x09, 0x0B, 0x0D, 0x0F, 0x11, 0x15, 0x18, 0x19, 0x1B, 0x5E, 0x5F, 0x86}},
      {850, {0x02, 0x0A, 0x0C, 0x0E, 0x10, 0x12, 0x14, 0x16, 0x1A, 0x1D, 0x25, 0x37, 0x60, 0x9C}},
      {1252, {0x03, 0x57, 0x58, 0x59, 0x61, 0x62}},
      {10000, {0x04}},
      {865, {0x08, 0x17, 0x66}},
      {932, {0x13, 0x56, 0x7B}},
      {863, {0x1C}},
      {852, {0x1F, 0x22, 0x23, 0x64, 0x87}},
      {867, {0x20}},
      {860, {0x24}},
      {866, {0x26, 0x65}},
      {936, {0x4D, 0x7A}},
      {949, {0x4E, 0x79}},
      {950, {0x4F, 0x78}},
      {874, {0x50, 0x7C}},
      {861, {0x67}},
      {895, {0x68}},
      {620, {0x69}},
      {737, {0x6A}},
      {857, {0x6B, 0x88}},
      {1255, {0x7D}},
      {1256, {0x7E}},
      {862, {0x85}},
      {868, {0x8E}},
      {10007, {0x96}},
      {10029, {0x97}},
      {10006, {0x98}},
      {1250, {0x9B, 0xC8}},
      {1251, {0xC9}},
      {1254, {0xCA}},
      {1253, {0xCB}},
  };
  for (const Group& g : groups)
    for (uint8_t id : g.ids) t[id] = g.codepage;
  return t;
}

// ---- decimal digits of a double --------------------------------------------------

// A positive finite value as 0.d1 d2 .. dn times 10^E, d1 not 0, no trailing zeros.
struct Digits {
  char d[24];
  int n = 0;
  int E = 0;
};

// Reads the digits and exponent of std::to_chars' scientific text "d.ddde+XX".
void ParseScientific(const char* first, const char* last, Digits& out) {
  out.n = 0;
  const char* p = first;
  for (; p != last && *p != 'e'; ++p)
    if (*p != '.') out.d[out.n++] = *p;
  int exp = 0;
  bool negExp = false;
  if (p != last) {
    ++p;  // 'e'
    if (p != last && (*p == '+' || *p == '-')) negExp = *p++ == '-';
    for (; p != last; ++p) exp = exp * 10 + (*p - '0');
  }
  out.E = (negExp ? -exp : exp) + 1;
  while (out.n > 1 && out.d[out.n - 1] == '0') --out.n;
}

// Adds one unit in the last of the n digits, carrying leftwards.
void IncrementDigits(Digits& g) {
  int i = g.n - 1;
  while (i >= 0 && g.d[i] == '9') g.d[i--] = '0';
  if (i >= 0) {
    ++g.d[i];
  } else {
    // 99..9 became 100..0: one digit more in front.
    std::memmove(g.d + 1, g.d, static_cast<size_t>(g.n));
    g.d[0] = '1';
    ++g.n;
    ++g.E;
  }
  while (g.n > 1 && g.d[g.n - 1] == '0') --g.n;
}

// The value as m * 2^e with m odd (a != 0, finite, positive).
void Decompose(double a, uint64_t& m, int& e) {
  uint64_t bits = std::bit_cast<uint64_t>(a);
  int field = static_cast<int>((bits >> 52) & 0x7FF);
  m = bits & ((uint64_t{1} << 52) - 1);
  if (field == 0) {
    e = -1074;
  } else {
    m |= uint64_t{1} << 52;
    e = field - 1075;
  }
  int tz = std::countr_zero(m);
  m >>= tz;
  e += tz;
}

// True when s * 5^k == m exactly (s, m odd).
bool TimesPowerOfFiveEquals(uint64_t s, int k, uint64_t m) {
  unsigned __int128 v = s;
  for (int i = 0; i < k; ++i) {
    v *= 5;
    if (v > m) return false;
  }
  return v == m;
}

// True when the decimal with the digits of g (read as an integer s) times 10^q
// equals a exactly; s must be odd.
bool DecimalEqualsExactly(const Digits& g, int q, double a) {
  uint64_t s = 0;
  for (int i = 0; i < g.n; ++i) s = s * 10 + static_cast<uint64_t>(g.d[i] - '0');
  uint64_t m;
  int e;
  Decompose(a, m, e);
  // s * 2^q * 5^q == m * 2^e with both odd parts compared.
  if (q >= 0) return e == q && TimesPowerOfFiveEquals(s, q, m);
  return e == q && TimesPowerOfFiveEquals(m, -q, s);
}

// The digits of a (positive, finite) rounded to 15 significant digits, halves away
// from zero.
void Digits15(double a, Digits& g) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  ParseScientific(buf, r.ptr, g);
  // A normal double's shortest round-trip text of at most 15 digits is its
  // 15-digit rounding (doubles carry more than 15 decimal digits).
  if (g.n <= 15 && a >= std::numeric_limits<double>::min()) return;
  // An exact tie needs a 16-digit value ending in 5; std::to_chars would round it
  // to even.
  if (g.n == 16 && g.d[15] == '5' && a >= std::numeric_limits<double>::min() && DecimalEqualsExactly(g, g.E - 16, a)) {
    g.n = 15;
    IncrementDigits(g);
    return;
  }
  r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 14);
  ParseScientific(buf, r.ptr, g);
}

// The general form of the digits: fixed when -3 <= E <= 15, else scientific.
char* WriteGeneral(char* p, bool negative, const Digits& g) {
  if (negative) *p++ = '-';
  if (g.E >= -3 && g.E <= 15) {
    if (g.E <= 0) {
      *p++ = '0';
      *p++ = '.';
      for (int i = 0; i < -g.E; ++i) *p++ = '0';
      std::memcpy(p, g.d, static_cast<size_t>(g.n));
      return p + g.n;
    }
    for (int i = 0; i < g.E; ++i) *p++ = i < g.n ? g.d[i] : '0';
    if (g.n > g.E) {
      *p++ = '.';
      std::memcpy(p, g.d + g.E, static_cast<size_t>(g.n - g.E));
      p += g.n - g.E;
    }
    return p;
  }
  *p++ = g.d[0];
  if (g.n > 1) {
    *p++ = '.';
    std::memcpy(p, g.d + 1, static_cast<size_t>(g.n - 1));
    p += g.n - 1;
  }
  *p++ = 'E';
  int exp = g.E - 1;
  if (exp < 0) {
    *p++ = '-';
    exp = -exp;
  }
  return std::to_chars(p, p + 8, exp).ptr;
}

// NAN, INF, -INF and zero; null when the value is none of them.
const char* SpecialText(double Value) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
  if (Value == 0) return "0";
  return nullptr;
}

// The fixed text of a finite |Value| < 1E17 with Decimals digits after '.',
// halves away from zero; returns its length.
size_t FixedText(double Value, int Decimals, char* out) {
  const double a = std::fabs(Value);
  char buf[64];
  char* end;
  bool tie = false;
  if (a != 0) {
    uint64_t m;
    int e;
    Decompose(a, m, e);
    tie = e + Decimals == -1;  // a * 10^Decimals is an odd number of halves
  }
  if (!tie) {
    end = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, Decimals).ptr;
  } else {
    // Exact with one digit more, that digit being 5: drop it and round up.
    end = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, Decimals + 1).ptr;
    --end;
    if (Decimals == 0) --end;  // the '.'
    char* q = end - 1;
    for (;; --q) {
      if (*q == '.') continue;
      if (*q != '9') {
        ++*q;
        break;
      }
      *q = '0';
      if (q == buf) {
        std::memmove(buf + 1, buf, static_cast<size_t>(end - buf));
        buf[0] = '1';
        ++end;
        break;
      }
    }
  }
  char* p = out;
  bool nonZero = std::any_of(buf, end, [](char c) { return c >= '1' && c <= '9'; });
  if (Value < 0 && nonZero) *p++ = '-';
  std::memcpy(p, buf, static_cast<size_t>(end - buf));
  return static_cast<size_t>(p - out) + static_cast<size_t>(end - buf);
}

}  // namespace

const std::array<uint16_t, 256> DBFLanguageDriverCodePages = BuildLanguageDriverTable();

namespace {

// The two decimal digits of every number below 100.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// The eight decimal digits of v < 10^8, leading zeros included.
inline void EightDigits(char* p, uint32_t v) {
  const uint32_t high = v / 10000, low = v % 10000;
  if constexpr (std::endian::native == std::endian::little) {
    // All eight at once: the halves in 32-bit lanes, divided by 100 into 16-bit
    // lanes and by 10 into bytes, the leading digit in the lowest byte.
    uint64_t x = high | (static_cast<uint64_t>(low) << 32);
    uint64_t q = ((x * 10486) >> 20) & 0x0000007F0000007Fu;  // n / 100 for n < 10^4
    x = q | ((x - q * 100) << 16);
    q = ((x * 103) >> 10) & 0x000F000F000F000Fu;  // n / 10 for n < 100
    x = q | ((x - q * 10) << 8);
    x += 0x3030303030303030u;
    std::memcpy(p, &x, 8);
  } else {
    std::memcpy(p, &kDigitPairs[2 * (high / 100)], 2);
    std::memcpy(p + 2, &kDigitPairs[2 * (high % 100)], 2);
    std::memcpy(p + 4, &kDigitPairs[2 * (low / 100)], 2);
    std::memcpy(p + 6, &kDigitPairs[2 * (low % 100)], 2);
  }
}

// The number of '0' characters that end the 16 digits at d (not all '0').
inline int TrailingZeroDigits(const char* d) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kZeros = 0x3030303030303030u;
    uint64_t high, low;
    std::memcpy(&high, d, 8);
    std::memcpy(&low, d + 8, 8);
    high ^= kZeros;
    low ^= kZeros;
    // The last character in memory is the most significant byte.
    return low != 0 ? std::countl_zero(low) / 8 : 8 + std::countl_zero(high) / 8;
  } else {
    int n = 0;
    while (d[15 - n] == '0') ++n;
    return n;
  }
}

// The fixed text of 1E-4 <= a < 999999999999999.5 with 15 significant digits,
// halves away from zero, without trailing zeros: a = m / 2^shift is scaled by a
// power of ten and rounded exactly in 128-bit integers. Returns the end. Writes
// scratch bytes after the text, up to 31 bytes from p.
char* FixedText15(char* p, double a) {
  // kPowers[i] is 10^(i-4) as the nearest double; the decade of a is the last
  // power not above it.
  static constexpr double kPowers[] = {1E-4, 1E-3, 1E-2, 1E-1, 1,    1E1,  1E2,  1E3,  1E4,  1E5, 1E6,
                                       1E7,  1E8,  1E9,  1E10, 1E11, 1E12, 1E13, 1E14, 1E15, 1E16};
  static constexpr uint64_t kScales[] = {1,
                                         10,
                                         100,
                                         1000,
                                         10000,
                                         100000,
                                         1000000,
                                         10000000,
                                         100000000,
                                         1000000000,
                                         10000000000,
                                         100000000000,
                                         1000000000000,
                                         10000000000000,
                                         100000000000000,
                                         1000000000000000,
                                         10000000000000000,
                                         100000000000000000,
                                         1000000000000000000};
  const uint64_t bits = std::bit_cast<uint64_t>(a);
  const int biased = static_cast<int>(bits >> 52);
  // a lies in [2^e, 2^(e+1)) with e = biased - 1023; floor(e * log10(2)), which
  // (e * 1233) >> 12 gives for every e here, is the decade of a or one below it.
  // The power 10^that as a double is not above 2^e, so one comparison decides.
  int i = std::max(((biased - 1023) * 1233 >> 12) + 4, 0);
  if (a >= kPowers[i + 1]) ++i;
  const int decimals = 18 - i;  // 15 less the digits before the point
  const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int shift = 1075 - biased;  // 3 <= shift <= 66
  const unsigned __int128 scaled = static_cast<unsigned __int128>(m) * kScales[decimals];
  // floor((floor(2 * scaled / 2^shift) + 1) / 2): the nearest integer, halves up.
  const uint64_t twice = static_cast<uint64_t>(scaled >> (shift - 1));
  const uint64_t q = (twice + 1) >> 1;  // 10^14 <= q <= 10^15
  char digits[32];
  EightDigits(digits, static_cast<uint32_t>(q / 100000000));
  EightDigits(digits + 8, static_cast<uint32_t>(q % 100000000));
  std::memset(digits + 16, '0', 16);
  // 15 digits, or 16 when a rounded up to the next power of ten.
  const int lead = q < 1000000000000000 ? 1 : 0;
  const int whole = 16 - lead - decimals;  // digits before the point; -3 <= whole <= 15
  const int end = std::max(16 - TrailingZeroDigits(digits), lead + std::max(whole, 0));
  if (whole > 0) {
    // A fraction follows only when whole <= 14, so both copies stay within 31 bytes.
    std::memcpy(p, digits + lead, 16);
    p += whole;
    const int fraction = end - lead - whole;
    if (fraction > 0) {
      *p++ = '.';
      std::memcpy(p, digits + lead + whole, 16);
      p += fraction;
    }
    return p;
  }
  std::memcpy(p, "0.000", 5);
  p += 2 - whole;
  std::memcpy(p, digits + lead, 16);
  return p + (end - lead);
}

// The text of a value outside the integer path of FloatToStrDot.
[[gnu::noinline]] size_t TextBeyondFixed15(double Value, char* Dest) {
  // The shortest round-trip digits of a normal double decide its 15-digit
  // rounding: no rounding boundary of 15 digits lies between them and the
  // exact value, since such a boundary has at most 16 digits and would itself
  // be a shorter or nearer round-trip text. Only 16 digits ending in 5, which
  // may be a boundary themselves, need the exact value.
  if (Value == 0) {  // and -0
    *Dest = '0';
    return 1;
  }
  const double a = std::fabs(Value);
  if (a >= std::numeric_limits<double>::min() && a <= std::numeric_limits<double>::max()) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    Digits g;
    ParseScientific(buf, r.ptr, g);
    if (g.n > 15) {
      if (g.n == 16 && g.d[15] == '5') return FloatToStrDotReference(Value, Dest);
      const bool up = g.d[15] >= '5';
      g.n = 15;
      if (up) IncrementDigits(g);
      else
        while (g.n > 1 && g.d[g.n - 1] == '0') --g.n;
    }
    return static_cast<size_t>(WriteGeneral(Dest, Value < 0, g) - Dest);
  }
  return FloatToStrDotReference(Value, Dest);
}

}  // namespace

size_t FloatToStrDot(double Value, char* Dest) {
  const double a = std::fabs(Value);
  // From 1E-4 up to 1E15 the general form is the fixed one.
  if (a >= 1E-4 && a < 999999999999999.5) {
    *Dest = '-';
    char* p = Dest + (Value < 0 ? 1 : 0);
    return static_cast<size_t>(FixedText15(p, a) - Dest);
  }
  return TextBeyondFixed15(Value, Dest);
}

size_t FloatToStrDotReference(double Value, char* Dest) {
  if (const char* special = SpecialText(Value)) {
    size_t n = std::strlen(special);
    std::memcpy(Dest, special, n);
    return n;
  }
  Digits g;
  Digits15(std::fabs(Value), g);
  return static_cast<size_t>(WriteGeneral(Dest, Value < 0, g) - Dest);
}

std::string FloatToStrDot(double Value) {
  char buf[FloatToStrDotMaxLength];
  return std::string(buf, FloatToStrDot(Value, buf));
}

void AppendFloatToStrDot(std::string& Out, double Value) {
  char buf[FloatToStrDotMaxLength];
  Out.append(buf, FloatToStrDot(Value, buf));
}

char* FormatFloatFixed(char* Dest, int32_t Width, int32_t Decimals, double Value) {
  if (Width <= 0) return Dest;
  Decimals = std::clamp(Decimals, 0, 17);
  char text[64];
  size_t len;
  if (const char* special = std::isfinite(Value) ? nullptr : SpecialText(Value)) {
    len = std::strlen(special);
    std::memcpy(text, special, len);
  } else if (std::fabs(Value) >= 1E17) {
    // Integers this large are even, so 17 significant digits never meet a tie.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(Value), std::chars_format::scientific, 16);
    Digits g;
    ParseScientific(buf, r.ptr, g);
    len = static_cast<size_t>(WriteGeneral(text, Value < 0, g) - text);
  } else {
    len = FixedText(Value, Decimals, text);
  }
  const size_t width = static_cast<size_t>(Width);
  if (len > width) {
    std::memset(Dest, '*', width);
  } else {
    std::memset(Dest, ' ', width - len);
    std::memcpy(Dest + (width - len), text, len);
  }
  return Dest;
}

std::string XmlEscape(std::string_view S) {
  std::string out;
  out.reserve(S.size() + (S.size() >> 3) + 16);
  for (char c : S) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

uint16_t GetSystemAnsiCodePage() { return platform::AnsiCodePage(); }

void SetSystemAnsiCodePageOverride(uint16_t CodePage) { platform::SetAnsiCodePageOverride(CodePage); }

bool IsCodePageConvertible(uint16_t CodePage) {
  return platform::CodePageAvailable(CodePage == 0 ? GetSystemAnsiCodePage() : CodePage);
}

std::string StringToCodePage(std::string_view S, uint16_t CodePage) {
  return platform::Utf8ToCodePage(S, CodePage == 0 ? GetSystemAnsiCodePage() : CodePage);
}

std::string CodePageToString(std::string_view Bytes, uint16_t CodePage) {
  return platform::CodePageToUtf8(Bytes, CodePage == 0 ? GetSystemAnsiCodePage() : CodePage);
}

int32_t UTF8Length(std::string_view S) {
  return static_cast<int32_t>(std::min<size_t>(S.size(), std::numeric_limits<int32_t>::max()));
}

uint8_t CodePageToDBFLanguageId(uint16_t CodePage) {
  for (size_t id = 0; id < DBFLanguageDriverCodePages.size(); ++id)
    if (DBFLanguageDriverCodePages[id] == CodePage) return static_cast<uint8_t>(id);
  return 0;
}

double GreatCircleAngle(const TFloatPoint& P1, const TFloatPoint& P2) {
  constexpr double toRad = 0.017453292519943295;
  const double x1 = P1.x * toRad, y1 = P1.y * toRad, x2 = P2.x * toRad, y2 = P2.y * toRad;
  const double a = std::sin((y1 - y2) / 2);
  const double b = std::sin((x1 - x2) / 2);
  double h = std::sqrt(a * a + std::cos(y1) * std::cos(y2) * b * b);
  if (!(h < 1)) h = 1;  // also replaces a NaN
  if (h < -1) h = -1;
  return 2 * std::asin(h);
}

void FillInt32(void* P, int64_t Count, int32_t Value) {
  if (Count <= 0) return;
  std::fill_n(static_cast<int32_t*>(P), static_cast<size_t>(Count), Value);
}

int64_t FileSizeByName(const std::string& FileName) { return platform::FileSize(FileName); }

}  // namespace lumo
