// The 128-bit UUID record that keys the speed and restriction lists, and its
// text form "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quillmere {

struct TGUID {
  uint32_t D1;
  uint16_t D2;
  uint16_t D3;
  uint8_t D4[8];  // the last two groups, in text order

  // Equal in all 128 bits.
  friend bool operator==(const TGUID& a, const TGUID& b) { return std::memcmp(&a, &b, sizeof(TGUID)) == 0; }
};
static_assert(sizeof(TGUID) == 16, "TGUID is a 16-byte key");

// Parses "{8-4-4-4-12}" hexadecimal text (either letter case). Anything else
// raises lumo::EConvertError with NotAGuidMessage(text). Allocates nothing unless it raises.
TGUID StringToGUID(std::string_view text);

// The error text for a text that is no GUID: the text in single quotes and why.
std::string NotAGuidMessage(std::string_view text);

// The canonical text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string GUIDToString(const TGUID& guid);

}  // namespace quillmere
