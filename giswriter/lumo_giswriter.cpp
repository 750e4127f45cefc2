/*
 * Implements the shared base of the GIS writers and the text helpers they use. A table is written
 * in order: StartHeader, then one AddField per declared field, then the objects. AddObject or
 * AddLine announce an object and its number of parts. Each part then goes through AddSection,
 * which checks it, optionally densifies it along great circles and passes it to WriteSection; the
 * base WriteObject and WriteSection only check and count. For polyline tables with
 * OptimizePLinesSections set, parts are buffered in FSegments, and parts that meet end to start
 * are joined. The object is written when its last part arrives. Close and the Drop calls end a
 * table, removing its output when it is incomplete, and PatchBounds writes the final box into a
 * finished file.
 */
#include "giswriter/lumo_giswriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <numbers>

#include "giswriter/efal.h"
#include "lumo/lumo_functions.h"
#include "lumo/lumo_io.h"

namespace lumo {

namespace {

constexpr char kTooManyFields[] = "You are trying to add more fields than declared";
constexpr char kObjectsBeforeFields[] = "You are trying to add objects before all fields has been added";
constexpr char kObjectIncomplete[] =
    "You are trying to add an object before all parts of the previous object have been added";
constexpr char kNegativeParts[] = "The number of parts of an object must not be negative";
constexpr char kNegativeFields[] = "The number of fields must not be negative";
constexpr char kRegionTooShort[] = "Region objects must have >=4 points";
constexpr char kRegionNotClosed[] = "Region objects must be closed";
constexpr char kEmptySection[] = "WriteSection requires that Segments.count>0";
constexpr char kOptimizeDuringSections[] =
    "Can not change the OptimizePLinesSections property during processing sections.";

inline bool IsBlank(char c) {
  // Codes 0 to 32: blanks and control characters. A zero byte counts as a
  // blank so that splitting always moves on.
  return static_cast<unsigned char>(c) <= 32;
}

// The pieces (one-based first character, length) of S, joined by the
// separators in turn; what lies beyond the end of S gives nothing.
std::string PickPieces(std::string_view S, std::initializer_list<std::pair<size_t, size_t>> pieces,
                       std::string_view separators) {
  // Each separator is taken by position: separators[k-1] comes before piece k, so it needs one
  // character fewer than there are pieces. A separator is added even when its piece lies past the
  // end of S.
  std::string r;
  size_t k = 0;
  for (const auto& [from, count] : pieces) {
    if (k > 0) r += separators[k - 1];
    // substr clips count to what remains, so a short text yields a shorter last piece instead of
    // failing.
    if (from - 1 < S.size()) r.append(S.substr(from - 1, count));
    ++k;
  }
  return r;
}

// Number of UTF-16 code units of a UTF-8 text.
int32_t Utf16Length(std::string_view s) {
  // Counts lead bytes, plus one more for each 4-byte sequence. For example, one ASCII letter, one
  // 2-byte character and one 4-byte character give 1 + 1 + 2 = 4 units.
  int32_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;  // a lead byte starts a character
    if (c >= 0xF0) ++n;           // beyond the basic plane: a surrogate pair
  }
  return n;
}

// A whole text as a 32-bit signed integer: an optional sign and decimal
// digits, or a hexadecimal number after "$", "x" or "X".
bool IsInt32Text(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i >= s.size()) return false;
  if (s[i] == '$' || s[i] == 'x' || s[i] == 'X') {
    ++i;
    // Hexadecimal allows at most 8 digits, so any accepted value fits uint32_t. A sign before it
    // is accepted but plays no part in the answer.
    if (i >= s.size() || s.size() - i > 8) return false;
    uint32_t v = 0;
    auto [p, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v, 16);
    return ec == std::errc() && p == s.data() + s.size();
  }
  // Decimal digits are read as int64 and negated afterwards, so "-2147483648" passes and
  // "2147483648" does not. A second sign or trailing text makes from_chars stop early, and the
  // text is refused.
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v, 10);
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  if (negative) v = -v;
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The result of remove is ignored, so a file that is already gone is not an error.
void DeleteFileQuietly(const std::string& name) { std::remove(name.c_str()); }

// Raises when a part claims more points than its array holds.
void CheckPointCount(const TFloatPointArrayEx& part) {
  if (part.Count > 0 && static_cast<size_t>(part.Count) > part.Pnt.size()) {
    throw Exception("The part's point count of " + std::to_string(part.Count) + " exceeds the " +
                    std::to_string(part.Pnt.size()) + " points it holds");
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Free functions

std::string TTextEncoding::GetBytes(const std::string& text) const { return StringToCodePage(text, FCodePage); }

// Only the first character decides. "Yes", "true" and "1" are true; the empty text, "0", "no" and
// " yes" (with a leading blank) are false.
bool IsTrueText(std::string_view S) {
  if (S.empty()) return false;
  switch (S.front()) {
    case 'T':
    case 'Y':
    case 't':
    case 'y':
    case '1':
      return true;
    default:
      return false;
  }
}

namespace {

// Walks an attribute line by the splitting rules and hands each value's span
// to on(begin, end): the value's characters as they stand in the line, with
// the quotes of a quoted value; an empty value after a last comma has an
// empty span at the end of the line.
template <typename OnValue>
void WalkAttributeLine(std::string_view Attrib, OnValue on) {
  const size_t n = Attrib.size();
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < n && IsBlank(Attrib[i])) ++i;
  };
  skipBlanks();
  while (i < n) {
    const size_t start = i;
    if (Attrib[i] == '"') {
      ++i;
      while (i < n) {
        // A doubled quote is an escaped quote and scanning goes on past it. A quote with no
        // closing partner runs the value to the end of the line.
        size_t q = Attrib.find('"', i);
        if (q == std::string_view::npos) {
          i = n;
        } else if (q + 1 < n && Attrib[q + 1] == '"') {
          i = q + 2;
          continue;
        } else {
          i = q + 1;
        }
        break;
      }
    } else {
      while (i < n && Attrib[i] != ',' && !IsBlank(Attrib[i])) ++i;
    }
    // An unquoted value ends at a comma or a blank, so blanks separate values too. A quoted value
    // ends just after its closing quote, so text glued to that quote starts a new value. For
    // example, 1, "x ""y""",,z yields the spans 1, "x ""y""", an empty span and z.
    on(start, i);
    skipBlanks();
    if (i < n && Attrib[i] == ',') {
      // Only a comma that is the very last character of the line yields the trailing empty value.
      if (i == n - 1) on(n, n);
      ++i;
      skipBlanks();
    }
  }
}

}  // namespace

// Reuses the strings already in Values to keep their storage, then trims the vector to the number
// of values found. For the example line above, the second value becomes x "y".
size_t SplitAttributeLine(std::string_view Attrib, std::vector<std::string>& Values) {
  size_t count = 0;
  WalkAttributeLine(Attrib, [&](size_t begin, size_t end) {
    if (count == Values.size()) Values.emplace_back();
    std::string& value = Values[count++];
    value.clear();
    // An empty span or an unquoted one is copied as it stands.
    if (begin == end || Attrib[begin] != '"') {
      value.assign(Attrib.substr(begin, end - begin));
      return;
    }
    // A quoted value: without its quotes, each doubled quote inside as one.
    for (size_t i = begin + 1; i < end; ++i) {
      // A single quote inside the span can only be the closing one, and it is skipped.
      if (Attrib[i] != '"') {
        value.push_back(Attrib[i]);
      } else if (i + 1 < end && Attrib[i + 1] == '"') {
        value.push_back('"');
        ++i;
      }
    }
  });
  Values.resize(count);
  return count;
}

// Uses the same walk as SplitAttributeLine but keeps only the begin and end offsets into Attrib,
// with quotes included.
void AttributeValueSpans(std::string_view Attrib, std::vector<std::pair<size_t, size_t>>& Spans) {
  Spans.clear();
  WalkAttributeLine(Attrib, [&](size_t begin, size_t end) { Spans.emplace_back(begin, end); });
}

template <typename Int>
Int TextToInt(std::string_view s) {
  // The original text is kept for the error message. Only leading spaces are skipped; any trailing
  // character makes the parse stop short, and the text is refused.
  std::string_view text = s;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // "$", "0x"/"0X" and a bare "x"/"X" each select base 16, so "$1F", "0x1F" and "x1F" all read as
  // 31.
  if (!s.empty() && s.front() == '$') {
    base = 16, s.remove_prefix(1);
  } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16, s.remove_prefix(2);
  } else if (!s.empty() && (s.front() == 'x' || s.front() == 'X')) {
    base = 16, s.remove_prefix(1);
  }
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  // The limit is the type's maximum, or one more for a negative sign. For int32_t, "-2147483648"
  // passes and "2147483648" raises. Reading into uint64_t also refuses a second sign.
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<Int>::max()) + (negative ? 1 : 0);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || magnitude > limit)
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  // Negating in unsigned arithmetic and then converting gives the negative value, including the
  // minimum, with no signed overflow.
  return negative ? static_cast<Int>(0 - magnitude) : static_cast<Int>(magnitude);
}

// These two types are the only ones instantiated here.
template int32_t TextToInt<int32_t>(std::string_view s);
template int64_t TextToInt<int64_t>(std::string_view s);

// Reads the longest number at the start after leading spaces and ignores what follows; no digits
// gives 0. " 12.5e3kg" reads as 12500. "3.e5" reads as 3, because a point counts only with a digit
// after it. "1e+" reads as 1.
double LenientNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  size_t start = i;
  auto digits = [&] {
    size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > from;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool any = digits();
  if (i < s.size() && s[i] == '.') {
    size_t dot = i++;
    if (!digits()) i = dot;
    else any = true;
  }
  if (!any) return 0;
  size_t mantissaEnd = i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t e = i++;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) i = e;
  }
  std::string_view number = s.substr(start, i - start);
  // std::from_chars does not accept a leading plus sign, so it is dropped here.
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: below 1 it reads as zero, above as
    // infinite. The place of the first significant digit plus the exponent
    // tells which.
    const bool negative = number.front() == '-';
    const std::string_view mantissa = s.substr(start, mantissaEnd - start);
    const size_t dot = std::min(mantissa.find('.'), mantissa.size());
    const size_t first = std::min(mantissa.find_first_of("123456789"), mantissa.size());
    // power is the decimal place of the first nonzero digit: "123.4" gives 3 and "0.001" gives -2.
    int64_t power = first < dot ? static_cast<int64_t>(dot - first) : -static_cast<int64_t>(first - dot - 1);
    if (mantissaEnd < i) {
      std::string_view e = s.substr(mantissaEnd + 1, i - mantissaEnd - 1);
      const bool down = !e.empty() && e.front() == '-';
      if (!e.empty() && (e.front() == '+' || e.front() == '-')) e.remove_prefix(1);
      int64_t exponent = 0;
      // The exponent is capped at 2^40, so a long run of digits cannot overflow. For example,
      // "0.001e-400" gives -402 and reads as zero, while "5e400" gives 401 and reads as infinity.
      for (char c : e) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), int64_t{1} << 40);
      power += down ? -exponent : exponent;
    }
    // A negative text that underflows keeps its sign as -0.0.
    if (power <= 0) return negative ? -0.0 : 0.0;
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  return v;
}

namespace {

// The nearest 16-character text of a bound.
std::string NearestBoundText(double v) {
  // Bounds always take exactly 16 characters. The shortest text is tried first: 12.5 gives "12.5"
  // padded to "12.50000000000000", and 7 gives "7." followed by zeros.
  constexpr size_t kWidth = 16;
  std::string t = FloatToStrDot(v);
  if (t.size() <= kWidth && t.find_first_of("EN") == std::string::npos) {
    if (t.find('.') == std::string::npos) t.push_back('.');
    t.append(kWidth - std::min(kWidth, t.size()), '0');
    // Padding must land on exactly 16. A 16-character text with no point would become 17 once the
    // point is added, so it falls through to the fixed-point path.
    if (t.size() == kWidth) return t;
  }
  // Too long, or an exponent form: fixed point, rounded to what fits.
  if (!std::isfinite(v) || std::fabs(v) >= 1e16) {
    throw Exception("The bound value " + t + " does not fit into its 16 characters");
  }
  char buf[64];
  int intDigits = 1;
  // Counts the integer digits, then leaves room for the point and any sign. -123456789.123456789
  // has 9 integer digits, so precision is 16 - 1 - 9 - 1 = 5 and the text is "-123456789.12346",
  // 16 characters.
  for (double a = std::fabs(v); a >= 10 && intDigits < 20; a /= 10) ++intDigits;
  int precision = std::max(0, static_cast<int>(kWidth) - 1 - intDigits - (v < 0 ? 1 : 0));
  // Rounding can add a digit (9.99… becomes 10.0), so the loop retries with one decimal fewer
  // until the text fits.
  for (; precision >= 0; --precision) {
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    std::string s(buf, p);
    // A negative value that rounds to all zeros would print as "-0.000…"; it is written without
    // the sign.
    if (s.find_first_not_of("-0.") == std::string::npos) {
      // Rounds to zero: no sign.
      s = std::string("0.").append(kWidth - 2, '0');
    }
    // Zeros go behind the point only: an integer text gets one first.
    if (s.size() < kWidth && s.find('.') == std::string::npos) s.push_back('.');
    if (s.size() <= kWidth) return s.append(kWidth - s.size(), '0');
  }
  throw Exception("The bound value " + t + " does not fit into its 16 characters");
}

// The bound text t (16 characters) one unit of its last digit further from
// zero (away) or nearer to zero, still 16 characters.
std::string StepBoundText(std::string t, bool away) {
  constexpr size_t kWidth = 16;
  // Adds or removes one unit in the last place, carrying or borrowing leftwards over the digits
  // and skipping the point. Away from zero, "9.99999999999999" becomes all zeros with a carry left
  // over. A "1" is then inserted ("10.00000000000000", 17 characters) and one trailing zero is
  // dropped to get back to 16.
  const size_t first = t[0] == '-' ? 1 : 0;
  size_t i = t.size();
  bool done = false;
  while (!done && i > first) {
    char& c = t[--i];
    if (c == '.') continue;
    if (away) {
      done = c < '9';
      c = done ? static_cast<char>(c + 1) : '0';
    } else {
      done = c > '0';
      c = done ? static_cast<char>(c - 1) : '9';
    }
  }
  if (away) {
    if (!done) t.insert(first, 1, '1');
    // A carry into a new digit leaves zeros behind: drop the last ones.
    while (t.size() > kWidth && t.back() == '0' && t.find('.') != std::string::npos) t.pop_back();
    if (t.size() > kWidth && t.back() == '.') t.pop_back();
    if (t.size() > kWidth) throw Exception("The bound value " + t + " does not fit into its 16 characters");
  } else {
    const size_t dot = t.find('.');
    // Toward zero, "10.0000000000000" borrows to "09.9999999999999". The leading zero of a
    // multi-digit integer part is removed, and a zero (or a point) is appended to keep 16
    // characters: "9.99999999999990".
    if (t[first] == '0' && (dot == std::string::npos ? t.size() : dot) > first + 1) {
      t.erase(first, 1);
      t.push_back(dot == std::string::npos ? '.' : '0');
    }
    // A result of all zeros, such as "-0.0000000000001" stepped toward zero, loses its sign.
    if (t.find_first_not_of("-0.") == std::string::npos) t = std::string("0.").append(kWidth - 2, '0');
  }
  return t;
}

}  // namespace

std::string FormatBoundValue(double v, TBoundRounding rounding) {
  // PatchBounds uses brDown for minima and brUp for maxima. The text is read back and stepped by
  // one last-place unit when it rounded the wrong way. For example, 1/3 with brUp becomes
  // "0.33333333333333", which reads below 1/3, so it is stepped to "0.33333333333334".
  std::string t = NearestBoundText(v);
  if (rounding == brNearest) return t;
  double read = 0;
  std::from_chars(t.data(), t.data() + t.size(), read);
  // A tiny value whose text is zero: the smallest step beyond zero.
  if (read == 0 && rounding == brDown && v < 0) return "-0.0000000000001";
  if (read == 0 && rounding == brUp && v > 0) return "0.00000000000001";
  // Down with the text above v: a negative v steps away from zero (more negative), and a positive
  // v steps toward zero.
  if (rounding == brDown && read > v) return StepBoundText(t, v < 0);
  if (rounding == brUp && read < v) return StepBoundText(t, v > 0);
  return t;
}

// Returns twice the signed area. The unit square (0,0),(1,0),(1,1),(0,1),(0,0) gives 2, and a
// closing point equal to the first adds nothing.
double RingArea2(const TFloatPoint* p, int32_t n) {
  // A fan of triangles from the first point: the products stay as small as
  // the ring, not as large as its coordinates.
  double s = 0;
  for (int32_t k = 1; k + 1 < n; ++k)
    s += (p[k].x - p[0].x) * (p[k + 1].y - p[0].y) - (p[k + 1].x - p[0].x) * (p[k].y - p[0].y);
  return s;
}

bool RingNeedsReversal(const TFloatPoint* p, int32_t n, bool clockwise) {
  const double area = RingArea2(p, n);
  // No area (or one too large to tell): no orientation to mend.
  if (!(area < 0) && !(area > 0)) return false;
  // A negative area is clockwise with y pointing up. Reversal is needed exactly when that differs
  // from the wanted orientation.
  return (area < 0) != clockwise;
}

// ---------------------------------------------------------------------------
// TGISWriter

TGISWriter::TGISWriter() {
  // FLine keeps two points in place, so AddLine and AddSection2 can reuse it for every line.
  FLine.Pnt.resize(2);
  FLine.Count = 2;
  FPoint.Pnt.resize(1);
  FPoint.Count = 1;
  SetCodepage(GetSystemAnsiCodePage());
}

TGISWriter::~TGISWriter() = default;

void TGISWriter::EFAL_Load(const std::string& libpath) { LoadEFAL(libpath); }

bool TGISWriter::EFAL_supported() { return EFALLoaded(); }

// UTF-8 (65001) and UTF-16 (1200) are refused here. With this check, SetCodepage keeps the
// previous code page for them.
bool TGISWriter::AcceptsCodepage(uint16_t value) const { return value != 65001 && value != 1200; }

void TGISWriter::SetCodepage(uint16_t value) {
  if (!AcceptsCodepage(value)) return;
  FCodepage = value;
  // UTF-8 and UTF-16 keep no TTextEncoding (FEncoding is null); every other code page gets one.
  if (value == 65001 || value == 1200) {
    FEncoding.reset();
  } else {
    FEncoding = std::make_unique<TTextEncoding>(value);
  }
}

// A first call that finds no check scheduled (-1) schedules one at 10000 records. The flag itself
// is set only by the size check.
bool TGISWriter::FileIsFull() {
  if (NextFileCheck == -1) NextFileCheck = 10000;
  return fFileIsFull;
}

void TGISWriter::SetOptimizePLinesSections(bool value) {
  if (value == FOptimizePLinesSections) return;
  // Switching modes while an object still expects parts would strand those parts between the
  // buffered path and the direct one.
  if (FNumParts != FWrittenParts) throw Exception(kOptimizeDuringSections);
  FOptimizePLinesSections = value;
}

void TGISWriter::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
  FCreatedFiles.clear();
  if (NumFields < 0) throw Exception(kNegativeFields);
  FNumFields = NumFields;
  FWrittenFields = 0;
  // -1 means no field has been refused; RefuseField records the first refusal.
  FAcceptedFields = -1;
  FObjectTypes = ObjectTypes;
  // Index 0 stays unused: AddField stores field k at index k, counting from 1.
  FFieldInfo.assign(static_cast<size_t>(NumFields) + 1, TFieldInfo{});
  // An object the previous table left unfinished is forgotten.
  EndPendingObject();
  Fopen = true;
  // Minima start at UnsetBound and maxima at its negation. PatchBounds treats a box whose minimum
  // lies above its maximum as empty.
  const double unset = static_cast<double>(UnsetBound);
  FXMinG = unset;
  FYMinG = unset;
  FXMaxG = -unset;
  FYMaxG = -unset;
}

void TGISWriter::AddField(const std::string& FieldName, TGISField Field, uint8_t Width, uint8_t decimals) {
  if (FWrittenFields >= FNumFields) throw Exception(kTooManyFields);
  // A decimal field may not have more decimals than its width; width 5 with 6 decimals raises.
  // Other field types are not checked.
  if (Field == gfDecimal && decimals > Width) {
    throw Exception("The decimal field \"" + FieldName + "\" has " + std::to_string(decimals) +
                    " decimals, more than its width of " + std::to_string(Width));
  }
  ++FWrittenFields;
  TFieldInfo& info = FFieldInfo[FWrittenFields];
  info.FieldType = Field;
  info.Width = Width;
  info.decimals = decimals;
  info.Name = FieldName;
}

// Enforces both ordering rules: every declared field must be added, and the previous object's
// parts must all be written.
void TGISWriter::CheckObjectStart() const {
  if (FWrittenFields < FNumFields) throw Exception(kObjectsBeforeFields);
  if (FWrittenParts < FNumParts) throw Exception(kObjectIncomplete);
}

void TGISWriter::CheckPointStart(double X, double Y) const {
  CheckObjectStart();
  CheckFiniteCoordinates(X, Y);
}

// Returns whether an object was left with parts missing, then resets the part counters, the merge
// flag and the merge slots.
bool TGISWriter::EndPendingObject() {
  const bool pending = FWrittenParts < FNumParts;
  FNumParts = 0;
  FWrittenParts = 0;
  FMergePending = false;
  // The parts it had stored for merging are no part of the next object.
  FFreeItems = static_cast<int32_t>(FSegments.size());
  FFreeIndex = 0;
  return pending;
}

void TGISWriter::CheckPartExpected() const {
  if (FWrittenParts >= FNumParts) throw Exception(kTooManyParts);
}

// Only polyline and region tables take objects with parts; zero parts pass for any table.
void TGISWriter::CheckPartsAllowed(int32_t NumParts) const {
  if (NumParts > 0 && FObjectTypes != otPline && FObjectTypes != otRegion) {
    throw Exception("Objects with parts need a polyline or region table");
  }
}

// Refuses NaN and infinities in either coordinate.
void TGISWriter::CheckFiniteCoordinates(double X, double Y) {
  if (!std::isfinite(X) || !std::isfinite(Y)) throw Exception("Coordinates must be finite numbers");
}

void TGISWriter::CheckFiniteCoordinates(const TFloatPointArrayEx& part) {
  CheckPointCount(part);
  for (int32_t k = 0; k < part.Count; ++k) CheckFiniteCoordinates(part.Pnt[k].x, part.Pnt[k].y);
}

void TGISWriter::AddObject(int32_t NumParts, bool multiPolygon, const std::string& Attrib) {
  CheckObjectStart();
  if (NumParts < 0) throw Exception(kNegativeParts);
  FmultiPolygon = multiPolygon;
  // Only polylines of two or more parts are buffered for merging; every other object is started
  // directly.
  if (FOptimizePLinesSections && NumParts > 1 && FObjectTypes == otPline) {
    BufferObject(NumParts, Attrib);
  } else {
    WriteObject(NumParts, Attrib);
  }
}

void TGISWriter::WriteObject(int32_t NumParts, const std::string& Attrib) {
  (void)Attrib;
  // Also when called directly: every field declared, the object before complete.
  CheckObjectStart();
  // The object is complete once WriteSection has counted NumParts parts.
  FNumParts = NumParts;
  FWrittenParts = 0;
}

void TGISWriter::WriteSection(int32_t Index, TFloatPointArrayEx& part) {
  (void)Index;
  // Also a part that reaches a writer directly has to be one its object
  // declared, and one the writer is to write now.
  if (FMergePending) throw Exception(kPartsHeldForMerging);
  CheckPartExpected();
  if (part.Count <= 0) throw Exception(kEmptySection);
  CheckFiniteCoordinates(part);
  // CheckObjectStart and CheckPartExpected read this counter to enforce the part order.
  ++FWrittenParts;
}

void TGISWriter::AddLine(double X1, double Y1, double X2, double Y2, const std::string& Attrib) {
  // In a table that is not a polyline table the call does nothing, without raising.
  if (FObjectTypes != otPline) return;
  // Refused before the object starts, so that nothing of it is written.
  CheckFiniteCoordinates(X1, Y1);
  CheckFiniteCoordinates(X2, Y2);
  AddObject(1, false, Attrib);
  FLine.Pnt[0] = TFloatPoint{X1, Y1};
  FLine.Pnt[1] = TFloatPoint{X2, Y2};
  // Count is reset on every call because densification may have lengthened FLine in place.
  FLine.Count = 2;
  AddSection(0, FLine);
}

void TGISWriter::AddLine2(const TFloatPoint& P1, const TFloatPoint& P2, const std::string& Attrib) {
  AddLine(P1.x, P1.y, P2.x, P2.y, Attrib);
}

void TGISWriter::AddSection(int32_t Index, TFloatPointArrayEx& SegList) {
  CheckPartExpected();
  CheckPointCount(SegList);
  // A region part needs at least 4 points, with the last equal to the first; a triangle is given
  // as A,B,C,A.
  if (FObjectTypes == otRegion) {
    if (SegList.Count < 4) throw Exception(kRegionTooShort);
    if (SegList.Pnt[SegList.Count - 1] != SegList.Pnt[0]) throw Exception(kRegionNotClosed);
  }
  // While merging, parts are stored untouched; densification happens only when the merged object
  // is written.
  if (FMergePending) {
    BufferSection(SegList);
    return;
  }
  // Densifies in place, so the caller's array may grow and its Count may change.
  DensifyGreatCircle(SegList);
  WriteSection(Index, SegList);
}

void TGISWriter::AddSection1(int32_t Index, const TFloatPointArrayEx2& SegList, bool swapdirection) {
  // Last is the index of the last point. A Last of -1 or less means an empty part (n = 0), which
  // the later checks refuse.
  if (SegList.Last >= 0 && static_cast<size_t>(SegList.Last) >= SegList.Pnt.size()) {
    throw Exception("The part's last index of " + std::to_string(SegList.Last) + " lies beyond the " +
                    std::to_string(SegList.Pnt.size()) + " points it holds");
  }
  const int32_t n = std::max(SegList.Last + 1, 0);
  if (FSection1.Pnt.size() < static_cast<size_t>(n)) FSection1.Pnt.resize(n);
  FSection1.Count = n;
  // With swapdirection the points are copied last to first, so A,B,C becomes C,B,A. The copy goes
  // into FSection1, so the caller's points are never densified.
  for (int32_t k = 0; k < n; ++k) FSection1.Pnt[k] = SegList.Pnt[swapdirection ? n - 1 - k : k];
  AddSection(Index, FSection1);
}

void TGISWriter::AddSection2(int32_t Index, double X1, double Y1, double X2, double Y2) {
  // FLine grows back only if needed; its Count is reset because densification may have lengthened
  // it.
  if (FLine.Pnt.size() < 2) FLine.Pnt.resize(2);
  FLine.Pnt[0] = TFloatPoint{X1, Y1};
  FLine.Pnt[1] = TFloatPoint{X2, Y2};
  FLine.Count = 2;
  AddSection(Index, FLine);
}

void TGISWriter::AddSection3(int32_t Index, const TFloatPoint& P1, const TFloatPoint& P2) {
  AddSection2(Index, P1.x, P1.y, P2.x, P2.y);
}

void TGISWriter::Close() {
  // A table closed before its last field is no table: its output goes, as
  // with Drop, and the caller hears why.
  const int32_t added = FAcceptedFields >= 0 ? FAcceptedFields : FWrittenFields;
  // FDropInProgress keeps the Close called by Drop from raising this error again.
  if (Fopen && !FDropInProgress && added < FNumFields) {
    const std::string name = OutputName();
    const std::string message = "The table " + (name.empty() ? std::string() : "\"" + name + "\" ") +
                                "was not written: only " + std::to_string(added) + " of its " +
                                std::to_string(FNumFields) + " fields were added before Close";
    try {
      Drop();
    } catch (...) {
      // Its output is removed all the same; the missing fields are the cause.
    }
    throw Exception(message);
  }
  FFieldInfo.clear();
}

void TGISWriter::RefuseField() {
  // Only the first refusal is recorded, as the number of fields added before the one just added.
  if (FAcceptedFields < 0) FAcceptedFields = FWrittenFields - 1;
}

void TGISWriter::Drop() {
  // Runs Close with the incomplete-table check off; the flag is cleared whether Close returns or
  // raises.
  FDropInProgress = true;
  try {
    Close();
  } catch (...) {
    FDropInProgress = false;
    throw;
  }
  FDropInProgress = false;
}

void TGISWriter::DropThen(const std::function<void()>& Remove) {
  // Whatever is pending is dropped with the output.
  FWrittenParts = FNumParts;
  // With the part counter at the declared count and merging cancelled, no object is left waiting
  // for parts.
  FMergePending = false;
  try {
    // The qualified call runs this class's Drop. This matters for TGISWriterTAB, whose Drop leads
    // back here through DropCreatedFiles.
    TGISWriter::Drop();
  } catch (...) {
    // Remove runs whether Drop succeeds or raises, and the exception is passed on afterwards.
    Remove();
    throw;
  }
  Remove();
}

void TGISWriter::DeleteCreatedFile(std::string& Name) {
  // The name is cleared, so a second call deletes nothing.
  if (!Name.empty()) DeleteFileQuietly(Name);
  Name.clear();
}

void TGISWriter::DropCreatedFiles() {
  // Deletes every file noted since StartHeader cleared the list, after the base Drop.
  DropThen([this] {
    for (const std::string& name : FCreatedFiles) DeleteFileQuietly(name);
    FCreatedFiles.clear();
  });
}

// ---------------------------------------------------------------------------
// Part merging

void TGISWriter::BufferObject(int32_t NumParts, const std::string& Attrib) {
  CheckObjectStart();
  // Also guards direct calls, since AddObject routes only multi-part polyline objects here.
  if (NumParts < 1) throw Exception("An object whose parts are merged needs at least one part");
  if (FObjectTypes != otPline) throw Exception("Only the parts of polyline objects are merged");
  FNumParts = NumParts;
  // FOptimizedParts counts the slots actually used, and each join lowers it by one.
  FOptimizedParts = NumParts;
  FAttrib = Attrib;
  FWrittenParts = 0;
  // Every slot is free for the new object.
  FFreeItems = static_cast<int32_t>(FSegments.size());
  FFreeIndex = 0;
  FMergePending = true;
}

void TGISWriter::BufferSection(const TFloatPointArrayEx& part) {
  // Only a part of the object being merged is stored, and only a part that
  // can be written: the object is written by the call of its last part.
  if (!FMergePending) throw Exception("No object is held for merging");
  CheckPartExpected();
  if (part.Count <= 0) throw Exception(kEmptySection);
  CheckFiniteCoordinates(part);
  // A part joins the previous stored part when its first point equals that part's last point.
  // Parts A-B, B-C and D-E give the slots A-B-C and D-E, so FOptimizedParts goes from 3 to 2.
  const bool joins = FFreeIndex > 0 && part.Count > 0 && [&] {
    const TFloatPointArrayEx& last = FSegments[FFreeIndex - 1];
    return last.Count > 0 && part.Pnt[0] == last.Pnt[last.Count - 1];
  }();
  // With no free slot and no join, FSegments grows to at least NumParts. The first growth for an
  // object therefore makes room for all its parts, and a join never needs a new slot.
  if (FFreeItems == 0 && !joins) {
    FFreeIndex = static_cast<int32_t>(FSegments.size());
    FSegments.resize(std::max<size_t>(FSegments.size() + 1, static_cast<size_t>(FNumParts)));
    FFreeItems = static_cast<int32_t>(FSegments.size()) - FFreeIndex;
  }
  ++FWrittenParts;
  if (joins) {
    TFloatPointArrayEx& slot = FSegments[FFreeIndex - 1];
    // The shared point is stored once: parts of 3 and 4 points join into 6.
    const size_t newCount = static_cast<size_t>(slot.Count) + part.Count - 1;
    if (slot.Pnt.size() < newCount) slot.Pnt.resize(newCount);
    std::copy(part.Pnt.begin() + 1, part.Pnt.begin() + part.Count, slot.Pnt.begin() + slot.Count);
    slot.Count = static_cast<int32_t>(newCount);
    --FOptimizedParts;
  } else {
    TFloatPointArrayEx& slot = FSegments[FFreeIndex];
    if (slot.Pnt.size() < static_cast<size_t>(part.Count)) slot.Pnt.resize(part.Count);
    std::copy(part.Pnt.begin(), part.Pnt.begin() + part.Count, slot.Pnt.begin());
    slot.Count = part.Count;
    --FFreeItems;
    ++FFreeIndex;
  }
  // The last part triggers writing; WriteObject then resets the counters to the merged part count.
  if (FWrittenParts == FNumParts) WriteMergedObject();
}

void TGISWriter::WriteMergedObject() {
  // The flag is cleared first because WriteSection refuses parts while it is set.
  FMergePending = false;
  // The slots are free again before the object is written, so that an
  // object the writer refuses leaves nothing behind for the next one.
  FFreeItems = static_cast<int32_t>(FSegments.size());
  FFreeIndex = 0;
  // The object is announced with the merged count, and WriteSection counts up to it.
  WriteObject(FOptimizedParts, FAttrib);
  for (int32_t k = 0; k < FOptimizedParts; ++k) {
    // Merged parts are densified only now, after joining.
    DensifyGreatCircle(FSegments[k]);
    WriteSection(0, FSegments[k]);
  }
}

// ---------------------------------------------------------------------------
// Great-circle densification

void TGISWriter::DensifyGreatCircle(TFloatPointArrayEx& part) {
  // Densification is off unless GreatCircleDist is positive, and a NaN distance also leaves it
  // off. Points are degrees, with x as longitude and y as latitude.
  if (!(GreatCircleDist > 0)) return;
  if (part.Count <= 0) throw Exception(kEmptySection);
  const int32_t count = part.Count;
  std::vector<int64_t>& inserts = FInsertions;
  inserts.assign(static_cast<size_t>(count), 0);
  int64_t total = 0;
  for (int32_t a = 0; a + 1 < count; ++a) {
    // Each pair gets floor(arc × EarthRadius / GreatCircleDist) inserted points. A 250-unit arc
    // with a distance of 100 gets 2 points, making 3 pieces of about 83.
    const double steps = GreatCircleAngle(part.Pnt[a], part.Pnt[a + 1]) * EarthRadius / GreatCircleDist;
    // The negated test also refuses a NaN step count.
    if (!(steps < static_cast<double>(std::numeric_limits<int32_t>::max()))) {
      throw Exception("Great-circle densification needs too many points");
    }
    inserts[a] = static_cast<int64_t>(steps);
    total += inserts[a];
  }
  if (total == 0) return;
  if (total + count > std::numeric_limits<int32_t>::max()) {
    throw Exception("Great-circle densification needs too many points");
  }
  const size_t newCount = static_cast<size_t>(count + total);
  if (part.Pnt.size() < newCount) part.Pnt.resize(newCount);
  // Move the original points up, from the last one back, to their places.
  int64_t shift = total;
  // Working from the last point back, each point moves up before anything overwrites it. Inserts
  // [2,0,1] on 4 points put the originals at 0, 3, 4 and 6.
  for (int32_t a = count - 1; a >= 0; --a) {
    if (a < count - 1) shift -= inserts[a];
    part.Pnt[a + shift] = part.Pnt[a];
  }
  // The factors are π/180 and 180/π.
  constexpr double kRad = 0.017453292519943295;
  constexpr double kDeg = 57.29577951308232;
  constexpr double kPi = std::numbers::pi;
  auto clamp = [](double t) { return t < -1 ? -1.0 : (t > 1 ? 1.0 : t); };
  int64_t at = 0;  // new index of the pair's first point
  for (int32_t a = 0; a + 1 < count; ++a) {
    const int64_t n = inserts[a];
    if (n > 0) {
      const TFloatPoint p1 = part.Pnt[at];
      const TFloatPoint p2 = part.Pnt[at + n + 1];
      const double phi1 = p1.y * kRad, lambda1 = p1.x * kRad;
      const double phi2 = p2.y * kRad, lambda2 = p2.x * kRad;
      const double s1 = std::sin((phi1 - phi2) / 2), s2 = std::sin((lambda1 - lambda2) / 2);
      // d is the central angle from the haversine formula. Clamping keeps rounding from pushing
      // asin or acos outside [-1, 1].
      const double d = 2 * std::asin(clamp(std::sqrt(s1 * s1 + std::cos(phi1) * std::cos(phi2) * s2 * s2)));
      // c is the course from p1 to p2. It is mirrored to 2π − c when sin(λ2 − λ1) > 0, matching
      // the subtraction of dlambda below.
      double c = std::acos(clamp((std::sin(phi2) - std::sin(phi1) * std::cos(d)) / (std::sin(d) * std::cos(phi1))));
      if (std::sin(lambda2 - lambda1) > 0) c = 2 * kPi - c;
      for (int64_t i = 1; i <= n; ++i) {
        // The i-th of n points lies at the fraction i/(n+1) of the arc, so the points are evenly
        // spaced.
        const double delta = d * static_cast<double>(i) / static_cast<double>(n + 1);
        const double phi =
            std::asin(clamp(std::sin(phi1) * std::cos(delta) + std::cos(phi1) * std::sin(delta) * std::cos(c)));
        const double dlambda = std::atan2(std::sin(c) * std::sin(delta) * std::cos(phi1),
                                          std::cos(delta) - std::sin(phi1) * std::sin(phi));
        const double m = lambda1 - dlambda + kPi;
        // Reduces the longitude by whole turns for either sign of m, then shifts it back by π to
        // lie around [−π, π).
        double lambda = m >= 0 ? m - std::trunc(m / (2 * kPi)) * 2 * kPi : m + std::trunc(1 - m / (2 * kPi)) * 2 * kPi;
        lambda -= kPi;
        part.Pnt[at + i] = TFloatPoint{lambda * kDeg, phi * kDeg};
      }
    }
    // Skips over the inserted points to the pair's second point.
    at += n + 1;
  }
  part.Count = static_cast<int32_t>(newCount);
}

// ---------------------------------------------------------------------------
// Bounds

void TGISWriter::ExtendBounds(double x, double y) {
  if (x < FXMinG) FXMinG = x;
  if (y < FYMinG) FYMinG = y;
  if (x > FXMaxG) FXMaxG = x;
  if (y > FYMaxG) FYMaxG = y;
}

void TGISWriter::PatchBounds(const std::string& Ext, const std::string& Marker1, const std::string& Marker2,
                             const std::string& Marker3, const std::string& Marker4) {
  // A box that saw no point is written as the empty box at the origin.
  const bool empty = !(FXMinG <= FXMaxG) || !(FYMinG <= FYMaxG);
  const double bounds[4] = {empty ? 0 : FXMinG, empty ? 0 : FYMinG, empty ? 0 : FXMaxG, empty ? 0 : FYMaxG};
  const std::string* markers[4] = {&Marker1, &Marker2, &Marker3, &Marker4};
  std::string texts[4];
  // Minima are rounded down and maxima up, so the written box encloses every point.
  for (int k = 0; k < 4; ++k) texts[k] = FormatBoundValue(bounds[k], k < 2 ? brDown : brUp);

  // Each marker is sought after the previous match, and the 16 bytes right after it are
  // overwritten. The file is read in 64 KiB chunks rather than all at once.
  TLMFileStream file(FileName + Ext, TLMFileStream::fmOpenReadWrite);
  const int64_t size = file.Size();
  constexpr int32_t kChunk = 1 << 16;
  std::string window;  // file bytes from windowStart on
  int64_t windowStart = 0;
  int64_t searchFrom = 0;
  for (int k = 0; k < 4; ++k) {
    const std::string& marker = *markers[k];
    for (;;) {
      const size_t from = static_cast<size_t>(searchFrom - windowStart);
      // An empty marker matches at once, where the search stands.
      const size_t found = marker.empty() ? from : window.find(marker, from);
      if (found != std::string::npos) {
        const int64_t p = windowStart + static_cast<int64_t>(found);
        const int64_t at = p + static_cast<int64_t>(marker.size());
        file.SetPosition(at);
        file.WriteBuffer(texts[k].data(), 16);
        // The window copy is patched too, so a later marker search sees the new bytes.
        for (size_t j = 0; j < 16; ++j) {
          const int64_t w = at + static_cast<int64_t>(j) - windowStart;
          if (w >= 0 && w < static_cast<int64_t>(window.size())) window[static_cast<size_t>(w)] = texts[k][j];
        }
        // The next marker is sought from one past this match's start.
        searchFrom = p + 1;
        break;
      }
      // Keep the tail that may hold the start of a marker; read the next chunk.
      const int64_t windowEnd = windowStart + static_cast<int64_t>(window.size());
      // Reaching the end of the file without finding the marker is raised as a read error.
      if (windowEnd >= size) throw EReadError("Stream read error");
      // Keeping marker.size() − 1 bytes finds a marker split across two chunks; an 8-character
      // marker keeps 7.
      const size_t keep = std::min(window.size(), marker.size() > 0 ? marker.size() - 1 : 0);
      window.erase(0, window.size() - keep);
      windowStart = windowEnd - static_cast<int64_t>(keep);
      searchFrom = std::max(searchFrom, windowStart);
      const size_t old = window.size();
      const int32_t want = static_cast<int32_t>(std::min<int64_t>(kChunk, size - windowEnd));
      window.resize(old + want);
      file.SetPosition(windowEnd);
      file.ReadBuffer(window.data() + old, want);
    }
  }
  file.Close();
}

// ---------------------------------------------------------------------------
// Attribute lines and field guesses

void TGISWriter::SplitAttributes(const std::string& Attrib) {
  // Values go into FSL, which is reused from line to line. A count other than FNumFields raises
  // with the whole line in the message.
  const size_t n = SplitAttributeLine(Attrib, FSL);
  if (n != static_cast<size_t>(FNumFields)) {
    throw Exception("Number of values must match number of fields. NumVal = " + std::to_string(n) +
                    ", NumFields = " + std::to_string(FNumFields) + ", string = \"" + Attrib + "\"");
  }
}

// Cuts fixed pieces out of a compact text, so "abcdefgh" becomes "abcd-ef-gh". IsoTime takes 2, 2,
// 2 and 3 characters; IsoDateTime takes seven pieces joined into a date, "T" and a time.
std::string TGISWriter::IsoDate(std::string_view S) { return PickPieces(S, {{1, 4}, {5, 2}, {7, 2}}, "--"); }

std::string TGISWriter::IsoTime(std::string_view S) { return PickPieces(S, {{1, 2}, {3, 2}, {5, 2}, {7, 3}}, "::."); }

std::string TGISWriter::IsoDateTime(std::string_view S) {
  return PickPieces(S, {{1, 4}, {5, 2}, {7, 2}, {9, 2}, {11, 2}, {13, 2}, {15, 3}}, "--T::.");
}

TGISField TGISWriter::SL2GISField(const std::vector<std::string>& SL, int32_t& width) const {
  // The width is the longest value, at least 1: characters under code page 65001, UTF-16 units
  // otherwise. The result is an integer field only if every trimmed value is a 32-bit integer text
  // not starting with "0". "12" and "-5" pass; "0", "007" and an empty value give gfChar, and an
  // empty list gives gfInteger.
  width = 1;
  bool integer = true;
  for (const std::string& value : SL) {
    const int32_t len = FCodepage == 65001 ? UTF8Length(value) : Utf16Length(value);
    width = std::max(width, len);
    if (integer) {
      const std::string_view t = TrimBlanks(value);
      integer = !t.empty() && t.front() != '0' && IsInt32Text(t);
    }
  }
  return integer ? gfInteger : gfChar;
}

// ---------------------------------------------------------------------------
// TGISWriterTAB

void TGISWriterTAB::CheckFileSize() {
  const int32_t written = FWrittenRecords;
  // The check is skipped for the X format and until NextFileCheck records are written.
  if (fnativeX || written < NextFileCheck) return;
  int64_t largest = -1;
  for (const char* ext : {".map", ".id", ".dat"}) largest = std::max(largest, FileSizeByName(FileName + ext));
  // The table counts as full when any of the three files passes 2147000000 bytes.
  fFileIsFull = largest > 2147000000;
  // A largest size of zero or below means nothing is measurable yet, so the next check is 10000
  // records on.
  if (largest <= 0) {
    // Nothing measurable yet: look again later.
    NextFileCheck = written + 10000;
    return;
  }
  // The next check is half the records so far plus the record count at which the largest file
  // would reach 1073500000 bytes. With 1,000,000 records and 500,000,000 bytes, that gives 500,000
  // + 2,147,000 = 2,647,000.
  const double next = written * 0.5 + 1073500000.0 / static_cast<double>(largest) * written;
  NextFileCheck = next >= static_cast<double>(std::numeric_limits<int32_t>::max())
                      ? std::numeric_limits<int32_t>::max()
                      : static_cast<int32_t>(next);
}

void TGISWriterTAB::NoteTableCreated() {
  // All four table files are noted, so Drop removes them.
  for (const char* ext : {".tab", ".map", ".dat", ".id"}) NoteCreatedFile(FileName + ext);
}

// Removes the noted files after the base Drop, even when that Drop raises.
void TGISWriterTAB::Drop() { DropCreatedFiles(); }

}  // namespace lumo
