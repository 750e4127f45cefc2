// The GML writer: byte-exact collections and schemas against the golden
// copies for each kind of table, and the rules around them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "giswriter/lumo_giswriter_gml.h"
#include "writer_test_util.h"
#include "xml_test_util.h"

using namespace lumo;
using namespace writertest;
using namespace xmltest;
namespace fs = std::filesystem;

namespace {

// Gives each test an output folder, dir, through WriterFolderTest, and a shorthand for writing a
// golden table.
class GMLTest : public WriterFolderTest {
 protected:
  // The fill callback gets the writer after the header is declared with numFields fields of the
  // given kind, and adds the objects.
  void WriteGolden(const std::string& base, TObjectTypes kind, int32_t numFields,
                   const std::function<void(TGISWriterGML2&)>& fill) {
    // Each GML table is two files, the .xml collection and its .xsd schema, and both are compared
    // with their golden copies.
    WriteGoldenTable<TGISWriterGML2>(dir, base, {".xml", ".xsd"}, kind, numFields, fill);
  }
};

// The four numbers of the collection's bounding box.
std::vector<double> BoxOf(const std::string& xml) {
  // The tags repeat because the box holds two corners: the first X and Y give the minimum, the
  // next X and Y the maximum. Points (-1.5, 50), (2, 51.25) and (0.5, 50.5) give {-1.5, 50, 2,
  // 51.25}.
  return BoundsAfter(xml, {"<gml:X>", "<gml:Y>", "<gml:X>", "<gml:Y>"});
}

}  // namespace

TEST_F(GMLTest, PolylineTable) {
  WriteGolden("gml_pline", otPline, 8, [](TGISWriterGML2& w) {
    AddObjectWithParts(w, {Part({{-1.5, 50.25}, {2, 51.125}})}, Records()[0].Attrib());
    AddObjectWithParts(w, {Part({{0, 0}, {1, 0}}), Part({{5, 5}, {6, 6}, {7, 7.5}})}, Records()[1].Attrib());
    // An object with no parts, then a point on a polyline table; the golden copy shows what the
    // writer makes of each.
    w.AddObject(0, false, Records()[2].Attrib());
    w.AddLine(10, 20, 30, 40, Records()[0].Attrib());
    w.AddPoint(1, 2, "not on a polyline table");
  });
}

TEST_F(GMLTest, RegionTableWithHoles) {
  WriteGolden("gml_region", otRegion, 8, [](TGISWriterGML2& w) {
    w.epsg = 27700;
    const TFloatPointArrayEx outer = Part({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
    const TFloatPointArrayEx hole = Part({{1, 1}, {2, 1}, {2, 2}, {1, 1}});
    const TFloatPointArrayEx other = Part({{20, 20}, {30, 20}, {30, 30}, {20, 20}});
    // Parts with indexes 0, 1, 0: two polygon members, the first with a hole.
    w.AddObject(3, true, Records()[0].Attrib());
    const std::vector<std::pair<int32_t, TFloatPointArrayEx>> parts = {{0, outer}, {1, hole}, {0, other}};
    // The binding copies each pair out of the const list, so AddSection gets a part it may change.
    for (auto [index, part] : parts) w.AddSection(index, part);
    // A hole that comes first begins the polygon.
    w.AddObject(1, false, Records()[1].Attrib());
    // A copy of the const ring, passed as the part of the second object.
    TFloatPointArrayEx p = other;
    w.AddSection(1, p);
    // A region object without parts.
    w.AddObject(0, false, Records()[2].Attrib());
  });
}

TEST_F(GMLTest, PointTable) {
  WriteGolden("gml_point", otPoint, 8, [](TGISWriterGML2& w) {
    for (size_t k = 0; k < Records().size(); ++k) w.AddPoint(-1.5 + k, 50.125 + k, Records()[k].Attrib());
    // A point table object added with no coordinates.
    w.AddObject(0, false, Records()[0].Attrib());
  });
}

TEST_F(GMLTest, TableWithoutFieldsOrGeometry) {
  // No fields: the schema is complete all the same.
  WriteGolden("gml_none", otNone, 0, [](TGISWriterGML2& w) {
    w.AddObject(0, false, "");
    w.AddObject(0, false, "");
  });
  const std::string xml = ReadAll(dir / "gml_none.xml");
  // No geometry column is declared when the table has no object kind.
  EXPECT_EQ(xml.find("_SHAPE_"), std::string::npos);
  // With no coordinate written, the box keeps all four values at 0.
  EXPECT_EQ(BoxOf(xml), (std::vector<double>{0, 0, 0, 0}));
}

TEST_F(GMLTest, TableClosedBeforeItsLastFieldLeavesNeitherFile) {
  TGISWriterGML2 w;
  w.FileName = (dir / "short").string();
  w.StartHeader(3, otPoint);
  w.AddField("ID", gfInteger, 0, 0);
  // The header promised 3 fields and only 1 came, so Close raises instead of finishing the table.
  EXPECT_NE(ExceptionText([&] { w.Close(); }).find("only 1 of its 3 fields"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "short.xsd"));
  EXPECT_FALSE(fs::exists(dir / "short.xml"));
}

TEST_F(GMLTest, FileNameBecomesAValidElementName) {
  TGISWriterGML2 w;
  w.FileName = (dir / "3 links&more").string();
  w.StartHeader(0, otPoint);
  w.AddPoint(1, 2, "");
  w.Close();
  const std::string xml = ReadAll(dir / "3 links&more.xml");
  // The name "3 links&more" becomes "_3_links_more": the leading digit gets an underscore in
  // front, and the space and the ampersand each become an underscore.
  EXPECT_NE(xml.find("<gml:featureMember><_3_links_more><_SHAPE_>"), std::string::npos);
  EXPECT_NE(xml.find(std::string("xmlns=\"") + NamespaceBase + "_3_links_more\""), std::string::npos);
  // The schema location keeps the file name itself, percent-encoded: the space becomes %20 and the
  // ampersand %26.
  EXPECT_NE(
      xml.find(std::string("xsi:schemaLocation=\"") + NamespaceBase + "_3_links_more 3%20links%26more.xsd\""),
      std::string::npos);
  const std::string xsd = ReadAll(dir / "3 links&more.xsd");
  EXPECT_NE(xsd.find("<element name=\"_3_links_more\" type=\"wfs:_3_links_moreType\""), std::string::npos);
  for (const char* ext : {".xml", ".xsd"})
    EXPECT_EQ(XmlLintComplaints(dir / ("3 links&more" + std::string(ext))), "");
}

TEST_F(GMLTest, BoundsEncloseThePoints) {
  struct Case {
    std::vector<TFloatPoint> points;
    // An empty box means the exact digits are left open, and only the enclosing is checked.
    std::vector<double> box;  // as the finished file holds it; empty: only enclosing
  };
  const std::vector<Case> cases = {
      {{{-1.5, 50}, {2, 51.25}, {0.5, 50.5}}, {-1.5, 50, 2, 51.25}},
      // Values of more digits than their places hold round outwards.
      {{{-179.123456789012, 0.1234567890123456}, {0.1234567890123456, 1.0000000000000002}}, {}},
      {{{1E-20, -1E-20}, {523456.7890123456, 3.3333333333333335}}, {}},
      // Values whose text has no decimals left.
      {{{99999999999999.97, -12345678901234.5}}, {}},
      {{{1E15, -9999999999999.97}, {1234567890123456.5, -1}}, {}},
  };
  for (const Case& c : cases) {
    TGISWriterGML2 w;
    w.FileName = (dir / "box").string();
    w.StartHeader(0, otPoint);
    for (const TFloatPoint& p : c.points) w.AddPoint(p.x, p.y, "");
    w.Close();
    const std::vector<double> box = BoxOf(ReadAll(dir / "box.xml"));
    if (!c.box.empty()) {
      EXPECT_EQ(box, c.box);
    }
    // Every case must hold all its points inside the box as it was read back from the file.
    ExpectBoxEncloses(box, c.points);
  }
}

TEST_F(GMLTest, FieldNamesMustBeXmlNames) {
  TGISWriterGML2 w;
  w.FileName = (dir / "names").string();
  w.StartHeader(3, otPoint);
  // Refused names: a leading digit, a space, a colon, the empty name and a markup character.
  for (const char* bad : {"1st", "a b", "x:y", "", "a<b"}) {
    EXPECT_EQ(ExceptionText([&] { w.AddField(bad, gfChar, 10, 0); }),
              "The field name \"" + std::string(bad) + "\" is not a valid XML element name");
  }
  // The refused calls take no field slot, so the second slot is still unnamed.
  EXPECT_EQ(w.FieldInfo()[1].Name, "");
  // Non-ASCII letters are allowed in element names.
  w.AddField(
      "Stra\xC3\x9F"
      "e",
      gfChar, 10, 0);
  w.AddField("\xCE\xBF\xCE\xB4\xCF\x8C\xCF\x82", gfChar, 10, 0);
  // Underscore, hyphen, dot and digit after the first character are allowed.
  w.AddField("_a-b.c9", gfChar, 10, 0);
  w.AddPoint(1, 2, "x,y,z");
  w.Close();
  for (const char* ext : {".xml", ".xsd"})
    EXPECT_EQ(XmlLintComplaints(dir / ("names" + std::string(ext))), "");
}
