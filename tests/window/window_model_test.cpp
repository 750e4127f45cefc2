/*
 * Tests TWindowModel, the state behind the main window: start-up through Create with a
 * configuration folder and a library-loading callback, format settings read at start-up and
 * written back at Close, tick rules that fire only on user changes, and choosing and checking
 * folders before a run. Each test gets its own temporary folder from the fixture, which removes it
 * afterwards. Started returns a model whose Create reported no error. ExpectDefaultTicks compares
 * a model's selections with DefaultSelections.
 */
#include "app/window/window_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/window/settings.h"
#include "tests/window/settings_cases.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using L = TSelectionList;

class WindowModel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel test processes and separate tests out of each
    // other's folders.
    FDir = fs::temp_directory_path() / ("quillmere-model-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clearing first removes leftovers from an earlier run that ended before TearDown.
    fs::remove_all(FDir);
    fs::create_directories(FDir);
  }
  void TearDown() override { fs::remove_all(FDir); }

  std::string Config() const { return (FDir / "config").string(); }
  // The model is expected to add "Quillmere/" to the folder it is given, as the SettingsFolder
  // checks show, and to keep Quillmere.ini inside it.
  fs::path Ini() const { return FDir / "config" / "Quillmere" / "Quillmere.ini"; }
  void WriteIni(const std::string& text) {
    fs::create_directories(Ini().parent_path());
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before any model reads it.
    std::ofstream(Ini()) << text;
  }
  std::string Folder(const std::string& name) {
    fs::create_directories(FDir / name);
    return (FDir / name).string();
  }

  // A model after start-up with the test's own configuration folder.
  TWindowModel Started(bool* efalLoaded = nullptr) {
    TWindowModel m;
    // The callback sets the flag only when a pointer was passed. Create must return an empty
    // string, meaning no error.
    EXPECT_EQ(m.Create(Config(), [efalLoaded] { if (efalLoaded) *efalLoaded = true; }), "");
    return m;
  }

  fs::path FDir;
};

// Turns and SplitLoops are checked against literals rather than against the defaults snapshot.
void ExpectDefaultTicks(const TWindowModel& m) {
  TRunSelections d = DefaultSelections();
  TRunSelections s = m.Selections();
  EXPECT_EQ(s.Records, d.Records);
  EXPECT_EQ(s.Fields, d.Fields);
  EXPECT_EQ(s.Speeds, d.Speeds);
  EXPECT_EQ(s.States, d.States);
  EXPECT_FALSE(s.Turns);
  EXPECT_TRUE(s.SplitLoops);
}

// Before Create no list has a tick, yet SplitLoops and both formats already hold their defaults
// and the folder labels show placeholders.
TEST_F(WindowModel, DefinitionBeforeStartUp) {
  TWindowModel m;
  TRunSelections s = m.Selections();
  for (bool b : s.Records) EXPECT_FALSE(b);
  for (bool b : s.Fields) EXPECT_FALSE(b);
  for (bool b : s.Speeds) EXPECT_FALSE(b);
  for (bool b : s.States) EXPECT_FALSE(b);
  EXPECT_TRUE(s.SplitLoops);
  EXPECT_EQ(s.OutputFormat, 1);
  EXPECT_EQ(s.RestrictionFormat, 1);
  EXPECT_EQ(m.InputFolderLabel(), "< input folder >");
  EXPECT_EQ(m.OutputFolderLabel(), "< output folder >");
}

TEST_F(WindowModel, StartUpTicksTheDefaultsCreatesTheFolderAndLoadsEfal) {
  bool efal = false;
  TWindowModel m = Started(&efal);
  EXPECT_TRUE(efal);
  ExpectDefaultTicks(m);
  // The default ticks leave the operational state field off; only the state rule turns it on.
  EXPECT_FALSE(m.Ticked(L::Fields, FieldOperationalState));
  EXPECT_EQ(m.OutputFormat(), 1);
  EXPECT_EQ(m.RestrictionFormat(), 1);
  EXPECT_TRUE(fs::is_directory(FDir / "config" / "Quillmere"));
  EXPECT_EQ(m.SettingsFolder(), Config() + "/Quillmere/");
  EXPECT_EQ(m.InputFolder(), "");
  EXPECT_EQ(m.OutputFolder(), "");
}

TEST_F(WindowModel, FirstCloseWritesTheDefaults) {
  TWindowModel m = Started();
  EXPECT_EQ(m.Close(), "");
  TFormatSettings f = ReadFormatSettings(Ini().string());
  EXPECT_EQ(f.OutputFormat, 1);
  EXPECT_EQ(f.RestrictionFormat, 1);
}

// Each case pairs a stored OutputFormat with the value expected after reading: "7" is limited to
// 3, "-5" to -1, "0x2" and "$1" are read as numbers, and "abc" falls back to 1. The changed
// restriction format and the unchanged output format must both survive the round trip.
TEST_F(WindowModel, SettingsAreReadInRangeAndWrittenBack) {
  struct Case {
    const char* Value;
    int Output;
  } cases[] = {{"7", 3}, {"-5", -1}, {"0x2", 2}, {"$1", 1}, {"abc", 1}, {"0", 0}};
  for (const Case& c : cases) {
    WriteIni(std::string("[main]\nOutputFormat=") + c.Value + "\nRestrictionFormat=0\n");
    TWindowModel m = Started();
    EXPECT_EQ(m.OutputFormat(), c.Output) << c.Value;
    EXPECT_EQ(m.RestrictionFormat(), 0);
    m.SetRestrictionFormat(1);
    EXPECT_EQ(m.Close(), "");
    TFormatSettings f = ReadFormatSettings(Ini().string());
    EXPECT_EQ(f.OutputFormat, c.Output) << c.Value;
    EXPECT_EQ(f.RestrictionFormat, 1);
  }
}

// Two unusable folders are tried: a path naming a regular file, and an empty string. Create
// reports an error but still runs the callback, and the defaults still apply. Close then writes
// nothing and reports nothing.
TEST_F(WindowModel, SettingsFolderFailureIsReportedAndTheDefaultTicksStillCome) {
  std::ofstream(FDir / "file") << "x";
  for (std::string appData : {(FDir / "file").string(), std::string()}) {
    bool efal = false;
    TWindowModel m;
    std::string error = m.Create(appData, [&] { efal = true; });
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(efal);
    ExpectDefaultTicks(m);
    EXPECT_EQ(m.OutputFormat(), 1);
    EXPECT_EQ(m.RestrictionFormat(), 1);
    EXPECT_EQ(m.SettingsFolder(), "");
    EXPECT_EQ(m.Close(), "");  // nothing to write to
  }
}

// The message of an exception thrown by the callback becomes Create's result, and the settings
// folder is still set.
TEST_F(WindowModel, TabLibraryErrorIsReportedAndTheDefaultTicksStillCome) {
  TWindowModel m;
  EXPECT_EQ(m.Create(Config(), [] { throw std::runtime_error("Cannot find the address for proc EFAL_Insert"); }),
            "Cannot find the address for proc EFAL_Insert");
  ExpectDefaultTicks(m);
  EXPECT_NE(m.SettingsFolder(), "");
}

TEST_F(WindowModel, SettingsFolderIsCreatedWithItsParents) {
  TWindowModel m;
  // A null callback is accepted, and the missing parents a and b are created.
  EXPECT_EQ(m.Create((FDir / "a" / "b").string(), nullptr), "");
  EXPECT_TRUE(fs::is_directory(FDir / "a" / "b" / "Quillmere"));
}

TEST_F(WindowModel, CloseReportsAFileThatCannotBeWritten) {
  TWindowModel m = Started();
  // A directory standing at the file's path makes the write fail.
  fs::create_directories(Ini());  // a folder where the file should go
  EXPECT_NE(m.Close(), "");
}

// For each case the folder is rebuilt and the file is fingerprinted. Create must give the exact
// message once. Close must then stay silent and leave the file unchanged even after a format
// change. The folder must hold only that one entry, so nothing is written beside it.
TEST_F(WindowModel, SettingsFileThatCannotBeReadIsReportedOnceAndLeftAtClose) {
  for (const test::TUnreadableCase& c : test::UnreadableSettingsCases()) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Ini().parent_path());
    fs::create_directories(Ini().parent_path());
    c.Make(Ini());
    const std::string before = test::Fingerprint(Ini());
    bool efal = false;
    TWindowModel m;
    EXPECT_EQ(m.Create(Config(), [&] { efal = true; }),
              "Cannot read file \"" + Ini().string() + "\". " + c.Reason +
                  ".\nThe output and restriction formats start at their defaults, "
                  "and the settings file is left as it is.");
    EXPECT_TRUE(efal);
    ExpectDefaultTicks(m);
    EXPECT_EQ(m.OutputFormat(), 1);
    EXPECT_EQ(m.RestrictionFormat(), 1);
    m.SetOutputFormat(0);
    EXPECT_EQ(m.Close(), "");  // said once, at start-up
    EXPECT_EQ(test::Fingerprint(Ini()), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(Ini().parent_path()), fs::directory_iterator()), 1);
  }
}

TEST_F(WindowModel, ReadOnlySettingsFileIsReadAndLeftAsItIsAtClose) {
  WriteIni(test::TabxSettings);
  // With write permission removed, Close is expected to report "Permission denied" and leave the
  // content as it was.
  fs::permissions(Ini(), fs::perms::owner_read | fs::perms::group_read);
  const std::string before = test::Fingerprint(Ini());
  TWindowModel m = Started();
  EXPECT_EQ(m.OutputFormat(), 3);
  m.SetOutputFormat(1);
  EXPECT_EQ(m.Close(), "Cannot write file \"" + Ini().string() + "\". Permission denied");
  EXPECT_EQ(test::Fingerprint(Ini()), before);
}

// The link is relative. After Close it must still point at the same target. The target keeps its
// comment line and CRLF line endings, and gains the new value.
TEST_F(WindowModel, LinkedSettingsFileIsWrittenThroughTheLink) {
  fs::create_directories(FDir / "dotfiles");
  test::WriteAll(FDir / "dotfiles" / "quillmere.ini", std::string("; mine\r\n") + test::TabxSettings);
  fs::create_directories(Ini().parent_path());
  fs::create_symlink("../../dotfiles/quillmere.ini", Ini());
  TWindowModel m = Started();
  EXPECT_EQ(m.OutputFormat(), 3);
  m.SetOutputFormat(2);
  EXPECT_EQ(m.Close(), "");
  EXPECT_EQ(fs::read_symlink(Ini()), "../../dotfiles/quillmere.ini");
  EXPECT_EQ(test::ReadAll(FDir / "dotfiles" / "quillmere.ini"),
            "; mine\r\n[main]\r\nOutputFormat=2\r\nRestrictionFormat=0\r\n");
}

// Traced: only state 2 starts ticked, so ticking state 0 makes two states and ticks the field.
// Ticking 4 makes three states and re-ticks the field the user cleared. Removing 4 leaves two, so
// the field stays on. Removing 0 leaves one, so the rule clears the field. Removing the last state
// also keeps it clear.
TEST_F(WindowModel, TickingASecondStateTicksOperationalState) {
  TWindowModel m = Started();
  m.UserSetTicked(L::States, 0, true);  // "Prospective" beside "Open"
  EXPECT_TRUE(m.Ticked(L::Fields, FieldOperationalState));
  m.UserSetTicked(L::Fields, FieldOperationalState, false);  // the user unticks it by hand...
  m.UserSetTicked(L::States, 4, true);                        // ...and a third state ticks it again
  EXPECT_TRUE(m.Ticked(L::Fields, FieldOperationalState));
  m.UserSetTicked(L::States, 4, false);
  EXPECT_TRUE(m.Ticked(L::Fields, FieldOperationalState));  // still two states
  m.UserSetTicked(L::States, 0, false);
  EXPECT_FALSE(m.Ticked(L::Fields, FieldOperationalState));
  m.UserSetTicked(L::Fields, FieldOperationalState, true);
  m.UserSetTicked(L::States, 2, false);  // no state at all
  EXPECT_FALSE(m.Ticked(L::Fields, FieldOperationalState));
}

// SetTicked and SetTurns apply no rule. An index past the end of a list is ignored and reads back
// as unticked.
TEST_F(WindowModel, TicksFromCodeFireNoRule) {
  TWindowModel m = Started();
  m.SetTicked(L::States, 0, true);
  EXPECT_FALSE(m.Ticked(L::Fields, FieldOperationalState));
  m.SetTurns(true);
  EXPECT_FALSE(m.Ticked(L::Fields, FieldOsid));
  m.SetTicked(L::States, 99, true);  // out of range: ignored
  EXPECT_FALSE(m.Ticked(L::States, 99));
}

// Switching turns on ticks the osid field. Switching them off does not untick it, and the user may
// untick it by hand.
TEST_F(WindowModel, TurnRestrictionsTickOsid) {
  TWindowModel m = Started();
  m.UserSetTurns(true);
  EXPECT_TRUE(m.Turns());
  EXPECT_TRUE(m.Ticked(L::Fields, FieldOsid));
  m.UserSetTurns(false);
  EXPECT_TRUE(m.Ticked(L::Fields, FieldOsid));
  m.UserSetTicked(L::Fields, FieldOsid, false);
  EXPECT_FALSE(m.Ticked(L::Fields, FieldOsid));
  m.UserSetTicked(L::Records, 1, true);  // other lists carry no rule
  EXPECT_FALSE(m.Ticked(L::Fields, FieldOsid));
}

// The speeds list is checked at 15 entries.
TEST_F(WindowModel, AllThenNoneLeavesNoSpeed) {
  TWindowModel m = Started();
  m.TickAllSpeeds();
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(m.Ticked(L::Speeds, i));
  m.UntickAllSpeeds();
  for (int i = 0; i < 15; ++i) EXPECT_FALSE(m.Ticked(L::Speeds, i));
}

// Until the user picks an output folder, it follows the first input folder. A later input choice
// no longer moves it. A trailing delimiter is added once, and a path that already ends in "/" is
// not doubled. BeginInputPick and BeginOutputPick return the current folders as picker starts.
TEST_F(WindowModel, InputFolderAlsoSetsAnOutputFolderNeverChosen) {
  TWindowModel m = Started();
  std::string in = Folder("in"), out = Folder("out"), other = Folder("other");
  EXPECT_EQ(m.BeginInputPick(), "");
  m.InputFolderChosen(in);
  EXPECT_EQ(m.InputFolder(), in + "/");
  EXPECT_EQ(m.InputFolderLabel(), in + "/");
  EXPECT_EQ(m.OutputFolder(), in + "/");
  EXPECT_EQ(m.OutputFolderLabel(), in + "/");
  m.InputFolderChosen(other);  // the output label no longer shows the placeholder
  EXPECT_EQ(m.OutputFolder(), in + "/");
  m.OutputFolderChosen(out + "/");
  EXPECT_EQ(m.OutputFolder(), out + "/");
  m.InputFolderChosen(in);
  EXPECT_EQ(m.OutputFolder(), out + "/");
  EXPECT_EQ(m.BeginInputPick(), in + "/");
  EXPECT_EQ(m.BeginOutputPick(), out + "/");
}

// An output folder chosen before any input folder is kept.
TEST_F(WindowModel, OutputFolderFirstIsLeftAlone) {
  TWindowModel m = Started();
  std::string in = Folder("in"), out = Folder("out");
  m.OutputFolderChosen(out);
  m.InputFolderChosen(in);
  EXPECT_EQ(m.OutputFolder(), out + "/");
}

// "/" already ends in the delimiter, so nothing is appended.
TEST_F(WindowModel, RootFolderEndsWithOneDelimiter) {
  TWindowModel m = Started();
  m.InputFolderChosen("/");
  EXPECT_EQ(m.InputFolder(), "/");
  EXPECT_EQ(m.OutputFolder(), "/");
}

// Opening a picker checks only its own folder. If that folder is gone, the picker clears it,
// restores the placeholder label and returns an empty start.
TEST_F(WindowModel, VanishedFolderIsForgottenWithItsLabel) {
  TWindowModel m = Started();
  std::string in = Folder("in"), out = Folder("out");
  m.InputFolderChosen(in);
  m.OutputFolderChosen(out);
  fs::remove_all(in);
  fs::remove_all(out);
  EXPECT_EQ(m.BeginInputPick(), "");  // the user then cancels
  EXPECT_EQ(m.InputFolder(), "");
  EXPECT_EQ(m.InputFolderLabel(), "< input folder >");
  EXPECT_EQ(m.OutputFolder(), out + "/");  // untouched until its own picker opens
  EXPECT_EQ(m.BeginOutputPick(), "");
  EXPECT_EQ(m.OutputFolder(), "");
  EXPECT_EQ(m.OutputFolderLabel(), "< output folder >");
}

// The checks run in order: input folder, then output folder, then an output format other than -1.
// A restriction format of -1 is accepted.
TEST_F(WindowModel, GoNeedsBothFoldersAndAnOutputFormat) {
  TWindowModel m = Started();
  EXPECT_EQ(m.RunRefusal(), "Please select an input folder first.");
  m.OutputFolderChosen(Folder("out"));
  EXPECT_EQ(m.RunRefusal(), "Please select an input folder first.");
  m.InputFolderChosen(Folder("in"));
  EXPECT_EQ(m.RunRefusal(), "");
  m.SetOutputFormat(-1);
  EXPECT_EQ(m.RunRefusal(), "Please choose an output format first.");
  m.SetOutputFormat(0);
  m.SetRestrictionFormat(-1);  // a restriction format is not needed for every run
  EXPECT_EQ(m.RunRefusal(), "");

  // The output folder here comes from the input folder. Removing that folder and opening the
  // output picker clears it, which brings up the output-folder refusal.
  TWindowModel noOutput = Started();
  noOutput.InputFolderChosen(Folder("in"));
  std::string out = noOutput.OutputFolder();
  fs::remove_all(FDir / "in");
  noOutput.BeginOutputPick();  // the folder vanished: now no output folder is chosen
  EXPECT_EQ(noOutput.RunRefusal(), "Please select an output folder first.");
}

// UserSetTurns also ticks the osid field in the snapshot, and the output folder follows the input
// folder.
TEST_F(WindowModel, SnapshotCarriesEverySelection) {
  TWindowModel m = Started();
  m.InputFolderChosen(Folder("in"));
  m.UserSetTurns(true);
  m.SetSplitLoops(false);
  m.SetOutputFormat(3);
  m.SetRestrictionFormat(0);
  m.UserSetTicked(L::Records, 1, true);
  TRunSelections s = m.Selections();
  EXPECT_EQ(s.InputFolder, (FDir / "in").string() + "/");
  EXPECT_EQ(s.OutputFolder, s.InputFolder);
  EXPECT_TRUE(s.Turns);
  EXPECT_FALSE(s.SplitLoops);
  EXPECT_EQ(s.OutputFormat, 3);
  EXPECT_EQ(s.RestrictionFormat, 0);
  EXPECT_TRUE(s.Records[1]);
  EXPECT_TRUE(s.Fields[FieldOsid]);
}

}  // namespace
}  // namespace quillmere
