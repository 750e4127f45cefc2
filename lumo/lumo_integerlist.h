// The sorted list of 32-bit signed integers, ordered by value.
#pragma once

#include <cstdint>

#include "lumo/lumo_baselist.h"
#include "lumo/lumo_bitarray.h"

namespace lumo {

class TIntegerList : public TBaseListSort<int32_t> {
 public:
  bool IsEqual(const int32_t& a, const int32_t& b) const override { return a == b; }
  bool IsLess(const int32_t& a, const int32_t& b) const override { return a < b; }
  bool IsGreater(const int32_t& a, const int32_t& b) const override { return a > b; }

  // Deletes every item equal to 0; the others keep their order.
  void RemoveBlanks();
  // Replaces the items by the numbers of the set bits of BA from 1 up, ascending;
  // nothing when BA is null. A set bit above 2147483647 cannot be an item and
  // raises EBitArrayError "TBitArray: Index out of range" (the list is then empty).
  void SetFromBitArray(const TBitArray* BA);
  // True when no item is greater than 0.
  bool AllNegative() const;
};

}  // namespace lumo
