// The shapefile writer: .shp and .shx byte layouts of every shape kind
// against golden copies, ring orientation of polygons, the refusals that keep
// the three files aligned, and GDAL reading the shapefiles back.
#include <gtest/gtest.h>

#include <filesystem>

#include "dbf_test_util.h"
#include "gdal_test_util.h"
#include "giswriter/lumo_giswriter_shp.h"
#include "lumo/lumo_functions.h"
#include "writer_test_util.h"

using namespace lumo;
using namespace writertest;
using namespace dbftest;
namespace fs = std::filesystem;

namespace {

// Projection text assigned to PRJ in two tests; both expect GDAL to match it to EPSG 27700, so it
// must stay a form GDAL can identify.
constexpr char kBNGWkt[] =
    "PROJCS[\"British_National_Grid\",GEOGCS[\"GCS_OSGB_1936\",DATUM[\"D_OSGB_1936\",SPHEROID[\"Airy_1830\","
    "6377563.396,299.3249646]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
    "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",400000.0],PARAMETER[\"False_Northing\","
    "-100000.0],PARAMETER[\"Central_Meridian\",-2.0],PARAMETER[\"Scale_Factor\",0.9996012717],"
    "PARAMETER[\"Latitude_Of_Origin\",49.0],UNIT[\"Meter\",1.0]]";

// Each test writes into the folder `dir` from WriterFolderTest and reads the results back whole
// with File.
class SHPTest : public WriterFolderTest {
 protected:
  // Reads the whole file as raw bytes, so offsets into the string are byte offsets into the file.
  std::string File(const std::string& name) const { return ReadAll(dir / name); }
};

// The points of each part of the shape record at byte offset `at` of a .shp.
std::vector<std::vector<TFloatPoint>> ShapeParts(const std::string& shp, size_t at) {
  // Each record starts with an 8-byte big-endian header (record number, content length), so the
  // shape content begins 8 bytes further on. The part count is at content offset 36 and the point
  // count at 40.
  const size_t content = at + 8;
  const uint32_t parts = LE32(shp, content + 36);
  const uint32_t points = LE32(shp, content + 40);
  std::vector<std::vector<TFloatPoint>> result(parts);
  for (uint32_t p = 0; p < parts; ++p) {
    const uint32_t from = LE32(shp, content + 44 + 4 * p);
    // The last part has no following start index, so it runs up to the total point count. Example:
    // with starts {0, 3} and 5 points, the parts are points 0..2 and 3..4.
    const uint32_t to = p + 1 < parts ? LE32(shp, content + 44 + 4 * (p + 1)) : points;
    for (uint32_t k = from; k < to; ++k) {
      // The x,y pairs follow the part index array, 16 bytes each. With 2 parts, point k sits at
      // content + 44 + 8 + 16k.
      const size_t xy = content + 44 + 4 * parts + 16 * k;
      result[p].push_back({LEDouble(shp, xy), LEDouble(shp, xy + 8)});
    }
  }
  return result;
}

// Shoelace sum over consecutive pairs. Each ring repeats its first point at the end, so the
// closing edge is already included. For kOuter the terms are 0, -100, -100, 0, giving -100:
// negative means clockwise and positive means counter-clockwise.
double SignedArea(const std::vector<TFloatPoint>& ring) {
  double s = 0;
  for (size_t k = 0; k + 1 < ring.size(); ++k) s += ring[k].x * ring[k + 1].y - ring[k + 1].x * ring[k].y;
  return s / 2;
}

// Takes the ring by value, so the caller's vector is left as it was and a reversed copy comes
// back.
std::vector<TFloatPoint> Reversed(std::vector<TFloatPoint> ring) {
  std::reverse(ring.begin(), ring.end());
  return ring;
}

// Compares the four sides exactly. Because bForce is FALSE, the assertion also requires the driver
// to report the extent without being made to compute it.
void ExpectExtent(OGRLayer& layer, double xmin, double ymin, double xmax, double ymax) {
  OGREnvelope e;
  ASSERT_EQ(layer.GetExtent(&e, FALSE), OGRERR_NONE);
  EXPECT_EQ(e.MinX, xmin);
  EXPECT_EQ(e.MinY, ymin);
  EXPECT_EQ(e.MaxX, xmax);
  EXPECT_EQ(e.MaxY, ymax);
}

// Counts this process's open descriptors from /proc. The directory iterator's own descriptor is
// counted on every call alike, so differences between two calls still measure the writer's files.
int OpenFileCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Clockwise squares (the outer-ring orientation of the format).
const std::vector<TFloatPoint> kOuter = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
// Clockwise 6 by 6 square inside kOuter; removing it leaves 100 - 36 = 64.
const std::vector<TFloatPoint> kHole = {{2, 2}, {2, 8}, {8, 8}, {8, 2}, {2, 2}};
// Clockwise 2 by 2 square inside kHole, so it forms a separate area of 4.
const std::vector<TFloatPoint> kIsland = {{4, 4}, {4, 6}, {6, 6}, {6, 4}, {4, 4}};
// Clockwise square wholly to the right of kOuter, touching nothing.
const std::vector<TFloatPoint> kBeside = {{20, 0}, {20, 5}, {25, 5}, {25, 0}, {20, 0}};
// A hole that touches the outer ring at the corner (0, 0).
const std::vector<TFloatPoint> kCornerHole = {{0, 0}, {3, 1}, {1, 3}, {0, 0}};

// Declares one part per ring and adds every ring at index 0. The SHP writer decides which rings
// are holes from their geometry, not from the index or the order of the calls.
void AddRings(TGISWriter& w, const std::vector<std::vector<TFloatPoint>>& rings, const std::string& attrib) {
  w.AddObject(static_cast<int32_t>(rings.size()), false, attrib);
  for (const auto& ring : rings) {
    TFloatPointArrayEx part;
    part.Pnt = ring;
    part.Count = static_cast<int32_t>(ring.size());
    w.AddSection(0, part);
  }
}

}  // namespace

// One point table, checked byte by byte against the shapefile header layout.
TEST_F(SHPTest, OnePointTable) {
  TGISWriterSHP w;
  w.FileName = Name("one_point");
  w.StartHeader(1, otPoint);
  w.AddField("ID", gfInteger, 0, 0);
  w.AddPoint(10, 20, "1");
  w.Close();
  const std::string shp = File("one_point.shp");
  const std::string shx = File("one_point.shx");
  // .shp: 100-byte header + 8-byte record header + 20 bytes of content (4 type + 8 x + 8 y) = 128.
  // .shx: 100 + one 8-byte entry = 108.
  ASSERT_EQ(shp.size(), 128u);
  ASSERT_EQ(shx.size(), 108u);
  for (const std::string* f : {&shp, &shx}) {
    // Both files share the header: big-endian file code, five zero words, then little-endian
    // version and shape type, and the box.
    EXPECT_EQ(BE32(*f, 0), 9994u);
    EXPECT_EQ(f->substr(4, 20), std::string(20, '\0'));
    EXPECT_EQ(LE32(*f, 28), 1000u);
    EXPECT_EQ(LE32(*f, 32), 1u);
    // With a single point, xmin = xmax = 10 and ymin = ymax = 20.
    EXPECT_EQ(LEDouble(*f, 36), 10);
    EXPECT_EQ(LEDouble(*f, 44), 20);
    EXPECT_EQ(LEDouble(*f, 52), 10);
    EXPECT_EQ(LEDouble(*f, 60), 20);
    // The Z and M ranges stay zero for 2D shapes.
    EXPECT_EQ(f->substr(68, 32), std::string(32, '\0'));
  }
  // Lengths are counted in 16-bit words: 128 / 2 = 64 and 108 / 2 = 54.
  EXPECT_EQ(BE32(shp, 24), 64u);
  EXPECT_EQ(BE32(shx, 24), 54u);
  // Record numbers start at 1. The content length of 10 words is the 20 bytes of a point.
  EXPECT_EQ(BE32(shp, 100), 1u);
  EXPECT_EQ(BE32(shp, 104), 10u);
  EXPECT_EQ(LE32(shp, 108), 1u);
  EXPECT_EQ(LEDouble(shp, 112), 10);
  EXPECT_EQ(LEDouble(shp, 120), 20);
  // The index entry gives the record's offset in words: 50 words is byte 100, just after the
  // header.
  EXPECT_EQ(BE32(shx, 100), 50u);
  EXPECT_EQ(BE32(shx, 104), 10u);
  EXPECT_EQ(LE32(File("one_point.dbf"), 4), 1u);
  // The .cpg gets the number of the code page the writer started with, and .prj gets WGS84_WKT
  // when PRJ was never set.
  EXPECT_EQ(File("one_point.cpg"), "1252");
  EXPECT_EQ(File("one_point.prj"), WGS84_WKT);
}

TEST_F(SHPTest, RecordsOfEveryKindMatchTheirGoldenCopies) {
  {
    TGISWriterSHP w;
    w.FileName = Name("points");
    w.PRJ = kBNGWkt;
    w.StartHeader(2, otPoint);
    w.AddField("ID", gfInteger, 0, 0);
    w.AddField("Name", gfChar, 8, 0);
    w.AddPoint(530000.125, 180000.5, "1,a");
    // An object with no parts in a point table becomes a Null shape that still carries its
    // attributes; GDAL reads it back as a feature without geometry.
    w.AddObject(0, false, "2,\"no point\"");
    TFloatPointArrayEx one = Part({{-1.5, 2.25}});
    // A point can also arrive as a one-part object with a one-point section.
    w.AddObject(1, false, "3,c");
    w.AddSection(0, one);
    w.Close();
  }
  ExpectGolden(dir, "points", {".shp", ".shx", ".dbf", ".prj", ".cpg"});
  {
    auto ds = OpenWithGdal(dir / "points.shp", "ESRI Shapefile");
    ASSERT_TRUE(ds);
    OGRLayer* layer = ds->GetLayer(0);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(wkbFlatten(layer->GetGeomType()), wkbPoint);
    ExpectEpsgMatch(*layer, "27700");
    // The extent covers both points; the Null shape adds nothing to it.
    ExpectExtent(*layer, -1.5, 2.25, 530000.125, 180000.5);
    std::vector<std::string> read;
    for (const auto& f : *layer) {
      const OGRGeometry* g = f->GetGeometryRef();
      read.push_back(std::string(f->GetFieldAsString(1)) + ":" + (g ? g->exportToWkt() : "none"));
    }
    EXPECT_EQ(read, (std::vector<std::string>{"a:POINT (530000.125 180000.5)", "no point:none", "c:POINT (-1.5 2.25)"}));
  }
  {
    TGISWriterSHP w;
    w.FileName = Name("plines");
    w.StartHeader(1, otPline);
    w.AddField("ID", gfInteger, 0, 0);
    // An object of two parts (3 and 2 points), an object without geometry, and a one-segment line.
    AddObjectWithParts(w, {Part({{0, 0}, {1, 1}, {2, 0}}), Part({{5, 5}, {6, 7}})}, "1");
    w.AddObject(0, false, "2");
    w.AddLine(-3, -4, 8, 9, "3");
    w.Close();
  }
  ExpectGolden(dir, "plines", {".shp", ".shx", ".dbf"});
  const std::string plines = File("plines.shp");
  // Two parts of 3 and 2 points: 44 + 8 + 80 bytes of content.
  EXPECT_EQ(BE32(plines, 104), 66u);
  // Content starts at 100 + 8 = 108. It holds 2 parts and 5 points, with parts starting at point 0
  // and point 3.
  EXPECT_EQ(LE32(plines, 108 + 36), 2u);
  EXPECT_EQ(LE32(plines, 108 + 40), 5u);
  EXPECT_EQ(LE32(plines, 108 + 44), 0u);
  EXPECT_EQ(LE32(plines, 108 + 48), 3u);
  // The Null shape: 12 bytes, content length 2 words.
  const size_t null = 100 + 8 + 132;
  // Record number 2, content of 2 words: the 4-byte shape type 0.
  EXPECT_EQ(BE32(plines, null), 2u);
  EXPECT_EQ(BE32(plines, null + 4), 2u);
  EXPECT_EQ(LE32(plines, null + 8), 0u);
  const std::string shx = File("plines.shx");
  // The second .shx entry is at 100 + 8. It points to word 240 / 2 = 120 with length 2, and the
  // third points to (240 + 12) / 2 = 126.
  EXPECT_EQ(BE32(shx, 108), null / 2);
  EXPECT_EQ(BE32(shx, 112), 2u);
  EXPECT_EQ(BE32(shx, 116), (null + 12) / 2);
  // The box of all shapes, the Null shape left out.
  EXPECT_EQ(LEDouble(plines, 36), -3);
  EXPECT_EQ(LEDouble(plines, 44), -4);
  EXPECT_EQ(LEDouble(plines, 52), 8);
  EXPECT_EQ(LEDouble(plines, 60), 9);
  {
    TGISWriterSHP w;
    w.FileName = Name("polygons");
    w.StartHeader(1, otRegion);
    w.AddField("ID", gfInteger, 0, 0);
    AddRings(w, {Reversed(kOuter), kHole}, "1");  // both rings the wrong way round
    w.AddObject(0, false, "2");
    w.Close();
  }
  ExpectGolden(dir, "polygons", {".shp", ".shx", ".dbf"});
  // The outer ring given counter-clockwise comes out clockwise (kOuter), and the clockwise hole
  // comes out counter-clockwise.
  EXPECT_EQ(ShapeParts(File("polygons.shp"), 100), (std::vector<std::vector<TFloatPoint>>{kOuter, Reversed(kHole)}));
}

TEST_F(SHPTest, PolygonRingsAreWrittenOuterClockwiseHolesCounterClockwise) {
  struct Case {
    const char* what;
    std::vector<std::vector<TFloatPoint>> given;
    // For each ring, whether the writer should treat it as a hole (counter-clockwise, positive
    // area).
    std::vector<bool> hole;
  };
  const Case cases[] = {
      {"outer ring counter-clockwise alone", {Reversed(kOuter)}, {false}},
      {"outer ring clockwise, hole clockwise", {kOuter, kHole}, {false, true}},
      {"outer ring counter-clockwise, hole clockwise", {Reversed(kOuter), kHole}, {false, true}},
      {"hole first", {Reversed(kHole), kOuter}, {true, false}},
      {"island in a hole", {kOuter, kHole, Reversed(kIsland)}, {false, true, false}},
      {"two outer rings", {Reversed(kOuter), kBeside}, {false, false}},
      {"hole touching the outer ring", {kOuter, kCornerHole}, {false, true}},
  };
  // With zero fields the attribute line is empty; all seven cases go into one file, one record
  // each.
  TGISWriterSHP w;
  w.FileName = Name("rings");
  w.StartHeader(0, otRegion);
  for (const Case& c : cases) AddRings(w, c.given, "");
  w.Close();
  const std::string shp = File("rings.shp");
  const std::string shx = File("rings.shx");
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    // Entry k of the .shx is 8 bytes at 100 + 8k and holds the record offset in 16-bit words, so
    // doubling it gives the byte offset ShapeParts needs.
    const auto parts = ShapeParts(shp, 2 * BE32(shx, 100 + 8 * k));
    ASSERT_EQ(parts.size(), c.given.size()) << c.what;
    for (size_t r = 0; r < parts.size(); ++r) {
      // The writer may only reverse a ring. The ring order and the points themselves must come out
      // as given.
      const bool reversed = parts[r] != c.given[r];
      EXPECT_TRUE(!reversed || parts[r] == Reversed(c.given[r])) << c.what << ", ring " << r;
      // Holes must come out counter-clockwise and outer rings clockwise. "hole first" shows
      // containment decides, not order; the island inside a hole counts as outer again; a hole
      // sharing a corner with its outer ring is still a hole.
      EXPECT_EQ(SignedArea(parts[r]) > 0, c.hole[r]) << c.what << ", ring " << r;
    }
  }
}

TEST_F(SHPTest, EmptyTableAndSideFiles) {
  {
    TGISWriterSHP w;
    w.FileName = Name("empty");
    // An empty PRJ and code page 0 mean no .prj and no .cpg, as checked below.
    w.PRJ = "";
    w.SetCodepage(0);
    w.StartHeader(1, otPline);
    w.AddField("ID", gfInteger, 0, 0);
    w.AddPoint(1, 2, "1");  // not a point table: nothing at all
    w.Close();
  }
  EXPECT_FALSE(fs::exists(dir / "empty.prj"));
  EXPECT_FALSE(fs::exists(dir / "empty.cpg"));
  const std::string shp = File("empty.shp");
  // Header only: 100 bytes = 50 words, with shape type 3 for polylines.
  ASSERT_EQ(shp.size(), 100u);
  EXPECT_EQ(BE32(shp, 24), 50u);
  EXPECT_EQ(LE32(shp, 32), 3u);
  // No shape, no extent: the box is zero rather than an inverted huge one.
  EXPECT_EQ(shp.substr(36, 64), std::string(64, '\0'));
  // With no records the .shx header is identical to the .shp header, down to the length and box.
  EXPECT_EQ(File("empty.shx"), shp);
  EXPECT_EQ(LE32(File("empty.dbf"), 4), 0u);

  // A table without geometry gets the .dbf alone.
  TGISWriterSHP w;
  w.FileName = Name("attributes");
  w.StartHeader(1, otNone);
  w.AddField("ID", gfInteger, 0, 0);
  AddObjectWithParts(w, {Part({{1, 1}, {2, 2}})}, "1");
  w.AddObject(0, false, "2");
  w.Close();
  for (const char* ext : {".shp", ".shx", ".prj", ".cpg"}) EXPECT_FALSE(fs::exists(dir / ("attributes" + std::string(ext))));
  EXPECT_EQ(LE32(File("attributes.dbf"), 4), 2u);
}

TEST_F(SHPTest, RefusedObjectsLeaveTheFilesAligned) {
  TGISWriterSHP w;
  w.FileName = Name("refused");
  w.StartHeader(1, otPoint);
  w.AddField("ID", gfInteger, 0, 0);
  w.AddPoint(1, 1, "1");
  // A line whose value count does not match the fields is refused before any of the three files
  // gets a record.
  EXPECT_EQ(ExceptionText([&] { w.AddPoint(2, 2, "2,3"); }),
            "Number of values must match number of fields. NumVal = 2, NumFields = 1, string = \"2,3\"");
  EXPECT_EQ(ExceptionText([&] { w.AddObject(2, false, "2"); }), "Point objects must have exactly one point");
  // A one-part object is declared, and the two-point section is refused without closing it.
  w.AddObject(1, false, "3");
  TFloatPointArrayEx two = Part({{3, 3}, {4, 4}});
  EXPECT_EQ(ExceptionText([&] { w.AddSection(0, two); }), "Point objects must have exactly one point");
  // The object waits for its point.
  TFloatPointArrayEx one = Part({{3, 3}});
  w.AddSection(0, one);
  w.AddPoint(5, 5, "5");
  w.Close();
  const std::string shp = File("refused.shp");
  const std::string shx = File("refused.shx");
  const std::string dbf = File("refused.dbf");
  // Exactly three records of 28 bytes (8 header + 20 content), one for each accepted object.
  ASSERT_EQ(shp.size(), 100u + 3 * 28);
  ASSERT_EQ(shx.size(), 100u + 3 * 8);
  EXPECT_EQ(LE32(dbf, 4), 3u);
  // Record numbers stay 1, 2, 3 with no gap where calls were refused.
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(BE32(shp, 100 + 28 * k), k + 1);
  // Records start after the 32-byte header, one 32-byte field descriptor and the terminator byte.
  // Each is a blank deletion flag followed by the right-aligned number, and 0x1A ends the file.
  EXPECT_EQ(dbf.substr(32 * 2 + 1), "           1           3           5\x1A");
  // x of the second record (header 8 + type 4 into it) is the point of the object that waited.
  EXPECT_EQ(LEDouble(shp, 100 + 28 + 12), 3);
}

TEST_F(SHPTest, UnfinishedLastShapeIsLeftOutOfAllThreeFiles) {
  TGISWriterSHP w;
  w.FileName = Name("unfinished");
  w.StartHeader(1, otPline);
  w.AddField("ID", gfInteger, 0, 0);
  w.AddLine(0, 0, 1, 1, "1");
  // Declares two parts, but only one arrives before Close.
  w.AddObject(2, false, "2");
  w.AddSection2(0, 5, 5, 6, 6);
  EXPECT_EQ(ExceptionText([&] { w.Close(); }), "The last object was not written: it lacks parts");
  // Only the first record is indexed: 100 + 8 bytes.
  EXPECT_EQ(File("unfinished.shx").size(), 108u);
  // First record: 44 + 4 (one part index) + 32 (two points) bytes of content, plus its 8-byte
  // header and the 100-byte header = 188 bytes = 94 words.
  EXPECT_EQ(BE32(File("unfinished.shp"), 24), (100u + 8 + 44 + 4 + 32) / 2);
  // The .dbf also keeps only the first record, so the three files stay aligned.
  EXPECT_EQ(LE32(File("unfinished.dbf"), 4), 1u);
}

TEST_F(SHPTest, FailingIndexReleasesTheMainFile) {
  // A directory under the index file's name makes creating the .shx fail.
  fs::create_directory(dir / "blocked.shx");
  const int open = OpenFileCount();
  {
    TGISWriterSHP w;
    w.FileName = Name("blocked");
    EXPECT_NE(ExceptionText([&] { w.StartHeader(1, otPoint); }).find("blocked.shx"), std::string::npos);
    EXPECT_EQ(OpenFileCount(), open + 1);  // the .dbf alone
    // The table never got its field: Close says so and removes the .dbf.
    EXPECT_NE(ExceptionText([&] { w.Close(); }).find("0 of its 1 fields"), std::string::npos);
    EXPECT_EQ(OpenFileCount(), open);
  }
  EXPECT_FALSE(fs::exists(dir / "blocked.dbf"));
}

// Drop removes every file of the table, even with an object still unfinished.
TEST_F(SHPTest, DropDeletesEveryFile) {
  TGISWriterSHP w;
  w.FileName = Name("dropped");
  w.StartHeader(1, otPline);
  w.AddField("ID", gfInteger, 0, 0);
  w.AddObject(2, false, "1");
  w.AddSection2(0, 0, 0, 1, 1);
  w.Drop();
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(SHPTest, DropLeavesFilesThatTheTableDidNotCreate) {
  const char* const exts[] = {".shp", ".shx", ".dbf", ".prj", ".cpg"};
  {
    TGISWriterSHP earlier;
    earlier.FileName = Name("links");
    earlier.StartHeader(1, otPline);
    earlier.AddField("ID", gfInteger, 0, 0);
    earlier.AddLine(0, 0, 1, 1, "1");
    earlier.Close();
  }
  std::vector<std::string> kept;
  for (const char* ext : exts) kept.push_back(File(std::string("links") + ext));
  // Refused at the start: nothing was created, nothing goes.
  TGISWriterSHP w;
  w.SetCodepage(620);
  w.FileName = Name("links");
  // StartHeader is expected to throw here; Drop afterwards must leave every file of the earlier
  // table byte for byte.
  EXPECT_NE(ExceptionText([&] { w.StartHeader(1, otPline); }), "");
  w.Drop();
  for (size_t k = 0; k < std::size(exts); ++k) EXPECT_EQ(File(std::string("links") + exts[k]), kept[k]) << exts[k];

  // Stopped by a file that cannot be created: the files made before it go,
  // the one in the way stays.
  fs::create_directory(dir / "blocked.shx");
  TGISWriterSHP b;
  b.FileName = Name("blocked");
  EXPECT_NE(ExceptionText([&] { b.StartHeader(1, otPline); }), "");
  b.Drop();
  // The directory that blocked the table was not created by it, so Drop leaves it.
  EXPECT_TRUE(fs::is_directory(dir / "blocked.shx"));
  for (const char* ext : {".shp", ".dbf", ".prj", ".cpg"})
    EXPECT_FALSE(fs::exists(dir / (std::string("blocked") + ext))) << ext;
}

TEST_F(SHPTest, StrayUtf8BytesInANumberStayInsideItsField) {
  TGISWriterSHP w;
  w.FileName = Name("stray");
  w.StartHeader(1, otPoint);
  w.AddField("N", gfSmallInt, 0, 0);
  // A quoted value of 24 non-ASCII bytes given to a small-integer field.
  w.AddPoint(1, 2, "\"" + std::string(24, '\x80') + "\"");
  w.Close();
  // The value that cannot be written as a number is filled with asterisks within the field, so the
  // record is one flag plus six characters, and the next bytes are still the end marker.
  EXPECT_EQ(File("stray.dbf").substr(32 * 2 + 1), " ******\x1A");
  // The point record is written as usual: 128 bytes.
  EXPECT_EQ(File("stray.shp").size(), 128u);
}

TEST_F(SHPTest, FileIsFullOnceTheShapeOrTheAttributeFilePassesTheLimit) {
  struct Case {
    TObjectTypes type;
    uint8_t width;      // of the one text field: records of width + 1 bytes after a header of 65
    int64_t limit;
    int fullAfter;      // objects
  };
  const Case cases[] = {
      {otPoint, 1, 100 + 2 * 28, 3},   // the .shp: 100 bytes of header, 28 per point
      {otPoint, 200, 300, 2},          // the .dbf passes it first
      {otNone, 1, 65 + 2 * 2, 3},      // the .dbf alone
  };
  for (const Case& c : cases) {
    TGISWriterSHP w;
    w.FileName = Name("full");
    w.SetFileSizeLimit(c.limit);
    w.StartHeader(1, c.type);
    w.AddField("A", gfChar, c.width, 0);
    // One object past the limit, to see the state stays full.
    for (int k = 1; k <= c.fullAfter + 1; ++k) {
      if (c.type == otPoint) w.AddPoint(k, k, "x");
      else w.AddObject(0, false, "x");
      EXPECT_EQ(w.FileIsFull(), k >= c.fullAfter) << c.limit << " " << k;
    }
    w.Close();
  }
}

TEST_F(SHPTest, GdalReadsPolylinesWithTheirCodePageAndCoordinateSystem) {
  TGISWriterSHP w;
  // Text is given in UTF-8 and written in this code page. GDAL reads the .cpg and returns the same
  // UTF-8 bytes, as checked below.
  w.SetCodepage(1250);
  w.PRJ = kBNGWkt;
  w.FileName = Name("links");
  w.StartHeader(4, otPline);
  w.AddField("ID", gfInteger, 0, 0);
  w.AddField("Nazwa", gfChar, 16, 0);
  w.AddField("Speed", gfDecimal, 6, 2);
  w.AddField("Oneway", gfLogical, 0, 0);
  AddObjectWithParts(w, {Part({{530000.125, 180000.5}, {530010, 180020.75}})}, "1,\"\xC5\x81\xC3\xB3" "d\xC5\xBA\",48.25,T");
  AddObjectWithParts(w, {Part({{412345.5, 289012.25}, {412350, 289020}, {412360.5, 289030.25}}),
                         Part({{100000, 150000}, {100001, 150001}})},
                     "2,\"\xC5\xBC\xC3\xB3\xC5\x82w\",-3.5,F");
  // An empty name and no geometry; GDAL still returns the record as feature 3.
  w.AddObject(0, false, "3,,0,F");
  w.Close();
  EXPECT_EQ(File("links.cpg"), "1250");

  auto ds = OpenWithGdal(dir / "links.shp", "ESRI Shapefile");
  ASSERT_TRUE(ds);
  OGRLayer* layer = ds->GetLayer(0);
  ASSERT_NE(layer, nullptr);
  // The layer type is LineString, while a record with two parts reads back as a MultiLineString.
  EXPECT_EQ(wkbFlatten(layer->GetGeomType()), wkbLineString);
  EXPECT_EQ(layer->GetFeatureCount(), 3);
  ExpectEpsgMatch(*layer, "27700");
  // The extent spans all parts of all records.
  ExpectExtent(*layer, 100000, 150000, 530010, 289030.25);
  OGRFeatureDefn* defn = layer->GetLayerDefn();
  ASSERT_EQ(defn->GetFieldCount(), 4);
  EXPECT_EQ(defn->GetFieldDefn(1)->GetType(), OFTString);
  EXPECT_EQ(defn->GetFieldDefn(1)->GetWidth(), 16);
  EXPECT_EQ(defn->GetFieldDefn(2)->GetType(), OFTReal);
  // Width and decimals of the decimal field come back as declared.
  EXPECT_EQ(defn->GetFieldDefn(2)->GetWidth(), 6);
  EXPECT_EQ(defn->GetFieldDefn(2)->GetPrecision(), 2);

  layer->ResetReading();
  OGRFeatureUniquePtr f(layer->GetNextFeature());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->GetFieldAsInteger(0), 1);
  EXPECT_STREQ(f->GetFieldAsString(1), "\xC5\x81\xC3\xB3" "d\xC5\xBA");
  EXPECT_EQ(f->GetFieldAsDouble(2), 48.25);
  EXPECT_STREQ(f->GetFieldAsString(3), "T");
  ASSERT_NE(f->GetGeometryRef(), nullptr);
  const OGRLineString* line = f->GetGeometryRef()->toLineString();
  ASSERT_EQ(line->getNumPoints(), 2);
  EXPECT_EQ(line->getX(1), 530010);
  EXPECT_EQ(line->getY(1), 180020.75);

  f.reset(layer->GetNextFeature());
  ASSERT_TRUE(f);
  EXPECT_STREQ(f->GetFieldAsString(1), "\xC5\xBC\xC3\xB3\xC5\x82w");
  EXPECT_EQ(f->GetFieldAsDouble(2), -3.5);
  ASSERT_NE(f->GetGeometryRef(), nullptr);
  ASSERT_EQ(wkbFlatten(f->GetGeometryRef()->getGeometryType()), wkbMultiLineString);
  const OGRMultiLineString* multi = f->GetGeometryRef()->toMultiLineString();
  ASSERT_EQ(multi->getNumGeometries(), 2);
  EXPECT_EQ(multi->getGeometryRef(0)->getNumPoints(), 3);
  EXPECT_EQ(multi->getGeometryRef(1)->getX(0), 100000);

  f.reset(layer->GetNextFeature());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->GetFieldAsInteger(0), 3);
  EXPECT_EQ(f->GetGeometryRef(), nullptr);
}

TEST_F(SHPTest, OnAUtf8SystemTheTextIsUtf8AndTheCodePageFileSaysSo) {
  // Under the UTF-8 override the writer reports code page 0 yet still writes UTF-8 text and says
  // so in the .cpg.
  SetSystemAnsiCodePageOverride(65001);
  TGISWriterSHP w;
  ASSERT_EQ(w.Codepage(), 0);
  w.FileName = Name("utf8");
  w.StartHeader(1, otPoint);
  w.AddField("Name", gfChar, 5, 0);
  w.AddPoint(1, 2, "\"\xC3\xA9t\xC3\xA9\"");
  w.AddPoint(3, 4, "\"\xC3\xA9t\xC3\xA9s\"");  // six bytes: cut before the last character
  w.Close();
  EXPECT_EQ(File("utf8.cpg"), "UTF-8");
  auto ds = OpenWithGdal(dir / "utf8.shp", "ESRI Shapefile");
  ASSERT_TRUE(ds);
  OGRLayer* layer = ds->GetLayer(0);
  ASSERT_NE(layer, nullptr);
  std::vector<std::string> names;
  for (const auto& f : *layer) names.push_back(f->GetFieldAsString(0));
  // The 5-byte field takes the first value whole (5 bytes). For the second, the cut drops the last
  // character rather than splitting one.
  EXPECT_EQ(names, (std::vector<std::string>{"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}));
}

TEST_F(SHPTest, GdalReadsPolygonsWithHolesGivenEitherWayRound) {
  TGISWriterSHP w;
  w.FileName = Name("areas");
  w.StartHeader(1, otRegion);
  w.AddField("ID", gfInteger, 0, 0);
  // Records 1 to 3 hold the same polygon with its rings in different orientations and orders;
  // record 4 adds the island.
  AddRings(w, {kOuter, Reversed(kHole)}, "1");
  AddRings(w, {Reversed(kOuter), kHole}, "2");
  AddRings(w, {kHole, kOuter}, "3");
  AddRings(w, {kOuter, kHole, kIsland}, "4");
  w.Close();

  auto ds = OpenWithGdal(dir / "areas.shp", "ESRI Shapefile");
  ASSERT_TRUE(ds);
  OGRLayer* layer = ds->GetLayer(0);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(wkbFlatten(layer->GetGeomType()), wkbPolygon);
  // No PRJ was set, so the default WGS 84 text applies.
  ExpectEpsgMatch(*layer, "4326");
  ExpectExtent(*layer, 0, 0, 10, 10);
  layer->ResetReading();
  for (int id = 1; id <= 4; ++id) {
    OGRFeatureUniquePtr f(layer->GetNextFeature());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetFieldAsInteger(0), id);
    const OGRGeometry* g = f->GetGeometryRef();
    ASSERT_NE(g, nullptr);
    const OGRPolygon* polygon = nullptr;
    // Records 1 to 3 read back as one polygon with a hole. In record 4 the island inside the hole
    // becomes a second polygon of area 4.
    if (id < 4) {
      ASSERT_EQ(wkbFlatten(g->getGeometryType()), wkbPolygon) << id;
      polygon = g->toPolygon();
    } else {
      ASSERT_EQ(wkbFlatten(g->getGeometryType()), wkbMultiPolygon);
      const OGRMultiPolygon* multi = g->toMultiPolygon();
      ASSERT_EQ(multi->getNumGeometries(), 2);
      EXPECT_EQ(multi->getGeometryRef(1)->get_Area(), 4);
      polygon = multi->getGeometryRef(0);
    }
    ASSERT_EQ(polygon->getNumInteriorRings(), 1) << id;
    // 10 by 10 outer ring minus the 6 by 6 hole.
    EXPECT_EQ(polygon->get_Area(), 100 - 36) << id;
    EXPECT_TRUE(g->IsValid()) << id;
  }
}
