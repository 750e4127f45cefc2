/*
 * Maps an NGD restriction text to its kind by scanning a fixed table of seven texts in order,
 * comparing each whole and case-sensitively.
 */
#include "app/convert/restrictions.h"

namespace quillmere {

TRestrictionType StrToRestrictionType(std::string_view text) {
  static constexpr struct {
    std::string_view Text;
    TRestrictionType Type;
  } kinds[] = {
      {"Maximum Height", vrHeight},
      {"Maximum Width", vrWidth},
      {"Maximum Length", vrLength},
      {"Maximum Total Weight", vrWeight},
      {"Maximum Single Axle Weight", vrWeight1},
      {"Maximum Double Axle Weight", vrWeight2},
      {"Maximum Triple Axle Weight", vrWeight3},
  };
  for (const auto& k : kinds)
    if (text == k.Text) return k.Type;
  // Any other text, such as one differing only in case or spacing, gives vrUnknown.
  return vrUnknown;
}

}  // namespace quillmere
