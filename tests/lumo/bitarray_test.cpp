/*
 * Exercises TBitArray, a resizable bit array whose Words() are 32-bit, and TIntegerList, including
 * filling a list from a bit array. The tests check four things: bits at or above Size stay clear
 * through resizing and negation; sizes outside 0..MaxSize and two-array operations on unequal
 * sizes throw EBitArrayError without changing the size; where OpenBitOffset starts its search; and
 * which bits SetFromBitArray keeps. SetBits and Items flatten either object into a std::vector, so
 * a whole result is checked in one expectation.
 */
#include "lumo/lumo_bitarray.h"

#include <gtest/gtest.h>

#include <vector>

#include "lumo/lumo_integerlist.h"

using namespace lumo;

namespace {

// Reads each index below Size through operator[] and collects the true ones in ascending order.
std::vector<int> SetBits(const TBitArray& b) {
  std::vector<int> v;
  for (int64_t i = 0; i < b.Size(); ++i)
    if (b[i]) v.push_back(static_cast<int>(i));
  return v;
}

// Copies the entries in list order, so an expectation checks both contents and order.
std::vector<int32_t> Items(const TIntegerList& l) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < l.Count(); ++i) v.push_back(l[i]);
  return v;
}

}  // namespace

// Every operation on two zero-size arrays must succeed without throwing and still leave no bits
// and no storage words.
TEST(BitArray, EmptyArray) {
  TBitArray a, b;
  EXPECT_EQ(a.CountTrue(), 0);
  EXPECT_EQ(a.CountFalse(), 0);
  EXPECT_EQ(a.OpenBit(), 0);
  a.Assign(b);
  a.P_And(b);
  a.P_Or(b);
  a.P_Not();
  a.SetAllTrue();
  a.SetAllFalse();
  EXPECT_EQ(a.Size(), 0);
  EXPECT_TRUE(a.Words().empty());
}

// Shrinking to 20 drops the true bits 20..32, and growing back to 40 must not bring them back: 20
// true bits and OpenBit 20 show the tail was cleared, and 40 bits take 2 words of 32.
TEST(BitArray, ResizingKeepsBitsAboveSizeClear) {
  TBitArray a(33);
  a.SetAllTrue();
  EXPECT_EQ(a.CountTrue(), 33);
  EXPECT_EQ(a.OpenBit(), 33);
  a.SetSize(20);
  EXPECT_EQ(a.CountTrue(), 20);
  a.SetSize(40);
  EXPECT_EQ(a.CountTrue(), 20);
  EXPECT_EQ(a.OpenBit(), 20);
  EXPECT_EQ(a.Words().size(), 2u);
  a.SetAll(false);
  EXPECT_EQ(a.CountFalse(), 40);

  // SetBit past the end grows the array to index plus one (100 gives 101), OpenBit is 0 because
  // bit 0 is still false, and SetBit2 leaves an index past the end alone.
  TBitArray g;
  g.SetBit(100, true);
  EXPECT_EQ(g.Size(), 101);
  EXPECT_EQ(g.CountTrue(), 1);
  EXPECT_EQ(g.OpenBit(), 0);
  EXPECT_TRUE(g[100]);
  EXPECT_FALSE(g[101]);  // outside the array
  g.SetBit2(200, true);  // no growth
  EXPECT_EQ(g.Size(), 101);
  g.SetBit(100, false);
  EXPECT_EQ(g.CountTrue(), 0);
}

TEST(BitArray, SizeLimitAndMismatches) {
  TBitArray a(10);
  try {
    // MaxSize + 1 is rejected with this message, and the size stays 10.
    a.SetSize(TBitArray::MaxSize + 1);
    FAIL();
  } catch (const EBitArrayError& e) {
    EXPECT_EQ(e.Message(), "TBitArray: Index out of range");
  }
  EXPECT_EQ(a.Size(), 10);
  // Setting bit MaxSize would need size MaxSize + 1, so it throws like SetSize does.
  EXPECT_THROW(a.SetBit(TBitArray::MaxSize, true), EBitArrayError);
  EXPECT_THROW(a.SetBit(-1, true), EBitArrayError);
  EXPECT_THROW(a.SetSize(-1), EBitArrayError);
  EXPECT_EQ(a.Size(), 10);

  TBitArray b(11);
  try {
    // Assign, P_And and P_Or all require equal sizes; 10 against 11 throws.
    a.Assign(b);
    FAIL();
  } catch (const EBitArrayError& e) {
    EXPECT_EQ(e.Message(), "TBitArray: Not the same size");
  }
  EXPECT_THROW(a.P_And(b), EBitArrayError);
  EXPECT_THROW(a.P_Or(b), EBitArrayError);
}

TEST(BitArray, FillingFromArraysAndRoutes) {
  TBitArray a;
  // The result has one bit per entry; of these four entries bits 2 and 3 end up set.
  a.SetFromIntegerArray({5, 0, 7, -1});
  EXPECT_EQ(a.Size(), 4);
  EXPECT_EQ(SetBits(a), (std::vector<int>{2, 3}));
  // An empty input still yields a one-bit array with bit 0 clear, not an empty array.
  a.SetFromIntegerArray({});
  EXPECT_EQ(a.Size(), 1);
  EXPECT_FALSE(a[0]);

  TBitArray r;
  TRoute route;
  route.links = {3, -5};
  // The sign of a link is dropped: -5 sets bit 5, and the size becomes the largest magnitude plus
  // one, 6.
  r.SetFromTRoute(route);
  EXPECT_EQ(r.Size(), 6);
  EXPECT_EQ(SetBits(r), (std::vector<int>{3, 5}));
}

TEST(BitArray, OpenBitSearch) {
  TBitArray a(64);
  a.SetAllTrue();
  // With no clear bit from the start onward the result equals Size, 64.
  EXPECT_EQ(a.OpenBitOffset(40), 64);
  a.SetBit(33, false);
  EXPECT_EQ(a.OpenBitOffset(40), 33);  // the search starts at the word of 40
  // Starting at Size finds nothing and returns Size.
  EXPECT_EQ(a.OpenBitOffset(64), 64);
  a.SetBit(3, false);
  EXPECT_EQ(a.OpenBit(), 3);
  // Starting at 32 skips word 0, so the clear bit 3 is passed over and 33 is found.
  EXPECT_EQ(a.OpenBitOffset(32), 33);
}

TEST(BitArray, LogicAndCopies) {
  TBitArray a(40);
  a.SetBit(0, true);
  a.SetBit(39, true);
  // Negation covers only bits below Size: of 40 bits with 0 and 39 set, 38 become true.
  a.P_Not();
  EXPECT_FALSE(a[0]);
  EXPECT_FALSE(a[39]);
  EXPECT_TRUE(a[1]);
  EXPECT_TRUE(a[38]);
  EXPECT_EQ(a.CountTrue(), 38);
  EXPECT_EQ(a.Words()[1], 0x7Fu);  // bits above Size stay clear

  TBitArray b(40);
  b.SetBit(1, true);
  b.SetBit(0, true);
  TBitArray c(40);
  c.Assign(a);
  // a holds bits 1..38, so AND with b {0,1} keeps 1, and OR with b adds 0 back.
  c.P_And(b);
  EXPECT_EQ(SetBits(c), (std::vector<int>{1}));
  c.P_Or(b);
  EXPECT_EQ(SetBits(c), (std::vector<int>{0, 1}));

  TBitArray v(3);
  // Clone resizes the target to the source's size (3 becomes 40) before copying, unlike Assign.
  a.Clone(v);
  EXPECT_EQ(v.Size(), 40);
  EXPECT_EQ(v.CountTrue(), 38);
}

TEST(IntegerList, OwnOperations) {
  TIntegerList l;
  for (int32_t i : {0, 5, 0, 0, 3}) l.Add(i);
  // Zero entries are removed and the others keep their order.
  l.RemoveBlanks();
  EXPECT_EQ(Items(l), (std::vector<int32_t>{5, 3}));
  TIntegerList empty;
  empty.RemoveBlanks();
  // An empty list counts as all negative.
  EXPECT_TRUE(empty.AllNegative());

  TIntegerList n;
  for (int32_t i : {-1, 0, -5}) n.Add(i);
  // Zero does not break AllNegative; only the positive 1 does.
  EXPECT_TRUE(n.AllNegative());
  n.Add(1);
  EXPECT_FALSE(n.AllNegative());

  TIntegerList s;
  s.Add(5);
  s.Add(-3);
  // Adding 5 then -3 leaves the list flagged unsorted until Sort runs.
  EXPECT_FALSE(s.Sorted());
  s.Sort();
  EXPECT_EQ(Items(s), (std::vector<int32_t>{-3, 5}));
  EXPECT_EQ(s.IndexOf(-3), 0);
}

TEST(IntegerList, SetFromBitArray) {
  TBitArray b(10);
  b.SetBit(0, true);
  b.SetBit(3, true);
  b.SetBit(9, true);
  TIntegerList l;
  l.Add(77);
  // The previous 77 is replaced by the indices of set bits, but index 0 is left out: bits {0,3,9}
  // give {3,9}.
  l.SetFromBitArray(&b);
  EXPECT_EQ(Items(l), (std::vector<int32_t>{3, 9}));
  EXPECT_TRUE(l.Sorted());

  // A null array leaves the list as it was.
  l.SetFromBitArray(nullptr);
  EXPECT_EQ(Items(l), (std::vector<int32_t>{3, 9}));
  TBitArray one(1);
  one.SetBit(0, true);
  // An array whose only set bit is 0, or an empty array, empties the list.
  l.SetFromBitArray(&one);
  EXPECT_EQ(l.Count(), 0);
  TBitArray none;
  l.Add(4);
  l.SetFromBitArray(&none);
  EXPECT_EQ(l.Count(), 0);

  // A list that was not in order stays so: the bits come in ascending order but
  // nothing sets the flag.
  TIntegerList u;
  u.Add(2);
  u.Add(1);
  u.SetFromBitArray(&b);
  EXPECT_FALSE(u.Sorted());
  // IndexOf still finds 9 at position 1 of the list flagged unsorted.
  EXPECT_EQ(u.IndexOf(9), 1);
}
