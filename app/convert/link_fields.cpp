/*
 * Declares the fields of the `links` table and builds each piece's comma-separated attribute line.
 * Both walk the selections in one fixed order: ID, the fourteen single-valued fields, the
 * elevation gains, the z-levels, the seven restrictions, the surface type and the ticked speeds.
 * Before a line is built, CheckFieldValues and the speed checks test numbers against the width and
 * decimals their fields were declared with. A failure raises EFieldValue, whose text
 * FieldValueError completes with table and osid. Text values go through AppendQuoted, which scans
 * eight bytes at a time.
 */
#include "app/convert/link_fields.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <langinfo.h>

#include "app/convert/link_rules.h"
#include "giswriter/lumo_giswriter.h"
#include "lumo/lumo_exceptions.h"
#include "lumo/lumo_functions.h"

namespace quillmere {

namespace {

// Same slot order as TLinkRecord::RestrictionValues, RestrictionScale and MetricRestrictionLayout:
// index i of each describes the same field.
constexpr std::array<const char*, 7> RestrictionFieldNames = {"vrHeight",  "vrWidth",   "vrWeight", "vrWeight1",
                                                              "vrWeight2", "vrWeight3", "vrLength"};
// Whole-number format: decimetres, half tonnes for the total weight, tenths of a tonne per axle.
constexpr std::array<double, 7> RestrictionScale = {10, 10, 2, 10, 10, 10, 10};

// The width (sign and point included) and decimals of a Decimal field.
struct TDecimalLayout {
  uint8_t Width, Decimals;
};
// Metres with centimetres up to 99.99 for height and width, tonnes and the
// length with one decimal up to 99.9.
constexpr std::array<TDecimalLayout, 7> MetricRestrictionLayout = {
    {{5, 2}, {5, 2}, {4, 1}, {4, 1}, {4, 1}, {4, 1}, {4, 1}}};
// Used for every restriction in the whole-number format: three characters, so 0 to 999, or -99 to
// -1 with the sign.
constexpr TDecimalLayout WholeRestrictionLayout = {3, 0};
constexpr TDecimalLayout ElevationGainLayout = {5, 1};
constexpr TDecimalLayout ZLevelLayout = {2, 0};

// Whether the value, written with the field's decimals, fits its width.
bool FitsDecimal(double value, TDecimalLayout layout) {
  if (!std::isfinite(value)) return false;
  if (value == 0) return true;
  // Well inside the digits before the point (one fewer for a sign), rounding
  // cannot carry the value beyond them: no text needed.
  static constexpr double Pow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  // Example for ElevationGainLayout {5,1}: 5 - 1 - 1 = 3 digits, so a positive gain under 999 fits
  // at once. The minus one matters because a value under 999 rounds at most to 999.0, while 999.96
  // would round to "1000.0". That value goes to the text path: six characters, so it fails. 999.94
  // gives "999.9" and fits.
  const int digits = layout.Width - layout.Decimals - (layout.Decimals > 0 ? 1 : 0) - (value < 0 ? 1 : 0);
  if (digits >= 1 && digits < 10 && std::fabs(value) < Pow10[digits] - 1) return true;
  char text[64];
  // to_chars fails when 64 characters cannot hold the fixed text of a huge value; that too counts
  // as not fitting.
  const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, layout.Decimals);
  return r.ec == std::errc() && r.ptr - text <= layout.Width;
}

[[noreturn]] void ValueDoesNotFit(const char* field, TDecimalLayout layout, const std::string& value) {
  throw EFieldValue("field " + std::string(field) + " Decimal(" + std::to_string(layout.Width) + "," +
                    std::to_string(layout.Decimals) + "), value " + value);
}

constexpr std::array<const char*, 15> SpeedFieldNames = {
    "IndicativeSpeedLimit", "Speed_mf4to7",   "Speed_mf7to9",   "Speed_mf9to12",  "Speed_mf12to14",
    "Speed_mf14to16",       "Speed_mf16to19", "Speed_mf19to22", "Speed_mf22to4",  "Speed_ss4to7",
    "Speed_ss7to10",        "Speed_ss10to14", "Speed_ss14to19", "Speed_ss19to22", "Speed_ss22to4"};

// Whether one of the eight bytes is a double quote, CR, LF or NUL.
bool HoldsQuoteOrLineBreak(uint64_t block) {
  // zeroByte is nonzero exactly when some byte of v is zero. XOR with a character repeated in all
  // eight bytes turns each byte equal to it into zero, so one test per character covers the whole
  // block.
  constexpr uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
  const auto zeroByte = [](uint64_t v) { return (v - ones) & ~v & highs; };
  return (zeroByte(block) | zeroByte(block ^ (ones * '"')) | zeroByte(block ^ (ones * '\r')) |
          zeroByte(block ^ (ones * '\n'))) != 0;
}

template <typename T>
void AppendInt(std::string& line, T value) {
  // 24 bytes hold any 64-bit integer with its sign, at most 20 characters.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  line.append(buf, r.ptr);
}

void AppendFloat(std::string& line, double value) { lumo::AppendFloatToStrDot(line, value); }

// A grade separation as the whole number SQLite reads from it (the fraction
// dropped); a value beyond the 64-bit range never fits the field and is never written.
int64_t WholeGradeSeparation(double value) {
  // The bounds stay just below the int64 range so the cast is defined; NaN fails both comparisons
  // and gives 0. Inside them the cast truncates toward zero: 2.7 gives 2, -1.5 gives -1.
  if (!(value > -9.2e18 && value < 9.2e18)) return 0;
  return static_cast<int64_t>(value);
}

}  // namespace

int LinkFieldCount(const TRunSelections& s) {
  // Starts at 1 for ID; the loop counts the fourteen items fiOsid to fiCycleFacility. It counts
  // exactly what DeclareLinkFields adds, so a field added there must be counted here too. With
  // everything ticked: 1 + 14 + 2 + 2 + 7 + 1 + 15 = 42.
  int n = 1;
  for (int i = 0; i <= fiCycleFacility; ++i) n += s.Fields[i] ? 1 : 0;
  if (s.Fields[fiElevationGain]) n += 2;
  if (s.Fields[fiZLevel]) n += 2;
  if (s.Fields[fiRestrictions]) n += 7;
  if (s.Fields[fiSurfaceType]) n += 1;
  for (bool speed : s.Speeds) n += speed ? 1 : 0;
  return n;
}

uint8_t RoadnameFieldWidth(int64_t longestName) {
  // A longest name of 0 still declares width 1; 300 is cut to 254.
  if (longestName < 1) return 1;
  if (longestName > 254) return 254;
  return static_cast<uint8_t>(longestName);
}

void DeclareLinkFields(lumo::TGISWriter& w, const TRunSelections& s, int64_t roadnameWidth) {
  using namespace lumo;
  const auto& f = s.Fields;
  // The order of the AddField calls is the column order, and BuildAttributeLine appends its values
  // in the same order; changing one means changing the other.
  w.AddField("ID", gfInteger, 0, 0);
  if (f[fiOsid]) w.AddField("osid", gfChar, 38, 0);
  if (f[fiTOID]) w.AddField("TOID", gfChar, 18, 0);
  if (f[fiDescription]) w.AddField("Description", gfChar, 31, 0);
  if (f[fiRoadClassification]) w.AddField("RoadClassification", gfChar, 21, 0);
  if (f[fiRouteHierarchy]) w.AddField("RouteHierarchy", gfChar, 32, 0);
  if (f[fiAttribute4]) w.AddField("Attribute4", gfInteger, 0, 0);
  if (f[fiAttribute4Pattern]) w.AddField("Attribute4Pattern", gfInteger, 0, 0);
  if (f[fiTrunkRoad]) w.AddField("TrunkRoad", gfLogical, 0, 0);
  if (f[fiPrimaryRoute]) w.AddField("PrimaryRoute", gfLogical, 0, 0);
  // Numbers such as A627(M) are longer than five characters; the input allows ten.
  if (f[fiRoadClassificationNumber]) w.AddField("RoadClassificationNumber", gfChar, 10, 0);
  if (f[fiRoadname]) w.AddField("Roadname", gfChar, RoadnameFieldWidth(roadnameWidth), 0);
  if (f[fiOperationalState]) w.AddField("OperationalState", gfChar, 18, 0);
  if (f[fiDirectionality]) w.AddField("Directionality", gfChar, 1, 0);
  if (f[fiCycleFacility]) w.AddField("CycleFacility", gfChar, 47, 0);
  const auto decimal = [&w](const char* name, TDecimalLayout layout) {
    w.AddField(name, gfDecimal, layout.Width, layout.Decimals);
  };
  if (f[fiElevationGain]) {
    decimal("ElevationGain", ElevationGainLayout);
    decimal("ElevationGainR", ElevationGainLayout);
  }
  if (f[fiZLevel]) {
    decimal("ZlevelFrom", ZLevelLayout);
    decimal("ZlevelTo", ZLevelLayout);
  }
  if (f[fiRestrictions]) {
    // RestrictionFormat 0 declares metric values with decimals; any other value declares the
    // scaled whole numbers of RestrictionScale.
    const bool metric = s.RestrictionFormat == 0;
    for (size_t i = 0; i < RestrictionFieldNames.size(); ++i)
      decimal(RestrictionFieldNames[i], metric ? MetricRestrictionLayout[i] : WholeRestrictionLayout);
  }
  if (f[fiSurfaceType]) w.AddField("SurfaceType", gfChar, 13, 0);
  for (size_t i = 0; i < SpeedFieldNames.size(); ++i)
    if (s.Speeds[i]) w.AddField(SpeedFieldNames[i], gfSmallInt, 0, 0);
}

void AppendQuoted(std::string& line, std::string_view text) {
  // A double quote is doubled; CR, LF and NUL become blanks, so that a value
  // never ends the record's line in the files that hold one record a line.
  line += ",\"";
  // `from` marks the start of the text not yet copied. A run of ordinary characters is appended in
  // one piece once a special character or the end is reached. Example: a"b becomes ,"a""b".
  size_t from = 0;
  for (size_t at = 0; at < text.size();) {
    // Eight characters at a time while none of them is one of the four.
    uint64_t block;
    // The comma operator copies the block before it is tested, and memcpy avoids an unaligned
    // read. Fewer than eight remaining characters are scanned one by one.
    if (at + 8 <= text.size() && (std::memcpy(&block, text.data() + at, 8), !HoldsQuoteOrLineBreak(block))) {
      at += 8;
      continue;
    }
    const char c = text[at++];
    if (c != '"' && c != '\r' && c != '\n' && c != '\0') continue;
    line.append(text.data() + from, at - 1 - from);
    line += c == '"' ? std::string_view("\"\"") : std::string_view(" ");
    from = at;
  }
  line.append(text.data() + from, text.size() - from);
  line += '"';
}

void BuildAttributeLine(std::string& line, int32_t id, const TLinkRecord& r, std::string_view suffix, double factor,
                        const TRunSelections& s) {
  const auto& f = s.Fields;
  line.clear();
  // ID is the only value without a leading comma; each later append adds its own.
  AppendInt(line, id);
  if (f[fiOsid]) {
    AppendQuoted(line, r.osid);
    // Inserted before the closing quote AppendQuoted just wrote, so the suffix _1 lands inside the
    // quotes, directly after the osid.
    line.insert(line.size() - 1, suffix);
  }
  if (f[fiTOID]) AppendQuoted(line, r.TOIDShort);
  if (f[fiDescription]) AppendQuoted(line, r.Description);
  if (f[fiRoadClassification]) AppendQuoted(line, r.RoadClassification);
  if (f[fiRouteHierarchy]) AppendQuoted(line, r.RouteHierarchy);
  if (f[fiAttribute4]) {
    line += ',';
    AppendInt(line, r.Attribute4);
  }
  if (f[fiAttribute4Pattern]) {
    line += ',';
    AppendInt(line, r.Attribute4Pattern);
  }
  if (f[fiTrunkRoad]) line += r.TrunkRoad ? ",1" : ",0";
  if (f[fiPrimaryRoute]) line += r.PrimaryRoute ? ",1" : ",0";
  if (f[fiRoadClassificationNumber]) AppendQuoted(line, r.RoadClassificationNumber);
  if (f[fiRoadname]) AppendQuoted(line, r.Roadname);
  if (f[fiOperationalState]) AppendQuoted(line, r.OperationalState);
  if (f[fiDirectionality]) {
    const char code = DirectionalityCode(r.Directionality);
    // The one-character code of DirectionalityCode is written quoted; for Both Directions it is a
    // blank.
    AppendQuoted(line, std::string_view(&code, 1));
  }
  if (f[fiCycleFacility]) AppendQuoted(line, r.CycleFacility);
  if (f[fiElevationGain]) {
    line += ',';
    // The gains are written scaled by `factor`; the error messages of CheckFieldValues show them
    // as read.
    AppendFloat(line, r.ElevationGainIn * factor);
    line += ',';
    AppendFloat(line, r.ElevationGainAgainst * factor);
  }
  if (f[fiZLevel]) {
    line += ',';
    AppendInt(line, WholeGradeSeparation(r.StartGradeSeparation));
    line += ',';
    AppendInt(line, WholeGradeSeparation(r.EndGradeSeparation));
  }
  if (f[fiRestrictions]) {
    const bool metric = s.RestrictionFormat == 0;
    for (size_t i = 0; i < r.RestrictionValues.size(); ++i) {
      line += ',';
      // Whole format: the value times its scale, truncated. A height of 4.57 m gives 45
      // decimetres, and a total weight of 7.5 t gives 15 half tonnes.
      if (metric) AppendFloat(line, r.RestrictionValues[i]);
      else AppendInt(line, static_cast<int64_t>(std::trunc(r.RestrictionValues[i] * RestrictionScale[i])));
    }
  }
  if (f[fiSurfaceType]) AppendQuoted(line, r.SurfaceType);
  for (size_t i = 0; i < r.Speeds.size(); ++i) {
    if (!s.Speeds[i]) continue;
    line += ',';
    AppendInt(line, static_cast<unsigned>(r.Speeds[i]));
  }
}

std::string NumberText(double value) {
  // Non-finite values get fixed words, so every message shows them the same way.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  return lumo::FloatToStrDot(value);
}

std::string FieldValueError(std::string_view table, std::string_view osid, std::string_view what) {
  return "A value does not fit its field: table " + std::string(table) + ", osid " + std::string(osid) + ", " +
         std::string(what);
}

// With the fraction dropped, -0.5 and 255.9 fit as 0 and 255; -1, 256 and NaN fail.
bool SpeedLimitFits(double mph) { return mph > -1 && mph < 256; }

bool AverageSpeedFits(double inDirection, double againstDirection, int64_t mph) {
  // The integer alone cannot show that the averages it came from were finite, so both are tested
  // as well.
  return std::isfinite(inDirection) && std::isfinite(againstDirection) && mph >= 0 && mph <= 255;
}

void SpeedDoesNotFit(size_t index, const std::string& valueText) {
  throw EFieldValue("field " + std::string(SpeedFieldNames[index]) + " (0 to 255 mph), value " + valueText);
}

void CheckFieldValues(const TLinkRecord& r, double factor, const TRunSelections& s, TValueChecks checks) {
  if (checks.Gains) {
    // The test is on the scaled value, the one written, while the message shows the value as read.
    // A gain of 1500 with factor 0.5 is tested as 750 and fits.
    if (!FitsDecimal(r.ElevationGainIn * factor, ElevationGainLayout))
      ValueDoesNotFit("ElevationGain", ElevationGainLayout, NumberText(r.ElevationGainIn));
    if (!FitsDecimal(r.ElevationGainAgainst * factor, ElevationGainLayout))
      ValueDoesNotFit("ElevationGainR", ElevationGainLayout, NumberText(r.ElevationGainAgainst));
  }
  if (checks.ZLevels) {
    // Decimal(2,0) holds the whole numbers -9 to 99.
    const auto fits = [](double v) { return v > -10 && v < 100; };
    if (!fits(r.StartGradeSeparation))
      ValueDoesNotFit("ZlevelFrom", ZLevelLayout, NumberText(r.StartGradeSeparation));
    if (!fits(r.EndGradeSeparation))
      ValueDoesNotFit("ZlevelTo", ZLevelLayout, NumberText(r.EndGradeSeparation));
  }
  if (checks.Restrictions) {
    // Only the first failing restriction is reported, since the throw ends the check.
    for (size_t i = 0; i < r.RestrictionValues.size(); ++i)
      if (!RestrictionValueFits(i, r.RestrictionValues[i], s.RestrictionFormat))
        ValueDoesNotFit(RestrictionFieldNames[i],
                        s.RestrictionFormat == 0 ? MetricRestrictionLayout[i] : WholeRestrictionLayout,
                        NumberText(r.RestrictionValues[i]));
  }
}

bool RestrictionValueFits(size_t index, double value, int restrictionFormat) {
  if (restrictionFormat == 0) return FitsDecimal(value, MetricRestrictionLayout[index]);
  // The whole format tests the number that will be written. A total weight of 100 t gives 200 and
  // fits; 500 t gives 1000, four characters, and fails.
  return FitsDecimal(std::trunc(value * RestrictionScale[index]), WholeRestrictionLayout);
}

std::string FloatToStrLocale(double value) {
  std::string text = lumo::FloatToStrDot(value);
  // RADIXCHAR follows the LC_NUMERIC category of the current C locale; a program that never called
  // setlocale keeps "." and the text comes back unchanged. Under a comma locale, 1.5 becomes 1,5.
  const char* radix = nl_langinfo(RADIXCHAR);
  if (radix && *radix && std::string_view(radix) != ".") {
    const size_t dot = text.find('.');
    if (dot != std::string::npos) text.replace(dot, 1, radix);
  }
  return text;
}

}  // namespace quillmere
