// Folder helpers of the program: where it runs from and where its settings live.
#pragma once

#include <string>

namespace quillmere {

// The full path of the running program file; empty when the system cannot give it.
std::string GetExeFileName();

// The folder of the running program file, ending with "/"; empty when unknown.
std::string GetExePath();

// The user's per-user configuration folder (the XDG config home: $XDG_CONFIG_HOME
// when it holds an absolute path, else ~/.config), ending with "/"; empty when
// no home folder can be found.
std::string GetLocalAppDataPath();

// The text with a "/" added when it does not already end with one (an empty
// text stays empty).
std::string IncludeTrailingPathDelimiter(const std::string& path);

}  // namespace quillmere
