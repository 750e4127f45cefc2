// TAB tables written by the EFAL writers through our EFAL library and read
// back with GDAL: names that need quotes, extended tables and refused rows.
// The tables that every TAB writer writes alike (fields, values,
// coordinates, styles, the British National Grid) are read back in
// tests/tab_writers.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstring>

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
    // The message names the file that could not be written, and why.
    EXPECT_EQ(message.rfind("EFAL: The table " + name + " was not written completely: ", 0), 0u) << message;
    EXPECT_NE(message.find("\"" + dir + name + ext + "\""), std::string::npos) << message;
    if (std::string(ext) != ".tab") {
      EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
    }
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
      EXPECT_EQ(e.Message(), "EFAL: Failed to create a table \"" + dir +
                                 "utf8.tab\": this library writes extended tables in the classic layout, "
                                 "which holds no UTF-8 or UTF-16 text");
    }
    EXPECT_THROW(w.Close(), Exception);  // its one field was refused with the table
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

TEST_F(EFALWriter, ACodePageWithoutCharacterSetIsNamed) {
  TGISWriterEFAL w;
  Prepare(w, "dos");
  w.SetCodepage(866);
  try {
    w.StartHeader(1, otPline);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "EFAL: Failed to create table metadata for \"" + dir +
                               "dos.tab\": code page 866 has no TAB character set");
  }
  EXPECT_THROW(w.Close(), Exception);  // the table was never written
}

// A row that the disk refuses and another refused for its value: the writer
// reports the failure of the earlier row, whenever the table's writer thread
// comes to write it.
TEST_F(EFALWriter, TheFailureOfTheEarliestRowIsReported) {
  // Rows of half a megabyte of geometry each fill the pages that the .map
  // keeps in memory (16 MB) some way into the table, and the .map lies on a
  // disk that is always full: a row before the 40th cannot be written.  The
  // rows are handed to the writer thread 64 at a time, so none has been
  // written yet when a later row is refused.
  TFloatPointArrayEx heavy;
  for (int i = 0; i < 60000; ++i) heavy.Pnt.push_back({400000.0 + i * 0.01 + i % 7, 300000.0 + i % 13 * 3});
  heavy.Count = static_cast<int32_t>(heavy.Pnt.size());
  // Far outside the grid's bounds: the table refuses the row.
  TFloatPointArrayEx far = Part({{-9e6, 300000}, {400001, 300001}});
  for (const int refused : {40, 0}) {
    SCOPED_TRACE(refused);
    const std::string name = "links" + std::to_string(refused);
    std::filesystem::create_symlink("/dev/full", dir + name + ".map");
    const std::string insert = "EFAL: Failed to insert a row into " + name + " (\"" + dir + name + ".tab\")";
    const std::string full = "Stream write error in file \"" + dir + name + ".map\". " + std::strerror(ENOSPC);
    TGISWriterEFAL w;
    Prepare(w, name);
    w.StartHeader(1, otPline);
    w.AddField("a", gfChar, 5, 0);
    std::vector<std::string> messages;
    for (int i = 0; i <= 40; ++i) {
      try {
        w.AddObject(1, false, "abc");
        w.AddSection(0, i == refused ? far : heavy);
      } catch (const Exception& e) {
        messages.push_back(std::to_string(i) + ": " + e.Message());
      }
    }
    try {
      w.Close();
      messages.push_back("closed");
    } catch (const Exception& e) {
      messages.push_back("close: " + e.Message());
    }
    ASSERT_EQ(messages.size(), 2u) << messages[0];
    // The refused row reports the disk's failure of a row before it; a row
    // refused before the disk's, the refusal, without a cause.
    EXPECT_EQ(messages[0], std::to_string(refused) + ": " + insert + (refused > 0 ? ": " + full : ""));
    // Either way the disk's failure is not lost: the table is not complete.
    EXPECT_EQ(messages[1], "close: EFAL: The table " + name + " was not written completely: " + full);
  }
}

// A full disk, as a file-size limit in a child process: the table that
// cannot be written is refused with the file and the system's reason, by the
// row whose part of the file goes to disk or at the latest by Close.
TEST_F(EFALWriter, AFullDiskIsNamedWithTheFile) {
  int pipe_[2];
  ASSERT_EQ(pipe(pipe_), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_[0]);
    std::string message = "no exception";
    try {
      TGISWriterEFAL w;
      Prepare(w, "links");
      w.StartHeader(1, otPoint);
      w.AddField("name", gfChar, 250, 0);
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = 64 * 1024;
      setrlimit(RLIMIT_FSIZE, &limit);
      const std::string name(240, 'x');
      for (int i = 0; i < 10000; ++i) w.AddPoint(400000 + i, 300000, name);
      w.Close();
    } catch (const Exception& e) {
      message = e.Message();
    }
    (void)!write(pipe_[1], message.data(), message.size());
    _exit(0);
  }
  close(pipe_[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(n));
  close(pipe_[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(message.rfind("EFAL: Failed to insert a row into links (\"" + dir + "links.tab\"): ", 0) == 0 ||
              message.rfind("EFAL: The table links was not written completely: ", 0) == 0)
      << message;
  const std::string cause = "Stream write error in file \"" + dir + "links.dat\". " + std::strerror(EFBIG);
  EXPECT_EQ(message.substr(message.size() - std::min(message.size(), cause.size())), cause) << message;
}

}  // namespace

