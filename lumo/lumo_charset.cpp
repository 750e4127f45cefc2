/*
 * Builds two constant global tables. TCharSetList holds 36 rows pairing a code page with a numeric
 * ID and a MIF charset name; the UTF-8 and UTF-16 rows carry the EFALonly flag. TCodePageDBFList
 * holds a plain list of code pages. Each lookup scans the table in row order, returns the first
 * match, and gives 0 or an empty string when nothing matches.
 */
#include "lumo/lumo_charset.h"

#include <iterator>

namespace lumo {

TCharSetList::TCharSetList() {
  struct Row {
    uint16_t codepage;
    uint8_t id;
    const char* name;
    bool efalOnly;
  };
  static const Row rows[] = {
      {1252, 10, "WindowsLatin1", false},      {1250, 11, "WindowsLatin2", false},
      {1256, 12, "WindowsArabic", false},      {1251, 13, "WindowsCyrillic", false},
      {1253, 14, "WindowsGreek", false},       {1255, 15, "WindowsHebrew", false},
      {1254, 16, "WindowsTurkish", false},     {950, 17, "WindowsTradChinese", false},
      {936, 18, "WindowsSimpChinese", false},  {932, 19, "WindowsJapanese", false},
      {949, 20, "WindowsKorean", false},       {874, 54, "WindowsThai", false},
      {1257, 55, "WindowsBalticRim", false},   {1258, 56, "WindowsVietnamese", false},
      {437, 34, "CodePage437", false},         {850, 35, "CodePage850", false},
      {852, 36, "CodePage852", false},         {857, 37, "CodePage857", false},
      {860, 38, "CodePage860", false},         {861, 39, "CodePage861", false},
      {863, 40, "CodePage863", false},         {865, 41, "CodePage865", false},
      {855, 42, "CodePage855", false},         {864, 43, "CodePage864", false},
      {869, 44, "CodePage869", false},         {28591, 1, "ISO8859_1", false},
      {28592, 2, "ISO8859_2", false},          {28593, 3, "ISO8859_3", false},
      {28594, 4, "ISO8859_4", false},          {28595, 5, "ISO8859_5", false},
      {28596, 6, "ISO8859_6", false},          {28597, 7, "ISO8859_7", false},
      {28598, 8, "ISO8859_8", false},          {28599, 9, "ISO8859_9", false},
      {65001, 57, "UTF-8", true},              {1200, 58, "UTF-16", true},
  };
  // The storage is sized once to the 36 rows, so the Adds that follow never grow it.
  SetCapacity(static_cast<int32_t>(std::size(rows)));
  for (const Row& r : rows) AddCharSet(r.codepage, r.id, r.name, r.efalOnly);
}

void TCharSetList::AddCharSet(uint16_t codepage, uint8_t ID, const char* charset, bool EFALonly) {
  Add(TCharSet{codepage, ID, charset, EFALonly});
}

std::string TCharSetList::CodePage2Charset(uint16_t Codepage) const {
  // Each code page occurs in only one row, so the first match is the only one.
  for (int32_t i = 0; i < Count(); ++i)
    if (FList[i].codepage == Codepage) return FList[i].charset;
  return {};
}

uint8_t TCharSetList::CodePage2ID(uint16_t Codepage) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (FList[i].codepage == Codepage) return FList[i].ID;
  // No row has ID 0, so 0 can only mean the code page is unknown.
  return 0;
}

namespace {

// The comparison folds ASCII a to z only, so "utf-8" matches "UTF-8". Other bytes must be
// identical.
bool EqualsUpperCased(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (up(a[i]) != up(b[i])) return false;
  return true;
}

}  // namespace

uint16_t TCharSetList::Charset2CodePage(std::string_view charset) const {
  // An empty name gives 0 at once; no row has code page 0.
  if (charset.empty()) return 0;
  for (int32_t i = 0; i < Count(); ++i)
    if (EqualsUpperCased(FList[i].charset, charset)) return FList[i].codepage;
  return 0;
}

TCodePageDBFList::TCodePageDBFList() {
  // Code pages 737, 862, 866, 10000, 10006, 10007 and 10029 appear here but have no row in
  // CharSetList, so looking them up there gives an empty name and ID 0.
  for (uint16_t cp : {1252, 1250, 1256, 1251, 1253, 1255, 1254, 950, 936, 932, 949, 874, 437, 850, 852, 857, 860, 861,
                      863, 865, 737, 862, 866, 10000, 10006, 10007, 10029})
    AddCodePage(cp);
}

// Both tables are built during static initialization. A static initializer in another translation
// unit that reads them depends on initialization order.
const TCharSetList CharSetList;
const TCodePageDBFList CodePageDBFList;

}  // namespace lumo
