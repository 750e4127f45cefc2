/*
 * Checks TRandom's generator through Draw, which recovers the 32-bit state from NextDouble. From
 * state s, the next state is s * 134775813 + 1 modulo 2^32, and NextDouble returns the new state
 * divided by 2^32. The tests pin the starting sequence, NextInt's truncation, seeding by the low
 * 32 bits, the range of draws and the largest possible draw.
 */
#include "lumo/lumo_random.h"

#include <gtest/gtest.h>

#include <vector>

using lumo::TRandom;

namespace {
// The state behind NextDouble is exactly NextDouble * 2^32.
uint32_t Draw(TRandom& r) { return static_cast<uint32_t>(r.NextDouble() * 4294967296.0); }
}  // namespace

TEST(Random, NewGeneratorSequence) {
  TRandom r;
  // A new generator starts from state 0: 0 * 134775813 + 1 = 1, then 1 * 134775813 + 1 =
  // 134775814.
  EXPECT_EQ(Draw(r), 1u);
  EXPECT_EQ(Draw(r), 134775814u);
  EXPECT_EQ(Draw(r), 3698175007u);
  EXPECT_EQ(Draw(r), 870078620u);

  TRandom d;
  // State 1 divided by 2^32.
  EXPECT_EQ(d.NextDouble(), 2.3283064365386963E-10);
}

TEST(Random, NextIntTruncatesTowardZero) {
  TRandom pos, neg;
  std::vector<int> p, n;
  for (int i = 0; i < 4; ++i) {
    p.push_back(pos.NextInt(10));
    n.push_back(neg.NextInt(-10));
  }
  // The draws times 10 divided by 2^32 give 0.0000000023, 0.31, 8.61 and 2.03, truncated to 0, 0,
  // 8 and 2.
  EXPECT_EQ(p, (std::vector<int>{0, 0, 8, 2}));
  EXPECT_EQ(n, (std::vector<int>{0, 0, -8, -2}));

  // 0 and 1 always give 0 but still advance the state.
  TRandom z;
  EXPECT_EQ(z.NextInt(0), 0);
  EXPECT_EQ(z.NextInt(1), 0);
  // Two NextInt calls used the first two states, so this is the third state of a fresh sequence.
  EXPECT_EQ(Draw(z), 3698175007u);
}

TEST(Random, SeedsUseTheLow32Bits) {
  TRandom a, b, c;
  // 2^32 has zero low bits, so b behaves like a new generator.
  b.SetSeed(4294967296LL);
  c.SetSeed(-1);  // like 4294967295
  TRandom d;
  d.SetSeed(4294967295LL);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Draw(a), Draw(b));
    EXPECT_EQ(Draw(c), Draw(d));
  }
}

TEST(Random, DrawsStayInRange) {
  TRandom m;
  for (int i = 0; i < 100000; ++i) {
    double v = m.NextDouble();
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
    int k = m.NextInt(7);
    ASSERT_GE(k, 0);
    ASSERT_LT(k, 7);
  }
}

TEST(Random, LargestDoubleStaysBelowOne) {
  // 134775813 is odd, so it has an inverse mod 2^32; step back from 2^32 - 1.
  uint64_t inv = 1;
  // Newton steps for the inverse modulo 2^32: each step doubles the correct low bits, so five
  // steps cover all 32.
  for (int i = 0; i < 5; ++i) inv = (inv * (2 - 134775813ULL * inv)) & 0xFFFFFFFFULL;
  // The state whose successor is 2^32 - 1, solved from s * 134775813 + 1 = 2^32 - 1.
  uint64_t prev = ((4294967295ULL - 1) * inv) & 0xFFFFFFFFULL;
  TRandom r;
  r.SetSeed(static_cast<int64_t>(prev));
  double v = r.NextDouble();
  // (2^32 - 1) / 2^32 is the largest value NextDouble can give.
  EXPECT_EQ(v, 0.9999999997671694);
  r.SetSeed(static_cast<int64_t>(prev));
  // 2147483647 * (2^32 - 1) / 2^32 is just under 2147483647, so it truncates to 2147483646.
  EXPECT_EQ(r.NextInt(2147483647), 2147483646);
}

TEST(Random, RandomizeGivesDifferentStarts) {
  TRandom a, b;
  a.Randomize();
  b.Randomize();
  std::vector<double> sa, sb;
  for (int i = 0; i < 3; ++i) {
    sa.push_back(a.NextDouble());
    sb.push_back(b.NextDouble());
  }
  EXPECT_NE(sa, sb);  // fails only if two draws of the source coincide
}
