// The main window's state and rules, free of any toolkit: the folders and their
// labels, every tick and choice, the tie rules between ticks, the settings read at
// start-up and written at close. The Qt form shows this state and passes the
// user's actions in; tests drive it directly.
#pragma once

#include <functional>
#include <string>

#include "app/convert/selections.h"

namespace quillmere {

inline constexpr const char* NoInputFolderText = "< input folder >";
inline constexpr const char* NoOutputFolderText = "< output folder >";

// What "Go" says instead of running when the window is not ready for a run.
inline constexpr const char* NoInputFolderMessage = "Please select an input folder first.";
inline constexpr const char* NoOutputFolderMessage = "Please select an output folder first.";
inline constexpr const char* NoOutputFormatMessage = "Please choose an output format first.";

// Said after the reason when the settings file exists but cannot be read whole.
inline constexpr const char* SettingsFileLeftMessage =
    "The output and restriction formats start at their defaults, and the settings file is left as it is.";

// Items that carry a tie rule.
inline constexpr int FieldOsid = 0;
inline constexpr int FieldOperationalState = 11;
inline constexpr int StateOpen = 2;

// What the window says when its help page cannot be shown: the page is not
// there (found false), or nothing on the system opens it.
std::string HelpPageMessage(const std::string& path, bool found);

class TWindowModel {
 public:
  // The window as defined, before start-up has run: only "Split loop links" is
  // ticked and item 1 is chosen in both radio groups.
  TWindowModel();

  // Start-up of the window. Makes sure the settings folder ("Quillmere" in
  // localAppDataPath) exists, ticks "Open", reads the two format choices from the
  // settings file, calls loadEfal and ticks the default selections. A settings
  // folder that cannot be made (or an empty localAppDataPath) leaves the formats at
  // their defaults and the settings unsaved at close; the other steps still run,
  // as they do when loadEfal raises. So does a settings file that exists but
  // cannot be read whole (see TIniFile): it is left as it is at close. Returns
  // the error(s) to show, or the empty text.
  std::string Create(const std::string& localAppDataPath, const std::function<void()>& loadEfal);

  // Close of the window: writes the two format choices to the settings file.
  // Returns the error to show, or the empty text; nothing is written when the
  // settings folder could not be made or the settings file could not be read at
  // start-up (that was said then).
  std::string Close() const;

  const std::string& SettingsFolder() const { return FSettingsFolder; }

  // Ticks. Set... changes a tick from code and fires no rule; User... is the
  // user's own tick and fires the rules tied to it.
  bool Ticked(TSelectionList list, int index) const;
  void SetTicked(TSelectionList list, int index, bool ticked);
  void UserSetTicked(TSelectionList list, int index, bool ticked);
  int ItemCount(TSelectionList list) const;

  bool Turns() const { return FState.Turns; }
  void SetTurns(bool ticked) { FState.Turns = ticked; }
  void UserSetTurns(bool ticked);

  bool SplitLoops() const { return FState.SplitLoops; }
  void SetSplitLoops(bool ticked) { FState.SplitLoops = ticked; }

  // Radio groups: -1 is "nothing chosen".
  int OutputFormat() const { return FState.OutputFormat; }
  void SetOutputFormat(int index);
  int RestrictionFormat() const { return FState.RestrictionFormat; }
  void SetRestrictionFormat(int index);

  // "All" and "None" of the speed fields.
  void TickAllSpeeds();
  void UntickAllSpeeds();

  // Folders and their labels.
  const std::string& InputFolder() const { return FState.InputFolder; }
  const std::string& OutputFolder() const { return FState.OutputFolder; }
  const std::string& InputFolderLabel() const { return FInputLabel; }
  const std::string& OutputFolderLabel() const { return FOutputLabel; }

  // Opening a picker: returns the folder the picker starts at. A folder that no
  // longer exists is forgotten first (its label goes back to the placeholder),
  // and the picker starts nowhere in particular (empty text).
  std::string BeginInputPick();
  std::string BeginOutputPick();
  // The user chose a folder in the picker. Choosing the input folder while no
  // output folder was ever chosen sets the output folder to it as well.
  void InputFolderChosen(const std::string& folder);
  void OutputFolderChosen(const std::string& folder);

  // Why "Go" must run nothing now (no folder or no output format chosen), or the
  // empty text when a run may start.
  std::string RunRefusal() const;
  // The selections a run starts from.
  TRunSelections Selections() const { return FState; }

 private:
  bool* Slot(TSelectionList list, int index);
  const bool* Slot(TSelectionList list, int index) const;
  void StatesChangedByUser();

  TRunSelections FState;
  std::string FInputLabel = NoInputFolderText;
  std::string FOutputLabel = NoOutputFolderText;
  std::string FSettingsFolder;
  bool FLeaveSettingsFile = false;
};

}  // namespace quillmere
