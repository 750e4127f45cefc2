// Shared free functions: locale-independent number text, fixed-width number
// fields, XML escaping, the system ANSI code page and conversions of text to a
// code page, the dBASE language-driver lookup, a great-circle angle, a file-size
// query and two small string tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lumo/lumo_types.h"

namespace lumo {

// Number-format settings. Only the decimal separator takes part in the number text
// below, and it is '.' whatever the user's locale.
struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  std::string ShortDateFormat;
  std::string LongTimeFormat;
};

// English (United States) with '.' as decimal separator.
extern const TFormatSettings NumberFormat;
// English (United States) with "dd-mmm-yyyy" and "hh:mm:ss".
extern const TFormatSettings DateTimeFormat;
// The system's temporary folder, ending with a path delimiter (empty when unknown).
extern const std::string TempPath;

// The Windows code page of each dBASE language-driver id; 0 for an id without one.
extern const std::array<uint16_t, 256> DBFLanguageDriverCodePages;

// Enough room for any text of FloatToStrDot.
inline constexpr size_t FloatToStrDotMaxLength = 32;

// The general number format with 15 significant digits and '.' as decimal
// separator: "0.5", "1200", "1E-5", "1.23456789012346E17", "NAN", "INF", "-INF".
std::string FloatToStrDot(double Value);
// The same text written to Dest (room for FloatToStrDotMaxLength characters, no
// terminating zero); returns its length. The bytes of that room after the text may
// be overwritten. Allocates nothing.
size_t FloatToStrDot(double Value, char* Dest);
// The same text by the general route alone, without the shortcut FloatToStrDot
// takes through the shortest digits; the yardstick that shortcut is tested by.
size_t FloatToStrDotReference(double Value, char* Dest);
// Appends the text to Out.
void AppendFloatToStrDot(std::string& Out, double Value);

// Stores exactly Width bytes at Dest: Value with exactly Decimals digits after '.'
// (at most 17; no '.' for 0), halves rounded away from zero, padded on the left with
// blanks. A magnitude of 1E17 or more is written in the general form with 17
// significant digits. A text longer than Width is written as Width '*' characters
// (the dBASE overflow mark). Nothing is stored when Width <= 0; no terminating zero.
char* FormatFloatFixed(char* Dest, int32_t Width, int32_t Decimals, double Value);

// S with & ' " < > replaced by their XML entities.
std::string XmlEscape(std::string_view S);

// The system's ANSI code page, from the user's locale language as Windows assigns
// it; 1252 when unknown.
uint16_t GetSystemAnsiCodePage();
// Replaces the locale-derived system ANSI code page (0 restores it). For tests.
void SetSystemAnsiCodePageOverride(uint16_t CodePage);

inline bool IsUTF8CodePage(uint16_t CodePage) { return CodePage == 65001; }
inline bool IsUTF16CodePage(uint16_t CodePage) { return CodePage == 1200; }

// True when text can be converted to CodePage (0 is the system ANSI code page).
bool IsCodePageConvertible(uint16_t CodePage);

// The bytes of the UTF-8 text S in CodePage (0: the system ANSI code page). A
// character the code page lacks becomes '?'. An empty S, or a code page that cannot
// be converted to (1200 among them), gives an empty byte string.
std::string StringToCodePage(std::string_view S, uint16_t CodePage);

// The UTF-8 text of a byte string in CodePage (0: the system ANSI code page); empty
// for a code page that cannot be converted from.
std::string CodePageToString(std::string_view Bytes, uint16_t CodePage);

// The number of bytes of the UTF-8 form of S.
int32_t UTF8Length(std::string_view S);

// The lowest language-driver id whose code page is CodePage; 0 when none.
uint8_t CodePageToDBFLanguageId(uint16_t CodePage);

// The central angle in radians between two points in degrees (x longitude,
// y latitude). Times EarthRadius it is a distance in kilometres.
double GreatCircleAngle(const TFloatPoint& P1, const TFloatPoint& P2);

inline bool StrIsEmpty(std::string_view S) { return S.empty(); }
inline bool StrNotEmpty(std::string_view S) { return !S.empty(); }

// Stores Value into the Count consecutive 32-bit cells from P on; nothing when
// Count <= 0. Any count that fits in memory is filled in full.
void FillInt32(void* P, int64_t Count, int32_t Value);

// The size of a file in bytes; 0 for a folder; -1 when it cannot be queried.
int64_t FileSizeByName(const std::string& FileName);

}  // namespace lumo
