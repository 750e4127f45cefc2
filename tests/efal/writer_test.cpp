// TAB tables written by the EFAL writers through our EFAL library and read
// back with GDAL: fields, values, coordinates to the millimetre, styles and
// the British National Grid on OSGB 1936.
#include <gtest/gtest.h>

#include <cmath>

#include "giswriter/lumo_giswriter_efal.h"
#include "lumo/lumo_exceptions.h"
#include "tests/efal/efal_test_support.h"

namespace {

using namespace lumo;
using efal_test::Part;
using efal_test::ReadBack;

// Every vertex of the geometry, in order.
std::vector<TFloatPoint> Vertices(OGRGeometryH g) {
  std::vector<TFloatPoint> out;
  int parts = OGR_G_GetGeometryCount(g);
  if (parts == 0) {
    for (int i = 0; i < OGR_G_GetPointCount(g); ++i) out.push_back({OGR_G_GetX(g, i), OGR_G_GetY(g, i)});
    return out;
  }
  for (int k = 0; k < parts; ++k) {
    std::vector<TFloatPoint> sub = Vertices(OGR_G_GetGeometryRef(g, k));
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

void ExpectMillimetres(OGRFeatureH f, const std::vector<TFloatPoint>& expected) {
  std::vector<TFloatPoint> got = Vertices(OGR_F_GetGeometryRef(f));
  ASSERT_EQ(got.size(), expected.size()) << efal_test::Wkt(f);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, expected[i].x, 0.0005) << i;
    EXPECT_NEAR(got[i].y, expected[i].y, 0.0005) << i;
  }
}

std::string Style(OGRFeatureH f) {
  const char* s = OGR_F_GetStyleString(f);
  return s ? s : "";
}

class EFALWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    TGISWriter::EFAL_Load(efal_test::ExeDir() + "efal/");
    ASSERT_TRUE(TGISWriter::EFAL_supported());
    dir = efal_test::TempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void Prepare(TGISWriterEFAL& w, const std::string& name) {
    w.FileName = dir + name;
    w.CoordSys = BNG_CoordSys;
    w.SetCodepage(1252);
  }

  std::string dir;
};

TEST_F(EFALWriter, PolylineTableReadsBackWithGDAL) {
  TGISWriterEFAL w;
  Prepare(w, "links");
  w.StartHeader(10, otPline);
  w.AddField("ID", gfChar, 10, 0);
  w.AddField("n", gfInteger, 0, 0);
  w.AddField("s", gfSmallInt, 0, 0);
  w.AddField("d", gfDecimal, 10, 3);
  w.AddField("f", gfFloat, 0, 0);
  w.AddField("dt", gfDate, 0, 0);
  w.AddField("ok", gfLogical, 0, 0);
  w.AddField("tm", gfTime, 0, 0);
  w.AddField("ts", gfDateTime, 0, 0);
  w.AddField("big", gfInt64, 0, 0);

  TFloatPointArrayEx a = Part({{530000.123, 180000.456}, {530010.789, 180020.001}, {531000.999, 181000.5}});
  TFloatPointArrayEx b = Part({{100.001, 1200000.002}, {200.003, 1199999.004}});
  w.AddObject(1, false, "\"St Mary's\",1,-7,1234.5678,0.25,20240229,T,123456789,20240131235959123,9007199254740993");
  w.AddSection(0, a);
  w.Pen = TMIPen{2, 2, 255};
  w.AddObject(2, false, "\"Caf\xc3\xa9 \"\"Row\"\"\",2,32767,-0.001,1e10,19991231,n,000000000,20000101000000000,-1");
  w.AddSection(0, a);
  w.AddSection(1, b);
  w.Pen = TMIPen{};
  w.AddLine(654321.001, 123456.002, 654322.003, 123457.004, "x,3,0,0,0,20240101,1,000000001,20240101000000001,0");
  EXPECT_EQ(w.WrittenRecords(), 3);
  w.Close();

  ReadBack r(dir + "links.tab");
  ASSERT_TRUE(r.ok());
  const std::vector<OGRFeatureH>& f = r.features();
  ASSERT_EQ(f.size(), 3u);
  struct Field {
    const char* name;
    OGRFieldType type;
    int width, precision;
  } fields[] = {{"ID", OFTString, 10, 0}, {"n", OFTInteger, 0, 0},    {"s", OFTInteger, 0, 0},
                {"d", OFTReal, 10, 3},    {"f", OFTReal, 0, 0},       {"dt", OFTDate, 0, 0},
                {"ok", OFTString, 1, 0},  {"tm", OFTTime, 0, 0},      {"ts", OFTDateTime, 0, 0},
                {"big", OFTString, 20, 0}};
  ASSERT_EQ(OGR_FD_GetFieldCount(r.defn()), 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(r.FieldName(i), fields[i].name);
    EXPECT_EQ(r.FieldType(i), fields[i].type) << fields[i].name;
    if (fields[i].width) {
      EXPECT_EQ(r.FieldWidth(i), fields[i].width) << fields[i].name;
    }
    if (fields[i].precision) {
      EXPECT_EQ(r.FieldPrecision(i), fields[i].precision) << fields[i].name;
    }
  }
  const char* first[] = {"St Mary's", "1", "-7", "1234.568", "0.25", "2024/02/29", "T", "12:34:56.789",
                         "2024/01/31 23:59:59.123", "9007199254740993"};
  const char* second[] = {"Caf\xc3\xa9 \"Row\"", "2", "32767", "-0.001", "10000000000", "1999/12/31", "F",
                          "00:00:00", "2000/01/01 00:00:00", "-1"};
  for (int i = 0; i < 10; ++i) {
    EXPECT_STREQ(OGR_F_GetFieldAsString(f[0], i), first[i]) << fields[i].name;
    EXPECT_STREQ(OGR_F_GetFieldAsString(f[1], i), second[i]) << fields[i].name;
  }
  ExpectMillimetres(f[0], {{530000.123, 180000.456}, {530010.789, 180020.001}, {531000.999, 181000.5}});
  EXPECT_EQ(OGR_G_GetGeometryType(OGR_F_GetGeometryRef(f[1])), wkbMultiLineString);
  ExpectMillimetres(f[1], {{530000.123, 180000.456}, {530010.789, 180020.001}, {531000.999, 181000.5},
                           {100.001, 1200000.002}, {200.003, 1199999.004}});
  ExpectMillimetres(f[2], {{654321.001, 123456.002}, {654322.003, 123457.004}});
  EXPECT_NE(Style(f[0]).find("mapinfo-pen-2"), std::string::npos) << Style(f[0]);
  EXPECT_NE(Style(f[0]).find("w:1px"), std::string::npos) << Style(f[0]);
  EXPECT_NE(Style(f[1]).find("w:2px"), std::string::npos) << Style(f[1]);
  EXPECT_NE(Style(f[1]).find("c:#ff0000"), std::string::npos) << Style(f[1]);

  // The British National Grid on OSGB 1936 (MapInfo's datum 79), not WGS 84.
  OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(r.layer());
  ASSERT_NE(srs, nullptr);
  EXPECT_TRUE(OSRIsProjected(srs));
  OGRErr err = OGRERR_NONE;
  EXPECT_DOUBLE_EQ(OSRGetSemiMajor(srs, &err), 6377563.396);  // Airy 1830, not WGS 84
  EXPECT_DOUBLE_EQ(OSRGetProjParm(srs, SRS_PP_SCALE_FACTOR, 0, &err), 0.9996012717);
  EXPECT_DOUBLE_EQ(OSRGetProjParm(srs, SRS_PP_FALSE_NORTHING, 0, &err), -100000);
  std::string datum = OSRGetAttrValue(srs, "DATUM", 0);
  EXPECT_NE(datum.find("1936"), std::string::npos) << datum;
  EXPECT_EQ(datum.find("84"), std::string::npos) << datum;
  OGRSpatialReferenceH bng = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(bng, 27700);
  const char* options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
  EXPECT_TRUE(OSRIsSameEx(srs, bng, options) || OSRIsSame(srs, bng));
  OSRRelease(bng);
  EXPECT_NE(efal_test::ReadFile(dir + "links.tab").find("Charset \"WindowsLatin1\""), std::string::npos);
}

TEST_F(EFALWriter, RegionWithAHoleAndPointTable) {
  {
    TGISWriterEFAL w;
    Prepare(w, "areas");
    w.StartHeader(1, otRegion);
    w.AddField("name", gfChar, 20, 0);
    w.Brush = TMIBrush{2, 255, 0};
    TFloatPointArrayEx outer = Part({{400000.001, 300000.001}, {400100.002, 300000.001}, {400100.002, 300100.003},
                                     {400000.001, 300100.003}, {400000.001, 300000.001}});
    TFloatPointArrayEx hole = Part({{400010.5, 300010.5}, {400020.5, 300010.5}, {400020.5, 300020.5},
                                    {400010.5, 300010.5}});
    w.AddObject(2, true, "park");
    w.AddSection(0, outer);
    w.AddSection(1, hole);
    w.Close();
    ReadBack r(dir + "areas.tab");
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.features().size(), 1u);
    OGRFeatureH f = r.features()[0];
    EXPECT_STREQ(OGR_F_GetFieldAsString(f, 0), "park");
    OGRGeometryH g = OGR_F_GetGeometryRef(f);
    ASSERT_EQ(OGR_G_GetGeometryType(g), wkbPolygon) << efal_test::Wkt(f);
    EXPECT_EQ(OGR_G_GetGeometryCount(g), 2);
    ExpectMillimetres(f, {{400000.001, 300000.001}, {400100.002, 300000.001}, {400100.002, 300100.003},
                          {400000.001, 300100.003}, {400000.001, 300000.001}, {400010.5, 300010.5},
                          {400020.5, 300010.5}, {400020.5, 300020.5}, {400010.5, 300010.5}});
    EXPECT_NE(Style(f).find("fc:#ff0000"), std::string::npos) << Style(f);
    EXPECT_NE(Style(f).find("mapinfo-brush-2"), std::string::npos) << Style(f);
  }
  {
    TGISWriterEFAL w;
    Prepare(w, "places");
    w.StartHeader(1, otPoint);
    w.AddField("id", gfInteger, 0, 0);
    w.AddPoint(412345.678, 287654.321, "1");
    w.Symbol = TMISymbol{35, 255, 10};
    w.AddPoint(1.001, 2.002, "2");
    w.Close();
    ReadBack r(dir + "places.tab");
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.features().size(), 2u);
    ExpectMillimetres(r.features()[0], {{412345.678, 287654.321}});
    ExpectMillimetres(r.features()[1], {{1.001, 2.002}});
    EXPECT_EQ(OGR_F_GetFieldAsInteger(r.features()[1], 0), 2);
    std::string symbol = Style(r.features()[1]);
    EXPECT_NE(symbol.find("mapinfo-sym-35"), std::string::npos) << symbol;
    EXPECT_NE(symbol.find("c:#ff0000"), std::string::npos) << symbol;
    EXPECT_NE(symbol.find("s:10pt"), std::string::npos) << symbol;
  }
  {
    // The writer's default coordinate system: longitude and latitude on WGS 84.
    TGISWriterEFAL w;
    w.FileName = dir + "wgs84";
    w.StartHeader(1, otPoint);
    w.AddField("id", gfInteger, 0, 0);
    w.AddPoint(-1.2345678, 52.7654321, "1");
    w.Close();
    ReadBack r(dir + "wgs84.tab");
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.features().size(), 1u);
    OGRGeometryH g = OGR_F_GetGeometryRef(r.features()[0]);
    EXPECT_NEAR(OGR_G_GetX(g, 0), -1.2345678, 1e-7);
    EXPECT_NEAR(OGR_G_GetY(g, 0), 52.7654321, 1e-7);
    OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(r.layer());
    ASSERT_NE(srs, nullptr);
    EXPECT_TRUE(OSRIsGeographic(srs));
    OGRErr err = OGRERR_NONE;
    EXPECT_DOUBLE_EQ(OSRGetSemiMajor(srs, &err), 6378137.0);
  }
}

TEST_F(EFALWriter, NamesNeedingQuotesAndObjectsWithoutGeometry) {
  TGISWriterEFAL w;
  Prepare(w, "my \"links\" (2)");
  w.StartHeader(2, otPline);
  w.AddField("road name", gfChar, 10, 0);
  w.AddField("values", gfInteger, 0, 0);
  TFloatPointArrayEx part = Part({{400000.5, 300000.5}, {400001.5, 300001.5}});
  w.AddObject(1, false, "\"High St\",1");
  w.AddSection(0, part);
  w.AddObject(0, false, "none,2");
  w.Close();
  ReadBack r(dir + "my \"links\" (2).tab");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.features().size(), 2u);
  EXPECT_STREQ(OGR_F_GetFieldAsString(r.features()[0], 0), "High St");
  EXPECT_EQ(OGR_F_GetFieldAsInteger(r.features()[1], 1), 2);
  // The second object has no geometry of its own, not the first one's.
  OGRGeometryH g = OGR_F_GetGeometryRef(r.features()[1]);
  EXPECT_TRUE(g == nullptr || OGR_G_IsEmpty(g)) << efal_test::Wkt(r.features()[1]);
}

TEST_F(EFALWriter, TableWithoutFields) {
  TGISWriterEFAL w;
  Prepare(w, "bare");
  w.StartHeader(0, otPline);
  w.AddLine(400000, 300000, 400001, 300001, "");
  w.AddLine(400002, 300002, 400003, 300003, "");
  w.Close();
  ReadBack r(dir + "bare.tab");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.features().size(), 2u);
  ExpectMillimetres(r.features()[1], {{400002, 300002}, {400003, 300003}});
}

TEST_F(EFALWriter, TableFilesOnAFullDiskRaiseAtClose) {
  // One of the table's files lies on a "disk" that is always full: closing
  // reports the table instead of leaving it cut without a word.
  for (const char* ext : {".tab", ".map", ".id"}) {
    const std::string name = std::string("full") + (ext + 1);
    std::filesystem::create_symlink("/dev/full", dir + name + ext);
    TGISWriterEFAL w;
    Prepare(w, name);
    w.StartHeader(1, otPline);
    w.AddField("a", gfChar, 5, 0);
    TFloatPointArrayEx part = Part({{400000, 300000}, {400001, 300001}});
    for (int i = 0; i < 100; ++i) {
      w.AddObject(1, false, "abc");
      w.AddSection(0, part);
    }
    std::string message;
    try {
      w.Close();
    } catch (const Exception& e) {
      message = e.Message();
    }
    EXPECT_EQ(message.rfind("EFAL: The table " + name + " was not written completely: \"" + dir + name + ext + "\"", 0),
              0u)
        << message;
  }
}

TEST_F(EFALWriter, ExtendedTablesAndRefusedRows) {
  {
    // Our library writes extended tables in the classic layout, which has no UTF-8.
    TGISWriterEFALx w;
    w.FileName = dir + "utf8";
    w.SetCodepage(65001);
    w.StartHeader(1, otPline);
    try {
      w.AddField("a", gfChar, 5, 0);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "EFAL: Failed to create a table");
    }
    w.Close();
  }
  {
    TGISWriterEFALx w;
    Prepare(w, "ansi");
    w.StartHeader(1, otPline);
    w.AddField("a", gfChar, 5, 0);
    TFloatPointArrayEx part = Part({{400000, 300000}, {400001, 300001}});
    w.AddObject(1, false, "abc");
    w.AddSection(0, part);
    // A text too long for its column is cut at the column's width.
    w.AddObject(1, false, "abcdef");
    w.AddSection(0, part);
    // A point far outside the grid's own bounds cannot be stored exactly.
    TFloatPointArrayEx far = Part({{-9e6, 300000}, {400001, 300001}});
    w.AddObject(1, false, "abc");
    EXPECT_THROW(w.AddSection(0, far), Exception);
    w.Close();
    ReadBack r(dir + "ansi.tab");
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.features().size(), 2u);
    EXPECT_STREQ(OGR_F_GetFieldAsString(r.features()[1], 0), "abcde");
  }
  {
    TGISWriterEFAL w;
    Prepare(w, "dropped");
    w.StartHeader(1, otPline);
    w.AddField("a", gfChar, 5, 0);
    w.Drop();
    for (const char* ext : {".tab", ".map", ".dat", ".id"})
      EXPECT_FALSE(std::filesystem::exists(dir + "dropped" + ext)) << ext;
  }
}

}  // namespace
