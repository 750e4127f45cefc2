#include "app/window/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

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

// True for well-formed UTF-8 without a NUL: no overlong form, no surrogate,
// nothing above U+10FFFF. A UTF-16 file, for one, is not.
bool IsUtf8Text(std::string_view s) {
  const char* text = s.data();
  const int32_t length = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(text, i, length, c);
    if (c <= 0) return false;
  }
  return true;
}

// Reads a settings file whole into text. Returns why it cannot be read, or the
// empty text; a missing file reads as empty.
std::string ReadWholeFile(const std::string& fileName, TReadCall read, std::string& text) {
  const std::string notRegular = "It is not a regular file";
  const std::string tooLarge = "It is larger than " + std::to_string(MaxSettingsFileBytes) + " bytes";
  auto refusal = [&](const struct stat& st) -> std::string {
    if (!S_ISREG(st.st_mode)) return notRegular;
    if (static_cast<unsigned long long>(st.st_size) > MaxSettingsFileBytes) return tooLarge;
    return {};
  };
  // A device or a FIFO is not even opened (opening a FIFO waits for a writer).
  struct stat st;
  if (::stat(fileName.c_str(), &st) != 0) return errno == ENOENT ? std::string() : std::strerror(errno);
  if (std::string reason = refusal(st); !reason.empty()) return reason;
  // Opened without waiting all the same, and looked at again, in case something
  // else took the name meanwhile.
  int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? std::string() : std::strerror(errno);
  std::string reason = ::fstat(fd, &st) != 0 ? std::strerror(errno) : refusal(st);
  // The size counts again while reading: the file may grow, and some files tell
  // no size at all.
  char chunk[65536];
  while (reason.empty()) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) reason = std::strerror(errno);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
    if (text.size() > MaxSettingsFileBytes) reason = tooLarge;
  }
  ::close(fd);
  if (reason.empty() && !IsUtf8Text(text)) reason = "It is not UTF-8 text";
  if (!reason.empty()) text.clear();
  return reason;
}

// The file that fileName names, symbolic links followed (a link to a missing
// file gives the missing file). Returns why it cannot be found, or the empty text.
std::string ResolveLinks(const std::string& fileName, std::string& target) {
  std::string path = fileName;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st;
    bool found = ::lstat(path.c_str(), &st) == 0;
    if (!found && errno != ENOENT) return std::strerror(errno);
    if (!found || !S_ISLNK(st.st_mode)) {
      target = path;
      return {};
    }
    std::error_code ec;
    std::filesystem::path link = std::filesystem::read_symlink(path, ec);
    if (ec) return ec.message();
    path = (std::filesystem::path(path).parent_path() / link).string();  // an absolute link replaces it all
  }
  return std::strerror(ELOOP);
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

TIniFile::TIniFile(std::string fileName, TReadCall read) : FFileName(std::move(fileName)) {
  std::string text;
  if (std::string reason = ReadWholeFile(FFileName, read, text); !reason.empty()) {
    FReadError = "Cannot read file \"" + FFileName + "\". " + reason;
    return;
  }
  for (size_t start = 0; start < text.size();) {
    size_t end = std::min(text.find('\n', start), text.size());
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (FLines.empty() && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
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
  auto cannotWrite = [this](const std::string& reason) {
    return lumo::EWriteError("Cannot write file \"" + FFileName + "\". " + reason);
  };
  if (!FReadError.empty()) throw lumo::EWriteError(FReadError + ". It is left as it is.");
  std::string target;
  if (std::string reason = ResolveLinks(FFileName, target); !reason.empty()) throw cannotWrite(reason);
  struct stat old;
  bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists) {
    if (!S_ISREG(old.st_mode)) throw cannotWrite("It is not a regular file");
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) throw cannotWrite(std::strerror(errno));
    // A file that gives no one write permission was made read-only on purpose,
    // and stays so even for a user (root) whom the system would let write it.
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) throw cannotWrite(std::strerror(EACCES));
  }

  // The temporary file goes beside the file itself (not beside a link to it), so
  // that the rename replaces that file and the link stays.
  std::string temp = target + ".tmp";
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  const mode_t mode = exists ? S_IRUSR | S_IWUSR : 0666;
  int fd = ::open(temp.c_str(), flags, mode);
  // One left by a write that never ended is removed (a link there is not followed).
  if (fd < 0 && errno == EEXIST && ::unlink(temp.c_str()) == 0) fd = ::open(temp.c_str(), flags, mode);
  if (fd < 0) throw lumo::EFCreateError("Cannot create file \"" + FFileName + "\". " + std::strerror(errno));

  int err = 0;
  if (exists) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Only root may give a file away; the new file then stays the user's own.
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) err = errno;
  }
  std::string text;
  for (const std::string& line : FLines) text += line + "\r\n";
  for (size_t done = 0; err == 0 && done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n == 0) err = EIO;
    else if (errno != EINTR) err = errno;
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && std::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    throw cannotWrite(std::strerror(err));
  }
}

TFormatSettings ReadFormatSettings(const std::string& iniFileName, std::string* readError) {
  TIniFile ini(iniFileName);
  if (readError) *readError = ini.ReadError();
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
