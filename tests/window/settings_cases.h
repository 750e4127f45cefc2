// Settings paths that exist but cannot be read whole, for the settings file's
// tests and the window model's: each is set up at a path, with the reason the
// file gives, and can be fingerprinted to see that nothing changed it.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/window/settings.h"

namespace quillmere::test {

inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// What a path is: its kind, permissions, and the link's target or the file's bytes.
inline std::string Fingerprint(const std::filesystem::path& p) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::file_status st = fs::symlink_status(p, ec);
  std::string print = std::to_string(static_cast<int>(st.type())) + " " +
                      std::to_string(static_cast<int>(st.permissions()));
  if (fs::is_symlink(st)) print += " -> " + fs::read_symlink(p, ec).string();
  if (fs::is_regular_file(st)) print += " " + ReadAll(p);
  return print;
}

// Valid settings that choose "TABx", so that reading them would show.
inline constexpr const char* TabxSettings = "[main]\r\nOutputFormat=3\r\nRestrictionFormat=0\r\n";

struct TUnreadableCase {
  const char* Name;
  std::function<void(const std::filesystem::path&)> Make;
  std::string Reason;
};

inline std::vector<TUnreadableCase> UnreadableSettingsCases() {
  namespace fs = std::filesystem;
  const std::string notRegular = "It is not a regular file", notText = "It is not UTF-8 text";
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string(TabxSettings)) utf16 += std::string{c, '\0'};
  std::string large = TabxSettings;
  while (large.size() <= MaxSettingsFileBytes) large += "; padding padding padding padding padding\r\n";
  return {
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, notRegular},
      {"FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0644); }, notRegular},
      {"link to /dev/null", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }, notRegular},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, notRegular},
      {"link to itself", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
       "Too many levels of symbolic links"},
      {"larger than the limit", [large](const fs::path& p) { WriteAll(p, large); },
       "It is larger than " + std::to_string(MaxSettingsFileBytes) + " bytes"},
      {"UTF-16", [utf16](const fs::path& p) { WriteAll(p, utf16); }, notText},
      {"Latin-1", [](const fs::path& p) { WriteAll(p, std::string("; f\xFCr Quillmere\r\n") + TabxSettings); },
       notText},
      {"NUL byte", [](const fs::path& p) { WriteAll(p, std::string(TabxSettings) + std::string(1, '\0')); },
       notText},
  };
}

}  // namespace quillmere::test
