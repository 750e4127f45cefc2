// The CSV writer: the exact file, Python's csv module in strict mode reading
// it back in the table's code page, and the writer's rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "giswriter/lumo_giswriter_csv.h"
#include "writer_test_util.h"

using namespace lumo;
using namespace writertest;
namespace fs = std::filesystem;

namespace {

// Tests check the exact file bytes and, through ExpectRows, what a strict CSV reader makes of
// them.
class CSVTest : public WriterFolderTest {
 protected:
  // Reads FileName.csv with Python's csv module (strict) in the code page and
  // expects exactly these rows.
  void ExpectRows(const std::string& base, uint16_t codepage, const std::vector<std::vector<std::string>>& rows) {
    // Rows are joined with byte 0x1E and values with 0x1F, two bytes that do not occur in the rows
    // checked, so the expected text needs no CSV quoting of its own.
    std::string expected;
    for (size_t r = 0; r < rows.size(); ++r) {
      if (r > 0) expected += '\x1e';
      for (size_t v = 0; v < rows[r].size(); ++v) {
        if (v > 0) expected += '\x1f';
        expected += rows[r][v];
      }
    }
    // The expected rows go into a file beside the CSV, and the script is given both paths and the
    // code page to decode with.
    const fs::path want = dir / (base + ".expected");
    std::ofstream(want, std::ios::binary) << expected;
    std::string out;
    const int status = RunCommand(PythonScript("csv_check.py") + " '" + (dir / (base + ".csv")).string() +
                                      "' " + std::to_string(codepage) + " '" + want.string() + "'",
                                  out);
    // A nonzero exit status means the file was not strict CSV or its rows differed; the script's
    // output is shown then.
    EXPECT_EQ(status, 0) << out;
  }
};

}  // namespace

// Field names are written quoted, each line ends with CR LF, and the values appear as they were
// given: the integer bare, the text still in its quotes.
TEST_F(CSVTest, HeaderAndOneLinePerObject) {
  TGISWriterCSV w;
  w.FileName = Name("streets");
  w.StartHeader(2, otPoint);
  EXPECT_TRUE(fs::exists(dir / "streets.csv"));  // the file exists from the start
  w.AddField("ID", gfInteger, 0, 0);
  w.AddField("Name", gfChar, 20, 0);
  w.AddPoint(1, 2, "7,\"Main Street\"");
  w.Close();
  w.Close();  // a second Close does nothing
  EXPECT_EQ(ReadAll(dir / "streets.csv"), "\"ID\",\"Name\"\r\n7,\"Main Street\"\r\n");
  EXPECT_EQ(w.WrittenRecords(), 0);
  // 1252 is the code page the writer uses when none is set.
  ExpectRows("streets", 1252, {{"ID", "Name"}, {"7", "Main Street"}});
}

// Each way of adding an object, whatever its number of parts or the table's type, writes exactly
// one line of the given values, converted to the table's code page.
TEST_F(CSVTest, EveryWayOfAddingObjectsWritesItsLineInTheCodePage) {
  struct Case {
    uint16_t codepage;
    std::string name;  // UTF-8
  };
  for (const Case& c : {Case{1252, "Caf\xC3\xA9 \"\"cr\xC3\xA8me\"\", br\xC3\xBBl\xC3\xA9" "e"},
                        Case{1251, "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0, \xD0\xA0\xD0\xBE\xD1\x81\xD1\x81"
                                   "\xD0\xB8\xD1\x8F"}}) {
    SCOPED_TRACE(c.codepage);
    TGISWriterCSV w;
    w.SetCodepage(65001);  // refused: the file is never UTF-8
    w.SetCodepage(c.codepage);
    ASSERT_EQ(w.Codepage(), c.codepage);
    const std::string base = "all_" + std::to_string(c.codepage);
    w.FileName = Name(base);
    w.StartHeader(3, otPline);
    w.AddField("ID", gfInteger, 0, 0);
    w.AddField("Name", gfChar, 40, 0);
    w.AddField("Speed", gfFloat, 0, 0);
    // The name already holds doubled quotes, so wrapped in quotes it is valid CSV text as given.
    const std::string quoted = "\"" + c.name + "\"";
    AddObjectWithParts(w, {Part({{0, 0}, {1, 1}}), Part({{1, 1}, {2, 2}}), Part({{5, 5}, {6, 6}})},
                       "1," + quoted + ",1.5");
    // Two quotes make an empty text value.
    w.AddObject(0, false, "2,\"\",0");
    w.AddLine(1, 2, 3, 4, "3,x,-2.5");
    w.AddLine2(TFloatPoint{1, 2}, TFloatPoint{3, 4}, "4,\"a\"\"b\",7");
    // Unlike the array writer, the CSV writer keeps a point on a polyline table as a line.
    w.AddPoint(9, 9, "5,point on a line table,8");
    w.SetOptimizePLinesSections(true);
    // With sections merged, the two touching parts still give a single line.
    AddObjectWithParts(w, {Part({{0, 0}, {1, 0}}), Part({{1, 0}, {2, 0}})}, "6,merged,9");
    w.Close();
    std::string plain;  // the name as the CSV reader gives it back
    // Collapses each doubled quote to one, as the reader does: `""cr` becomes `"cr`.
    for (size_t k = 0; k < c.name.size(); ++k) {
      plain += c.name[k];
      if (c.name[k] == '"') ++k;
    }
    ExpectRows(base, c.codepage,
               {{"ID", "Name", "Speed"}, {"1", plain, "1.5"}, {"2", "", "0"}, {"3", "x", "-2.5"}, {"4", "a\"b", "7"},
                {"5", "point on a line table", "8"}, {"6", "merged", "9"}});
  }
}

// On a region table lines and points are kept too, and a two-ring object is one line.
TEST_F(CSVTest, LinesOfARegionTableAndOfATableWithoutFields) {
  TGISWriterCSV w;
  w.FileName = Name("regions");
  w.StartHeader(1, otRegion);
  w.AddField("n", gfInteger, 0, 0);
  w.AddLine(0, 0, 1, 1, "1");
  w.AddLine2(TFloatPoint{0, 0}, TFloatPoint{1, 1}, "2");
  w.AddPoint(0, 0, "3");
  auto ring = Part({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
  AddObjectWithParts(w, {ring, ring}, "4");
  w.Close();
  // The header holds only the field name, and each of the four objects adds one line.
  EXPECT_EQ(ReadAll(dir / "regions.csv"), "\"n\"\r\n1\r\n2\r\n3\r\n4\r\n");

  TGISWriterCSV none;
  none.FileName = Name("nofields");
  // With no fields no header line is written.
  none.StartHeader(0, otNone);
  // The value text goes out as it is, so "a,b" reads back as two columns though no field was
  // declared.
  none.AddObject(0, false, "a,b");
  none.AddPoint(0, 0, "c,d");
  none.Close();
  EXPECT_EQ(ReadAll(dir / "nofields.csv"), "a,b\r\nc,d\r\n");
  ExpectRows("nofields", 1252, {{"a", "b"}, {"c", "d"}});
}

// In a quoted name each quote is doubled: `say "hi"` becomes `"say ""hi"""`, and a lone quote
// becomes four.
TEST_F(CSVTest, QuotesInFieldNamesAreDoubled) {
  TGISWriterCSV w;
  w.FileName = Name("names");
  w.StartHeader(3, otNone);
  w.AddField("say \"hi\"", gfChar, 10, 0);
  w.AddField("a,b", gfChar, 10, 0);
  w.AddField("\"", gfChar, 10, 0);
  w.AddObject(0, false, "1,2,3");
  w.Close();
  EXPECT_EQ(ReadAll(dir / "names.csv"), "\"say \"\"hi\"\"\",\"a,b\",\"\"\"\"\r\n1,2,3\r\n");
  ExpectRows("names", 1252, {{"say \"hi\"", "a,b", "\""}, {"1", "2", "3"}});
}

// All five ways of adding an object are refused until the last declared field is added.
TEST_F(CSVTest, ObjectsBeforeTheLastFieldRaiseAndLeaveTheHeaderWhole) {
  TGISWriterCSV w;
  w.FileName = Name("early");
  w.StartHeader(2, otPline);
  w.AddField("a", gfInteger, 0, 0);
  const std::string early = "You are trying to add objects before all fields has been added";
  EXPECT_EQ(ExceptionText([&] { w.AddPoint(0, 0, "1,2"); }), early);
  EXPECT_EQ(ExceptionText([&] { w.AddLine(0, 0, 1, 1, "1,2"); }), early);
  EXPECT_EQ(ExceptionText([&] { w.AddLine2(TFloatPoint{}, TFloatPoint{1, 1}, "1,2"); }), early);
  EXPECT_EQ(ExceptionText([&] { w.AddObject(0, false, "1,2"); }), early);
  EXPECT_EQ(ExceptionText([&] { w.WriteObject(0, "1,2"); }), early);
  w.AddField("b", gfInteger, 0, 0);
  EXPECT_EQ(ExceptionText([&] { w.AddField("c", gfInteger, 0, 0); }), "You are trying to add more fields than declared");
  // An object still waiting for its parts takes no other object's line.
  w.AddObject(2, false, "3,4");
  // The object declared two parts and has none yet, so a new object is refused.
  EXPECT_EQ(ExceptionText([&] { w.AddPoint(0, 0, "5,6"); }),
            "You are trying to add an object before all parts of the previous object have been added");
  auto empty = Part({});
  // An empty part is refused and does not count as one of the object's parts.
  EXPECT_EQ(ExceptionText([&] { w.AddSection(0, empty); }), "WriteSection requires that Segments.count>0");
  w.Close();
  // The file holds the header and the pending object's line only; no refused call added a line.
  EXPECT_EQ(ReadAll(dir / "early.csv"), "\"a\",\"b\"\r\n3,4\r\n");
}

// A writer with no table, or whose file could not be created, refuses fields and objects but can
// still be closed and dropped.
TEST_F(CSVTest, CreateFailureAndDrop) {
  TGISWriterCSV w;
  EXPECT_EQ(ExceptionText([&] { w.AddPoint(0, 0, ""); }),
            "The CSV table is not open: declare the table with StartHeader first");
  w.FileName = Name("missing/t");
  // The folder "missing" does not exist, so the file cannot be created.
  EXPECT_THROW(w.StartHeader(1, otNone), EFileStreamError);
  // The failed start opened no table.
  EXPECT_EQ(ExceptionText([&] { w.AddField("a", gfChar, 1, 0); }),
            "The CSV table is not open: declare the table with StartHeader first");
  EXPECT_NO_THROW(w.Close());
  EXPECT_NO_THROW(w.Drop());

  // Drop on an open table deletes the file that StartHeader created.
  TGISWriterCSV d;
  d.FileName = Name("dropped");
  d.StartHeader(1, otNone);
  d.AddField("a", gfChar, 1, 0);
  d.AddObject(0, false, "x");
  d.Drop();
  EXPECT_FALSE(fs::exists(dir / "dropped.csv"));
}
