// The MFAL writer against an MFAL library that records every call: the
// field records, the attribute texts and the object records it passes, and
// how it answers a library that refuses.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "giswriter/lumo_giswriter_mfal.h"
#include "lumo/lumo_exceptions.h"
#include "tests/giswriter/writer_test_util.h"

namespace {

using namespace lumo;
using writertest::ExceptionText;
using writertest::Part;

// Drives a TGISWriterMFAL against the recording MFAL library and compares the library's text log
// of calls with the expected lines. Every test starts from an empty log, with code page 1252 in
// force.
class MFALCalls : public ::testing::Test {
 protected:
  // Loads the recording library once for the whole suite, from the mfal_recorder folder beside the
  // running test binary. On Linux, /proc/self/exe resolves to that binary.
  static void SetUpTestSuite() {
    LoadMFAL(std::filesystem::canonical("/proc/self/exe").parent_path().string() +
             "/mfal_recorder/libmimfal1500_64.so");
  }
  void SetUp() override {
    // If the load failed, each test stops here rather than calling a null entry point later.
    ASSERT_TRUE(TGISWriter::MFAL_supported());
    // The charset numbers and name bytes expected below assume code page 1252; TearDown sets the
    // override back to 0 after each test.
    SetSystemAnsiCodePageOverride(1252);
    // Clears the recorder's log and its failing call, so that each test sees only its own calls.
    Reset();
  }
  void TearDown() override { SetSystemAnsiCodePageOverride(0); }

  static void* Proc(const char* name) {
    // With RTLD_NOLOAD, dlopen returns a handle only when the library is already in the process.
    // Proc therefore never loads the library itself, and it yields null when SetUpTestSuite could
    // not load it; dlsym then finds the recorder's own exports by name.
    void* module = dlopen((std::filesystem::canonical("/proc/self/exe").parent_path().string() +
                           "/mfal_recorder/libmimfal1500_64.so")
                              .c_str(),
                          RTLD_NOW | RTLD_NOLOAD);
    return module ? dlsym(module, name) : nullptr;
  }
  static void Reset() { reinterpret_cast<void (*)()>(Proc("recording_mfal_reset"))(); }
  static void Fail(const char* call) {
    reinterpret_cast<void (*)(const char*)>(Proc("recording_mfal_fail"))(call);
  }
  static std::vector<std::string> Calls() {
    // The recorder keeps its whole log as one string with one call per line, and it is copied into
    // the stream before anything else calls the library.
    std::istringstream in(reinterpret_cast<const char* (*)()>(Proc("recording_mfal_log"))());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The calls after the table was created, without the closing one.
  static std::vector<std::string> Writes() {
    std::vector<std::string> out;
    // A call is kept when its line begins with "write "; rfind from position 0 only tests that
    // prefix.
    for (const std::string& c : Calls())
      if (c.rfind("write ", 0) == 0) out.push_back(c);
    return out;
  }
};

// Nothing reaches the library until the fifth of the five declared fields is added. Then the
// coordinate system, the charset and one create call carrying every field record follow in that
// order.
TEST_F(MFALCalls, TableIsCreatedFromItsFieldRecordsAtTheLastField) {
  TGISWriterMFAL w;
  w.FileName = "/out/links";
  w.CoordSys = BNG_CoordSys;
  w.StartHeader(5, otPline);
  // The UTF-8 name is passed as single-byte code page 1252 text, and width 255 is cut to 254 in
  // the field record.
  w.AddField("Name\xc3\xa9", gfChar, 255, 0);
  w.AddField("t", gfTime, 0, 0);
  w.AddField("big", gfInt64, 0, 0);
  w.AddField("d", gfDecimal, 255, 3);
  EXPECT_TRUE(Calls().empty());
  // Thirty-one characters is the longest name accepted; a 32-character name is refused below.
  w.AddField(std::string(31, 'x'), gfLogical, 1, 0);
  EXPECT_EQ(w.WrittenRecords(), 0);
  w.Close();
  const std::vector<std::string> expected = {
      "coordsys \"" + std::string(BNG_CoordSys) + "\"",
      "charset 10",
      // A text field holds at most 254 characters; other widths pass unchanged.
      "create \"/out/links.tab\" 5 parsed 5 [Name\xe9 1 254 0 0 0] [t 37 0 0 0 0] [big 39 0 0 0 0] "
      "[d 2 255 3 0 0] [" +
          std::string(31, 'x') + " 6 1 0 0 0]",
      "close 7",
  };
  // Code page 1252 reaches the library as charset 10. Each bracketed record carries the field's
  // type code as shown, then its width and precision.
  EXPECT_EQ(Calls(), expected);

  Reset();
  TGISWriterMFAL n;
  n.FileName = "n";
  n.StartHeader(1, otPline);
  // The name is checked before anything reaches the library.
  EXPECT_EQ(ExceptionText([&] { n.AddField(std::string(32, 'x'), gfChar, 5, 0); }),
            "Field name is longer than 31");
  // The table was never made: objects are refused, not dropped in silence.
  EXPECT_EQ(ExceptionText([&] { n.AddObject(0, false, "a"); }), "MFAL: The table was not created");
  n.Close();
  // No logged call is a create: the refused field leaves the table unmade, and Close does not make
  // it.
  for (const std::string& c : Calls()) EXPECT_EQ(c.rfind("create", 0), std::string::npos) << c;

  // A table without fields is made at once.
  Reset();
  TGISWriterMFAL z;
  z.FileName = "z";
  // Code page 1250 becomes charset 11, and with no CoordSys set the default earth projection is
  // sent.
  z.SetCodepage(1250);
  z.StartHeader(0, otNone);
  // An object with no parts is written at once, with an empty attribute text and object code 0.
  z.AddObject(0, false, "");
  z.Close();
  const std::vector<std::string> zero = {"coordsys \"CoordSys Earth Projection 1, 104\"", "charset 11",
                                         "create \"z.tab\" 0 parsed 5", "write 7 \"\" 0", "close 7"};
  EXPECT_EQ(Calls(), zero);
}

// An object's record goes to the library when the last of the parts declared in AddObject arrives.
// A single part is sent inline; two or more are sent as bracketed parts after a centroid.
TEST_F(MFALCalls, PolylinesAndTheirRecords) {
  TGISWriterMFAL w;
  w.FileName = "p";
  w.StartHeader(3, otPline);
  w.AddField("n", gfInteger, 0, 0);
  w.AddField("name", gfChar, 20, 0);
  w.AddField("v", gfFloat, 0, 0);
  TFloatPointArrayEx two = Part({{1, 2}, {3, 4}});
  TFloatPointArrayEx three = Part({{5, 6}, {7, 8}, {9, 10}});
  // Colour 0x0000FF reaches the library as 16711680, which is 0xFF0000: the colour's bytes are
  // reversed, as in every pen, brush and symbol below.
  w.Pen = TMIPen{3, 5, 0x0000FF};
  // The commas between attribute values become tabs in the logged record.
  w.AddObject(1, false, "12,\"Main Road\",3.5");
  w.AddSection(0, two);
  w.AddObject(1, false, "13,\"say \"\"hi\"\"\",\"\"");
  w.AddSection(0, three);
  // The single-part record is handed the caller's own point storage, not a copy.
  EXPECT_EQ(reinterpret_cast<const void* (*)()>(Proc("recording_mfal_last_pline_data"))(), three.Pnt.data());
  w.AddObject(2, false, "14,x,1");
  w.AddSection(0, two);
  w.AddSection(0, three);
  // Objects are counted, not their parts.
  EXPECT_EQ(w.WrittenRecords(), 3);
  w.Close();
  const std::vector<std::string> expected = {
      "write 7 \"12\t\"Main Road\"\t3.5\" 202 1,2 3,4 pen 3,5,2,16711680",
      "write 7 \"13\t\"say \"\"hi\"\"\"\t\" 204 3 smooth 0 pen 3,5,2,16711680 5,6 7,8 9,10",
      // A fresh record: nothing of the line before shows in the centroid.
      "write 7 \"14\tx\t1\" 210 2 smooth 0 pen 3,5,2,16711680 centroid 0,0 [0 1,2 3,4] [0 5,6 7,8 9,10]",
  };
  EXPECT_EQ(Writes(), expected);
}

TEST_F(MFALCalls, RegionsPointsAndPartsWhereNoneBelong) {
  {
    TGISWriterMFAL w;
    w.FileName = "r";
    w.StartHeader(1, otRegion);
    w.AddField("a", gfChar, 5, 0);
    // 0x00FF00 reads the same with its bytes reversed, so only the second brush colour changes, to
    // 16711680; the pattern 5 stays first.
    w.Brush = TMIBrush{5, 0x00FF00, 0x0000FF};
    TFloatPointArrayEx ring = Part({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    TFloatPointArrayEx other = Part({{5, 5}, {6, 5}, {6, 6}, {5, 5}});
    w.AddObject(1, false, "one");
    w.AddSection(0, ring);
    // Part indexes 1 and -2 below are both logged as 0 in the record.
    w.AddObject(3, true, "\"\"");  // one empty value
    w.AddSection(0, ring);
    w.AddSection(1, other);
    w.AddSection(-2, ring);
    EXPECT_EQ(w.WrittenRecords(), 2);
    w.Close();
    // No pen was set, so each region record carries the pen 1,2,2,0.
    const std::string style = "pen 1,2,2,0 brush 5,65280,16711680,0 centroid 0,0";
    const std::vector<std::string> expected = {
        "write 7 \"one\" 205 1 " + style + " [0 0,0 1,0 1,1 0,0]",
        "write 7 \"\"\"\" 205 3 " + style + " [0 0,0 1,0 1,1 0,0] [0 5,5 6,5 6,6 5,5] [0 0,0 1,0 1,1 0,0]",
    };
    EXPECT_EQ(Writes(), expected);
  }
  // Point tables and tables without geometry refuse objects with parts, but accept points and
  // objects with none.
  for (TObjectTypes kind : {otPoint, otNone}) {
    Reset();
    TGISWriterMFAL w;
    w.FileName = "q";
    w.StartHeader(1, kind);
    w.AddField("a", gfInteger, 0, 0);
    EXPECT_EQ(ExceptionText([&] { w.AddObject(1, false, "1"); }),
              "Objects with parts need a polyline or region table");
    w.Symbol = TMISymbol{35, 0x0000FF, 9};
    // A point is a whole object and is written at once; its symbol goes as number, colour, size.
    w.AddPoint(1.5, -2.5, "2");
    w.AddObject(0, false, "3");
    EXPECT_EQ(w.WrittenRecords(), 2);
    w.Close();
    const std::vector<std::string> expected = {"write 7 \"2\" 201 1.5,-2.5 symbol 35,16711680,9",
                                               "write 7 \"3\" 0"};
    EXPECT_EQ(Writes(), expected);
  }
}

TEST_F(MFALCalls, ALibraryThatRefusesMakesTheWriterRaise) {
  {
    // From here the recorder refuses create calls.
    Fail("create");
    TGISWriterMFAL w;
    w.FileName = "t";
    w.StartHeader(1, otPline);
    // The table is created at the last declared field, so the refusal surfaces from AddField.
    EXPECT_EQ(ExceptionText([&] { w.AddField("a", gfChar, 5, 0); }),
              "MFAL: Failed to create the table t.tab");
    EXPECT_EQ(ExceptionText([&] { w.AddPoint(1, 2, "x"); }), "MFAL: The table was not created");
    EXPECT_NE(ExceptionText([&] { w.Close(); }).find("only 0 of its 1 fields"), std::string::npos);
    // The refused create is the last logged call: Close sends nothing after it.
    EXPECT_EQ(Calls().back().rfind("create", 0), 0u);
  }
  {
    // The refused write surfaces from the AddSection that completes the object, and the refused
    // record is not counted.
    Fail("write");
    TGISWriterMFAL w;
    w.FileName = "t";
    w.StartHeader(1, otPline);
    w.AddField("a", gfChar, 5, 0);
    TFloatPointArrayEx two = Part({{1, 2}, {3, 4}});
    w.AddObject(1, false, "x");
    EXPECT_EQ(ExceptionText([&] { w.AddSection(0, two); }), "MFAL: Failed to write an object into t.tab");
    EXPECT_EQ(w.WrittenRecords(), 0);
    w.Close();
  }
}

}  // namespace
