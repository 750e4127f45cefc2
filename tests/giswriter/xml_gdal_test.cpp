// KML, GML and GPX tables read back by GDAL's drivers, independent readers:
// layer names, field values, geometries and coordinate systems.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "giswriter/lumo_giswriter_gml.h"
#include "giswriter/lumo_giswriter_gpx.h"
#include "giswriter/lumo_giswriter_kml.h"
#include "giswriter/lumo_giswriter_xml.h"
#include "lumo/lumo_functions.h"
#include "writer_test_util.h"
#include "xml_test_util.h"

using namespace lumo;
using namespace writertest;
namespace fs = std::filesystem;

namespace {

// One test record: the five attribute texts in field order, the parts handed to AddSection as
// (index, points) pairs, and the WKT that GDAL should return once Z is dropped.
struct Feature {
  std::string id, name, speed, opened, oneway;
  // Going by the region WKT, index 0 starts a new polygon and index 1 adds an inner ring to the
  // polygon before it.
  std::vector<std::pair<int32_t, TFloatPointArrayEx>> parts;  // index and points
  std::string wkt;                                            // the geometry GDAL should read
};

// Quotes the five values in DeclareFields order, so the k-th value lands in the k-th declared
// field.
std::string Attrib(const Feature& f) {
  return xmltest::QuotedLine({f.id, f.name, f.speed, f.opened, f.oneway});
}

// Three polylines. The second has two parts and so becomes a two-member multi-line. The names
// carry markup, quotes, a tab, a control byte and multi-byte UTF-8, and the second record has an
// empty date. The vector is static, so the references and pointers that tests keep stay valid.
const std::vector<Feature>& Lines() {
  static const std::vector<Feature> features = {
      {"1",
       "Caf\xC3\xA9 <Street> & \"Lane\"",
       "48.25",
       "20240131",
       "T",
       {{0, Part({{-1.5, 50.25}, {-1.25, 50.5}, {-1, 50.75}})}},
       "MULTILINESTRING ((-1.5 50.25,-1.25 50.5,-1 50.75))"},
      {"2",
       "\xCE\xB1\xCE\xB2\xCE\xB3 \xE6\x9D\xB1\xE4\xBA\xAC",
       "0.5",
       "",
       "n",
       {{0, Part({{0, 51}, {0.5, 51}})}, {0, Part({{1, 52}, {1.5, 52.25}})}},
       "MULTILINESTRING ((0 51,0.5 51),(1 52,1.5 52.25))"},
      {"3",
       "tab\there, bell\x07 gone",
       "-3.5",
       "19991231",
       "F",
       {{0, Part({{2.125, 49.5}, {2.25, 49.75}})}},
       "MULTILINESTRING ((2.125 49.5,2.25 49.75))"},
  };
  return features;
}

// The first region has an outer ring with a hole, followed by a second polygon. That gives three
// parts in two polygons, as its MULTIPOLYGON shows.
const std::vector<Feature>& Regions() {
  static const std::vector<Feature> features = {
      {"1",
       "Field <A>",
       "1",
       "20240229",
       "Y",
       {{0, Part({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}})},
        {1, Part({{2, 2}, {4, 2}, {4, 4}, {2, 2}})},
        {0, Part({{20, 20}, {30, 20}, {30, 30}, {20, 20}})}},
       "MULTIPOLYGON (((0 0,10 0,10 10,0 10,0 0),(2 2,4 2,4 4,2 2)),((20 20,30 20,30 30,20 20)))"},
      {"2",
       "Wood & Heath",
       "2",
       "",
       "N",
       {{0, Part({{40, 40}, {41, 40}, {41, 41}, {40, 40}})}},
       "MULTIPOLYGON (((40 40,41 40,41 41,40 40)))"},
  };
  return features;
}

// Five fields, matching the 5 passed to StartHeader. Speed holds 8 digits with 2 decimals.
void DeclareFields(TGISWriter& w) {
  w.AddField("ID", gfInteger, 0, 0);
  w.AddField("Name", gfChar, 60, 0);
  w.AddField("Speed", gfDecimal, 8, 2);
  w.AddField("Opened", gfDate, 0, 0);
  w.AddField("Oneway", gfLogical, 0, 0);
}

// Calls the writer in the order it expects: file name, header, fields, then each object with its
// sections, then Close. The object gets its part count and is flagged multi only when it has more
// than one part.
void WriteTable(TGISWriter& w, const std::string& fileName, TObjectTypes kind,
                const std::vector<Feature>& features) {
  w.FileName = fileName;
  w.StartHeader(5, kind);
  DeclareFields(w);
  for (const Feature& f : features) {
    w.AddObject(static_cast<int32_t>(f.parts.size()), f.parts.size() > 1, Attrib(f));
    for (auto [index, part] : f.parts) w.AddSection(index, part);
  }
  w.Close();
}

// The one-driver, null-ended list stops any other registered driver from claiming the file.
// GDALAllRegister is called on every open, so each test can open files without any setup of its
// own.
GDALDatasetUniquePtr OpenVector(const fs::path& file, const char* driver,
                                const char* const* options = nullptr) {
  GDALAllRegister();
  const char* drivers[] = {driver, nullptr};
  return GDALDatasetUniquePtr(
      GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, options, nullptr));
}

// The layer's reference is const, so a copy is identified. AutoIdentifyEPSG sets the authority
// code that GetAuthorityCode then reads, and the ASSERT stops only this helper.
void ExpectEpsg(OGRLayer* layer, const char* code) {
  const OGRSpatialReference* srs = layer->GetSpatialRef();
  ASSERT_NE(srs, nullptr);
  OGRSpatialReference copy(*srs);
  copy.AutoIdentifyEPSG();
  EXPECT_STREQ(copy.GetAuthorityCode(nullptr), code);
}

// Drops Z so that a writer or reader that adds heights still compares equal. It then parses the
// expected WKT and tests geometric equality rather than text, so differences in number formatting
// do not count.
void ExpectGeometry(const OGRFeature& feature, const std::string& wkt) {
  const OGRGeometry* g = feature.GetGeometryRef();
  ASSERT_NE(g, nullptr);
  std::unique_ptr<OGRGeometry> flat(g->clone());
  flat->flattenTo2D();
  OGRGeometry* expected = nullptr;
  ASSERT_EQ(OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &expected), OGRERR_NONE);
  // createFromWkt hands ownership of the new geometry to the caller; owner frees it.
  std::unique_ptr<OGRGeometry> owner(expected);
  // Multi-geometries of one member may come back as the member itself.
  if (flat->getGeometryType() != expected->getGeometryType()) {
    // forceTo takes ownership of the geometry it is given and returns the converted one. Hence
    // release, then reset with the result, for example a LINESTRING turned into a one-member
    // MULTILINESTRING.
    flat.reset(OGRGeometryFactory::forceTo(flat.release(), expected->getGeometryType()));
  }
  EXPECT_TRUE(flat->Equals(expected)) << flat->exportToWkt() << " is not " << wkt;
}

// The text of a value as the writers' attribute-line rules make it: without
// the characters XML cannot hold.
std::string Cleaned(const std::string& s) {
  // Keeps the tab and every byte from 0x20 up, which includes all UTF-8 lead and continuation
  // bytes, and drops the other controls. For example "tab\there, bell\x07 gone" becomes
  // "tab\there, bell gone".
  std::string out;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
  return out;
}

// dir, the folder every test writes into, comes from WriterFolderTest.
class XMLReadBack : public WriterFolderTest {};

}  // namespace

// The placemark name holds "Record: " plus the zero-based record number, and the attribute values
// appear only in the HTML description. Both KML drivers must return features in written order.
TEST_F(XMLReadBack, KmlPlacemarksWithBothDrivers) {
  TGISWriterKML2 w;
  WriteTable(w, (dir / "roads").string(), otPline, Lines());
  // A file that xmllint rejects would make any GDAL result meaningless, so it is checked first.
  EXPECT_EQ(xmltest::XmlLintComplaints(dir / "roads.kml"), "");
  for (const char* driver : {"KML", "LIBKML"}) {
    SCOPED_TRACE(driver);
    GDALDatasetUniquePtr ds = OpenVector(dir / "roads.kml", driver);
    ASSERT_TRUE(ds);
    ASSERT_EQ(ds->GetLayerCount(), 1);
    OGRLayer* layer = ds->GetLayer(0);
    // The layer is named after the file name without its folder and extension.
    EXPECT_STREQ(layer->GetName(), "roads");
    ExpectEpsg(layer, "4326");
    size_t k = 0;
    for (const auto& feature : *layer) {
      // Stops before indexing Lines() if a reader returns more features than were written; the
      // count check after the loop catches fewer.
      ASSERT_LT(k, Lines().size());
      const Feature& f = Lines()[k];
      EXPECT_EQ(std::string(feature->GetFieldAsString("Name")), "Record: " + std::to_string(k));
      // The description is HTML: its values are escaped text.
      const std::string description = feature->GetFieldAsString("description");
      // GDAL returns the description with its XML escaping undone, so the HTML escaping of the
      // name is still present. The expected value therefore escapes the cleaned name once, for
      // example "<Street>" becomes "&lt;Street&gt;".
      EXPECT_NE(description.find("ID: " + f.id + "<br>Name: " + XmlEscape(Cleaned(f.name)) +
                                 "<br>Speed: " + f.speed + "<br>"),
                std::string::npos)
          << description;
      ExpectGeometry(*feature, f.wkt);
      ++k;
    }
    EXPECT_EQ(k, Lines().size());
  }
}

// Only LIBKML is asked. The first region must come back with its inner ring and its second
// polygon.
TEST_F(XMLReadBack, KmlPolygonsWithHoles) {
  TGISWriterKML2 w;
  WriteTable(w, (dir / "areas").string(), otRegion, Regions());
  EXPECT_EQ(xmltest::XmlLintComplaints(dir / "areas.kml"), "");
  GDALDatasetUniquePtr ds = OpenVector(dir / "areas.kml", "LIBKML");
  ASSERT_TRUE(ds);
  OGRLayer* layer = ds->GetLayer(0);
  size_t k = 0;
  for (const auto& feature : *layer) {
    ASSERT_LT(k, Regions().size());
    ExpectGeometry(*feature, Regions()[k++].wkt);
  }
  EXPECT_EQ(k, Regions().size());
}

// Each table is written with its own EPSG code. The GML writer produces a .xml data file and a
// .xsd schema, and the schema gives GDAL the field types checked below.
TEST_F(XMLReadBack, GmlFeaturesWithTheirSchema) {
  struct Table {
    std::string name;
    TObjectTypes kind;
    const std::vector<Feature>* features;
    int32_t epsg;
    const char* code;
  };
  const std::vector<Table> tables = {{"roads", otPline, &Lines(), 4326, "4326"},
                                     {"areas", otRegion, &Regions(), 27700, "27700"}};
  for (const Table& t : tables) {
    SCOPED_TRACE(t.name);
    TGISWriterGML2 w;
    w.epsg = t.epsg;
    WriteTable(w, (dir / t.name).string(), t.kind, *t.features);
    // Both the data file and the schema must be well-formed.
    for (const char* ext : {".xml", ".xsd"}) EXPECT_EQ(xmltest::XmlLintComplaints(dir / (t.name + ext)), "");
    // With the schema at hand GDAL looks for the coordinate system only when asked.
    const char* options[] = {"FORCE_SRS_DETECTION=YES", nullptr};
    GDALDatasetUniquePtr ds = OpenVector(dir / (t.name + ".xml"), "GML", options);
    ASSERT_TRUE(ds);
    ASSERT_EQ(ds->GetLayerCount(), 1);
    OGRLayer* layer = ds->GetLayer(0);
    EXPECT_STREQ(layer->GetName(), t.name.c_str());
    ExpectEpsg(layer, t.code);
    OGRFeatureDefn* defn = layer->GetLayerDefn();
    struct Field {
      const char* name;
      OGRFieldType type;
    };
    // The expected reading of the writer's types: decimal as real, date as date, and the logical
    // Oneway as an integer.
    const Field fields[] = {{"ID", OFTInteger},
                            {"Name", OFTString},
                            {"Speed", OFTReal},
                            {"Opened", OFTDate},
                            {"Oneway", OFTInteger}};
    ASSERT_EQ(defn->GetFieldCount(), 5);
    for (int k = 0; k < 5; ++k) {
      EXPECT_STREQ(defn->GetFieldDefn(k)->GetNameRef(), fields[k].name);
      EXPECT_EQ(defn->GetFieldDefn(k)->GetType(), fields[k].type) << fields[k].name;
    }
    size_t k = 0;
    for (const auto& feature : *layer) {
      ASSERT_LT(k, t.features->size());
      const Feature& f = (*t.features)[k++];
      EXPECT_EQ(feature->GetFieldAsInteger("ID"), std::stoi(f.id));
      // GDAL undoes the XML escaping, so the text equals the name with its control bytes dropped.
      EXPECT_EQ(std::string(feature->GetFieldAsString("Name")), Cleaned(f.name));
      // Exact equality holds because every speed here, such as 48.25, 0.5 or -3.5, is an exact
      // binary fraction.
      EXPECT_EQ(feature->GetFieldAsDouble("Speed"), std::stod(f.speed));
      if (f.opened.empty()) {
        // Field 3 is Opened. An empty date must be unset or null rather than a zero date.
        EXPECT_FALSE(feature->IsFieldSetAndNotNull(3));
      } else {
        int y = 0, m = 0, d = 0, h = 0, mi = 0, tz = 0;
        float s = 0;
        ASSERT_TRUE(feature->GetFieldAsDateTime(3, &y, &m, &d, &h, &mi, &s, &tz));
        // The date is rebuilt as one number to compare with the yyyymmdd text: 2024, 1, 31 gives
        // 2024*10000 + 1*100 + 31 = 20240131.
        EXPECT_EQ(y * 10000 + m * 100 + d, std::stoi(f.opened));
      }
      EXPECT_EQ(feature->GetFieldAsInteger("Oneway"), IsTrueText(f.oneway) ? 1 : 0);
      ExpectGeometry(*feature, f.wkt);
    }
    EXPECT_EQ(k, t.features->size());
  }
}

// Writes one waypoint for the first point of each line, then one route for each single-part line.
// The two-part second record is skipped, so the routes layer holds records 1 and 3.
TEST_F(XMLReadBack, GpxWaypointsAndRoutes) {
  TGISWriterGPX w;
  w.FileName = (dir / "trip").string();
  w.StartHeader(5, otPoint);
  DeclareFields(w);
  for (const Feature& f : Lines())
    w.AddPoint(f.parts[0].second.Pnt[0].x, f.parts[0].second.Pnt[0].y, Attrib(f));
  for (const Feature& f : Lines()) {
    if (f.parts.size() != 1) continue;
    TFloatPointArrayEx part = f.parts[0].second;
    w.AddObject(1, false, Attrib(f));
    w.AddSection(0, part);
  }
  w.Close();
  EXPECT_EQ(xmltest::XmlLintComplaints(dir / "trip.gpx"), "");

  GDALDatasetUniquePtr ds = OpenVector(dir / "trip.gpx", "GPX");
  ASSERT_TRUE(ds);
  OGRLayer* waypoints = ds->GetLayerByName("waypoints");
  ASSERT_NE(waypoints, nullptr);
  ExpectEpsg(waypoints, "4326");
  size_t k = 0;
  for (const auto& feature : *waypoints) {
    ASSERT_LT(k, Lines().size());
    const Feature& f = Lines()[k++];
    // GPX extension values come back as text fields named with the lumo4_ prefix, so ID is
    // compared as a string.
    EXPECT_EQ(std::string(feature->GetFieldAsString("lumo4_ID")), f.id);
    EXPECT_EQ(std::string(feature->GetFieldAsString("lumo4_Name")), Cleaned(f.name));
    EXPECT_EQ(feature->GetFieldAsDouble("lumo4_Speed"), std::stod(f.speed));
    // yyyymmdd comes back split by hyphens, for example "20240131" becomes "2024-01-31". An empty
    // date stays empty.
    EXPECT_EQ(std::string(feature->GetFieldAsString("lumo4_Opened")),
              f.opened.empty()
                  ? ""
                  : f.opened.substr(0, 4) + "-" + f.opened.substr(4, 2) + "-" + f.opened.substr(6));
    EXPECT_EQ(std::string(feature->GetFieldAsString("lumo4_Oneway")),
              IsTrueText(f.oneway) ? "True" : "False");
    const TFloatPoint& p = f.parts[0].second.Pnt[0];
    // The expected point is built from the same coordinates with FloatToStrDot, whose dot
    // separator the WKT parser needs.
    ExpectGeometry(*feature, "POINT (" + FloatToStrDot(p.x) + " " + FloatToStrDot(p.y) + ")");
  }
  EXPECT_EQ(k, Lines().size());

  OGRLayer* routes = ds->GetLayerByName("routes");
  ASSERT_NE(routes, nullptr);
  k = 0;
  for (const auto& feature : *routes) {
    while (k < Lines().size() && Lines()[k].parts.size() != 1) ++k;
    ASSERT_LT(k, Lines().size());
    const Feature& f = Lines()[k++];
    EXPECT_EQ(std::string(feature->GetFieldAsString("lumo4_Name")), Cleaned(f.name));
    ExpectGeometry(*feature, f.wkt);
  }
}

// Both writers use the base name "stops". KML writes stops.kml and GML writes stops.xml, so
// neither overwrites the other.
TEST_F(XMLReadBack, KmlAndGmlPoints) {
  const auto writePoints = [&](TGISWriter& w, const std::string& name) {
    w.FileName = (dir / name).string();
    w.StartHeader(5, otPoint);
    DeclareFields(w);
    for (const Feature& f : Lines())
      w.AddPoint(f.parts[0].second.Pnt[0].x, f.parts[0].second.Pnt[0].y, Attrib(f));
    w.Close();
  };
  TGISWriterKML2 kml;
  writePoints(kml, "stops");
  TGISWriterGML2 gml;
  writePoints(gml, "stops");
  struct Read {
    const char* file;
    const char* driver;
  };
  for (const Read& r : {Read{"stops.kml", "KML"}, Read{"stops.kml", "LIBKML"}, Read{"stops.xml", "GML"}}) {
    SCOPED_TRACE(r.driver);
    const char* options[] = {"FORCE_SRS_DETECTION=YES", nullptr};
    GDALDatasetUniquePtr ds =
        OpenVector(dir / r.file, r.driver, std::string(r.driver) == "GML" ? options : nullptr);
    ASSERT_TRUE(ds);
    OGRLayer* layer = ds->GetLayer(0);
    EXPECT_STREQ(layer->GetName(), "stops");
    ExpectEpsg(layer, "4326");
    size_t k = 0;
    for (const auto& feature : *layer) {
      ASSERT_LT(k, Lines().size());
      const Feature& f = Lines()[k];
      // GML returns the Name attribute itself, while the KML readers return the placemark label.
      if (std::string(r.driver) == "GML") {
        EXPECT_EQ(std::string(feature->GetFieldAsString("Name")), Cleaned(f.name));
      } else {
        EXPECT_EQ(std::string(feature->GetFieldAsString("Name")), "Record: " + std::to_string(k));
      }
      const TFloatPoint& p = f.parts[0].second.Pnt[0];
      ExpectGeometry(*feature, "POINT (" + FloatToStrDot(p.x) + " " + FloatToStrDot(p.y) + ")");
      ++k;
    }
    EXPECT_EQ(k, Lines().size());
  }
}

// The value holds CR LF, a lone CR and a trailing CR. An XML parser turns a raw CR into a line
// feed, so the CRs come back only if the writers store them as character references.
TEST_F(XMLReadBack, CarriageReturnsComeBack) {
  const std::string value = "one\r\ntwo\rthree\r";
  const std::string attrib = xmltest::QuotedLine({"1", value});
  const auto writeTable = [&](TGISWriter& w, const std::string& name) {
    w.FileName = (dir / name).string();
    w.StartHeader(2, otPoint);
    w.AddField("ID", gfInteger, 0, 0);
    w.AddField("Name", gfChar, 60, 0);
    w.AddPoint(1, 2, attrib);
    w.Close();
  };
  TGISWriterGML2 gml;
  writeTable(gml, "cr");
  TGISWriterGPX gpx;
  writeTable(gpx, "cr");
  TGISWriterKML2 kml;
  writeTable(kml, "cr");
  // local-name() matches the Name element whatever namespace prefix each format puts on it.
  const char* nameElement = "string(//*[local-name()=\"Name\"])";
  // xmllint returns the exact value from the GML and GPX files, which shows every CR survived
  // parsing.
  EXPECT_EQ(xmltest::XmlLintString(dir / "cr.xml", nameElement), value);
  EXPECT_EQ(xmltest::XmlLintString(dir / "cr.gpx", nameElement), value);
  // The KML description is HTML: its CR is the reference an HTML reader turns into one.
  const std::string description = "Name: one&#13;\ntwo&#13;three&#13;<br>";
  const std::string kmlDescription =
      xmltest::XmlLintString(dir / "cr.kml", "string(//*[local-name()=\"description\"])");
  // A substring search, because the description starts with the ID line before the Name line.
  EXPECT_NE(kmlDescription.find(description), std::string::npos) << kmlDescription;

  const char* options[] = {"FORCE_SRS_DETECTION=YES", nullptr};
  struct Read {
    const char* file;
    const char* driver;
    const char* const* options;
    const char* field;
    std::string expected;
  };
  // GDAL's GPX reader drops line feeds from extension values, its KML reader
  // makes them blanks; the CRs stay.
  for (const Read& r : {Read{"cr.xml", "GML", options, "Name", value},
                        Read{"cr.gpx", "GPX", nullptr, "lumo4_Name", "one\rtwo\rthree\r"},
                        Read{"cr.kml", "KML", nullptr, "description", "Name: one&#13; two&#13;three&#13;<br>"},
                        Read{"cr.kml", "LIBKML", nullptr, "description", description}}) {
    SCOPED_TRACE(r.driver);
    GDALDatasetUniquePtr ds = OpenVector(dir / r.file, r.driver, r.options);
    ASSERT_TRUE(ds);
    OGRLayer* layer = ds->GetLayer(0);
    ASSERT_NE(layer, nullptr);
    // Only the first feature is read, and unique_ptr frees the feature GetNextFeature returns.
    std::unique_ptr<OGRFeature> feature(layer->GetNextFeature());
    ASSERT_NE(feature, nullptr);
    const std::string read = feature->GetFieldAsString(r.field);
    // PrintToString shows CR and LF as escapes in the failure message.
    EXPECT_NE(read.find(r.expected), std::string::npos) << testing::PrintToString(read);
  }
}

TEST_F(XMLReadBack, CarriageReturnsComeBackFromAttributeValues) {
  // In an attribute value the parser also turns a raw CR into a blank, so only a reference keeps
  // it.
  const fs::path file = dir / "attribute.xml";
  { std::ofstream(file) << "<a b=\"" + XmlText("x\ry\r") + "\"/>"; }
  // The temporary stream is destroyed at the end of its statement, which flushes and closes the
  // file before xmllint reads it.
  EXPECT_EQ(xmltest::XmlLintString(file, "string(/a/@b)"), "x\ry\r");
}
