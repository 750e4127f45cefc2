// The MIF/MID writers: byte-exact files against the golden copies, and the
// writers' rules around them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "giswriter/lumo_giswriter_mif.h"
#include "lumo/lumo_functions.h"
#include "writer_test_util.h"

using namespace lumo;
using namespace writertest;
namespace fs = std::filesystem;

namespace {

// Fixture whose tables are checked file by file against golden copies named after the base.
class MIFTest : public WriterFolderTest {
 protected:
  // Compares the two files of a table with their golden copies; with
  // GISWRITER_UPDATE_GOLDEN set, refreshes the copies instead.
  void ExpectGolden(const std::string& base) {
    // Both the .mif and the .mid must match; either one failing fails the test.
    for (const char* ext : {".mif", ".mid"}) ExpectMatchesGolden(dir / (base + ext), base + ext);
  }
};

// Polylines of every kind, on the British National Grid.
void WritePolylineTable(TGISWriterMIF& w) {
  // The attribute lines are UTF-8, so each writer's conversion shows in its golden .mid.
  w.CoordSys = BNG_CoordSys;
  w.StartHeader(7, otPline);
  w.AddField("ID", gfInteger, 0, 0);
  w.AddField("Roadname", gfChar, 40, 0);
  w.AddField("Class", gfSmallInt, 0, 0);
  w.AddField("Speed", gfDecimal, 6, 2);
  w.AddField("Length", gfFloat, 0, 0);
  w.AddField("Opened", gfDate, 0, 0);
  w.AddField("Oneway", gfLogical, 0, 0);
  AddObjectWithParts(w, {Part({{530000.125, 180000.5}, {530010, 180020.75}})},
                     "1,\"Caf\xC3\xA9 Street\",3,48.28,22.63,20240131,T");
  // Empty text, zero numbers and an empty date.
  AddObjectWithParts(w, {Part({{1, 2}, {3, 4}, {-5.5, 0.000125}})}, "2,\"\",0,0,0,,F");
  // The quoted "a,b" keeps its comma inside one field.
  AddObjectWithParts(w, {Part({{0, 0}, {1, 0}}), Part({{5, 5}, {6, 6}, {7, 7}})}, "3,\"a,b\",1,1.5,2.25,19991231,T");
  w.AddObject(0, false, "4,\"no geometry\",2,0,0,,F");
  w.AddLine(10, 20, 30, 40, "5,\"\xCE\xB1 line\",4,1,1,,T");
  // 1E15 checks how the writer formats a large coordinate.
  w.AddLine2(TFloatPoint{-0.5, 1E15}, TFloatPoint{2, 3}, "6,x,0,0,0,,F");
  // Not counted: PolylineTableInTheAnsiCodePage expects six records after these seven calls.
  w.AddPoint(1, 2, "not on a polyline table");
  w.Close();
}

}  // namespace

TEST_F(MIFTest, PolylineTableInTheAnsiCodePage) {
  TGISWriterMIF w;
  EXPECT_EQ(w.Codepage(), 1252);
  w.FileName = Name("pline_ansi");
  WritePolylineTable(w);
  EXPECT_EQ(w.WrittenRecords(), 6);
  ExpectGolden("pline_ansi");
  const std::string mif = ReadAll(dir / "pline_ansi.mif");
  // rfind(…, 0) == 0 is a starts-with test on the header.
  EXPECT_EQ(mif.rfind("Version 300\r\nCharSet \"WindowsLatin1\"\r\nDelimiter \",\"\r\n", 0), 0u);
  // é is one byte in code page 1252; the Greek letter becomes '?'.
  const std::string mid = ReadAll(dir / "pline_ansi.mid");
  // The UTF-8 é in the input must come out as the single byte E9.
  EXPECT_NE(mid.find("Caf\xE9 Street"), std::string::npos);
  EXPECT_NE(mid.find("\"? line\""), std::string::npos);
}

TEST_F(MIFTest, PolylineTableInUtf8) {
  TGISWriterMIF8 w;
  EXPECT_EQ(w.Codepage(), 65001);
  w.FileName = Name("pline_utf8");
  WritePolylineTable(w);
  ExpectGolden("pline_utf8");
  const std::string mif = ReadAll(dir / "pline_utf8.mif");
  // The UTF-8 writer starts both files with a byte-order mark, writes Version 1520 and CharSet
  // "UTF-8", and keeps the input bytes as they are.
  EXPECT_EQ(mif.rfind("\xEF\xBB\xBFVersion 1520\r\nCharSet \"UTF-8\"\r\n", 0), 0u);
  EXPECT_EQ(ReadAll(dir / "pline_utf8.mid").rfind("\xEF\xBB\xBF" "1,\"Caf\xC3\xA9 Street\"", 0), 0u);
}

TEST_F(MIFTest, TimeColumnsAndTablesWithoutGeometry) {
  for (bool utf8 : {false, true}) {
    std::unique_ptr<TGISWriterMIF> w = utf8 ? std::make_unique<TGISWriterMIF8>() : std::make_unique<TGISWriterMIF>();
    const std::string base = utf8 ? "none_utf8" : "none_ansi";
    w->FileName = Name(base);
    w->CoordSys = BNG_CoordSys;  // no CoordSys line on a table without geometry
    w->StartHeader(4, otNone);
    w->AddField("At", gfTime, 0, 0);
    w->AddField("Stamp", gfDateTime, 0, 0);
    w->AddField("Big", gfInt64, 0, 0);
    w->AddField("Note", gfChar, 255, 0);
    // Asked for 255, the entry at index 4 reports a width of 254.
    EXPECT_EQ(w->FieldInfo()[4].Width, 254);
    // 9007199254740993 is 2^53 + 1, so any pass through a double would change it; the golden copy
    // holds the exact digits.
    w->AddObject(0, false, "235959123,20240131235959123,9007199254740993,\"x\"");
    w->AddObject(0, false, "000000000,20000101000000000,-1,\"\"");
    // Geometry on a table without geometry is not counted, which the check below confirms.
    w->AddPoint(1, 2, "ignored");
    w->AddLine(1, 2, 3, 4, "ignored");
    EXPECT_EQ(w->WrittenRecords(), 2);
    w->Close();
    ExpectGolden(base);
  }
}

TEST_F(MIFTest, RegionsPointsAndStyleLines) {
  {
    TGISWriterMIF w;
    w.FileName = Name("region_styles");
    w.CoordSys = "";  // no CoordSys line
    // Colour 255 is 0x0000FF; the check below expects 16711680, which is 0xFF0000, so the writer
    // reverses the byte order of the colour.
    w.Pen = TMIPen{2, 2, 255};
    w.Brush = TMIBrush{4, 0x00FF00, 0x0000FF};
    w.StartHeader(1, otRegion);
    w.AddField("Name", gfChar, 10, 0);
    AddObjectWithParts(w, {Part({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}})}, "\"square\"");
    AddObjectWithParts(w,
                       {Part({{0, 0}, {10, 0}, {10, 10}, {0, 0}}), Part({{2, 1}, {8, 1}, {8, 7}, {2, 1}})},
                       "\"holed\"");
    // Back to the defaults for the third region, so the golden copy shows the styles of a default
    // pen and brush.
    w.Brush = TMIBrush{};
    w.Pen = TMIPen{};
    AddObjectWithParts(w, {Part({{0, 0}, {1, 0}, {1, 1}, {0, 0}})}, "\"plain\"");
    w.Close();
    ExpectGolden("region_styles");
    EXPECT_NE(ReadAll(dir / "region_styles.mif").find("    Pen(2,2,16711680)\r\n"), std::string::npos);
  }
  {
    TGISWriterMIF w;
    w.FileName = Name("point_styles");
    w.Symbol = TMISymbol{35, 0x0000FF, 9};
    w.StartHeader(1, otPoint);
    w.AddField("ID", gfInteger, 0, 0);
    w.AddPoint(-1.25, 52.5, "1");
    // Extreme magnitudes in both directions fix the number formatting in the golden copy.
    w.AddPoint2(TFloatPoint{1E-5, 123456789012345678.0}, "2");
    w.Symbol = TMISymbol{};
    // -0.0 fixes how negative zero is written.
    w.AddPoint(0, -0.0, "3");
    // A record with no point, on a point table.
    w.AddObject(0, false, "4");
    w.Close();
    ExpectGolden("point_styles");
  }
}

TEST_F(MIFTest, CompactOutputHasNoStyleLines) {
  TGISWriterMIF w;
  w.FileName = Name("compact");
  // With CompactMIF set, the Pen and Brush are ignored: the region is followed directly by its
  // ring count.
  w.CompactMIF = true;
  w.Pen = TMIPen{2, 2, 255};
  w.Brush = TMIBrush{4, 1, 1};
  w.StartHeader(0, otRegion);
  AddObjectWithParts(w, {Part({{0, 0}, {1, 0}, {1, 1}, {0, 0}})}, "");
  w.Close();
  const std::string mif = ReadAll(dir / "compact.mif");
  EXPECT_EQ(mif.find("Pen("), std::string::npos);
  EXPECT_EQ(mif.find("Brush("), std::string::npos);
  EXPECT_NE(mif.find("Columns 0\r\nData\r\nRegion 1\r\n4\r\n"), std::string::npos);
}

TEST_F(MIFTest, MergedPartsAndCodePageRules) {
  TGISWriterMIF w;
  // The plain writer rejects 65001 and keeps 1252 but accepts 1250. The UTF-8 writer stays at
  // 65001 whatever it is given.
  w.SetCodepage(65001);
  EXPECT_EQ(w.Codepage(), 1252);
  w.SetCodepage(1250);
  EXPECT_EQ(w.Codepage(), 1250);
  TGISWriterMIF8 w8;
  w8.SetCodepage(1252);
  EXPECT_EQ(w8.Codepage(), 65001);

  w.FileName = Name("merged");
  // Two parts where the first ends at (1,0) and the second begins there become one three-point
  // Pline, as the Data section below expects.
  w.SetOptimizePLinesSections(true);
  w.StartHeader(1, otPline);
  w.AddField("ID", gfInteger, 0, 0);
  AddObjectWithParts(w, {Part({{0, 0}, {1, 0}}), Part({{1, 0}, {2, 0}})}, "1");
  w.Close();
  const std::string mif = ReadAll(dir / "merged.mif");
  EXPECT_EQ(mif.substr(mif.find("Data\r\n")), "Data\r\nPline 3\r\n0 0\r\n1 0\r\n2 0\r\n");
  // Code page 1250 shows in the header as WindowsLatin2.
  EXPECT_EQ(mif.rfind("Version 300\r\nCharSet \"WindowsLatin2\"\r\n", 0), 0u);
}

TEST_F(MIFTest, RefusedPartsKeepTheFilesInStep) {
  TGISWriterMIF w;
  w.FileName = Name("step");
  w.StartHeader(1, otRegion);
  w.AddField("ID", gfInteger, 0, 0);
  auto ring = Part({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
  auto open = Part({{0, 0}, {1, 0}, {1, 1}, {2, 2}});
  w.AddObject(2, false, "1");
  w.AddSection(0, ring);
  // The open ring is refused and the object still waits for its second part.
  EXPECT_EQ(ExceptionText([&] { w.AddSection(0, open); }), "Region objects must be closed");
  // While parts are still owed, a new object is refused.
  EXPECT_EQ(ExceptionText([&] { w.AddObject(1, false, "2"); }),
            "You are trying to add an object before all parts of the previous object have been added");
  w.AddSection(0, ring);  // the object is completed with a sound part
  // A part beyond those declared, sent to the writer directly, lands nowhere.
  EXPECT_EQ(ExceptionText([&] { w.WriteSection(0, ring); }), "You are trying to add more parts than declared");
  w.AddObject(1, false, "3");
  TFloatPointArrayEx empty;
  // An empty part is refused, and object 3 still lacks its only part.
  EXPECT_EQ(ExceptionText([&] { w.AddSection(0, empty); }), "Region objects must have >=4 points");
  // Closing with that object still lacking its part drops it and says so.
  EXPECT_NE(ExceptionText([&] { w.Close(); }), "");
  EXPECT_EQ(w.WrittenRecords(), 1);
  EXPECT_NO_THROW(w.Close());
  // Only record 1 reaches the .mid, matching the single region in the .mif, so the two files hold
  // the same number of records.
  EXPECT_EQ(ReadAll(dir / "step.mid"), "1\r\n");
  const std::string mif = ReadAll(dir / "step.mif");
  EXPECT_EQ(mif.substr(mif.find("Data\r\n")),
            "Data\r\nRegion 2\r\n4\r\n0 0\r\n1 0\r\n1 1\r\n0 0\r\n4\r\n0 0\r\n1 0\r\n1 1\r\n0 0\r\n");
}

TEST_F(MIFTest, MisuseIsRefused) {
  TGISWriterMIF w;
  w.FileName = Name("misuse");
  w.StartHeader(2, otPoint);
  w.AddField("A", gfInteger, 0, 0);
  // Objects are refused until every declared field is added, and the files are not created before
  // that point.
  EXPECT_EQ(ExceptionText([&] { w.AddPoint(1, 2, "1"); }),
            "You are trying to add objects before all fields has been added");
  EXPECT_FALSE(fs::exists(dir / "misuse.mif"));
  w.AddField("B", gfInteger, 0, 0);
  // Parts are refused on a point table; the writer then takes the same record as a point.
  EXPECT_EQ(ExceptionText([&] { w.AddObject(1, false, "1,2"); }), "Objects with parts need a polyline or region table");
  w.AddPoint(1, 2, "1,2");
  w.Close();
  EXPECT_EQ(ReadAll(dir / "misuse.mid"), "1,2\r\n");

  TGISWriterMIF none;
  none.FileName = Name("misuse_none");
  none.StartHeader(0, otNone);
  EXPECT_EQ(ExceptionText([&] { none.AddObject(1, false, ""); }), "Objects with parts need a polyline or region table");
  none.Close();

  // Objects after Close, or before the table was started, have nowhere to go.
  EXPECT_NE(ExceptionText([&] { w.AddObject(0, false, "1,2"); }), "");
  TGISWriterMIF fresh;
  EXPECT_NE(ExceptionText([&] { fresh.AddObject(0, false, ""); }), "");

  TGISWriterMIF bad;
  // The folder does not exist, so creating the files fails on the last field with EFCreateError.
  bad.FileName = Name("no/such/folder/t");
  bad.StartHeader(1, otPline);
  EXPECT_THROW(bad.AddField("A", gfInteger, 0, 0), EFCreateError);
}

TEST_F(MIFTest, TableWithoutFieldsAndDrop) {
  TGISWriterMIF w;
  w.FileName = Name("nofields");
  w.StartHeader(0, otPline);
  // With no fields, the files exist as soon as StartHeader returns.
  EXPECT_TRUE(fs::exists(dir / "nofields.mif"));
  w.AddLine(0, 0, 1, 1, "");
  w.AddObject(0, false, "");
  w.Close();
  // Each record gives an empty line in the .mid: one for the line and one for the object with no
  // geometry, which shows as None in the .mif.
  EXPECT_EQ(ReadAll(dir / "nofields.mid"), "\r\n\r\n");
  const std::string mif = ReadAll(dir / "nofields.mif");
  EXPECT_NE(mif.find("Columns 0\r\nData\r\nLine 0 0 1 1\r\nNone\r\n"), std::string::npos);

  TGISWriterMIF8 d;
  d.FileName = Name("dropped");
  d.StartHeader(1, otPline);
  d.AddField("A", gfChar, 5, 0);
  d.AddLine(0, 0, 1, 1, "\"x\"");
  // Dropping removes both files that this table had created.
  d.Drop();
  EXPECT_FALSE(fs::exists(dir / "dropped.mif"));
  EXPECT_FALSE(fs::exists(dir / "dropped.mid"));
}

// An earlier table writes links.mif and links.mid, and their contents are kept for comparison.
TEST_F(MIFTest, DropLeavesFilesThatTheTableDidNotCreate) {
  {
    TGISWriterMIF earlier;
    earlier.FileName = Name("links");
    earlier.StartHeader(1, otPline);
    earlier.AddField("A", gfInteger, 0, 0);
    earlier.AddLine(0, 0, 1, 1, "1");
    earlier.Close();
  }
  const std::string mif = ReadAll(dir / "links.mif");
  const std::string mid = ReadAll(dir / "links.mid");
  // Dropped before its last field, the table has no files yet.
  TGISWriterMIF w;
  w.FileName = Name("links");
  w.StartHeader(2, otPline);
  w.AddField("A", gfInteger, 0, 0);
  w.Drop();
  EXPECT_EQ(ReadAll(dir / "links.mif"), mif);
  EXPECT_EQ(ReadAll(dir / "links.mid"), mid);

  // The .mid cannot be created: the .mif made before it goes, the .mid in the
  // way stays.
  fs::create_directory(dir / "blocked.mid");
  TGISWriterMIF8 b;
  b.FileName = Name("blocked");
  b.StartHeader(1, otPline);
  EXPECT_THROW(b.AddField("A", gfInteger, 0, 0), EFCreateError);
  b.Drop();
  EXPECT_FALSE(fs::exists(dir / "blocked.mif"));
  EXPECT_TRUE(fs::is_directory(dir / "blocked.mid"));
}

// Files that cannot be made at the last field leave the table unwritten:
// Close says so and removes the .mif made before the .mid failed.
TEST_F(MIFTest, CloseAfterTheFilesFailedAtTheLastFieldRaises) {
  fs::create_directory(dir / "blocked.mid");
  TGISWriterMIF w;
  w.FileName = Name("blocked");
  w.StartHeader(2, otPline);
  w.AddField("A", gfInteger, 0, 0);
  EXPECT_THROW(w.AddField("B", gfInteger, 0, 0), EFCreateError);
  // Close reports that the table has only 1 of its 2 fields and removes the .mif.
  EXPECT_NE(ExceptionText([&] { w.Close(); }).find("only 1 of its 2 fields"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "blocked.mif"));
  EXPECT_TRUE(fs::is_directory(dir / "blocked.mid"));
}

TEST_F(MIFTest, FullDiskNamesTheFileAndTheReason) {
  // The .mid lies on a "disk" that is always full: closing reports which file
  // could not be written, and why.
  fs::create_symlink("/dev/full", dir / "full.mid");
  TGISWriterMIF w;
  w.FileName = Name("full");
  w.StartHeader(1, otPline);
  w.AddField("A", gfInteger, 0, 0);
  w.AddLine(0, 0, 1, 1, "1");
  EXPECT_EQ(ExceptionText([&] { w.Close(); }),
            "Stream write error in file \"" + Name("full.mid") + "\". No space left on device");
}
