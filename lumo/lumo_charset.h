// The table that ties a Windows code page to the two ways the MapInfo formats name
// a character set (the libraries' character-set number and the MIF "Charset"
// name), and the list of code pages for DBF output. Both are built once and only
// read afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lumo/lumo_baselist.h"

namespace lumo {

struct TCharSet {
  uint16_t codepage = 0;
  uint8_t ID = 0;
  std::string charset;
  bool EFALonly = false;  // only the extended TAB output can carry it
};

class TCharSetList : public TBaseList<TCharSet> {
 public:
  // The full table of 36 character sets, in order.
  TCharSetList();

  // The MIF name of the first entry with Codepage; empty when none.
  std::string CodePage2Charset(uint16_t Codepage) const;
  // The character-set number of the first entry with Codepage; 0 when none.
  uint8_t CodePage2ID(uint16_t Codepage) const;
  // The code page of the first entry whose name equals charset, ASCII letters
  // compared without case; 0 when none.
  uint16_t Charset2CodePage(std::string_view charset) const;

 private:
  void AddCharSet(uint16_t codepage, uint8_t ID, const char* charset, bool EFALonly);
};

class TCodePageDBFList : public TBaseList<uint16_t> {
 public:
  // The 27 code pages that have a dBASE language driver, in order.
  TCodePageDBFList();

  bool IsCodePageAccepted(uint16_t) const { return true; }
  void AddCodePage(uint16_t CodePage) {
    if (IsCodePageAccepted(CodePage)) Add(CodePage);
  }
};

extern const TCharSetList CharSetList;
extern const TCodePageDBFList CodePageDBFList;

}  // namespace lumo
