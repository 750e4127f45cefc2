// Buckets over a list sorted by osid, by the leading bits of the osid: a
// lookup searches the few neighbouring items of one bucket instead of halving
// the whole list, which on a list of millions saves most of the cache misses.
// The index takes about one int32 per eight items.
#pragma once

#include <cstdint>
#include <vector>

#include "app/convert/guid.h"
#include "app/convert/guid_order.h"

namespace quillmere {

class TOsidIndex {
 public:
  // Indexes list, which must be sorted by osid and stay unchanged while used.
  template <class TList>
  void Build(const TList& list) {
    const int32_t count = list.Count();
    int bits = 0;
    while (bits < 24 && (int64_t{1} << bits) * 8 < count) ++bits;
    FShift = 32 - bits;
    const size_t buckets = size_t{1} << bits;
    FStarts.assign(buckets + 1, count);
    int32_t i = 0;
    for (size_t k = 0; k < buckets; ++k) {
      while (i < count && Bucket(list.Items(i).osid) < k) ++i;
      FStarts[k] = i;
    }
  }

  // Every item of list (the one indexed) with this osid.
  template <class TList>
  TIndexRange Range(const TList& list, const TGUID& osid) const {
    const size_t k = Bucket(osid);
    int32_t lo = FStarts[k], hi = FStarts[k + 1];
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (GUIDLess(list.Items(mid).osid, osid)) lo = mid + 1;
      else hi = mid;
    }
    int32_t last = lo;
    const int32_t end = FStarts[k + 1];
    while (last < end && list.Items(last).osid == osid) ++last;
    return {lo, last};
  }

 private:
  int FShift = 32;
  std::vector<int32_t> FStarts = {0, 0};

  size_t Bucket(const TGUID& osid) const { return static_cast<size_t>(uint64_t{osid.D1} >> FShift); }
};

}  // namespace quillmere
