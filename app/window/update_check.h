// The check for a newer version: asks the maker's web server which version is
// the latest, tells the user and offers to open the download page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

inline constexpr const char* ProgramVersion = "1.03";
inline constexpr const char* ProductKey = "quillmere";

inline constexpr const char* NoUpdateMessage = "No updates available";
inline constexpr const char* UpdateAvailableMessage = "Update is available";
inline constexpr const char* GoToWebsiteQuestion = "Go to website to download?";
inline constexpr const char* UndeterminedMessage = "Could not determine availability of updates";

// Where and how the version file is fetched.
struct TUpdateServer {
  std::string BaseAddress;              // scheme and host, without a trailing "/"
  long ConnectTimeoutMs = 10000;        // to look up the name and set up the connection
  long TotalTimeoutMs = 30000;          // for the whole request, name lookup included
  size_t MaxAnswerBytes = 64 * 1024;    // a larger answer counts as a failure
};

// The maker's server over https, with the host set when the program is built.
TUpdateServer DefaultUpdateServer();

enum class TUpdateOutcome { uoNoUpdate, uoUpdateAvailable, uoUndetermined };

// The content of the product's version file, or the empty text on any failure
// (no connection, a status other than 2xx, a time limit, an answer too large).
std::string GetVersionText(const std::string& productKey, const TUpdateServer& server = DefaultUpdateServer());

// Splits a comma text into its items: blanks and control characters around an
// item are skipped, a double-quoted item may hold commas and blanks (a doubled
// quote stands for one), an unquoted item ends at a comma or at a blank, and a
// comma at the very end adds an empty last item.
std::vector<std::string> SplitCommaText(std::string_view text);

// Compares the published version with the running one (equality only).
TUpdateOutcome CompareVersionText(const std::string& versionText, const std::string& runningVersion);
TUpdateOutcome CompareVersion(const std::string& productKey, const std::string& runningVersion,
                              const TUpdateServer& server = DefaultUpdateServer());

// What the check needs of the window.
class IUpdateUi {
 public:
  virtual ~IUpdateUi() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  // A Yes/No question; true for Yes.
  virtual bool Confirm(const std::string& text) = 0;
  // Opens an address with the desktop's default browser.
  virtual void OpenUrl(const std::string& url) = 0;
};

// Tells the user an outcome; with showAll false only an available update is told.
void ReportUpdateOutcome(TUpdateOutcome outcome, bool showAll, IUpdateUi& ui, const TUpdateServer& server);

// Runs the check and tells the user its outcome; with showAll false it stays
// silent unless an update is available.
TUpdateOutcome CheckForUpdates(const std::string& productKey, const std::string& runningVersion, bool showAll,
                               IUpdateUi& ui, const TUpdateServer& server = DefaultUpdateServer());

}  // namespace quillmere
