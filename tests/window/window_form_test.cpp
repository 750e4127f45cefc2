// The main window on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QRadioButton>
#include <QStyleOptionViewItem>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/window/gui/main_window.h"
#include "app/window/program_paths.h"
#include "app/window/settings.h"
#include "giswriter/efal.h"
#include "tests/window/test_http_server.h"
#include "tools/ngd_generator.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using L = TSelectionList;

// The window with its dialogs replaced by recorders.
class TTestForm : public TForm1 {
 public:
  using TForm1::TForm1;
  // Texts of the window's messages, errors, questions, opened links and folder-picker calls, kept
  // in call order.
  std::vector<std::string> Messages, Errors, Questions, Opened, PickerTitles, PickerStarts;
  // PickFolder hands these out front first; once none are left it returns nullopt, as a cancelled
  // dialog would.
  std::vector<std::optional<std::string>> PickerAnswers;
  bool ConfirmAnswer = false;
  // Runs once, at the first counted host call, and is then cleared.
  std::function<void()> OnFirstHostCall;
  // Counts only calls to ShowMessage, AppendLog, ProcessMessages and UntickItem; ShowError,
  // Confirm, OpenUrl, OpenFile and PickFolder are not counted.
  int HostCalls = 0;

  void ShowMessage(const std::string& text) override {
    HostCall();
    Messages.push_back(text);
  }
  void ShowError(const std::string& text) override { Errors.push_back(text); }
  bool Confirm(const std::string& text) override {
    Questions.push_back(text);
    return ConfirmAnswer;
  }
  void OpenUrl(const std::string& url) override { Opened.push_back(url); }
  bool OpenFile(const std::string& path) override {
    OpenedFiles.push_back(path);
    return OpenFileAnswer;
  }
  std::vector<std::string> OpenedFiles;
  // What OpenFile reports; false acts like a system with no viewer for the file.
  bool OpenFileAnswer = true;
  std::optional<std::string> PickFolder(const std::string& title, const std::string& start) override {
    PickerTitles.push_back(title);
    PickerStarts.push_back(start);
    if (PickerAnswers.empty()) return std::nullopt;
    auto answer = PickerAnswers.front();
    PickerAnswers.erase(PickerAnswers.begin());
    return answer;
  }
  void AppendLog(const std::string& line) override {
    HostCall();
    // The window's own handling still runs after the count, so Memo1 shows the run's lines.
    TForm1::AppendLog(line);
  }
  void ProcessMessages() override {
    HostCall();
    TForm1::ProcessMessages();
  }
  void UntickItem(TSelectionList list, int index) override {
    HostCall();
    TForm1::UntickItem(list, index);
  }

 private:
  // The first call of the run into the window runs the test's own action, as if
  // the user acted while the run handles pending events.
  void HostCall() {
    ++HostCalls;
    if (!OnFirstHostCall) return;
    // The action is moved out and cleared before it runs. A host call made from inside it, such as
    // a second Button1Click, therefore cannot start it again.
    auto action = std::move(OnFirstHostCall);
    OnFirstHostCall = nullptr;
    action();
  }
};

class WindowForm : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder per process and test name keeps parallel runs and tests apart; removing it first
    // clears whatever an aborted run left behind.
    FDir = fs::temp_directory_path() / ("quillmere-form-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FDir);
    fs::create_directories(FDir);
  }
  void TearDown() override { fs::remove_all(FDir); }

  TFormOptions Options() {
    TFormOptions o;
    // Settings live under the test folder, so Ini() names the file the window reads and writes.
    o.LocalAppDataPath = (FDir / "config").string();
    // Counts the loads of the TAB library instead of loading it.
    o.LoadEfal = [this] { ++FEfalLoads; };
    o.HelpFolder = GetExePath();
    return o;
  }
  fs::path Ini() const { return FDir / "config" / "Quillmere" / "Quillmere.ini"; }
  // Creates the folder if needed and returns its path without a trailing separator.
  std::string Folder(const std::string& name) {
    fs::create_directories(FDir / name);
    return (FDir / name).string();
  }

  fs::path FDir;
  int FEfalLoads = 0;
};

std::vector<std::string> Captions(const TCheckListBox* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}

std::vector<int> TickedItems(const TCheckListBox* list) {
  std::vector<int> out;
  for (int i = 0; i < list->count(); ++i)
    if (list->Checked(i)) out.push_back(i);
  return out;
}

std::vector<std::string> RadioCaptions(const TRadioGroup* group) {
  std::vector<std::string> out;
  for (int i = 0; i < group->Count(); ++i) out.push_back(group->Button(i)->text().toStdString());
  return out;
}

// Clicks an item's check box with the mouse, as a user does.
void ClickCheck(TCheckListBox* list, int row) {
  // The style works out the check indicator's rect from the same item rect and features the view
  // uses. The click therefore lands on the indicator and toggles the item through the view's own
  // mouse handling.
  QRect rect = list->visualItemRect(list->item(row));
  QStyleOptionViewItem option;
  option.initFrom(list);
  option.rect = rect;
  option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
  option.text = list->item(row)->text();
  QRect check = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, check.center());
}

// Clicks a radio button on its round indicator.
void ClickRadio(TRadioGroup* group, int index) {
  QAbstractButton* button = group->Button(index);
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

TEST_F(WindowForm, CaptionControlsAndStateAfterStartUp) {
  TTestForm form(Options());
  EXPECT_EQ(form.windowTitle().toStdString(), "OS National Geographic Database (NGD) > Velmora Converter");
  // The constructor loads the TAB library exactly once.
  EXPECT_EQ(FEfalLoads, 1);
  EXPECT_EQ(form.StartupError(), "");
  // Minimum sizes rather than exact ones, so differing font metrics still pass.
  EXPECT_GE(form.centralWidget()->width(), 714);
  EXPECT_GE(form.centralWidget()->minimumHeight(), 565);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);

  EXPECT_EQ(form.lbInputFolder->text().toStdString(), "< input folder >");
  EXPECT_EQ(form.lbOutputFolder->text().toStdString(), "< output folder >");
  EXPECT_EQ(form.sbSelInputFolder->toolTip().toStdString(), "Select input file");
  EXPECT_EQ(form.sbSelOutputDirectory->toolTip().toStdString(), "Select output folder");
  EXPECT_EQ(form.Label1->text().toStdString(), "Record selection");
  EXPECT_EQ(form.lbOperationalState->text().toStdString(), "Operational state");
  EXPECT_EQ(form.Label2->text().toStdString(), "Field selection");
  EXPECT_EQ(form.Label3->text().toStdString(), "Speed field selection");
  EXPECT_EQ(form.lbFileSizeWarning->text().toStdString(),
            "(*) Conversions for full UK coverage may not work with these file formats, since files may get > 2 GB");

  EXPECT_EQ(Captions(form.cbRecords), (std::vector<std::string>{"Paths & connecting links", "Tracks", "Ferries"}));
  // Default ticks: Paths & connecting links and Ferries among the records, and only Open among the
  // states.
  EXPECT_EQ(TickedItems(form.cbRecords), (std::vector<int>{0, 2}));
  EXPECT_EQ(Captions(form.cbStatesList),
            (std::vector<std::string>{"Prospective", "Under Construction", "Open", "Temporarily Closed",
                                      "Permanently Closed"}));
  EXPECT_EQ(TickedItems(form.cbStatesList), (std::vector<int>{2}));
  EXPECT_EQ(Captions(form.cbFields),
            (std::vector<std::string>{"osid", "TOID", "Description", "Road Classification", "Route Hierarchy",
                                      "Attribute4", "Attribute4 Pattern", "Trunk Road", "Primary Route",
                                      "Road Classification Number", "Roadname", "Operational State",
                                      "Directionality", "Cycle Facility", "Elevation Gain", "Z-Level",
                                      "Restrictions", "Surface Type"}));
  // Default fields: Attribute4, Attribute4 Pattern, Road Classification Number, Roadname,
  // Directionality, Z-Level and Restrictions.
  EXPECT_EQ(TickedItems(form.cbFields), (std::vector<int>{5, 6, 9, 10, 12, 15, 16}));
  EXPECT_EQ(Captions(form.cbFieldSpeed),
            (std::vector<std::string>{"Limit (mph)", "Mon-Fri 4 to 7", "Mon-Fri 7 to 9", "Mon-Fri 9 to 12",
                                      "Mon-Fri 12 to 14", "Mon-Fri 14 to 16", "Mon-Fri 16 to 19",
                                      "Mon-Fri 19 to 22", "Mon-Fri 22 to 4", "Sat-Sun 4 to 7", "Sat-Sun 7 to 10",
                                      "Sat-Sun 10 to 14", "Sat-Sun 14 to 19", "Sat-Sun 19 to 22",
                                      "Sat-Sun 22 to 4"}));
  EXPECT_EQ(TickedItems(form.cbFieldSpeed), (std::vector<int>{0}));

  EXPECT_EQ(form.cbTurns->text().toStdString(), "Turn restrictions");
  EXPECT_FALSE(form.cbTurns->isChecked());
  EXPECT_EQ(form.cbSplitLoops->text().toStdString(), "Split loop links");
  EXPECT_TRUE(form.cbSplitLoops->isChecked());
  EXPECT_EQ(form.Button2->text().toStdString(), "All");
  EXPECT_EQ(form.Button3->text().toStdString(), "None");

  EXPECT_EQ(form.rgRestrictionFormat->title().toStdString(), "Vehicle restriction format");
  EXPECT_EQ(RadioCaptions(form.rgRestrictionFormat),
            (std::vector<std::string>{"Meter and tonnes (float)", "Dm and \u00bd tonnes (0-255)"}));
  // Dm and half tonnes is chosen at start-up, and MIF8 below.
  EXPECT_EQ(form.rgRestrictionFormat->ItemIndex(), 1);
  EXPECT_EQ(form.rgOutputFormat->title().toStdString(), "Output format");
  EXPECT_EQ(RadioCaptions(form.rgOutputFormat),
            (std::vector<std::string>{"MIF", "MIF8 (utf-8)", "TAB (*)", "TABx"}));
  EXPECT_EQ(form.rgOutputFormat->ItemIndex(), 1);

  EXPECT_EQ(form.Button1->text().toStdString(), "Go");
  EXPECT_TRUE(form.Button1->font().bold());
  EXPECT_EQ(form.Button1->font().pixelSize(), 16);
  EXPECT_TRUE(form.Button1->isEnabled());
  EXPECT_EQ(form.font().pixelSize(), 11);
  EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
  EXPECT_FALSE(form.Memo1->isReadOnly());
  EXPECT_EQ(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

  QList<QAction*> menus = form.menuBar()->actions();
  ASSERT_EQ(menus.size(), 2);
  EXPECT_EQ(menus[0]->text().toStdString(), "File");
  EXPECT_EQ(menus[1]->text().toStdString(), "Help");
  EXPECT_EQ(form.Exit1->text().toStdString(), "Exit");
  EXPECT_EQ(form.Help2->text().toStdString(), "Help");
  EXPECT_EQ(form.Help2->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_EQ(form.Checkwebsiteforupdates1->text().toStdString(), "Check website for updates");
  EXPECT_EQ(form.About1->text().toStdString(), "About");
}

TEST_F(WindowForm, EveryCaptionFitsItsControl) {
  TTestForm form(Options());
  // Shown first so that layout has given the controls their real sizes.
  form.show();
  for (QCheckBox* box : {form.cbTurns, form.cbSplitLoops}) EXPECT_GE(box->width(), box->sizeHint().width());
  for (QPushButton* b : {form.Button1, form.Button2, form.Button3})
    EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 8) << b->text().toStdString();
  for (TRadioGroup* g : {form.rgOutputFormat, form.rgRestrictionFormat}) {
    EXPECT_GE(g->width(), g->sizeHint().width());
    EXPECT_GE(g->height(), g->sizeHint().height());
  }
  for (TCheckListBox* list : {form.cbRecords, form.cbStatesList, form.cbFields, form.cbFieldSpeed}) {
    // FullWidth is the list's own measure of its widest item. The last item's bottom lying inside
    // the viewport means no scrolling is needed.
    EXPECT_GE(list->width(), list->FullWidth());
    QRect last = list->visualItemRect(list->item(list->count() - 1));
    EXPECT_LE(last.bottom(), list->viewport()->height()) << "all items show without scrolling";
  }
}

TEST_F(WindowForm, UserTickFiresTheRulesAndATickFromCodeDoesNot) {
  TTestForm form(Options());
  form.show();
  // Programmatic: the run's untick, and a tick set straight on the list.
  form.cbStatesList->item(0)->setCheckState(Qt::Checked);
  // Ticks set from code reach neither Operational State (field 11) nor the model, and ticking
  // Turns from code leaves osid (field 0) unticked.
  EXPECT_FALSE(form.cbFields->Checked(11));
  EXPECT_FALSE(form.Model().Ticked(L::States, 0));
  form.cbStatesList->item(0)->setCheckState(Qt::Unchecked);
  form.cbTurns->setChecked(true);
  EXPECT_FALSE(form.cbFields->Checked(0));
  form.cbTurns->setChecked(false);

  // The user ticks "Prospective" with the mouse: "Operational State" follows.
  ClickCheck(form.cbStatesList, 0);
  EXPECT_TRUE(form.cbStatesList->Checked(0));
  EXPECT_TRUE(form.cbFields->Checked(11));
  // The user's tick reaches the model as well as the list.
  EXPECT_TRUE(form.Model().Ticked(L::Fields, 11));
  // The run unticks a state: no rule fires.
  form.UntickItem(L::States, 0);
  EXPECT_FALSE(form.cbStatesList->Checked(0));
  EXPECT_TRUE(form.cbFields->Checked(11));
  // The user ticks with the keyboard and unticks again.
  form.cbStatesList->setCurrentRow(3);
  // Space toggles the current row, here Temporarily Closed.
  QTest::keyClick(form.cbStatesList, Qt::Key_Space);
  EXPECT_TRUE(form.Model().Ticked(L::States, 3));
  QTest::keyClick(form.cbStatesList, Qt::Key_Space);
  // With Prospective already unticked by the run, unticking state 3 also unticks Operational
  // State.
  EXPECT_FALSE(form.cbFields->Checked(11));

  // "Turn restrictions" by the user ticks "osid"; unticking leaves it.
  QTest::mouseClick(form.cbTurns, Qt::LeftButton);
  EXPECT_TRUE(form.Model().Turns());
  EXPECT_TRUE(form.cbFields->Checked(0));
  QTest::mouseClick(form.cbTurns, Qt::LeftButton);
  EXPECT_FALSE(form.Model().Turns());
  EXPECT_TRUE(form.cbFields->Checked(0));

  // Other lists, the check box and the radio groups reach the model.
  ClickCheck(form.cbRecords, 1);
  EXPECT_TRUE(form.Model().Ticked(L::Records, 1));
  ClickCheck(form.cbFieldSpeed, 0);
  // Limit (mph) starts ticked, so this click unticks it.
  EXPECT_FALSE(form.Model().Ticked(L::Speeds, 0));
  QTest::mouseClick(form.cbSplitLoops, Qt::LeftButton);
  // Split loop links starts ticked, so the click turns it off.
  EXPECT_FALSE(form.Model().SplitLoops());
  ClickRadio(form.rgOutputFormat, 3);
  // Index 3 is TABx; index 0 in the other group is Meter and tonnes.
  EXPECT_EQ(form.Model().OutputFormat(), 3);
  ClickRadio(form.rgRestrictionFormat, 0);
  EXPECT_EQ(form.Model().RestrictionFormat(), 0);
}

TEST_F(WindowForm, AllAndNone) {
  TTestForm form(Options());
  // All and None act on the speed list, and None reaches the model too.
  QTest::mouseClick(form.Button2, Qt::LeftButton);
  EXPECT_EQ(TickedItems(form.cbFieldSpeed).size(), 15u);
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  EXPECT_TRUE(TickedItems(form.cbFieldSpeed).empty());
  EXPECT_FALSE(form.Model().Ticked(L::Speeds, 0));
}

TEST_F(WindowForm, SettingsAreShownAndWrittenAtClose) {
  fs::create_directories(Ini().parent_path());
  // OutputFormat -5 is out of range for the four formats; RestrictionFormat 0x0 ends up as 0.
  std::ofstream(Ini()) << "[main]\nOutputFormat=-5\nRestrictionFormat=0x0\n";
  {
    TTestForm form(Options());
    // The out-of-range value leaves the group with no button chosen, which reads as -1.
    EXPECT_EQ(form.rgOutputFormat->ItemIndex(), -1);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(form.rgOutputFormat->Button(i)->isChecked());
    EXPECT_EQ(form.rgRestrictionFormat->ItemIndex(), 0);
    form.show();
    // Closing writes the settings; reading them back shows -1 is kept and not replaced by a
    // default.
    form.close();
    EXPECT_FALSE(form.isVisible());
  }
  TFormatSettings f = ReadFormatSettings(Ini().string());
  EXPECT_EQ(f.OutputFormat, -1);
  EXPECT_EQ(f.RestrictionFormat, 0);

  TTestForm form(Options());
  form.show();
  ClickRadio(form.rgOutputFormat, 2);
  // The Exit menu item goes through the same close, so the new choice is written.
  form.Exit1->trigger();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(ReadFormatSettings(Ini().string()).OutputFormat, 2);
}

TEST_F(WindowForm, SettingsFolderFailureIsShownAndTheDefaultTicksStillCome) {
  // A file named config stands where the settings folder must be created.
  std::ofstream(FDir / "config") << "a file, not a folder";
  TTestForm form(Options());
  // Start-up still completes: the error is kept, the TAB library is loaded and the default ticks
  // are set.
  EXPECT_NE(form.StartupError(), "");
  EXPECT_EQ(FEfalLoads, 1);
  EXPECT_EQ(TickedItems(form.cbRecords), (std::vector<int>{0, 2}));
  EXPECT_EQ(TickedItems(form.cbStatesList), (std::vector<int>{2}));
  form.show();
  // The start-up error reaches ShowError only once the window is shown and pending events have
  // been processed.
  QCoreApplication::processEvents();
  ASSERT_EQ(form.Errors.size(), 1u);
  EXPECT_EQ(form.Errors[0], form.StartupError());
  form.close();
  EXPECT_EQ(form.Errors.size(), 1u);  // nothing more at close
}

TEST_F(WindowForm, FolderPickers) {
  TTestForm form(Options());
  std::string in = Folder("in"), out = Folder("out");
  form.PickerAnswers = {in};
  QTest::mouseClick(form.sbSelInputFolder, Qt::LeftButton);
  EXPECT_EQ(form.PickerTitles.back(), "Select folder for input");
  // With no folder chosen yet, the picker starts empty.
  EXPECT_EQ(form.PickerStarts.back(), "");
  EXPECT_EQ(form.lbInputFolder->text().toStdString(), in + "/");
  // Choosing the input folder also sets the output folder to it, each with a trailing slash.
  EXPECT_EQ(form.lbOutputFolder->text().toStdString(), in + "/");
  form.PickerAnswers = {out};
  QTest::mouseClick(form.sbSelOutputDirectory, Qt::LeftButton);
  EXPECT_EQ(form.PickerTitles.back(), "Select folder for output");
  // The output picker starts at the current output folder.
  EXPECT_EQ(form.PickerStarts.back(), in + "/");
  EXPECT_EQ(form.lbOutputFolder->text().toStdString(), out + "/");
  // Cancelled after the folder vanished: label and folder agree.
  fs::remove_all(out);
  // No answers are queued, so this dialog is cancelled. The vanished folder is not offered as the
  // start, and it is cleared from both the label and the model.
  QTest::mouseClick(form.sbSelOutputDirectory, Qt::LeftButton);
  EXPECT_EQ(form.PickerStarts.back(), "");
  EXPECT_EQ(form.lbOutputFolder->text().toStdString(), "< output folder >");
  EXPECT_EQ(form.Model().OutputFolder(), "");
}

TEST_F(WindowForm, GoWithoutFolderOrFormatRunsNothing) {
  TTestForm form(Options());
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  EXPECT_EQ(form.Messages, std::vector<std::string>{"Please select an input folder first."});
  EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
  form.PickerAnswers = {Folder("in")};
  // Called directly; it takes the queued answer just as a click would.
  form.sbSelInputFolderClick();
  // Both the group and the model are cleared, because a change made from code does not reach the
  // model.
  form.rgOutputFormat->SetItemIndex(-1);
  form.Model().SetOutputFormat(-1);
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  EXPECT_EQ(form.Messages.back(), "Please choose an output format first.");
  EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
}

TEST_F(WindowForm, SecondGoAndCloseDuringARunLoseNothing) {
  TTestForm form(Options());
  form.show();
  form.PickerAnswers = {Folder("in")};
  form.sbSelInputFolderClick();
  bool visibleAfterClose = false;
  // Starts true, and visibleAfterClose starts false, so the test fails if the action never runs.
  bool secondRunStarted = true;
  form.OnFirstHostCall = [&] {
    EXPECT_TRUE(form.Running());
    int calls = form.HostCalls;
    form.Button1Click();  // refused: the run in progress goes on alone
    // Any counted host call, even a ShowMessage, would mean the second click did something.
    secondRunStarted = form.HostCalls != calls;
    form.close();  // put off until the run has ended
    visibleAfterClose = form.isVisible();
  };
  // This first Go runs the conversion, and its first host call runs the action above from inside
  // the run.
  form.Button1Click();
  EXPECT_FALSE(secondRunStarted);
  EXPECT_TRUE(visibleAfterClose);
  EXPECT_FALSE(form.Running());
  EXPECT_FALSE(form.isVisible());  // closed once the run ended
  EXPECT_TRUE(fs::exists(Ini()));  // and the settings were written
}

TEST_F(WindowForm, GoRunsAConversionWithTheWindowAsHost) {
  namespace ng = ngdgen;
  // Two road links, with the ferry-link and restriction files left out of the input.
  ng::TFixture fixture;
  fixture.RoadLinks.resize(2);
  fixture.Omit = {ng::TNgdFile::FerryLink, ng::TNgdFile::Restriction};
  std::string in = Folder("in");
  ng::WriteFixture(fixture, in);

  TTestForm form(Options());
  form.show();
  form.PickerAnswers = {in};
  QTest::mouseClick(form.sbSelInputFolder, Qt::LeftButton);
  QTest::mouseClick(form.cbTurns, Qt::LeftButton);  // ticks "osid" as well
  form.cbFields->setCurrentRow(0);
  QTest::keyClick(form.cbFields, Qt::Key_Space);  // the user unticks "osid" again
  // Confirms that the keyboard untick reached the model before the run.
  ASSERT_FALSE(form.Model().Ticked(L::Fields, 0));
  QTest::mouseClick(form.Button1, Qt::LeftButton);

  EXPECT_EQ(form.Errors, std::vector<std::string>{});
  QStringList log = form.Memo1->toPlainText().split('\n');
  EXPECT_TRUE(log.contains("done")) << form.Memo1->toPlainText().toStdString();
  // The output lands in the input folder, which the picker also set as the output folder.
  EXPECT_TRUE(fs::exists(fs::path(in) / "links.mid"));
  // The missing files unticked their selections in the window, and no rule fired.
  EXPECT_FALSE(form.cbRecords->Checked(2));
  EXPECT_FALSE(form.cbTurns->isChecked());
  EXPECT_FALSE(form.cbFields->Checked(16));
  EXPECT_FALSE(form.Model().Ticked(L::Records, 2));
  EXPECT_FALSE(form.Model().Turns());
  // osid stays as the user left it, since the run's untick of Turns fires no rule.
  EXPECT_FALSE(form.cbFields->Checked(0));
  // No turn file is written once Turns is unticked.
  EXPECT_FALSE(fs::exists(fs::path(in) / "turns.txt"));
}

TEST_F(WindowForm, RunErrorIsShownInTheErrorBox) {
  TTestForm form(Options());
  // An empty input folder makes the run fail.
  form.PickerAnswers = {Folder("empty")};
  form.sbSelInputFolderClick();
  form.Button1Click();
  // The failure reaches ShowError exactly once, and the run is over afterwards.
  ASSERT_EQ(form.Errors.size(), 1u);
  EXPECT_NE(form.Errors[0], "");
  EXPECT_FALSE(form.Running());
}

TEST(ProgramOptions, PlacesOfTheProgram) {
  // The options the program itself uses, not the fixture's.
  TFormOptions options = ProgramFormOptions();
  EXPECT_EQ(options.LocalAppDataPath, GetLocalAppDataPath());
  EXPECT_EQ(options.HelpFolder, GetExePath());
  EXPECT_EQ(options.UpdateServer.BaseAddress.rfind("https://", 0), 0u);
  ASSERT_TRUE(options.LoadEfal);
  options.LoadEfal();
  EXPECT_TRUE(lumo::EFALLoaded()) << "the TAB library stand-in belongs in efal/ beside the program";
}

TEST_F(WindowForm, HelpAndAbout) {
  TTestForm form(Options());
  form.Help2->trigger();
  // The page is opened through OpenFile from the help folder, joined straight to the file name,
  // and it must exist beside the test program.
  EXPECT_EQ(form.OpenedFiles, std::vector<std::string>{GetExePath() + "Quillmere.html"});
  EXPECT_TRUE(fs::exists(GetExePath() + "Quillmere.html"));
  form.About1->trigger();
  // About reports the version through ShowMessage.
  EXPECT_EQ(form.Messages, std::vector<std::string>{"This is version 1.03"});
}

TEST_F(WindowForm, HelpThatOpensNothingSaysWhere) {
  // No viewer for the page.
  TTestForm form(Options());
  // OpenFile reports failure, as with no viewer.
  form.OpenFileAnswer = false;
  form.Help2->trigger();
  EXPECT_EQ(form.OpenedFiles.size(), 1u);
  // The page exists, so the message is built with true.
  EXPECT_EQ(form.Messages, std::vector<std::string>{HelpPageMessage(GetExePath() + "Quillmere.html", true)});
  // No page at all.
  TFormOptions options = Options();
  // HelpFolder is joined straight to the file name, so it needs the trailing slash; this folder
  // holds no page.
  options.HelpFolder = Folder("nohelp") + "/";
  TTestForm missing(options);
  missing.Help2->trigger();
  // A missing page is never handed to OpenFile, and the message is built with false.
  EXPECT_TRUE(missing.OpenedFiles.empty());
  EXPECT_EQ(missing.Messages, std::vector<std::string>{HelpPageMessage(options.HelpFolder + "Quillmere.html", false)});
  // Both messages put the file name in quotes.
  for (const std::string& text : {form.Messages[0], missing.Messages[0]})
    EXPECT_NE(text.find("Quillmere.html\""), std::string::npos) << text;
}

TEST_F(WindowForm, UpdateCheckFromTheMenu) {
  test::TTestHttpServer server(test::TTestHttpServer::TMode::mAnswer, 200, "1.04");
  TFormOptions options = Options();
  // The menu check uses the options' update server, pointed here at the local test server.
  options.UpdateServer.BaseAddress = server.BaseAddress();
  TTestForm form(options);
  form.ConfirmAnswer = true;
  form.Checkwebsiteforupdates1->trigger();
  EXPECT_EQ(form.Messages, std::vector<std::string>{"Update is available"});
  EXPECT_EQ(form.Questions, std::vector<std::string>{"Go to website to download?"});
  EXPECT_EQ(form.Opened, std::vector<std::string>{server.BaseAddress() + "/download.php"});
  // Exactly one request reached the server, for the version file.
  EXPECT_EQ(server.Targets(), std::vector<std::string>{"/versions/quillmere.txt"});
}

}  // namespace
}  // namespace quillmere

int main(int argc, char** argv) {
  // The tests need no display: unless told otherwise they draw off screen.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // QApplication must exist before any test builds a widget; made before InitGoogleTest, it takes
  // Qt's own options out of argv first.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
