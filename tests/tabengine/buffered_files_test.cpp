// The engine's buffered files: what GDAL reads and writes through them is
// what it would through a plain file, and a write the disk refuses is never
// taken for done.
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "standin/tabengine/tabengine.h"

namespace {

namespace fs = std::filesystem;

std::string Folder(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("quillmere_tabengine_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string() + "/";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(BufferedFiles, ReadsWritesSeeksAndTruncationsAsAPlainFile) {
  // The same random calls on a plain file and on a buffered one, over a
  // range several times what the pages hold, so that pages go back to disk
  // and are read again; every answer and the files at the end agree.
  const std::string dir = Folder("Random");
  const std::string plainName = dir + "plain.bin", bufferedName = dir + "buffered.bin";
  VSILFILE* plain = VSIFOpenL(plainName.c_str(), "wb+");
  VSILFILE* buffered = VSIFOpenL(tabengine::BufferedName(bufferedName).c_str(), "wb+");
  ASSERT_TRUE(plain && buffered);
  std::mt19937 random(20261215);
  auto below = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(random); };
  const uint64_t range = 48u << 20;
  std::vector<char> data, a, b;
  // First more than a file keeps in memory, so that the random calls after
  // it find pages that went back to disk.
  data.resize(1 << 16);
  for (int i = 0; i < 300; ++i) {
    for (char& c : data) c = static_cast<char>(below(256));
    ASSERT_EQ(VSIFWriteL(data.data(), 1, data.size(), plain), VSIFWriteL(data.data(), 1, data.size(), buffered));
  }
  for (int step = 0; step < 6000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const uint64_t what = below(100);
    const size_t length = below(10) == 0 ? below(300000) + 1 : below(600) + 1;
    if (what < 30) {
      const uint64_t at = below(range);
      ASSERT_EQ(VSIFSeekL(plain, at, SEEK_SET), VSIFSeekL(buffered, at, SEEK_SET));
    } else if (what < 35) {
      ASSERT_EQ(VSIFSeekL(plain, 0, SEEK_END), VSIFSeekL(buffered, 0, SEEK_END));
    } else if (what < 65) {
      data.resize(length);
      for (char& c : data) c = static_cast<char>(below(256));
      ASSERT_EQ(VSIFWriteL(data.data(), 1, length, plain), VSIFWriteL(data.data(), 1, length, buffered));
    } else if (what < 97) {
      a.assign(length, 'a');
      b.assign(length, 'b');
      const size_t gotA = VSIFReadL(a.data(), 1, length, plain);
      ASSERT_EQ(gotA, VSIFReadL(b.data(), 1, length, buffered));
      ASSERT_TRUE(std::equal(a.begin(), a.begin() + static_cast<long>(gotA), b.begin()));
      ASSERT_EQ(VSIFEofL(plain) != 0, VSIFEofL(buffered) != 0);
    } else if (what < 98) {
      const uint64_t to = below(range);
      ASSERT_EQ(VSIFTruncateL(plain, to), VSIFTruncateL(buffered, to));
    } else {
      // Another handle of the file sees the same bytes, and so does its size.
      VSIStatBufL s1, s2;
      VSIFFlushL(plain);
      ASSERT_EQ(VSIStatL(plainName.c_str(), &s1), 0);
      ASSERT_EQ(VSIStatL(tabengine::BufferedName(bufferedName).c_str(), &s2), 0);
      ASSERT_EQ(s1.st_size, s2.st_size);
      VSILFILE* again = VSIFOpenL(tabengine::BufferedName(bufferedName).c_str(), "rb");
      ASSERT_TRUE(again);
      const uint64_t at = below(static_cast<uint64_t>(s1.st_size) + 1);
      a.assign(length, 'a');
      b.assign(length, 'b');
      std::ifstream in(plainName, std::ios::binary);
      in.seekg(static_cast<std::streamoff>(at));
      in.read(a.data(), static_cast<std::streamsize>(length));
      VSIFSeekL(again, at, SEEK_SET);
      ASSERT_EQ(static_cast<size_t>(in.gcount()), VSIFReadL(b.data(), 1, length, again));
      ASSERT_TRUE(std::equal(a.begin(), a.begin() + in.gcount(), b.begin()));
      EXPECT_EQ(VSIFCloseL(again), 0);
    }
    ASSERT_EQ(VSIFTellL(plain), VSIFTellL(buffered));
  }
  EXPECT_EQ(VSIFCloseL(plain), 0);
  EXPECT_EQ(VSIFCloseL(buffered), 0);
  EXPECT_EQ(ReadFile(plainName), ReadFile(bufferedName));
  EXPECT_EQ(tabengine::TakeWriteFailure(dir + "buffered").error, 0);
  fs::remove_all(dir);
}

TEST(BufferedFiles, TheDriverWritesTheSameTableThroughThem) {
  // GDAL's MapInfo driver writes a table of some thousands of lines once to
  // plain files and once through buffered ones: the files are the same.
  tabengine::RegisterDrivers();
  const std::string dir = Folder("Driver");
  GDALDriverH driver = GDALGetDriverByName("MapInfo File");
  ASSERT_TRUE(driver);
  for (const std::string& name : {dir + "plain.tab", tabengine::BufferedName(dir + "buffered.tab")}) {
    GDALDatasetH ds = GDALCreate(driver, name.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_TRUE(ds) << name;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 27700);
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "t", srs, wkbLineString, nullptr);
    OSRRelease(srs);
    ASSERT_TRUE(layer);
    OGRFieldDefnH id = OGR_Fld_Create("id", OFTInteger);
    OGRFieldDefnH text = OGR_Fld_Create("name", OFTString);
    OGR_Fld_SetWidth(text, 40);
    OGR_L_CreateField(layer, id, TRUE);
    OGR_L_CreateField(layer, text, TRUE);
    OGR_Fld_Destroy(id);
    OGR_Fld_Destroy(text);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(0, 700000);
    for (int i = 0; i < 20000; ++i) {
      OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
      OGR_F_SetFieldInteger(f, 0, i);
      OGR_F_SetFieldString(f, 1, ("road " + std::to_string(i * 7919 % 100003)).c_str());
      OGRGeometryH line = OGR_G_CreateGeometry(wkbLineString);
      const double x = coordinate(random), y = coordinate(random);
      for (int k = 0; k < 2 + i % 9; ++k) OGR_G_AddPoint_2D(line, x + k * 3.5, y + k * (i % 5));
      OGR_F_SetGeometryDirectly(f, line);
      ASSERT_EQ(OGR_L_CreateFeature(layer, f), OGRERR_NONE);
      OGR_F_Destroy(f);
    }
    GDALClose(ds);
  }
  for (const char* ext : {".tab", ".map", ".dat", ".id"}) {
    const std::string plain = ReadFile(dir + "plain" + ext), buffered = ReadFile(dir + "buffered" + ext);
    EXPECT_GT(plain.size(), 0u) << ext;
    EXPECT_TRUE(plain == buffered) << ext;
  }
  EXPECT_GT(fs::file_size(dir + "plain.map"), 1u << 20);
  fs::remove_all(dir);
}

TEST(BufferedFiles, AWriteTheDiskRefusesIsAFailureOfTheFile) {
  const std::string dir = Folder("Full");
  // Pages pushed out while writing: the write that needs their room fails.
  fs::create_symlink("/dev/full", dir + "big.map");
  VSILFILE* big = VSIFOpenL(tabengine::BufferedName(dir + "big.map").c_str(), "wb+");
  ASSERT_TRUE(big);
  const std::vector<char> block(4096, 'x');
  size_t written = 0, refused = 0;
  const size_t blocks = 6000;  // beyond what a file keeps in memory
  for (size_t i = 0; i < blocks; ++i) {
    const size_t n = VSIFWriteL(block.data(), 1, block.size(), big);
    written += n;
    if (n < block.size()) ++refused;
  }
  EXPECT_GT(refused, 0u);
  EXPECT_LT(written, blocks * block.size());
  EXPECT_NE(VSIFCloseL(big), 0);
  // Pages kept until closing: closing fails, and the table learns why.
  fs::create_symlink("/dev/full", dir + "small.id");
  VSILFILE* small = VSIFOpenL(tabengine::BufferedName(dir + "small.id").c_str(), "wb+");
  ASSERT_TRUE(small);
  EXPECT_EQ(VSIFWriteL(block.data(), 1, 12, small), 12u);
  EXPECT_NE(VSIFCloseL(small), 0);
  const tabengine::WriteFailure big1 = tabengine::TakeWriteFailure(dir + "big");
  EXPECT_EQ(big1.file, dir + "big.map");
  EXPECT_EQ(big1.error, ENOSPC);
  const tabengine::WriteFailure small1 = tabengine::TakeWriteFailure(dir + "small");
  EXPECT_EQ(small1.file, dir + "small.id");
  EXPECT_EQ(small1.error, ENOSPC);
  // Taken once; another table's stem that merely begins the same takes nothing.
  EXPECT_EQ(tabengine::TakeWriteFailure(dir + "small").error, 0);
  fs::create_symlink("/dev/full", dir + "small2.id");
  VSILFILE* other = VSIFOpenL(tabengine::BufferedName(dir + "small2.id").c_str(), "wb+");
  ASSERT_TRUE(other);
  VSIFWriteL(block.data(), 1, 12, other);
  VSIFCloseL(other);
  EXPECT_EQ(tabengine::TakeWriteFailure(dir + "small").error, 0);
  EXPECT_EQ(tabengine::TakeWriteFailure(dir + "small2").error, ENOSPC);
  fs::remove_all(dir);
}

TEST(BufferedFiles, AWriteThatFailsAndAQueryOfTheFileTakeTheLocksInOneOrder) {
  // One thread writes a file whose pages the disk refuses, so that its
  // writes note failures, while another asks for the file's size and opens
  // it again: both take the file's lock and the registry's, never in
  // opposite orders (ThreadSanitizer reports a cycle; two threads caught in
  // one would wait for ever).
  const std::string dir = Folder("LockOrder");
  fs::create_symlink("/dev/full", dir + "f.map");
  const std::string name = tabengine::BufferedName(dir + "f.map");
  VSILFILE* file = VSIFOpenL(name.c_str(), "wb+");
  ASSERT_TRUE(file);
  std::atomic<bool> done = false;
  size_t refused = 0;
  std::thread writer([&] {
    const std::vector<char> block(4096, 'x');
    for (size_t i = 0; i < 4200; ++i)  // beyond what a file keeps in memory
      if (VSIFWriteL(block.data(), 1, block.size(), file) < block.size()) ++refused;
    done = true;
  });
  size_t queries = 0;
  while (!done || queries == 0) {
    VSIStatBufL stat;
    EXPECT_EQ(VSIStatL(name.c_str(), &stat), 0);
    VSILFILE* again = VSIFOpenL(name.c_str(), "rb");
    ASSERT_TRUE(again);
    EXPECT_EQ(VSIFCloseL(again), 0);
    ++queries;
  }
  writer.join();
  EXPECT_GT(refused, 0u);
  EXPECT_NE(VSIFCloseL(file), 0);
  EXPECT_EQ(tabengine::TakeWriteFailure(dir + "f").error, ENOSPC);
  fs::remove_all(dir);
}

// A table without geometry of one Char column, "name", of the given width.
tabengine::TableSpec TextTable(const std::string& path, uint32_t width) {
  tabengine::TableSpec spec;
  spec.path = path;
  spec.layerName = u"t";
  spec.charset = tabengine::FindCharsetByName("WindowsLatin1");
  spec.columns = {{u"name", tabengine::ColumnType::Char, width, 0}};
  return spec;
}

// Writes rows of one value, far more than the .dat keeps in memory, until
// the table refuses one: the table's failure then, empty when none was
// refused.  With callerFailed, each row is handed over within a call that
// GDAL has already reported a failure to.
std::string FailureOfRowsUntilOneIsRefused(tabengine::Table& table, const tabengine::Value& v,
                                           bool callerFailed = false) {
  for (int i = 0; i < 100000; ++i) {
    std::optional<tabengine::QuietGDAL> call;
    if (callerFailed) {
      call.emplace();
      CPLError(CE_Failure, CPLE_AppDefined, "not the row's");
    }
    OGRFeatureH f = table.NewFeature();
    EXPECT_TRUE(table.SetField(f, 0, v));
    if (!table.Write(f)) return table.failure;
  }
  return {};
}

TEST(TableRows, ARowTheDriverCannotWriteIsAnsweredByALaterCallOrTheClose) {
  // The rows are written on the table's own thread, after Write has
  // answered; a row that could not be written fails a later Write, with the
  // file and the cause, or the Close.
  const std::string dir = Folder("Rows");
  fs::create_symlink("/dev/full", dir + "t.dat");
  tabengine::TableSpec spec = TextTable(dir + "t.tab", 250);
  std::shared_ptr<tabengine::Table> table = tabengine::CreateTable(spec);
  ASSERT_TRUE(table);
  tabengine::Value v;
  v.kind = tabengine::Value::Text;
  v.text = std::u16string(240, u'x');
  EXPECT_EQ(FailureOfRowsUntilOneIsRefused(*table, v),
            "Stream write error in file \"" + dir + "t.dat\". " + std::strerror(ENOSPC));
  EXPECT_FALSE(table->Close());
  table.reset();

  // With fewer rows nothing goes to disk before closing: the Close fails.
  fs::remove(dir + "t.tab");
  spec.path = dir + "u.tab";
  fs::create_symlink("/dev/full", dir + "u.dat");
  table = tabengine::CreateTable(spec);
  ASSERT_TRUE(table);
  for (int i = 0; i < 10; ++i) {
    OGRFeatureH f = table->NewFeature();
    ASSERT_TRUE(table->SetField(f, 0, v));
    EXPECT_TRUE(table->Write(f));
  }
  EXPECT_FALSE(table->Close());
  EXPECT_NE(table->failure.find(dir + "u.dat"), std::string::npos) << table->failure;
  fs::remove_all(dir);
}

TEST(TableRows, WithoutAWriterThreadTheCallerWritesThemAndAnswersTheirFailures) {
  // The system gives the table no thread of its own: every row is still
  // written, in order, on the caller's thread, and a row the disk refuses
  // is answered as before, with its own cause.
  const std::string dir = Folder("NoThread");
  tabengine::TableSpec spec = TextTable(dir + "t.tab", 250);
  tabengine::Value v;
  v.kind = tabengine::Value::Text;
  {
    tabengine::FailWriterThreadStarts(1);
    std::shared_ptr<tabengine::Table> table = tabengine::CreateTable(spec);
    ASSERT_TRUE(table);
    // Far more rows than may wait for a writer thread.
    const int rows = 1000;
    for (int i = 0; i < rows; ++i) {
      OGRFeatureH f = table->ReusedFeature();
      v.text = u"row " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
      ASSERT_TRUE(table->SetField(f, 0, v));
      ASSERT_TRUE(table->Write(f)) << i;
    }
    ASSERT_TRUE(table->Close()) << table->failure;
    GDALDatasetH ds = GDALOpenEx(spec.path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    ASSERT_TRUE(ds);
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    ASSERT_EQ(OGR_L_GetFeatureCount(layer, TRUE), rows);
    OGR_L_ResetReading(layer);
    for (int i = 0; i < rows; ++i) {
      OGRFeatureH f = OGR_L_GetNextFeature(layer);
      ASSERT_TRUE(f);
      EXPECT_EQ(std::string(OGR_F_GetFieldAsString(f, 0)), "row " + std::to_string(i % 10)) << i;
      OGR_F_Destroy(f);
    }
    GDALClose(ds);
  }
  {
    spec.path = dir + "full.tab";
    fs::create_symlink("/dev/full", dir + "full.dat");
    tabengine::FailWriterThreadStarts(1);
    std::shared_ptr<tabengine::Table> table = tabengine::CreateTable(spec);
    ASSERT_TRUE(table);
    v.text = std::u16string(240, u'x');
    // Each row handed over in a library's call that has noted a failure of
    // its own before: that one is not the row's cause.
    EXPECT_EQ(FailureOfRowsUntilOneIsRefused(*table, v, true),
              "Stream write error in file \"" + dir + "full.dat\". " + std::strerror(ENOSPC));
    EXPECT_FALSE(table->Close());
  }
  fs::remove_all(dir);
}

TEST(TableRows, TheCauseOfARowIsThePartThatFailedFirst) {
  // The driver reports the system's refusal of a block, then the part of the
  // row it was writing: the attributes (.dat) or the geometry (.map).  What
  // failed first is the row's cause, with the system's error of that moment,
  // also when a later message names the other part.
  const std::string dir = Folder("Cause");
  tabengine::TableSpec spec = TextTable(dir + "t.tab", 10);
  std::shared_ptr<tabengine::Table> table = tabengine::CreateTable(spec);
  ASSERT_TRUE(table);
  struct Case {
    std::vector<std::string> parts;  // as the driver names them, in order
    const char* file;
  };
  const Case cases[] = {
      {{"geometry for feature id 35 in t.tab", "attributes for feature id 35 in t.tab"}, ".map"},
      {{"attributes for feature id 35 in t.tab", "geometry for feature id 35 in t.tab"}, ".dat"},
      // One part, in a folder whose name is the other's.
      {{"geometry for feature id 35 in /data/attributes/t.tab"}, ".map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parts[0]);
    tabengine::QuietGDAL quiet;
    int error = ENOSPC;
    for (const std::string& part : c.parts) {
      errno = error;
      CPLError(CE_Failure, CPLE_FileIO, "Failed writing 512 bytes at offset 16777216.");
      CPLError(CE_Failure, CPLE_AppDefined, "Failed writing %s", part.c_str());
      error = EIO;
    }
    EXPECT_EQ(table->FailureCause(),
              "Stream write error in file \"" + dir + "t" + c.file + "\". " + std::strerror(ENOSPC));
  }
  EXPECT_TRUE(table->Close());
  fs::remove_all(dir);
}

}  // namespace
