// The selections a conversion works from, as the main window holds them, and
// the small interface through which a conversion talks to whoever runs it
// (the window, the headless driver, the tests).
#pragma once

#include <array>
#include <string>

namespace quillmere {

// Items of the window's lists, by index.
inline constexpr std::array<const char*, 4> OutputFormatCaptions = {"MIF", "MIF8 (utf-8)", "TAB (*)", "TABx"};
inline constexpr std::array<const char*, 2> RestrictionFormatCaptions = {"Meter and tonnes (float)",
                                                                         "Dm and \u00bd tonnes (0-255)"};
inline constexpr std::array<const char*, 3> RecordCaptions = {"Paths & connecting links", "Tracks", "Ferries"};
inline constexpr std::array<const char*, 5> StateCaptions = {"Prospective", "Under Construction", "Open",
                                                             "Temporarily Closed", "Permanently Closed"};
inline constexpr std::array<const char*, 18> FieldCaptions = {
    "osid",         "TOID",          "Description",       "Road Classification",
    "Route Hierarchy", "Attribute4",  "Attribute4 Pattern", "Trunk Road",
    "Primary Route", "Road Classification Number", "Roadname", "Operational State",
    "Directionality", "Cycle Facility", "Elevation Gain", "Z-Level",
    "Restrictions",  "Surface Type"};
inline constexpr const char* TurnsCaption = "Turn restrictions";
inline constexpr std::array<const char*, 15> SpeedCaptions = {
    "Limit (mph)",      "Mon-Fri 4 to 7",   "Mon-Fri 7 to 9",   "Mon-Fri 9 to 12",  "Mon-Fri 12 to 14",
    "Mon-Fri 14 to 16", "Mon-Fri 16 to 19", "Mon-Fri 19 to 22", "Mon-Fri 22 to 4",  "Sat-Sun 4 to 7",
    "Sat-Sun 7 to 10",  "Sat-Sun 10 to 14", "Sat-Sun 14 to 19", "Sat-Sun 19 to 22", "Sat-Sun 22 to 4"};

// One snapshot of the window's selections. Indices follow the caption lists above.
struct TRunSelections {
  std::string InputFolder;   // ends with a path delimiter once chosen; empty before
  std::string OutputFolder;  // likewise
  int OutputFormat = 1;      // index into OutputFormatCaptions; -1 when nothing is chosen
  int RestrictionFormat = 1; // index into RestrictionFormatCaptions; -1 when nothing is chosen
  std::array<bool, 3> Records{};
  std::array<bool, 18> Fields{};
  std::array<bool, 15> Speeds{};
  std::array<bool, 5> States{};
  bool Turns = false;
  bool SplitLoops = true;
};

// The ticks the window shows after start-up (the formats as with no settings file).
inline TRunSelections DefaultSelections() {
  TRunSelections s;
  s.Records[0] = s.Records[2] = true;
  s.States[2] = true;
  for (int i : {5, 6, 9, 10, 12, 15, 16}) s.Fields[i] = true;
  s.Speeds[0] = true;
  return s;
}

// Whether any speed column is ticked: the speed table is read for every one of them.
inline bool AnySpeedTicked(const TRunSelections& s) {
  for (bool ticked : s.Speeds)
    if (ticked) return true;
  return false;
}

enum class TSelectionList { Records, Fields, Speeds, States };

// What a conversion needs of its host.
class IConversionHost {
 public:
  virtual ~IConversionHost() = default;
  // One line of the log box.
  virtual void AppendLog(const std::string& line) = 0;
  // Lets the window handle its pending events (a no-op for headless hosts).
  virtual void ProcessMessages() = 0;
  // The same while the run waits for a read on another thread, at a bounded
  // interval, on top of the calls to ProcessMessages at the run's own steps.
  virtual void ProcessMessagesWhileWaiting() { ProcessMessages(); }
  // A plain message box.
  virtual void ShowMessage(const std::string& text) = 0;
  // A missing input file unticks a selection in the window (never fires the tie rules).
  virtual void UntickItem(TSelectionList list, int index) = 0;
  virtual void UntickTurns() = 0;
};

}  // namespace quillmere
