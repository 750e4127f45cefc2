/*
 * Builds OS NGD transport GeoPackage files through GDAL from fixed column lists. Each table has
 * core columns, which the Write* functions set from a record, and filler columns, which
 * TTableWriter::Begin fills with pseudo-random values derived from a seed. TGpkgFile creates a
 * fresh file and keeps one open transaction. It is used in this order: construct, then OpenTable
 * (or OpenNetworkRefTable), then Begin, the setters, Geometry and End for each row, then Close to
 * commit. TRng and Mix make every filler value, osid and toid a function of table, row index and
 * seed, so the same inputs give the same files.
 */
#include "tools/ngd_tables.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

namespace quillmere::ngdgen {

// The table name plus ".gpkg", e.g. "trn_rami_restriction.gpkg".
std::string FileName(TNgdFile file) { return TableName(file) + ".gpkg"; }

std::string TableName(TNgdFile file) {
  switch (file) {
    case TNgdFile::RoadLink: return "trn_ntwk_roadlink";
    case TNgdFile::ConnectingLink: return "trn_ntwk_connectinglink";
    case TNgdFile::PathLink: return "trn_ntwk_pathlink";
    case TNgdFile::FerryLink: return "trn_ntwk_ferrylink";
    case TNgdFile::Speed: return "trn_rami_averageandindicativespeed";
    case TNgdFile::Restriction: return "trn_rami_restriction";
  }
  // Reached only for a value outside the six enumerators; callers then get an empty name.
  return {};
}

}  // namespace quillmere::ngdgen

namespace quillmere::ngdgen::detail {

// Steps FState by a fixed odd constant and scrambles the result with xor-shifts and two
// multiplications. The same starting state always yields the same sequence.
std::uint64_t TRng::Next() {
  std::uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The top 53 bits of Next, scaled by 2^-53, give a fraction in [0, 1), so the result lies in [lo,
// hi). For example, Next() >> 11 equal to 2^52 gives 0.5, which returns the midpoint.
double TRng::Uniform(double lo, double hi) {
  return lo + (hi - lo) * (static_cast<double>(Next() >> 11) * 0x1.0p-53);
}

// Folds up to three values into one RNG state, throws away the first output and returns the
// second. Changing any of the three inputs changes the result.
std::uint64_t Mix(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  TRng r(a * 0x100000001B3ull ^ (b + 0x632BE59BD9B4E019ull) ^ (c * 0xC2B2AE3D27D4EB4Full));
  r.Next();
  return r.Next();
}

namespace {

// A width of 0 leaves the OGR field without a width. A non-core column gets a filler value in
// every row.
void Add(std::vector<TColumnDef>& c, const char* name, TType type, int width = 0, bool core = false) {
  c.push_back({name, type, width, core});
}
// A core column gets no filler. The TTableWriter feature is reused from row to row, so each core
// column must be set for every row, or the previous row's value is written again.
void Core(std::vector<TColumnDef>& c, const char* name, TType type, int width = 0) {
  Add(c, name, type, width, true);
}

// The columns every NGD feature table starts with after osid and toid.
void Lifecycle(std::vector<TColumnDef>& c) {
  // Non-core, so these columns get filler values in every table that includes them.
  Add(c, "version", TType::Int);
  Add(c, "versiondate", TType::Date);
  Add(c, "theme", TType::Text, 80);
  Add(c, "changetype", TType::Text, 50);
}

// An attribute's provenance: when it was updated and evidenced, and by whom.
void Provenance(std::vector<TColumnDef>& c, const std::string& attribute) {
  // Adds three non-core columns named after the attribute, e.g. "description" gives
  // description_updatedate, description_evidencedate and description_source.
  c.push_back({attribute + "_updatedate", TType::Date, 0, false});
  c.push_back({attribute + "_evidencedate", TType::Date, 0, false});
  c.push_back({attribute + "_source", TType::Text, 50, false});
}

// The core columns are exactly those that WriteRoadLink sets, in the table's column order.
// cyclefacility exists only under V4, and WriteRoadLink skips it under V5 to match.
std::vector<TColumnDef> RoadLinkColumns(TRoadSchema schema) {
  std::vector<TColumnDef> c;
  Core(c, "osid", TType::Text, 36);
  Core(c, "toid", TType::Text, 20);
  Lifecycle(c);
  Add(c, "isobscured", TType::Int);
  Add(c, "capturespecification", TType::Text, 10);
  Core(c, "description", TType::Text, 42);
  Provenance(c, "description");
  Core(c, "roadclassification", TType::Text, 21);
  Provenance(c, "roadclassification");
  Core(c, "roadclassificationnumber", TType::Text, 10);
  Core(c, "routehierarchy", TType::Text, 32);
  Provenance(c, "routehierarchy");
  Core(c, "trunkroad", TType::Int);
  Core(c, "primaryroute", TType::Int);
  Core(c, "name1_text", TType::Text, 254);
  Add(c, "name1_language", TType::Text, 3);
  Add(c, "name2_text", TType::Text, 254);
  Add(c, "name2_language", TType::Text, 3);
  Provenance(c, "name");
  Core(c, "operationalstate", TType::Text, 19);
  Provenance(c, "operationalstate");
  Core(c, "directionality", TType::Text, 21);
  Provenance(c, "directionality");
  if (schema == TRoadSchema::V4) Core(c, "cyclefacility", TType::Text, 50);
  Core(c, "elevationgain_indirection", TType::Real);
  Core(c, "elevationgain_againstdirection", TType::Real);
  Provenance(c, "elevationgain");
  Add(c, "geometry_length_m", TType::Real);
  Add(c, "geometry_updatedate", TType::Date);
  Add(c, "geometry_evidencedate", TType::Date);
  Add(c, "geometry_source", TType::Text, 50);
  Add(c, "geometry_capturemethod", TType::Text, 50);
  Add(c, "startnode", TType::Text, 36);
  Add(c, "endnode", TType::Text, 36);
  Core(c, "startgradeseparation", TType::Int);
  Core(c, "endgradeseparation", TType::Int);
  Add(c, "roadstructure", TType::Text, 30);
  Provenance(c, "roadstructure");
  Add(c, "surfacetype", TType::Text, 13);
  Add(c, "roadwidth_average_m", TType::Real);
  Add(c, "roadwidth_minimum_m", TType::Real);
  Add(c, "roadwidth_confidencelevel", TType::Text, 30);
  Add(c, "presenceofstreetlight_coverage", TType::Text, 20);
  Add(c, "presenceofpavement_overallcoverage", TType::Text, 20);
  Add(c, "pavement_leftside_averagewidth_m", TType::Real);
  Add(c, "pavement_rightside_averagewidth_m", TType::Real);
  Add(c, "lanecount_indirection", TType::Int);
  Add(c, "lanecount_againstdirection", TType::Int);
  Add(c, "highwayauthority", TType::Text, 100);
  Add(c, "highwayauthority_id", TType::Text, 10);
  Add(c, "localroadcode", TType::Text, 30);
  Add(c, "reasonforchange", TType::Text, 32);
  Add(c, "physicallevel", TType::Int);
  Add(c, "sumofroadlength_m", TType::Real);
  Add(c, "averagegradient_percent", TType::Real);
  Add(c, "maintenanceresponsibility", TType::Text, 50);
  Add(c, "usrn", TType::Int);
  Add(c, "streetdescriptor", TType::Text, 100);
  Add(c, "adminarea", TType::Text, 60);
  Add(c, "alternatename_text", TType::Text, 254);
  return c;
}

std::vector<TColumnDef> ConnectingLinkColumns() {
  std::vector<TColumnDef> c;
  Core(c, "osid", TType::Text, 36);
  Core(c, "toid", TType::Text, 20);
  Lifecycle(c);
  Core(c, "description", TType::Text, 15);
  Core(c, "connectingnodeid", TType::Text, 36);
  Core(c, "pathnodeid", TType::Text, 36);
  Add(c, "geometry_length_m", TType::Real);
  Add(c, "geometry_updatedate", TType::Date);
  Add(c, "geometry_source", TType::Text, 50);
  return c;
}

std::vector<TColumnDef> PathLinkColumns() {
  std::vector<TColumnDef> c;
  Core(c, "osid", TType::Text, 36);
  Core(c, "toid", TType::Text, 20);
  Lifecycle(c);
  Core(c, "description", TType::Text, 42);
  Provenance(c, "description");
  Core(c, "pathname1_text", TType::Text, 254);
  Add(c, "pathname1_language", TType::Text, 3);
  Core(c, "surfacetype", TType::Text, 13);
  Core(c, "cyclefacility", TType::Text, 45);
  Core(c, "elevationgain_indirection", TType::Real);
  Core(c, "elevationgain_againstdirection", TType::Real);
  Add(c, "startnode", TType::Text, 36);
  Add(c, "endnode", TType::Text, 36);
  Core(c, "startgradeseparation", TType::Int);
  Core(c, "endgradeseparation", TType::Int);
  Add(c, "geometry_length_m", TType::Real);
  Add(c, "geometry_updatedate", TType::Date);
  Add(c, "geometry_source", TType::Text, 50);
  return c;
}

std::vector<TColumnDef> FerryLinkColumns() {
  std::vector<TColumnDef> c;
  Core(c, "osid", TType::Text, 36);
  Core(c, "toid", TType::Text, 20);
  Lifecycle(c);
  Core(c, "description", TType::Text, 10);
  Core(c, "fictitious", TType::Int);
  Core(c, "vehicularferry", TType::Int);
  Core(c, "routeoperator", TType::Text, 250);
  Add(c, "startnode", TType::Text, 36);
  Add(c, "endnode", TType::Text, 36);
  Add(c, "geometry_length_m", TType::Real);
  return c;
}

// Each of the 14 periods adds three columns, e.g. "averagespeed_mf4to7indirection_kph". With osid,
// four lifecycle columns and two limits, that makes 49 columns. These names must match the ones
// WriteSpeedRow builds character for character.
std::vector<TColumnDef> SpeedColumns() {
  std::vector<TColumnDef> c;
  Core(c, "osid", TType::Text, 36);
  Lifecycle(c);
  Core(c, "indicativespeedlimit_mph", TType::Int);
  Core(c, "indicativespeedlimit_kph", TType::Int);
  for (const char* p : SpeedPeriods) {
    const std::string base = std::string("averagespeed_") + p;
    c.push_back({base + "indirection_kph", TType::Real, 0, true});
    c.push_back({base + "againstdirection_kph", TType::Real, 0, true});
    c.push_back({base + "capturemethod", TType::Text, 30, false});
  }
  return c;
}

std::vector<TColumnDef> RestrictionColumns() {
  std::vector<TColumnDef> c;
  Core(c, "osid", TType::Text, 36);
  Core(c, "toid", TType::Text, 20);
  Lifecycle(c);
  Core(c, "description", TType::Text, 24);
  Core(c, "restriction", TType::Text, 26);
  Core(c, "inclusion", TType::Text, 100);
  Core(c, "exemption", TType::Text, 200);
  Core(c, "timeinterval", TType::Text, 200);
  Core(c, "measure1_value", TType::Real);
  Core(c, "measure1_unitofmeasure", TType::Text, 4);
  Core(c, "measure2_value", TType::Real);
  // Non-core: every filler text is longer than 4 characters, so this column always holds "GB" or
  // NULL.
  Add(c, "measure2_unitofmeasure", TType::Text, 4);
  return c;
}

// Filler texts for the columns the converter does not read.
constexpr const char* FillerTexts[] = {"Ordnance Survey", "Local Highway Authority", "Estimated",
                                       "Aerial Imagery", "Field Survey", "Not Applicable",
                                       "Partial", "Fully"};

// Makes GDALAllRegister run once per process, however many TGpkgFile objects are created.
std::once_flag GdalRegistered;

// Appends GDAL's last error message, when there is one, e.g. "Cannot create x.gpkg: <GDAL
// message>".
[[noreturn]] void Fail(const std::string& what) {
  const char* gdal = CPLGetLastErrorMsg();
  throw std::runtime_error(what + (gdal && *gdal ? std::string(": ") + gdal : std::string()));
}

}  // namespace

// The schema affects only the road-link columns; the other tables have one layout each.
std::vector<TColumnDef> Columns(TNgdFile file, TRoadSchema schema) {
  switch (file) {
    case TNgdFile::RoadLink: return RoadLinkColumns(schema);
    case TNgdFile::ConnectingLink: return ConnectingLinkColumns();
    case TNgdFile::PathLink: return PathLinkColumns();
    case TNgdFile::FerryLink: return FerryLinkColumns();
    case TNgdFile::Speed: return SpeedColumns();
    case TNgdFile::Restriction: return RestrictionColumns();
  }
  return {};
}

// All columns are core, so Begin writes no filler into this table.
std::vector<TColumnDef> NetworkRefColumns() {
  std::vector<TColumnDef> c;
  Core(c, "networkreferenceid", TType::Text, 36);
  Core(c, "networkfeaturetype", TType::Text, 30);
  Core(c, "roadlinkdirection", TType::Text, 21);
  Core(c, "roadlinksequence", TType::Int);
  Core(c, "restrictionid", TType::Text, 36);
  return c;
}

// The file is created empty and one transaction is started, so every row goes in with the single
// commit done by Close. The synchronous option is thread-local and applies to the calling thread
// only.
TGpkgFile::TGpkgFile(const std::string& path) {
  std::call_once(GdalRegistered, [] { GDALAllRegister(); });
  // Writing speed: no fsync; the files are rebuilt from the seed when
  // anything goes wrong.
  CPLSetThreadLocalConfigOption("OGR_SQLITE_SYNCHRONOUS", "OFF");
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
  if (!driver) throw std::runtime_error("GDAL has no GPKG driver");
  FDataset = driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  if (!FDataset) Fail("Cannot create " + path);
  if (FDataset->StartTransaction() != OGRERR_NONE) Fail("Cannot start a transaction on " + path);
}

// Closes the dataset only when Close has not already done so; commit and error checking happen in
// Close alone.
TGpkgFile::~TGpkgFile() {
  if (FDataset) GDALClose(FDataset);
}

// Repeated calls return at once. The description is copied before GDALClose destroys the dataset.
// Errors are reset before closing, so Fail reports only a failed commit or an error raised while
// closing.
void TGpkgFile::Close() {
  if (!FDataset) return;
  const bool committed = FDataset->CommitTransaction() == OGRERR_NONE;
  const std::string description = FDataset->GetDescription();
  CPLErrorReset();
  GDALClose(FDataset);
  FDataset = nullptr;
  if (!committed || CPLGetLastErrorType() == CE_Failure) Fail("Cannot write " + description);
}

// Omitted columns are removed before the layer is made, so they never exist in the table; FOmitted
// is kept so that setters naming them are ignored. FTableNo lies in 0..999 and spaces the default
// lines of different tables. Z is used only for line tables under Bng3D; a multi-line table is
// always 2D in EPSG 27700, and TGeomKind::None makes a table without geometry.
TTableWriter::TTableWriter(TGpkgFile& file, const std::string& table, std::vector<TColumnDef> columns,
                           TGeomKind geomKind, TCrs crs, const std::set<std::string>& omitted)
    : FColumns(std::move(columns)), FOmitted(omitted), FGeomKind(geomKind), FCrs(crs) {
  std::erase_if(FColumns, [&](const TColumnDef& c) { return FOmitted.contains(c.Name); });
  FTableNo = static_cast<int>(Mix(std::hash<std::string>{}(table), 7) % 1000);
  OGRSpatialReference srs;
  OGRwkbGeometryType type = wkbNone;
  if (geomKind != TGeomKind::None) {
    const bool threeD = geomKind == TGeomKind::Line && crs == TCrs::Bng3D;
    if (srs.importFromEPSG(threeD ? 7405 : 27700) != OGRERR_NONE) Fail("Unknown coordinate system");
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    type = geomKind == TGeomKind::MultiLine ? wkbMultiLineString
                                            : (threeD ? wkbLineString25D : wkbLineString);
  }
  const char* options[] = {"GEOMETRY_NAME=geometry", "FID=fid", "SPATIAL_INDEX=YES", nullptr};
  FLayer = file.Dataset()->CreateLayer(table.c_str(), geomKind == TGeomKind::None ? nullptr : &srs,
                                       type, const_cast<char**>(options));
  if (!FLayer) Fail("Cannot create the table " + table);
  for (const TColumnDef& c : FColumns) {
    // Text maps to string, Int to 64-bit integer, Real to real, and any other type to date.
    const OGRFieldType t = c.Type == TType::Text ? OFTString
                           : c.Type == TType::Int ? OFTInteger64
                           : c.Type == TType::Real ? OFTReal
                                                   : OFTDate;
    OGRFieldDefn field(c.Name.c_str(), t);
    if (c.Width > 0) field.SetWidth(c.Width);
    if (FLayer->CreateField(&field) != OGRERR_NONE) Fail("Cannot create the column " + c.Name);
  }
  // One feature is created here and reused for every row.
  FFeature = OGRFeature::CreateFeature(FLayer->GetLayerDefn());
}

TTableWriter::~TTableWriter() { OGRFeature::DestroyFeature(FFeature); }

// The cache is keyed by pointer, so a name is looked up in the layer only on its first use from a
// given address. An omitted column caches -1, which the setters skip. A name that is neither in
// the table nor omitted throws std::logic_error.
int TTableWriter::Index(const char* column) {
  // Column names come from literals and static tables, so their addresses
  // identify them: no name comparison per row.
  for (const auto& [name, index] : FIndexCache)
    if (name == column) return index;
  const int i = FFeature->GetFieldIndex(column);
  if (i < 0 && !FOmitted.contains(column)) throw std::logic_error(std::string("No column ") + column);
  FIndexCache.emplace_back(column, i);
  return i;
}

void TTableWriter::Begin(std::int64_t index, std::uint64_t fillerSeed) {
  FIndex = index;
  FFeature->SetFID(index + 1);
  TRng rng(fillerSeed);
  for (int i = 0; i < static_cast<int>(FColumns.size()); ++i) {
    const TColumnDef& c = FColumns[i];
    if (c.Core) continue;
    const std::uint64_t v = rng.Next();
    if ((v & 15) == 0) {  // some NULLs, as in the real tables
      FFeature->SetFieldNull(i);
      continue;
    }
    switch (c.Type) {
      case TType::Text: {
        const char* text = FillerTexts[(v >> 8) % std::size(FillerTexts)];
        // A text wider than the column is replaced by "GB", e.g. every filler text in a width-4
        // column.
        if (c.Width > 0 && static_cast<int>(std::strlen(text)) > c.Width) text = "GB";
        FFeature->SetField(i, text);
        break;
      }
      case TType::Int: FFeature->SetField(i, static_cast<GIntBig>((v >> 8) % 4)); break;
      case TType::Real: FFeature->SetField(i, static_cast<double>((v >> 8) % 10000) / 10.0); break;
      case TType::Date:
        FFeature->SetField(i, 2015 + static_cast<int>((v >> 8) % 10), 1 + static_cast<int>((v >> 16) % 12),
                           1 + static_cast<int>((v >> 24) % 28));
        break;
    }
  }
}

// Does nothing for an omitted column; an empty optional becomes SQL NULL. Int and Real below
// follow the same rules.
void TTableWriter::Text(const char* column, const OptText& value) {
  const int i = Index(column);
  if (i < 0) return;
  if (value) FFeature->SetField(i, value->c_str());
  else FFeature->SetFieldNull(i);
}

void TTableWriter::Int(const char* column, const OptInt& value) {
  const int i = Index(column);
  if (i < 0) return;
  if (value) FFeature->SetField(i, static_cast<GIntBig>(*value));
  else FFeature->SetFieldNull(i);
}

void TTableWriter::Real(const char* column, const OptReal& value) {
  const int i = Index(column);
  if (i < 0) return;
  if (value) FFeature->SetField(i, *value);
  else FFeature->SetFieldNull(i);
}

// x steps 10 m per row and y 1000 m per table number. For example, index 3 in table 42 gives
// (400030, 342000)–(400035, 342000) with z values 10 and 11.
void TTableWriter::DefaultLine(std::vector<TVertex>& points) const {
  const double x = 400000.0 + 10.0 * static_cast<double>(FIndex);
  const double y = 300000.0 + 1000.0 * FTableNo;
  points = {{x, y, 10.0}, {x + 5.0, y, 11.0}};
}

// Null takes priority over Empty, and Empty over Points. An empty line is made 3D under Bng3D,
// while an empty multi line is not. When no points are given, the default line is used.
void TTableWriter::Geometry(const TGeometry& geometry) {
  if (geometry.Null) {
    FFeature->SetGeometryDirectly(nullptr);
    return;
  }
  if (geometry.Empty) {
    if (FGeomKind == TGeomKind::MultiLine) {
      FFeature->SetGeometryDirectly(new OGRMultiLineString);
    }
    else {
      auto* line = new OGRLineString;
      if (FCrs == TCrs::Bng3D) line->set3D(TRUE);
      FFeature->SetGeometryDirectly(line);
    }
    return;
  }
  if (geometry.Points.empty()) {
    std::vector<TVertex> points;
    DefaultLine(points);
    Geometry(points);
  } else {
    Geometry(geometry.Points);
  }
}

// The feature takes ownership of the new geometry. Outside a 3D line table the line is flattened,
// so z values are dropped. A multi-line table gets a multi line string whose only member is this
// line.
void TTableWriter::Geometry(const std::vector<TVertex>& points) {
  auto* line = new OGRLineString;
  const int n = static_cast<int>(points.size());
  line->setNumPoints(n, FALSE);
  const bool threeD = FGeomKind == TGeomKind::Line && FCrs == TCrs::Bng3D;
  for (int i = 0; i < n; ++i) {
    if (threeD) line->setPoint(i, points[i].x, points[i].y, points[i].z);
    else line->setPoint(i, points[i].x, points[i].y);
  }
  if (!threeD) line->flattenTo2D();
  if (FGeomKind == TGeomKind::MultiLine) {
    auto* multi = new OGRMultiLineString;
    multi->addGeometryDirectly(line);
    FFeature->SetGeometryDirectly(multi);
  } else {
    FFeature->SetGeometryDirectly(line);
  }
}

// Stores the current feature as a new row with the fid set by Begin; a failure raises
// std::runtime_error through Fail.
void TTableWriter::End() {
  if (FLayer->CreateFeature(FFeature) != OGRERR_NONE) Fail("Cannot write a row");
  ++FRows;
}

void WriteRoadLink(TTableWriter& w, const TRoadLink& r, TRoadSchema schema) {
  w.Text("osid", r.osid);
  w.Text("toid", r.toid);
  w.Text("description", r.description);
  w.Text("roadclassification", r.roadclassification);
  w.Text("roadclassificationnumber", r.roadclassificationnumber);
  w.Text("routehierarchy", r.routehierarchy);
  w.Int("trunkroad", r.trunkroad);
  w.Int("primaryroute", r.primaryroute);
  w.Text("name1_text", r.name1_text);
  w.Text("operationalstate", r.operationalstate);
  w.Text("directionality", r.directionality);
  // Under V5 the column is not in the table and not omitted, so Index would throw without this
  // check.
  if (schema == TRoadSchema::V4) w.Text("cyclefacility", r.cyclefacility);
  w.Real("elevationgain_indirection", r.elevationgain_indirection);
  w.Real("elevationgain_againstdirection", r.elevationgain_againstdirection);
  w.Int("startgradeseparation", r.startgradeseparation);
  w.Int("endgradeseparation", r.endgradeseparation);
  w.Geometry(r.geometry);
}

void WriteConnectingLink(TTableWriter& w, const TConnectingLink& r) {
  w.Text("osid", r.osid);
  w.Text("toid", r.toid);
  w.Text("description", r.description);
  w.Text("connectingnodeid", r.connectingnodeid);
  w.Text("pathnodeid", r.pathnodeid);
  w.Geometry(r.geometry);
}

void WritePathLink(TTableWriter& w, const TPathLink& r) {
  w.Text("osid", r.osid);
  w.Text("toid", r.toid);
  w.Text("description", r.description);
  w.Text("pathname1_text", r.pathname1_text);
  w.Text("surfacetype", r.surfacetype);
  w.Text("cyclefacility", r.cyclefacility);
  w.Real("elevationgain_indirection", r.elevationgain_indirection);
  w.Real("elevationgain_againstdirection", r.elevationgain_againstdirection);
  w.Int("startgradeseparation", r.startgradeseparation);
  w.Int("endgradeseparation", r.endgradeseparation);
  w.Geometry(r.geometry);
}

void WriteFerryLink(TTableWriter& w, const TFerryLink& r) {
  w.Text("osid", r.osid);
  w.Text("toid", r.toid);
  w.Text("description", r.description);
  w.Int("fictitious", r.fictitious);
  w.Int("vehicularferry", r.vehicularferry);
  w.Text("routeoperator", r.routeoperator);
  w.Geometry(r.geometry);
}

// The names are static strings, so their c_str() pointers stay the same between rows and Index
// finds them in its cache. Position i matches SpeedPeriods and the 14-element speed arrays.
void WriteSpeedRow(TTableWriter& w, const TSpeedRow& r) {
  // The column names, built once.
  static const std::vector<std::pair<std::string, std::string>> names = [] {
    std::vector<std::pair<std::string, std::string>> n;
    for (const char* p : SpeedPeriods) {
      const std::string base = std::string("averagespeed_") + p;
      n.emplace_back(base + "indirection_kph", base + "againstdirection_kph");
    }
    return n;
  }();
  w.Text("osid", r.osid);
  w.Int("indicativespeedlimit_mph", r.indicativespeedlimit_mph);
  w.Int("indicativespeedlimit_kph", r.indicativespeedlimit_kph);
  for (std::size_t i = 0; i < names.size(); ++i) {
    w.Real(names[i].first.c_str(), r.indirection_kph[i]);
    w.Real(names[i].second.c_str(), r.againstdirection_kph[i]);
  }
  w.Geometry(r.geometry);
}

// Only the main row is written here; WriteTable writes the refs into the second table.
void WriteRestriction(TTableWriter& w, const TRestriction& r) {
  w.Text("osid", r.osid);
  w.Text("toid", r.toid);
  w.Text("description", r.description);
  w.Text("restriction", r.restriction);
  w.Text("inclusion", r.inclusion);
  w.Text("exemption", r.exemption);
  w.Text("timeinterval", r.timeinterval);
  w.Real("measure1_value", r.measure1_value);
  w.Text("measure1_unitofmeasure", r.measure1_unitofmeasure);
  w.Real("measure2_value", r.measure2_value);
  w.Geometry(r.geometry);
}

void WriteNetworkRef(TTableWriter& w, const TNetworkRef& r) {
  w.Text("networkreferenceid", r.networkreferenceid);
  w.Text("networkfeaturetype", r.networkfeaturetype);
  w.Text("roadlinkdirection", r.roadlinkdirection);
  w.Int("roadlinksequence", r.roadlinksequence);
  w.Text("restrictionid", r.restrictionid);
}

std::unique_ptr<TTableWriter> OpenTable(TGpkgFile& file, TNgdFile kind, TCrs crs, TRoadSchema schema,
                                        const std::set<std::string>& omitted) {
  // Restrictions get multi line strings; every other file gets line strings.
  const TGeomKind geom = kind == TNgdFile::Restriction ? TGeomKind::MultiLine : TGeomKind::Line;
  return std::make_unique<TTableWriter>(file, TableName(kind), Columns(kind, schema), geom, crs, omitted);
}

// A table without geometry, called without an omitted-column set.
std::unique_ptr<TTableWriter> OpenNetworkRefTable(TGpkgFile& file) {
  return std::make_unique<TTableWriter>(file, RestrictionRefTable, NetworkRefColumns(), TGeomKind::None,
                                        TCrs::Bng2D);
}

// Mix gives a value below 10^16, whose decimal digits are written right to left over the 16 zeros
// after "osgb", so leading zeros stay. For example, 123 gives "osgb0000000000000123".
std::string GeneratedToid(TNgdFile file, std::uint64_t index, std::uint64_t seed) {
  std::uint64_t digits = Mix(index, static_cast<std::uint64_t>(file), seed ^ 0x701D) % 10000000000000000ull;
  std::string text = "osgb0000000000000000";
  for (std::size_t i = text.size(); digits > 0; digits /= 10) text[--i] = static_cast<char>('0' + digits % 10);
  return text;
}

// Creates the folder tree and removes an existing file of the same name; removing a file that is
// missing is not an error. This lets the driver create a fresh file.
void PrepareFile(const std::string& folder, TNgdFile file, std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw std::runtime_error("Cannot create the folder " + folder + ": " + ec.message());
  path = (std::filesystem::path(folder) / FileName(file)).string();
  std::filesystem::remove(path, ec);
  if (ec) throw std::runtime_error("Cannot replace " + path + ": " + ec.message());
}

}  // namespace quillmere::ngdgen::detail

namespace quillmere::ngdgen {

// Two 64-bit RNG outputs give 32 hex digits, and the dashes are already in place at positions 8,
// 13, 18 and 23 of the 36-character string, which the loops skip. Bits 12–15 of hi land at
// position 14, so the third group always starts with "4". The top two bits of lo make position 19
// one of 8, 9, a or b.
std::string GeneratedOsid(TNgdFile file, std::uint64_t index, std::uint64_t seed) {
  detail::TRng rng(detail::Mix(index, static_cast<std::uint64_t>(file) + 0x05D1, seed));
  std::uint64_t hi = rng.Next();
  std::uint64_t lo = rng.Next();
  // A version 4 UUID in lower case: version nibble 4, variant bits 10.
  hi = (hi & ~0xF000ull) | 0x4000ull;
  lo = (lo & ~(0xC000ull << 48)) | (0x8000ull << 48);
  static constexpr char digits[] = "0123456789abcdef";
  std::string text(36, '-');
  std::size_t at = 0;
  for (int nibble = 15; nibble >= 0; --nibble) {
    if (at == 8 || at == 13) ++at;
    text[at++] = digits[(hi >> (4 * nibble)) & 15];
  }
  for (int nibble = 15; nibble >= 0; --nibble) {
    if (at == 18 || at == 23) ++at;
    text[at++] = digits[(lo >> (4 * nibble)) & 15];
  }
  return text;
}

}  // namespace quillmere::ngdgen
