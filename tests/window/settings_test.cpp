#include "app/window/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quillmere {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() /
           ("quillmere-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FDir);
    fs::create_directories(FDir);
  }
  void TearDown() override { fs::remove_all(FDir); }
  std::string Ini() const { return (FDir / "Quillmere.ini").string(); }
  fs::path FDir;
};

TEST(WholeNumber, Forms) {
  struct Case {
    const char* Text;
    std::optional<long long> Value;
  } cases[] = {{"0", 0},        {"7", 7},           {"-5", -5},          {"0x2", 2},   {"0X1f", 31},
               {"$A", 10},      {"$ff", 255},       {"abc", std::nullopt}, {"", std::nullopt},
               {"1a", std::nullopt}, {"0x", std::nullopt}, {"$", std::nullopt}, {"-", std::nullopt},
               {"--1", std::nullopt}, {"-0x2", std::nullopt}, {"1.5", std::nullopt}, {"+3", std::nullopt},
               {"99999999999999999999999", std::numeric_limits<long long>::max()},
               {"-99999999999999999999999", std::numeric_limits<long long>::min()}};
  for (const Case& c : cases) EXPECT_EQ(ParseWholeNumber(c.Text), c.Value) << c.Text;
}

TEST(WholeNumber, RadioRange) {
  EXPECT_EQ(ClampRadioIndex(-5, 4), -1);
  EXPECT_EQ(ClampRadioIndex(-1, 4), -1);
  EXPECT_EQ(ClampRadioIndex(0, 4), 0);
  EXPECT_EQ(ClampRadioIndex(3, 4), 3);
  EXPECT_EQ(ClampRadioIndex(4, 4), 3);
  EXPECT_EQ(ClampRadioIndex(std::numeric_limits<long long>::max(), 2), 1);
  EXPECT_EQ(ClampRadioIndex(std::numeric_limits<long long>::min(), 2), -1);
}

TEST_F(SettingsFile, MissingFileGivesTheDefaults) {
  TFormatSettings f = ReadFormatSettings(Ini());
  EXPECT_EQ(f.OutputFormat, 1);
  EXPECT_EQ(f.RestrictionFormat, 1);  // the default 2 lands on the last item
}

TEST_F(SettingsFile, ValuesAreReadAndMovedIntoRange) {
  struct Case {
    const char* Value;
    int Output;
  } cases[] = {{"7", 3}, {"-5", -1}, {"-1", -1}, {"0x2", 2}, {"$0", 0}, {"abc", 1}, {"", 1}, {" 2 ", 2}, {"\"0\"", 0}};
  for (const Case& c : cases) {
    WriteAll(Ini(), std::string("[main]\r\nOutputFormat=") + c.Value + "\r\nRestrictionFormat=" + c.Value + "\r\n");
    TFormatSettings f = ReadFormatSettings(Ini());
    EXPECT_EQ(f.OutputFormat, c.Output) << c.Value;
    int restriction = std::string(c.Value) == "abc" || std::string(c.Value).empty() ? 1 : std::min(c.Output, 1);
    EXPECT_EQ(f.RestrictionFormat, restriction) << c.Value;
  }
}

TEST_F(SettingsFile, SectionAndKeyMatchWithoutRegardToCaseAndOtherSectionsDoNotCount) {
  WriteAll(Ini(), "; comment\n[other]\nOutputFormat=0\n[MAIN]\noutputformat = 2\n");
  EXPECT_EQ(ReadFormatSettings(Ini()).OutputFormat, 2);
  WriteAll(Ini(), "[other]\nOutputFormat=0\n");
  EXPECT_EQ(ReadFormatSettings(Ini()).OutputFormat, 1);
  WriteAll(Ini(), std::string("\xEF\xBB\xBF[main]\nOutputFormat=0\n"));
  EXPECT_EQ(ReadFormatSettings(Ini()).OutputFormat, 0);
}

TEST_F(SettingsFile, GarbageFileGivesTheDefaults) {
  WriteAll(Ini(), "\x01\x02[main\n=\n==3\nOutputFormat\n\xff\xfe");
  TFormatSettings f = ReadFormatSettings(Ini());
  EXPECT_EQ(f.OutputFormat, 1);
  EXPECT_EQ(f.RestrictionFormat, 1);
}

TEST_F(SettingsFile, WritingKeepsTheRestOfTheFile) {
  WriteAll(Ini(), "[other]\nkeep=1\n[main]\nRestrictionFormat=0\nExtra=x\n[last]\nz=2\n");
  WriteFormatSettings(Ini(), {-1, 1});
  EXPECT_EQ(ReadAll(Ini()),
            "[other]\r\nkeep=1\r\n[main]\r\nRestrictionFormat=1\r\nExtra=x\r\nOutputFormat=-1\r\n[last]\r\nz=2\r\n");
  TFormatSettings f = ReadFormatSettings(Ini());
  EXPECT_EQ(f.OutputFormat, -1);
  EXPECT_EQ(f.RestrictionFormat, 1);
}

TEST_F(SettingsFile, NewFileHoldsTheSection) {
  WriteFormatSettings(Ini(), {1, 1});
  EXPECT_EQ(ReadAll(Ini()), "[main]\r\nOutputFormat=1\r\nRestrictionFormat=1\r\n");
}

TEST_F(SettingsFile, WriteFailureIsReportedAndLeavesNoTemporaryFile) {
  std::string ini = (FDir / "missing" / "Quillmere.ini").string();
  EXPECT_THROW(WriteFormatSettings(ini, {1, 1}), std::exception);
  fs::create_directories(FDir / "dir.ini");
  EXPECT_THROW(WriteFormatSettings((FDir / "dir.ini").string(), {1, 1}), std::exception);
  EXPECT_FALSE(fs::exists(FDir / "dir.ini.tmp"));
}

}  // namespace
}  // namespace quillmere
