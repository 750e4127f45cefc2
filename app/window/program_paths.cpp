/*
 * Finds the running program's file and folder through /proc/self/exe, and the per-user
 * configuration folder through XDG_CONFIG_HOME, HOME or the password database. Every folder it
 * returns ends with "/", and any failure gives the empty text.
 */
#include "app/window/program_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace quillmere {

std::string GetExeFileName() {
  // /proc/self/exe names the running file; the buffer grows until the whole path fits.
  std::vector<char> buffer(512);
  for (int attempt = 0; attempt < 8; ++attempt) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink adds no NUL, so exactly n bytes are taken. A result that fills the whole buffer may
    // have been cut short, so the loop tries again with four times the room.
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 4);
  }
  return {};
}

std::string GetExePath() {
  std::string file = GetExeFileName();
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return {};
  // The slash is kept: "/usr/bin/quillmere" gives "/usr/bin/".
  return file.substr(0, slash + 1);
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + '/';
}

std::string GetLocalAppDataPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return IncludeTrailingPathDelimiter(config);
  std::string home;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    home = h;
  } else {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no limit, and a fixed size is used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
      home = found->pw_dir;
  }
  if (home.empty()) return {};
  return IncludeTrailingPathDelimiter(home) + ".config/";
}

}  // namespace quillmere
