/*
 * Tests the growable list TBaseList and its ordered subclass TBaseListSort through small lists
 * whose contents and capacities are checked after each call. IntList and RecList supply the three
 * comparisons the ordered list needs, and RecList compares by key alone so that tests can see
 * which of several equal items a call returns. The Sorted flag is followed across Add, Insert,
 * SetItem, Shuffle and Sort, because IndexOf takes a binary search while it is set and a linear
 * scan otherwise. Further tests cover refused duplicates, the reverse index written by Sort, and
 * selection sorting done in steps.
 */
#include "lumo/lumo_baselist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lumo;

namespace {

// The three comparisons the ordered list needs for sorting, searching and tracking its Sorted
// flag.
class IntList : public TBaseListSort<int32_t> {
 public:
  bool IsEqual(const int32_t& a, const int32_t& b) const override { return a == b; }
  bool IsLess(const int32_t& a, const int32_t& b) const override { return a < b; }
  bool IsGreater(const int32_t& a, const int32_t& b) const override { return a > b; }
};

// A record with a key and a payload, ordered by the key only.
struct Rec {
  int key = 0;
  std::string name;
};
// Equal keys count as equal items even with different names, which shows which of them MinValue
// and MaxValue pick.
class RecList : public TBaseListSort<Rec> {
 public:
  bool IsEqual(const Rec& a, const Rec& b) const override { return a.key == b.key; }
  bool IsLess(const Rec& a, const Rec& b) const override { return a.key < b.key; }
  bool IsGreater(const Rec& a, const Rec& b) const override { return a.key > b.key; }
};

template <typename L>
std::vector<int32_t> Items(const L& l) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < l.Count(); ++i) v.push_back(l[i]);
  return v;
}

IntList Make(std::initializer_list<int32_t> items) {
  IntList l;
  for (int32_t i : items) l.Add(i);
  return l;
}

}  // namespace

// Each growth is recorded: 4, 8, 12, then steps of 16 up to 76, then about a quarter more (76 + 19
// = 95, 95 + 23 = 118). A list preset to 100 grows to 125 on its 101st item.
TEST(BaseList, GrowthSteps) {
  TBaseList<int32_t> l;
  std::vector<int32_t> caps;
  for (int i = 0; i < 228; ++i) {
    int before = l.Capacity();
    EXPECT_EQ(l.Add(i), i);
    if (l.Capacity() != before) caps.push_back(l.Capacity());
  }
  EXPECT_EQ(caps, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118, 147, 183, 228}));

  TBaseList<int32_t> t;
  for (int i = 0; i < 13; ++i) t.Add(i);
  EXPECT_EQ(t.Capacity(), 28);

  TBaseList<int32_t> p;
  p.SetCapacity(100);
  for (int i = 0; i < 101; ++i) p.Add(i);
  EXPECT_EQ(p.Capacity(), 125);
  EXPECT_EQ(p.Count(), 101);
}

TEST(BaseList, SetItemAndInsertBeyondTheEnd) {
  TBaseList<int32_t> a;
  // Setting past the end grows the capacity to 32 on an empty list, or 64 for index 40. Every
  // skipped item is zero.
  a.SetItem(0, 7);
  EXPECT_EQ(a.Capacity(), 32);
  EXPECT_EQ(a.Count(), 1);

  TBaseList<int32_t> b;
  b.SetItem(40, 9);
  EXPECT_EQ(b.Capacity(), 64);
  EXPECT_EQ(b.Count(), 41);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(b[i], 0);
  EXPECT_EQ(b[40], 9);

  // A full list of 32: Add grows to 48, Insert at 32 to 64.
  TBaseList<int32_t> c, d;
  c.SetCapacity(32);
  d.SetCapacity(32);
  for (int i = 0; i < 32; ++i) {
    c.Add(i);
    d.Add(i);
  }
  c.Add(32);
  d.Insert(32, 32);
  EXPECT_EQ(c.Capacity(), 48);
  EXPECT_EQ(d.Capacity(), 64);
  EXPECT_EQ(d.Count(), 33);
  EXPECT_EQ(d[32], 32);

  // Insert at Count appends; beyond it leaves a gap of zero items.
  TBaseList<int32_t> e;
  e.SetCapacity(8);
  e.Add(5);
  e.Insert(3, 6);
  EXPECT_EQ(Items(e), (std::vector<int32_t>{5, 0, 0, 6}));
  e.Insert(4, 7);
  e.Insert(0, 1);
  EXPECT_EQ(Items(e), (std::vector<int32_t>{1, 5, 0, 0, 6, 7}));
}

TEST(BaseList, CapacityDeleteExtractClear) {
  TBaseList<int32_t> l;
  for (int i = 0; i < 10; ++i) l.Add(i);
  l.SetCapacity(32);
  // Shrinking down to the count keeps the items, and a negative capacity is ignored.
  l.SetCapacity(20);
  EXPECT_EQ(l.Count(), 10);
  EXPECT_EQ(l.Capacity(), 20);
  l.SetCapacity(-1);
  EXPECT_EQ(l.Capacity(), 20);
  // A capacity below the count cuts the count to match.
  l.SetCapacity(5);
  EXPECT_EQ(l.Count(), 5);
  EXPECT_EQ(l.Capacity(), 5);

  TBaseList<int32_t> abc;
  abc.Add(1);
  abc.Add(2);
  abc.Add(3);
  int cap = abc.Capacity();
  // Delete keeps the capacity, and Extract removes an item and returns it.
  abc.Delete(0);
  EXPECT_EQ(Items(abc), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(abc.Capacity(), cap);
  EXPECT_EQ(abc.Extract(1), 3);
  EXPECT_EQ(Items(abc), (std::vector<int32_t>{2}));
  EXPECT_EQ(abc.First(), 2);
  EXPECT_EQ(abc.Last(), 2);
  abc.Clear();
  EXPECT_TRUE(abc.IsEmpty());
  // Clear frees the storage as well as the items.
  EXPECT_EQ(abc.Capacity(), 0);
}

TEST(BaseList, StringsSurviveMovesAndCopies) {
  TBaseList<std::string> l;
  for (int i = 0; i < 40; ++i) l.Add("item " + std::to_string(i));
  l.Insert(1, "new");
  l.Delete(0);
  EXPECT_EQ(l[0], "new");
  EXPECT_EQ(l[1], "item 1");
  EXPECT_EQ(l.Last(), "item 39");
  TBaseList<std::string> c;
  c.Add("stale");
  // Clone replaces the stale contents of its target and copies the capacity too.
  l.Clone(c);
  EXPECT_EQ(c.Count(), l.Count());
  EXPECT_EQ(c.Capacity(), l.Capacity());
  EXPECT_EQ(c[5], l[5]);
}

TEST(BaseList, SwapAndShuffle) {
  TBaseList<int32_t> l;
  for (int i : {1, 2, 3, 4, 5}) l.Add(i);
  // With no arguments Swap reverses the whole list; with two it exchanges those positions.
  l.Swap();
  EXPECT_EQ(Items(l), (std::vector<int32_t>{5, 4, 3, 2, 1}));
  l.Swap(0, 4);
  EXPECT_EQ(Items(l), (std::vector<int32_t>{1, 4, 3, 2, 5}));
  TBaseList<int32_t> empty;
  empty.Swap();
  EXPECT_EQ(empty.Count(), 0);

  IntList s;
  for (int i = 0; i < 50; ++i) s.Add(i);
  EXPECT_TRUE(s.Sorted());
  // Shuffle always clears Sorted, even for the one-item list below, whose order cannot change.
  s.Shuffle();
  EXPECT_FALSE(s.Sorted());
  std::vector<int32_t> v = Items(s);
  std::sort(v.begin(), v.end());
  for (int i = 0; i < 50; ++i) ASSERT_EQ(v[i], i);

  IntList one = Make({7});
  one.Shuffle();
  EXPECT_EQ(one[0], 7);
  EXPECT_FALSE(one.Sorted());
}

TEST(BaseListSort, OrderFlagsAndSort) {
  IntList l = Make({3, 1});
  EXPECT_FALSE(l.Sorted());
  l.Sort();
  EXPECT_EQ(Items(l), (std::vector<int32_t>{1, 3}));
  EXPECT_TRUE(l.Sorted());
  // After a full Sort, SelectionSorted reports every item as placed.
  EXPECT_EQ(l.SelectionSorted(), 2);

  // Ascending adds, equal ones included, keep the list sorted.
  IntList a = Make({1, 2, 2, 5});
  EXPECT_TRUE(a.Sorted());
  // SetItem and Insert recheck the order only at the changed place.
  a.SetItem(1, 0);  // 1, 0 breaks the order
  EXPECT_FALSE(a.Sorted());
  IntList b = Make({1, 2, 5});
  b.Insert(1, 2);  // 1, 2, 2, 5: still in order
  EXPECT_TRUE(b.Sorted());
  b.Insert(1, 9);
  EXPECT_FALSE(b.Sorted());
}

TEST(BaseListSort, SortsLargeListsInEveryStartingOrder) {
  for (int mode = 0; mode < 3; ++mode) {
    IntList l;
    const int n = 5000;
    // The three modes are descending values, scattered values from (i*7919)%1009 with many
    // repeats, and all values equal.
    for (int i = 0; i < n; ++i) l.Add(mode == 0 ? n - i : mode == 1 ? (i * 7919) % 1009 : 4);
    l.Sort();
    for (int i = 1; i < n; ++i) ASSERT_LE(l[i - 1], l[i]) << "mode " << mode;
    EXPECT_TRUE(l.Sorted());
  }
}

TEST(BaseListSort, IndexOf) {
  IntList l = Make({1, 2, 2, 2, 3});
  // With Sorted set, the binary search returns the first matching probe, here the middle index 2,
  // not the lowest 2.
  EXPECT_EQ(l.IndexOf(2), 2);
  EXPECT_EQ(l.IndexOf(4), -1);
  IntList same = Make({2, 2, 2, 2});
  EXPECT_EQ(same.IndexOf(2), 1);  // the first probe of the binary search
  same.Add(1);                     // clears Sorted
  EXPECT_EQ(same.IndexOf(2), 0);   // linear scan: the lowest index
  EXPECT_EQ(same.IndexOf(1), 4);
  IntList empty;
  EXPECT_EQ(empty.IndexOf(0), -1);
}

TEST(BaseListSort, RefusedDuplicates) {
  IntList l;
  l.SetAllowDuplicates(false);
  EXPECT_EQ(l.Add(2), 0);
  EXPECT_EQ(l.Add(3), 1);
  // A refused duplicate returns -1 and is not stored.
  EXPECT_EQ(l.Add(2), -1);
  EXPECT_EQ(l.Add(1), 2);  // appended at 2, then sorted
  EXPECT_EQ(Items(l), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(l.Sorted());
}

TEST(BaseListSort, ReverseIndex) {
  IntList l = Make({30, 10, 20});
  l.SetReverseIndex(true);
  l.Sort();
  EXPECT_EQ(Items(l), (std::vector<int32_t>{10, 20, 30}));
  // ReverseItems(i) gives the position before the sort of the item now at i: 10 was at 1, 20 at 2
  // and 30 at 0. A position past the end gives -1.
  EXPECT_EQ(l.ReverseItems(0), 1);
  EXPECT_EQ(l.ReverseItems(1), 2);
  EXPECT_EQ(l.ReverseItems(2), 0);
  EXPECT_EQ(l.ReverseItems(3), -1);

  // Three equal items swap ends: the sort is not stable.
  IntList e = Make({5, 5});
  e.Add(5);
  e.SetReverseIndex(true);
  e.Sort();  // sorted already, but the reverse index is missing: it runs
  EXPECT_EQ(e.ReverseItems(0), 2);
  EXPECT_EQ(e.ReverseItems(1), 1);
  EXPECT_EQ(e.ReverseItems(2), 0);
  // Without the flag the last reverse index stays readable.
  e.SetReverseIndex(false);
  EXPECT_EQ(e.ReverseItems(0), 2);
}

TEST(BaseListSort, SelectionSortInSteps) {
  IntList l = Make({3, 1, 2});
  // Each call places at most its count of further smallest items at the front. Sorted is set once
  // all are placed.
  l.SelectionSortN(1);
  EXPECT_EQ(Items(l), (std::vector<int32_t>{1, 3, 2}));
  EXPECT_EQ(l.SelectionSorted(), 1);
  EXPECT_FALSE(l.Sorted());
  l.SelectionSortN(5);
  EXPECT_EQ(Items(l), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(l.SelectionSorted(), 3);
  EXPECT_TRUE(l.Sorted());
}

TEST(BaseListSort, DuplicatesUniqueMinMax) {
  IntList d = Make({2, 1, 2, 3, 1});
  // Returns true when something was removed, and leaves the list sorted.
  EXPECT_TRUE(d.RemoveDuplicates());
  EXPECT_EQ(Items(d), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_FALSE(d.RemoveDuplicates());

  IntList u = Make({3, 1, 2});
  // Sorts the list and reports whether no two items are equal.
  EXPECT_TRUE(u.Unique());
  EXPECT_EQ(Items(u), (std::vector<int32_t>{1, 2, 3}));
  u.Add(3);
  EXPECT_FALSE(u.Unique());

  RecList r;
  r.Add({5, "a"});
  r.Add({9, "first"});
  r.Add({9, "second"});
  r.Add({1, "low"});
  EXPECT_FALSE(r.Sorted());
  // On an unsorted list MaxValue returns the first of equal maxima. After Sort only the key is
  // checked, since Sort can reorder equal items.
  EXPECT_EQ(r.MaxValue().name, "first");
  EXPECT_EQ(r.MinValue().name, "low");
  r.Sort();
  EXPECT_EQ(r.MaxValue().key, 9);
  EXPECT_EQ(r.MinValue().name, "low");
  // The search compares keys only, so a record with an empty name finds the key-5 record.
  EXPECT_EQ(r[r.IndexOf({5, ""})].name, "a");
}

TEST(BaseListSort, EqualLists) {
  IntList a, b;
  EXPECT_TRUE(a.EqualLists(b));
  a.Add(1);
  EXPECT_FALSE(a.EqualLists(b));
  b.Add(1);
  EXPECT_TRUE(a.EqualLists(b));
  TBaseList<int32_t> plain;
  plain.Add(2);
  // A plain list with other contents compares unequal.
  EXPECT_FALSE(a.EqualLists(plain));
}
