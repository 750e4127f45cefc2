/*
 * Tests the number-to-text routines FloatToStrDot and FormatFloatFixed in three ways: against a
 * table of texts, against the slower FloatToStrDotReference, and against texts built here from
 * each value's exact decimal expansion. Two tests set a ',' decimal separator, first through the
 * C++ global locale and then through a C numeric locale, and check that the output keeps '.'. The
 * file also covers XML escaping, locale to ANSI code page mapping, code page conversion, DBF
 * language drivers, the great-circle angle, FillInt32, file sizes and IsAscii. RoundDigitsAway,
 * ReferenceGeneral and ReferenceFixed print a double with std::to_chars at more digits than its
 * exact expansion needs, then round that text with halves away from zero.
 */
#include "lumo/lumo_functions.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <locale>
#include <string>
#include <type_traits>
#include <vector>
#include <bit>
#include <charconv>
#include <random>


#include "lumo/lumo_platform.h"
#include "tests/lumo/number_text_samples.h"

using namespace lumo;

namespace {

// One value with its expected FloatToStrDot text.
struct FloatCase {
  double value;
  const char* text;
};

// The texts show the rules: at most 15 significant digits, 'E' exponents with no '+' or leading
// zeros, fixed form from 0.0001 up to below 1E15, "0" for negative zero, and NAN, INF and -INF.
const FloatCase kFloatCases[] = {
    {1, "1"},
    {0.5, "0.5"},
    {-123.456, "-123.456"},
    {1200, "1200"},
    {0.0001, "0.0001"},
    {0.00001, "1E-5"},
    {1.5E-7, "1.5E-7"},
    {999999999999999, "999999999999999"},
    {1E15, "1E15"},
    {123456789012345678.0, "1.23456789012346E17"},
    {0.1 + 0.2, "0.3"},
    {999999999999999.5, "1E15"},
    {0.000123, "0.000123"},
    {0.0000123, "1.23E-5"},
    {-0.0, "0"},
    {0, "0"},
    {100000000000000.5, "100000000000001"},  // an exact half rounds away from zero
    {-100000000000000.5, "-100000000000001"},
    {412345.678, "412345.678"},
    {-2.5E-300, "-2.5E-300"},
    {1.7976931348623157E308, "1.79769313486232E308"},
    {5E-324, "4.94065645841247E-324"},
    {1.0 / 3, "0.333333333333333"},
    {2.0 / 3, "0.666666666666667"},
    {123456.7890123456, "123456.789012346"},
    {1E100, "1E100"},
    {std::numeric_limits<double>::quiet_NaN(), "NAN"},
    {std::numeric_limits<double>::infinity(), "INF"},
    {-std::numeric_limits<double>::infinity(), "-INF"},
};

// A user locale with ',' as decimal separator.
struct CommaDecimal : std::numpunct<char> {
  // Only the separators and grouping are overridden; everything else comes from the classic
  // locale.
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

std::string Fixed(int width, int decimals, double value) {
  // Four '#' bytes past width show any write beyond the field; with a width of 0 or less only
  // these four remain.
  std::string out(static_cast<size_t>(std::max(width, 0)) + 4, '#');
  FormatFloatFixed(out.data(), width, decimals, value);
  return out;
}

// FloatToStrDot gives FloatToStrDotReference's text for every value.
void ExpectTheGeneralRoutesText(const std::vector<double>& values) {
  // Both buffers use FloatToStrDotMaxLength; the fast route's length n and the slow route's length
  // m are compared as text.
  char fast[FloatToStrDotMaxLength], slow[FloatToStrDotMaxLength];
  size_t mismatches = 0;
  for (double v : values) {
    const size_t n = FloatToStrDot(v, fast);
    const size_t m = FloatToStrDotReference(v, slow);
    // The counter grows only on a mismatch, so every mismatch is counted but only the first ten
    // are reported.
    if (std::string_view(fast, n) != std::string_view(slow, m) && ++mismatches <= 10)
      ADD_FAILURE() << std::hexfloat << v << ": " << std::string_view(fast, n) << " != " << std::string_view(slow, m);
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace

TEST(Functions, FloatToStrDot) {
  for (const FloatCase& c : kFloatCases) {
    EXPECT_EQ(FloatToStrDot(c.value), c.text) << c.text;
    std::string appended = "x=";
    // AppendFloatToStrDot must add the same text after existing content, not overwrite it.
    AppendFloatToStrDot(appended, c.value);
    EXPECT_EQ(appended, std::string("x=") + c.text);
  }
}

// The shortcut through the shortest digits gives the text of the general route:
// random bit patterns, the edges of the fixed form, grid coordinates in metres,
// centimetres and millimetres, values that came from single precision, and the
// neighbours of powers of ten and of exact halves.
TEST(Functions, FloatToStrDotShortcutMatchesTheGeneralRoute) {
  // A fixed seed makes any failing value reproducible.
  std::mt19937_64 random(20261215);
  std::vector<double> values;
  auto both = [&values](double v) {
    values.push_back(v);
    values.push_back(-v);
  };
  for (int i = 0; i < 200000; ++i) {
    const double v = std::bit_cast<double>(random());
    // Random 64-bit patterns reach every exponent including subnormals; only finite ones are kept.
    if (std::isfinite(v)) values.push_back(v);
  }
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < 100000; ++i) {
    both(std::ldexp(unit(random), static_cast<int>(random() % 70) - 20));  // 1E-7 up to 1E15 and a little beyond
    // mm is below 1.3E9, so /1000 and /100 give coordinates with millimetre or centimetre
    // fractions, and mm % 1E8 / 1E6 gives up to 100 with six decimals.
    const int64_t mm = static_cast<int64_t>(random() % 1300000000);
    both(static_cast<double>(mm) / 1000);
    both(static_cast<double>(mm) / 100);
    both(static_cast<double>(mm % 100000000) / 1E6);
    both(static_cast<double>(static_cast<float>(unit(random) * 1000)));
    // Integers below 2E15 plus 0.5 are exact halves, which hit the half rule once the value needs
    // 16 digits.
    both(static_cast<double>(random() % 2000000000000000) + 0.5);
  }
  // Forty neighbours on each side of each power of ten from 1E-6 to 1E16 test the carry into a new
  // digit and the switch between fixed and exponent form.
  for (int e = -6; e <= 16; ++e) {
    const double p = std::pow(10.0, e);
    double below = p, above = p;
    for (int k = 0; k < 40; ++k) {
      both(below);
      both(above);
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, 1E300);
    }
  }
  ExpectTheGeneralRoutesText(values);
}

TEST(Functions, FloatToStrDotIgnoresTheUserLocale) {
  // The C++ global locale with ',' as decimal separator.
  std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  EXPECT_EQ(FloatToStrDot(0.5), "0.5");
  EXPECT_EQ(FloatToStrDot(-1234567.25), "-1234567.25");
  EXPECT_EQ(Fixed(10, 3, -2.5), "    -2.500####");
  std::locale::global(previous);
}

TEST(Functions, NumberTextIgnoresTheCLocale) {
  // A C locale whose decimal separator is ',', compiled into a folder of our own.
  const std::string dir = ::testing::TempDir() + "lumo_locale_" + std::to_string(::getpid());
  const std::string source = dir + "/comma.src";
  std::string cmd = "mkdir -p '" + dir + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  {
    std::ofstream out(source);
    // Only LC_NUMERIC is defined, with ',' as decimal point and '.' as thousands separator.
    out << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n";
  }
  // -c makes localedef write output despite warnings; its exit status is ignored and success is
  // judged by setlocale instead.
  cmd = "localedef -c -i '" + source + "' -f ANSI_X3.4-1968 '" + dir + "/xx_XX' >/dev/null 2>&1";
  std::system(cmd.c_str());  // warns about the categories left out
  ::setenv("LOCPATH", dir.c_str(), 1);
  const bool active = std::setlocale(LC_NUMERIC, "xx_XX") != nullptr;
  char printed[16];
  // Results are captured first, and the locale, LOCPATH and folder are restored before any
  // assertion, so a failure or skip cannot leave the process in the comma locale.
  std::snprintf(printed, sizeof printed, "%.1f", 0.5);
  std::string asPrinted = printed;
  std::string general = FloatToStrDot(0.5);
  std::string fixed = Fixed(10, 3, -2.5);
  std::setlocale(LC_NUMERIC, "C");
  ::unsetenv("LOCPATH");
  cmd = "rm -rf '" + dir + "'";
  std::system(cmd.c_str());
  if (!active) GTEST_SKIP() << "localedef could not build a test locale";
  // Confirms the locale really changed printf, so the next two checks are meaningful.
  ASSERT_EQ(asPrinted, "0,5");  // the locale is in force for printf
  EXPECT_EQ(general, "0.5");
  EXPECT_EQ(fixed, "    -2.500####");
}

// Rounding depends on the binary value actually stored. Output is right-aligned in exactly width
// bytes. A number too wide fills the field with '*'. Decimals are capped at 17, and a negative
// count gives none: 7.6 with -1 prints "8". From 1E17 the exponent form is used. A width of 0 or
// less writes nothing. For 1 with 30 decimals, 6 spaces + "1." + 17 zeros make the 25 bytes.
TEST(Functions, FormatFloatFixed) {
  struct Case {
    int width, decimals;
    double value;
    const char* stored;  // exactly width bytes, then the untouched guard bytes
  } cases[] = {
      {10, 3, -2.5, "    -2.500####"},
      {8, 0, 2.5, "       3####"},   // halves away from zero
      {8, 0, -2.5, "      -3####"},
      {8, 0, 3.5, "       4####"},
      {6, 2, 0.125, "  0.13####"},   // 0.125 is exact: a true half
      {6, 2, 0.135, "  0.14####"},   // stored as 0.13500000000000000888
      {6, 2, -0.001, "  0.00####"},  // no minus for a value that rounds to zero
      {6, 2, 9.995, "  9.99####"},   // stored as 9.9949999999999992184
      {6, 2, 99.995, "100.00####"},  // stored as 99.9950000000000045475
      {5, 2, 123456.789, "*****####"},  // does not fit: the overflow mark, not "12345"
      {4, 0, 12345, "****####"},
      {5, 0, 12345, "12345####"},
      {3, 1, 0.96, "1.0####"},
      {3, 1, 0.95, "0.9####"},  // stored as 0.94999999999999995559
      {19, 17, 0.1, "0.10000000000000001####"},
      {25, 30, 1, "      1.00000000000000000####"},  // at most 17 decimals
      {4, -1, 7.6, "   8####"},
      {20, 2, 1E17, "                1E17####"},
      {24, 2, -123456789012345678.0, "  -1.2345678901234568E17####"},
      {0, 2, 1, "####"},
      {-3, 2, 1, "####"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fixed(c.width, c.decimals, c.value), c.stored) << c.stored;
}

TEST(Functions, XmlEscape) {
  // The five XML special characters become entities, while other bytes, including multi-byte
  // UTF-8, pass unchanged.
  EXPECT_EQ(XmlEscape("a<b & 'c'"), "a&lt;b &amp; &apos;c&apos;");
  EXPECT_EQ(XmlEscape("\"x\" > y"), "&quot;x&quot; &gt; y");
  EXPECT_EQ(XmlEscape(""), "");
  EXPECT_EQ(XmlEscape("caf\xC3\xA9"), "caf\xC3\xA9");
  std::string amps = XmlEscape(std::string(1000, '&'));
  // Each '&' becomes the 5-byte "&amp;", so 1000 give 5000 bytes.
  EXPECT_EQ(amps.size(), 5000u);
  EXPECT_EQ(amps.substr(0, 10), "&amp;&amp;");
}

TEST(Functions, SystemAnsiCodePageFromTheLocaleLanguage) {
  struct Case {
    const char* locale;
    uint16_t cp;
  } cases[] = {
      {"en_GB.UTF-8", 1252}, {"de_DE", 1252}, {"fr_FR.utf8", 1252},  {"pl_PL.UTF-8", 1250}, {"cs_CZ", 1250},
      {"hu_HU", 1250},       {"ru_RU.UTF-8", 1251}, {"uk_UA", 1251}, {"bg_BG", 1251},       {"el_GR", 1253},
      {"tr_TR", 1254},       {"he_IL", 1255}, {"ar_EG", 1256},       {"lt_LT", 1257},       {"lv_LV", 1257},
      {"et_EE", 1257},       {"vi_VN", 1258}, {"th_TH", 874},        {"ja_JP.UTF-8", 932},  {"zh_CN.UTF-8", 936},
      {"ko_KR", 949},        {"zh_TW.UTF-8", 950}, {"zh_HK", 950},   {"sr_RS@latin", 1250}, {"sr_RS", 1251},
      {"C", 1252},           {"C.UTF-8", 1252}, {"POSIX", 1252},     {"xx_YY", 1252},       {"", 1252},
  };
  // The language part decides the code page and an encoding suffix is ignored; sr with @latin
  // differs from plain sr, and C, POSIX, unknown and empty names fall back to 1252.
  for (const Case& c : cases) EXPECT_EQ(platform::AnsiCodePageForLocale(c.locale), c.cp) << c.locale;

  // While the override is set, GetSystemAnsiCodePage returns it, and code page 0 in
  // StringToCodePage means that system code page.
  SetSystemAnsiCodePageOverride(1251);
  EXPECT_EQ(GetSystemAnsiCodePage(), 1251);
  EXPECT_EQ(StringToCodePage("\xD0\x96", 0), "\xC6");  // Cyrillic Zhe through code page 0
  SetSystemAnsiCodePageOverride(0);
  // With the override cleared, the result comes from the environment, but it is not 65001.
  EXPECT_NE(GetSystemAnsiCodePage(), 65001);
}

TEST(Functions, StringToCodePage) {
  const std::string eAcute = "\xC3\xA9";
  // StringToCodePage converts UTF-8 input; 65001 returns it unchanged, a character the target
  // lacks becomes '?', and 1200 gives an empty string.
  EXPECT_EQ(StringToCodePage(eAcute, 1252), "\xE9");
  EXPECT_EQ(StringToCodePage(eAcute, 850), "\x82");
  EXPECT_EQ(StringToCodePage(eAcute, 65001), eAcute);
  EXPECT_EQ(StringToCodePage("\xCE\xB1", 1252), "?");            // Greek alpha
  EXPECT_EQ(StringToCodePage("\xC4\x81", 1252), "?");            // a with macron: no best fit
  EXPECT_EQ(StringToCodePage("\xCE\xB1", 1253), "\xE1");
  EXPECT_EQ(StringToCodePage("\xE2\x82\xAC", 1252), "\x80");     // euro sign
  EXPECT_EQ(StringToCodePage("\xE6\x97\xA5", 932), "\x93\xFA");  // a Japanese ideograph
  EXPECT_EQ(StringToCodePage("plain", 1250), "plain");
  EXPECT_EQ(StringToCodePage("", 1252), "");
  EXPECT_EQ(StringToCodePage("abc", 1200), "");
  EXPECT_FALSE(IsCodePageConvertible(1200));
  EXPECT_TRUE(IsCodePageConvertible(65001));
  // CodePageToString converts back from the code page to UTF-8.
  EXPECT_EQ(CodePageToString("\xE9", 1252), eAcute);
  EXPECT_EQ(CodePageToString("\xC6", 1251), "\xD0\x96");

  // Every code page of the character-set and DBF tables can be converted.
  for (uint16_t cp : {1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 874, 932, 936, 949, 950, 437, 737,
                      850, 852, 855, 857, 860, 861, 862, 863, 864, 865, 866, 869, 28591, 28592, 28593, 28594,
                      28595, 28596, 28597, 28598, 28599, 10000, 10006, 10007, 10029}) {
    EXPECT_TRUE(IsCodePageConvertible(cp)) << cp;
    EXPECT_EQ(StringToCodePage("A", cp), "A") << cp;
  }
  EXPECT_TRUE(IsUTF8CodePage(65001));
  EXPECT_TRUE(IsUTF16CodePage(1200));
  EXPECT_FALSE(IsUTF8CodePage(1252));
  // UTF8Length counts bytes: 5 for this text.
  EXPECT_EQ(UTF8Length("caf\xC3\xA9"), 5);
  EXPECT_EQ(UTF8Length(""), 0);
}

TEST(Functions, LanguageDriverLookup) {
  // Code pages without a driver, such as 65001 and 0, give 0.
  EXPECT_EQ(CodePageToDBFLanguageId(1252), 0x03);
  EXPECT_EQ(CodePageToDBFLanguageId(437), 0x01);
  EXPECT_EQ(CodePageToDBFLanguageId(1250), 0x9B);
  EXPECT_EQ(CodePageToDBFLanguageId(1253), 0xCB);
  EXPECT_EQ(CodePageToDBFLanguageId(65001), 0);
  EXPECT_EQ(CodePageToDBFLanguageId(0), 0);
  int set = 0;
  // DBFLanguageDriverCodePages marks unused ids with 0; 76 entries are in use.
  for (uint16_t cp : DBFLanguageDriverCodePages) set += cp != 0;
  EXPECT_EQ(set, 76);
}

TEST(Functions, GreatCircleAngle) {
  const double pi = std::acos(-1.0);
  // The result is in radians: equal points give exactly 0, and opposite points on the equator give
  // pi.
  EXPECT_EQ(GreatCircleAngle({1, 2}, {1, 2}), 0);
  EXPECT_DOUBLE_EQ(GreatCircleAngle({0, 0}, {180, 0}), pi);
  // A NaN coordinate also yields pi rather than NaN.
  EXPECT_DOUBLE_EQ(GreatCircleAngle({0, std::numeric_limits<double>::quiet_NaN()}, {1, 1}), pi);
  // One degree of longitude on the equator times EarthRadius is about 111.3, so EarthRadius is in
  // kilometres.
  EXPECT_NEAR(GreatCircleAngle({0, 0}, {1, 0}) * EarthRadius, 111.3, 0.05);
}

// The count is 64-bit: a bit array of more than 536,870,911 words is filled in
// full (a 32-bit byte count would clear the wrong amount).
static_assert(std::is_same_v<decltype(&FillInt32), void (*)(void*, int64_t, int32_t)>);

TEST(Functions, FillInt32) {
  int32_t cells[5] = {1, 1, 1, 1, 1};
  // A count of zero or below writes nothing, so cells[0] keeps its 1.
  FillInt32(cells, 0, 7);
  FillInt32(cells, -2, 7);
  EXPECT_EQ(cells[0], 1);
  // A positive count fills exactly that many cells from the pointer: 3 cells from index 1.
  FillInt32(cells + 1, 3, -9);
  EXPECT_EQ(std::vector<int32_t>(cells, cells + 5), (std::vector<int32_t>{1, -9, -9, -9, 1}));
}

TEST(Functions, FileSizeAndStrings) {
  std::string name = ::testing::TempDir() + "lumo_filesize.bin";
  {
    std::ofstream out(name, std::ios::binary);
    out << std::string(1234, 'x');
  }
  // FileSizeByName gives the byte count, -1 for a missing file and 0 for a directory.
  EXPECT_EQ(FileSizeByName(name), 1234);
  EXPECT_EQ(FileSizeByName(name + ".missing"), -1);
  EXPECT_EQ(FileSizeByName(::testing::TempDir()), 0);
  std::remove(name.c_str());
  EXPECT_TRUE(StrIsEmpty(""));
  EXPECT_TRUE(StrNotEmpty(" "));
  EXPECT_EQ(NumberFormat.DecimalSeparator, '.');
  EXPECT_FALSE(TempPath.empty());
  EXPECT_EQ(TempPath.back(), '/');
}

namespace {

// Rounds the exact decimal text of v (digits only, '.' removed) at position keep,
// halves away from zero; returns the kept digits and whether a carry added one.
std::string RoundDigitsAway(std::string digits, size_t keep, bool& carried) {
  carried = false;
  // The digits are exact, so a first dropped digit of 5 or more rounds up, and that is half away
  // from zero on a true half.
  bool up = keep < digits.size() && digits[keep] >= '5';
  digits.resize(keep);
  if (up) {
    size_t i = keep;
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
      carried = true;
    } else {
      ++digits[i - 1];
    }
  }
  return digits;
}

// The 15-digit general text computed from the exact decimal expansion.
std::string ReferenceGeneral(double v) {
  char buf[1200];
  // 800 digits after the first exceed the longest exact expansion of a double, so the text is
  // exact.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 800);
  std::string s(buf, r.ptr);
  size_t epos = s.find('e');
  int exp = std::stoi(s.substr(epos + 1));
  // The digit string drops the '.' after the first digit, and exp is the power of ten of that
  // first digit.
  std::string digits = s.substr(0, 1) + s.substr(2, epos - 2);
  bool carried;
  std::string kept = RoundDigitsAway(digits, 15, carried);
  // A carry yields "1" followed by 15 zeros, so the exponent rises by one and one zero is dropped
  // to stay at 15 digits.
  if (carried) {
    ++exp;
    kept.pop_back();
  }
  while (kept.size() > 1 && kept.back() == '0') kept.pop_back();
  // E counts digits before the point; -3..15 selects fixed form. For 0.0001, exp is -4 and E is
  // -3, giving "0." + "000" + "1"; for 1E15, E is 16, giving "1E15".
  int E = exp + 1;
  std::string out = v < 0 ? "-" : "";
  if (E >= -3 && E <= 15) {
    if (E <= 0) return out + "0." + std::string(-E, '0') + kept;
    std::string intPart = kept.substr(0, std::min<size_t>(E, kept.size()));
    // Fewer kept digits than integer places are padded with zeros: 1200 keeps "12", E is 4, giving
    // "1200".
    intPart += std::string(E - intPart.size(), '0');
    out += intPart;
    if (kept.size() > static_cast<size_t>(E)) out += "." + kept.substr(E);
    return out;
  }
  out += kept.substr(0, 1);
  if (kept.size() > 1) out += "." + kept.substr(1);
  return out + "E" + std::to_string(E - 1);
}

// The fixed text with `decimals` digits from the exact decimal expansion.
std::string ReferenceFixed(double v, int decimals) {
  char buf[1300];
  // 1100 fractional digits exceed the longest exact fixed expansion of a double, so no rounding
  // happens in to_chars.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed, 1100);
  std::string s(buf, r.ptr);
  size_t dot = s.find('.');
  std::string digits = s.substr(0, dot) + s.substr(dot + 1);
  bool carried;
  // The keep position is the integer digits plus decimals; a carry lengthens the integer part by
  // one, so with 1 decimal, 9.96 gives "100" and then "10.0".
  std::string kept = RoundDigitsAway(digits, dot + decimals, carried);
  size_t intLen = dot + (carried ? 1 : 0);
  std::string text = kept.substr(0, intLen);
  size_t nz = text.find_first_not_of('0');
  // Leading zeros are stripped, but an all-zero integer part keeps a single "0".
  text = nz == std::string::npos ? "0" : text.substr(nz);
  if (decimals > 0) text += "." + kept.substr(intLen);
  bool nonZero = kept.find_first_not_of('0') != std::string::npos;
  // A minus is written only when a nonzero digit survives: -0.001 with 2 decimals gives "0.00".
  return (v < 0 && nonZero ? "-" : "") + text;
}

}  // namespace

TEST(Functions, NumberTextMatchesTheExactDecimalExpansion) {
  // Even iterations take random finite bit patterns; odd ones build decimals of 1 to 17 digits
  // scaled by 10^-20 to 10^9, and every fourth iteration turns the value into round(v) + 0.5.
  std::mt19937_64 rng(12345);
  std::uniform_int_distribution<int> digitsDist(1, 17), expDist(-12, 17);
  for (int i = 0; i < 4000; ++i) {
    double v;
    if (i % 2 == 0) {
      // Random bit patterns (finite).
      do v = std::bit_cast<double>(rng()); while (!std::isfinite(v) || v == 0);
    } else {
      // Short decimals, where exact halves are common.
      int64_t mant = static_cast<int64_t>(rng() % 100000000000000000ULL) / static_cast<int64_t>(std::pow(10, 17 - digitsDist(rng)));
      v = static_cast<double>(mant) * std::pow(10.0, expDist(rng) - 8) * ((rng() & 1) ? 1 : -1);
      if (v == 0) continue;
      if (i % 4 == 1) v = std::round(v) + 0.5;
    }
    ASSERT_EQ(FloatToStrDot(v), ReferenceGeneral(v)) << std::hexfloat << v;
    // The fixed check runs only between 1E-30 and 1E17, where FormatFloatFixed uses fixed form.
    if (std::fabs(v) < 1E17 && std::fabs(v) > 1E-30) {
      int decimals = static_cast<int>(rng() % 8);
      std::string expected = ReferenceFixed(v, decimals);
      std::string got(40, ' ');
      FormatFloatFixed(got.data(), 40, decimals, v);
      // The field is right-aligned in 40 bytes, so its tail must equal the reference text.
      ASSERT_EQ(got.substr(40 - expected.size()), expected) << std::hexfloat << v << " decimals " << decimals;
    }
  }
}

// The text through the integer path and the shortest digits equals the general
// route's on the edge values and on a million random samples of every kind
// (bench/number_text_check runs the same on as many as are wanted).
TEST(Functions, FloatToStrDotMatchesTheGeneralRouteOnEdgesAndRandomSamples) {
  // The edge values and the random samples come from number_text_samples.
  std::vector<double> values = number_text_samples::EdgeValues();
  std::mt19937_64 random(20261216);
  for (int i = 0; i < 1000000; ++i) values.push_back(number_text_samples::RandomSample(random));
  ExpectTheGeneralRoutesText(values);
}

// Every fourth edge value and random samples of every kind against the exact
// decimal expansion.
TEST(Functions, FloatToStrDotEdgesMatchTheExactDecimalExpansion) {
  const std::vector<double> edges = number_text_samples::EdgeValues();
  std::vector<double> values;
  for (size_t i = 0; i < edges.size(); i += 4) values.push_back(edges[i]);
  std::mt19937_64 random(20261217);
  for (int i = 0; i < 5000; ++i) values.push_back(number_text_samples::RandomSample(random));
  for (double v : values) {
    // ReferenceGeneral reads the exponent after the 'e' in to_chars output, which holds only for
    // finite values; zero is checked separately below.
    if (!std::isfinite(v) || v == 0) continue;
    ASSERT_EQ(FloatToStrDot(v), ReferenceGeneral(v)) << std::hexfloat << v;
  }
  EXPECT_EQ(FloatToStrDot(-0.0), "0");
  EXPECT_EQ(FloatToStrDot(std::numeric_limits<double>::denorm_min()), "4.94065645841247E-324");
  EXPECT_EQ(FloatToStrDot(std::numeric_limits<double>::max()), "1.79769313486232E308");
  // 123456789012345.5 is a true half at the 16th digit and rounds up; 12345678901234.25 does the
  // same at the 15th.
  EXPECT_EQ(FloatToStrDot(123456789012345.5), "123456789012346");
  EXPECT_EQ(FloatToStrDot(12345678901234.25), "12345678901234.3");
  EXPECT_EQ(FloatToStrDot(0.000123456789012345), "0.000123456789012345");
  EXPECT_EQ(FloatToStrDot(999999999999999.4), "999999999999999");
  EXPECT_EQ(FloatToStrDot(999999999999999.5), "1E15");
}

TEST(Platform, IsAsciiFindsAHighByteAnywhere) {
  // A high byte is placed at each position of each length from 0 to 20, both 0x80 and 0xFF, so
  // none is missed at any place in the string.
  for (size_t length = 0; length <= 20; ++length) {
    std::string text(length, 'a');
    EXPECT_TRUE(platform::IsAscii(text)) << length;
    for (size_t i = 0; i < length; ++i) {
      std::string high = text;
      high[i] = '\x80';
      EXPECT_FALSE(platform::IsAscii(high)) << length << " " << i;
      high[i] = '\xFF';
      EXPECT_FALSE(platform::IsAscii(high)) << length << " " << i;
    }
  }
}
