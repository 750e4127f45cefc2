// The one list abstraction of the library.
//
// TBaseList<T>: a growable array holding values of T by value in one contiguous
// block. TBaseListSort<T>: also knows whether its items are in order, sorts them by
// quicksort, searches by binary search while in order (linearly otherwise), can
// refuse duplicates and can record where each item stood before the last sort. Its
// order comes from three predicates that every concrete list supplies.
//
// No operation checks an index: callers keep reads within 0 .. Count()-1 (writes
// through SetItem and Insert may go beyond Count and extend the list).
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "lumo/lumo_random.h"
#include "lumo/lumo_types.h"

namespace lumo {

template <typename T>
class TBaseList {
 public:
  TBaseList() = default;
  virtual ~TBaseList() = default;
  TBaseList(const TBaseList&) = default;
  TBaseList& operator=(const TBaseList&) = default;
  TBaseList(TBaseList&&) noexcept = default;
  TBaseList& operator=(TBaseList&&) noexcept = default;

  int32_t Capacity() const { return FCapacity; }
  int32_t Count() const { return FCount; }

  // Resizes the storage to exactly n slots (new slots hold T's zero value). A value
  // below Count drops the items from n on; a negative value changes nothing.
  void SetCapacity(int32_t n) {
    if (n < 0) return;
    if (n < FCount) FCount = n;
    const size_t slots = static_cast<size_t>(n);
    if (slots > FList.capacity()) FList.reserve(slots);
    FList.resize(slots);
    if (slots < FList.capacity()) FList.shrink_to_fit();
    FCapacity = n;
  }

  // A copy of item Index.
  T GetItem(int32_t Index) const { return FList[static_cast<size_t>(Index)]; }
  T Items(int32_t Index) const { return GetItem(Index); }
  T operator[](int32_t Index) const { return GetItem(Index); }

  // Stores Item at Index; beyond Capacity the storage grows to the next multiple of
  // 32 above Index, beyond Count the list extends to Index + 1.
  virtual void SetItem(int32_t Index, const T& Item) {
    T copy = Item;
    if (Index >= FCapacity) SetCapacity(RoundUp32(Index));
    FList[static_cast<size_t>(Index)] = std::move(copy);
    if (Index >= FCount) FCount = Index + 1;
  }

  // Appends Item and returns its index.
  virtual int32_t Add(const T& Item) {
    T copy = Item;
    if (FCount == FCapacity) Grow();
    FList[static_cast<size_t>(FCount)] = std::move(copy);
    return FCount++;
  }

  // Inserts Item at Index, moving Index .. Count-1 up by one. Beyond Count the gap
  // becomes items holding whatever the storage holds there.
  virtual void Insert(int32_t Index, const T& Item) {
    T copy = Item;
    if (Index >= FCapacity)
      SetCapacity(RoundUp32(Index));
    else if (FCount == FCapacity)
      Grow();
    if (Index < FCount) {
      std::move_backward(FList.begin() + Index, FList.begin() + FCount, FList.begin() + FCount + 1);
      FList[static_cast<size_t>(Index)] = std::move(copy);
      ++FCount;
    } else {
      FList[static_cast<size_t>(Index)] = std::move(copy);
      FCount = Index + 1;
    }
  }

  // Removes item Index, moving the items after it down by one. Capacity is kept.
  void Delete(int32_t Index) {
    --FCount;
    if (Index < FCount)
      std::move(FList.begin() + Index + 1, FList.begin() + FCount + 1, FList.begin() + Index);
    // A vacated slot of a type that owns resources owns nothing afterwards.
    if constexpr (!std::is_trivially_copyable_v<T>) FList[static_cast<size_t>(FCount)] = T{};
  }

  T Extract(int32_t Index) {
    T result = GetItem(Index);
    Delete(Index);
    return result;
  }

  // Releases the storage: Count 0, Capacity 0.
  void Clear() {
    std::vector<T>().swap(FList);
    FCount = 0;
    FCapacity = 0;
  }

  T First() const { return GetItem(0); }
  T Last() const { return GetItem(FCount - 1); }
  bool IsEmpty() const { return FCount == 0; }

  // Copies this list into the existing list v: v takes this list's Capacity and
  // Count and items 0 .. Count-1; nothing else of v changes.
  void Clone(TBaseList<T>& v) const {
    if (&v == this) return;
    v.FCapacity = FCapacity;
    v.FCount = FCount;
    v.FList.resize(static_cast<size_t>(FCapacity));
    std::copy(FList.begin(), FList.begin() + FCount, v.FList.begin());
  }

  // Reverses the order of the items.
  void Swap() {
    if (FCount > 0)
      for (int32_t i = 0; i <= (FCount - 1) / 2; ++i) Swap(i, FCount - 1 - i);
  }

  // Exchanges two items directly in the storage.
  void Swap(int32_t index1, int32_t index2) {
    if (index1 != index2) std::swap(FList[static_cast<size_t>(index1)], FList[static_cast<size_t>(index2)]);
  }

  // Fisher-Yates shuffle with a freshly seeded generator.
  virtual void Shuffle() {
    TRandom random;
    random.Randomize();
    for (int32_t i = FCount - 1; i >= 1; --i) {
      int32_t j = random.NextInt(i + 1);
      if (j != i) Swap(i, j);
    }
  }

 protected:
  // The storage, exactly Capacity() slots; the items are slots 0 .. Count()-1.
  std::vector<T> FList;

 private:
  int32_t FCapacity = 0;
  int32_t FCount = 0;

  // The smallest multiple of 32 above Index.
  static int32_t RoundUp32(int32_t Index) { return static_cast<int32_t>((static_cast<int64_t>(Index) + 32) & ~int64_t{31}); }

  void Grow() {
    int32_t delta = FCapacity > 64 ? FCapacity / 4 : (FCapacity > 8 ? 16 : 4);
    SetCapacity(FCapacity + delta);
  }
};

template <typename T>
class TBaseListSort : public TBaseList<T> {
  using Base = TBaseList<T>;

 public:
  TBaseListSort() = default;

  bool AllowDuplicates() const { return FAllowDuplicates; }
  void SetAllowDuplicates(bool value) { FAllowDuplicates = value; }
  // Writing only sets the flag; the next Sort builds the reverse index.
  bool ReverseIndex() const { return FReverseIndex; }
  void SetReverseIndex(bool value) { FReverseIndex = value; }
  bool Sorted() const { return FSorted; }
  int32_t SelectionSorted() const { return FSelectionSorted; }
  // Entry Index of the reverse index: the position the item now at Index held when
  // the last rebuilding Sort began; -1 beyond the reverse index's end.
  int32_t ReverseItems(int32_t Index) const { return GetReverse(Index); }

  // The order, supplied by the concrete list. It must be one consistent order:
  // IsGreater(a, b) exactly when IsLess(b, a); IsEqual when neither is less.
  virtual bool IsEqual(const T& a, const T& b) const = 0;
  virtual bool IsLess(const T& a, const T& b) const = 0;
  virtual bool IsGreater(const T& a, const T& b) const = 0;

  void SetItem(int32_t Index, const T& Item) override {
    Base::SetItem(Index, Item);
    CheckOrderAt(Index);
  }

  void Insert(int32_t Index, const T& Item) override {
    Base::Insert(Index, Item);
    CheckOrderAt(Index);
  }

  // Appends Item. Items added in ascending order keep Sorted at one comparison
  // each. With duplicates refused, an item already present gives -1 and changes
  // nothing; a new one is appended and the list sorted (the index returned is where
  // it was appended).
  int32_t Add(const T& Item) override {
    T copy = Item;
    if (FAllowDuplicates) {
      int32_t i = Base::Add(copy);
      if (FSorted && this->Count() > 1 && IsLess(this->FList[i], this->FList[i - 1])) Unsort();
      return i;
    }
    if (IndexOf(copy) != -1) return -1;
    int32_t i = Base::Add(copy);
    if (this->Count() > 1 && IsLess(this->FList[i], this->FList[i - 1])) Unsort();
    Sort();
    return i;
  }

  void Shuffle() override {
    Base::Shuffle();
    Unsort();
  }

  // Index of an item equal to Item, -1 when none: binary search while Sorted,
  // otherwise the lowest such index.
  int32_t IndexOf(const T& Item) const {
    if (FSorted) return BinarySearch(Item);
    for (int32_t i = 0; i < this->Count(); ++i)
      if (IsEqual(this->FList[i], Item)) return i;
    return -1;
  }

  // Quicksort unless the list is known to be in order (and, with ReverseIndex, the
  // reverse index is current).
  void Sort() {
    const int32_t count = this->Count();
    if (FSorted && (!FReverseIndex || static_cast<int32_t>(FReverseList.size()) == count)) return;
    if (FReverseIndex) {
      FReverseList.resize(static_cast<size_t>(count));
      for (int32_t i = 0; i < count; ++i) FReverseList[i] = i;
    }
    if (count > 1) QuickSort(0, count - 1);
    FSorted = true;
    FSelectionSorted = count;
  }

  void SelectionSort() { SelectionSortN(this->Count()); }

  // Up to N further steps of selection sort; the in-order prefix has
  // SelectionSorted() items. A long sort can be spread over many calls.
  void SelectionSortN(int32_t N) {
    const int32_t count = this->Count();
    int64_t steps = std::min<int64_t>(N, static_cast<int64_t>(count) - FSelectionSorted);
    for (int64_t step = 0; step < steps; ++step) {
      const int32_t s = FSelectionSorted;
      T m = this->FList[s];
      int32_t mi = s;
      for (int32_t i = s + 1; i < count; ++i)
        if (IsLess(this->FList[i], m)) {
          m = this->FList[i];
          mi = i;
        }
      if (mi != s) {
        T old = this->FList[s];
        SetItem(s, m);
        SetItem(mi, old);
      }
      FSelectionSorted = s + 1;
    }
    if (FSelectionSorted == count) FSorted = true;
  }

  // The greatest item (the first of several); the list must not be empty.
  T MaxValue() const {
    if (FSorted) return this->Last();
    int32_t r = 0;
    for (int32_t i = 1; i < this->Count(); ++i)
      if (IsGreater(this->FList[i], this->FList[r])) r = i;
    return this->GetItem(r);
  }

  // The smallest item (the first of several); the list must not be empty.
  T MinValue() const {
    if (FSorted) return this->First();
    int32_t r = 0;
    for (int32_t i = 1; i < this->Count(); ++i)
      if (IsLess(this->FList[i], this->FList[r])) r = i;
    return this->GetItem(r);
  }

  // Sorts, then deletes every item equal to its predecessor (the lowest of each
  // run stays). True when anything was deleted.
  bool RemoveDuplicates() {
    Sort();
    bool removed = false;
    for (int32_t i = this->Count() - 1; i >= 1; --i)
      if (IsEqual(this->FList[i], this->FList[i - 1])) {
        this->Delete(i);
        removed = true;
      }
    return removed;
  }

  // Sorts, then True when no two neighbours are equal.
  bool Unique() {
    Sort();
    for (int32_t i = this->Count() - 1; i >= 1; --i)
      if (IsEqual(this->FList[i], this->FList[i - 1])) return false;
    return true;
  }

  // True when List2 has the same Count and equal items in the same order.
  bool EqualLists(const TBaseList<T>& List2) const {
    if (List2.Count() != this->Count()) return false;
    for (int32_t i = 0; i < this->Count(); ++i)
      if (!IsEqual(List2.GetItem(i), this->FList[i])) return false;
    return true;
  }

 protected:
  int32_t GetReverse(int32_t Index) const {
    if (Index < 0 || Index >= static_cast<int32_t>(FReverseList.size())) return -1;
    return FReverseList[static_cast<size_t>(Index)];
  }

 private:
  TIntegerArray FReverseList;
  bool FSorted = true;
  bool FReverseIndex = false;
  bool FAllowDuplicates = true;
  int32_t FSelectionSorted = 0;

  void Unsort() {
    FSorted = false;
    FSelectionSorted = 0;
  }

  // Clears Sorted when the item at Index breaks the order with a neighbour.
  void CheckOrderAt(int32_t Index) {
    if (!FSorted) return;
    const auto& list = this->FList;
    if ((Index > 0 && IsGreater(list[Index - 1], list[Index])) ||
        (Index < this->Count() - 1 && IsGreater(list[Index], list[Index + 1])))
      Unsort();
  }

  // Among equal items the result is the first probe that meets one of them.
  int32_t BinarySearch(const T& Item) const {
    int32_t lo = 0;
    int32_t hi = this->Count() - 1;
    while (lo <= hi) {
      int32_t mid = static_cast<int32_t>((static_cast<uint32_t>(lo) + static_cast<uint32_t>(hi)) / 2);
      const T& probe = this->FList[static_cast<size_t>(mid)];
      if (IsEqual(probe, Item)) return mid;
      if (IsGreater(probe, Item))
        hi = mid - 1;
      else
        lo = mid + 1;
    }
    return -1;
  }

  // In-place quicksort (Hoare partitioning, middle pivot). Recurses into the left
  // part only and loops over the right part. Exchanges go through SetItem.
  void QuickSort(int32_t L, int32_t R) {
    do {
      int32_t I = L;
      int32_t J = R;
      const T P = this->FList[static_cast<size_t>((static_cast<uint32_t>(L) + static_cast<uint32_t>(R)) / 2)];
      do {
        while (IsLess(this->FList[static_cast<size_t>(I)], P)) ++I;
        while (IsGreater(this->FList[static_cast<size_t>(J)], P)) --J;
        if (I <= J) {
          if (I != J) {
            T itemI = this->FList[static_cast<size_t>(I)];
            T itemJ = this->FList[static_cast<size_t>(J)];
            SetItem(I, itemJ);
            SetItem(J, itemI);
            if (FReverseIndex) std::swap(FReverseList[static_cast<size_t>(I)], FReverseList[static_cast<size_t>(J)]);
          }
          ++I;
          --J;
        }
      } while (I <= J);
      if (L < J) QuickSort(L, J);
      L = I;
    } while (L < R);
  }
};

}  // namespace lumo
