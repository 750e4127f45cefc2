// The fields of the output table `links` and the attribute line of one link
// piece, both following the run's selections in the same order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/convert/selections.h"
#include "lumo/lumo_exceptions.h"

namespace lumo {
class TGISWriter;
}

namespace quillmere {

// Indices of the field items of the window.
enum TFieldItem : int {
  fiOsid = 0, fiTOID, fiDescription, fiRoadClassification, fiRouteHierarchy, fiAttribute4,
  fiAttribute4Pattern, fiTrunkRoad, fiPrimaryRoute, fiRoadClassificationNumber, fiRoadname,
  fiOperationalState, fiDirectionality, fiCycleFacility, fiElevationGain, fiZLevel, fiRestrictions,
  fiSurfaceType
};

// The values of the link record being converted.
struct TLinkRecord {
  std::string osid;
  std::string TOID;
  std::string TOIDShort;
  std::string Description;
  std::string RoadClassification;
  std::string RouteHierarchy;
  bool TrunkRoad = false;
  bool PrimaryRoute = false;
  std::string RoadClassificationNumber;
  std::string Roadname;
  std::string OperationalState;
  std::string Directionality;
  std::string CycleFacility;
  double ElevationGainIn = 0;
  double ElevationGainAgainst = 0;
  // As read; written as whole numbers (the fraction dropped) once they fit their field.
  double StartGradeSeparation = 0;
  double EndGradeSeparation = 0;
  std::string SurfaceType;
  bool VehicularFerry = false;
  int32_t Attribute4 = 0;
  int32_t Attribute4Pattern = 0;
  // Height, width, total weight, single, double and triple axle weight, length.
  std::array<double, 7> RestrictionValues{};
  std::array<uint8_t, 15> Speeds{};
};

// The number of fields the selections declare: "ID", one per single-valued
// field, two for "Elevation Gain" and "Z-Level", seven for "Restrictions",
// one per speed.
int LinkFieldCount(const TRunSelections& selections);

// The declared width of "Roadname" for the longest name measured: at least 1
// and at most 254 characters.
uint8_t RoadnameFieldWidth(int64_t longestName);

// Declares the fields with AddField, in table order.
void DeclareLinkFields(lumo::TGISWriter& writer, const TRunSelections& selections, int64_t roadnameWidth);

// Appends a comma and the text as a quoted value, an inner double quote
// doubled, a CR, LF or NUL written as a blank.
void AppendQuoted(std::string& line, std::string_view text);

// Replaces `line` with the attribute line of one piece: its ID, the ticked
// fields, the ticked speeds. `suffix` follows the osid; `factor` scales the
// elevation gains.
void BuildAttributeLine(std::string& line, int32_t id, const TLinkRecord& record, std::string_view suffix,
                        double factor, const TRunSelections& selections);

// Which numbers of a table's attribute lines can lie beyond their fields:
// those read from a column of the table or looked up (the others are 0).
struct TValueChecks {
  bool Gains = false, ZLevels = false, Restrictions = false;
  bool Any() const { return Gains || ZLevels || Restrictions; }
};

// A number that is not finite or does not fit its declared field. The text
// names the field and the value; the table and the osid are added by the caller.
class EFieldValue : public lumo::Exception {
 public:
  using lumo::Exception::Exception;
};

// Whether a restriction value fits its field in the chosen restriction format;
// `index` is its slot in `RestrictionValues` (height 0 to length 6).
bool RestrictionValueFits(size_t index, double value, int restrictionFormat);

// The text of the error that stops a run at a value that does not fit its
// field: the table, the osid of the row and the field and value (`what`).
std::string FieldValueError(std::string_view table, std::string_view osid, std::string_view what);

// Whether an indicative speed limit, as read, fits the one byte a speed is
// kept in (0 to 255 mph, the fraction dropped).
bool SpeedLimitFits(double mph);
// Whether a speed in mph computed from two average speeds, as read, fits that byte.
bool AverageSpeedFits(double inDirection, double againstDirection, int64_t mph);
// Raises EFieldValue naming the speed field of speed item `index` (0 to 14)
// and its value as read.
[[noreturn]] void SpeedDoesNotFit(size_t index, const std::string& valueText);

// A number as the messages show it: the number text of the output files, or NaN, Inf, -Inf.
std::string NumberText(double value);

// Raises EFieldValue when a number that `checks` names and that the attribute
// line of this piece would carry is not finite or does not fit its declared
// field (the elevation gains scaled by `factor`, the grade separations, the
// restriction values in the chosen format).
void CheckFieldValues(const TLinkRecord& record, double factor, const TRunSelections& selections,
                      TValueChecks checks);

// A number in the general format of the user's locale (the log's form).
std::string FloatToStrLocale(double value);

}  // namespace quillmere
