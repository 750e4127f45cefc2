// The GeoJSON writer: exact text against golden copies, strict parsing of
// every output by Python's json module, and the writer's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "giswriter/lumo_giswriter_geojson.h"
#include "table_fixtures.h"
#include "writer_test_util.h"

using namespace lumo;
using namespace writertest;
namespace fs = std::filesystem;

namespace {

constexpr char kEmpty[] = "{\"type\":\"FeatureCollection\",\"features\":[]}";

class GeoJSONTest : public WriterFolderTest {
 protected:
  // Parses a file strictly with Python; returns the number of features.
  int ParseFile(const fs::path& file) {
    std::string out;
    const int status = RunCommand(PythonScript("geojson_check.py") + " parse '" + file.string() + "'", out);
    EXPECT_EQ(status, 0) << file << ": " << out;
    int features = -1;
    if (status == 0) std::sscanf(out.c_str(), "features %d", &features);
    return features;
  }

  // The same for a text held in memory.
  int ParseText(const std::string& text) {
    const fs::path file = dir / ("memory_" + std::to_string(++texts_) + ".json");
    std::ofstream(file, std::ios::binary) << text;
    return ParseFile(file);
  }

 private:
  int texts_ = 0;
};

// A one-field point table in memory with the given values.
std::string PointsInMemory(const std::vector<std::string>& attribs, TGISField type = gfChar) {
  TGISWriterGeoJSON w;
  w.StartHeader(1, otPoint);
  w.AddField("v", type, 10, 0);
  for (const std::string& a : attribs) w.AddPoint(1, 2, a);
  w.Close();
  return w.GeoJSON;
}

std::string Properties(const std::string& text) {
  const size_t from = text.find("\"properties\":{") + 14;
  return text.substr(from, text.find("},\"geometry\"") - from);
}

}  // namespace

TEST_F(GeoJSONTest, HeadAndEndOfAnEmptyCollection) {
  TGISWriterGeoJSON w;
  w.StartHeader(0, otPline);
  w.Close();
  EXPECT_EQ(w.GeoJSON, kEmpty);
  w.Close();  // a second Close changes nothing
  EXPECT_EQ(w.GeoJSON, kEmpty);

  TGISWriterGeoJSON bng;
  bng.epsg = 27700;
  bng.FileName = Name("empty_bng");
  bng.StartHeader(0, otPline);
  bng.Close();
  EXPECT_EQ(bng.GeoJSON, "");
  EXPECT_EQ(ReadAll(dir / "empty_bng.geojson"),
            "{\"type\":\"FeatureCollection\",\"crs\":{\"type\":\"name\",\"properties\":{\"name\":\"EPSG:27700\"}},"
            "\"features\":[]}");
  EXPECT_EQ(ParseFile(dir / "empty_bng.geojson"), 0);
}

TEST_F(GeoJSONTest, EveryObjectKindMatchesItsGoldenCopyToFileAndToMemory) {
  struct Table {
    const char* name;
    void (*write)(TGISWriter&);
    int32_t epsg;
    int features;
  };
  for (const Table& t : {Table{"roads", WriteRoadTable, 27700, 4}, Table{"regions", WriteRegionTable, 4326, 5},
                         Table{"points", WritePointTable, 4326, 3}}) {
    SCOPED_TRACE(t.name);
    TGISWriterGeoJSON file;
    file.FileName = Name(t.name);
    file.epsg = t.epsg;
    file.SetCodepage(1250);  // plays no part
    t.write(file);
    EXPECT_EQ(file.GeoJSON, "");
    EXPECT_EQ(file.WrittenRecords(), t.features);
    const fs::path written = dir / (std::string(t.name) + ".geojson");
    ExpectMatchesGolden(written, std::string(t.name) + ".geojson");
    EXPECT_EQ(ParseFile(written), t.features);

    TGISWriterGeoJSON memory;
    memory.epsg = t.epsg;
    t.write(memory);
    EXPECT_EQ(memory.GeoJSON, ReadAll(written));
    EXPECT_EQ(ParseText(memory.GeoJSON), t.features);
  }
}

TEST_F(GeoJSONTest, PropertyValuesAndTheirEscapes) {
  // Slash, quote, backslash, tab, line feed, a control character, non-ASCII
  // letters, a character beyond the basic plane and a byte that is no UTF-8.
  const std::string text = PointsInMemory(
      {"\"a/b \"\"q\"\" c\\d\te\nf\x01g \xC3\xA9\xCE\xB1\xF0\x9F\x98\x80 \xFF\""}, gfChar);
  EXPECT_EQ(Properties(text), "\"v\":\"a\\/b \\\"q\\\" c\\\\d\\te\\nf\\u0001g \\u00E9\\u03B1\\uD83D\\uDE00 \\uFFFD\"");
  EXPECT_EQ(ParseText(text), 1);

  // A number text that JSON does not read as a number is written as null.
  struct Case {
    const char* value;
    const char* piece;
  };
  for (const Case& c : {Case{"12", "12"}, Case{"-0.5", "-0.5"}, Case{"1.50", "1.50"}, Case{"2E-3", "2E-3"},
                        Case{"-1e+9", "-1e+9"}, Case{"0", "0"}, Case{"", "null"}, Case{"+5", "null"},
                        Case{"007", "null"}, Case{"1.", "null"}, Case{".5", "null"}, Case{"$1F", "null"},
                        Case{"NaN", "null"}, Case{"1E", "null"}, Case{"12abc", "null"}}) {
    for (TGISField type : {gfInteger, gfSmallInt, gfDecimal, gfFloat, gfInt64}) {
      const std::string json = PointsInMemory({std::string("\"") + c.value + "\""}, type);
      EXPECT_EQ(Properties(json), std::string("\"v\":") + c.piece) << c.value << " type " << int(type);
    }
  }

  // Dates, times and logicals are strings; an empty date gives its separators
  // alone; markup in a date value is escaped.
  EXPECT_EQ(Properties(PointsInMemory({"20240131", "\"\"", "\"2\"\"4\\\""}, gfDate)), "\"v\":\"2024-01-31\"");
  const std::string dates = PointsInMemory({"20240131", "\"\"", "\"2\"\"4\\\""}, gfDate);
  EXPECT_NE(dates.find("\"v\":\"--\""), std::string::npos);
  EXPECT_NE(dates.find("\"v\":\"2\\\"4\\\\--\""), std::string::npos);
  EXPECT_EQ(ParseText(dates), 3);
  EXPECT_EQ(Properties(PointsInMemory({"\"\""}, gfTime)), "\"v\":\"::.\"");
  EXPECT_EQ(Properties(PointsInMemory({"\"\""}, gfDateTime)), "\"v\":\"--T::.\"");
  const std::string logicals = PointsInMemory({"Yes", "0", "\"\""}, gfLogical);
  EXPECT_NE(logicals.find("\"v\":\"true\""), std::string::npos);
  EXPECT_EQ(ParseText(logicals), 3);

  // Field names are escaped and keep their non-ASCII letters as UTF-8.
  TGISWriterGeoJSON w;
  w.StartHeader(2, otPoint);
  w.AddField("say \"hi\"\\/", gfChar, 10, 0);
  w.AddField("Stra\xC3\x9F" "e\t", gfChar, 10, 0);
  w.AddPoint(0, 0, "a,b");
  w.Close();
  EXPECT_EQ(Properties(w.GeoJSON), "\"say \\\"hi\\\"\\\\\\/\":\"a\",\"Stra\xC3\x9F" "e\\t\":\"b\"");
  EXPECT_EQ(ParseText(w.GeoJSON), 1);
}

TEST_F(GeoJSONTest, FeaturesAreSeparatedByOneCommaInEveryTable) {
  TGISWriterGeoJSON w;
  w.FileName = Name("first");
  WritePointTable(w);
  ASSERT_EQ(w.WrittenRecords(), 3);
  // The second table of the same writer starts its features afresh.
  w.FileName = "";
  w.StartHeader(1, otPoint);
  w.AddField("n", gfInteger, 0, 0);
  w.AddPoint(1, 2, "1");
  w.AddPoint(3, 4, "2");
  w.Close();
  EXPECT_EQ(w.GeoJSON,
            "{\"type\":\"FeatureCollection\",\"features\":["
            "{\"type\":\"Feature\",\"properties\":{\"n\":1},\"geometry\":{\"type\":\"Point\",\"coordinates\":[1,2]}},"
            "{\"type\":\"Feature\",\"properties\":{\"n\":2},\"geometry\":{\"type\":\"Point\",\"coordinates\":[3,4]}}"
            "]}");
  EXPECT_EQ(w.WrittenRecords(), 5);
  EXPECT_EQ(ParseText(w.GeoJSON), 2);
}

TEST_F(GeoJSONTest, RefusedObjectsLeaveNothingBehind) {
  TGISWriterGeoJSON w;
  w.FileName = Name("refused");
  w.StartHeader(2, otRegion);
  w.AddField("id", gfInteger, 0, 0);
  w.AddField("name", gfChar, 10, 0);
  auto square = Part({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
  // A line of the wrong length: nothing of the object is written or counted.
  EXPECT_EQ(ExceptionText([&] { w.AddObject(1, false, "1"); }),
            "Number of values must match number of fields. NumVal = 1, NumFields = 2, string = \"1\"");
  EXPECT_EQ(ExceptionText([&] { w.AddPoint(0, 0, "1,a,b"); }).rfind("Number of values must match", 0), 0u);
  // Coordinates that are not finite numbers.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(ExceptionText([&] { w.AddPoint(nan, 0, "2,a"); }), "Coordinates must be finite numbers");
  EXPECT_EQ(ExceptionText([&] { w.AddPoint(0, -inf, "2,a"); }), "Coordinates must be finite numbers");
  w.AddObject(1, false, "3,ok");
  auto bad = Part({{0, 0}, {inf, 0}, {1, 1}, {0, 0}});
  EXPECT_EQ(ExceptionText([&] { w.AddSection(0, bad); }), "Coordinates must be finite numbers");
  // A part that claims more points than it holds, sent to the writer directly.
  auto claimsMore = square;
  claimsMore.Count = 9;
  EXPECT_EQ(ExceptionText([&] { w.WriteSection(0, claimsMore); }),
            "The part's point count of 9 exceeds the 4 points it holds");
  w.AddSection(0, square);  // the object goes on with a sound part
  // An object whose part is refused and never completed is left out at Close.
  w.AddObject(2, false, "4,open");
  w.AddSection(0, square);
  auto open = Part({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  EXPECT_EQ(ExceptionText([&] { w.AddSection(1, open); }), "Region objects must be closed");
  EXPECT_EQ(ExceptionText([&] { w.Close(); }), "The last object was not written: it lacks parts");
  EXPECT_EQ(w.WrittenRecords(), 1);
  EXPECT_EQ(ParseFile(dir / "refused.geojson"), 1);
  EXPECT_NE(ReadAll(dir / "refused.geojson").find("\"id\":3"), std::string::npos);
}

TEST_F(GeoJSONTest, MergedPartsAfterARefusedLine) {
  TGISWriterGeoJSON w;
  w.SetOptimizePLinesSections(true);
  w.StartHeader(1, otPline);
  w.AddField("id", gfInteger, 0, 0);
  auto a = Part({{0, 0}, {1, 0}}), b = Part({{1, 0}, {2, 0}}), c = Part({{5, 5}, {6, 6}});
  // The line of the merged object is split once all its parts are in.
  w.AddObject(2, false, "1,2");
  w.AddSection(0, a);
  EXPECT_EQ(ExceptionText([&] { w.AddSection(0, b); }).rfind("Number of values must match", 0), 0u);
  AddObjectWithParts(w, {a, b, c}, "7");
  w.Close();
  EXPECT_NE(w.GeoJSON.find("{\"type\":\"MultiLineString\",\"coordinates\":[[[0,0],[1,0],[2,0]],[[5,5],[6,6]]]}"),
            std::string::npos)
      << w.GeoJSON;
  EXPECT_EQ(ParseText(w.GeoJSON), 1);
}

TEST_F(GeoJSONTest, RingIndexesThatBeginNoValidPolygonStillGiveValidGeometry) {
  TGISWriterGeoJSON w;
  w.StartHeader(1, otRegion);
  w.AddField("id", gfInteger, 0, 0);
  // Wound as outer rings and holes are written, so that they keep their order.
  auto ring = Part({{0, 0}, {4, 0}, {4, 4}, {0, 0}});
  auto hole = Part({{1, 1}, {2, 2}, {2, 1}, {1, 1}});
  const std::string r = "[[0,0],[4,0],[4,4],[0,0]]", h = "[[1,1],[2,2],[2,1],[1,1]]";
  // Without multiPolygon every later part is a hole, whatever its index.
  w.AddObject(2, false, "1");
  w.AddSection(0, ring);
  w.AddSection(0, hole);
  // With multiPolygon the first part begins a polygon even with an index above 0.
  w.AddObject(2, true, "2");
  w.AddSection(3, ring);
  w.AddSection(0, ring);
  w.Close();
  EXPECT_NE(w.GeoJSON.find("{\"type\":\"Polygon\",\"coordinates\":[" + r + "," + h + "]}"), std::string::npos);
  EXPECT_NE(w.GeoJSON.find("{\"type\":\"MultiPolygon\",\"coordinates\":[[" + r + "],[" + r + "]]}"),
            std::string::npos);
  EXPECT_EQ(ParseText(w.GeoJSON), 2);
}

TEST_F(GeoJSONTest, OuterRingsRunCounterClockwiseAndHolesClockwise) {
  // The squares and triangles, each wound both ways.
  const auto ccw = Part({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
  const auto cw = Part({{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}});
  const std::string ccwText = "[[0,0],[10,0],[10,10],[0,10],[0,0]]", cwText = "[[0,0],[0,10],[10,10],[10,0],[0,0]]";
  const auto holeCcw = Part({{2, 2}, {4, 2}, {4, 4}, {2, 2}});
  const auto holeCw = Part({{2, 2}, {4, 4}, {4, 2}, {2, 2}});
  const std::string holeCcwText = "[[2,2],[4,2],[4,4],[2,2]]", holeCwText = "[[2,2],[4,4],[4,2],[2,2]]";
  // Points on one line: no area, no orientation.
  const auto flat = Part({{0, 0}, {5, 0}, {9, 0}, {0, 0}});
  const std::string flatText = "[[0,0],[5,0],[9,0],[0,0]]";
  // A small ring far from the origin, as British National Grid places one.
  const auto far = Part({{400000.25, 100000.5}, {400000.25, 100001.5}, {400001.25, 100000.5}, {400000.25, 100000.5}});
  const std::string farText = "[[400000.25,100000.5],[400001.25,100000.5],[400000.25,100001.5],[400000.25,100000.5]]";
  struct Case {
    const char* what;
    bool multi;
    std::vector<std::pair<int32_t, TFloatPointArrayEx>> parts;
    std::string type, coordinates;
  };
  const std::vector<Case> cases = {
      {"counter-clockwise outer ring", false, {{0, ccw}}, "Polygon", "[" + ccwText + "]"},
      {"clockwise outer ring", false, {{0, cw}}, "Polygon", "[" + ccwText + "]"},
      {"hole wound clockwise", false, {{0, ccw}, {1, holeCw}}, "Polygon", "[" + ccwText + "," + holeCwText + "]"},
      {"hole wound counter-clockwise", false, {{0, cw}, {1, holeCcw}}, "Polygon",
       "[" + ccwText + "," + holeCwText + "]"},
      // Without multiPolygon every later part is a hole, whatever its index.
      {"later part of index 0", false, {{0, ccw}, {0, holeCcw}}, "Polygon", "[" + ccwText + "," + holeCwText + "]"},
      {"one ring of a multipolygon", true, {{0, cw}}, "MultiPolygon", "[[" + ccwText + "]]"},
      {"multipolygon", true, {{0, cw}, {1, holeCcw}, {1, holeCw}, {0, ccw}, {0, cw}, {1, holeCcw}}, "MultiPolygon",
       "[[" + ccwText + "," + holeCwText + "," + holeCwText + "],[" + ccwText + "],[" + ccwText + "," + holeCwText +
           "]]"},
      {"rings without area", false, {{0, flat}, {1, flat}}, "Polygon", "[" + flatText + "," + flatText + "]"},
      {"ring far from the origin", false, {{0, far}}, "Polygon", "[" + farText + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TGISWriterGeoJSON w;
    w.StartHeader(0, otRegion);
    w.AddObject(static_cast<int32_t>(c.parts.size()), c.multi, "");
    std::vector<std::pair<int32_t, TFloatPointArrayEx>> parts = c.parts;
    for (auto& [index, part] : parts) w.AddSection(index, part);
    w.Close();
    EXPECT_EQ(w.GeoJSON, std::string(R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)") +
                             R"("geometry":{"type":")" + c.type + R"(","coordinates":)" + c.coordinates + "}}]}");
    // The caller's parts are left as they came.
    for (size_t k = 0; k < parts.size(); ++k) EXPECT_EQ(parts[k].second, c.parts[k].second) << k;
    EXPECT_EQ(ParseText(w.GeoJSON), 1);
  }
}

TEST_F(GeoJSONTest, CallsOutOfOrderRaise) {
  TGISWriterGeoJSON w;
  EXPECT_EQ(ExceptionText([&] { w.AddPoint(1, 2, ""); }),
            "The GeoJSON output is not open: declare the table with StartHeader first");
  w.StartHeader(2, otPoint);
  w.AddField("a", gfChar, 10, 0);
  // Points need every field, like all objects; a name may serve once only.
  EXPECT_EQ(ExceptionText([&] { w.AddPoint(1, 2, "x,y"); }),
            "You are trying to add objects before all fields has been added");
  EXPECT_EQ(ExceptionText([&] { w.WriteObject(0, "x,y"); }),
            "You are trying to add objects before all fields has been added");
  EXPECT_EQ(ExceptionText([&] { w.AddField("a", gfInteger, 0, 0); }), "The field name \"a\" is declared twice");
  w.AddField("b", gfChar, 10, 0);
  EXPECT_EQ(ExceptionText([&] { w.AddField("c", gfChar, 10, 0); }), "You are trying to add more fields than declared");
  // Parts belong to polyline and region tables only.
  EXPECT_EQ(ExceptionText([&] { w.AddObject(1, false, "x,y"); }), "Objects with parts need a polyline or region table");
  w.AddObject(0, false, "x,y");
  w.Close();
  EXPECT_NE(w.GeoJSON.find("},\"geometry\":null}"), std::string::npos);
  EXPECT_EQ(ParseText(w.GeoJSON), 1);
  EXPECT_EQ(ExceptionText([&] { w.AddPoint(1, 2, "x,y"); }),
            "The GeoJSON output is not open: declare the table with StartHeader first");
}

TEST_F(GeoJSONTest, ATableThatCannotBeCreatedIsNeverOpen) {
  TGISWriterGeoJSON w;
  w.FileName = Name("missing/folder/t");
  EXPECT_THROW(w.StartHeader(1, otPoint), EFileStreamError);
  EXPECT_EQ(ExceptionText([&] { w.AddPoint(1, 2, "1"); }),
            "The GeoJSON output is not open: declare the table with StartHeader first");
  EXPECT_NO_THROW(w.Close());
  EXPECT_NO_THROW(w.Drop());
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(GeoJSONTest, DropDeletesTheOutput) {
  TGISWriterGeoJSON w;
  w.FileName = Name("dropped");
  w.StartHeader(1, otPoint);
  w.AddField("n", gfInteger, 0, 0);
  w.AddPoint(1, 2, "1");
  ASSERT_TRUE(fs::exists(dir / "dropped.geojson"));
  w.Drop();
  EXPECT_FALSE(fs::exists(dir / "dropped.geojson"));

  TGISWriterGeoJSON memory;
  memory.StartHeader(0, otPoint);
  memory.AddPoint(1, 2, "");
  memory.Drop();
  EXPECT_EQ(memory.GeoJSON, "");
}
