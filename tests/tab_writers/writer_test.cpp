// TAB tables written by the EFAL, MITAB and MFAL writers through our
// libraries and read back with GDAL: fields, values, coordinates to the
// millimetre, styles and the British National Grid on datum 79.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "giswriter/lumo_giswriter_efal.h"
#include "giswriter/lumo_giswriter_mfal.h"
#include "giswriter/lumo_giswriter_mitab.h"
#include "lumo/lumo_exceptions.h"
#include "tests/efal/efal_test_support.h"
#include "tests/giswriter/writer_test_util.h"

// Every library the program loads, counted by the end of its path: the
// start-up test reads how often each TAB library was loaded.
namespace {

// A function-local static is built on first use. So the map exists even for loads made before
// main, while static objects are still being constructed.
std::map<std::string, int>& Loads() {
  // Kept to the end: a library may still be loaded while the program exits.
  static auto* loads = new std::map<std::string, int>;
  return *loads;
}

// Sums the counts of every loaded path that ends with the text given. Callers begin that text with
// '/', so a longer file name with the same ending does not match.
int LoadsOf(const std::string& ending) {
  int n = 0;
  for (const auto& [path, count] : Loads())
    if (path.size() >= ending.size() && path.compare(path.size() - ending.size(), ending.size(), ending) == 0)
      n += count;
  return n;
}

}  // namespace

// Defined in the program, this dlopen takes the place of the C library's for calls that bind to it
// by name. It counts the load and then forwards the call to the next definition.
extern "C" void* dlopen(const char* file, int mode) {
  using Open = void* (*)(const char*, int);
  // Looked up once, on the first call, and kept for every later call.
  static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
  // An RTLD_NOLOAD call only asks whether a library is already loaded, so it is not counted. A
  // null file, which names the program itself, is not counted either.
  if (file != nullptr && (mode & RTLD_NOLOAD) == 0) ++Loads()[file];
  return next(file, mode);
}

namespace {

using namespace lumo;
using efal_test::ExpectMillimetres;
using efal_test::Part;
using efal_test::ReadBack;
using efal_test::Style;
using writertest::ExceptionText;

// Loads the writer's library where the program does: MITAB and MFAL at
// start-up, EFAL from its folder.
template <typename Writer>
bool Supported();
template <>
bool Supported<TGISWriterEFAL>() {
  // The EFAL library is loaded from the efal folder beside the test executable before its support
  // is queried.
  TGISWriter::EFAL_Load(efal_test::ExeDir() + "efal/");
  return TGISWriter::EFAL_supported();
}
template <>
bool Supported<TGISWriterMITAB>() {
  // MITAB and MFAL support depends on the InitializeGISWriters call that SetUp makes just before
  // this.
  return TGISWriter::MITAB_supported();
}
template <>
bool Supported<TGISWriterMFAL>() {
  return TGISWriter::MFAL_supported();
}

template <typename Writer>
class TABWriter : public writertest::WriterFolderTest {
 protected:
  void SetUp() override {
    WriterFolderTest::SetUp();
    InitializeGISWriters();
    // An assertion in SetUp skips the test body, so a writer whose library is missing fails every
    // one of its tests.
    ASSERT_TRUE(Supported<Writer>());
  }
  void Prepare(Writer& w, const std::string& name) {
    // FileName has no extension. The tests read the table back through name + ".tab".
    w.FileName = (dir / name).string();
    w.CoordSys = BNG_CoordSys;
    // Code page 1252 is what later shows up in the .tab as Charset "WindowsLatin1".
    w.SetCodepage(1252);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
};

using Writers = ::testing::Types<TGISWriterEFAL, TGISWriterMITAB, TGISWriterMFAL>;
// Every TYPED_TEST on TABWriter runs once for each of the three writers.
TYPED_TEST_SUITE(TABWriter, Writers);

TYPED_TEST(TABWriter, PolylineTableReadsBackWithGDAL) {
  TypeParam w;
  this->Prepare(w, "links");
  // The first argument is how many fields will follow. Close later reports a table that received
  // fewer of them.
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
  // The first argument is how many parts follow through AddSection. The values are comma-separated
  // text, with a quote inside quotes written twice. 9007199254740993 is 2^53 + 1, which no double
  // holds exactly, so it checks that Int64 values keep every digit.
  w.AddObject(1, false,
              "\"St Mary's\",1,-7,1234.5678,0.25,20240229,T,123456789,20240131235959123,9007199254740993");
  w.AddSection(0, a);
  // Pen, Brush and Symbol apply to the objects added after they are set. Colour 255 reads back as
  // #ff0000 and width 2 as w:2px.
  w.Pen = TMIPen{2, 2, 255};
  w.AddObject(2, false,
              "\"Caf\xc3\xa9 \"\"Row\"\"\",2,32767,-0.001,1e10,19991231,n,000000000,20000101000000000,-1");
  w.AddSection(0, a);
  w.AddSection(1, b);
  // Back to the default pen, which reads back as mapinfo-pen-2 and w:1px on the first object.
  w.Pen = TMIPen{};
  // AddLine writes a two-point line record in one call, with no AddObject or AddSection needed.
  w.AddLine(654321.001, 123456.002, 654322.003, 123457.004,
            "x,3,0,0,0,20240101,Y,000000001,20240101000000001,0");
  // An object with no parts has no geometry, and the read-back check below accepts a null geometry
  // or an empty one.
  w.AddObject(0, false, "\"\",4,0,0,0,20240102,0,000000002,20240101000000002,5");
  EXPECT_EQ(w.WrittenRecords(), 4);
  w.Close();

  ReadBack r(this->Path("links.tab"));
  ASSERT_TRUE(r.ok());
  const std::vector<OGRFeatureH>& f = r.features();
  ASSERT_EQ(f.size(), 4u);
  // A zero width or precision skips that check. In the GDAL used here, SmallInt reads as
  // OFTInteger, Logical as a one-character string and Int64 as a 20-character string.
  struct Field {
    const char* name;
    OGRFieldType type;
    int width, precision;
  } fields[] = {{"ID", OFTString, 10, 0}, {"n", OFTInteger, 0, 0}, {"s", OFTInteger, 0, 0},
                {"d", OFTReal, 10, 3},    {"f", OFTReal, 0, 0},    {"dt", OFTDate, 0, 0},
                {"ok", OFTString, 1, 0},  {"tm", OFTTime, 0, 0},   {"ts", OFTDateTime, 0, 0},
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
  // Decimal 1234.5678 at 3 decimals gives 1234.568. Dates given as YYYYMMDD come back as
  // YYYY/MM/DD. Times of HHMMSSmmm lose their fraction when it is zero. Logical "n" and "0" read
  // as F, while "T" and "Y" read as T. The UTF-8 é and the doubled quotes survive the trip through
  // code page 1252.
  const char* values[4][10] = {
      {"St Mary's", "1", "-7", "1234.568", "0.25", "2024/02/29", "T", "12:34:56.789",
       "2024/01/31 23:59:59.123", "9007199254740993"},
      {"Caf\xc3\xa9 \"Row\"", "2", "32767", "-0.001", "10000000000", "1999/12/31", "F", "00:00:00",
       "2000/01/01 00:00:00", "-1"},
      {"x", "3", "0", "0.000", "0", "2024/01/01", "T", "00:00:00.001", "2024/01/01 00:00:00.001", "0"},
      {"", "4", "0", "0.000", "0", "2024/01/02", "F", "00:00:00.002", "2024/01/01 00:00:00.002", "5"},
  };
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 10; ++i) EXPECT_STREQ(OGR_F_GetFieldAsString(f[k], i), values[k][i]) << k << " " << i;
  ExpectMillimetres(f[0], {{530000.123, 180000.456}, {530010.789, 180020.001}, {531000.999, 181000.5}});
  // Two parts make a multi-line, and its points read back in the order the sections were added.
  EXPECT_EQ(OGR_G_GetGeometryType(OGR_F_GetGeometryRef(f[1])), wkbMultiLineString);
  ExpectMillimetres(f[1], {{530000.123, 180000.456},
                           {530010.789, 180020.001},
                           {531000.999, 181000.5},
                           {100.001, 1200000.002},
                           {200.003, 1199999.004}});
  ExpectMillimetres(f[2], {{654321.001, 123456.002}, {654322.003, 123457.004}});
  OGRGeometryH none = OGR_F_GetGeometryRef(f[3]);
  EXPECT_TRUE(none == nullptr || OGR_G_IsEmpty(none)) << efal_test::Wkt(f[3]);
  EXPECT_NE(Style(f[0]).find("mapinfo-pen-2"), std::string::npos) << Style(f[0]);
  EXPECT_NE(Style(f[0]).find("w:1px"), std::string::npos) << Style(f[0]);
  EXPECT_NE(Style(f[1]).find("w:2px"), std::string::npos) << Style(f[1]);
  EXPECT_NE(Style(f[1]).find("c:#ff0000"), std::string::npos) << Style(f[1]);

  // The British National Grid comes from the BNG_CoordSys that Prepare sets.
  efal_test::ExpectBritishNationalGrid(OGR_L_GetSpatialRef(r.layer()));
  EXPECT_NE(writertest::ReadAll(this->dir / "links.tab").find("Charset \"WindowsLatin1\""),
            std::string::npos);
}

TYPED_TEST(TABWriter, RegionWithAHolePointsAndTheDefaultCoordinateSystem) {
  {
    TypeParam w;
    this->Prepare(w, "areas");
    w.StartHeader(1, otRegion);
    w.AddField("name", gfChar, 20, 0);
    // This brush reads back as mapinfo-brush-2 with fill colour #ff0000.
    w.Brush = TMIBrush{2, 255, 0};
    TFloatPointArrayEx outer = Part({{400000.001, 300000.001},
                                     {400100.002, 300000.001},
                                     {400100.002, 300100.003},
                                     {400000.001, 300100.003},
                                     {400000.001, 300000.001}});
    TFloatPointArrayEx hole =
        Part({{400010.5, 300010.5}, {400020.5, 300010.5}, {400020.5, 300020.5}, {400010.5, 300010.5}});
    w.AddObject(2, true, "park");
    // Section 0 is the outer ring and section 1 adds the hole to the same polygon. The result
    // reads back as one polygon of two rings.
    w.AddSection(0, outer);
    w.AddSection(1, hole);
    // Two islands: the second part begins a polygon of its own.
    TFloatPointArrayEx island = Part({{410000.5, 310000.5}, {410010.5, 310000.5}, {410010.5, 310010.5},
                                      {410000.5, 310000.5}});
    w.AddObject(2, true, "isles");
    w.AddSection(0, hole);
    // Section -1 starts a new polygon, so "isles" reads back as a multi-polygon of two.
    w.AddSection(-1, island);
    EXPECT_EQ(w.WrittenRecords(), 2);
    w.Close();
    ReadBack r(this->Path("areas.tab"));
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.features().size(), 2u);
    OGRGeometryH isles = OGR_F_GetGeometryRef(r.features()[1]);
    ASSERT_EQ(OGR_G_GetGeometryType(isles), wkbMultiPolygon) << efal_test::Wkt(r.features()[1]);
    EXPECT_EQ(OGR_G_GetGeometryCount(isles), 2);
    OGRFeatureH f = r.features()[0];
    EXPECT_STREQ(OGR_F_GetFieldAsString(f, 0), "park");
    OGRGeometryH g = OGR_F_GetGeometryRef(f);
    ASSERT_EQ(OGR_G_GetGeometryType(g), wkbPolygon) << efal_test::Wkt(f);
    EXPECT_EQ(OGR_G_GetGeometryCount(g), 2);
    // The outer ring's points come first, then the hole's.
    ExpectMillimetres(f, {{400000.001, 300000.001},
                          {400100.002, 300000.001},
                          {400100.002, 300100.003},
                          {400000.001, 300100.003},
                          {400000.001, 300000.001},
                          {400010.5, 300010.5},
                          {400020.5, 300010.5},
                          {400020.5, 300020.5},
                          {400010.5, 300010.5}});
    EXPECT_NE(Style(f).find("fc:#ff0000"), std::string::npos) << Style(f);
    EXPECT_NE(Style(f).find("mapinfo-brush-2"), std::string::npos) << Style(f);
  }
  {
    TypeParam w;
    this->Prepare(w, "places");
    w.StartHeader(1, otPoint);
    w.AddField("id", gfInteger, 0, 0);
    w.AddPoint(412345.678, 287654.321, "1");
    // Set after the first point, so only point 2 carries symbol 35, colour #ff0000 and size 10pt.
    w.Symbol = TMISymbol{35, 255, 10};
    w.AddPoint(1.001, 2.002, "2");
    w.Close();
    ReadBack r(this->Path("places.tab"));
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
    TypeParam w;
    // Prepare is skipped here, so the coordinate system and code page are the writer's own
    // defaults.
    w.FileName = this->Path("wgs84");
    w.StartHeader(1, otPoint);
    w.AddField("id", gfInteger, 0, 0);
    w.AddPoint(-1.2345678, 52.7654321, "1");
    w.Close();
    ReadBack r(this->Path("wgs84.tab"));
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.features().size(), 1u);
    OGRGeometryH g = OGR_F_GetGeometryRef(r.features()[0]);
    EXPECT_NEAR(OGR_G_GetX(g, 0), -1.2345678, 1e-7);
    EXPECT_NEAR(OGR_G_GetY(g, 0), 52.7654321, 1e-7);
    OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(r.layer());
    ASSERT_NE(srs, nullptr);
    EXPECT_TRUE(OSRIsGeographic(srs));
    OGRErr err = OGRERR_NONE;
    // 6378137 m is the semi-major axis of WGS 84.
    EXPECT_DOUBLE_EQ(OSRGetSemiMajor(srs, &err), 6378137.0);
  }
}

// The EFAL writer refuses values before it writes (tests/efal).
template <typename Writer>
class TABWriterOverTextValues : public TABWriter<Writer> {};
using TextValueWriters = ::testing::Types<TGISWriterMITAB, TGISWriterMFAL>;
TYPED_TEST_SUITE(TABWriterOverTextValues, TextValueWriters);

TYPED_TEST(TABWriterOverTextValues, RefusedValuesRaiseAndDropRemovesTheTable) {
  {
    TypeParam w;
    this->Prepare(w, "refused");
    w.StartHeader(2, otPline);
    w.AddField("a", gfChar, 5, 0);
    w.AddField("n", gfSmallInt, 0, 0);
    TFloatPointArrayEx part = Part({{400000, 300000}, {400001, 300001}});
    // Fits both columns and is written as it stands.
    w.AddObject(1, false, "abc,1");
    w.AddSection(0, part);
    // A text too long for its column is cut at the column's width, as a Char
    // column holds no more.
    w.AddObject(1, false, "abcdef,2");
    w.AddSection(0, part);
    // A number that is none, or does not fit, is refused rather than taken as 0.
    for (const char* values : {"abc,x1", "abc,40000"}) {
      w.AddObject(1, false, values);
      EXPECT_NE(ExceptionText([&] { w.AddSection(0, part); }).find("Failed to write"), std::string::npos)
          << values;
    }
    // A value too few is refused, never written with the others moved along.
    EXPECT_NE(ExceptionText([&] {
                w.AddObject(1, false, "1");
                w.AddSection(0, part);
              }),
              "");
    w.Close();
    ReadBack r(this->Path("refused.tab"));
    ASSERT_TRUE(r.ok());
    // Only the two records that fit were written, and the three refused ones left nothing behind.
    ASSERT_EQ(r.features().size(), 2u);
    EXPECT_STREQ(OGR_F_GetFieldAsString(r.features()[1], 0), "abcde");
    EXPECT_EQ(OGR_F_GetFieldAsInteger(r.features()[1], 1), 2);
  }
  {
    TypeParam w;
    this->Prepare(w, "dropped");
    w.StartHeader(1, otPline);
    w.AddField("a", gfChar, 5, 0);
    // Drop after the header and a field removes every file that the table's name would have.
    w.Drop();
    for (const char* ext : {".tab", ".map", ".dat", ".id"})
      EXPECT_FALSE(std::filesystem::exists(this->dir / (std::string("dropped") + ext))) << ext;
  }
}

// The writers whose library creates the table at the last field.
template <typename Writer>
class TABWriterCreatingAtTheLastField : public TABWriter<Writer> {
 protected:
  // A whole table of one line, written before the table under test.
  void WriteEarlierTable(const std::string& name) {
    // Writes a complete one-record table under the same name that the test then reuses.
    Writer earlier;
    this->Prepare(earlier, name);
    earlier.StartHeader(1, otPline);
    earlier.AddField("a", gfChar, 5, 0);
    earlier.AddLine(400000, 300000, 400001, 300001, "x");
    earlier.Close();
  }
};
using LastFieldWriters = ::testing::Types<TGISWriterEFAL, TGISWriterMFAL>;
TYPED_TEST_SUITE(TABWriterCreatingAtTheLastField, LastFieldWriters);

TYPED_TEST(TABWriterCreatingAtTheLastField, DropBeforeTheTableExistsLeavesAnEarlierTable) {
  this->WriteEarlierTable("links");
  std::vector<std::string> kept;
  for (const char* ext : {".tab", ".map", ".dat", ".id"})
    kept.push_back(writertest::ReadAll(this->dir / (std::string("links") + ext)));
  TypeParam w;
  this->Prepare(w, "links");
  w.StartHeader(2, otPline);
  w.AddField("a", gfChar, 5, 0);
  // The table under test has declared two fields but received one. Dropping it must leave the
  // earlier table's files byte for byte as they were.
  w.Drop();
  size_t k = 0;
  for (const char* ext : {".tab", ".map", ".dat", ".id"})
    EXPECT_EQ(writertest::ReadAll(this->dir / (std::string("links") + ext)), kept[k++]) << ext;
  ReadBack r(this->Path("links.tab"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.features().size(), 1u);
}

// A table closed before its last field is not written: Close raises, naming
// the table and how many of its fields came, and leaves none of its files;
// whether the writer refused the last field (more decimals than width) or
// its library did (a name taken twice).
TYPED_TEST(TABWriter, CloseBeforeTheLastFieldRaisesAndLeavesNoTable) {
  // Both refusals use width 3 and precision 5. For Decimal the writer refuses more decimals than
  // the width allows. For Integer the name "a" is already taken, and the library refuses it.
  const std::pair<const char*, TGISField> refused[] = {{"d", gfDecimal}, {"a", gfInteger}};
  for (const auto& [name, type] : refused) {
    SCOPED_TRACE(name);
    TypeParam w;
    this->Prepare(w, "short");
    w.StartHeader(2, otPline);
    w.AddField("a", gfChar, 10, 0);
    EXPECT_NE(ExceptionText([&] { w.AddField(name, type, 3, 5); }), "");
    const std::string message = ExceptionText([&] { w.Close(); });
    // The message quotes the full path without its extension.
    EXPECT_NE(message.find("\"" + this->Path("short") + "\""), std::string::npos) << message;
    EXPECT_NE(message.find("only 1 of its 2 fields"), std::string::npos) << message;
    // The folder is empty, so not one file of the table was left.
    EXPECT_TRUE(std::filesystem::is_empty(this->dir));
    // A second Close after the failed one raises nothing.
    EXPECT_EQ(ExceptionText([&] { w.Close(); }), "");
  }
}

TYPED_TEST(TABWriterCreatingAtTheLastField, CloseBeforeTheTableExistsLeavesAnEarlierTable) {
  this->WriteEarlierTable("links");
  TypeParam w;
  this->Prepare(w, "links");
  w.StartHeader(2, otPline);
  w.AddField("a", gfChar, 5, 0);
  // Close raises here instead of Drop, and the earlier table still reads back with its single
  // feature.
  EXPECT_NE(ExceptionText([&] { w.Close(); }), "");
  ReadBack r(this->Path("links.tab"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.features().size(), 1u);
}

TYPED_TEST(TABWriterOverTextValues, ARefusedPointLeavesTheNextAlone) {
  TypeParam w;
  this->Prepare(w, "points");
  w.StartHeader(2, otPoint);
  w.AddField("a", gfChar, 5, 0);
  w.AddField("n", gfSmallInt, 0, 0);
  // "1" lacks the second value, so this point is refused.
  EXPECT_NE(ExceptionText([&] { w.AddPoint(400000, 300000, "1"); }), "");
  // The point after the refused one is written whole, so the refused one left no partial record.
  w.AddPoint(400001, 300001, "abc,2");
  w.Close();
  ReadBack r(this->Path("points.tab"));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.features().size(), 1u);
  EXPECT_EQ(OGR_F_GetFieldAsInteger(r.features()[0], 1), 2);
}

// Calls that do not fit the table or the object being built are refused,
// and the table written around them holds only what fits.
TYPED_TEST(TABWriter, RefusesFieldsAndObjectsThatDoNotFit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  TypeParam w;
  this->Prepare(w, "regions");
  w.StartHeader(2, otRegion);
  w.AddField("id", gfInteger, 0, 0);
  // Precision 200 with width 3 is refused, and the message quotes the field's name.
  EXPECT_NE(ExceptionText([&] { w.AddField("d", gfDecimal, 3, 200); }).find("\"d\""), std::string::npos);
  // Only one of the two declared fields exists, so no object may be written yet.
  EXPECT_NE(ExceptionText([&] { w.WriteObject(0, "1,x"); }), "");
  w.AddField("name", gfChar, 10, 0);
  TFloatPointArrayEx bad = Part({{400000, 300000}, {400010, nan}, {400010, 300010}, {400000, 300000}});
  TFloatPointArrayEx good = Part({{400000, 300000}, {400010, 300000}, {400010, 300010}, {400000, 300000}});
  w.AddObject(1, false, "1,a");
  // The refused ring does not end the object, which is still waiting for its one part.
  EXPECT_EQ(ExceptionText([&] { w.AddSection(0, bad); }), "Coordinates must be finite numbers");
  // While a part is still owed, a new object is refused. The good ring then completes record 1.
  EXPECT_NE(ExceptionText([&] { w.WriteObject(0, "2,b"); }).find("before all parts of the previous object"),
            std::string::npos);
  w.AddSection(0, good);
  // The same ring with an infinite x in place of the NaN y.
  bad.Pnt[1].x = inf;
  w.AddObject(1, true, "3,c");
  EXPECT_EQ(ExceptionText([&] { w.AddSection(0, bad); }), "Coordinates must be finite numbers");
  w.AddSection(0, good);
  // "1,a" and "3,c" were written, and "2,b" never was.
  EXPECT_EQ(w.WrittenRecords(), 2);
  w.Close();

  ReadBack r(this->Path("regions.tab"));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.features().size(), 2u);
  for (OGRFeatureH f : r.features()) {
    OGREnvelope e;
    OGR_G_GetEnvelope(OGR_F_GetGeometryRef(f), &e);
    // Every envelope stays inside the good ring, so no refused coordinate got into the table.
    EXPECT_NEAR(e.MinX, 400000, 0.001);
    EXPECT_NEAR(e.MaxY, 300010, 0.001);
  }
  EXPECT_EQ(OGR_F_GetFieldAsInteger(r.features()[1], 0), 3);
}

TYPED_TEST(TABWriter, MergedObjectsTakeTheirPartsOnlyThroughAddSection) {
  TypeParam w;
  this->Prepare(w, "merged");
  // With merging on, parts whose ends touch are joined into one line.
  w.SetOptimizePLinesSections(true);
  w.StartHeader(1, otPline);
  w.AddField("id", gfInteger, 0, 0);
  TFloatPointArrayEx a = Part({{400000, 300000}, {400010, 300000}});
  TFloatPointArrayEx b = Part({{400010, 300000}, {400020, 300000}});
  TFloatPointArrayEx c = Part({{500000, 200000}, {500010, 200010}});
  TFloatPointArrayEx d = Part({{600000, 100000}, {600010, 100010}});
  w.AddObject(2, false, "1");
  w.AddSection(0, a);
  // WriteSection would bypass the part held for merging, so it is refused.
  EXPECT_NE(ExceptionText([&] { w.WriteSection(0, b); }).find("held for merging"), std::string::npos);
  // a ends at 400010,300000, where b begins, so the two become one line of three points.
  w.AddSection(0, b);
  w.AddObject(2, false, "2");
  w.AddSection(0, c);
  w.AddSection(0, d);
  // The refused line is not counted, so two records remain.
  EXPECT_EQ(ExceptionText([&] { w.AddLine(400000, 300000, std::nan(""), 300000, "3"); }),
            "Coordinates must be finite numbers");
  EXPECT_EQ(w.WrittenRecords(), 2);
  w.Close();

  ReadBack r(this->Path("merged.tab"));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.features().size(), 2u);
  // The touching parts are one line of three points; the others stay two lines.
  EXPECT_EQ(OGR_G_GetPointCount(OGR_F_GetGeometryRef(r.features()[0])), 3);
  EXPECT_EQ(OGR_G_GetGeometryCount(OGR_F_GetGeometryRef(r.features()[1])), 2);
}

TYPED_TEST(TABWriter, RefusesPointsThatAreNotFinite) {
  TypeParam w;
  this->Prepare(w, "points");
  w.StartHeader(1, otPoint);
  w.AddField("id", gfInteger, 0, 0);
  EXPECT_EQ(ExceptionText([&] { w.AddPoint(std::nan(""), 300000, "1"); }), "Coordinates must be finite numbers");
  w.AddPoint(400000, 300000, "2");
  w.Close();
  ReadBack r(this->Path("points.tab"));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.features().size(), 1u);
  EXPECT_EQ(OGR_F_GetFieldAsInteger(r.features()[0], 0), 2);
}

TEST(TABWriterStartUp, BothLibrariesLoadOnce) {
  // Called twice: the second call must load neither library again.
  InitializeGISWriters();
  InitializeGISWriters();
  EXPECT_TRUE(TGISWriter::MITAB_supported());
  EXPECT_TRUE(TGISWriter::MFAL_supported());
  // Over the whole program, whatever ran before: one load of each.
  EXPECT_EQ(LoadsOf("/libmitab64.so"), 1);
  EXPECT_EQ(LoadsOf("/libmimfal1500_64.so"), 1);
}

class EFALTable : public TABWriter<TGISWriterEFAL> {};

// EFAL takes names as UTF-16: one that is not UTF-8 is refused before it
// counts, and the table without it is not written.
TEST_F(EFALTable, AFieldNameThatIsNotUtf8IsRefusedAndLeavesNoTable) {
  TGISWriterEFAL w;
  Prepare(w, "bytes");
  w.StartHeader(1, otPline);
  // The byte 0xFF cannot appear in UTF-8.
  EXPECT_NE(ExceptionText([&] { w.AddField("\xff", gfInteger, 0, 0); }).find("not valid UTF-8"), std::string::npos);
  // The refused field was not counted, so the table received 0 of the 1 field it declared.
  EXPECT_NE(ExceptionText([&] { w.Close(); }).find("only 0 of its 1 fields"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

class MITABTable : public TABWriter<TGISWriterMITAB> {};

TEST_F(MITABTable, WithoutGeometryKeepsOnlyItsTabAndDat) {
  TGISWriterMITAB w;
  Prepare(w, "plain");
  // Without geometry the writer leaves out the .map and .id files.
  w.StartHeader(2, otNone);
  w.AddField("a", gfChar, 5, 0);
  w.AddField("b", gfFloat, 0, 0);
  w.AddObject(0, false, "abc,1.5");
  w.Close();
  EXPECT_TRUE(std::filesystem::exists(dir / "plain.tab"));
  EXPECT_TRUE(std::filesystem::exists(dir / "plain.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir / "plain.map"));
  EXPECT_FALSE(std::filesystem::exists(dir / "plain.id"));
  ReadBack r(Path("plain.tab"));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.features().size(), 1u);
  EXPECT_STREQ(OGR_F_GetFieldAsString(r.features()[0], 0), "abc");
  EXPECT_DOUBLE_EQ(OGR_F_GetFieldAsDouble(r.features()[0], 1), 1.5);
}

}  // namespace

namespace {

// SmallInt and Logical columns are declared as such in the .tab and stored as
// such in the .dat (a 2-byte integer; a byte 1 or 0), and GDAL reads them
// back with their values: a 16-bit integer and a logical, which this GDAL
// gives as "T" or "F" (later ones as a boolean).
TYPED_TEST(TABWriter, SmallIntAndLogicalColumnsKeepTheirTypes) {
  TypeParam w;
  this->Prepare(w, "typed");
  w.StartHeader(4, otPoint);
  w.AddField("s", gfSmallInt, 0, 0);
  w.AddField("ok", gfLogical, 0, 0);
  w.AddField("name", gfChar, 5, 0);
  w.AddField("n", gfInteger, 0, 0);
  struct Row {
    const char* line;
    int s;
    bool ok;
    const char* name;
    int n;
  } rows[] = {{"-32768,T,abc,-1", -32768, true, "abc", -1},
              {"32767,N,de,2147483647", 32767, false, "de", 2147483647},
              {"0,Y,\"\",0", 0, true, "", 0},
              {"-1,0,x,7", -1, false, "x", 7},
              {"70,y,vwxyz,-2147483647", 70, true, "vwxyz", -2147483647}};
  // Each point gets its own x.
  double x = 400000;
  for (const Row& row : rows) w.AddPoint(x++, 300000, row.line);
  w.Close();

  const std::string tab = writertest::ReadAll(this->dir / "typed.tab");
  EXPECT_NE(tab.find(" s SmallInt ;"), std::string::npos) << tab;
  EXPECT_NE(tab.find(" ok Logical ;"), std::string::npos) << tab;
  EXPECT_NE(tab.find(" name Char (5) ;"), std::string::npos) << tab;
  EXPECT_NE(tab.find(" n Integer ;"), std::string::npos) << tab;
  // The .dat: one deletion byte, then 2 + 1 + 5 + 4 bytes a row.
  const std::string dat = writertest::ReadAll(this->dir / "typed.dat");
  // A lower bound: the 32-byte dBase header, four 32-byte field descriptors and the header's
  // terminating byte.
  ASSERT_GE(dat.size(), 32u + 4 * 32 + 1);
  auto byte = [&](size_t at) { return static_cast<unsigned char>(dat[at]); };
  // The header length is in bytes 8–9 and the record length in bytes 10–11, both little-endian.
  // The record length is 1 + 2 + 1 + 5 + 4 = 13.
  const size_t headerLength = byte(8) | byte(9) << 8;
  EXPECT_EQ(byte(10) | byte(11) << 8, 13);
  // Field descriptors start at byte 32 and take 32 bytes each. Byte 11 of a descriptor holds its
  // type letter and byte 16 its length. The first is a 2-byte SmallInt and the second a 1-byte
  // 'L'.
  EXPECT_EQ(byte(32 + 16), 2);
  EXPECT_EQ(byte(64 + 11), 'L');
  EXPECT_EQ(byte(64 + 16), 1);
  // The header, five rows of 13 bytes, and one end-of-file byte.
  ASSERT_EQ(dat.size(), headerLength + std::size(rows) * 13 + 1);
  for (size_t k = 0; k < std::size(rows); ++k) {
    const size_t at = headerLength + k * 13;
    // The row starts with its deletion byte, so the SmallInt sits at +1 and +2, low byte first.
    // The cast to int16 restores the sign, so 0x8000 reads as -32768.
    EXPECT_EQ(static_cast<int16_t>(byte(at + 1) | byte(at + 2) << 8), rows[k].s) << k;
    EXPECT_EQ(byte(at + 3), rows[k].ok ? 1 : 0) << k;
  }
  EXPECT_EQ(byte(dat.size() - 1), 0x1A);

  ReadBack r(this->Path("typed.tab"));
  ASSERT_TRUE(r.ok());
  OGRFieldDefnH s = OGR_FD_GetFieldDefn(r.defn(), 0);
  OGRFieldDefnH ok = OGR_FD_GetFieldDefn(r.defn(), 1);
  EXPECT_EQ(OGR_Fld_GetType(s), OFTInteger);
  // Whether the Int16 subtype is reported depends on the GDAL version.
  EXPECT_TRUE(OGR_Fld_GetSubType(s) == OFSTInt16 || OGR_Fld_GetSubType(s) == OFSTNone);
  // Newer GDAL gives Logical as a boolean subtype, older GDAL as a one-character string, so the
  // checks follow whichever applies.
  const bool boolean = OGR_Fld_GetSubType(ok) == OFSTBoolean;
  if (!boolean) {
    EXPECT_EQ(OGR_Fld_GetType(ok), OFTString);
    EXPECT_EQ(OGR_Fld_GetWidth(ok), 1);
  }
  ASSERT_EQ(r.features().size(), std::size(rows));
  for (size_t k = 0; k < std::size(rows); ++k) {
    OGRFeatureH f = r.features()[k];
    EXPECT_EQ(OGR_F_GetFieldAsInteger(f, 0), rows[k].s) << k;
    if (boolean)
      EXPECT_EQ(OGR_F_GetFieldAsInteger(f, 1), rows[k].ok ? 1 : 0) << k;
    else
      EXPECT_STREQ(OGR_F_GetFieldAsString(f, 1), rows[k].ok ? "T" : "F") << k;
    EXPECT_STREQ(OGR_F_GetFieldAsString(f, 2), rows[k].name) << k;
    EXPECT_EQ(OGR_F_GetFieldAsInteger(f, 3), rows[k].n) << k;
  }
}

}  // namespace
