// The one place where the library meets the operating system: files through
// POSIX, code pages through ICU converters, and the system ANSI code page derived
// from the user's locale language. Everything above it is portable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumo::platform {

// ---- code pages ----------------------------------------------------------------

// True when text can be converted to and from the Windows code page CodePage
// (65001 is UTF-8; 1200, UTF-16, is not a byte code page and gives False).
bool CodePageAvailable(uint16_t CodePage);

// True when every character 0x00..0x7F is its own byte in CodePage, so that pure
// ASCII text passes unchanged (65001 included).
bool CodePageIsAsciiTransparent(uint16_t CodePage);

// True when every byte of s is below 0x80.
bool IsAscii(std::string_view s);

// UTF-8 text to the bytes of CodePage. A character the code page lacks becomes
// '?' (no best-fit mapping); an unavailable code page gives an empty string.
std::string Utf8ToCodePage(std::string_view Utf8, uint16_t CodePage);

// The bytes of CodePage to UTF-8 text; an unavailable code page gives an empty
// string; undecodable bytes become U+FFFD.
std::string CodePageToUtf8(std::string_view Bytes, uint16_t CodePage);

// The ANSI code page Windows assigns to the user's locale language (LC_ALL,
// LC_CTYPE, then LANG), 1252 when unknown; never 65001. An override set by
// SetAnsiCodePageOverride takes precedence.
uint16_t AnsiCodePage();

// The code page for a locale name such as "de_DE.UTF-8", "zh_TW" or "sr_RS@latin".
uint16_t AnsiCodePageForLocale(std::string_view Locale);

// Replaces the locale-derived value (0 restores it). Meant for tests.
void SetAnsiCodePageOverride(uint16_t CodePage);

// ---- files ---------------------------------------------------------------------

inline constexpr int kInvalidHandle = -1;

// The name expanded to an absolute, lexically normal path (no symbolic links
// resolved); the name itself when that fails.
std::string FullPath(const std::string& FileName);

// The system's text for an error code, without trailing blanks, line breaks and
// full stops.
std::string SystemErrorText(int ErrorCode);

// Opens a file; returns the descriptor, or kInvalidHandle with errno set. A folder
// is refused (EISDIR).
int OpenFile(const std::string& FileName, int Flags, bool MustNotBeFolder);

// The size of a file in bytes, 0 for a folder, -1 when it cannot be queried.
int64_t FileSize(const std::string& FileName);

// The temporary folder, ending with '/'.
std::string TempFolder();

}  // namespace lumo::platform
