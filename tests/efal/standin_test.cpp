// Our EFAL library, driven through the binding: every field type written
// and read back with GDAL, and the failure value of everything it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "giswriter/efal.h"
#include "tests/efal/efal_test_support.h"

namespace {

using namespace lumo;
using efal_test::Blob;
using efal_test::ReadBack;

// The EFAL text the binding produces for the grid projection in metres, including its trailing
// space. The object column and every geometry the tests set use it.
const char16_t* const kBNG = u"mapinfo:coordsys 8,79,7,-2,49,0.9996012717,400000,-100000 ";

// Builds the envelope header, then four zero doubles that fill the envelope, then a line string in
// well-known binary: a one-byte field, a four-byte type, the point count and each x,y pair. Two
// points give 8+32+1+4+4+32 = 81 bytes.
std::string LineBlob(std::initializer_list<std::pair<double, double>> points) {
  Blob b;
  b.Raw(GPHeaderEnvelope.data(), 8);
  for (int i = 0; i < 4; ++i) b.F64(0);
  b.U8(1).U32(2).U32(static_cast<uint32_t>(points.size()));
  for (auto [x, y] : points) b.F64(x).F64(y);
  return b.bytes;
}

// Each test gets its own folder named after the test and a fresh session. TearDown destroys the
// session and removes the folder. LoadEFAL runs before every test, but once it succeeds the
// library stays loaded.
class StandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadEFAL(efal_test::ExeDir() + "efal/");
    ASSERT_TRUE(EFALLoaded());
    dir = efal_test::TempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    session = EFAL::InitializeSession(nullptr);
    ASSERT_NE(session, 0u);
  }
  void TearDown() override {
    if (session) EFAL::DestroySession(session);
    std::filesystem::remove_all(dir);
  }

  // Copies each byte into one char16_t, which is correct only for ASCII paths.
  std::u16string Path(const std::string& name) {
    std::string p = dir + name + ".tab";
    return std::u16string(p.begin(), p.end());
  }

  // A polyline table t with the given attribute columns and its variables;
  // returns the table handle.
  EFALHANDLE LineTable(const std::vector<std::pair<Ellis::ALLTYPE_TYPE, uint32_t>>& columns,
                       int32_t charset = 10, bool nativeX = false) {
    auto create = nativeX ? EFAL::CreateNativeXTableMetadata : EFAL::CreateNativeTableMetadata;
    EFALHANDLE meta = create(session, u"t", Path("t").c_str(), static_cast<Ellis::MICHARSET>(charset));
    if (!meta) return 0;
    EFAL::AddColumn(session, meta, u"obj", Ellis::ATObject, false, 0, 0, kBNG);
    EFAL::AddColumn(session, meta, u"style", Ellis::ATStyle, false, 0, 0, u"");
    for (size_t i = 0; i < columns.size(); ++i) {
      // 'a'+i yields letters for up to 26 columns.
      std::u16string name = u"c" + std::u16string(1, static_cast<char16_t>(u'a' + i));
      EFAL::AddColumn(session, meta, name.c_str(), columns[i].first, false, columns[i].second,
                      columns[i].first == Ellis::ATDecimal ? 2 : 0, u"");
    }
    EFALHANDLE table = EFAL::CreateTable(session, meta);
    // The metadata is released right after CreateTable, before the result is checked, so it is
    // freed whether or not the table was made.
    EFAL::DestroyTableMetadata(session, meta);
    if (!table || !EFAL::BeginWriteAccess(session, table)) return 0;
    EFAL::CreateVariable(session, u"@obj");
    EFAL::CreateVariable(session, u"@style");
    std::u16string insert = u"insert into t (obj, style";
    std::u16string values = u") values (@obj, @style";
    for (size_t i = 0; i < columns.size(); ++i) {
      std::u16string var = u"@v" + std::u16string(1, static_cast<char16_t>(u'a' + i));
      EFAL::CreateVariable(session, var.c_str());
      insert += u", \"c" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u"\"";
      values += u", " + var;
    }
    statement = EFAL::Prepare(session, (insert + values + u")").c_str());
    return statement ? table : 0;
  }

  // The default coordinates carry millimetre fractions, and the second point lies 10 further on
  // each axis. Both must survive the write, as the WKT check below shows.
  void SetLine(double x = 400000.001, double y = 300000.002) {
    std::string blob = LineBlob({{x, y}, {x + 10, y + 10}});
    ASSERT_TRUE(EFAL::SetVariableValueGeometry(session, u"@obj", static_cast<uint32_t>(blob.size()), blob.data(), kBNG));
    ASSERT_TRUE(EFAL::SetVariableValueStyle(session, u"@style", u"Pen (2,2,16711680)"));
  }

  // One row whose first column holds text, then the table closed.
  void WriteOneTextRow(EFALHANDLE table, const char16_t* text) {
    SetLine();
    ASSERT_TRUE(EFAL::SetVariableValueString(session, u"@va", text));
    EXPECT_EQ(EFAL::ExecuteInsert(session, statement), 1);
    EFAL::EndAccess(session, table);
    EFAL::DisposeStmt(session, statement);
    EFAL::CloseTable(session, table);
  }

  std::string dir;
  EFALHANDLE session = 0;
  EFALHANDLE statement = 0;
};

// Each value sits at a limit. The least Int32 and Int16 values are used, and 9007199254740993 is
// 2^53+1, which no double can hold. Reading it back as exactly that text shows the value was not
// carried through a double.
TEST_F(StandIn, WritesEveryFieldTypeAndReadsBack) {
  EFALHANDLE table = LineTable({{Ellis::ATChar, 12}, {Ellis::ATInteger, 0}, {Ellis::ATSmallInt, 0},
                                {Ellis::ATDecimal, 8}, {Ellis::ATFloat, 0}, {Ellis::ATDate, 0},
                                {Ellis::ATLogical, 0}, {Ellis::ATTime, 0}, {Ellis::ATDateTime, 0},
                                {Ellis::ATInteger64, 0}});
  ASSERT_NE(table, 0u);
  SetLine();
  // A character the code page lacks becomes "?".
  EXPECT_TRUE(EFAL::SetVariableValueString(session, u"@va", u"Caf\u00e9 \u0174yl"));
  EXPECT_TRUE(EFAL::SetVariableValueInt32(session, u"@vb", -2147483647 - 1));
  EXPECT_TRUE(EFAL::SetVariableValueInt16(session, u"@vc", -32768));
  EXPECT_TRUE(EFAL::SetVariableValueDouble(session, u"@vd", 12345.678));
  EXPECT_TRUE(EFAL::SetVariableValueDouble(session, u"@ve", 0.1));
  EXPECT_TRUE(EFAL::SetVariableValueDate(session, u"@vf", EFALDATE{2024, 2, 29}));
  EXPECT_TRUE(EFAL::SetVariableValueBoolean(session, u"@vg", true));
  EXPECT_TRUE(EFAL::SetVariableValueTime(session, u"@vh", EFALTIME{23, 59, 58, 125}));
  EXPECT_TRUE(EFAL::SetVariableValueDateTime(session, u"@vi", EFALDATETIME{2024, 1, 31, 7, 8, 9, 250}));
  EXPECT_TRUE(EFAL::SetVariableValueInt64(session, u"@vj", 9007199254740993LL));
  EXPECT_EQ(EFAL::ExecuteInsert(session, statement), 1);
  EFAL::EndAccess(session, table);
  EFAL::DisposeStmt(session, statement);
  EFAL::CloseTable(session, table);

  std::string tab = efal_test::ReadFile(dir + "t.tab");
  EXPECT_NE(tab.find("Charset \"WindowsLatin1\""), std::string::npos) << tab;
  EXPECT_NE(tab.find("Decimal (8,2)"), std::string::npos) << tab;
  ReadBack r(dir + "t.tab");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.features().size(), 1u);
  OGRFeatureH f = r.features()[0];
  ASSERT_EQ(OGR_FD_GetFieldCount(r.defn()), 10);
  EXPECT_EQ(r.FieldName(0), "ca");
  EXPECT_EQ(r.FieldWidth(0), 12);
  EXPECT_STREQ(OGR_F_GetFieldAsString(f, 0), "Caf\u00e9 ?yl");
  EXPECT_EQ(OGR_F_GetFieldAsInteger(f, 1), -2147483647 - 1);
  EXPECT_EQ(OGR_F_GetFieldAsInteger(f, 2), -32768);
  EXPECT_EQ(r.FieldType(3), OFTReal);
  EXPECT_EQ(r.FieldPrecision(3), 2);
  // The Decimal (8,2) column rounds 12345.678 to two decimals.
  EXPECT_DOUBLE_EQ(OGR_F_GetFieldAsDouble(f, 3), 12345.68);
  EXPECT_DOUBLE_EQ(OGR_F_GetFieldAsDouble(f, 4), 0.1);
  EXPECT_EQ(r.FieldType(5), OFTDate);
  EXPECT_STREQ(OGR_F_GetFieldAsString(f, 5), "2024/02/29");
  EXPECT_STREQ(OGR_F_GetFieldAsString(f, 6), "T");
  EXPECT_STREQ(OGR_F_GetFieldAsString(f, 7), "23:59:58.125");
  EXPECT_STREQ(OGR_F_GetFieldAsString(f, 8), "2024/01/31 07:08:09.250");
  EXPECT_STREQ(OGR_F_GetFieldAsString(f, 9), "9007199254740993");
  EXPECT_EQ(efal_test::Wkt(f), "LINESTRING (400000.001 300000.002,400010.001 300010.002)");
  // The pen colour 16711680 is 0xFF0000, which GDAL reports as c:#ff0000.
  EXPECT_NE(std::string(OGR_F_GetStyleString(f)).find("c:#ff0000"), std::string::npos);
}

// Every case starts from the good values and spoils exactly one, so each -1 comes from that one
// value. Only the first, good row reaches the table.
TEST_F(StandIn, RefusedValuesFailTheInsert) {
  EFALHANDLE table = LineTable({{Ellis::ATChar, 3}, {Ellis::ATSmallInt, 0}, {Ellis::ATDecimal, 5}});
  ASSERT_NE(table, 0u);
  auto good = [&] {
    SetLine();
    EFAL::SetVariableValueString(session, u"@va", u"abc");
    EFAL::SetVariableValueInt32(session, u"@vb", 32767);
    EFAL::SetVariableValueDouble(session, u"@vc", 99.99);
  };
  good();
  EXPECT_EQ(EFAL::ExecuteInsert(session, statement), 1);
  struct Case {
    const char* what;
    std::function<void()> spoil;
  } cases[] = {
      {"SmallInt out of range", [&] { EFAL::SetVariableValueInt32(session, u"@vb", 32768); }},
      {"Decimal too wide", [&] { EFAL::SetVariableValueDouble(session, u"@vc", 1000.0); }},
      {"value of the wrong type", [&] { EFAL::SetVariableValueDouble(session, u"@vb", 1.0); }},
      {"coordinates outside the projection's bounds", [&] { SetLine(-5e6, 0); }},
      {"another coordinate system", [&] {
         std::string blob = LineBlob({{0, 0}, {1, 1}});
         EFAL::SetVariableValueGeometry(session, u"@obj", static_cast<uint32_t>(blob.size()), blob.data(),
                                        u"mapinfo:coordsys 1,104");
       }},
      {"truncated geometry", [&] {
         // Passes 80 of the blob's 81 bytes.
         std::string blob = LineBlob({{400000, 300000}, {400001, 300001}});
         EFAL::SetVariableValueGeometry(session, u"@obj", static_cast<uint32_t>(blob.size() - 1), blob.data(), kBNG);
       }},
  };
  for (const Case& c : cases) {
    good();
    c.spoil();
    EXPECT_EQ(EFAL::ExecuteInsert(session, statement), -1) << c.what;
  }
  // A colour above 0xFFFFFF, unterminated style text and an unknown variable are refused when set,
  // not at insert time.
  EXPECT_FALSE(EFAL::SetVariableValueStyle(session, u"@style", u"Pen (1,2,16777216)"));
  EXPECT_FALSE(EFAL::SetVariableValueStyle(session, u"@style", u"Pen (1,2"));
  EXPECT_FALSE(EFAL::SetVariableValueString(session, u"@nosuch", u"x"));
  EFAL::EndAccess(session, table);
  EFAL::DisposeStmt(session, statement);
  EFAL::CloseTable(session, table);
  ReadBack r(dir + "t.tab");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.features().size(), 1u);
}

TEST_F(StandIn, TextsLongerThanTheirColumnAreCutOnACharacterBoundary) {
  struct Case {
    int32_t charset;
    const char16_t* text;
    const char* stored;  // as GDAL reads it back, in UTF-8
  } cases[] = {
      {10, u"abcdef", "abcd"},
      {10, u"ab\u00e9\u00e9\u00e9", "ab\u00e9\u00e9"},
      {10, u"abcd", "abcd"},
      // Japanese: two bytes a character; a cut never splits one.
      {19, u"a\u3042\u3044", "a\u3042"},
      {19, u"\u3042\u3044\u3046", "\u3042\u3044"},
      {19, u"abc\u3042", "abc"},
      {19, u"ab\u3042", "ab\u3042"},
  };
  for (const Case& c : cases) {
    EFALHANDLE table = LineTable({{Ellis::ATChar, 4}}, c.charset);
    ASSERT_NE(table, 0u);
    WriteOneTextRow(table, c.text);
    // Dropping the three variables returns the session to its state before LineTable, so the next
    // round creates them afresh.
    for (const char* v : {"@obj", "@style", "@va"}) {
      std::u16string name(v, v + std::strlen(v));
      EFAL::DropVariable(session, name.c_str());
    }
    {
      ReadBack r(dir + "t.tab");
      ASSERT_TRUE(r.ok());
      ASSERT_EQ(r.features().size(), 1u);
      EXPECT_STREQ(OGR_F_GetFieldAsString(r.features()[0], 0), c.stored) << c.charset;
    }
    // The next case creates its table at the same path, so the old files must be gone.
    for (const char* ext : {".tab", ".map", ".dat", ".id"}) std::filesystem::remove(dir + "t" + ext);
  }
}

// Writes to /dev/full fail because the device is always full. symlink_status looks at the link
// itself, so the test passes only if the link was removed, not merely its target left untouched.
TEST_F(StandIn, TableWhoseHeaderCannotBeWrittenLosesIt) {
  // The header lies on a "disk" that is always full. CloseTable cannot answer,
  // so it leaves no .tab that a reader could take for a whole table.
  std::filesystem::create_symlink("/dev/full", dir + "t.tab");
  EFALHANDLE table = LineTable({{Ellis::ATChar, 4}});
  ASSERT_NE(table, 0u);
  WriteOneTextRow(table, u"abc");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir + "t.tab")));
}

// Unknown handles such as 12345 and 99999 give each call's failure value: 0, false or -1.
TEST_F(StandIn, FailureValuesForUnknownHandlesAndBadStatements) {
  EXPECT_EQ(EFAL::CreateTable(session, 12345), 0u);
  EXPECT_FALSE(EFAL::BeginWriteAccess(session, 12345));
  EXPECT_EQ(EFAL::ExecuteInsert(session, 12345), -1);
  EXPECT_EQ(EFAL::Prepare(99999, u"insert into t (obj) values (@obj)"), 0u);
  EXPECT_EQ(EFAL::CreateNativeTableMetadata(99999, u"t", Path("t").c_str(), static_cast<Ellis::MICHARSET>(10)), 0u);
  // The classic layout takes no UTF-8 and no character set it does not know.
  EXPECT_EQ(EFAL::CreateNativeTableMetadata(session, u"t", Path("t").c_str(), Ellis::MICharsetUTF8), 0u);
  EXPECT_EQ(EFAL::CreateNativeTableMetadata(session, u"t", Path("t").c_str(), static_cast<Ellis::MICHARSET>(0)), 0u);
  EXPECT_TRUE(EFAL::CreateVariable(session, u"@x"));
  // Variable names compare without regard to case, so @X collides with @x.
  EXPECT_FALSE(EFAL::CreateVariable(session, u"@X"));
  // Table t with a column ca exists, so each statement below fails for its own fault. The faults
  // are: fewer values than columns, an unknown table, column or variable, a duplicate column, an
  // unclosed quote, trailing text, and a non-insert.
  ASSERT_NE(LineTable({{Ellis::ATInteger, 0}}), 0u);
  for (const char16_t* bad : {u"insert into t (obj,ca) values (@obj)", u"insert into nosuch (ca) values (@va)",
                              u"insert into t (nosuch) values (@va)", u"insert into t (ca) values (@nosuch)",
                              u"insert into t (ca,ca) values (@va,@va)", u"insert into t (\"ca) values (@va)",
                              u"insert into t (ca) values (@va) extra", u"select * from t"})
    EXPECT_EQ(EFAL::Prepare(session, bad), 0u) << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
}

// Each attempt builds a fresh metadata set at the same path. A table that gets created is closed,
// so the next attempt starts clean. A Char width must lie from 1 to 254, and a Decimal may be at
// most 20 wide with fewer decimals than its width.
TEST_F(StandIn, TableCreationRefusals) {
  auto create = [&](Ellis::ALLTYPE_TYPE type, uint32_t width, uint32_t decimals, const char16_t* key = nullptr,
                    const char16_t* value = nullptr) {
    EFALHANDLE meta = EFAL::CreateNativeTableMetadata(session, u"t", Path("t").c_str(), static_cast<Ellis::MICHARSET>(10));
    if (key) EFAL::SetMetadata(session, meta, key, value);
    EFAL::AddColumn(session, meta, u"obj", Ellis::ATObject, false, 0, 0, kBNG);
    EFAL::AddColumn(session, meta, u"a", type, false, width, decimals, u"");
    EFALHANDLE table = EFAL::CreateTable(session, meta);
    EFAL::DestroyTableMetadata(session, meta);
    if (table) EFAL::CloseTable(session, table);
    return table != 0;
  };
  EXPECT_TRUE(create(Ellis::ATChar, 254, 0));
  EXPECT_FALSE(create(Ellis::ATChar, 255, 0));
  EXPECT_FALSE(create(Ellis::ATChar, 0, 0));
  EXPECT_TRUE(create(Ellis::ATDecimal, 20, 16));
  EXPECT_FALSE(create(Ellis::ATDecimal, 21, 2));
  EXPECT_FALSE(create(Ellis::ATDecimal, 4, 4));
  EXPECT_FALSE(create(static_cast<Ellis::ALLTYPE_TYPE>(99), 0, 0));
  EXPECT_TRUE(create(Ellis::ATInteger, 0, 0, u"\\BlockSizeMapFile", u"4096"));
  // The map-file block size is checked at creation: 4096 is accepted and 600 refused.
  EXPECT_FALSE(create(Ellis::ATInteger, 0, 0, u"\\BlockSizeMapFile", u"600"));
}

// The extended call is refused outright for charset 57. For charset 11 it produces the classic
// layout, shown by the WindowsLatin2 Charset line, and the Polish text reads back unchanged.
TEST_F(StandIn, ExtendedTablesTakeTheClassicLayoutOrAreRefused) {
  ASSERT_EQ(LineTable({{Ellis::ATChar, 5}}, 57, true), 0u);
  EFALHANDLE table = LineTable({{Ellis::ATChar, 5}}, 11, true);
  ASSERT_NE(table, 0u);
  WriteOneTextRow(table, u"\u0141\u00f3d\u017a");
  EXPECT_NE(efal_test::ReadFile(dir + "t.tab").find("Charset \"WindowsLatin2\""), std::string::npos);
  ReadBack r(dir + "t.tab");
  ASSERT_EQ(r.features().size(), 1u);
  EXPECT_STREQ(OGR_F_GetFieldAsString(r.features()[0], 0), "\u0141\u00f3d\u017a");
}

}  // namespace
