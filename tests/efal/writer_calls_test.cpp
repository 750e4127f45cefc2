// The TAB writers over EFAL, against a recording EFAL library: the calls they
// make, the statements they prepare, the exact geometry blobs and style texts,
// the values of every field type, and every failure.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sstream>

#include "giswriter/lumo_giswriter_efal.h"
#include "lumo/lumo_exceptions.h"
#include "lumo/lumo_functions.h"
#include "tests/efal/efal_test_support.h"
#include "tests/giswriter/writer_test_util.h"

namespace {

using namespace lumo;
using efal_test::Blob;
using efal_test::Part;
using writertest::ExceptionText;

const std::string kCoord = "[mapinfo:coordsys 8,79,7,-2,49,0.9996012717,400000,-100000 ]";

struct Recorder {
  const char* (*log)() = nullptr;
  void (*reset)() = nullptr;
  void (*fail)(const char*, int) = nullptr;
  void (*spoil)(const char*) = nullptr;
};

Recorder& TheRecorder() {
  static Recorder r = [] {
    std::string folder = efal_test::ExeDir() + "efal_recorder/";
    TGISWriter::EFAL_Load(folder);
    Recorder rec;
    void* lib = dlopen((folder + "libefal.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (lib) {
      rec.log = reinterpret_cast<const char* (*)()>(dlsym(lib, "EFALTest_Log"));
      rec.reset = reinterpret_cast<void (*)()>(dlsym(lib, "EFALTest_Reset"));
      rec.fail = reinterpret_cast<void (*)(const char*, int)>(dlsym(lib, "EFALTest_Fail"));
      rec.spoil = reinterpret_cast<void (*)(const char*)>(dlsym(lib, "EFALTest_Spoil"));
    }
    return rec;
  }();
  return r;
}

std::string Hex(const std::string& bytes) {
  std::string hex;
  for (unsigned char c : bytes) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  return hex;
}

Blob Envelope(double minx, double maxx, double miny, double maxy) {
  Blob b;
  b.Raw(GPHeaderEnvelope.data(), 8).F64(minx).F64(maxx).F64(miny).F64(maxy);
  return b;
}

void Points(Blob& b, std::initializer_list<TFloatPoint> points) {
  b.U32(static_cast<uint32_t>(points.size()));
  for (const TFloatPoint& p : points) b.F64(p.x).F64(p.y);
}

// The geometry call of a region of two polygons, (0,0)-(10,10) with the hole
// (1,1)-(2,2) and (20,20)-(30,30), as a multi-polygon.
std::string TwoPolygonsGeometry() {
  Blob b = Envelope(0, 30, 0, 30);
  b.U8(1).U32(6).U32(2).U8(1).U32(3).U32(2);
  Points(b, {{0, 0}, {10, 0}, {10, 10}, {0, 0}});
  Points(b, {{1, 1}, {2, 1}, {2, 2}, {1, 1}});
  b.U8(1).U32(3).U32(1);
  Points(b, {{20, 20}, {30, 20}, {30, 30}, {20, 20}});
  return "SetGeometry @objvar " + std::to_string(b.bytes.size()) + " " + Hex(b.bytes) + " " + kCoord;
}

class WriterCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TheRecorder().log && TheRecorder().reset && TheRecorder().fail && TheRecorder().spoil);
    ASSERT_TRUE(TGISWriter::EFAL_supported());
    TheRecorder().reset();
    dir = efal_test::TempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::vector<std::string> Calls() {
    std::vector<std::string> lines;
    std::stringstream in(TheRecorder().log());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The calls made since the mark.
  std::vector<std::string> Since(size_t mark) {
    std::vector<std::string> all = Calls();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end());
  }
  size_t Mark() { return Calls().size(); }

  std::string dir;  // where the recorder leaves the files of created tables

  // A polyline (or other) table "links" with the fields ID Char(10) and n Integer.
  void Start(TGISWriterEFAL& w, TObjectTypes kind = otPline) {
    w.FileName = dir + "links";
    w.CoordSys = BNG_CoordSys;
    w.SetCodepage(1252);
    w.StartHeader(2, kind);
    w.AddField("ID", gfChar, 10, 0);
    w.AddField("n", gfInteger, 0, 0);
  }
};

TEST_F(WriterCalls, PolylineTableLifecycle) {
  TGISWriterEFAL w;
  Start(w);
  std::vector<std::string> expected = {
      "InitializeSession",
      "CreateNativeTableMetadata 1 links " + dir + "links.tab 10",
      "SetMetadata 2 \\BlockSizeMapFile 512",
      "AddColumn 2 obj 13 0 0 0 " + kCoord,
      "AddColumn 2 style 36 0 0 0 []",
      "CreateVariable @objvar",
      "CreateVariable @stylevar",
      "AddColumn 2 ID 1 0 10 0 []",
      "AddColumn 2 n 3 0 0 0 []",
      "CreateTable 1 2",
      "DestroyTableMetadata 1 2",
      "BeginWriteAccess 1 3",
      "CreateVariable @col1var",
      "CreateVariable @col2var",
      "Prepare insert into \"links\" (obj,style,\"ID\",\"n\") values (@objvar,@stylevar,@col1var,@col2var)",
      "Prepare insert into \"links\" (obj,\"ID\",\"n\") values (@objvar,@col1var,@col2var)",
  };
  EXPECT_EQ(Calls(), expected);

  // One part of three points with the default pen: 97 bytes, no style.
  size_t mark = Mark();
  w.AddObject(1, false, "\"a b\",7");
  TFloatPointArrayEx part = Part({{1, 2}, {3, 4}, {5, 0.5}});
  w.AddSection(0, part);
  Blob line = Envelope(1, 5, 0.5, 4);
  line.U8(1).U32(2);
  Points(line, {{1, 2}, {3, 4}, {5, 0.5}});
  ASSERT_EQ(line.bytes.size(), 97u);
  expected = {"SetString @col1var a b", "SetInt32 @col2var 7",
              "SetGeometry @objvar 97 " + Hex(line.bytes) + " " + kCoord, "ExecuteInsert 5"};
  EXPECT_EQ(Since(mark), expected);

  // With a pen of its own the style goes with the row.
  mark = Mark();
  w.Pen = TMIPen{2, 2, 255};
  w.AddObject(1, false, "x,8");
  w.AddSection(0, part);
  std::vector<std::string> styled = Since(mark);
  ASSERT_EQ(styled.size(), 5u);
  EXPECT_EQ(styled[3], "SetStyle @stylevar Pen (2,2,16711680)");
  EXPECT_EQ(styled[4], "ExecuteInsert 4");
  EXPECT_EQ(w.WrittenRecords(), 2);

  mark = Mark();
  w.Close();
  expected = {"EndAccess 1 3",          "DisposeStmt 4",          "DisposeStmt 5",
              "CloseTable 1 3",         "DropVariable @objvar",   "DropVariable @stylevar",
              "DropVariable @col1var",  "DropVariable @col2var",  "DestroySession 1"};
  EXPECT_EQ(Since(mark), expected);
  mark = Mark();
  w.Close();
  EXPECT_TRUE(Since(mark).empty());
}

TEST_F(WriterCalls, GeometryBlobs) {
  {
    // Two parts: a MultiLineString whose envelope covers both.
    TGISWriterEFAL w;
    Start(w);
    size_t mark = Mark();
    w.AddObject(2, false, "a,1");
    TFloatPointArrayEx p1 = Part({{0, 0}, {1, 1}}), p2 = Part({{-3, 5}, {2, -1}});
    w.AddSection(0, p1);
    w.AddSection(1, p2);
    Blob b = Envelope(-3, 2, -1, 5);
    b.U8(1).U32(5).U32(2).U8(1).U32(2);
    Points(b, {{0, 0}, {1, 1}});
    b.U8(1).U32(2);
    Points(b, {{-3, 5}, {2, -1}});
    EXPECT_EQ(Since(mark)[2], "SetGeometry @objvar " + std::to_string(b.bytes.size()) + " " + Hex(b.bytes) + " " + kCoord);
    w.Close();
  }
  {
    // Regions: two polygons, the first with a hole; default styles go without style.
    TheRecorder().reset();
    TGISWriterEFAL w;
    Start(w, otRegion);
    size_t mark = Mark();
    TFloatPointArrayEx outer = Part({{0, 0}, {10, 0}, {10, 10}, {0, 0}});
    TFloatPointArrayEx hole = Part({{1, 1}, {2, 1}, {2, 2}, {1, 1}});
    TFloatPointArrayEx second = Part({{20, 20}, {30, 20}, {30, 30}, {20, 20}});
    w.AddObject(3, true, "a,1");
    w.AddSection(0, outer);
    w.AddSection(1, hole);
    w.AddSection(-2, second);
    std::vector<std::string> calls = Since(mark);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2], TwoPolygonsGeometry());
    EXPECT_EQ(calls[3], "ExecuteInsert 5");

    // A single polygon without the multi-polygon flag, and a brush of its own.
    mark = Mark();
    w.Brush = TMIBrush{1, 0, 0};
    w.AddObject(2, false, "b,2");
    w.AddSection(0, outer);
    w.AddSection(1, hole);
    Blob p = Envelope(0, 10, 0, 10);
    p.U8(1).U32(3).U32(2);
    Points(p, {{0, 0}, {10, 0}, {10, 10}, {0, 0}});
    Points(p, {{1, 1}, {2, 1}, {2, 2}, {1, 1}});
    calls = Since(mark);
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[2], "SetGeometry @objvar " + std::to_string(p.bytes.size()) + " " + Hex(p.bytes) + " " + kCoord);
    EXPECT_EQ(calls[3], "SetStyle @stylevar Pen (1,2,0) Brush (1,0,0)");
    EXPECT_EQ(calls[4], "ExecuteInsert 4");
    w.Close();
  }
  {
    // Points: 29 bytes without envelope; a symbol of its own goes with the row.
    TheRecorder().reset();
    TGISWriterEFAL w;
    Start(w, otPoint);
    size_t mark = Mark();
    w.AddPoint(1.5, -2.25, "a,1");
    Blob b;
    b.Raw(GPHeaderNoEnvelope.data(), 8).U8(1).U32(1).F64(1.5).F64(-2.25);
    ASSERT_EQ(b.bytes.size(), 29u);
    std::vector<std::string> calls = Since(mark);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2], "SetGeometry @objvar 29 " + Hex(b.bytes) + " " + kCoord);
    EXPECT_EQ(calls[3], "ExecuteInsert 5");
    mark = Mark();
    w.Symbol = TMISymbol{35, 255, 10};
    w.AddPoint(1.5, -2.25, "a,1");
    calls = Since(mark);
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[3], "SetStyle @stylevar Symbol (35,16711680,10,\"MapInfo Symbols\",0,0)");
    // Lines do not belong on a point table.
    mark = Mark();
    w.AddLine(0, 0, 1, 1, "a,1");
    EXPECT_TRUE(Since(mark).empty());
    w.Close();
  }
}

TEST_F(WriterCalls, EveryPolygonOfARegionGetsItsRingCount) {
  TFloatPointArrayEx outer = Part({{0, 0}, {10, 0}, {10, 10}, {0, 0}});
  TFloatPointArrayEx hole = Part({{1, 1}, {2, 1}, {2, 2}, {1, 1}});
  TFloatPointArrayEx second = Part({{20, 20}, {30, 20}, {30, 30}, {20, 20}});
  // Indexes that do not count the positions: a polygon begun by 0, a hole of
  // any positive index, and a hole first, which begins the polygon.
  for (const std::vector<int32_t>& indexes : {std::vector<int32_t>{0, 5, 0}, std::vector<int32_t>{3, 1, -1}}) {
    TheRecorder().reset();
    TGISWriterEFAL w;
    Start(w, otRegion);
    size_t mark = Mark();
    w.AddObject(3, true, "a,1");
    w.AddSection(indexes[0], outer);
    w.AddSection(indexes[1], hole);
    w.AddSection(indexes[2], second);
    std::vector<std::string> calls = Since(mark);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2], TwoPolygonsGeometry()) << indexes[0] << "," << indexes[1] << "," << indexes[2];
    w.Close();
  }
}

TEST_F(WriterCalls, ObjectWithoutPartsGetsAnEmptyGeometry) {
  TGISWriterEFAL w;
  Start(w);
  TFloatPointArrayEx part = Part({{1, 2}, {3, 4}});
  w.AddObject(1, false, "a,1");
  w.AddSection(0, part);
  size_t mark = Mark();
  w.AddObject(0, false, "b,2");
  std::vector<std::string> calls = Since(mark);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2], "SetGeometry @objvar 17 4750001100000000010700000000000000 " + kCoord);
  EXPECT_EQ(calls[3], "ExecuteInsert 5");
  w.Close();
}

TEST_F(WriterCalls, ValuesOfEveryFieldType) {
  TGISWriterEFAL w;
  w.FileName = dir + "all";
  w.StartHeader(10, otNone);
  const TGISField types[] = {gfChar, gfInteger, gfSmallInt, gfDecimal, gfFloat,
                             gfDate, gfLogical, gfTime,     gfDateTime, gfInt64};
  for (int i = 0; i < 10; ++i) w.AddField("f" + std::to_string(i), types[i], 12, 3);
  std::vector<std::string> setup = Calls();
  // No geometry: no obj and style columns or variables; both statements alike.
  for (const std::string& call : setup) {
    EXPECT_EQ(call.find("obj"), std::string::npos) << call;
    EXPECT_EQ(call.find("style"), std::string::npos) << call;
  }
  EXPECT_NE(std::find(setup.begin(), setup.end(), "AddColumn 2 f3 2 0 12 3 []"), setup.end());
  EXPECT_NE(std::find(setup.begin(), setup.end(), "AddColumn 2 f1 3 0 0 0 []"), setup.end());
  EXPECT_EQ(w.InsertStatement(), w.InsertStatementWithStyle());

  size_t mark = Mark();
  // A Decimal reads the number its text begins with; an empty Float is 0.
  w.AddObject(0, false, "\"caf\xc3\xa9\",-5,-32768,12.5abc,,2024013,yes,235959123,20240131235959123,-9223372036854775808");
  std::vector<std::string> expected = {
      "SetString @col1var caf\\u00e9", "SetInt32 @col2var -5",     "SetInt16 @col3var -32768",
      "SetDouble @col4var 12.5",       "SetDouble @col5var 0",     "SetDate @col6var 2024 1 3",
      "SetBoolean @col7var 1",         "SetTime @col8var 23 59 59 123",
      "SetDateTime @col9var 2024 1 31 23 59 59 123", "SetInt64 @col10var -9223372036854775808",
      "ExecuteInsert 5"};
  EXPECT_EQ(Since(mark), expected);
  // A number too small for a double is as good as 0.
  mark = Mark();
  w.AddObject(0, false, "a,1,1,1,1e-999,20240101,T,000000000,20240101000000000,1");
  EXPECT_EQ(Since(mark)[4], "SetDouble @col5var 0");

  struct Bad {
    const char* line;
    const char* message;
  } bad[] = {
      {"a,1,70000,1,1,20240101,T,000000000,20240101000000000,1", "'70000' is not a valid SmallInt value"},
      {"a,1,1,1,1,2024,T,000000000,20240101000000000,1", "'' is not a valid integer value"},
      {"a,1x,1,1,1,20240101,T,000000000,20240101000000000,1", "'1x' is not a valid integer value"},
      {"a,1,1,1,1,20240101,T,000000000,20240101000000000,9223372036854775808",
       "'9223372036854775808' is not a valid integer value"},
      {"a,1,1,1,1,20240101,T", "Number of values must match number of fields. NumVal = 7, NumFields = 10, string = "
                               "\"a,1,1,1,1,20240101,T\""},
      // Texts that hold no finite number at all.
      {"a,1,1,abc,1,20240101,T,000000000,20240101000000000,1", "'abc' is not a valid number for the field f3"},
      {"a,1,1,1,NAN,20240101,T,000000000,20240101000000000,1", "'NAN' is not a valid number for the field f4"},
      {"a,1,1,1,INF,20240101,T,000000000,20240101000000000,1", "'INF' is not a valid number for the field f4"},
      {"a,1,1,1,-1e999,20240101,T,000000000,20240101000000000,1", "'-1e999' is not a valid number for the field f4"},
      {"a,1,1,.,1,20240101,T,000000000,20240101000000000,1", "'.' is not a valid number for the field f3"},
  };
  for (const Bad& b : bad) {
    mark = Mark();
    try {
      w.AddObject(0, false, b.line);
      ADD_FAILURE() << "no exception for " << b.line;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), b.message);
    }
    for (const std::string& call : Since(mark)) EXPECT_EQ(call.find("ExecuteInsert"), std::string::npos) << b.line;
  }
  mark = Mark();
  w.Close();
  std::vector<std::string> closing = Since(mark);
  ASSERT_EQ(closing.size(), 15u);
  EXPECT_EQ(closing[4], "DropVariable @col1var");
}

TEST_F(WriterCalls, BlockSizeCodePagesAndTheExtendedTable) {
  {
    TGISWriterEFAL w;
    w.FileName = "t";
    w.BlockSize = 511;
    w.SetCodepage(65001);  // refused: the classic table keeps its code page
    w.SetCodepage(1250);
    w.StartHeader(1, otNone);
    std::vector<std::string> calls = Calls();
    EXPECT_EQ(calls[1], "CreateNativeTableMetadata 1 t t.tab 11");
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_THROW(w.Close(), Exception);  // its field never came
  }
  TheRecorder().reset();
  {
    TGISWriterEFALx w;
    EXPECT_TRUE(w.nativeX());
    w.FileName = "dir/t";
    w.BlockSize = 4096;
    w.SetCodepage(65001);
    EXPECT_EQ(w.Codepage(), 65001);
    w.StartHeader(1, otNone);
    std::vector<std::string> calls = Calls();
    EXPECT_EQ(calls[1], "CreateNativeXTableMetadata 1 t dir/t.tab 57");
    EXPECT_EQ(calls[2], "SetMetadata 2 \\BlockSizeMapFile 4096");
    // A table whose fields never came is never created; closing releases only what exists.
    size_t mark = Mark();
    EXPECT_THROW(w.Close(), Exception);
    std::vector<std::string> expected = {"DestroyTableMetadata 1 2", "DestroySession 1"};
    EXPECT_EQ(Since(mark), expected);
  }
}

TEST(EFALCodePages, EachWriterAppliesItsOwnRuleToTheSystemCodePage) {
  // On a system whose ANSI code page is UTF-8 only the extended table takes it.
  SetSystemAnsiCodePageOverride(65001);
  EXPECT_EQ(TGISWriterEFALx().Codepage(), 65001);
  EXPECT_EQ(TGISWriterEFAL().Codepage(), 0);
  SetSystemAnsiCodePageOverride(1250);
  EXPECT_EQ(TGISWriterEFALx().Codepage(), 1250);
  EXPECT_EQ(TGISWriterEFAL().Codepage(), 1250);
  SetSystemAnsiCodePageOverride(0);
}

TEST_F(WriterCalls, TableWithoutFields) {
  // With geometry: the table is created at once and takes objects.
  TGISWriterEFAL w;
  w.FileName = dir + "bare";
  w.StartHeader(0, otPline);
  std::vector<std::string> calls = Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "CreateTable 1 2"), calls.end());
  EXPECT_EQ(w.InsertStatementWithStyle(), "insert into \"bare\" (obj,style) values (@objvar,@stylevar)");
  EXPECT_EQ(w.InsertStatement(), "insert into \"bare\" (obj) values (@objvar)");
  w.AddLine(0, 0, 1, 1, "");
  EXPECT_EQ(Calls().back(), "ExecuteInsert 5");
  EXPECT_EQ(w.WrittenRecords(), 1);
  w.Close();

  // Without geometry a table of no fields would hold nothing: refused before any call.
  TheRecorder().reset();
  TGISWriterEFAL none;
  none.FileName = "/out/nothing";
  try {
    none.StartHeader(0, otNone);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "EFAL: A table without geometry needs at least one field");
  }
  none.Close();
  EXPECT_TRUE(Calls().empty());
}

TEST_F(WriterCalls, EveryRefusalRaises) {
  struct Case {
    const char* entry;
    int nth;
    std::string message;
    bool duringStart;  // raised by StartHeader and AddField rather than by the object
  } cases[] = {
      // A library that gives no cause: the messages name the table.
      {"CreateNativeTableMetadata", 1, "EFAL: Failed to create table metadata for \"" + dir + "links.tab\"", true},
      {"CreateTable", 1, "EFAL: Failed to create a table \"" + dir + "links.tab\"", true},
      {"BeginWriteAccess", 1, "EFAL: Failed to BeginWriteAccess", true},
      {"CreateVariable", 4, "EFAL: Failed to create variable @col2var", true},
      {"Prepare", 2,
       "EFAL: Failed to prepare the insert statement insert into \"links\" (obj,\"ID\",\"n\") values "
       "(@objvar,@col1var,@col2var)",
       true},
      {"SetString", 1, "EFAL: Failed to set variable @col1var", false},
      {"SetGeometry", 1, "EFAL: Failed to set variable @objvar", false},
      {"SetStyle", 1, "EFAL: Failed to set variable @stylevar", false},
      {"ExecuteInsert", 1, "EFAL: Failed to insert a row into links (\"" + dir + "links.tab\")", false},
  };
  for (const Case& c : cases) {
    TheRecorder().reset();
    TheRecorder().fail(c.entry, c.nth);
    TGISWriterEFAL w;
    w.Pen = TMIPen{3, 2, 0};
    try {
      Start(w);
      ASSERT_FALSE(c.duringStart) << c.entry;
      TFloatPointArrayEx part = Part({{1, 2}, {3, 4}});
      w.AddObject(1, false, "a,1");
      w.AddSection(0, part);
      ADD_FAILURE() << "no exception for " << c.entry;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    size_t mark = Mark();
    // A table refused before all its fields were added is not written, and Close says so.
    const std::string closed = ExceptionText([&] { w.Close(); });
    EXPECT_EQ(closed.empty(), !c.duringStart) << c.entry << ": " << closed;
    std::vector<std::string> closing = Since(mark);
    // Nothing that was never created is handed back to EFAL.
    for (const std::string& call : closing) {
      EXPECT_NE(call, "EndAccess 1 0") << c.entry;
      EXPECT_NE(call, "CloseTable 1 0") << c.entry;
      EXPECT_NE(call, "DisposeStmt 0") << c.entry;
    }
    ASSERT_FALSE(closing.empty());
    EXPECT_EQ(closing.back(), "DestroySession 1") << c.entry;
    bool created = std::string(c.entry) != "CreateNativeTableMetadata" && std::string(c.entry) != "CreateTable";
    EXPECT_EQ(std::find(closing.begin(), closing.end(), "CloseTable 1 3") != closing.end(), created) << c.entry;
  }
}

TEST_F(WriterCalls, CloseWithAnUnfinishedObjectReleasesAllAndRaises) {
  TGISWriterEFAL w;
  Start(w);
  TFloatPointArrayEx part = Part({{1, 2}, {3, 4}});
  w.AddObject(2, false, "a,1");
  w.AddSection(0, part);
  size_t mark = Mark();
  try {
    w.Close();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The last object was not written: it lacks parts");
  }
  std::vector<std::string> closing = Since(mark);
  EXPECT_EQ(std::find(closing.begin(), closing.end(), "ExecuteInsert 5"), closing.end());
  ASSERT_FALSE(closing.empty());
  EXPECT_EQ(closing.front(), "EndAccess 1 3");
  EXPECT_EQ(closing.back(), "DestroySession 1");
  EXPECT_NO_THROW(w.Close());

  // Dropping such a table drops the object with it, without a word.
  TheRecorder().reset();
  TGISWriterEFAL d;
  Start(d);
  d.AddObject(2, false, "a,1");
  d.AddSection(0, part);
  EXPECT_NO_THROW(d.Drop());
  EXPECT_EQ(Calls().back(), "DestroySession 1");

  // An object whose values are refused is not pending: its parts go nowhere,
  // and Close has nothing to report.
  TheRecorder().reset();
  TGISWriterEFAL r;
  Start(r);
  EXPECT_THROW(r.AddObject(1, false, "a,x"), Exception);
  EXPECT_THROW(r.AddSection(0, part), Exception);
  EXPECT_NO_THROW(r.Close());
  for (const std::string& call : Calls()) EXPECT_EQ(call.find("ExecuteInsert"), std::string::npos) << call;
}

TEST_F(WriterCalls, TableFilesLeftIncompleteAtCloseRaise) {
  // EFAL says nothing when it cannot finish a table's files; Close looks at
  // them, after releasing everything, and names the table.
  const std::string start = "EFAL: The table links was not written completely: \"" + dir + "links";
  struct Case {
    const char* spoil;
    std::string message;
  } cases[] = {
      {".tab", start + ".tab\" is missing"},
      {".dat", start + ".dat\" is cut short: it lacks rows"},
      {".dat count", start + ".dat\" counts 1 rows, not the 2 written"},
      {".id", start + ".id\" lacks entries of rows"},
      {".map", start + ".map\" is cut short"},
  };
  for (const Case& c : cases) {
    TheRecorder().reset();
    TheRecorder().spoil(c.spoil);
    TGISWriterEFAL w;
    Start(w);
    w.AddLine(0, 0, 1, 1, "a,1");
    w.AddObject(0, false, "b,2");
    EXPECT_EQ(ExceptionText([&] { w.Close(); }), c.message) << c.spoil;
    EXPECT_EQ(Calls().back(), "DestroySession 1") << c.spoil;
    EXPECT_NO_THROW(w.Close());
    // A table that is dropped goes without a word.
    TheRecorder().reset();
    TheRecorder().spoil(c.spoil);
    TGISWriterEFAL d;
    Start(d);
    d.AddLine(0, 0, 1, 1, "a,1");
    EXPECT_NO_THROW(d.Drop()) << c.spoil;
    EXPECT_FALSE(std::filesystem::exists(dir + "links.dat")) << c.spoil;
  }
  // A table without geometry has no .map or .id to check.
  TheRecorder().reset();
  TheRecorder().spoil(".map");
  TGISWriterEFAL none;
  none.FileName = dir + "none";
  none.StartHeader(1, otNone);
  none.AddField("a", gfInteger, 0, 0);
  none.AddObject(0, false, "1");
  EXPECT_NO_THROW(none.Close());
}

TEST_F(WriterCalls, AttributesAreCheckedBeforeAnyObject) {
  TGISWriterEFAL w;
  w.FileName = "t";
  w.StartHeader(2, otPoint);
  w.AddField("a", gfChar, 5, 0);
  size_t mark = Mark();
  EXPECT_THROW(w.AddPoint(1, 2, "x,1"), Exception);
  EXPECT_THROW(w.AddObject(0, false, "x,1"), Exception);
  EXPECT_TRUE(Since(mark).empty());
  EXPECT_THROW(w.Close(), Exception);  // the table lacks its second field
}

}  // namespace

TEST_F(WriterCalls, ASecondTableClosesTheFirst) {
  TGISWriterEFAL w;
  Start(w);
  w.AddObject(0, false, "a,1");
  size_t mark = Mark();
  Start(w);
  std::vector<std::string> calls = Since(mark);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front(), "EndAccess 1 3");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "DestroySession 1"), calls.end());
  w.Close();
  calls = Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "DestroySession 1"), 1);
  EXPECT_EQ(calls.back().rfind("DestroySession ", 0), 0u);
  EXPECT_NE(calls.back(), "DestroySession 1");
}

TEST_F(WriterCalls, ATableThatWasNotMadeTakesNoObjects) {
  const std::pair<const char*, int> failures[] = {
      {"CreateTable", 1}, {"BeginWriteAccess", 1}, {"CreateVariable", 4}, {"Prepare", 2}};
  for (const auto& [entry, nth] : failures) {
    TheRecorder().reset();
    TheRecorder().fail(entry, nth);
    TGISWriterEFAL w;
    EXPECT_THROW(Start(w), Exception) << entry;
    size_t mark = Mark();
    TFloatPointArrayEx part = Part({{1, 2}, {3, 4}});
    EXPECT_EQ(ExceptionText([&] { w.AddObject(0, false, "a,1"); }), "EFAL: The table was not created") << entry;
    EXPECT_EQ(ExceptionText([&] { w.AddObject(1, false, "a,1"); }), "EFAL: The table was not created") << entry;
    // Nothing is pending.
    EXPECT_THROW(w.AddSection(0, part), Exception) << entry;
    EXPECT_TRUE(Since(mark).empty()) << entry;
    // Its last field was refused with it: the table is not written.
    EXPECT_NE(ExceptionText([&] { w.Close(); }).find("only 1 of its 2 fields"), std::string::npos) << entry;
  }
}

TEST_F(WriterCalls, DropLeavesTheFilesOfATableItDidNotCreate) {
  {
    TGISWriterEFAL earlier;
    Start(earlier);
    earlier.AddLine(0, 0, 1, 1, "a,1");
    earlier.Close();
  }
  auto tableFiles = [&] {
    std::string all;
    for (const char* ext : {".tab", ".map", ".dat", ".id"}) {
      EXPECT_TRUE(std::filesystem::exists(dir + "links" + ext)) << ext;
      all += writertest::ReadAll(dir + "links" + ext) + "|";
    }
    return all;
  };
  const std::string kept = tableFiles();
  // EFAL refuses to create the table: there is nothing of it to delete.
  TheRecorder().reset();
  TheRecorder().fail("CreateTable", 1);
  TGISWriterEFAL refused;
  EXPECT_NE(ExceptionText([&] { Start(refused); }), "");
  refused.Drop();
  EXPECT_EQ(tableFiles(), kept);
  // A writer whose next table is refused at its start leaves the one before.
  TheRecorder().reset();
  TGISWriterEFAL w;
  Start(w);
  w.Close();
  const std::string before = tableFiles();
  EXPECT_NE(ExceptionText([&] { w.StartHeader(0, otNone); }), "");
  w.Drop();
  EXPECT_EQ(tableFiles(), before);
}
