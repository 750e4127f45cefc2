/*
 * Tests the helpers that find the running program's file and folder, find the configuration folder
 * and add a trailing slash to paths. The configuration folder is XDG_CONFIG_HOME when that is
 * absolute and not empty, otherwise HOME followed by .config, otherwise the account's home folder.
 * TScopedEnv changes one variable for part of a test and puts back what was there.
 */
#include "app/window/program_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace quillmere {
namespace {

// Sets an environment variable for the life of the object.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const char* value) : FName(name) {
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv(name)) FOld = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~TScopedEnv() {
    if (FOld)
      ::setenv(FName, FOld->c_str(), 1);
    else
      ::unsetenv(FName);
  }

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

TEST(Common, ProgramFileAndFolder) {
  std::string file = GetExeFileName();
  EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
  // This passes only when run as the window_core_tests binary.
  EXPECT_EQ(std::filesystem::path(file).filename(), "window_core_tests");
  std::string folder = GetExePath();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(file.rfind(folder, 0), 0u);
}

TEST(Common, ConfigurationFolderFollowsXdg) {
  TScopedEnv home("HOME", "/home/someone");
  {
    TScopedEnv xdg("XDG_CONFIG_HOME", "/srv/config");
    EXPECT_EQ(GetLocalAppDataPath(), "/srv/config/");
  }
  {
    TScopedEnv xdg("XDG_CONFIG_HOME", "/srv/config/");
    EXPECT_EQ(GetLocalAppDataPath(), "/srv/config/");
  }
  // A relative or empty value is ignored.
  for (const char* ignored : {"relative/config", ""}) {
    TScopedEnv xdg("XDG_CONFIG_HOME", ignored);
    EXPECT_EQ(GetLocalAppDataPath(), "/home/someone/.config/");
  }
  TScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(GetLocalAppDataPath(), "/home/someone/.config/");
  TScopedEnv noHome("HOME", nullptr);
  std::string fromPasswd = GetLocalAppDataPath();  // the account's home folder
  if (!fromPasswd.empty()) {
    EXPECT_EQ(fromPasswd.substr(fromPasswd.size() - 9), "/.config/");
  }
}

TEST(Common, TrailingDelimiter) {
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/"), "/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
}

}  // namespace
}  // namespace quillmere
