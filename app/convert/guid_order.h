// The order of the UUID-keyed lists and the range of one osid's items in them.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "app/convert/guid.h"

namespace quillmere {

namespace guid_detail {
// The last 8 bytes as one number, first byte most significant.
inline uint64_t Tail(const TGUID& g) {
  uint64_t v;
  std::memcpy(&v, g.D4, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}
}  // namespace guid_detail

// The order of UUIDs field by field (D1, D2, D3 unsigned, then D4 byte by byte):
// the order of their canonical texts and of their big-endian bytes.
inline bool GUIDLess(const TGUID& a, const TGUID& b) {
  if (a.D1 != b.D1) return a.D1 < b.D1;
  if (a.D2 != b.D2) return a.D2 < b.D2;
  if (a.D3 != b.D3) return a.D3 < b.D3;
  return guid_detail::Tail(a) < guid_detail::Tail(b);
}
inline bool GUIDGreater(const TGUID& a, const TGUID& b) { return GUIDLess(b, a); }

// The index range [First, Last) of the items of a sorted list whose osid is
// `osid`; empty (First == Last == -1) when there is none.
struct TIndexRange {
  int32_t First = -1;
  int32_t Last = -1;
  bool Empty() const { return First == Last; }
  int32_t Size() const { return Last - First; }
};

template <class TList, class TItem>
TIndexRange OsidRange(const TList& list, const TGUID& osid) {
  TItem probe{};
  probe.osid = osid;
  const int32_t hit = list.IndexOf(probe);
  if (hit < 0) return {};
  int32_t first = hit, last = hit + 1;
  while (first > 0 && list.Items(first - 1).osid == osid) --first;
  while (last < list.Count() && list.Items(last).osid == osid) ++last;
  return {first, last};
}

}  // namespace quillmere
