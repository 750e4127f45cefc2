// The generator's files, read back with GDAL (an independent reader) and,
// for the raw bytes of the geometry blobs, with SQLite.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "tools/ngd_generator.h"

namespace fs = std::filesystem;
using namespace quillmere::ngdgen;

namespace {

// A folder of its own under the system temporary directory for one test, removed with all its
// contents when the object is destroyed. Its name joins two draws of std::random_device, so tests
// running side by side do not share a folder.
class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    Path = fs::temp_directory_path() / ("ngdgen_test_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(Path);
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(Path, ec);
  }
  // The full path of one generator file inside this folder, named by FileName.
  std::string File(TNgdFile f) const { return (Path / FileName(f)).string(); }
  fs::path Path;
};

// Deleter for Dataset, so the owning pointer releases a dataset with GDALClose rather than delete.
struct DatasetCloser {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

// Opens a file read-only as vector data with only the GPKG driver allowed, so a file that is not a
// GeoPackage fails to open instead of being read by another driver. A failed open gives an empty
// Dataset, which callers check with ASSERT_TRUE before use.
Dataset Open(const std::string& path) {
  GDALAllRegister();
  const char* drivers[] = {"GPKG", nullptr};
  return Dataset(static_cast<GDALDataset*>(
      GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr)));
}

// The geometry blob of row `fid` of a table, read with SQLite.
std::vector<std::uint8_t> Blob(const std::string& path, const std::string& table, int fid) {
  // A missing row and a NULL geometry both give an empty vector, which the null-geometry test
  // relies on.
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  const std::string sql = "select geometry from " + table + " where fid=" + std::to_string(fid);
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
  std::vector<std::uint8_t> bytes;
  // Only the first matching row is read.
  if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL) {
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 0));
    bytes.assign(p, p + sqlite3_column_bytes(st, 0));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return bytes;
}

// Reads a little-endian 32-bit unsigned integer at offset at. The top byte is cast before its
// shift because a byte promoted to int and shifted by 24 could overflow a signed int. For example,
// the bytes 0xEA 0x03 0 0 give 1002.
std::uint32_t U32(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Writes a fixture with rows in every file, then reads each file back with GDAL. It checks the
// table name, row count, geometry type, geometry and FID column names and the EPSG code, then
// chosen field values of road links, speeds and restrictions.
TEST(NgdFixture, WritesEveryFileWithItsTablesAndRecords) {
  TempFolder dir;
  TFixture f;
  f.RoadLinks.resize(3);
  // Quotes, a comma and Welsh letters outside ASCII check that text is stored as UTF-8 without
  // being mangled.
  f.RoadLinks[0].name1_text = "Heol y Bont, \"Ŵyl\" â";
  // Resetting these optionals makes the columns NULL in the file, as checked on the second row
  // below.
  f.RoadLinks[1].name1_text.reset();
  f.RoadLinks[1].trunkroad.reset();
  f.RoadLinks[2].geometry.Points = {{1, 2}, {3, 4}, {5, 6}};
  f.ConnectingLinks.resize(1);
  f.PathLinks.resize(2);
  f.FerryLinks.resize(1);
  f.Speeds.resize(1);
  // The reference is made before writing. The check after WriteFixture shows that the generator
  // gives road link 0 exactly this osid, so the reference matches.
  f.Speeds[0].osid = GeneratedOsid(TNgdFile::RoadLink, 0);
  // Slot 1 is read back from averagespeed_mf7to9indirection_kph. Slots left unset, such as the one
  // for averagespeed_mf4to7indirection_kph, are expected to be NULL.
  f.Speeds[0].indirection_kph[1] = 50.5;
  // One vehicle restriction on link 1 and one turn restriction through links 0, 1 and 2 give 1 + 3
  // = 4 rows in the reference table.
  f.Restrictions.push_back(VehicleRestriction(GeneratedOsid(TNgdFile::RoadLink, 1), "Maximum Width", 2.0));
  f.Restrictions.push_back(TurnRestriction("No Turn", {GeneratedOsid(TNgdFile::RoadLink, 0),
                                                       GeneratedOsid(TNgdFile::RoadLink, 1),
                                                       GeneratedOsid(TNgdFile::RoadLink, 2)}));
  WriteFixture(f, dir.Path.string());
  EXPECT_EQ(f.RoadLinks[0].osid, GeneratedOsid(TNgdFile::RoadLink, 0));

  // For each file: the table the generator must create, its row count and its declared geometry
  // type. Restrictions are the only multi-line table.
  const struct {
    TNgdFile File;
    const char* Table;
    GIntBig Count;
    OGRwkbGeometryType Type;
  } expected[] = {
      {TNgdFile::RoadLink, "trn_ntwk_roadlink", 3, wkbLineString},
      {TNgdFile::ConnectingLink, "trn_ntwk_connectinglink", 1, wkbLineString},
      {TNgdFile::PathLink, "trn_ntwk_pathlink", 2, wkbLineString},
      {TNgdFile::FerryLink, "trn_ntwk_ferrylink", 1, wkbLineString},
      {TNgdFile::Speed, "trn_rami_averageandindicativespeed", 1, wkbLineString},
      {TNgdFile::Restriction, "trn_rami_restriction", 2, wkbMultiLineString},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.Table);
    Dataset ds = Open(dir.File(e.File));
    ASSERT_TRUE(ds);
    OGRLayer* layer = ds->GetLayerByName(e.Table);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetFeatureCount(), e.Count);
    EXPECT_EQ(layer->GetGeomType(), e.Type);
    EXPECT_STREQ(layer->GetGeometryColumn(), "geometry");
    EXPECT_STREQ(layer->GetFIDColumn(), "fid");
    ASSERT_NE(layer->GetSpatialRef(), nullptr);
    // With the default CRS, every table is in EPSG 27700, British National Grid.
    EXPECT_STREQ(layer->GetSpatialRef()->GetAuthorityCode(nullptr), "27700");
  }

  Dataset roads = Open(dir.File(TNgdFile::RoadLink));
  OGRLayer* layer = roads->GetLayerByName("trn_ntwk_roadlink");
  // Features are fetched by FID, which runs from 1 in the order the rows were given. GetFeature
  // hands back a feature the caller owns, hence the unique_ptr.
  std::unique_ptr<OGRFeature> r1(layer->GetFeature(1)), r2(layer->GetFeature(2)), r3(layer->GetFeature(3));
  EXPECT_STREQ(r1->GetFieldAsString("name1_text"), "Heol y Bont, \"Ŵyl\" â");
  // The test never sets description, so this is the value the generator writes by default, as are
  // trunkroad 0 and the 30 mph speed limit below.
  EXPECT_STREQ(r1->GetFieldAsString("description"), "Single Carriageway");
  EXPECT_STREQ(r1->GetFieldAsString("osid"), f.RoadLinks[0].osid.c_str());
  EXPECT_TRUE(r2->IsFieldNull(r2->GetFieldIndex("name1_text")));
  EXPECT_TRUE(r2->IsFieldNull(r2->GetFieldIndex("trunkroad")));
  EXPECT_EQ(r1->GetFieldAsInteger("trunkroad"), 0);
  auto* line = r3->GetGeometryRef()->toLineString();
  ASSERT_EQ(line->getNumPoints(), 3);
  EXPECT_EQ(line->getX(2), 5);
  EXPECT_EQ(line->getY(2), 6);
  // The default road schema is 5.0, which has no cyclefacility column; the V4 schema in the next
  // test has one.
  EXPECT_LT(layer->GetLayerDefn()->GetFieldIndex("cyclefacility"), 0);  // schema 5.0
  EXPECT_GE(layer->GetLayerDefn()->GetFieldCount(), 75);                // realistic width

  Dataset speeds = Open(dir.File(TNgdFile::Speed));
  std::unique_ptr<OGRFeature> s(speeds->GetLayer(0)->GetFeature(1));
  // An exact comparison holds because 50.5 is exactly representable as a double.
  EXPECT_EQ(s->GetFieldAsDouble("averagespeed_mf7to9indirection_kph"), 50.5);
  EXPECT_TRUE(s->IsFieldNull(s->GetFieldIndex("averagespeed_mf4to7indirection_kph")));
  EXPECT_EQ(s->GetFieldAsInteger("indicativespeedlimit_mph"), 30);
  EXPECT_STREQ(s->GetFieldAsString("osid"), f.RoadLinks[0].osid.c_str());

  // The turn restriction's references come in sequence with the restriction's osid.
  Dataset restrictions = Open(dir.File(TNgdFile::Restriction));
  // The restriction file holds a second table, with attributes and no geometry, that links each
  // restriction to the network links it names.
  OGRLayer* refs = restrictions->GetLayerByName(RestrictionRefTable);
  ASSERT_NE(refs, nullptr);
  EXPECT_EQ(refs->GetGeomType(), wkbNone);
  ASSERT_EQ(refs->GetFeatureCount(), 4);
  // FID 1 is the vehicle restriction's single reference, written before the turn's. FIDs 2 to 4
  // are the turn's links in order, numbered by roadlinksequence from 1.
  std::unique_ptr<OGRFeature> vehicle(refs->GetFeature(1));
  EXPECT_STREQ(vehicle->GetFieldAsString("restrictionid"), f.Restrictions[0].osid.c_str());
  EXPECT_STREQ(vehicle->GetFieldAsString("networkreferenceid"), f.RoadLinks[1].osid.c_str());
  for (int k = 0; k < 3; ++k) {
    std::unique_ptr<OGRFeature> ref(refs->GetFeature(2 + k));
    EXPECT_EQ(ref->GetFieldAsInteger("roadlinksequence"), k + 1);
    EXPECT_STREQ(ref->GetFieldAsString("restrictionid"), f.Restrictions[1].osid.c_str());
    EXPECT_STREQ(ref->GetFieldAsString("networkreferenceid"), f.RoadLinks[k].osid.c_str());
  }
  // FID 2 in the restriction table is the turn restriction, the second one pushed. Unlike the
  // vehicle restriction's width, it carries no measure.
  std::unique_ptr<OGRFeature> turn(restrictions->GetLayerByName("trn_rami_restriction")->GetFeature(2));
  EXPECT_STREQ(turn->GetFieldAsString("description"), "Turn Restriction");
  EXPECT_STREQ(turn->GetFieldAsString("restriction"), "No Turn");
  EXPECT_TRUE(turn->IsFieldNull(turn->GetFieldIndex("measure1_value")));
}

// With the 3D CRS, road links must come out as 2.5D line strings in EPSG 7405, with ISO WKB inside
// the GeoPackage blob. Files listed in Omit are not written at all, while a file with no rows,
// here ferry links, is still written as an empty table. The V4 road schema adds cyclefacility.
TEST(NgdFixture, ThreeDimensionalLinesAreIsoLineStringZInEpsg7405) {
  TempFolder dir;
  TFixture f;
  f.Crs = TCrs::Bng3D;
  f.RoadSchema = TRoadSchema::V4;
  f.RoadLinks.resize(1);
  f.RoadLinks[0].geometry.Points = {{10, 20, 30}, {40, 50, 60}};
  f.RoadLinks[0].cyclefacility = "Cycle Lane";
  f.Restrictions.push_back(VehicleRestriction(GeneratedOsid(TNgdFile::RoadLink, 0), "Maximum Height", 4.2));
  f.Omit = {TNgdFile::ConnectingLink, TNgdFile::PathLink};
  WriteFixture(f, dir.Path.string());

  EXPECT_FALSE(fs::exists(dir.File(TNgdFile::ConnectingLink)));
  EXPECT_FALSE(fs::exists(dir.File(TNgdFile::PathLink)));
  EXPECT_TRUE(fs::exists(dir.File(TNgdFile::FerryLink)));  // an empty table

  Dataset ds = Open(dir.File(TNgdFile::RoadLink));
  OGRLayer* layer = ds->GetLayer(0);
  EXPECT_EQ(layer->GetGeomType(), wkbLineString25D);
  EXPECT_STREQ(layer->GetSpatialRef()->GetAuthorityCode(nullptr), "7405");
  std::unique_ptr<OGRFeature> r(layer->GetFeature(1));
  EXPECT_STREQ(r->GetFieldAsString("cyclefacility"), "Cycle Lane");  // schema 4.0

  // A GeoPackage geometry blob is an 8-byte header ("GP", version, flags, SRS id), an optional
  // envelope, then WKB. Bits 1 to 3 of the flags byte give the envelope: 0 none, 1 XY (32 bytes),
  // 2 or 3 XYZ or XYM (48), 4 XYZM (64). With an XY envelope, w is 40 and the blob is 40 + 9 + 2 ×
  // 24 = 97 bytes. That is the byte-order byte, the type and the point count, then two points of
  // three 8-byte doubles.
  const std::vector<unsigned char> b = Blob(dir.File(TNgdFile::RoadLink), "trn_ntwk_roadlink", 1);
  ASSERT_GE(b.size(), 8u);
  EXPECT_EQ(b[0], 'G');
  EXPECT_EQ(b[1], 'P');
  const int envelope = (b[3] >> 1) & 7;
  const std::size_t w = 8 + (envelope == 0 ? 0 : envelope == 1 ? 32 : envelope == 4 ? 64 : 48);
  ASSERT_EQ(b.size(), w + 9 + 2 * 24);
  EXPECT_EQ(b[w], 1);             // little-endian
  // ISO WKB marks Z by adding 1000 to the base type, which is 2 for a line string; the point count
  // follows.
  EXPECT_EQ(U32(b, w + 1), 1002u);  // ISO LINESTRING Z
  EXPECT_EQ(U32(b, w + 5), 2u);

  // The restriction table stays 2D British National Grid.
  Dataset rs = Open(dir.File(TNgdFile::Restriction));
  // Even with a 3D fixture, the restriction table keeps 2D multi-line strings in EPSG 27700.
  EXPECT_EQ(rs->GetLayerByName("trn_rami_restriction")->GetGeomType(), wkbMultiLineString);
  EXPECT_STREQ(rs->GetLayerByName("trn_rami_restriction")->GetSpatialRef()->GetAuthorityCode(nullptr), "27700");
}

// Each special geometry is stored as asked. Null becomes SQL NULL, which Blob returns as no bytes.
// Empty becomes a GeoPackage blob with the empty flag. RawBlob is stored byte for byte although it
// is not a GeoPackage blob. The fourth row keeps its default geometry, and GDAL still counts all
// four rows.
TEST(NgdFixture, NullEmptyAndRawGeometries) {
  TempFolder dir;
  TFixture f;
  f.RoadLinks.resize(4);
  f.RoadLinks[0].geometry.Null = true;
  f.RoadLinks[1].geometry.Empty = true;
  f.RoadLinks[2].geometry.RawBlob = {'X', 'Y', 1, 2, 3};
  WriteFixture(f, dir.Path.string());
  const std::string path = dir.File(TNgdFile::RoadLink);
  EXPECT_TRUE(Blob(path, "trn_ntwk_roadlink", 1).empty());
  const auto empty = Blob(path, "trn_ntwk_roadlink", 2);
  ASSERT_GE(empty.size(), 8u);
  // Bit 4 (0x10) of the flags byte is the GeoPackage empty-geometry flag.
  EXPECT_NE(empty[3] & 0x10, 0);  // the empty-geometry flag
  EXPECT_EQ(Blob(path, "trn_ntwk_roadlink", 3), (std::vector<unsigned char>{'X', 'Y', 1, 2, 3}));
  const auto normal = Blob(path, "trn_ntwk_roadlink", 4);
  ASSERT_GE(normal.size(), 8u);
  EXPECT_EQ(normal[0], 'G');
  Dataset ds = Open(path);
  EXPECT_EQ(ds->GetLayer(0)->GetFeatureCount(), 4);
}

// The shared edge-case fixture must write in both 2D and 3D. Every road link appears, the geometry
// type follows the CRS, and the reference table has one row per restriction reference; for
// example, restrictions with 1, 2 and 3 references give 6 rows.
TEST(NgdFixture, EdgeCasesWriteIn2DAnd3D) {
  for (TCrs crs : {TCrs::Bng2D, TCrs::Bng3D}) {
    SCOPED_TRACE(crs == TCrs::Bng3D ? "3D" : "2D");
    TempFolder dir;
    TFixture f = EdgeCaseFixture(crs, TRoadSchema::V4);
    WriteFixture(f, dir.Path.string());
    Dataset roads = Open(dir.File(TNgdFile::RoadLink));
    ASSERT_TRUE(roads);
    EXPECT_EQ(roads->GetLayer(0)->GetFeatureCount(), static_cast<GIntBig>(f.RoadLinks.size()));
    EXPECT_EQ(roads->GetLayer(0)->GetGeomType(), crs == TCrs::Bng3D ? wkbLineString25D : wkbLineString);
    Dataset restrictions = Open(dir.File(TNgdFile::Restriction));
    std::size_t refs = 0;
    for (const TRestriction& r : f.Restrictions) refs += r.refs.size();
    EXPECT_EQ(restrictions->GetLayerByName(RestrictionRefTable)->GetFeatureCount(), static_cast<GIntBig>(refs));
    // Turn restrictions of 1, 2, 3 and 4 links.
    std::set<std::size_t> turnSizes;
    for (const TRestriction& r : f.Restrictions)
      if (r.description == "Turn Restriction") turnSizes.insert(r.refs.size());
    EXPECT_EQ(turnSizes, (std::set<std::size_t>{1, 2, 3, 4}));
    // The big-endian blob is stored as given.
    std::size_t raw = 0;
    while (f.RoadLinks[raw].geometry.RawBlob.empty()) ++raw;
    // The raw-blob row's FID is its index plus one, because FIDs follow the order of the rows.
    EXPECT_EQ(Blob(dir.File(TNgdFile::RoadLink), "trn_ntwk_roadlink", static_cast<int>(raw) + 1),
              f.RoadLinks[raw].geometry.RawBlob);
  }
}

// Writes the benchmark twice with seed 42 and once with 43; the two seed-42 outputs must match row
// for row and the seed-43 one must differ. The counts follow the road links: one speed row each, a
// third as many path links, a quarter as many connecting links (rounded down) and one ferry link.
// So 300 gives 100 and 75, and the 200 of the ogrinfo test gives 66 and 50.
TEST(NgdBenchmark, IsDeterministicFromTheSeedWithTheExpectedCounts) {
  TempFolder a, b, c;
  TBenchmarkOptions o;
  o.RoadLinks = 300;
  o.Seed = 42;
  o.Crs = TCrs::Bng3D;
  o.RoadSchema = TRoadSchema::V4;
  const TBenchmarkCounts counts = WriteBenchmark(o, a.Path.string());
  WriteBenchmark(o, b.Path.string());
  o.Seed = 43;
  WriteBenchmark(o, c.Path.string());

  EXPECT_EQ(counts.RoadLinks, 300);
  EXPECT_EQ(counts.Speeds, 300);
  EXPECT_EQ(counts.PathLinks, 100);
  EXPECT_EQ(counts.ConnectingLinks, 75);
  EXPECT_EQ(counts.FerryLinks, 1);
  EXPECT_GT(counts.Restrictions, 3);  // a few per cent of the links
  EXPECT_LT(counts.Restrictions, 60);
  // There are more references than restrictions, since a turn restriction can name several links.
  EXPECT_GT(counts.NetworkRefs, counts.Restrictions);

  // Turns a table into one string per feature, in reading order: the osid, those of a few
  // attribute columns that the table has, and the geometry as WKT. Two outputs can then be
  // compared whole.
  const auto rows = [](const TempFolder& dir, TNgdFile file) {
    Dataset ds = Open(dir.File(file));
    EXPECT_TRUE(ds);
    std::vector<std::string> out;
    OGRLayer* layer = ds->GetLayerByName(TableName(file).c_str());
    for (auto& feature : *layer) {
      std::string row = feature->GetFieldAsString("osid");
      // Not every table has these columns; a missing one has a negative index and is skipped.
      for (const char* column : {"indicativespeedlimit_mph", "name1_text", "cyclefacility"})
        if (feature->GetFieldIndex(column) >= 0) row += std::string("|") + feature->GetFieldAsString(column);
      if (const OGRGeometry* g = feature->GetGeometryRef()) {
        char* wkt = nullptr;
        g->exportToWkt(&wkt);
        row += wkt;
        // exportToWkt allocates the text with CPL's allocator, so it is freed with CPLFree.
        CPLFree(wkt);
      }
      out.push_back(row);
    }
    return out;
  };
  // Only these three files are compared between seeds.
  for (TNgdFile file : {TNgdFile::RoadLink, TNgdFile::Speed, TNgdFile::Restriction}) {
    EXPECT_EQ(rows(a, file), rows(b, file));
    EXPECT_NE(rows(a, file), rows(c, file));
  }

  // Every speed row belongs to a road link; every road link has 2 to 20 vertices.
  Dataset roads = Open(a.File(TNgdFile::RoadLink));
  OGRLayer* layer = roads->GetLayer(0);
  EXPECT_EQ(layer->GetGeomType(), wkbLineString25D);
  std::set<std::string> osids;
  bool anyLoop = false;
  // Every road link must have 2 to 20 vertices, and their osids must all differ. At least one link
  // must close on itself: more than 3 points, with the first and last equal in X and Y.
  for (auto& feature : *layer) {
    osids.insert(feature->GetFieldAsString("osid"));
    const OGRLineString* line = feature->GetGeometryRef()->toLineString();
    EXPECT_GE(line->getNumPoints(), 2);
    EXPECT_LE(line->getNumPoints(), 20);
    OGRPoint first, last;
    line->StartPoint(&first);
    line->EndPoint(&last);
    anyLoop |= line->getNumPoints() > 3 && first.getX() == last.getX() && first.getY() == last.getY();
  }
  EXPECT_TRUE(anyLoop);
  EXPECT_EQ(osids.size(), 300u);
  Dataset speeds = Open(a.File(TNgdFile::Speed));
  // Every speed row and every restriction reference must name one of the road links' osids.
  for (auto& feature : *speeds->GetLayer(0)) EXPECT_TRUE(osids.contains(feature->GetFieldAsString("osid")));
  Dataset restrictions = Open(a.File(TNgdFile::Restriction));
  for (auto& feature : *restrictions->GetLayerByName(RestrictionRefTable))
    EXPECT_TRUE(osids.contains(feature->GetFieldAsString("networkreferenceid")));
}

// The command-line program, checked with ogrinfo as a user would.
TEST(NgdBenchmark, OgrinfoListsTheProgramsFiles) {
  // The test is skipped when the shell cannot find ogrinfo.
  if (std::system("command -v ogrinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "ogrinfo not on PATH";
  TempFolder dir;
  const std::string program = (fs::path(NGDGEN_PROGRAM)).string();
  const std::string out = (dir.Path / "out").string();
  // Runs the generator program at the NGDGEN_PROGRAM path with 200 links and seed 7; it must exit
  // with 0.
  ASSERT_EQ(std::system((program + " --links 200 --seed 7 --out " + out + " >/dev/null").c_str()), 0);
  const struct {
    TNgdFile File;
    std::vector<std::string> Lines;
  } expected[] = {
      {TNgdFile::RoadLink, {"Layer name: trn_ntwk_roadlink", "Geometry: Line String", "Feature Count: 200"}},
      {TNgdFile::ConnectingLink, {"Layer name: trn_ntwk_connectinglink", "Feature Count: 50"}},
      {TNgdFile::PathLink, {"Layer name: trn_ntwk_pathlink", "Feature Count: 66"}},
      {TNgdFile::FerryLink, {"Layer name: trn_ntwk_ferrylink", "Feature Count: 1"}},
      {TNgdFile::Speed, {"Layer name: trn_rami_averageandindicativespeed", "Feature Count: 200"}},
      {TNgdFile::Restriction,
       {"Layer name: trn_rami_restriction", "Geometry: Multi Line String",
        "Layer name: trn_rami_restriction_restrictntwkref", "Geometry: None"}},
  };
  // Lists each file with ogrinfo -so -al, a summary of all its layers, into a file in the test
  // folder. The listing must name the GPKG driver and contain each expected line somewhere. For
  // restrictions, both tables are checked, and the reference table has no geometry.
  for (const auto& e : expected) {
    const std::string file = (fs::path(out) / FileName(e.File)).string();
    const std::string listing = (dir.Path / "listing.txt").string();
    ASSERT_EQ(std::system(("ogrinfo -so -al " + file + " >" + listing + " 2>&1").c_str()), 0) << file;
    std::FILE* in = std::fopen(listing.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::string text;
    char buffer[4096];
    // Reads the listing whole, in chunks of up to 4096 bytes, until fread returns 0.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
    std::fclose(in);
    EXPECT_NE(text.find("using driver `GPKG'"), std::string::npos) << text;
    for (const std::string& line : e.Lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

}  // namespace
