#include "app/convert/capitalize_words.h"

#include <vector>

#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace quillmere {

namespace {

// One UTF-16 unit in upper or lower case by the locale's rules. A unit whose
// full mapping would not be one unit (such as ß to SS) takes its simple
// mapping, so the text keeps its length.
UChar ChangeCase(UChar unit, bool upper, const char* locale) {
  if (unit < 0x80 && !(unit == 'i' || unit == 'I')) {
    // Plain ASCII letters other than i and I have one mapping in every locale.
    if (upper && unit >= 'a' && unit <= 'z') return static_cast<UChar>(unit - 32);
    if (!upper && unit >= 'A' && unit <= 'Z') return static_cast<UChar>(unit + 32);
    return unit;
  }
  if (U16_IS_SURROGATE(unit)) return unit;
  UChar out[4];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = upper ? u_strToUpper(out, 4, &unit, 1, locale, &status)
                          : u_strToLower(out, 4, &unit, 1, locale, &status);
  if (U_SUCCESS(status) && n == 1) return out[0];
  return static_cast<UChar>(upper ? u_toupper(unit) : u_tolower(unit));
}

}  // namespace

std::string CapitalizeWords(std::string_view text) { return CapitalizeWords(text, uloc_getDefault()); }

std::string CapitalizeWords(std::string_view text, const char* locale) {
  if (text.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  std::vector<UChar> units(text.size() + 1);
  int32_t length = 0;
  u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::string(text);
  bool wordStart = true;
  for (int32_t i = 0; i < length; ++i) {
    const UChar unit = units[i];
    units[i] = ChangeCase(unit, wordStart, locale);
    wordStart = unit == u' ' || unit == u'-';
  }
  std::string out(static_cast<size_t>(length) * 3, '\0');
  int32_t bytes = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &bytes, units.data(), length, 0xFFFD, nullptr,
                     &status);
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<size_t>(bytes));
  return out;
}

}  // namespace quillmere
