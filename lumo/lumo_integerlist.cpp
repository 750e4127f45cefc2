/*
 * Adds three operations to the integer list: dropping zeros, refilling from the set bits of a bit
 * array, and a sign test over all items.
 */
#include "lumo/lumo_integerlist.h"

#include <bit>
#include <limits>

namespace lumo {

void TIntegerList::RemoveBlanks() {
  // Runs from the last index down, so that Delete only shifts items that have already been
  // checked.
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (IsEqual(FList[static_cast<size_t>(i)], 0)) Delete(i);
}

void TIntegerList::SetFromBitArray(const TBitArray* BA) {
  if (!BA) return;
  Clear();
  const std::vector<uint32_t>& words = BA->Words();
  constexpr int64_t largest = std::numeric_limits<int32_t>::max();
  // Reserves exactly the count of items that will be added; bit 0 is left out of that count.
  const int64_t count = BA->CountTrue() - (BA->GetBit(0) ? 1 : 0);
  if (count > largest) throw EBitArrayError("TBitArray: Index out of range");
  SetCapacity(static_cast<int32_t>(count));
  for (size_t w = 0; w < words.size(); ++w) {
    uint32_t bits = words[w];
    if (w == 0) bits &= ~1u;  // bit 0 never yields an item
    while (bits != 0) {
      // The lowest remaining set bit; for example, words[0] = 0b1011 with bit 0 masked gives items
      // 1 and 3, in that order.
      const int64_t i = static_cast<int64_t>(w) * 32 + std::countr_zero(bits);
      if (i > largest) {
        Clear();
        throw EBitArrayError("TBitArray: Index out of range");
      }
      Add(static_cast<int32_t>(i));
      bits &= bits - 1;
    }
  }
}

bool TIntegerList::AllNegative() const {
  // Zero is not greater than 0, so zeros pass; an empty list gives true.
  for (int32_t i = 0; i < Count(); ++i)
    if (FList[static_cast<size_t>(i)] > 0) return false;
  return true;
}

}  // namespace lumo
