/*
 * Builds the main window from fixed pixel positions. Every user action is passed to the window
 * model, and the controls are then redrawn from it with SyncFromModel; its setters emit no user
 * signals, so a redraw never feeds back into the model. The conversion runs synchronously inside
 * the Go handler, with the window as its host for log lines, messages, event processing and
 * unticking. A close asked for during a run waits until the run ends. FormClose closes the model
 * only once, whether it is reached from closeEvent or from main after the loop.
 */
#include "app/window/gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDatabase>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <iostream>
#include <system_error>

#include "app/convert/conversion_run.h"
#include "app/window/program_paths.h"
#include "giswriter/lumo_giswriter.h"
#include "lumo/lumo_exceptions.h"

namespace quillmere {

namespace {

// Copies a caption array into the vector that the check lists and radio groups take; N is deduced
// from the array.
template <size_t N>
std::vector<std::string> Items(const std::array<const char*, N>& captions) {
  return std::vector<std::string>(captions.begin(), captions.end());
}

// The window's font: Tahoma at 11 pixels where it is installed, otherwise the
// closest common sans-serif face of similar width.
QFont WindowFont() {
  const QStringList installed = QFontDatabase::families();
  QString family;
  // The first installed family in this order wins; with none, the application's default font is
  // kept but still set to 11 pixels.
  for (const char* candidate : {"Tahoma", "Liberation Sans", "Arial", "DejaVu Sans Condensed", "DejaVu Sans"}) {
    if (installed.contains(QString::fromLatin1(candidate))) {
      family = QString::fromLatin1(candidate);
      break;
    }
  }
  QFont font = family.isEmpty() ? QApplication::font() : QFont(family);
  font.setPixelSize(11);
  return font;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TFormOptions ProgramFormOptions() {
  TFormOptions options;
  options.LocalAppDataPath = GetLocalAppDataPath();
  // The TAB library load is only wrapped in a lambda here; the model receives it in FormCreate.
  options.LoadEfal = [] { lumo::TGISWriter::EFAL_Load(GetExePath() + "efal/"); };
  options.HelpFolder = GetExePath();
  return options;
}

// The flags give a title bar, system menu, minimize and close buttons, but no maximize button.
TForm1::TForm1(TFormOptions options, QWidget* parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FOptions(std::move(options)) {
  setWindowTitle(MainWindowCaption);
  setFont(WindowFont());
  BuildMenu();
  BuildControls();
  // The controls show the model's initial state before FormCreate, and again after it. FitControls
  // comes last, so it measures the final captions.
  SyncFromModel();
  FormCreate();
  FitControls();
}

TForm1::~TForm1() = default;

void TForm1::BuildMenu() {
  File1 = menuBar()->addMenu("File");
  Exit1 = File1->addAction("Exit");
  Help1 = menuBar()->addMenu("Help");
  Help2 = Help1->addAction("Help");
  Help2->setShortcut(QKeySequence(Qt::Key_F1));
  // The application-wide context makes F1 reach Help2 while any window of the application has
  // focus.
  Help2->setShortcutContext(Qt::ApplicationShortcut);
  Checkwebsiteforupdates1 = Help1->addAction("Check website for updates");
  About1 = Help1->addAction("About");
  connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
  connect(Help2, &QAction::triggered, this, [this] { Help2Click(); });
  connect(Checkwebsiteforupdates1, &QAction::triggered, this, [this] { Checkwebsiteforupdates1Click(); });
  connect(About1, &QAction::triggered, this, [this] { About1Click(); });
}

void TForm1::BuildControls() {
  auto* client = new QWidget(this);
  setCentralWidget(client);

  auto label = [client](const char* text, int left, int top) {
    auto* l = new QLabel(QString::fromUtf8(text), client);
    l->move(left, top);
    l->adjustSize();
    return l;
  };
  // Every folder button sits at x 7 with a size of 23 by 22 pixels; only its top differs.
  auto folderButton = [client, this](const char* hint, int top) {
    auto* b = new QToolButton(client);
    b->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    b->setAutoRaise(true);
    b->setToolTip(QString::fromUtf8(hint));
    b->setGeometry(7, top, 23, 22);
    return b;
  };

  Button1 = new QPushButton("Go", client);
  QFont bold = font();
  bold.setBold(true);
  bold.setPixelSize(16);
  Button1->setFont(bold);
  Button1->setGeometry(568, 288, 105, 30);

  cbStatesList = new TCheckListBox(Items(StateCaptions), client);
  cbStatesList->setGeometry(8, 174, 151, 82);
  lbOperationalState = label("Operational state", 8, 155);

  Memo1 = new QPlainTextEdit(client);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setGeometry(8, 351, 689, 187);

  rgOutputFormat = new TRadioGroup("Output format", Items(OutputFormatCaptions), client);
  rgOutputFormat->setGeometry(528, 158, 169, 116);

  sbSelInputFolder = folderButton("Select input file", 5);
  lbInputFolder = label(NoInputFolderText, 36, 9);
  sbSelOutputDirectory = folderButton("Select output folder", 33);
  lbOutputFolder = label(NoOutputFolderText, 36, 38);

  // Placed at 544, below the log memo, which ends at 351 + 187 = 538.
  lbFileSizeWarning =
      label("(*) Conversions for full UK coverage may not work with these file formats, since files may get > 2 GB", 8,
            544);

  cbTurns = new QCheckBox(TurnsCaption, client);
  cbTurns->setGeometry(8, 269, 106, 17);
  cbSplitLoops = new QCheckBox("Split loop links", client);
  cbSplitLoops->setGeometry(8, 296, 97, 17);

  cbRecords = new TCheckListBox(Items(RecordCaptions), client);
  cbRecords->setGeometry(8, 89, 161, 57);
  Label1 = label("Record selection", 16, 70);

  cbFields = new TCheckListBox(Items(FieldCaptions), client);
  cbFields->setGeometry(184, 89, 169, 256);
  Label2 = label("Field selection", 192, 70);

  cbFieldSpeed = new TCheckListBox(Items(SpeedCaptions), client);
  cbFieldSpeed->setGeometry(370, 89, 135, 212);
  Label3 = label("Speed field selection", 378, 70);

  rgRestrictionFormat = new TRadioGroup("Vehicle restriction format", Items(RestrictionFormatCaptions), client);
  rgRestrictionFormat->setGeometry(528, 70, 169, 82);

  Button2 = new QPushButton("All", client);
  Button2->setGeometry(390, 307, 39, 25);
  Button3 = new QPushButton("None", client);
  Button3->setGeometry(435, 307, 41, 25);

  // "Go" first, then the controls from top left to bottom right.
  QWidget* order[] = {Button1,      sbSelInputFolder, sbSelOutputDirectory, cbRecords,     cbStatesList,
                      cbTurns,      cbSplitLoops,     cbFields,             cbFieldSpeed,  Button2,
                      Button3,      rgRestrictionFormat, rgOutputFormat,    Memo1};
  // Thirteen calls chain the fourteen controls from order[0] to order[13]; Go then takes the
  // focus.
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  Button1->setFocus();

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(sbSelInputFolder, &QToolButton::clicked, this, [this] { sbSelInputFolderClick(); });
  connect(sbSelOutputDirectory, &QToolButton::clicked, this, [this] { sbSelOutputDirectoryClick(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  // Connected to clicked rather than toggled, so setChecked in SyncFromModel does not reach the
  // model.
  connect(cbTurns, &QCheckBox::clicked, this, [this](bool checked) { cbTurnsClick(checked); });
  connect(cbSplitLoops, &QCheckBox::clicked, this, [this](bool checked) { FModel.SetSplitLoops(checked); });
  connect(cbStatesList, &TCheckListBox::UserCheckChanged, this,
          [this](int index, bool checked) { cbStatesListClickCheck(index, checked); });
  for (auto [list, box] : {std::pair{TSelectionList::Records, cbRecords}, std::pair{TSelectionList::Fields, cbFields},
                           std::pair{TSelectionList::Speeds, cbFieldSpeed}}) {
    // A structured binding cannot be captured in C++17, hence the copy list = list. The whole
    // window is redrawn after each tick, so any other state the model changes is shown.
    connect(box, &TCheckListBox::UserCheckChanged, this, [this, list = list](int index, bool checked) {
      FModel.UserSetTicked(list, index, checked);
      SyncFromModel();
    });
  }
  connect(rgOutputFormat, &TRadioGroup::UserChose, this, [this](int index) { FModel.SetOutputFormat(index); });
  connect(rgRestrictionFormat, &TRadioGroup::UserChose, this,
          [this](int index) { FModel.SetRestrictionFormat(index); });
}

// Captions in another font than the one the window was laid out for may need
// more room: every control gets at least the size that shows its text in full,
// and the window grows to hold them all.
void TForm1::FitControls() {
  QWidget* client = centralWidget();
  // Only direct children of the client are fitted; the radio buttons inside a group count only
  // through the group's size hint.
  for (QWidget* w : client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (qobject_cast<QLabel*>(w)) {
      w->adjustSize();
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
      // A push button's own size hint asks for a wide minimum; only its text counts here.
      int needed = button->fontMetrics().horizontalAdvance(button->text()) + 12;
      // The width never shrinks; 12 pixels are added to the text's advance as room for the
      // button's edges.
      button->resize(std::max(button->width(), needed), button->height());
    } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<TRadioGroup*>(w)) {
      QSize hint = w->sizeHint();
      w->resize(std::max(w->width(), hint.width()), std::max(w->height(), hint.height()));
    } else if (auto* list = qobject_cast<TCheckListBox*>(w)) {
      // Every row plus both frame edges; for example, 4 rows of 16 pixels with a 1-pixel frame
      // need 64 + 2 = 66.
      int rows = list->count() > 0 ? list->sizeHintForRow(0) * list->count() : 0;
      int height = std::max(list->height(), rows + 2 * list->frameWidth());
      list->resize(std::max(list->width(), list->FullWidth()), height);
    }
  }
  // The bounds start at the laid-out 714 by 565 and can only grow; each child adds its rectangle
  // plus 8 pixels to the right and below.
  QRect bounds(0, 0, 714, 565);
  // The two folder labels are left out, so a long folder path never widens the window.
  for (QWidget* w : client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w != lbInputFolder && w != lbOutputFolder) bounds |= w->geometry().adjusted(0, 0, 8, 8);
  client->setMinimumSize(bounds.size());
  // The window height adds the menu bar's hint to the client's height.
  resize(bounds.width(), bounds.height() + menuBar()->sizeHint().height());
}

TCheckListBox* TForm1::ListOf(TSelectionList list) const {
  switch (list) {
    case TSelectionList::Records: return cbRecords;
    case TSelectionList::Fields: return cbFields;
    case TSelectionList::Speeds: return cbFieldSpeed;
    case TSelectionList::States: return cbStatesList;
  }
  // Reached only for a value outside the four enumerators.
  return nullptr;
}

void TForm1::SyncFromModel() {
  for (TSelectionList list :
       {TSelectionList::Records, TSelectionList::Fields, TSelectionList::Speeds, TSelectionList::States}) {
    TCheckListBox* box = ListOf(list);
    // SetChecked emits no UserCheckChanged, so this loop never re-enters the model. It ignores any
    // index past the box's items.
    for (int i = 0; i < FModel.ItemCount(list); ++i) box->SetChecked(i, FModel.Ticked(list, i));
  }
  cbTurns->setChecked(FModel.Turns());
  cbSplitLoops->setChecked(FModel.SplitLoops());
  rgOutputFormat->SetItemIndex(FModel.OutputFormat());
  rgRestrictionFormat->SetItemIndex(FModel.RestrictionFormat());
  lbInputFolder->setText(Q(FModel.InputFolderLabel()));
  lbInputFolder->adjustSize();
  lbOutputFolder->setText(Q(FModel.OutputFolderLabel()));
  lbOutputFolder->adjustSize();
}

void TForm1::FormCreate() {
  // An empty text means the model started without error; otherwise showEvent shows the text.
  FStartupError = FModel.Create(FOptions.LocalAppDataPath, FOptions.LoadEfal);
  SyncFromModel();
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!FStartupError.empty() && !FStartupErrorShown) {
    FStartupErrorShown = true;
    // The box is queued on a zero timer so it opens once the window is on screen;
    // FStartupErrorShown limits this to the first show.
    QTimer::singleShot(0, this, [this] { ShowError(FStartupError); });
  }
}

void TForm1::FormClose() {
  // closeEvent calls this, and main calls it again after the loop; FClosed makes only the first
  // call close the model.
  if (FClosed) return;
  FClosed = true;
  std::string error = FModel.Close();
  if (!error.empty()) {
    std::cerr << error << '\n';
    ShowError(error);
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  // While a run is active, a close is refused and remembered; only the first such request writes
  // the log line.
  if (FRunning) {
    // The run lives inside "Go"; the window closes as soon as it has ended.
    if (!FCloseRequested) AppendLog("The window will close when the conversion has finished.");
    FCloseRequested = true;
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

void TForm1::Button1Click() {
  // FRunning refuses a second run, which events handled while a run is active could otherwise
  // start.
  if (FRunning) {
    QApplication::beep();
    return;
  }
  if (std::string refusal = FModel.RunRefusal(); !refusal.empty()) {
    ShowMessage(refusal);
    return;
  }
  FRunning = true;
  try {
    // The run object is destroyed at the end of this scope, before FRunning is cleared. Any
    // exception becomes an error box, and the flags below are reset on every path.
    TConversionRun run(*this, FModel.Selections());
    run.Execute();
  } catch (const std::exception& e) {
    ShowError(e.what());
  } catch (...) {
    ShowError("The conversion stopped with an unknown error.");
  }
  FRunning = false;
  // A close asked for during the run is done now; closeEvent then finds FRunning false and lets
  // the window close.
  if (FCloseRequested) {
    FCloseRequested = false;
    close();
  }
}

void TForm1::sbSelInputFolderClick() {
  // BeginInputPick gives the folder the dialog starts in. The window is synced before the dialog
  // and again after it, whether or not a folder was chosen.
  std::string start = FModel.BeginInputPick();
  SyncFromModel();
  if (auto folder = PickFolder("Select folder for input", start)) FModel.InputFolderChosen(*folder);
  SyncFromModel();
}

void TForm1::sbSelOutputDirectoryClick() {
  std::string start = FModel.BeginOutputPick();
  SyncFromModel();
  if (auto folder = PickFolder("Select folder for output", start)) FModel.OutputFolderChosen(*folder);
  SyncFromModel();
}

void TForm1::cbStatesListClickCheck(int index, bool checked) {
  FModel.UserSetTicked(TSelectionList::States, index, checked);
  SyncFromModel();
}

void TForm1::cbTurnsClick(bool checked) {
  FModel.UserSetTurns(checked);
  SyncFromModel();
}

void TForm1::Button2Click() {
  FModel.TickAllSpeeds();
  SyncFromModel();
}

void TForm1::Button3Click() {
  FModel.UntickAllSpeeds();
  SyncFromModel();
}

void TForm1::Exit1Click() { close(); }

void TForm1::Help2Click() {
  const std::string page = FOptions.HelpFolder + HelpFileName;
  std::error_code ec;
  // The error_code overload makes a failed check count as a missing page instead of throwing. The
  // second argument of HelpPageMessage tells a missing page from one that no program opened.
  if (!std::filesystem::is_regular_file(page, ec)) ShowMessage(HelpPageMessage(page, false));
  else if (!OpenFile(page)) ShowMessage(HelpPageMessage(page, true));
}

void TForm1::Checkwebsiteforupdates1Click() {
  // The wait cursor covers the blocking version check and is restored before the outcome is
  // reported.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TUpdateOutcome outcome = CompareVersion(ProductKey, ProgramVersion, FOptions.UpdateServer);
  QApplication::restoreOverrideCursor();
  ReportUpdateOutcome(outcome, true, *this, FOptions.UpdateServer);
}

void TForm1::About1Click() { ShowMessage("This is version 1.03"); }

void TForm1::AppendLog(const std::string& line) { Memo1->appendPlainText(Q(line)); }

// Handles the events that are pending at this moment, then returns.
void TForm1::ProcessMessages() { QCoreApplication::processEvents(); }

void TForm1::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, MessageBoxTitle, Q(text), QMessageBox::Ok, this);
  box.exec();
}

void TForm1::ShowError(const std::string& text) {
  QMessageBox box(QMessageBox::Critical, MessageBoxTitle, Q(text), QMessageBox::Ok, this);
  box.exec();
}

bool TForm1::Confirm(const std::string& text) {
  // Yes is the default button; any answer but Yes gives false.
  return QMessageBox::question(this, MessageBoxTitle, Q(text), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::Yes) == QMessageBox::Yes;
}

void TForm1::OpenUrl(const std::string& url) { QDesktopServices::openUrl(QUrl(Q(url))); }

bool TForm1::OpenFile(const std::string& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path))); }

std::optional<std::string> TForm1::PickFolder(const std::string& title, const std::string& start) {
  QString folder = QFileDialog::getExistingDirectory(this, Q(title), Q(start),
                                                     QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
  // The dialog returns an empty text on cancel, which becomes no value here.
  if (folder.isEmpty()) return std::nullopt;
  return folder.toStdString();
}

// Lets the run untick a model entry, with the change shown at once.
void TForm1::UntickItem(TSelectionList list, int index) {
  FModel.SetTicked(list, index, false);
  SyncFromModel();
}

void TForm1::UntickTurns() {
  FModel.SetTurns(false);
  SyncFromModel();
}

}  // namespace quillmere
