// The settings file: a small INI file in the per-user settings folder that keeps
// the two format choices of the main window between runs.
#pragma once

#include <unistd.h>

#include <cstddef>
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

// The largest settings file that is read; a larger one is taken for something
// else and left alone.
inline constexpr size_t MaxSettingsFileBytes = 1024 * 1024;

// How the settings file's bytes are read (the system's read; tests stand in one
// that fails).
using TReadCall = ssize_t (*)(int fd, void* buffer, size_t count);

// An INI text file held in memory. Section and key names match without regard to
// letter case; values are trimmed of blanks and of one pair of enclosing quotes.
// Writing keeps every other line of the file as it was.
class TIniFile {
 public:
  // Reads the file. A missing file starts empty. A file that exists but cannot be
  // read whole (no permission, a read error, not a regular file, larger than
  // MaxSettingsFileBytes, not UTF-8 text) starts empty too, with ReadError()
  // saying why, and is never written over.
  explicit TIniFile(std::string fileName, TReadCall read = ::read);

  // Why the existing file could not be read, or the empty text.
  const std::string& ReadError() const { return FReadError; }

  std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;
  // The key's value as a whole number (see ParseWholeNumber), or defaultValue.
  long long ReadWholeNumber(std::string_view section, std::string_view key, long long defaultValue) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, long long value);

  // Writes the file through a temporary file beside it, so a failure never leaves
  // half a file; the file keeps its permissions. A symbolic link stays a link:
  // the file it names is written. Raises lumo::EFCreateError or
  // lumo::EWriteError, and leaves the file as it is, when the file could not be
  // read, or when it may not be written: the user lacks permission, or it gives
  // no one write permission (it was made read-only).
  void UpdateFile() const;

  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
  std::vector<std::string> FLines;
  std::string FReadError;
};

// The two format choices as the window takes them from the settings file.
struct TFormatSettings {
  int OutputFormat = 1;
  int RestrictionFormat = 1;
};

// Reads "OutputFormat" (default 1) and "RestrictionFormat" (default 2) from
// section "main" and moves them into range of their radio groups. A file that
// cannot be read whole gives the defaults, and readError (when given) says why.
TFormatSettings ReadFormatSettings(const std::string& iniFileName, std::string* readError = nullptr);

// Writes both choices as decimal text (-1 for nothing chosen) into section "main".
void WriteFormatSettings(const std::string& iniFileName, const TFormatSettings& formats);

}  // namespace quillmere
