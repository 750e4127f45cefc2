// Helpers shared by the DBF and shapefile writer tests: golden-file checks
// that ignore the date stamp of a .dbf header, and reading numbers back.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "writer_test_util.h"

namespace dbftest {

// The date of a .dbf header replaced by 2024-01-31, so that files written on
// any day compare with their golden copies.
inline std::string WithFixedDate(std::string dbf) {
  if (dbf.size() >= 4) {
    dbf[1] = static_cast<char>(124);
    dbf[2] = 1;
    dbf[3] = 31;
  }
  return dbf;
}

// Compares the files of a table with their golden copies (the .dbf with its
// date fixed); with GISWRITER_UPDATE_GOLDEN set, refreshes the copies instead.
inline void ExpectGolden(const std::filesystem::path& dir, const std::string& base,
                         std::initializer_list<const char*> exts) {
  namespace fs = std::filesystem;
  for (const char* ext : exts) {
    const fs::path written = dir / (base + ext);
    const fs::path golden = fs::path(GISWRITER_GOLDEN_DIR) / (base + ext);
    std::string bytes = writertest::ReadAll(written);
    if (std::string(ext) == ".dbf") bytes = WithFixedDate(bytes);
    if (std::getenv("GISWRITER_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << bytes;
    ASSERT_TRUE(fs::exists(golden)) << golden;
    EXPECT_EQ(bytes, writertest::ReadAll(golden)) << base << ext;
  }
}

inline uint32_t LE32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(s.at(at + k));
  return v;
}

inline uint32_t LE16(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s.at(at)) | (static_cast<unsigned char>(s.at(at + 1)) << 8);
}

inline uint32_t BE32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(s.at(at + k));
  return v;
}

inline double LEDouble(const std::string& s, size_t at) {
  double v;
  std::memcpy(&v, s.data() + at, sizeof v);
  return v;
}

}  // namespace dbftest
