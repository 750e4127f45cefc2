// The GPX writer: byte-exact files against the golden copies, and the rules
// around them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "giswriter/lumo_giswriter_gpx.h"
#include "writer_test_util.h"
#include "xml_test_util.h"

using namespace lumo;
using namespace writertest;
using namespace xmltest;
namespace fs = std::filesystem;

namespace {

class GPXTest : public WriterFolderTest {
 protected:
  // The fill callback adds the objects once the header with numFields fields of the given kind is
  // declared.
  void WriteGolden(const std::string& base, TObjectTypes kind, int32_t numFields,
                   const std::function<void(TGISWriterGPX&)>& fill) {
    // A GPX table is a single file, compared with its golden copy.
    WriteGoldenTable<TGISWriterGPX>(dir, base, {".gpx"}, kind, numFields, fill);
  }
};

// The four numbers of the metadata bounds.
std::vector<double> BoundsOf(const std::string& gpx) {
  // The four bounds come in the order longitude, latitude, longitude, latitude: min x, min y, max
  // x, max y.
  return BoundsAfter(gpx, {"minlon=\"", "minlat=\"", "maxlon=\"", "maxlat=\""});
}

}  // namespace

TEST_F(GPXTest, WaypointTable) {
  WriteGolden("gpx_point", otPoint, 8, [](TGISWriterGPX& w) {
    // With three records the waypoints run from (-1.5, 50.125) to (0.5, 52.125).
    for (size_t k = 0; k < Records().size(); ++k) w.AddPoint(-1.5 + k, 50.125 + k, Records()[k].Attrib());
    // A route among the waypoints; objects of no part or of two leave no trace.
    AddObjectWithParts(w, {Part({{0.5, 51}, {0.75, 51.5}, {1, 51.25}})}, Records()[0].Attrib());
    w.AddObject(0, false, "not even split");
    AddObjectWithParts(w, {Part({{0, 0}, {1, 1}}), Part({{5, 5}, {6, 6}})}, "not even split");
    // Three waypoints and the one-part route are counted: 3 + 1 = 4.
    EXPECT_EQ(w.WrittenRecords(), 4);
  });
  // The waypoints reach only 0.5 in longitude, so the maximum of 1 comes from the route's point
  // (1, 51.25).
  EXPECT_EQ(BoundsOf(ReadAll(dir / "gpx_point.gpx")), (std::vector<double>{-1.5, 50.125, 1, 52.125}));
}

TEST_F(GPXTest, RouteTable) {
  WriteGolden("gpx_pline", otPline, 8, [](TGISWriterGPX& w) {
    AddObjectWithParts(w, {Part({{-1.5, 50.25}, {2, 51.125}})}, Records()[1].Attrib());
    w.AddLine(10, 20, 30, 40, Records()[2].Attrib());
    // Parts that join count as one.
    w.SetOptimizePLinesSections(true);
    // The second part begins at (1, 0), where the first ends, so the two are joined into one
    // route.
    AddObjectWithParts(w, {Part({{0, 0}, {1, 0}}), Part({{1, 0}, {2, 0.5}})}, Records()[0].Attrib());
    w.AddPoint(1, 2, "not on a polyline table");
  });
}

TEST_F(GPXTest, TableWithoutFields) {
  WriteGolden("gpx_none", otPoint, 0, [](TGISWriterGPX& w) { w.AddPoint(1, 2, ""); });
}

TEST_F(GPXTest, EmptyFileKeepsItsPlaceholders) {
  TGISWriterGPX w;
  w.FileName = (dir / "empty").string();
  // The table has no object kind, so the point below is written nowhere and the bounds stay unset.
  w.StartHeader(0, otNone);
  w.AddPoint(1, 2, "");  // not a point table
  w.Close();
  const std::string gpx = ReadAll(dir / "empty.gpx");
  // The unset bounds are written as zeros with 14 decimals.
  EXPECT_NE(gpx.find("minlon=\"0.00000000000000\" minlat=\"0.00000000000000\" maxlon=\"0.00000000000000\""),
            std::string::npos);
  // The file closes with a CRLF line break before the root end tag.
  EXPECT_EQ(gpx.substr(gpx.size() - 8), "\r\n</gpx>");
  EXPECT_EQ(XmlLintComplaints(dir / "empty.gpx"), "");
}

TEST_F(GPXTest, BoundsEncloseThePoints) {
  const std::vector<TFloatPoint> points = {{-179.123456789012, 0.1234567890123456},
                                           {0.1234567890123456, -1E-20},
                                           {1.0000000000000002, 89.99999999999999}};
  TGISWriterGPX w;
  w.FileName = (dir / "box").string();
  w.StartHeader(0, otPoint);
  for (const TFloatPoint& p : points) w.AddPoint(p.x, p.y, "");
  w.Close();
  ExpectBoxEncloses(BoundsOf(ReadAll(dir / "box.gpx")), points);
  EXPECT_EQ(XmlLintComplaints(dir / "box.gpx"), "");
}

TEST_F(GPXTest, CoordinatesAreDecimalsWithoutExponent) {
  TGISWriterGPX w;
  w.FileName = (dir / "tiny").string();
  w.StartHeader(0, otPoint);
  // Both values would print with an exponent in scientific form.
  w.AddPoint(1E-7, -2.5E-9, "");
  w.Close();
  const std::string gpx = ReadAll(dir / "tiny.gpx");
  // The coordinates are written as plain decimals: 1E-7 gives 0.0000001 and -2.5E-9 gives
  // -0.0000000025.
  EXPECT_NE(gpx.find("<wpt lon=\"0.0000001\" lat=\"-0.0000000025\">"), std::string::npos) << gpx;
  EXPECT_EQ(gpx.find("E-"), std::string::npos) << gpx;
  EXPECT_EQ(XmlLintComplaints(dir / "tiny.gpx"), "");
}

TEST_F(GPXTest, ExtensionNamesMustBeXmlNames) {
  TGISWriterGPX w;
  w.FileName = (dir / "names").string();
  w.StartHeader(2, otPoint);
  // Refused names: a leading digit, a space, a prefixed name and an ampersand.
  for (const char* bad : {"9lives", "two words", "lumo4:x", "a&b"}) {
    EXPECT_EQ(ExceptionText([&] { w.AddField(bad, gfChar, 10, 0); }),
              "The field name \"" + std::string(bad) + "\" is not a valid XML element name");
  }
  w.AddField("\xE5\x90\x8D\xE5\x89\x8D", gfChar, 10, 0);
  w.AddField(
      "Stra\xC3\x9F"
      "e",
      gfChar, 10, 0);
  w.AddPoint(1, 2, "x,y");
  w.Close();
  // A valid field name becomes an element under the lumo4 prefix, indented four spaces and ended
  // with CRLF.
  EXPECT_NE(ReadAll(dir / "names.gpx")
                .find("    <lumo4:\xE5\x90\x8D\xE5\x89\x8D>x</lumo4:\xE5\x90\x8D\xE5\x89\x8D>\r\n"),
            std::string::npos);
  EXPECT_EQ(XmlLintComplaints(dir / "names.gpx"), "");
}
