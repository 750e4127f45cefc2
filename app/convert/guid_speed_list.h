// The speeds of one road link, and the list of them sorted by the link's osid.
#pragma once

#include <cstdint>

#include "app/convert/guid.h"
#include "app/convert/guid_order.h"
#include "lumo/lumo_baselist.h"

namespace quillmere {

// Speeds in whole mph, 0 meaning none: index 0 the indicative speed limit,
// 1 to 8 the Monday-to-Friday averages (4-7, 7-9, 9-12, 12-14, 14-16, 16-19,
// 19-22, 22-4 o'clock), 9 to 14 the Saturday-and-Sunday averages (4-7, 7-10,
// 10-14, 14-19, 19-22, 22-4 o'clock).
struct TSpeedItem {
  TGUID osid;
  uint8_t Speeds[15];
};
static_assert(sizeof(TSpeedItem) <= 48, "speed records stay small");

// Sorted by osid alone; duplicates allowed.
class TSpeedItemList final : public lumo::TBaseListSort<TSpeedItem> {
 public:
  bool IsEqual(const TSpeedItem& a, const TSpeedItem& b) const override { return a.osid == b.osid; }
  bool IsLess(const TSpeedItem& a, const TSpeedItem& b) const override { return GUIDLess(a.osid, b.osid); }
  bool IsGreater(const TSpeedItem& a, const TSpeedItem& b) const override { return GUIDGreater(a.osid, b.osid); }

  // Every item of one osid, on the sorted list.
  TIndexRange IndexRange(const TGUID& osid) const { return OsidRange<TSpeedItemList, TSpeedItem>(*this, osid); }
};

}  // namespace quillmere
