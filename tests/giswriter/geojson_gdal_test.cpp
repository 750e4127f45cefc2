// GeoJSON read back by GDAL's GeoJSON driver, an independent reader: layer
// name, field values, geometries and the coordinate system, from a file and
// from the text held in memory.
#include <gtest/gtest.h>

#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "giswriter/lumo_giswriter_geojson.h"
#include "table_fixtures.h"
#include "writer_test_util.h"

using namespace lumo;
using namespace writertest;

namespace {

// Adds nothing to WriterFolderTest; the tests use its dir for the files they write to disk.
class GeoJSONReadBack : public WriterFolderTest {};

// Allows only GDAL's GeoJSON driver, so text that some other driver could read still fails here.
// It returns null when the open fails, which every caller checks with ASSERT_TRUE before going on.
GDALDatasetUniquePtr OpenVector(const std::string& name) {
  GDALAllRegister();
  const char* drivers[] = {"GeoJSON", nullptr};
  return GDALDatasetUniquePtr(GDALDataset::Open(name.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers));
}

// Serves a text as a file of GDAL's in-memory file system while alive.
class MemoryFile {
 public:
  // GDAL reads text_'s own buffer and does not take ownership of it (the FALSE argument). So text_
  // must stay alive and unmoved as long as the name is registered. The handle is closed at once,
  // but the file stays registered until the destructor unlinks it.
  MemoryFile(const std::string& name, const std::string& text) : name_("/vsimem/" + name), text_(text) {
    VSIFCloseL(VSIFileFromMemBuffer(name_.c_str(), reinterpret_cast<GByte*>(text_.data()), text_.size(), FALSE));
  }
  ~MemoryFile() { VSIUnlink(name_.c_str()); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  // A copy of the text whose bytes GDAL reads in place.
  std::string text_;
};

// Returns "authority:code", for example "EPSG:27700". It gives "" when the layer has no coordinate
// system and ":" when none can be identified. The identification runs on a copy because the
// layer's reference is const.
std::string AuthorityCode(const OGRLayer& layer) {
  const OGRSpatialReference* srs = const_cast<OGRLayer&>(layer).GetSpatialRef();
  if (!srs) return "";
  OGRSpatialReference copy(*srs);
  copy.AutoIdentifyEPSG();
  const char* name = copy.GetAuthorityName(nullptr);
  const char* code = copy.GetAuthorityCode(nullptr);
  return std::string(name ? name : "") + ":" + (code ? code : "");
}

// Point counts are asserted first so the index loop stays in range. Coordinates are compared
// exactly because the expected values must come back unchanged.
void ExpectLine(const OGRLineString& line, const std::vector<TFloatPoint>& pts) {
  ASSERT_EQ(line.getNumPoints(), static_cast<int>(pts.size()));
  for (size_t k = 0; k < pts.size(); ++k) {
    EXPECT_EQ(line.getX(static_cast<int>(k)), pts[k].x);
    EXPECT_EQ(line.getY(static_cast<int>(k)), pts[k].y);
  }
}

// The layer name is a parameter because GDAL takes it from the file's base name, which differs
// between the disk copy and the in-memory copy.
void ExpectRoads(GDALDataset& ds, const char* layerName) {
  ASSERT_EQ(ds.GetLayerCount(), 1);
  OGRLayer* layer = ds.GetLayer(0);
  EXPECT_STREQ(layer->GetName(), layerName);
  EXPECT_EQ(layer->GetFeatureCount(), 4);
  EXPECT_EQ(AuthorityCode(*layer), "EPSG:27700");
  OGRFeatureDefn* defn = layer->GetLayerDefn();
  ASSERT_EQ(defn->GetFieldCount(), 10);
  // The position of each field and its type are checked together. Oneway is expected as a string
  // holding "true" or "false".
  const char* names[] = {"ID", "Name", "Class", "Speed", "Length", "Opened", "Oneway", "Checked", "Updated", "Big"};
  const OGRFieldType types[] = {OFTInteger, OFTString, OFTInteger, OFTReal,   OFTReal,
                                OFTDate,    OFTString, OFTTime,    OFTDateTime, OFTInteger64};
  for (int k = 0; k < 10; ++k) {
    EXPECT_STREQ(defn->GetFieldDefn(k)->GetNameRef(), names[k]);
    EXPECT_EQ(defn->GetFieldDefn(k)->GetType(), types[k]) << names[k];
  }
  std::vector<OGRFeatureUniquePtr> f;
  // Features are released into owning pointers so they outlive the loop and can be indexed below.
  for (auto& feature : *layer) f.emplace_back(feature.release());
  ASSERT_EQ(f.size(), 4u);
  EXPECT_STREQ(f[0]->GetFieldAsString("Name"), "Caf\xC3\xA9 / \"Main\" Street");
  EXPECT_STREQ(f[1]->GetFieldAsString("Name"), "tab\there");
  EXPECT_STREQ(f[3]->GetFieldAsString("Name"), "\xCE\xB1\xF0\x9F\x98\x80");
  EXPECT_EQ(f[0]->GetFieldAsInteger("Class"), 3);
  EXPECT_EQ(f[0]->GetFieldAsDouble("Speed"), 48.25);
  EXPECT_EQ(f[1]->GetFieldAsDouble("Length"), -1E-5);
  // 9007199254740993 is 2^53 + 1, which no double can hold. The value only survives if it never
  // passed through a double.
  EXPECT_EQ(f[0]->GetFieldAsInteger64("Big"), 9007199254740993LL);
  EXPECT_STREQ(f[0]->GetFieldAsString("Oneway"), "true");
  EXPECT_STREQ(f[1]->GetFieldAsString("Oneway"), "false");
  int y, m, d, h, mi, tz;
  float s;
  ASSERT_TRUE(f[2]->GetFieldAsDateTime(f[2]->GetFieldIndex("Opened"), &y, &m, &d, &h, &mi, &s, &tz));
  // Packs the date into one number, so 29 February 2000 reads 20000229, a leap day.
  EXPECT_EQ(y * 10000 + m * 100 + d, 20000229);
  ASSERT_TRUE(f[0]->GetFieldAsDateTime(f[0]->GetFieldIndex("Updated"), &y, &m, &d, &h, &mi, &s, &tz));
  EXPECT_EQ(y * 10000 + m * 100 + d, 20240131);
  EXPECT_EQ(h * 100 + mi, 2359);
  EXPECT_FLOAT_EQ(s, 59.123f);
  ASSERT_TRUE(f[3]->GetFieldAsDateTime(f[3]->GetFieldIndex("Checked"), &y, &m, &d, &h, &mi, &s, &tz));
  // Only the hour of the time field is checked.
  EXPECT_EQ(h, 6);

  const OGRGeometry* g0 = f[0]->GetGeometryRef();
  // wkbFlatten strips any Z or M flag, so only the base geometry kind is compared.
  ASSERT_TRUE(g0 && wkbFlatten(g0->getGeometryType()) == wkbLineString);
  ExpectLine(*g0->toLineString(), {{530000.125, 180000.5}, {530010, 180020.75}});
  const OGRGeometry* g1 = f[1]->GetGeometryRef();
  ASSERT_TRUE(g1 && wkbFlatten(g1->getGeometryType()) == wkbMultiLineString);
  ASSERT_EQ(g1->toMultiLineString()->getNumGeometries(), 2);
  ExpectLine(*g1->toMultiLineString()->getGeometryRef(0), {{1, 2}, {3, 4}, {-5.5, 0.000125}});
  ExpectLine(*g1->toMultiLineString()->getGeometryRef(1), {{5, 5}, {6, 6}});
  // Feature 2 was written without geometry and reads back as null.
  EXPECT_EQ(f[2]->GetGeometryRef(), nullptr);
  ASSERT_NE(f[3]->GetGeometryRef(), nullptr);
  ExpectLine(*f[3]->GetGeometryRef()->toLineString(), {{10, 20}, {30, 40}});
}

}  // namespace

TEST_F(GeoJSONReadBack, PolylineTableFromAFileAndFromMemory) {
  TGISWriterGeoJSON file;
  file.FileName = (dir / "roads").string();
  file.epsg = 27700;
  WriteRoadTable(file);
  GDALDatasetUniquePtr ds = OpenVector((dir / "roads.geojson").string());
  ASSERT_TRUE(ds);
  ExpectRoads(*ds, "roads");

  // FileName is left unset, and the text is read from the GeoJSON member instead of from a file.
  TGISWriterGeoJSON memory;
  memory.epsg = 27700;
  WriteRoadTable(memory);
  MemoryFile text("roads_in_memory.geojson", memory.GeoJSON);
  GDALDatasetUniquePtr fromMemory = OpenVector(text.name());
  ASSERT_TRUE(fromMemory);
  ExpectRoads(*fromMemory, "roads_in_memory");
}

// No epsg is set on these writers, and the regions are expected to read back as EPSG:4326.
TEST_F(GeoJSONReadBack, RegionsAndPointsInLongitudeAndLatitude) {
  TGISWriterGeoJSON regions;
  WriteRegionTable(regions);
  MemoryFile text("regions.geojson", regions.GeoJSON);
  GDALDatasetUniquePtr ds = OpenVector(text.name());
  ASSERT_TRUE(ds);
  OGRLayer* layer = ds->GetLayer(0);
  EXPECT_EQ(AuthorityCode(*layer), "EPSG:4326");
  std::vector<OGRFeatureUniquePtr> f;
  for (auto& feature : *layer) f.emplace_back(feature.release());
  ASSERT_EQ(f.size(), 5u);
  // Only the first four features are checked here; the fifth is expected to have no geometry.
  const OGRwkbGeometryType kinds[] = {wkbPolygon, wkbPolygon, wkbMultiPolygon, wkbMultiPolygon};
  // Ring count per feature: each polygon counts its exterior ring plus its holes.
  const int rings[] = {1, 2, 3, 1};
  for (int k = 0; k < 4; ++k) {
    const OGRGeometry* g = f[k]->GetGeometryRef();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(wkbFlatten(g->getGeometryType()), kinds[k]) << k;
    EXPECT_EQ(f[k]->GetFieldAsInteger("ID"), k + 1);
    int count = 0;
    if (kinds[k] == wkbPolygon) {
      count = 1 + g->toPolygon()->getNumInteriorRings();
    } else {
      for (const OGRPolygon* p : *g->toMultiPolygon()) count += 1 + p->getNumInteriorRings();
    }
    EXPECT_EQ(count, rings[k]) << k;
  }
  EXPECT_EQ(f[1]->GetGeometryRef()->toPolygon()->get_Area(), 96.0);
  EXPECT_EQ(f[2]->GetGeometryRef()->toMultiPolygon()->getNumGeometries(), 2);
  EXPECT_EQ(f[4]->GetGeometryRef(), nullptr);

  TGISWriterGeoJSON points;
  points.FileName = (dir / "points").string();
  WritePointTable(points);
  GDALDatasetUniquePtr pds = OpenVector((dir / "points.geojson").string());
  ASSERT_TRUE(pds);
  OGRLayer* pl = pds->GetLayer(0);
  EXPECT_STREQ(pl->GetName(), "points");
  // Tiny and near-limit values are compared exactly, so the writer's number text must round-trip.
  const TFloatPoint want[] = {{-0.1275, 51.507222}, {1E-5, -2.5E-7}, {179.999999, -89.5}};
  int k = 0;
  for (auto& feature : *pl) {
    // Keeps want[k] in range if more features come back than expected.
    ASSERT_LT(k, 3);
    const OGRPoint* p = feature->GetGeometryRef()->toPoint();
    EXPECT_EQ(p->getX(), want[k].x);
    EXPECT_EQ(p->getY(), want[k].y);
    ++k;
  }
  EXPECT_EQ(k, 3);
}

TEST_F(GeoJSONReadBack, RingsAreWoundAsTheFormatAsks) {
  // Every ring wound the wrong way round: outer rings clockwise, holes
  // counter-clockwise.
  TGISWriterGeoJSON w;
  w.StartHeader(1, otRegion);
  w.AddField("ID", gfInteger, 0, 0);
  auto outer = Part({{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}});
  auto hole = Part({{2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}});
  // Shoelace sum (600-400)+(400-900)+(600-400) = -100, which is negative, so this triangle is
  // clockwise just like outer.
  auto other = Part({{20, 20}, {20, 30}, {30, 20}, {20, 20}});
  // The first argument matches the number of AddSection calls that follow. Section kind 0 and 1
  // give an exterior ring and a hole, as the hole counts expected below show.
  w.AddObject(2, false, "1");
  w.AddSection(0, outer);
  w.AddSection(1, hole);
  w.AddObject(3, true, "2");
  w.AddSection(0, outer);
  w.AddSection(1, hole);
  w.AddSection(0, other);
  w.Close();
  MemoryFile text("wound.geojson", w.GeoJSON);
  GDALDatasetUniquePtr ds = OpenVector(text.name());
  ASSERT_TRUE(ds);
  std::vector<OGRFeatureUniquePtr> f;
  for (auto& feature : *ds->GetLayer(0)) f.emplace_back(feature.release());
  ASSERT_EQ(f.size(), 2u);
  std::vector<const OGRPolygon*> polygons;
  ASSERT_EQ(wkbFlatten(f[0]->GetGeometryRef()->getGeometryType()), wkbPolygon);
  polygons.push_back(f[0]->GetGeometryRef()->toPolygon());
  ASSERT_EQ(wkbFlatten(f[1]->GetGeometryRef()->getGeometryType()), wkbMultiPolygon);
  for (const OGRPolygon* p : *f[1]->GetGeometryRef()->toMultiPolygon()) polygons.push_back(p);
  ASSERT_EQ(polygons.size(), 3u);
  // The first value is the polygon of feature 1, the second the first polygon of feature 2, and
  // the last is the triangle, which has no hole.
  const int holes[] = {1, 1, 0};
  for (size_t k = 0; k < polygons.size(); ++k) {
    ASSERT_EQ(polygons[k]->getNumInteriorRings(), holes[k]) << k;
    // A non-clockwise exterior proves the writer reversed rings that were given clockwise.
    EXPECT_FALSE(polygons[k]->getExteriorRing()->isClockwise()) << k;
    for (int r = 0; r < holes[k]; ++r) EXPECT_TRUE(polygons[k]->getInteriorRing(r)->isClockwise()) << k;
  }
  // 10×10 outer minus the 2×2 hole gives 96, so the hole still subtracts after being rewound. The
  // triangle with legs of 10 gives 50.
  EXPECT_EQ(polygons[0]->get_Area(), 96.0);
  EXPECT_EQ(polygons[2]->get_Area(), 50.0);
}
