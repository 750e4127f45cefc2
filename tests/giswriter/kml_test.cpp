// The KML writer: byte-exact documents against the golden copies for each
// kind of table, and the rules around them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "giswriter/lumo_giswriter_kml.h"
#include "writer_test_util.h"
#include "xml_test_util.h"

using namespace lumo;
using namespace writertest;
using namespace xmltest;
namespace fs = std::filesystem;

namespace {

// The OGC KML 2.2 schema with the Atom and xAL schemas it imports, as a
// Debian package ships it (scripts/setup installs it).
constexpr char kKmlSchema[] = "/usr/share/python3-mapproxy/test/schemas/kml/2.2.0/ogckml22.xsd";

// Schema validation is optional: each test still compares its output and checks it is well-formed,
// and adds the schema check only when this file is present.
bool HaveKmlSchema() { return fs::exists(kKmlSchema); }

// What xmllint says about a document against the KML 2.2 schema; empty when
// it validates.
std::string KmlSchemaComplaints(const fs::path& file) {
  // Output and status come from one shell command; 2>&1 merges xmllint's stderr into the returned
  // text. A zero status gives "". A failure with no output still gives a non-empty message naming
  // the status, so EXPECT_EQ against "" fails either way.
  int status;
  const std::string out =
      CommandOutput(std::string("xmllint --noout --schema '") + kKmlSchema + "' '" + file.string() + "' 2>&1", status);
  return status == 0 ? "" : out.empty() ? "xmllint failed with status " + std::to_string(status) : out;
}

// The names of the child elements of the document's only placemark, in order.
std::vector<std::string> PlacemarkChildren(const fs::path& file) {
  // local-name() matches the element whatever namespace prefix the document binds to KML.
  const std::string children = "//*[local-name()=\"Placemark\"]/*";
  // std::stoi throws if xmllint prints something other than a number, for example when the file is
  // not readable XML.
  const int count = std::stoi(XmlLintString(file, "count(" + children + ")"));
  std::vector<std::string> names;
  // XPath positions start at 1, so k runs from 1 to count. With one placemark, children + "[k]"
  // selects its k-th child.
  for (int k = 1; k <= count; ++k)
    names.push_back(XmlLintString(file, "local-name(" + children + "[" + std::to_string(k) + "])"));
  return names;
}

// Fixture that writes a golden table and, where the schema is installed, also validates that table
// against KML 2.2.
class KMLTest : public WriterFolderTest {
 protected:
  // Passes the base name, the single ".kml" extension, the table kind, the field count and the
  // fill callback to WriteGoldenTable. It then validates the written file dir/base.kml.
  void WriteGolden(const std::string& base, TObjectTypes kind, int32_t numFields,
                   const std::function<void(TGISWriterKML2&)>& fill) {
    WriteGoldenTable<TGISWriterKML2>(dir, base, {".kml"}, kind, numFields, fill);
    if (HaveKmlSchema()) {
      EXPECT_EQ(KmlSchemaComplaints(dir / (base + ".kml")), "");
    }
  }
};

}  // namespace

// The golden copy fixes the output for one-part and two-part objects, an object without parts,
// lines from AddLine and AddLine2, and a point sent to a polyline table.
TEST_F(KMLTest, PolylineTable) {
  WriteGolden("kml_pline", otPline, 8, [](TGISWriterKML2& w) {
    AddObjectWithParts(w, {Part({{-1.5, 50.25}, {2, 51.125}})}, Records()[0].Attrib());
    AddObjectWithParts(w, {Part({{0, 0}, {1, 0}}), Part({{5, 5}, {6, 6}, {7, 7.5}})}, Records()[1].Attrib());
    w.AddObject(0, false, Records()[2].Attrib());
    // Only the colour counts, and only its lower 24 bits.
    w.Pen = TMIPen{5, 3, 0};
    w.AddLine(10, 20, 30, 40, Records()[0].Attrib());
    w.Pen.Color = 0xAB00FF00;
    // These coordinates sit at the edges of precision (1E-7, and 179.999999999999 with twelve
    // decimals), so the golden copy pins how the writer formats them.
    w.AddLine2(TFloatPoint{-0.5, 1E-7}, TFloatPoint{179.999999999999, -89.5}, Records()[1].Attrib());
    w.AddPoint(1, 2, "not on a polyline table");
  });
}

TEST_F(KMLTest, RegionTableWithHoles) {
  WriteGolden("kml_region", otRegion, 8, [](TGISWriterKML2& w) {
    const TFloatPointArrayEx outer = Part({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
    const TFloatPointArrayEx hole = Part({{1, 1}, {2, 1}, {2, 2}, {1, 1}});
    const TFloatPointArrayEx hole2 = Part({{5, 5}, {6, 5}, {6, 6}, {5, 5}});
    const TFloatPointArrayEx other = Part({{20, 20}, {30, 20}, {30, 30}, {20, 20}});
    // Parts with indexes 0, 1, 1, 0, 1: two polygons, with two holes and one.
    w.AddObject(5, true, Records()[0].Attrib());
    const std::vector<std::pair<int32_t, TFloatPointArrayEx>> parts = {
        {0, outer}, {1, hole}, {1, hole2}, {0, other}, {1, hole}};
    // The structured binding copies each pair, so part is a modifiable copy of the const ring.
    for (auto [index, part] : parts) w.AddSection(index, part);
    w.Brush.fg_color = 0x12345678;
    // A hole that comes first begins the polygon.
    w.AddObject(1, false, Records()[1].Attrib());
    // As in the loop above, AddSection is handed a modifiable copy of a const part.
    TFloatPointArrayEx p = other;
    w.AddSection(1, p);
    // A record with no parts, on a region table.
    w.AddObject(0, false, Records()[2].Attrib());
  });
}

TEST_F(KMLTest, PointTable) {
  WriteGolden("kml_point", otPoint, 8, [](TGISWriterKML2& w) {
    w.Symbol = TMISymbol{34, 255, 20};  // plays no part
    // One point per record, each shifted by k: k = 0 gives (-1.5, 50.125) and k = 1 gives (-0.5,
    // 51.125).
    for (size_t k = 0; k < Records().size(); ++k) w.AddPoint(-1.5 + k, 50.125 + k, Records()[k].Attrib());
    // A record without a point, on a point table.
    w.AddObject(0, false, Records()[0].Attrib());
    w.AddLine(0, 0, 1, 1, "not on a point table");
  });
}

// With no fields and no geometry, each AddObject still counts, so two calls give two written
// records.
TEST_F(KMLTest, TableWithoutFieldsOrGeometry) {
  WriteGolden("kml_none", otNone, 0, [](TGISWriterKML2& w) {
    w.AddObject(0, false, "");
    w.AddObject(0, false, "");
    EXPECT_EQ(w.WrittenRecords(), 2);
  });
}

// The file name carries &, < and >. The name element must hold them escaped, and the writer adds
// ".kml" to FileName, as the path read back shows.
TEST_F(KMLTest, DocumentNameAndIconAreEscaped) {
  TGISWriterKML2 w;
  w.FileName = (dir / "a&b <c>").string();
  w.PointIconUrl = "http://example.org/icon.png?a=1&b=2";
  w.StartHeader(0, otPoint);
  w.AddPoint(1, 2, "");
  w.Close();
  const std::string kml = ReadAll(dir / "a&b <c>.kml");
  EXPECT_NE(kml.find("<name>a&amp;b &lt;c&gt;</name>"), std::string::npos);
  EXPECT_NE(kml.find("<href>http://example.org/icon.png?a=1&amp;b=2</href>"), std::string::npos);
  EXPECT_EQ(XmlLintComplaints(dir / "a&b <c>.kml"), "");
}

// A refused object with parts leaves the writer usable: a plain object is still accepted, and the
// closed document is well-formed. Both kinds reuse the file name "parts", so the second kind
// overwrites the first.
TEST_F(KMLTest, PartsOnlyInPolylineAndRegionTables) {
  for (TObjectTypes kind : {otPoint, otNone}) {
    TGISWriterKML2 w;
    w.FileName = (dir / "parts").string();
    w.StartHeader(0, kind);
    EXPECT_EQ(ExceptionText([&] { w.AddObject(1, false, ""); }),
              "Objects with parts need a polyline or region table");
    w.AddObject(0, false, "");
    w.Close();
    EXPECT_EQ(XmlLintComplaints(dir / "parts.kml"), "");
  }
}

TEST_F(KMLTest, PlacemarkElementsComeInTheOrderOfKml22) {
  // KML 2.2 fixes the order of a placemark's elements: name, description,
  // the style (a reference or an inline style), then the geometry.
  struct Case {
    const char* name;
    TObjectTypes kind;
    int32_t fields;
    bool ownColour;  // a pen or brush of its own: an inline style
    // Declared part count for AddObject; -1 means the case writes its record with AddPoint
    // instead.
    int32_t parts;
    std::vector<std::string> children;
  };
  // Read across the cases: with no fields there is no description element, with no parts there is
  // no geometry, an own pen or brush turns styleUrl into Style, and a point table gives Point
  // rather than MultiGeometry.
  const std::vector<Case> cases = {
      {"pline", otPline, 8, false, 1, {"name", "description", "styleUrl", "MultiGeometry"}},
      {"pline_inline", otPline, 8, true, 2, {"name", "description", "Style", "MultiGeometry"}},
      {"pline_no_parts", otPline, 8, true, 0, {"name", "description", "Style"}},
      {"pline_no_fields", otPline, 0, false, 1, {"name", "styleUrl", "MultiGeometry"}},
      {"region", otRegion, 8, false, 1, {"name", "description", "styleUrl", "MultiGeometry"}},
      {"region_inline", otRegion, 8, true, 2, {"name", "description", "Style", "MultiGeometry"}},
      {"region_no_parts", otRegion, 8, false, 0, {"name", "description", "styleUrl"}},
      {"point", otPoint, 8, false, -1, {"name", "description", "styleUrl", "Point"}},
      {"none", otNone, 8, false, 0, {"name", "description"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGISWriterKML2 w;
    w.FileName = (dir / c.name).string();
    if (c.ownColour) {
      // Set before StartHeader; in every case with ownColour the expected children hold an inline
      // Style instead of a styleUrl.
      w.Pen.Color = 0x00FF00;
      w.Brush.fg_color = 0x123456;
    }
    w.StartHeader(c.fields, c.kind);
    // Only two field counts occur: 8, filled by AddTestFields with the matching Records() line,
    // and 0, with an empty attribute line.
    if (c.fields == 8) AddTestFields(w);
    const std::string attrib = c.fields == 8 ? Records()[0].Attrib() : "";
    if (c.parts < 0) {
      w.AddPoint(1, 2, attrib);
    } else {
      w.AddObject(c.parts, false, attrib);
      // Each declared part gets a closed ring at section index k. By the rule in
      // RegionTableWithHoles, region_inline's indexes 0 and 1 make one polygon with one hole.
      for (int32_t k = 0; k < c.parts; ++k) {
        auto ring = Part({{0, 0}, {4, 0}, {4, 4}, {0, 0}});
        w.AddSection(k, ring);
      }
    }
    w.Close();
    const fs::path file = dir / (std::string(c.name) + ".kml");
    EXPECT_EQ(XmlLintComplaints(file), "");
    EXPECT_EQ(PlacemarkChildren(file), c.children);
    if (HaveKmlSchema()) {
      EXPECT_EQ(KmlSchemaComplaints(file), "");
    }
  }
  // The skip comes last, so a missing schema marks the test skipped only after all cases have been
  // checked without it.
  if (!HaveKmlSchema()) GTEST_SKIP() << "no KML 2.2 schema at " << kKmlSchema << " to validate against";
}
