// Writes folders of OS NGD transport GeoPackage files through GDAL's GeoPackage
// driver, so that every geometry blob comes from a real GeoPackage writer.
//
// Two uses:
//  - fixtures: a test describes its records (every column has a default, so a
//    test sets only what it cares about) and calls WriteFixture;
//  - benchmark inputs: WriteBenchmark writes N road links with realistic row
//    widths, speeds, restrictions, paths, connecting links and ferries, all
//    deterministic from a seed.
//
// A column value held in std::optional is written as SQL NULL when empty.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillmere::ngdgen {

// Coordinate reference system of the link and speed tables. The restriction
// table is always 2D British National Grid, as the provider delivers it.
enum class TCrs {
  Bng2D,  // EPSG:27700, LINESTRING
  Bng3D,  // EPSG:7405 (British National Grid + ODN height), LINESTRING Z
};

// Road-link schema: 4.0 and earlier carry the column cyclefacility, 5.0 does not.
enum class TRoadSchema { V5, V4 };

// The six files of an OS NGD transport download.
enum class TNgdFile {
  RoadLink,
  ConnectingLink,
  PathLink,
  FerryLink,
  Speed,
  Restriction,
};
// "trn_ntwk_roadlink.gpkg" and so on.
std::string FileName(TNgdFile file);
// "trn_ntwk_roadlink" and so on: the table of the file (the restriction file
// holds a second table, RestrictionRefTable).
std::string TableName(TNgdFile file);
inline constexpr const char* RestrictionRefTable = "trn_rami_restriction_restrictntwkref";

struct TVertex {
  double x = 0;
  double y = 0;
  double z = 0;  // written only in 3D
};

// The geometry of one record. By default a short two-point line placed by the
// record's position in its table; set `Points` to give the line yourself.
struct TGeometry {
  std::vector<TVertex> Points;  // empty: the default line
  bool Null = false;            // SQL NULL in the geometry column
  bool Empty = false;           // an empty line string (GeoPackage empty flag)
  // When not empty: these bytes are stored unchanged in the geometry column in
  // place of the blob GDAL wrote (for broken or unusual blobs).
  std::vector<std::uint8_t> RawBlob;
};

// The GeoPackage blob of a 2D little-endian line string without envelope,
// built byte by byte, for RawBlob: GDAL's writer refuses some points (an
// infinite coordinate, for one) that a test needs in the input.
std::vector<std::uint8_t> LineBlob(const std::vector<TVertex>& points);

using OptText = std::optional<std::string>;
using OptInt = std::optional<std::int64_t>;
using OptReal = std::optional<double>;

// An empty osid or toid is generated from the record's table and position:
// osids are lower-case 8-4-4-4-12 UUIDs, toids "osgb" and 16 digits.
struct TRoadLink {
  std::string osid;
  std::string toid;
  OptText description = "Single Carriageway";
  OptText roadclassification = "Unclassified";
  OptText routehierarchy = "Local Road";
  OptInt trunkroad = 0;
  OptInt primaryroute = 0;
  OptText roadclassificationnumber;
  OptText name1_text = "Station Road";
  OptText operationalstate = "Open";
  OptText directionality = "Both Directions";
  OptText cyclefacility;  // written only with schema 4.0
  OptReal elevationgain_indirection = 0.0;
  OptReal elevationgain_againstdirection = 0.0;
  OptInt startgradeseparation = 0;
  OptInt endgradeseparation = 0;
  TGeometry geometry;
};

struct TConnectingLink {
  std::string osid;
  std::string toid;
  OptText description = "Connecting Link";
  OptText connectingnodeid = "5f1d5a2e-7c43-4b8e-9a51-0c2d3e4f5a6b";
  OptText pathnodeid = "0b7e6c1d-2a3f-4e5d-8c9b-1a2b3c4d5e6f";
  TGeometry geometry;
};

struct TPathLink {
  std::string osid;
  std::string toid;
  OptText description = "Path";
  OptText pathname1_text;
  OptText surfacetype = "Unmade";
  OptText cyclefacility;
  OptReal elevationgain_indirection = 0.0;
  OptReal elevationgain_againstdirection = 0.0;
  OptInt startgradeseparation = 0;
  OptInt endgradeseparation = 0;
  TGeometry geometry;
};

struct TFerryLink {
  std::string osid;
  std::string toid;
  OptText description = "Ferry Link";
  OptInt fictitious = 0;
  OptInt vehicularferry = 1;
  OptText routeoperator = "Caledonian MacBrayne";
  TGeometry geometry;
};

// The fourteen periods of the speed table, in column order.
inline constexpr std::array<const char*, 14> SpeedPeriods = {
    "mf4to7", "mf7to9", "mf9to12", "mf12to14", "mf14to16", "mf16to19", "mf19to22",
    "mf22to4", "ss4to7", "ss7to10", "ss10to14", "ss14to19", "ss19to22", "ss22to4"};

// One row of trn_rami_averageandindicativespeed; osid is the road link's.
struct TSpeedRow {
  std::string osid;  // generated when empty (then it matches no road link)
  OptInt indicativespeedlimit_mph = 30;
  OptInt indicativespeedlimit_kph = 48;
  std::array<OptReal, 14> indirection_kph{};       // NULL by default
  std::array<OptReal, 14> againstdirection_kph{};  // NULL by default
  TGeometry geometry;
};

// One row of trn_rami_restriction_restrictntwkref.
struct TNetworkRef {
  std::string networkreferenceid;  // the road link's osid
  OptText networkfeaturetype = "Road Link";
  OptText roadlinkdirection = "In Direction";
  OptInt roadlinksequence;  // empty: the reference's position in its restriction, from 1
  OptText restrictionid;    // empty: the osid of the restriction it belongs to
};

// One row of trn_rami_restriction with its network references.
struct TRestriction {
  std::string osid;
  std::string toid;
  OptText description = "Restriction For Vehicles";
  OptText restriction = "Maximum Height";
  OptText inclusion;
  OptText exemption;
  OptText timeinterval;
  OptReal measure1_value = 4.2;
  OptText measure1_unitofmeasure = "m";
  OptReal measure2_value;
  TGeometry geometry;  // written as a 2D multi line string
  std::vector<TNetworkRef> refs;
};

// A vehicle restriction ("Restriction For Vehicles") on one road link.
TRestriction VehicleRestriction(const std::string& linkOsid, const std::string& restriction,
                                double value);
// A turn restriction ("Turn Restriction") over 1 to 4 road links in order; the
// restriction text is for example "No Turn" or "Mandatory Turn".
TRestriction TurnRestriction(const std::string& restriction, const std::vector<std::string>& linkOsids);

// A folder of NGD files described record by record. Every file is written (an
// empty table when it has no records) unless it is named in `Omit`; the
// columns named in `OmitColumns` are left out of their file's main table.
struct TFixture {
  TCrs Crs = TCrs::Bng2D;
  TRoadSchema RoadSchema = TRoadSchema::V5;
  std::vector<TRoadLink> RoadLinks;
  std::vector<TConnectingLink> ConnectingLinks;
  std::vector<TPathLink> PathLinks;
  std::vector<TFerryLink> FerryLinks;
  std::vector<TSpeedRow> Speeds;
  std::vector<TRestriction> Restrictions;
  std::set<TNgdFile> Omit;
  std::map<TNgdFile, std::set<std::string>> OmitColumns;
};

// A fixture that shows the edge cases of the link rules and of the speed and
// restriction tables: every classification rule and flag, closed loops of 2
// to 5 points, too-short links, NULLs, unusable geometries, names with commas,
// double quotes and Welsh letters, tracks, several restriction kinds on one
// link and turn restrictions of 1 to 4 links. Its osids are the generated ones
// (GeneratedOsid with seed 0).
TFixture EdgeCaseFixture(TCrs crs = TCrs::Bng2D, TRoadSchema schema = TRoadSchema::V5);

// Writes the fixture's files into `folder` (created when missing; existing
// files of the same names are replaced). Generated osids are filled into the
// fixture, so a test can read them back afterwards. Raises std::runtime_error.
void WriteFixture(TFixture& fixture, const std::string& folder);

// The osid that a record gets when its osid is left empty: `file` is its
// table, `index` its position there.
std::string GeneratedOsid(TNgdFile file, std::uint64_t index, std::uint64_t seed = 0);

struct TBenchmarkOptions {
  std::int64_t RoadLinks = 1000000;
  std::uint64_t Seed = 1;
  TCrs Crs = TCrs::Bng2D;
  TRoadSchema RoadSchema = TRoadSchema::V5;
  // Negative: a share of the road links (paths a third, connecting links a
  // quarter, ferries one per 10000 and at least one).
  std::int64_t PathLinks = -1;
  std::int64_t ConnectingLinks = -1;
  std::int64_t FerryLinks = -1;
  double VehicleRestrictionShare = 0.02;  // road links with vehicle restrictions
  double TurnRestrictionShare = 0.02;     // road links that start a turn restriction
};

struct TBenchmarkCounts {
  std::int64_t RoadLinks = 0;
  std::int64_t ConnectingLinks = 0;
  std::int64_t PathLinks = 0;
  std::int64_t FerryLinks = 0;
  std::int64_t Speeds = 0;
  std::int64_t Restrictions = 0;
  std::int64_t NetworkRefs = 0;
};

// Writes a benchmark input folder; the same options give the same files.
TBenchmarkCounts WriteBenchmark(const TBenchmarkOptions& options, const std::string& folder);

}  // namespace quillmere::ngdgen
