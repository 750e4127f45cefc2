// TAB tables written by the EFAL writers through our EFAL library and read
// back with GDAL: names that need quotes, extended tables and refused rows.
// The tables that every TAB writer writes alike (fields, values,
// coordinates, styles, the British National Grid) are read back in
// tests/tab_writers.
#include <gtest/gtest.h>

#include <cmath>

#include "giswriter/lumo_giswriter_efal.h"
#include "lumo/lumo_exceptions.h"
#include "tests/efal/efal_test_support.h"

namespace {

using namespace lumo;
using efal_test::ExpectMillimetres;
using efal_test::Part;
using efal_test::ReadBack;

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
