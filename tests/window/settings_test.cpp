/*
 * Tests reading and writing the format settings in an INI file. Each fixture test works in a fresh
 * folder named by gtest's random seed and the test name. Reading gives the defaults, 1 and 1, when
 * the file is missing, unreadable or not UTF-8, and reports the reason in the error text. Writing
 * rewrites the whole file with CRLF line endings. When it cannot read or write the file, it must
 * throw and leave the file, its mode, its links and its folder as they were, with no ".tmp" file
 * behind.
 */
#include "app/window/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>

#include "tests/window/settings_cases.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using test::Fingerprint;
using test::ReadAll;
using test::TabxSettings;
using test::WriteAll;

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() /
           ("quillmere-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers from an earlier run under the same name are removed first.
    fs::remove_all(FDir);
    fs::create_directories(FDir);
  }
  void TearDown() override { fs::remove_all(FDir); }
  std::string Ini() const { return (FDir / "Quillmere.ini").string(); }
  // The names in a folder, to see that no temporary file is left behind.
  static std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
  }
  fs::path FDir;
};

// ParseWholeNumber accepts decimal with an optional leading minus, and hex after 0x, 0X or $. It
// rejects a plus sign, negative hex, fractions, trailing letters and prefixes without digits.
// Values out of range saturate to the long long limits instead of being rejected.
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

// ClampRadioIndex(value, count) maps every negative value to -1 and every value of count or more
// to count - 1; for example, 4 with 4 items gives 3.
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

// Both keys get the same text. Spaces around the value and surrounding double quotes are dropped,
// and unparsable text keeps the defaults.
TEST_F(SettingsFile, ValuesAreReadAndMovedIntoRange) {
  struct Case {
    const char* Value;
    int Output;
  } cases[] = {{"7", 3}, {"-5", -1}, {"-1", -1}, {"0x2", 2}, {"$0", 0}, {"abc", 1}, {"", 1}, {" 2 ", 2}, {"\"0\"", 0}};
  for (const Case& c : cases) {
    WriteAll(Ini(), std::string("[main]\r\nOutputFormat=") + c.Value + "\r\nRestrictionFormat=" + c.Value + "\r\n");
    TFormatSettings f = ReadFormatSettings(Ini());
    EXPECT_EQ(f.OutputFormat, c.Output) << c.Value;
    // RestrictionFormat has two items, so it clamps to at most 1. For example, "7" gives 3 for
    // OutputFormat and 1 here, while "-5" gives -1 for both. Unparsable text keeps the default of
    // 2, which clamps to 1.
    int restriction = std::string(c.Value) == "abc" || std::string(c.Value).empty() ? 1 : std::min(c.Output, 1);
    EXPECT_EQ(f.RestrictionFormat, restriction) << c.Value;
  }
}

// Sections and keys match without regard to case, and spaces around '=' are allowed. The same key
// in another section is ignored, and a UTF-8 byte order mark before the first section is skipped.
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

// An existing key is changed in place, and a missing one is added at the end of its section, after
// Extra and before [last]. Other sections and keys keep their order, and every line ending becomes
// CRLF; -1 is written as it is.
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

// A missing parent folder and a path that is a folder both make the write throw, and no
// "dir.ini.tmp" is left next to the folder.
TEST_F(SettingsFile, WriteFailureIsReportedAndLeavesNoTemporaryFile) {
  std::string ini = (FDir / "missing" / "Quillmere.ini").string();
  EXPECT_THROW(WriteFormatSettings(ini, {1, 1}), std::exception);
  fs::create_directories(FDir / "dir.ini");
  EXPECT_THROW(WriteFormatSettings((FDir / "dir.ini").string(), {1, 1}), std::exception);
  EXPECT_FALSE(fs::exists(FDir / "dir.ini.tmp"));
}

// The folder is rebuilt for each case because some cases put a folder, a FIFO or a link at the
// settings path. Each case must give the defaults, an error naming the path and the case's reason,
// and a write that throws. The path and the folder's contents must not change.
TEST_F(SettingsFile, FileThatCannotBeReadWholeGivesTheDefaultsAndIsNeverWrittenOver) {
  for (const test::TUnreadableCase& c : test::UnreadableSettingsCases()) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(FDir);
    fs::create_directories(FDir);
    c.Make(Ini());
    std::string before = Fingerprint(Ini());
    std::string error;
    TFormatSettings f = ReadFormatSettings(Ini(), &error);
    EXPECT_EQ(error, "Cannot read file \"" + Ini() + "\". " + c.Reason);
    EXPECT_EQ(f.OutputFormat, 1);
    EXPECT_EQ(f.RestrictionFormat, 1);
    EXPECT_THROW(WriteFormatSettings(Ini(), {2, 0}), std::exception);
    EXPECT_EQ(Fingerprint(Ini()), before);
    EXPECT_EQ(Names(FDir), std::set<std::string>{"Quillmere.ini"});
  }
}

// The limit is inclusive: a file of exactly MaxSettingsFileBytes is read. The padding line is ";
// ", then x's, then CRLF, so 4 bytes are taken off for its fixed parts.
TEST_F(SettingsFile, FileOfExactlyTheLimitIsRead) {
  std::string text = TabxSettings;
  text += "; " + std::string(MaxSettingsFileBytes - text.size() - 4, 'x') + "\r\n";
  ASSERT_EQ(text.size(), MaxSettingsFileBytes);
  WriteAll(Ini(), text);
  std::string error;
  EXPECT_EQ(ReadFormatSettings(Ini(), &error).OutputFormat, 3);
  EXPECT_EQ(error, "");
  WriteAll(Ini(), std::string("\xEF\xBB\xBF; caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x97\xBA\r\n") + TabxSettings);
  EXPECT_EQ(ReadFormatSettings(Ini(), &error).OutputFormat, 3);  // UTF-8 beyond ASCII is text
  EXPECT_EQ(error, "");
}

// A single bad sequence in a comment after valid settings rejects the whole file, so OutputFormat
// falls back to 1 instead of the 3 the settings choose.
TEST_F(SettingsFile, BytesThatAreNotUtf8AreNotRead) {
  // Overlong forms, surrogates, code points beyond U+10FFFF, cut or stray sequences.
  for (const char* bytes : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80",
                            "\xE2\x82", "\x80", "\xC3"}) {
    WriteAll(Ini(), std::string(TabxSettings) + "; " + bytes);
    std::string error;
    EXPECT_EQ(ReadFormatSettings(Ini(), &error).OutputFormat, 1) << bytes;
    EXPECT_EQ(error, "Cannot read file \"" + Ini() + "\". It is not UTF-8 text") << bytes;
  }
}

// A read that fails (with ReadFailure) once ReadsBeforeFailure reads have given
// part of the file.
int ReadsBeforeFailure = 0;
int ReadFailure = EIO;
// Stands in for read(2). Each call returns at most 8 bytes, so the file arrives in pieces, and the
// call fails once the countdown is used up. With ReadsBeforeFailure at 2, two reads give 16 bytes
// and the third fails.
ssize_t FailingRead(int fd, void* buffer, size_t count) {
  if (ReadsBeforeFailure-- <= 0) {
    errno = ReadFailure;
    return -1;
  }
  return ::read(fd, buffer, std::min<size_t>(count, 8));
}

// TIniFile reads through FailingRead. A failing read, even after part of the file has arrived,
// must give the error text for errno and keep nothing that was read. UpdateFile must then throw
// and leave the file unchanged.
TEST_F(SettingsFile, ReadErrorStartsEmptyAndTheFileIsNeverWrittenOver) {
  struct Case {
    int ReadsBefore, Error;
    const char* Reason;
  } cases[] = {{0, EACCES, "Permission denied"}, {0, EIO, "Input/output error"}, {2, EIO, "Input/output error"}};
  WriteAll(Ini(), std::string(TabxSettings) + "[other]\r\nkeep=1\r\n");
  const std::string before = Fingerprint(Ini());
  for (const Case& c : cases) {
    ReadsBeforeFailure = c.ReadsBefore;
    ReadFailure = c.Error;
    TIniFile ini(Ini(), FailingRead);
    EXPECT_EQ(ini.ReadError(), "Cannot read file \"" + Ini() + "\". " + c.Reason);
    EXPECT_EQ(ini.ReadString("main", "OutputFormat"), std::nullopt);  // nothing of the part read
    ini.WriteInteger("main", "OutputFormat", 1);
    EXPECT_THROW(ini.UpdateFile(), std::exception);
    EXPECT_EQ(Fingerprint(Ini()), before);
    EXPECT_EQ(Names(FDir), std::set<std::string>{"Quillmere.ini"});
  }
}

// The file has only owner write permission, so reading fails with "Permission denied" for any user
// but root.
TEST_F(SettingsFile, FileWithoutReadPermission) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root reads any file; ReadErrorStartsEmptyAndTheFileIsNeverWrittenOver stands in a failing read";
  WriteAll(Ini(), TabxSettings);
  fs::permissions(Ini(), fs::perms::owner_write);
  const std::string before = Fingerprint(Ini());
  std::string error;
  EXPECT_EQ(ReadFormatSettings(Ini(), &error).OutputFormat, 1);
  EXPECT_EQ(error, "Cannot read file \"" + Ini() + "\". Permission denied");
  EXPECT_THROW(WriteFormatSettings(Ini(), {1, 1}), std::exception);
  EXPECT_EQ(Fingerprint(Ini()), before);
}

TEST_F(SettingsFile, ReadOnlyFileIsReportedAndLeftAsItIs) {
  // No one may write these, root included: the file was marked read-only.
  using P = fs::perms;
  for (P mode : {P::owner_read | P::group_read | P::others_read, P::owner_read}) {
    WriteAll(Ini(), std::string(TabxSettings) + "[other]\r\nkeep=1\r\n");
    fs::permissions(Ini(), mode);
    const std::string before = Fingerprint(Ini());
    try {
      WriteFormatSettings(Ini(), {1, 1});
      ADD_FAILURE() << "a read-only file was written";
    } catch (const std::exception& e) {
      // The exception text names the path and the system's reason.
      EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + Ini() + "\". Permission denied");
    }
    EXPECT_EQ(Fingerprint(Ini()), before);
    EXPECT_EQ(Names(FDir), std::set<std::string>{"Quillmere.ini"});
    // Write permission is given back so that the file can be removed before the next mode.
    fs::permissions(Ini(), fs::perms::owner_all);
    fs::remove(Ini());
  }
}

// After a write, the file must have exactly its old mode, including the group and others write
// bits.
TEST_F(SettingsFile, WritingKeepsThePermissions) {
  using P = fs::perms;
  for (P mode : {P::owner_read | P::owner_write,
                 P::owner_read | P::owner_write | P::group_read | P::group_write | P::others_read | P::others_write}) {
    WriteAll(Ini(), TabxSettings);
    fs::permissions(Ini(), mode);
    WriteFormatSettings(Ini(), {1, 1});
    EXPECT_EQ(fs::status(Ini()).permissions(), mode);
    EXPECT_EQ(ReadFormatSettings(Ini()).OutputFormat, 1);
  }
}

// Covers a relative link, an absolute link and a link to a link. A write must change only the
// final target: the link keeps its text, and the target keeps its content outside [main] and its
// mode. No new names may appear in either folder.
TEST_F(SettingsFile, SymbolicLinkIsWrittenThroughAndStaysALink) {
  // The user keeps the file with other configuration files and links to it.
  const fs::path dotfiles = FDir / "dotfiles", target = dotfiles / "quillmere.ini";
  struct Case {
    const char* Name;
    std::function<void()> Link;
  } cases[] = {
      {"relative", [&] { fs::create_symlink("dotfiles/quillmere.ini", Ini()); }},
      {"absolute", [&] { fs::create_symlink(target, Ini()); }},
      {"link to a link", [&] {
         fs::create_symlink("quillmere.ini", dotfiles / "current.ini");
         fs::create_symlink("dotfiles/current.ini", Ini());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(FDir);
    fs::create_directories(dotfiles);
    WriteAll(target, "[other]\r\nkeep=1\r\n[main]\r\nOutputFormat=3\r\n");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    c.Link();
    const std::set<std::string> dotfileNames = Names(dotfiles);
    const fs::path link = fs::read_symlink(Ini());
    EXPECT_EQ(ReadFormatSettings(Ini()).OutputFormat, 3);
    WriteFormatSettings(Ini(), {0, 1});
    ASSERT_TRUE(fs::is_symlink(Ini()));
    EXPECT_EQ(fs::read_symlink(Ini()), link);
    // RestrictionFormat was not in the file, so it is added at the end of [main].
    EXPECT_EQ(ReadAll(target), "[other]\r\nkeep=1\r\n[main]\r\nOutputFormat=0\r\nRestrictionFormat=1\r\n");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Names(FDir), (std::set<std::string>{"Quillmere.ini", "dotfiles"}));
    EXPECT_EQ(Names(dotfiles), dotfileNames);
  }
}

// A link whose target does not exist reads as the defaults, and a write creates the target through
// the link.
TEST_F(SettingsFile, LinkToAMissingFileMakesThatFile) {
  fs::create_directories(FDir / "dotfiles");
  fs::create_symlink("dotfiles/quillmere.ini", Ini());
  EXPECT_EQ(ReadFormatSettings(Ini()).OutputFormat, 1);
  WriteFormatSettings(Ini(), {2, 0});
  EXPECT_TRUE(fs::is_symlink(Ini()));
  EXPECT_EQ(ReadAll(FDir / "dotfiles" / "quillmere.ini"), "[main]\r\nOutputFormat=2\r\nRestrictionFormat=0\r\n");
}

TEST_F(SettingsFile, ReadOnlyFileBehindALinkIsLeftAsItIs) {
  fs::create_directories(FDir / "dotfiles");
  WriteAll(FDir / "dotfiles" / "quillmere.ini", TabxSettings);
  fs::permissions(FDir / "dotfiles" / "quillmere.ini", fs::perms::owner_read);
  fs::create_symlink("dotfiles/quillmere.ini", Ini());
  const std::string link = Fingerprint(Ini()), file = Fingerprint(FDir / "dotfiles" / "quillmere.ini");
  EXPECT_THROW(WriteFormatSettings(Ini(), {1, 1}), std::exception);
  EXPECT_EQ(Fingerprint(Ini()), link);
  EXPECT_EQ(Fingerprint(FDir / "dotfiles" / "quillmere.ini"), file);
  EXPECT_EQ(Names(FDir / "dotfiles"), std::set<std::string>{"quillmere.ini"});
}

TEST_F(SettingsFile, TemporaryFileLeftByAnUnfinishedWriteIsReplacedNotFollowed) {
  WriteAll(FDir / "elsewhere.txt", "not the settings");
  fs::create_symlink("elsewhere.txt", Ini() + ".tmp");
  WriteFormatSettings(Ini(), {2, 0});
  EXPECT_EQ(ReadAll(FDir / "elsewhere.txt"), "not the settings");
  EXPECT_EQ(ReadAll(Ini()), "[main]\r\nOutputFormat=2\r\nRestrictionFormat=0\r\n");
  EXPECT_EQ(Names(FDir), (std::set<std::string>{"Quillmere.ini", "elsewhere.txt"}));
}

}  // namespace
}  // namespace quillmere
