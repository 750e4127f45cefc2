/*
 * Converts between the 16-byte TGUID record and its 38-character braced text. StringToGUID first
 * checks the fixed layout of braces and dashes. It then reads the five digit groups through Hex
 * and the HexTable lookup, and every kind of bad input raises the same error text. GUIDToString
 * writes the groups back in upper case.
 */
#include "app/convert/guid.h"

#include <array>

#include "lumo/lumo_exceptions.h"

namespace quillmere {

namespace {

// 0-15 for a hexadecimal digit, -1 for anything else, by byte value.
constexpr auto HexTable = [] {
  std::array<int8_t, 256> t{};
  t.fill(-1);
  for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] = static_cast<int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
  return t;
}();

// Reads `digits` hexadecimal digits at `at`; false when one is not a digit.
bool Hex(std::string_view text, size_t at, int digits, uint64_t& value) {
  value = 0;
  int8_t bad = 0;
  for (int i = 0; i < digits; ++i) {
    const int8_t v = HexTable[static_cast<unsigned char>(text[at + static_cast<size_t>(i)])];
    // -1 has every bit set, so one bad digit leaves `bad` negative whatever follows; the & 15
    // keeps the shift defined even for that digit.
    bad |= v;  // negative once any digit is not one
    value = value << 4 | static_cast<uint64_t>(v & 15);
  }
  return bad >= 0;
}

[[noreturn]] void NotAGuid(std::string_view text) { throw lumo::EConvertError(NotAGuidMessage(text)); }

}  // namespace

std::string NotAGuidMessage(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid GUID value";
}

TGUID StringToGUID(std::string_view text) {
  // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
  // 0        9    14   19   24          37
  if (text.size() != 38 || text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' ||
      text[24] != '-' || text[37] != '}')
    NotAGuid(text);
  TGUID g;
  uint64_t d1, d2, d3, d4a, d4b;
  if (!Hex(text, 1, 8, d1) || !Hex(text, 10, 4, d2) || !Hex(text, 15, 4, d3) || !Hex(text, 20, 4, d4a) ||
      !Hex(text, 25, 12, d4b))
    NotAGuid(text);
  g.D1 = static_cast<uint32_t>(d1);
  g.D2 = static_cast<uint16_t>(d2);
  g.D3 = static_cast<uint16_t>(d3);
  // A fourth group "89AB" gives d4a 0x89AB: 0x89 goes to D4[0] and 0xAB to D4[1]. The twelve-digit
  // group fills D4[2] to D4[7] from its top byte (shift 40) down to its lowest.
  g.D4[0] = static_cast<uint8_t>(d4a >> 8);
  g.D4[1] = static_cast<uint8_t>(d4a);
  for (int i = 0; i < 6; ++i) g.D4[2 + i] = static_cast<uint8_t>(d4b >> (40 - 8 * i));
  return g;
}

std::string GUIDToString(const TGUID& g) {
  static constexpr char digits[] = "0123456789ABCDEF";
  // Prefilled with dashes, so positions 9, 14, 19 and 24 need no writing; put fills each group
  // from its last digit backwards.
  std::string s(38, '-');
  s.front() = '{';
  s.back() = '}';
  const auto put = [&](size_t at, uint64_t value, int n) {
    for (int i = n - 1; i >= 0; --i, value >>= 4) s[at + static_cast<size_t>(i)] = digits[value & 15];
  };
  put(1, g.D1, 8);
  put(10, g.D2, 4);
  put(15, g.D3, 4);
  put(20, static_cast<uint64_t>(g.D4[0]) << 8 | g.D4[1], 4);
  uint64_t tail = 0;
  for (int i = 2; i < 8; ++i) tail = tail << 8 | g.D4[i];
  put(25, tail, 12);
  return s;
}

}  // namespace quillmere
