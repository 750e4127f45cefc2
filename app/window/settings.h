// The settings file: a small INI file in the per-user settings folder that keeps
// the two format choices of the main window between runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

inline constexpr const char* SettingsFolderName = "Quillmere";
inline constexpr const char* SettingsFileName = "Quillmere.ini";
inline constexpr const char* SettingsSection = "main";
inline constexpr const char* OutputFormatKey = "OutputFormat";
inline constexpr const char* RestrictionFormatKey = "RestrictionFormat";

// Reads a whole number: decimal with an optional minus sign, or hexadecimal after
// a "0x", "0X" or "$" prefix, nothing before or after it. Values beyond the 64-bit
// range saturate. Anything else gives no value.
std::optional<long long> ParseWholeNumber(std::string_view text);

// Puts a number into a radio group of itemCount items: below -1 gives -1 (nothing
// chosen), at or above itemCount gives the last item.
int ClampRadioIndex(long long value, int itemCount);

// An INI text file held in memory. Section and key names match without regard to
// letter case; values are trimmed of blanks and of one pair of enclosing quotes.
// Writing keeps every other line of the file as it was.
class TIniFile {
 public:
  // Reads the file when it exists and can be read; otherwise starts empty.
  explicit TIniFile(std::string fileName);

  std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;
  // The key's value as a whole number (see ParseWholeNumber), or defaultValue.
  long long ReadWholeNumber(std::string_view section, std::string_view key, long long defaultValue) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, long long value);

  // Writes the file (through a temporary file in the same folder, so a failure
  // never leaves half a file). Raises lumo::EFCreateError or lumo::EWriteError.
  void UpdateFile() const;

  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
  std::vector<std::string> FLines;
};

// The two format choices as the window takes them from the settings file.
struct TFormatSettings {
  int OutputFormat = 1;
  int RestrictionFormat = 1;
};

// Reads "OutputFormat" (default 1) and "RestrictionFormat" (default 2) from
// section "main" and moves them into range of their radio groups.
TFormatSettings ReadFormatSettings(const std::string& iniFileName);

// Writes both choices as decimal text (-1 for nothing chosen) into section "main".
void WriteFormatSettings(const std::string& iniFileName, const TFormatSettings& formats);

}  // namespace quillmere
