// Vehicle restrictions of road links: their kind, the record, the list sorted
// by the link's osid, and the mapping of the NGD restriction texts.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/convert/guid.h"
#include "app/convert/guid_order.h"
#include "lumo/lumo_baselist.h"

namespace quillmere {

enum TRestrictionType : uint8_t {
  vrUnknown = 0,  // a text that names none of the kinds below
  vrHeight = 1,   // maximum height (m)
  vrWidth = 2,    // maximum width (m)
  vrWeight = 3,   // maximum total weight (t)
  vrWeight1 = 4,  // maximum single axle weight (t)
  vrWeight2 = 5,  // maximum double axle weight (t)
  vrWeight3 = 6,  // maximum triple axle weight (t)
  vrLength = 7,   // maximum length (m)
};

struct TVehicleRestriction {
  TGUID osid;
  TRestrictionType RestrictionType;
  double Value;  // metres or tonnes, as the input gives it
};
static_assert(sizeof(TVehicleRestriction) <= 32, "restriction records stay small");

// Sorted by osid alone; duplicates allowed (a link may hold several kinds).
class TVehicleRestrictionList final : public lumo::TBaseListSort<TVehicleRestriction> {
 public:
  bool IsEqual(const TVehicleRestriction& a, const TVehicleRestriction& b) const override {
    return a.osid == b.osid;
  }
  bool IsLess(const TVehicleRestriction& a, const TVehicleRestriction& b) const override {
    return GUIDLess(a.osid, b.osid);
  }
  bool IsGreater(const TVehicleRestriction& a, const TVehicleRestriction& b) const override {
    return GUIDGreater(a.osid, b.osid);
  }

  // Every restriction of one osid, on the sorted list.
  TIndexRange IndexRange(const TGUID& osid) const {
    return OsidRange<TVehicleRestrictionList, TVehicleRestriction>(*this, osid);
  }
};

// The kind named by an NGD restriction text ("Maximum Height" and so on); an
// exact, case-sensitive match of the whole text, else vrUnknown.
TRestrictionType StrToRestrictionType(std::string_view text);

}  // namespace quillmere
