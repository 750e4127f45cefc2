// The main window of the program.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QToolButton>

#include <functional>
#include <optional>
#include <string>

#include "app/convert/selections.h"
#include "app/window/gui/checklist.h"
#include "app/window/update_check.h"
#include "app/window/window_model.h"

namespace quillmere {

inline constexpr const char* MainWindowCaption = "OS National Geographic Database (NGD) > Velmora Converter";
inline constexpr const char* MessageBoxTitle = "Quillmere";
inline constexpr const char* HelpFileName = "Quillmere.html";

// What the window is started with; the program passes the real places, tests
// pass their own.
struct TFormOptions {
  std::string LocalAppDataPath;         // where the "Quillmere" settings folder goes
  std::function<void()> LoadEfal;       // loads the TAB library at start-up
  TUpdateServer UpdateServer = DefaultUpdateServer();
  std::string HelpFolder;               // the folder holding the help page
};

// The program's default options: the user's configuration folder, the TAB
// library from "efal/" beside the program, the maker's server, help beside the program.
TFormOptions ProgramFormOptions();

class TForm1 : public QMainWindow, public IConversionHost, public IUpdateUi {
  Q_OBJECT
 public:
  explicit TForm1(TFormOptions options, QWidget* parent = nullptr);
  ~TForm1() override;

  TWindowModel& Model() { return FModel; }
  const std::string& StartupError() const { return FStartupError; }
  bool Running() const { return FRunning; }

  // IConversionHost
  void AppendLog(const std::string& line) override;
  void ProcessMessages() override;
  void ShowMessage(const std::string& text) override;
  void UntickItem(TSelectionList list, int index) override;
  void UntickTurns() override;

  // IUpdateUi
  bool Confirm(const std::string& text) override;
  void OpenUrl(const std::string& url) override;

  // The standard error box.
  virtual void ShowError(const std::string& text);
  // Opens a local file with the desktop's program for it; false when none could.
  virtual bool OpenFile(const std::string& path);
  // The folder picker; nothing when the user cancels.
  virtual std::optional<std::string> PickFolder(const std::string& title, const std::string& start);

  // Shows the model's state in the controls.
  void SyncFromModel();

  // Handlers.
  void FormCreate();
  void FormClose();
  void Button1Click();
  void sbSelInputFolderClick();
  void sbSelOutputDirectoryClick();
  void cbStatesListClickCheck(int index, bool checked);
  void cbTurnsClick(bool checked);
  void Button2Click();
  void Button3Click();
  void Exit1Click();
  void Help2Click();
  void Checkwebsiteforupdates1Click();
  void About1Click();

  // The controls, named as in the window's definition.
  QPushButton* Button1 = nullptr;
  TCheckListBox* cbStatesList = nullptr;
  QLabel* lbOperationalState = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  TRadioGroup* rgOutputFormat = nullptr;
  QToolButton* sbSelInputFolder = nullptr;
  QLabel* lbInputFolder = nullptr;
  QToolButton* sbSelOutputDirectory = nullptr;
  QLabel* lbOutputFolder = nullptr;
  QMenu* File1 = nullptr;
  QAction* Exit1 = nullptr;
  QMenu* Help1 = nullptr;
  QAction* Help2 = nullptr;
  QAction* Checkwebsiteforupdates1 = nullptr;
  QAction* About1 = nullptr;
  QLabel* lbFileSizeWarning = nullptr;
  QCheckBox* cbTurns = nullptr;
  QCheckBox* cbSplitLoops = nullptr;
  TCheckListBox* cbRecords = nullptr;
  QLabel* Label1 = nullptr;
  TCheckListBox* cbFields = nullptr;
  QLabel* Label2 = nullptr;
  TCheckListBox* cbFieldSpeed = nullptr;
  QLabel* Label3 = nullptr;
  TRadioGroup* rgRestrictionFormat = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void BuildMenu();
  void FitControls();
  TCheckListBox* ListOf(TSelectionList list) const;

  TFormOptions FOptions;
  TWindowModel FModel;
  std::string FStartupError;
  bool FStartupErrorShown = false;
  bool FRunning = false;
  bool FCloseRequested = false;
  bool FClosed = false;
};

}  // namespace quillmere
