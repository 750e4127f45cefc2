// The text helpers of the XML writers and the outward rounding of bounds.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "giswriter/lumo_giswriter.h"
#include "giswriter/lumo_giswriter_xml.h"
#include "lumo/lumo_exceptions.h"
#include "lumo/lumo_functions.h"

using namespace lumo;

TEST(XmlText, EscapesMarkupAndDropsWhatXmlForbids) {
  // Literals are split after a hex escape wherever a hex digit follows, such as "esc\x1B" "end",
  // so the escape does not swallow the letter. The explicit length 18 keeps the embedded NUL:
  // 3+1+3+1+2+1+3+1+3 bytes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain text", "plain text"},
      {"a<b & 'c' \"d\" >", "a&lt;b &amp; &apos;c&apos; &quot;d&quot; &gt;"},
      // A CR would come back as a line end: it goes as a reference.
      {"tab\tline\ncr\r", "tab\tline\ncr&#13;"},
      {"\r\n<\r\r>\xFF\r", "&#13;\n&lt;&#13;&#13;&gt;\xEF\xBF\xBD&#13;"},
      {std::string("nul\0bel\x07vt\x0B"
                   "esc\x1B"
                   "end",
                   18),
       "nulbelvtescend"},
      {"\xCE\xB1\xCE\xB2 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80",
       "\xCE\xB1\xCE\xB2 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80"},
      // U+FFFE and U+FFFF are not characters; C1 controls are.
      {"a\xEF\xBF\xBE"
       "b\xEF\xBF\xBF"
       "c\xC2\x85",
       "abc\xC2\x85"},
      // Bytes that are not UTF-8: a stray continuation, a cut sequence, an
      // overlong form and an encoded surrogate.
      {"x\x80y", "x\xEF\xBF\xBDy"},
      {"z\xE6\x9D", "z\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xBC", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"", ""},
  };
  // Each case prints its input on failure. In the cases, each invalid byte becomes one three-byte
  // replacement, so a cut sequence gives two and an encoded surrogate three.
  for (const auto& [in, out] : cases) EXPECT_EQ(XmlText(in), out) << in;
  std::string appended = "<kept>";
  // Only the appended text is escaped; what out already holds stays as it is.
  AppendXmlText(appended, "&");
  EXPECT_EQ(appended, "<kept>&amp;");
}

// Valid names come back unchanged. In an invalid name each disallowed character becomes "_", for
// example "a<b>&c" becomes "a_b__c". A name that cannot start as it does gets "_" in front, and an
// empty name becomes "_".
TEST(XmlText, NamesAreCheckedAndMadeValid) {
  for (const char* good : {"ID", "_SHAPE_", "a-b.c9",
                           "Stra\xC3\x9F"
                           "e",
                           "\xCE\xBF\xCE\xB4\xCF\x8C\xCF\x82", "\xE5\x90\x8D\xE5\x89\x8D", "x\xC2\xB7y"}) {
    EXPECT_TRUE(IsXmlName(good)) << good;
    EXPECT_EQ(ToXmlName(good), good);
  }
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"", "_"},
      {"1st", "_1st"},
      {"-x", "_-x"},
      {"a b", "a_b"},
      {"x:y", "x_y"},
      {"a<b>&c", "a_b__c"},
      {"\xFF"
       "a",
       "_a"},
      {"\xC2\xB7"
       "a",
       "_\xC2\xB7"
       "a"},
  };
  for (const auto& [in, out] : bad) {
    EXPECT_FALSE(IsXmlName(in)) << in;
    EXPECT_EQ(ToXmlName(in), out) << in;
    // Whatever the input, the repaired name must pass IsXmlName.
    EXPECT_TRUE(IsXmlName(ToXmlName(in))) << in;
  }
  // Space, "&", "/" and each byte of a multi-byte character are percent-encoded, while letters and
  // "~_.-" are kept.
  EXPECT_EQ(UriSegment("a b&c/\xC3\xA9~_.-"), "a%20b%26c%2F%C3%A9~_.-");
  EXPECT_EQ(FileNameWithoutFolder("/tmp/out/links"), "links");
  EXPECT_EQ(FileNameWithoutFolder("links"), "links");
}

// NaN or an infinity in either coordinate throws Exception, while large finite values such as
// 1E300 pass.
TEST(XmlText, OnlyFiniteCoordinatesPass) {
  EXPECT_NO_THROW(CheckFiniteCoordinates(-180, 1E300));
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    EXPECT_THROW(CheckFiniteCoordinates(bad, 0), Exception);
    EXPECT_THROW(CheckFiniteCoordinates(0, bad), Exception);
  }
  TFloatPointArrayEx part;
  part.Pnt = {{0, 0}, {1, 1}, {std::nan(""), 2}};
  part.Count = 2;  // the stale point beyond Count is not looked at
  EXPECT_NO_THROW(CheckFiniteCoordinates(part));
  part.Count = 3;
  EXPECT_THROW(CheckFiniteCoordinates(part), Exception);
}

// The leading "<" shows the text is appended, not assigned. Small numbers are written out in full,
// and large ones keep 15 significant digits followed by zeros, so -123456789012345678 gives
// "-123456789012346000".
TEST(XmlText, DecimalTextHasNoExponent) {
  const std::vector<std::pair<double, std::string>> cases = {
      // What needs no exponent stays as it is.
      {0, "0"}, {-1.5, "-1.5"}, {0.0001, "0.0001"}, {999999999999999, "999999999999999"},
      {-179.123456789012, "-179.123456789012"},
      // The exponent forms, written out.
      {1E-7, "0.0000001"}, {-1.5E-7, "-0.00000015"}, {0.0000123, "0.0000123"},
      {1E-20, "0." + std::string(19, '0') + "1"},
      {1E15, "1000000000000000"}, {-123456789012345678.0, "-123456789012346000"}};
  for (const auto& [value, text] : cases) {
    std::string out = "<";
    AppendDecimalText(out, value);
    EXPECT_EQ(out, "<" + text) << value;
  }
}

// Every text is exactly 16 characters, brDown never lands above the value and brUp never below.
// For example -179.123456789012 goes down to "-179.12345678902" and up to "-179.12345678901", and
// 9.999999999999999 rounded up carries to "10.0000000000000".
TEST(BoundText, RoundsOutwardsToSixteenCharacters) {
  struct Case {
    double v;
    const char* down;
    const char* up;
  };
  const std::vector<Case> cases = {
      {0, "0.00000000000000", "0.00000000000000"},
      {-2.5, "-2.5000000000000", "-2.5000000000000"},
      {-179.123456789012, "-179.12345678902", "-179.12345678901"},
      {0.1234567890123456, "0.12345678901234", "0.12345678901235"},
      {1.0000000000000002, "1.00000000000000", "1.00000000000001"},
      {1E-20, "0.00000000000000", "0.00000000000001"},
      {-1E-20, "-0.0000000000001", "0.00000000000000"},
      {9.999999999999999, "9.99999999999990", "10.0000000000000"},
      {-9.999999999999999, "-10.000000000000", "-9.9999999999990"},
      {999999999999999.9, "999999999999999.", "1000000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatBoundValue(c.v, brDown), c.down) << c.v;
    EXPECT_EQ(FormatBoundValue(c.v, brUp), c.up) << c.v;
    const std::string d = FormatBoundValue(c.v, brDown), u = FormatBoundValue(c.v, brUp);
    EXPECT_EQ(d.size(), 16u) << d;
    EXPECT_EQ(u.size(), 16u) << u;
    double down = 0, up = 0;
    // Each text is read back as a number to prove it encloses the value.
    std::from_chars(d.data(), d.data() + d.size(), down);
    std::from_chars(u.data(), u.data() + u.size(), up);
    EXPECT_LE(down, c.v);
    EXPECT_GE(up, c.v);
  }
}

namespace {

// The whole text must parse as one number; anything left over fails the test.
double ReadBound(const std::string& t) {
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  EXPECT_TRUE(ec == std::errc() && end == t.data() + t.size()) << t;
  return v;
}

}  // namespace

TEST(BoundText, EnclosesHardValues) {
  struct Case {
    double v;
    const char* nearest;  // empty: only enclosing and nearest of the three
  };
  const std::vector<Case> cases = {
      // Texts that round to an integer keep their point: no zero behind them.
      {-12345678901234.5, "-12345678901234."},
      {-9999999999999.97, "-10000000000000."},
      {99999999999999.97, "100000000000000."},
      {-123456789012345.6, "-123456789012346"},
      {123456789012345.6, "123456789012346."},
      {-99999999999999.9, ""},
      {-999999999999998.6, "-999999999999999"},
      // Sixteen integer digits fit without a point.
      {1E15, "1000000000000000"},
      {1234567890123456.5, ""},
      {9999999999999998, "9999999999999998"},
      {12345678901234.5, "12345678901234.5"},
      {-1234567890123.456, "-1234567890123.5"},
      // Tiny values and values just beside a carry.
      {5E-15, ""},
      {-5E-15, ""},
      {1.5E-14, ""},
      {4.9E-324, "0.00000000000000"},
      {-1E-300, "0.00000000000000"},
      {0.9999999999999999, "1.00000000000000"},
      {-0.09999999999999999, "-0.1000000000000"},
      {99999.99999999999, "100000.000000000"},
      {-99999.99999999999, "-100000.00000000"},
      {0.1, "0.10000000000000"},
      {-180, "-180.00000000000"},
      {89.99999999999999, "90.0000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FloatToStrDot(c.v));
    const std::string nearest = FormatBoundValue(c.v), down = FormatBoundValue(c.v, brDown),
                      up = FormatBoundValue(c.v, brUp);
    // An empty expected text skips the exact comparison, leaving the length and enclosure checks.
    if (*c.nearest) {
      EXPECT_EQ(nearest, c.nearest);
    }
    for (const std::string* t : {&nearest, &down, &up}) EXPECT_EQ(t->size(), 16u) << *t;
    const double n = ReadBound(nearest), d = ReadBound(down), u = ReadBound(up);
    EXPECT_LE(d, c.v) << down;
    EXPECT_GE(u, c.v) << up;
    // The default rounding must land no farther from the value than either directed rounding.
    EXPECT_LE(std::fabs(n - c.v), std::fabs(d - c.v)) << nearest << " " << down;
    EXPECT_LE(std::fabs(n - c.v), std::fabs(u - c.v)) << nearest << " " << up;
  }
  // What cannot stand in 16 characters is refused, never cut.
  for (double v : {-1E15, -999999999999999.9, 1E16, 1E300, -HUGE_VAL, std::nan("")}) {
    for (TBoundRounding r : {brNearest, brDown, brUp}) EXPECT_THROW(FormatBoundValue(v, r), Exception) << v;
  }
}
