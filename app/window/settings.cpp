#include "app/window/settings.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/convert/selections.h"
#include "lumo/lumo_exceptions.h"

namespace quillmere {

namespace {

constexpr std::string_view Blanks = " \t\r\n\v\f";

std::string_view Trim(std::string_view s) {
  size_t first = s.find_first_not_of(Blanks);
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(Blanks);
  return s.substr(first, last - first + 1);
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return false;
  }
  return true;
}

// The section name of a "[name]" line, or nothing for any other line.
std::optional<std::string_view> SectionOf(std::string_view line) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

// Splits a "key=value" line; comment lines and lines without "=" give nothing.
bool SplitKeyLine(std::string_view line, std::string_view& key, std::string_view& value) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[') return false;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<long long> ParseWholeNumber(std::string_view text) {
  bool negative = false;
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.starts_with("$")) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.starts_with("-")) {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  constexpr long long Max = std::numeric_limits<long long>::max();
  long long value = 0;
  bool saturated = false;
  for (char c : text) {
    int digit = base == 16 ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) return std::nullopt;
    if (!saturated && value > (Max - digit) / base) saturated = true;
    if (!saturated) value = value * base + digit;
  }
  if (saturated) return negative ? std::numeric_limits<long long>::min() : Max;
  return negative ? -value : value;
}

int ClampRadioIndex(long long value, int itemCount) {
  if (value < -1) return -1;
  if (value >= itemCount) return itemCount - 1;
  return static_cast<int>(value);
}

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {
  std::ifstream in(FFileName, std::ios::binary);
  if (!in) return;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    first = false;
    FLines.push_back(std::move(line));
  }
}

std::optional<std::string> TIniFile::ReadString(std::string_view section, std::string_view key) const {
  bool inSection = false;
  for (const std::string& line : FLines) {
    if (auto name = SectionOf(line)) {
      inSection = SameText(*name, section);
      continue;
    }
    std::string_view k, v;
    if (inSection && SplitKeyLine(line, k, v) && SameText(k, key)) {
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
      return std::string(v);
    }
  }
  return std::nullopt;
}

long long TIniFile::ReadWholeNumber(std::string_view section, std::string_view key, long long defaultValue) const {
  auto text = ReadString(section, key);
  if (!text) return defaultValue;
  return ParseWholeNumber(*text).value_or(defaultValue);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::string newLine = std::string(key) + "=" + std::string(value);
  bool inSection = false;
  size_t sectionEnd = std::string::npos;  // the line after the section's last key line
  for (size_t i = 0; i < FLines.size(); ++i) {
    if (auto name = SectionOf(FLines[i])) {
      if (inSection) break;
      inSection = SameText(*name, section);
      if (inSection) sectionEnd = i + 1;
      continue;
    }
    if (!inSection) continue;
    std::string_view k, v;
    if (SplitKeyLine(FLines[i], k, v)) {
      if (SameText(k, key)) {
        FLines[i] = newLine;
        return;
      }
      sectionEnd = i + 1;
    }
  }
  if (sectionEnd == std::string::npos) {
    FLines.push_back("[" + std::string(section) + "]");
    FLines.push_back(newLine);
  } else {
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), newLine);
  }
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, long long value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  WriteString(section, key, std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

void TIniFile::UpdateFile() const {
  std::string text;
  for (const std::string& line : FLines) text += line + "\r\n";
  std::string temp = FFileName + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) throw lumo::EFCreateError("Cannot create file \"" + FFileName + "\". " + std::strerror(errno));
  int err = 0;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
  if (!ok) err = errno;
  if (std::fclose(f) != 0 && ok) {
    err = errno;
    ok = false;
  }
  if (ok && std::rename(temp.c_str(), FFileName.c_str()) != 0) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    throw lumo::EWriteError("Cannot write file \"" + FFileName + "\". " + std::strerror(err));
  }
}

TFormatSettings ReadFormatSettings(const std::string& iniFileName) {
  TIniFile ini(iniFileName);
  TFormatSettings formats;
  formats.OutputFormat = ClampRadioIndex(ini.ReadWholeNumber(SettingsSection, OutputFormatKey, 1),
                                         static_cast<int>(OutputFormatCaptions.size()));
  formats.RestrictionFormat = ClampRadioIndex(ini.ReadWholeNumber(SettingsSection, RestrictionFormatKey, 2),
                                              static_cast<int>(RestrictionFormatCaptions.size()));
  return formats;
}

void WriteFormatSettings(const std::string& iniFileName, const TFormatSettings& formats) {
  TIniFile ini(iniFileName);
  ini.WriteInteger(SettingsSection, OutputFormatKey, formats.OutputFormat);
  ini.WriteInteger(SettingsSection, RestrictionFormatKey, formats.RestrictionFormat);
  ini.UpdateFile();
}

}  // namespace quillmere
