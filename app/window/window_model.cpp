/*
 * Holds the main window's state: the ticks of four selection lists, the two format radio choices,
 * and the input and output folders with their labels. Create must run first. It makes the settings
 * folder, reads the saved formats and runs the given loading callback, gathering every problem
 * into one message. Close writes the formats back unless the folder is unknown or the existing
 * file could not be read. Slot is the single bounds-checked way into the lists.
 */
#include "app/window/window_model.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/window/program_paths.h"
#include "app/window/settings.h"

namespace quillmere {

namespace fs = std::filesystem;

namespace {

// Empty text counts as no folder, and a filesystem error reads as false instead of throwing.
bool IsExistingFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

}  // namespace

std::string HelpPageMessage(const std::string& path, bool found) {
  if (!found) return "The help page \"" + path + "\" was not found.";
  return "The help page \"" + path + "\" could not be opened: no program to show it was found.";
}

TWindowModel::TWindowModel() {
  FState.OutputFormat = 1;
  FState.RestrictionFormat = 1;
  FState.SplitLoops = true;
}

std::string TWindowModel::Create(const std::string& localAppDataPath, const std::function<void()>& loadEfal) {
  std::string error;
  if (localAppDataPath.empty()) {
    error = "Cannot find the folder for the settings: the home folder is not known.";
  } else {
    std::string folder = IncludeTrailingPathDelimiter(localAppDataPath) + SettingsFolderName + "/";
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The folder is looked at again after creating it, so a file of that name counts as a failure
    // even without an error code.
    if (ec || !IsExistingFolder(folder))
      error = "Cannot create the settings folder \"" + folder + "\": " +
              (ec ? ec.message() : std::string("a file of that name is in the way"));
    else
      FSettingsFolder = folder;
  }

  // StateOpen is ticked on every Create, whatever the settings hold.
  SetTicked(TSelectionList::States, StateOpen, true);
  if (!FSettingsFolder.empty()) {
    std::string readError;
    TFormatSettings formats = ReadFormatSettings(FSettingsFolder + SettingsFileName, &readError);
    FState.OutputFormat = formats.OutputFormat;
    FState.RestrictionFormat = formats.RestrictionFormat;
    if (!readError.empty()) {
      // Marks the file as unreadable, so that Close leaves it as it is instead of writing the
      // defaults over it.
      FLeaveSettingsFile = true;
      error = readError + ".\n" + SettingsFileLeftMessage;
    }
  }
  // A TAB library that fails to bind is reported like the settings folder; the
  // window still gets its default ticks.
  try {
    if (loadEfal) loadEfal();
  } catch (const std::exception& e) {
    // Problems are joined with newlines, so the caller can show all of them in one message.
    error += (error.empty() ? "" : "\n") + std::string(e.what());
  }
  // Records, Fields and Speeds are reset to the defaults on every Create; States keeps the tick
  // set above.
  TRunSelections defaults = DefaultSelections();
  FState.Records = defaults.Records;
  FState.Fields = defaults.Fields;
  FState.Speeds = defaults.Speeds;
  return error;
}

std::string TWindowModel::Close() const {
  // Returns the write error as text instead of throwing. It returns empty when nothing was written
  // or the write succeeded.
  if (FSettingsFolder.empty() || FLeaveSettingsFile) return {};
  try {
    WriteFormatSettings(FSettingsFolder + SettingsFileName, {FState.OutputFormat, FState.RestrictionFormat});
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

const bool* TWindowModel::Slot(TSelectionList list, int index) const {
  if (index < 0 || index >= ItemCount(list)) return nullptr;
  switch (list) {
    case TSelectionList::Records: return &FState.Records[static_cast<size_t>(index)];
    case TSelectionList::Fields: return &FState.Fields[static_cast<size_t>(index)];
    case TSelectionList::Speeds: return &FState.Speeds[static_cast<size_t>(index)];
    case TSelectionList::States: return &FState.States[static_cast<size_t>(index)];
  }
  return nullptr;
}

bool* TWindowModel::Slot(TSelectionList list, int index) {
  // The mutable overload reuses the const checks. The object itself is non-const here, so the
  // returned pointer may be written through.
  return const_cast<bool*>(static_cast<const TWindowModel*>(this)->Slot(list, index));
}

int TWindowModel::ItemCount(TSelectionList list) const {
  switch (list) {
    case TSelectionList::Records: return static_cast<int>(FState.Records.size());
    case TSelectionList::Fields: return static_cast<int>(FState.Fields.size());
    case TSelectionList::Speeds: return static_cast<int>(FState.Speeds.size());
    case TSelectionList::States: return static_cast<int>(FState.States.size());
  }
  return 0;
}

bool TWindowModel::Ticked(TSelectionList list, int index) const {
  const bool* slot = Slot(list, index);
  return slot && *slot;
}

void TWindowModel::SetTicked(TSelectionList list, int index, bool ticked) {
  if (bool* slot = Slot(list, index)) *slot = ticked;
}

void TWindowModel::UserSetTicked(TSelectionList list, int index, bool ticked) {
  bool* slot = Slot(list, index);
  if (!slot) return;
  *slot = ticked;
  // Only user changes to States update the derived Fields tick; SetTicked leaves it alone.
  if (list == TSelectionList::States) StatesChangedByUser();
}

void TWindowModel::StatesChangedByUser() {
  int count = 0;
  for (bool ticked : FState.States) count += ticked ? 1 : 0;
  // FieldOperationalState is ticked exactly when more than one state is: with States true, false,
  // true the count is 2, so the field becomes true.
  FState.Fields[FieldOperationalState] = count > 1;
}

void TWindowModel::UserSetTurns(bool ticked) {
  FState.Turns = ticked;
  // Ticking Turns forces FieldOsid on; unticking leaves FieldOsid as it is.
  if (ticked) FState.Fields[FieldOsid] = true;
}

void TWindowModel::SetOutputFormat(int index) {
  // Clamped like the saved value: in a three-item group, 7 gives 2 and -5 gives -1.
  FState.OutputFormat = ClampRadioIndex(index, static_cast<int>(OutputFormatCaptions.size()));
}

void TWindowModel::SetRestrictionFormat(int index) {
  FState.RestrictionFormat = ClampRadioIndex(index, static_cast<int>(RestrictionFormatCaptions.size()));
}

void TWindowModel::TickAllSpeeds() { FState.Speeds.fill(true); }

void TWindowModel::UntickAllSpeeds() { FState.Speeds.fill(false); }

std::string TWindowModel::BeginInputPick() {
  // A folder that no longer exists is dropped and its label reset, so the picker does not start
  // from it.
  if (!IsExistingFolder(FState.InputFolder)) {
    FState.InputFolder.clear();
    FInputLabel = NoInputFolderText;
  }
  return FState.InputFolder;
}

std::string TWindowModel::BeginOutputPick() {
  if (!IsExistingFolder(FState.OutputFolder)) {
    FState.OutputFolder.clear();
    FOutputLabel = NoOutputFolderText;
  }
  return FState.OutputFolder;
}

void TWindowModel::InputFolderChosen(const std::string& folder) {
  if (folder.empty()) return;
  FState.InputFolder = IncludeTrailingPathDelimiter(folder);
  FInputLabel = FState.InputFolder;
  // While no output folder has been chosen, the output folder follows the input folder.
  if (FOutputLabel == NoOutputFolderText) {
    FState.OutputFolder = FState.InputFolder;
    FOutputLabel = FState.OutputFolder;
  }
}

void TWindowModel::OutputFolderChosen(const std::string& folder) {
  if (folder.empty()) return;
  FState.OutputFolder = IncludeTrailingPathDelimiter(folder);
  FOutputLabel = FState.OutputFolder;
}

std::string TWindowModel::RunRefusal() const {
  // Checked in order, so only the first missing setting is reported. An output format of -1 means
  // no radio item is chosen.
  if (FState.InputFolder.empty()) return NoInputFolderMessage;
  if (FState.OutputFolder.empty()) return NoOutputFolderMessage;
  if (FState.OutputFormat < 0) return NoOutputFormatMessage;
  return {};
}

}  // namespace quillmere
