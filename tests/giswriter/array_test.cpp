// The in-memory array writer: records, typed values, parts and bounds, the
// same table held against the GeoJSON writer's output read by Python, and
// the writer's rules.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "giswriter/lumo_giswriter_array.h"
#include "giswriter/lumo_giswriter_geojson.h"
#include "table_fixtures.h"
#include "writer_test_util.h"

using namespace lumo;
using namespace writertest;
namespace fs = std::filesystem;

namespace {

// Each test gets its own folder from the fixture; the GeoJSON comparison below writes its files
// under the inherited `dir`.
class ArrayTest : public WriterFolderTest {};

// The empty table's box in the first test is this value for both minimums and its negation for
// both maximums, and ArrayAsJson writes it out so the Python side can recognise an unset box.
const double kUnset = static_cast<double>(UnsetBound);

// Exact equality is enough because the bounds are coordinates taken as they were given, not
// computed from them.
void ExpectBox(const TFloatRect& r, double xmin, double ymin, double xmax, double ymax) {
  EXPECT_EQ(r.xmin, xmin);
  EXPECT_EQ(r.ymin, ymin);
  EXPECT_EQ(r.xmax, xmax);
  EXPECT_EQ(r.ymax, ymax);
}

// The value a one-field point table stores for the text, or the message of
// the error it raises.
struct Stored {
  // Stays default-constructed when the text was refused.
  TGISValue value;
  // Empty when the value was stored.
  std::string error;
};

// Builds a fresh point table with one field of the given type and adds a single point, so each
// value is converted with no state left over from another case; an exception other than
// EConvertError is not caught and fails the calling test.
Stored StoreOne(TGISField type, const std::string& attrib) {
  TGISWriterArray w;
  w.StartHeader(1, otPoint);
  w.AddField("v", type, 20, 0);
  Stored s;
  try {
    w.AddPoint(0, 0, attrib);
  } catch (const EConvertError& e) {
    s.error = e.Message();
    // A refused value must leave no record behind, neither in the array nor in the writer's count.
    EXPECT_EQ(w.GISarray->RecCount, 0) << attrib;
    EXPECT_EQ(w.WrittenRecords(), 0) << attrib;
    return s;
  }
  EXPECT_EQ(w.GISarray->RecCount, 1);
  // at() rather than [] so that a record stored without its attribute fails the test instead of
  // reading past the vector.
  s.value = w.GISarray->Rec[0].Attr.at(0);
  return s;
}

// --- a JSON form of the array, for the comparison in Python ---

void AppendJsonText(std::string& out, const std::string& s) {
  out += '"';
  // Reading the bytes as unsigned keeps those of 128 and above out of the control branch, so UTF-8
  // bytes are copied through unchanged.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// The shortest text that reads back as the same double, always with a
// fraction or an exponent so that Python reads a float.
void AppendJsonFloat(std::string& out, double v) {
  char buf[32];
  // With no precision given, to_chars writes the shortest text that reads back as the same double,
  // and 32 bytes hold any such text.
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string t(buf, p);
  // For example 5.0 comes out of to_chars as "5" and becomes "5.0", while "1e+20" already holds an
  // 'e' and is left as it is.
  if (t.find_first_of(".e") == std::string::npos) t += ".0";
  out += t;
}

// Writes the fields with their numeric types, the box as xmin, ymin, xmax, ymax, and each record
// as tagged values plus its parts of x, y pairs, so the Python script can check each value's kind
// as well as its value.
std::string ArrayAsJson(const TGISArray& a) {
  std::string out = "{\"unset\":";
  AppendJsonFloat(out, kUnset);
  out += ",\"fields\":[";
  for (size_t k = 0; k < a.Field.size(); ++k) {
    if (k) out += ',';
    out += "{\"name\":";
    AppendJsonText(out, a.Field[k].Name);
    out += ",\"type\":" + std::to_string(a.Field[k].FieldType) + "}";
  }
  out += "],\"mbr\":[";
  const double box[] = {a.MBR.xmin, a.MBR.ymin, a.MBR.xmax, a.MBR.ymax};
  for (int k = 0; k < 4; ++k) {
    if (k) out += ',';
    AppendJsonFloat(out, box[k]);
  }
  out += "],\"records\":[";
  // RecCount, not Rec.size(): storage is grown ahead of use, so the slots past the count are spare
  // records that are not part of the table.
  for (int32_t r = 0; r < a.RecCount; ++r) {
    if (r) out += ',';
    out += "{\"attr\":[";
    const TRec& rec = a.Rec[r];
    for (size_t k = 0; k < rec.Attr.size(); ++k) {
      if (k) out += ',';
      const TGISValue& v = rec.Attr[k];
      out += "{\"k\":";
      // Each value is tagged with its alternative, so the Python side can tell an int32_t from an
      // int64_t or a double holding the same number.
      if (const auto* s = std::get_if<std::string>(&v)) {
        out += "\"s\",\"v\":";
        AppendJsonText(out, *s);
      } else if (const auto* i = std::get_if<int32_t>(&v)) {
        out += "\"i32\",\"v\":" + std::to_string(*i);
      } else if (const auto* l = std::get_if<int64_t>(&v)) {
        out += "\"i64\",\"v\":" + std::to_string(*l);
      } else if (const auto* f = std::get_if<double>(&v)) {
        out += "\"f\",\"v\":";
        AppendJsonFloat(out, *f);
      } else if (const auto* b = std::get_if<bool>(&v)) {
        out += std::string("\"b\",\"v\":") + (*b ? "true" : "false");
      } else if (const auto* d = std::get_if<TDateTimeValue>(&v)) {
        out += "\"dt\",\"v\":";
        // A date or time goes out as its day count as a float, the same number the conversion test
        // checks.
        AppendJsonFloat(out, d->Days);
      } else {
        // Any other alternative, the value of a field that was never set, is written as null.
        out += "\"empty\",\"v\":null";
      }
      out += '}';
    }
    out += "],\"coord\":[";
    for (size_t p = 0; p < rec.Coord.size(); ++p) {
      if (p) out += ',';
      out += '[';
      for (size_t q = 0; q < rec.Coord[p].size(); ++q) {
        if (q) out += ',';
        out += '[';
        AppendJsonFloat(out, rec.Coord[p][q].x);
        out += ',';
        AppendJsonFloat(out, rec.Coord[p][q].y);
        out += ']';
      }
      out += ']';
    }
    out += "]}";
  }
  return out + "]}";
}

}  // namespace

// The projection settings given before StartHeader are copied into the array along with the
// records.
TEST_F(ArrayTest, PointRecordsWithTheirValuesAndBounds) {
  TGISWriterArray w;
  w.epsg = 27700;
  w.CoordSys = BNG_CoordSys;
  w.PRJ = "PROJCS[\"British_National_Grid\"]";
  w.StartHeader(2, otPoint);
  w.AddField("n", gfInteger, 0, 0);
  w.AddField("d", gfDate, 0, 0);
  // "20240131" is stored as 45322 days counted from 1899-12-30, the day that the conversion test
  // maps to 0.
  w.AddPoint(1, 2, "5,20240131");
  // "2024" is not the eight digits of a date, and the test expects it stored as int32_t 1 rather
  // than as a date value.
  w.AddPoint(3, -1, "6,2024");
  w.Close();
  const TGISArray& a = *w.GISarray;
  EXPECT_EQ(a.EPSG, 27700);
  EXPECT_EQ(a.Coordsys, BNG_CoordSys);
  EXPECT_EQ(a.PRJ, "PROJCS[\"British_National_Grid\"]");
  EXPECT_EQ(a.OT, otPoint);
  ASSERT_EQ(a.Field.size(), 2u);
  EXPECT_EQ(a.Field[1].Name, "d");
  EXPECT_EQ(a.Field[1].FieldType, gfDate);
  ASSERT_EQ(a.RecCount, 2);
  EXPECT_EQ(w.WrittenRecords(), 2);
  EXPECT_EQ(a.Rec[0].Attr, (std::vector<TGISValue>{int32_t{5}, TDateTimeValue{45322}}));
  EXPECT_EQ(a.Rec[1].Attr, (std::vector<TGISValue>{int32_t{6}, int32_t{1}}));
  EXPECT_EQ(a.Rec[1].Coord, (std::vector<TFloatPointArray>{{{3, -1}}}));
  // The box covers both points: x runs from 1 to 3 and y from -1 (second point) to 2 (first
  // point).
  ExpectBox(a.MBR, 1, -1, 3, 2);
  EXPECT_TRUE(w.FieldInfo().empty());  // Close leaves the array as it is

  // A table with no records still closes, and its box is left at the unset values.
  TGISWriterArray empty;
  empty.StartHeader(0, otPline);
  empty.Close();
  EXPECT_EQ(empty.GISarray->RecCount, 0);
  ExpectBox(empty.GISarray->MBR, kUnset, kUnset, -kUnset, -kUnset);
}

// Each text is stored in a one-field table of the given type, and both the variant's alternative
// and its value must match.
TEST_F(ArrayTest, ValuesConvertByFieldType) {
  struct Case {
    TGISField type;
    const char* text;
    TGISValue value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Texts are read leniently: leading blanks are skipped and trailing junk ignored ("  2.5abc"
  // gives 2.5, "abc" gives 0), $ marks hexadecimal ($1F is 31), and 9007199254740993, which is
  // 2^53 + 1 and has no exact double, shows that Int64 text is not read through a double; dates
  // count days from 1899-12-30 and times are fractions of a day (18:00 is 0.75); before day 0 the
  // time keeps the day's sign, so 1899-12-29 06:00 is -1.25, not -0.75.
  const Case cases[] = {
      {gfChar, "\"a, b\"", std::string("a, b")},
      {gfInteger, "-2147483648", int32_t{-2147483648}},
      {gfInteger, "$1F", int32_t{31}},
      {gfSmallInt, "70000", int32_t{70000}},
      {gfInt64, "9007199254740993", int64_t{9007199254740993}},
      {gfFloat, "-1.5E+2", -150.0},
      {gfFloat, "\"  2.5abc\"", 2.5},
      {gfDecimal, "1.e5", 1.0},
      {gfDecimal, "\"\"", 0.0},
      {gfFloat, "abc", 0.0},
      {gfFloat, "1e-400", 0.0},
      {gfFloat, "-1e-400", -0.0},
      {gfFloat, "0.0000000001e-320", 0.0},
      {gfFloat, "1e400", inf},
      {gfFloat, "-1e400", -inf},
      {gfLogical, "yes", true},
      {gfLogical, "0", false},
      {gfDate, "18991230", TDateTimeValue{0}},
      {gfDate, "20000229", TDateTimeValue{36585}},
      {gfDate, "\"\"", int32_t{1}},
      {gfTime, "000000000", TDateTimeValue{0}},
      {gfTime, "0000000", int32_t{1}},
      {gfTime, "180000000", TDateTimeValue{0.75}},
      {gfDateTime, "20240131120000000", TDateTimeValue{45322.5}},
      {gfDateTime, "18991229060000000", TDateTimeValue{-1.25}},
      {gfDateTime, "2024013112", int32_t{1}},
  };
  for (const Case& c : cases) {
    const Stored s = StoreOne(c.type, c.text);
    EXPECT_EQ(s.error, "") << c.text;
    EXPECT_EQ(s.value, c.value) << c.text << " type " << int(c.type);
    // EXPECT_EQ finds -0.0 equal to 0.0, so the sign of the underflowed doubles is compared
    // separately.
    const double* d = std::get_if<double>(&s.value);
    const double* expected = std::get_if<double>(&c.value);
    if (d && expected) {
      EXPECT_EQ(std::signbit(*d), std::signbit(*expected)) << c.text;
    }
  }
  // Texts that are no value of their type, and dates and times that do not exist.
  struct Refused {
    TGISField type;
    const char* text;
  };
  // 2147483648 is one past the int32_t range, 20230229 falls in a year without 29 February, hour
  // 24, minute 60 and year 0 are refused, and Int64 accepts no fraction.
  for (const Refused& r : {Refused{gfInteger, "12x"}, Refused{gfInteger, "\"\""}, Refused{gfInteger, "2147483648"},
                           Refused{gfInt64, "1.5"}, Refused{gfDate, "20240230"}, Refused{gfDate, "20231301"},
                           Refused{gfDate, "00000101"}, Refused{gfDate, "2024ab01"}, Refused{gfTime, "240000000"},
                           Refused{gfTime, "126000000"}, Refused{gfDateTime, "20240131246000000"},
                           Refused{gfDateTime, "20230229000000000"}}) {
    EXPECT_NE(StoreOne(r.type, r.text).error, "") << r.text;
  }
  // The refusal message quotes the text exactly as it was given.
  EXPECT_EQ(StoreOne(gfDate, "20240230").error, "'20240230' is not a valid date");
}

// Parts are kept in the order they arrive, a point on a polyline table adds no record, and an
// object with no parts still gets a record of values alone.
TEST_F(ArrayTest, PartsInArrivalOrderAndObjectsWithoutGeometry) {
  TGISWriterArray w;
  w.StartHeader(1, otPline);
  w.AddField("n", gfInteger, 0, 0);
  w.AddObject(3, false, "1");
  auto a = Part({{0, 0}, {1, 1}}), b = Part({{5, 5}, {6, 7}, {8, 9}}), c = Part({{-1, -2}, {0, 0}});
  w.AddSection(0, a);
  w.AddSection(0, b);
  w.AddSection(0, c);
  // The record count of 3 below shows that this point was not stored.
  w.AddPoint(100, 100, "2");  // not on a polyline table
  w.AddObject(0, false, "3");
  w.AddLine(10, 11, 12, 13, "4");
  w.Close();
  const TGISArray& arr = *w.GISarray;
  ASSERT_EQ(arr.RecCount, 3);
  EXPECT_EQ(arr.Rec[0].Coord,
            (std::vector<TFloatPointArray>{{{0, 0}, {1, 1}}, {{5, 5}, {6, 7}, {8, 9}}, {{-1, -2}, {0, 0}}}));
  EXPECT_TRUE(arr.Rec[1].Coord.empty());
  EXPECT_EQ(arr.Rec[1].Attr, std::vector<TGISValue>{int32_t{3}});
  EXPECT_EQ(arr.Rec[2].Coord, (std::vector<TFloatPointArray>{{{10, 11}, {12, 13}}}));
  // The minimums come from part c at (-1, -2) and the maximums from the line's end (12, 13), which
  // lies beyond part b's (8, 9).
  ExpectBox(arr.MBR, -1, -2, 12, 13);
}

TEST_F(ArrayTest, RecordStorageGrowsByAboutThreeTenths) {
  TGISWriterArray w;
  w.StartHeader(0, otPoint);
  std::vector<std::pair<int, size_t>> growth;
  // Measured before the first record, so the first entry records the first allocation.
  size_t length = w.GISarray->Rec.size();
  for (int k = 1; k <= 260; ++k) {
    w.AddPoint(k, k, "");
    // Records the record number at which the storage size changed and the new size.
    if (w.GISarray->Rec.size() != length) growth.emplace_back(k, length = w.GISarray->Rec.size());
  }
  // Storage grows when the count reaches one less than its size (49 slots grow at record 48, 253
  // at record 252): first by 49 slots at a time, then by about three tenths, for example 253 to
  // 328.
  EXPECT_EQ(growth, (std::vector<std::pair<int, size_t>>{{1, 49}, {48, 98}, {97, 147}, {146, 196}, {195, 253},
                                                         {252, 328}}));
  EXPECT_EQ(w.GISarray->RecCount, 260);
  // Slot 300 lies past RecCount but inside the 328 slots, and a spare slot holds an empty record.
  EXPECT_TRUE(w.GISarray->Rec[300].Attr.empty());
}

// Every refusal happens before anything is stored, so the refused objects leave no record and no
// pending object, and the writer goes on to take the next one.
TEST_F(ArrayTest, RefusedObjectsLeaveNoRecord) {
  TGISWriterArray w;
  w.StartHeader(3, otRegion);
  w.AddField("n", gfInteger, 0, 0);
  w.AddField("d", gfDate, 0, 0);
  // The table declares three fields and only two have been added.
  EXPECT_EQ(ExceptionText([&] { w.AddObject(1, false, "1,20240101"); }),
            "You are trying to add objects before all fields has been added");
  w.AddField("x", gfChar, 1, 0);
  EXPECT_EQ(ExceptionText([&] { w.AddField("y", gfChar, 1, 0); }), "You are trying to add more fields than declared");
  // Wrong number of values, a value that does not convert.
  EXPECT_EQ(ExceptionText([&] { w.AddObject(1, false, "1,20240101"); }).rfind("Number of values must match", 0), 0u);
  // The values are converted in order, and the first one that fails gives the message: here the
  // date, since 1 is a valid integer.
  EXPECT_EQ(ExceptionText([&] { w.AddObject(1, false, "1,20240230,a"); }), "'20240230' is not a valid date");
  EXPECT_EQ(ExceptionText([&] { w.AddObject(1, false, "x,20240101,a"); }), "'x' is not a valid integer value");
  EXPECT_EQ(w.GISarray->RecCount, 0);
  EXPECT_EQ(w.WrittenRecords(), 0);
  // The writer goes on: the refused objects left nothing pending.
  auto ring = Part({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
  // This object declares one part, so the ring completes it.
  w.AddObject(1, false, "7,20240101,a");
  w.AddSection(0, ring);
  // A part beyond the declared count has no place in the record.
  EXPECT_EQ(ExceptionText([&] { w.AddSection(0, ring); }), "You are trying to add more parts than declared");
  EXPECT_EQ(ExceptionText([&] { w.WriteSection(0, ring); }), "You are trying to add more parts than declared");
  w.Close();
  ASSERT_EQ(w.GISarray->RecCount, 1);
  EXPECT_EQ(w.GISarray->Rec[0].Coord.size(), 1u);
  EXPECT_EQ(w.WrittenRecords(), 1);
}

// Before StartHeader, after a StartHeader that was refused, and after Close
// there is no table: objects are refused and the array keeps what it holds.
TEST_F(ArrayTest, ObjectsOutsideATableAreRefused) {
  // One message for every state without an open table.
  constexpr char kNotOpen[] = "The array table is not open: declare the table with StartHeader first";
  TGISWriterArray w;
  EXPECT_EQ(ExceptionText([&] { w.AddObject(0, false, ""); }), kNotOpen);
  // Only the fact of a refusal is checked; the objects after it show that it opened no table.
  EXPECT_NE(ExceptionText([&] { w.StartHeader(-1, otPoint); }), "");
  EXPECT_EQ(ExceptionText([&] { w.AddLine(0, 0, 1, 1, ""); }), kNotOpen);
  EXPECT_EQ(w.GISarray->RecCount, 0);
  // The shared helper writes a three-record point table and ends it with Close.
  WritePointTable(w);
  const int32_t records = w.GISarray->RecCount;
  // This would fail on its values if a table were open; the refusal for the closed table comes
  // first.
  EXPECT_EQ(ExceptionText([&] { w.AddPoint(1, 2, "9,x"); }), kNotOpen);
  EXPECT_EQ(ExceptionText([&] { w.AddObject(0, false, "9,x"); }), kNotOpen);
  EXPECT_EQ(w.GISarray->RecCount, records);
  EXPECT_EQ(w.WrittenRecords(), records);
}

// StartHeader empties the array for the new table, and Drop then clears records, fields and
// storage alike.
TEST_F(ArrayTest, DropEmptiesTheArray) {
  TGISWriterArray w;
  WritePointTable(w);
  ASSERT_EQ(w.GISarray->RecCount, 3);
  // A StartHeader on the same writer replaces the three records of the closed table.
  w.StartHeader(1, otPoint);
  w.AddField("n", gfInteger, 0, 0);
  EXPECT_EQ(w.GISarray->RecCount, 0);  // a new table starts empty
  w.AddPoint(1, 2, "1");
  w.Drop();
  EXPECT_EQ(w.GISarray->RecCount, 0);
  EXPECT_TRUE(w.GISarray->Field.empty());
  EXPECT_TRUE(w.GISarray->Rec.empty());
}

// The same writer calls go to a GeoJSON file and to an array; the Python script reads both and
// compares them record by record.
TEST_F(ArrayTest, RecordsMatchTheGeoJSONOfTheSameCalls) {
  struct Table {
    const char* name;
    void (*write)(TGISWriter&);
  };
  for (auto [name, write] : {Table{"roads", WriteRoadTable}, Table{"regions", WriteRegionTable},
                             Table{"points", WritePointTable}}) {
    SCOPED_TRACE(name);
    TGISWriterGeoJSON json;
    json.FileName = (dir / name).string();
    // The helpers take the base writer type, so one function drives both writers.
    write(json);
    TGISWriterArray array;
    write(array);
    const fs::path dump = dir / (std::string(name) + ".array.json");
    // Written in binary mode so the JSON bytes reach the file unchanged on every platform.
    std::ofstream(dump, std::ios::binary) << ArrayAsJson(*array.GISarray);
    std::string out;
    // Paths are passed in single quotes so that the shell keeps them whole.
    const int status = RunCommand(PythonScript("geojson_check.py") + " compare '" +
                                      (dir / (std::string(name) + ".geojson")).string() + "' '" + dump.string() + "'",
                                  out);
    EXPECT_EQ(status, 0) << out;
    // The script must print only the record count, which must equal the array's.
    EXPECT_EQ(out, "records " + std::to_string(array.GISarray->RecCount) + "\n");
  }
}
