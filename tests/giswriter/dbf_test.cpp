// The DBF writer: the byte layout of header, descriptors and records against
// golden copies, the value rules of each field type, the refusals that keep a
// table readable, and GDAL reading the tables back.
#include <gtest/gtest.h>

#include <filesystem>

#include "dbf_test_util.h"
#include "gdal_test_util.h"
#include "giswriter/lumo_giswriter_dbf.h"
#include "lumo/lumo_functions.h"
#include "writer_test_util.h"

using namespace lumo;
using namespace writertest;
using namespace dbftest;
namespace fs = std::filesystem;

namespace {

class DBFTest : public WriterFolderTest {};

// Every field type, a record of ordinary values, one of empty values and one
// of values that do not fit their fields.
void WriteAllTypes(TGISWriterDBF& w) {
  w.StartHeader(11, otPline);
  w.AddField("ID", gfInteger, 0, 0);
  w.AddField("Name", gfChar, 12, 0);
  w.AddField("Class", gfSmallInt, 0, 0);
  w.AddField("Speed", gfDecimal, 6, 2);
  w.AddField("Length", gfFloat, 0, 0);
  w.AddField("Opened", gfDate, 0, 0);
  w.AddField("Oneway", gfLogical, 0, 0);
  w.AddField("At", gfTime, 0, 0);
  w.AddField("Stamp", gfDateTime, 0, 0);
  w.AddField("Big", gfInt64, 0, 0);
  w.AddField("LongFieldName", gfChar, 255, 0);
  AddObjectWithParts(w, {Part({{1, 2}, {3, 4}})},
                     "42,\"Caf\xC3\xA9 \"\"A\"\"\",3,48.25,22.625,20240131,yes,235959123,20240131235959123,"
                     "-9223372036854775808,x");
  w.AddObject(0, false, ",,,,,,,,,,");
  w.AddLine(0, 0, 1, 1,
            "12345678901234,\"Longer than twelve\",-7,123456.789,-1E300,2024-01-31,0,1,2,"
            "123456789012345678901,\"\"");
  w.Close();
}

}  // namespace

TEST_F(DBFTest, HeaderDescriptorsAndRecordsOfEveryFieldType) {
  TGISWriterDBF w;
  w.FileName = Name("all_types");
  std::time_t before = std::time(nullptr);
  WriteAllTypes(w);
  EXPECT_EQ(w.WrittenRecords(), 3);
  ExpectGolden(dir, "all_types", {".dbf"});

  const std::string dbf = ReadAll(dir / "all_types.dbf");
  ASSERT_GE(dbf.size(), 32u * 12 + 1);
  EXPECT_EQ(dbf[0], 0x03);
  std::tm local{};
  localtime_r(&before, &local);
  EXPECT_EQ(static_cast<unsigned char>(dbf[1]), (local.tm_year) & 0xFF);
  EXPECT_EQ(dbf[2], local.tm_mon + 1);
  EXPECT_EQ(dbf[3], local.tm_mday);
  EXPECT_EQ(LE32(dbf, 4), 3u);
  EXPECT_EQ(LE16(dbf, 8), 32u * 11 + 33);
  // 1 + 11 + 12 + 6 + 6 + 20 + 8 + 1 + 9 + 17 + 20 + 254
  const uint32_t recordLength = 365;
  EXPECT_EQ(LE16(dbf, 10), recordLength);
  EXPECT_EQ(static_cast<unsigned char>(dbf[29]), 3);  // code page 1252
  EXPECT_EQ(dbf[32 * 12], 0x0D);
  ASSERT_EQ(dbf.size(), 32u * 11 + 33 + 3 * recordLength + 1);
  EXPECT_EQ(dbf.back(), 0x1A);

  struct Descriptor {
    const char* name;
    char letter;
    int width, decimals;
  };
  const Descriptor descriptors[] = {{"ID", 'N', 11, 0},      {"Name", 'C', 12, 0},     {"Class", 'N', 6, 0},
                                    {"Speed", 'N', 6, 2},    {"Length", 'N', 20, 8},   {"Opened", 'D', 8, 0},
                                    {"Oneway", 'L', 1, 0},   {"At", 'C', 9, 0},        {"Stamp", 'C', 17, 0},
                                    {"Big", 'N', 20, 0},     {"LongFieldN", 'C', 254, 0}};
  for (int k = 0; k < 11; ++k) {
    const std::string d = dbf.substr(32 * (k + 1), 32);
    EXPECT_EQ(std::string(d.c_str()), descriptors[k].name);
    EXPECT_EQ(d.substr(0, 11).find_first_not_of('\0', std::strlen(descriptors[k].name)), std::string::npos);
    EXPECT_EQ(d[11], descriptors[k].letter) << descriptors[k].name;
    EXPECT_EQ(static_cast<unsigned char>(d[16]), descriptors[k].width) << descriptors[k].name;
    EXPECT_EQ(d[17], descriptors[k].decimals) << descriptors[k].name;
  }
  EXPECT_EQ(w.FieldInfo().size(), 0u);  // emptied by Close

  const size_t first = 32 * 11 + 33;
  auto field = [&](int record, size_t offset, size_t width) {
    return dbf.substr(first + record * recordLength + offset, width);
  };
  // Offsets of the fields within a record, after the deletion flag.
  const size_t at[] = {1, 12, 24, 30, 36, 56, 64, 65, 74, 91, 111};
  EXPECT_EQ(field(0, 0, 1), " ");
  EXPECT_EQ(field(0, at[0], 11), "         42");
  EXPECT_EQ(field(0, at[1], 12), "Caf\xE9 \"A\"    ");
  EXPECT_EQ(field(0, at[2], 6), "     3");
  EXPECT_EQ(field(0, at[3], 6), " 48.25");
  EXPECT_EQ(field(0, at[4], 20), "         22.62500000");
  EXPECT_EQ(field(0, at[5], 8), "20240131");
  EXPECT_EQ(field(0, at[6], 1), "T");
  EXPECT_EQ(field(0, at[7], 9), "235959123");
  EXPECT_EQ(field(0, at[8], 17), "20240131235959123");
  EXPECT_EQ(field(0, at[9], 20), "-9223372036854775808");
  EXPECT_EQ(field(0, at[10], 254), "x" + std::string(253, ' '));
  // Empty values: blanks, except the numbers read as 0 and the logical F.
  EXPECT_EQ(field(1, at[0], 11), std::string(11, ' '));
  EXPECT_EQ(field(1, at[3], 6), "  0.00");
  EXPECT_EQ(field(1, at[4], 20), std::string(10, ' ') + "0.00000000");
  EXPECT_EQ(field(1, at[5], 8), std::string(8, ' '));
  EXPECT_EQ(field(1, at[6], 1), "F");
  // Values that do not fit: text is cut, numbers are marked as overflowing
  // instead of losing integer digits (they may lose decimals), dates and
  // times of the wrong length stay blank.
  EXPECT_EQ(field(2, at[0], 11), std::string(11, '*'));
  EXPECT_EQ(field(2, at[1], 12), "Longer than ");
  EXPECT_EQ(field(2, at[2], 6), "    -7");
  EXPECT_EQ(field(2, at[3], 6), "123456");
  EXPECT_EQ(field(2, at[4], 20), std::string(20, '*'));
  EXPECT_EQ(field(2, at[5], 8), std::string(8, ' '));
  EXPECT_EQ(field(2, at[6], 1), "F");
  EXPECT_EQ(field(2, at[7], 9), std::string(9, ' '));
  EXPECT_EQ(field(2, at[9], 20), std::string(20, '*'));
}

TEST_F(DBFTest, NumbersAreReadLeniently) {
  struct Case {
    const char* value;
    const char* written;
  };
  const Case cases[] = {
      {"12abc", "       12.000"}, {"\" -3.5e2x\"", "     -350.000"}, {"abc", "        0.000"},
      {".5", "        0.500"},   {"5.", "        5.000"},             {"+7E", "        7.000"},
      {"1E-400", "        0.000"}, {"-1E400", "*************"},        {"0.0001e309", "*************"},
  };
  TGISWriterDBF w;
  w.FileName = Name("numbers");
  w.StartHeader(1, otNone);
  w.AddField("V", gfFloat, 13, 3);
  for (const Case& c : cases) w.AddObject(0, false, c.value);
  w.Close();
  const std::string dbf = ReadAll(dir / "numbers.dbf");
  for (size_t k = 0; k < std::size(cases); ++k)
    EXPECT_EQ(dbf.substr(32 * 2 + 1 + 14 * k + 1, 13), cases[k].written) << cases[k].value;
}

TEST_F(DBFTest, TableWithoutRecordsOrFields) {
  {
    TGISWriterDBF w;
    w.FileName = Name("no_records");
    w.StartHeader(1, otNone);
    w.AddField("A", gfChar, 5, 0);
    w.Close();
    w.Close();  // a second Close does nothing
  }
  ExpectGolden(dir, "no_records", {".dbf"});
  const std::string empty = ReadAll(dir / "no_records.dbf");
  ASSERT_EQ(empty.size(), 66u);
  EXPECT_EQ(LE32(empty, 4), 0u);
  EXPECT_EQ(empty.substr(64), "\x0D\x1A");

  // Without fields a record is its deletion flag alone, and the header says so.
  TGISWriterDBF w;
  w.FileName = Name("no_fields");
  w.StartHeader(0, otNone);
  w.AddObject(0, false, "");
  w.AddPoint(1, 2, "");
  w.Close();
  ExpectGolden(dir, "no_fields", {".dbf"});
  const std::string dbf = ReadAll(dir / "no_fields.dbf");
  EXPECT_EQ(LE16(dbf, 8), 33u);
  EXPECT_EQ(LE16(dbf, 10), 1u);
  EXPECT_EQ(LE32(dbf, 4), 2u);
  EXPECT_EQ(dbf.substr(32), "\x0D  \x1A");
}

TEST_F(DBFTest, RefusedLineLeavesNoTraceAndTheTableGoesOn) {
  TGISWriterDBF w;
  w.FileName = Name("refused");
  w.StartHeader(2, otPline);
  w.AddField("A", gfInteger, 0, 0);
  w.AddField("B", gfChar, 3, 0);
  w.AddObject(0, false, "1,one");
  const auto size = fs::file_size(dir / "refused.dbf");
  EXPECT_EQ(ExceptionText([&] { w.AddObject(1, false, "2,two,three"); }),
            "Number of values must match number of fields. NumVal = 3, NumFields = 2, string = \"2,two,three\"");
  EXPECT_EQ(ExceptionText([&] { w.AddLine(0, 0, 1, 1, "3"); }),
            "Number of values must match number of fields. NumVal = 1, NumFields = 2, string = \"3\"");
  EXPECT_EQ(ExceptionText([&] { w.AddPoint(0, 0, ""); }),
            "Number of values must match number of fields. NumVal = 0, NumFields = 2, string = \"\"");
  EXPECT_EQ(fs::file_size(dir / "refused.dbf"), size);
  EXPECT_EQ(w.WrittenRecords(), 1);
  // The refused object is not pending: the next one is taken.
  AddObjectWithParts(w, {Part({{0, 0}, {1, 1}})}, "4,four");
  w.Close();
  const std::string dbf = ReadAll(dir / "refused.dbf");
  EXPECT_EQ(LE32(dbf, 4), 2u);
  EXPECT_EQ(dbf.substr(32 * 3 + 1), "           1one           4fou\x1A");
}

TEST_F(DBFTest, ObjectsBeforeTheLastFieldAreRefused) {
  TGISWriterDBF w;
  w.FileName = Name("early");
  w.StartHeader(2, otPoint);
  w.AddField("A", gfInteger, 0, 0);
  const char expected[] = "You are trying to add objects before all fields has been added";
  EXPECT_EQ(ExceptionText([&] { w.AddPoint(0, 0, "1,2"); }), expected);
  EXPECT_EQ(ExceptionText([&] { w.AddObject(0, false, "1,2"); }), expected);
  w.AddField("B", gfInteger, 0, 0);
  EXPECT_EQ(ExceptionText([&] { w.AddField("C", gfInteger, 0, 0); }), "You are trying to add more fields than declared");
  w.AddPoint(0, 0, "1,2");
  w.Close();
  const std::string dbf = ReadAll(dir / "early.dbf");
  EXPECT_EQ(LE32(dbf, 4), 1u);
  EXPECT_EQ(dbf.size(), 32u * 3 + 1 + 23 + 1);
}

TEST_F(DBFTest, HeaderLimitsRaiseInsteadOfWrapping) {
  {
    TGISWriterDBF w;
    w.FileName = Name("many_fields");
    w.StartHeader(TGISWriterDBF::MaxFields + 1, otNone);
    for (int k = 0; k < TGISWriterDBF::MaxFields; ++k) w.AddField("F" + std::to_string(k), gfLogical, 0, 0);
    EXPECT_EQ(ExceptionText([&] { w.AddField("Last", gfLogical, 0, 0); }), "A DBF table holds at most 2046 fields");
    EXPECT_EQ(w.FieldInfo().size(), 2048u);
    EXPECT_EQ(w.FieldInfo().back().Name, "");
    // Without its last field the table is not written.
    EXPECT_NE(ExceptionText([&] { w.Close(); }), "");
  }
  TGISWriterDBF w;
  w.FileName = Name("wide");
  w.StartHeader(300, otNone);
  // 258 fields of 254 bytes make 65,533 bytes with the deletion flag.
  for (int k = 0; k < 258; ++k) w.AddField("F" + std::to_string(k), gfChar, 254, 0);
  w.AddField("Two", gfChar, 2, 0);
  EXPECT_EQ(ExceptionText([&] { w.AddField("One", gfLogical, 0, 0); }),
            "A DBF record holds at most 65535 bytes: field One does not fit");
  EXPECT_NE(ExceptionText([&] { w.Close(); }), "");
  EXPECT_FALSE(fs::exists(dir / "wide.dbf"));
}

TEST_F(DBFTest, TextIsCutBetweenCharactersOfAMultiByteCodePage) {
  TGISWriterDBF w;
  w.SetCodepage(932);
  w.FileName = Name("cp932");
  w.StartHeader(2, otNone);
  // Ten bytes of name would end inside the fifth character.
  w.AddField("a\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE5\x90\x8D\xE5\x89\x8D\xE5\xA5\xBD", gfChar, 5, 0);
  w.AddField("Latin", gfChar, 3, 0);
  // 日本語 is six bytes in code page 932; five bytes hold two characters.
  w.AddObject(0, false, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E,ab\xC3\xA9z");
  w.AddObject(0, false, "a\xE6\x97\xA5\xE6\x9C\xAC,x");
  w.Close();
  const std::string dbf = ReadAll(dir / "cp932.dbf");
  EXPECT_EQ(static_cast<unsigned char>(dbf[29]), 0x13);
  EXPECT_EQ(dbf.substr(32, 11), std::string("a\x93\xFA\x96\x7B\x8C\xEA\x96\xBC\0\0", 11));
  const size_t first = 32 * 3 + 1;
  EXPECT_EQ(dbf.substr(first, 9), std::string(" \x93\xFA\x96\x7B ab?", 9));
  EXPECT_EQ(dbf.substr(first + 9, 9), std::string(" a\x93\xFA\x96\x7Bx  ", 9));
}

TEST_F(DBFTest, CodePagesWithoutAConverterAreRefusedAtStart) {
  for (uint16_t cp : {620, 895}) {
    TGISWriterDBF w;
    w.SetCodepage(cp);
    ASSERT_EQ(w.Codepage(), cp);
    w.FileName = Name("cp" + std::to_string(cp));
    const std::string message = ExceptionText([&] { w.StartHeader(1, otNone); });
    EXPECT_NE(message.find("Code page " + std::to_string(cp) + " is not supported"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(dir / ("cp" + std::to_string(cp) + ".dbf")));
    w.Close();
  }
  // A system code page of UTF-8 leaves the writer on code page 0, which
  // converts through the system's code page.
  SetSystemAnsiCodePageOverride(65001);
  TGISWriterDBF w;
  EXPECT_EQ(w.Codepage(), 0);
  w.FileName = Name("system_utf8");
  w.StartHeader(1, otNone);
  w.AddField("N", gfChar, 4, 0);
  w.AddObject(0, false, "\xC3\xA9\xC3\xA9\xC3\xA9");
  w.Close();
  const std::string dbf = ReadAll(dir / "system_utf8.dbf");
  EXPECT_EQ(dbf[29], 0);
  EXPECT_EQ(dbf.substr(32 * 2 + 1), " \xC3\xA9\xC3\xA9\x1A");
}

TEST_F(DBFTest, DropDeletesTheFile) {
  TGISWriterDBF w;
  w.FileName = Name("dropped");
  w.StartHeader(1, otNone);
  w.AddField("A", gfChar, 1, 0);
  w.AddObject(0, false, "a");
  w.Drop();
  EXPECT_FALSE(fs::exists(dir / "dropped.dbf"));
}

TEST_F(DBFTest, DropLeavesFilesThatTheTableDidNotCreate) {
  {
    TGISWriterDBF earlier;
    earlier.FileName = Name("links");
    earlier.StartHeader(1, otNone);
    earlier.AddField("A", gfChar, 1, 0);
    earlier.AddObject(0, false, "a");
    earlier.Close();
  }
  const std::string kept = ReadAll(dir / "links.dbf");
  TGISWriterDBF w;
  w.FileName = Name("first");
  w.StartHeader(1, otNone);
  w.AddField("A", gfChar, 1, 0);
  w.Close();
  // The next table is refused at its start: its Drop has nothing to delete,
  // neither the file of the same name nor the writer's table before.
  w.SetCodepage(620);
  w.FileName = Name("links");
  EXPECT_NE(ExceptionText([&] { w.StartHeader(1, otNone); }), "");
  w.Drop();
  EXPECT_EQ(ReadAll(dir / "links.dbf"), kept);
  EXPECT_TRUE(fs::exists(dir / "first.dbf"));
}

TEST_F(DBFTest, GdalReadsTypesWidthsAndValuesDecodedByTheLanguageId) {
  TGISWriterDBF w;
  w.SetCodepage(1251);
  w.FileName = Name("cyrillic");
  w.StartHeader(7, otNone);
  w.AddField("\xD0\x98\xD0\xBC\xD1\x8F", gfChar, 20, 0);  // Имя
  w.AddField("Count", gfInteger, 0, 0);
  w.AddField("Small", gfSmallInt, 0, 0);
  w.AddField("Speed", gfDecimal, 7, 2);
  w.AddField("Length", gfFloat, 0, 0);
  w.AddField("Opened", gfDate, 0, 0);
  w.AddField("Big", gfInt64, 0, 0);
  w.AddObject(0, false, "\"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xD1\x83\xD0\xBB.\",7,-12,48.25,1234.5,20240131,9000000000");
  w.AddObject(0, false, "\"\",-2147483648,32767,-0.5,0.001,,0");
  w.Close();

  auto ds = OpenWithGdal(dir / "cyrillic.dbf", "ESRI Shapefile");
  ASSERT_TRUE(ds);
  OGRLayer* layer = ds->GetLayer(0);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->GetFeatureCount(), 2);
  OGRFeatureDefn* defn = layer->GetLayerDefn();
  struct Field {
    const char* name;
    OGRFieldType type;
    int width, precision;
  };
  const Field fields[] = {{"\xD0\x98\xD0\xBC\xD1\x8F", OFTString, 20, 0}, {"Count", OFTInteger64, 11, 0},
                          {"Small", OFTInteger, 6, 0},                    {"Speed", OFTReal, 7, 2},
                          {"Length", OFTReal, 20, 8},                     {"Opened", OFTDate, 10, 0},
                          {"Big", OFTReal, 20, 0}};
  // GDAL gives a date field the width of its ISO text and takes 20 digits
  // for more than a 64-bit integer holds.
  ASSERT_EQ(defn->GetFieldCount(), 7);
  for (int k = 0; k < 7; ++k) {
    const OGRFieldDefn* f = defn->GetFieldDefn(k);
    EXPECT_STREQ(f->GetNameRef(), fields[k].name);
    EXPECT_EQ(f->GetType(), fields[k].type) << fields[k].name;
    EXPECT_EQ(f->GetWidth(), fields[k].width) << fields[k].name;
    EXPECT_EQ(f->GetPrecision(), fields[k].precision) << fields[k].name;
  }
  layer->ResetReading();
  OGRFeatureUniquePtr f1(layer->GetNextFeature());
  ASSERT_TRUE(f1);
  EXPECT_STREQ(f1->GetFieldAsString(0), "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xD1\x83\xD0\xBB.");
  EXPECT_EQ(f1->GetFieldAsInteger64(1), 7);
  EXPECT_EQ(f1->GetFieldAsInteger(2), -12);
  EXPECT_EQ(f1->GetFieldAsDouble(3), 48.25);
  EXPECT_EQ(f1->GetFieldAsDouble(4), 1234.5);
  int year = 0, month = 0, day = 0, hour, minute, tz;
  float second;
  ASSERT_TRUE(f1->GetFieldAsDateTime(5, &year, &month, &day, &hour, &minute, &second, &tz));
  EXPECT_EQ(year * 10000 + month * 100 + day, 20240131);
  EXPECT_EQ(f1->GetFieldAsInteger64(6), 9000000000);
  OGRFeatureUniquePtr f2(layer->GetNextFeature());
  ASSERT_TRUE(f2);
  EXPECT_STREQ(f2->GetFieldAsString(0), "");
  EXPECT_EQ(f2->GetFieldAsInteger64(1), -2147483648LL);
  EXPECT_EQ(f2->GetFieldAsInteger(2), 32767);
  EXPECT_EQ(f2->GetFieldAsDouble(3), -0.5);
  EXPECT_EQ(f2->GetFieldAsDouble(4), 0.001);
  EXPECT_FALSE(f2->IsFieldSetAndNotNull(5));
  EXPECT_EQ(f2->GetFieldAsInteger64(6), 0);
}

TEST_F(DBFTest, StrayUtf8BytesInNumbersStayInsideTheirField) {
  // Each byte that is no character of its own counts, and is written, as one
  // character: a value of more than the field's width is marked, never
  // written past the field. Every field is last in its record, so a byte
  // beyond it lies beyond the record.
  const std::string stray24(24, '\x80');
  struct Case {
    TGISField type;
    int width;
    std::string value;
    std::string written;
  };
  const Case cases[] = {
      {gfInteger, 11, stray24, std::string(11, '*')},
      {gfSmallInt, 6, stray24, std::string(6, '*')},
      {gfInt64, 20, stray24, std::string(20, '*')},
      {gfInteger, 11, "1\x80\x80", "        1\x80\x80"},
      {gfSmallInt, 6, "\xC3\xA9\x80" "7", "   \xE9\x80" "7"},  // \xC3\xA9 is one character, \x80 another
      {gfInt64, 20, "\xE2\x82\xAC" "5", std::string(18, ' ') + "\xAC" "5"},  // U+20AC: its low byte
      {gfChar, 5, stray24, "     "},
      {gfDate, 8, stray24.substr(0, 8), "        "},
  };
  for (uint16_t codePage : {1252, 65001}) {
    SetSystemAnsiCodePageOverride(codePage);
    for (const Case& c : cases) {
      TGISWriterDBF w;
      w.FileName = Name("stray");
      w.StartHeader(1, otNone);
      w.AddField("V", c.type, static_cast<uint8_t>(c.width), 0);
      w.AddObject(0, false, "\"" + c.value + "\"");
      w.Close();
      const std::string dbf = ReadAll(dir / "stray.dbf");
      ASSERT_EQ(dbf.size(), 32u * 2 + 1 + 1 + c.width + 1) << c.type;
      EXPECT_EQ(dbf.substr(32 * 2 + 2, c.width), c.written) << c.type << " " << codePage;
    }
  }
}

TEST_F(DBFTest, NumbersThatLoseOnlyDecimalsKeepTheirIntegerDigits) {
  // A number whose integer digits fit keeps the first width characters of its
  // text, so it reads back with fewer decimals; only a number whose integer
  // digits do not fit is marked as overflowing.
  struct Case {
    TGISField type;
    int width, decimals;
    const char* value;
    std::string written;
  };
  const Case cases[] = {
      {gfFloat, 0, 0, "1E15", "1000000000000000.000"},  // N(20,8)
      {gfFloat, 0, 0, "-123456789012.5", "-123456789012.500000"},
      {gfDecimal, 6, 2, "1234.567", "1234.5"},
      {gfDecimal, 6, 2, "123456.789", "123456"},
      {gfDecimal, 5, 2, "-9999.5", "-9999"},
      {gfDecimal, 6, 2, "123.456", "123.46"},  // fits as it is
      {gfDecimal, 5, 2, "123456.789", "*****"},
      {gfDecimal, 5, 2, "-99999", "*****"},
      // In the exponent form no cut keeps the value.
      {gfFloat, 0, 0, "123456789012345678", std::string(20, '*')},
      {gfFloat, 0, 0, "-1E300", std::string(20, '*')},
  };
  for (const Case& c : cases) {
    TGISWriterDBF w;
    w.FileName = Name("decimals");
    w.StartHeader(1, otNone);
    w.AddField("V", c.type, static_cast<uint8_t>(c.width), static_cast<uint8_t>(c.decimals));
    w.AddObject(0, false, c.value);
    w.Close();
    const size_t width = c.width == 0 ? 20 : static_cast<size_t>(c.width);
    EXPECT_EQ(ReadAll(dir / "decimals.dbf").substr(32 * 2 + 2, width), c.written) << c.value;
    // GDAL reads the kept digits as the number, the overflow mark as no value.
    auto ds = OpenWithGdal(dir / "decimals.dbf", "ESRI Shapefile");
    ASSERT_TRUE(ds);
    OGRFeatureUniquePtr f(ds->GetLayer(0)->GetNextFeature());
    ASSERT_TRUE(f);
    if (c.written.front() == '*') {
      EXPECT_FALSE(f->IsFieldSetAndNotNull(0)) << c.value;
    } else {
      ASSERT_TRUE(f->IsFieldSetAndNotNull(0)) << c.value;
      EXPECT_EQ(f->GetFieldAsDouble(0), std::stod(c.written)) << c.value;
    }
  }
}

TEST_F(DBFTest, FileIsFullOnceTheFilePassesTheLimit) {
  TGISWriterDBF w;
  w.FileName = Name("full");
  // A header of 65 bytes and records of 11: two records end exactly at the
  // limit, the third passes it.
  w.SetFileSizeLimit(65 + 2 * 11);
  w.StartHeader(1, otNone);
  w.AddField("A", gfChar, 10, 0);
  for (int k = 1; k <= 4; ++k) {
    w.AddObject(0, false, "x");
    EXPECT_EQ(w.FileIsFull(), k >= 3) << k;
  }
  w.Close();
  EXPECT_EQ(LE32(ReadAll(dir / "full.dbf"), 4), 4u);  // writing goes on
}
