// Small helpers shared by the writer tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "giswriter/lumo_giswriter.h"
#include "lumo/lumo_functions.h"

namespace writertest {

inline lumo::TFloatPointArrayEx Part(std::initializer_list<lumo::TFloatPoint> points) {
  lumo::TFloatPointArrayEx p;
  p.Pnt.assign(points);
  p.Count = static_cast<int32_t>(p.Pnt.size());
  return p;
}

inline void AddObjectWithParts(lumo::TGISWriter& w, std::vector<lumo::TFloatPointArrayEx> parts,
                               const std::string& attrib) {
  w.AddObject(static_cast<int32_t>(parts.size()), false, attrib);
  for (auto& p : parts) w.AddSection(0, p);
}

// The message of the exception f raises; empty when it raises none.
inline std::string ExceptionText(const std::function<void()>& f) {
  try {
    f();
  } catch (const lumo::Exception& e) {
    return e.Message();
  }
  return "";
}

inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Compares a written file with its golden copy GISWRITER_GOLDEN_DIR/golden;
// with GISWRITER_UPDATE_GOLDEN set, refreshes the copy instead.
inline void ExpectMatchesGolden(const std::filesystem::path& written, const std::string& golden) {
  const std::filesystem::path copy = std::filesystem::path(GISWRITER_GOLDEN_DIR) / golden;
  if (std::getenv("GISWRITER_UPDATE_GOLDEN")) {
    std::filesystem::copy_file(written, copy, std::filesystem::copy_options::overwrite_existing);
  }
  EXPECT_EQ(ReadAll(written), ReadAll(copy)) << golden;
}

// Runs a shell command; returns its exit status and puts what it wrote to
// standard output and standard error into output.
inline int RunCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The command that runs a Python helper script lying beside the golden
// folder, with the system's Python 3 where there is one.
inline std::string PythonScript(const std::string& name) {
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  return python + " " + (std::filesystem::path(GISWRITER_GOLDEN_DIR).parent_path() / name).string();
}

// A fresh folder for the running test, removed afterwards.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / ("giswriter_" + name + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A test whose system ANSI code page is 1252 and that has a scratch folder
// named after the test.
class WriterFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lumo::SetSystemAnsiCodePageOverride(1252);
    scratch = std::make_unique<ScratchFolder>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    dir = scratch->path();
  }
  void TearDown() override {
    lumo::SetSystemAnsiCodePageOverride(0);
    scratch.reset();
  }
  // The path of a table's base name in the scratch folder.
  std::string Name(const std::string& base) const { return (dir / base).string(); }
  std::unique_ptr<ScratchFolder> scratch;
  std::filesystem::path dir;
};

}  // namespace writertest
