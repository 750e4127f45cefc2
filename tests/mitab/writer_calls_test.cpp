// The MITAB writer against a MITAB library that records every call: what
// the writer passes, in which order, and how it answers a library that
// refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "giswriter/lumo_giswriter_mitab.h"
#include "lumo/lumo_exceptions.h"
#include "tests/giswriter/writer_test_util.h"

namespace {

using namespace lumo;
using writertest::ExceptionText;
using writertest::Part;

// Drives TGISWriterMITAB against the recording MITAB library, reaching the recorder's own exports
// through GetMITABProc, and compares the logged calls with the expected lines.
class MITABCalls : public ::testing::Test {
 protected:
  // Loads the recorder once for the suite, from the mitab_recorder folder beside the running test
  // binary.
  static void SetUpTestSuite() {
    LoadMITAB(std::filesystem::canonical("/proc/self/exe").parent_path().string() +
              "/mitab_recorder/libmitab64.so");
  }
  void SetUp() override {
    // Stops each test at once when the load failed, before any null entry point can be reached.
    ASSERT_TRUE(TGISWriter::MITAB_supported());
    SetSystemAnsiCodePageOverride(1252);
    // Clears the recorder's log, its failing call and its feature count, so feature handles start
    // at 101 in every test.
    reinterpret_cast<void (*)()>(GetMITABProc("recording_mitab_reset"))();
  }
  void TearDown() override { SetSystemAnsiCodePageOverride(0); }

  static std::vector<std::string> Calls() {
    std::istringstream in(reinterpret_cast<const char* (*)()>(GetMITABProc("recording_mitab_log"))());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static void Fail(const char* call) {
    reinterpret_cast<void (*)(const char*)>(GetMITABProc("recording_mitab_fail"))(call);
  }
  // Looks for a whole logged line that matches exactly, anywhere in the log.
  static bool Called(const std::string& line) {
    for (const std::string& c : Calls())
      if (c == line) return true;
    return false;
  }
};

// The projection text reaches create without its bounds clause, and the bounds follow as four
// numbers, in the order of the recorder's north, south, east and west. A table with no fields is
// created at StartHeader itself.
TEST_F(MITABCalls, TableIsCreatedWithoutItsBoundsClauseAndTheBoundsApart) {
  TGISWriterMITAB w;
  w.FileName = "/out/links";
  w.CoordSys = BNG_CoordSys;
  w.StartHeader(0, otPline);
  w.Close();
  const std::vector<std::string> expected = {
      "create \"/out/links.tab\" \"tab\" \"CoordSys Earth Projection 8, 79, \"m\", -2, 49, 0.9996012717, "
      "400000, "
      "-100000 \" 1900000 -100000 2000000 0",
      "set_charset 1 \"WindowsLatin1\"", "close 1"};
  EXPECT_EQ(Calls(), expected);

  reinterpret_cast<void (*)()>(GetMITABProc("recording_mitab_reset"))();
  TGISWriterMITAB d;
  d.FileName = "t";
  d.SetCodepage(1250);
  d.StartHeader(0, otPoint);
  // Without CoordSys, the default projection goes in with all four bounds 0.
  EXPECT_EQ(Calls()[0], "create \"t.tab\" \"tab\" \"CoordSys Earth Projection 1, 104\" 0 0 0 0");
  // Code page 1250 gives WindowsLatin2, just as 1252 gave WindowsLatin1 above.
  EXPECT_EQ(Calls()[1], "set_charset 1 \"WindowsLatin2\"");
  d.Close();

  double x1, y1, x2, y2;
  // Each number is read leniently: 49.25e0 gives 49.25, and 2x gives 2 because the text after the
  // number is ignored.
  TGISWriterMITAB::BoundsFromCoordSys("Bounds (-7.5, 49.25e0) (2x, 61)", x1, y1, x2, y2);
  EXPECT_EQ(x1, -7.5);
  EXPECT_EQ(y1, 49.25);
  EXPECT_EQ(x2, 2);
  EXPECT_EQ(y2, 61);
  // With only one pair given, the second corner is set to 0, 0.
  TGISWriterMITAB::BoundsFromCoordSys("Bounds (1, 2)", x1, y1, x2, y2);
  EXPECT_EQ(x2, 0);
  EXPECT_EQ(y2, 0);
}

// LenientNumber reads the longest leading number: an optional sign, digits, one point, and an
// exponent only when digits follow the e. So "1e" gives 1, "1,5" gives 1, and text with no number
// gives 0.
TEST(LenientNumber, ReadsWhatFitsAndNeverRaises) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"  -12.5e2xyz", -1250},
      {"+.5", 0.5},
      {"7.", 7},
      {"1e", 1},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"1,5", 1},
      {"2E+3", 2000},
      {"1e-400", 0},
      {"0.000001e-320", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(LenientNumber(c.text), c.value) << c.text;
  // Overflow gives plus or minus HUGE_VAL rather than an error, and underflow gives 0.
  EXPECT_EQ(LenientNumber("1e400"), HUGE_VAL);
  EXPECT_EQ(LenientNumber("-1e400"), -HUGE_VAL);
  // A mantissa of 100000 with an exponent beyond the normal range still gives exactly 1e-305.
  EXPECT_EQ(LenientNumber("100000e-310"), 1e-305);
}

// Each feature follows one order of calls: create_feature, one set_field per column, the style,
// one set_points per part, write_feature, then destroy_feature.
TEST_F(MITABCalls, FieldsValuesPensAndParts) {
  TGISWriterMITAB w;
  w.FileName = "t";
  w.StartHeader(4, otPline);
  // Text width 255 is cut to 254, and the UTF-8 name is passed in code page 1252.
  w.AddField("Name\xc3\xa9", gfChar, 255, 0);
  w.AddField("ok", gfLogical, 1, 0);
  w.AddField("n", gfInt64, 0, 0);
  w.AddField("t", gfTime, 0, 0);
  TFloatPointArrayEx a = Part({{1, 2}, {3, 4}});
  TFloatPointArrayEx b = Part({{5, 6}, {7, 8}, {9, 10}});
  w.Pen = TMIPen{7, 3, 0x0000FF};
  // The logical values Yes and 1 go as T and N stays N. Quoted text loses its quotes, and every
  // value is passed as text.
  w.AddObject(2, false, "\"Caf\xc3\xa9 Row\",Yes,12,123456789");
  w.AddSection(0, a);
  // Parts are numbered 0 and 1 in AddSection order, and the feature is written after the second
  // one, because AddObject declared two.
  w.AddSection(0, b);
  // A pen of width 9 sends no set_pen, while widths 7 and 11 do.
  w.Pen.Width = 9;
  w.AddObject(1, false, "x,N,0,0");
  w.AddSection(0, a);
  w.Pen.Width = 11;
  // An object with no parts is a feature of type 0, where polyline features are type 5, and it
  // still gets the pen.
  w.AddObject(0, false, "y,1,0,0");
  EXPECT_EQ(w.WrittenRecords(), 3);
  w.Close();
  const std::vector<std::string> expected = {
      "create \"t.tab\" \"tab\" \"CoordSys Earth Projection 1, 104\" 0 0 0 0",
      "set_charset 1 \"WindowsLatin1\"",
      "add_field 1 \"Name\xe9\" 1 254 0 0 0",
      "add_field 1 \"ok\" 7 1 0 0 0",
      "add_field 1 \"n\" 10 0 0 0 0",
      "add_field 1 \"t\" 8 0 0 0 0",
      "create_feature 1 5",
      "set_field 101 0 \"Caf\xe9 Row\"",
      "set_field 101 1 \"T\"",
      "set_field 101 2 \"12\"",
      "set_field 101 3 \"123456789\"",
      "set_pen 101 7 3 16711680",
      "set_points 101 0 2 1,2 3,4",
      "set_points 101 1 3 5,6 7,8 9,10",
      "write_feature 1 101",
      "destroy_feature 101",
      // Width 9: the feature keeps the library's own pen.
      "create_feature 1 5",
      "set_field 102 0 \"x\"",
      "set_field 102 1 \"N\"",
      "set_field 102 2 \"0\"",
      "set_field 102 3 \"0\"",
      "set_points 102 0 2 1,2 3,4",
      "write_feature 1 102",
      "destroy_feature 102",
      // No parts: no geometry, written at once.
      "create_feature 1 0",
      "set_field 103 0 \"y\"",
      "set_field 103 1 \"T\"",
      "set_field 103 2 \"0\"",
      "set_field 103 3 \"0\"",
      "set_pen 103 11 3 16711680",
      "write_feature 1 103",
      "destroy_feature 103",
      "close 1",
  };
  EXPECT_EQ(Calls(), expected);
}

TEST_F(MITABCalls, RegionsPointsAndTablesWithoutGeometry) {
  {
    TGISWriterMITAB w;
    w.FileName = "r";
    w.StartHeader(1, otRegion);
    w.AddField("a", gfInteger, 0, 0);
    w.Brush = TMIBrush{5, 0x00FF00, 0x0000FF};
    // The refused count creates no feature, so the next feature is still 101; 122500 parts are
    // accepted further down.
    EXPECT_EQ(ExceptionText([&] { w.AddObject(122501, true, "1"); }), "No more than 122500 parts");
    TFloatPointArrayEx ring = Part({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    w.AddObject(3, true, "1");
    w.AddSection(0, ring);
    w.AddSection(1, ring);   // a hole of the first polygon
    w.AddSection(-2, ring);  // a second polygon
    w.Close();
    std::vector<std::string> calls = Calls();
    // The first five calls are create, set_charset, add_field, create_feature and set_field.
    const std::vector<std::string> tail(calls.begin() + 5, calls.end());
    // With no pen set, the default pen 1 2 0 is sent. The brush goes as foreground, background,
    // pattern and then 1, and the part indexes pass unchanged, -2 included.
    const std::vector<std::string> expected = {
        "set_pen 101 1 2 0",
        "set_brush 101 65280 16711680 5 1",
        "set_points 101 0 4 0,0 1,0 1,1 0,0",
        "set_points 101 1 4 0,0 1,0 1,1 0,0",
        "set_points 101 -2 4 0,0 1,0 1,1 0,0",
        "write_feature 1 101",
        "destroy_feature 101",
        "close 1",
    };
    EXPECT_EQ(tail, expected);
  }
  {
    TGISWriterMITAB w;
    w.FileName = "big";
    w.StartHeader(0, otRegion);
    EXPECT_NO_THROW(w.AddObject(122500, true, ""));
    w.Close();
  }
  {
    reinterpret_cast<void (*)()>(GetMITABProc("recording_mitab_reset"))();
    TGISWriterMITAB w;
    w.FileName = "p";
    w.StartHeader(1, otPoint);
    // An AddPoint is refused while a declared field is still missing.
    EXPECT_EQ(ExceptionText([&] { w.AddPoint(1, 2, "1"); }),
              "You are trying to add objects before all fields has been added");
    w.AddField("a", gfInteger, 0, 0);
    w.Symbol = TMISymbol{35, 0x0000FF, 9};
    // The symbol goes as number, size, colour, and the point is sent as one vertex in part 0.
    w.AddPoint(1.5, -2.5, "7");
    // The point is a whole object: the next one may follow.
    TFloatPointArrayEx one = Part({{3, 4}});
    EXPECT_NO_THROW(w.AddObject(1, false, "8"));
    w.AddSection(0, one);
    EXPECT_EQ(w.WrittenRecords(), 2);
    w.Close();
    EXPECT_TRUE(Called("set_points 101 0 1 1.5,-2.5"));
    EXPECT_TRUE(Called("set_symbol 101 35 9 16711680"));
    // In a point table a feature is type 1, whether it comes from AddPoint or from AddObject with
    // a one-point part.
    EXPECT_TRUE(Called("create_feature 1 1"));
    EXPECT_TRUE(Called("set_points 102 0 1 3,4"));
  }
  {
    reinterpret_cast<void (*)()>(GetMITABProc("recording_mitab_reset"))();
    TGISWriterMITAB w;
    w.FileName = "n";
    // With no geometry type, the feature is type 0; its parts are accepted but never passed on.
    w.StartHeader(1, otNone);
    w.AddField("a", gfInteger, 0, 0);
    TFloatPointArrayEx two = Part({{3, 4}, {5, 6}});
    w.AddObject(1, false, "8");
    w.AddSection(0, two);
    w.Close();
    EXPECT_TRUE(Called("create_feature 1 0"));
    for (const std::string& c : Calls()) EXPECT_EQ(c.rfind("set_points", 0), std::string::npos) << c;
  }
}

TEST_F(MITABCalls, ALibraryThatRefusesMakesTheWriterRaise) {
  {
    Fail("create");
    TGISWriterMITAB w;
    w.FileName = "t";
    // The refused create makes StartHeader raise, and Close then sends no close for handle 0.
    EXPECT_EQ(ExceptionText([&] { w.StartHeader(1, otPline); }), "MITAB: Failed to create the table t.tab");
    w.Close();
    EXPECT_FALSE(Called("close 0"));
  }
  {
    Fail("add_field");
    TGISWriterMITAB w;
    w.FileName = "t";
    w.StartHeader(2, otPline);
    EXPECT_EQ(ExceptionText([&] { w.AddField("a", gfChar, 5, 0); }), "MITAB: Failed to add the field a");
    // Failures are turned off again, yet the next field and any object are still refused.
    Fail("");
    // The next field would take the refused one's column, and its values
    // would land there: the writer refuses to go on.
    EXPECT_EQ(ExceptionText([&] { w.AddField("b", gfChar, 5, 0); }), "MITAB: Failed to add the field b");
    EXPECT_EQ(ExceptionText([&] { w.AddObject(0, false, "x,y"); }), "MITAB: Failed to add the field b");
    // A table without its fields is not written.
    EXPECT_NE(ExceptionText([&] { w.Close(); }).find("only 0 of its 2 fields"), std::string::npos);
    // No value ever reached the library.
    for (const std::string& c : Calls()) EXPECT_EQ(c.rfind("set_field", 0), std::string::npos) << c;
  }
  {
    Fail("create_feature");
    TGISWriterMITAB w;
    w.FileName = "t";
    w.StartHeader(1, otPline);
    w.AddField("a", gfChar, 5, 0);
    // The object without parts raises at AddObject, which is where its feature is created.
    EXPECT_EQ(ExceptionText([&] { w.AddObject(0, false, "x"); }),
              "MITAB: Failed to create a feature in t.tab");
    w.Close();
  }
  {
    Fail("write_feature");
    TGISWriterMITAB w;
    w.FileName = "t";
    w.StartHeader(1, otPline);
    w.AddField("a", gfChar, 5, 0);
    TFloatPointArrayEx a = Part({{1, 2}, {3, 4}});
    w.AddObject(1, false, "x");
    // The write is refused at the AddSection that completes the declared part.
    EXPECT_EQ(ExceptionText([&] { w.AddSection(0, a); }), "MITAB: Failed to write a feature into t.tab");
    w.Close();
    // The refused feature is freed all the same.
    const std::vector<std::string> calls = Calls();
    const std::vector<std::string> tail(calls.end() - 3, calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"write_feature 1 101", "destroy_feature 101", "close 1"}));
  }
}

}  // namespace
