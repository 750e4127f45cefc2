/*
 * Checks the equality operators of the point, part and route types, and the values of the shared
 * constants. Point comparison follows IEEE rules, so a NaN makes a point unequal to itself. Part
 * comparison looks only at the first Count points.
 */
#include "lumo/lumo_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace lumo;

namespace {
const double NaN = std::numeric_limits<double>::quiet_NaN();
}

TEST(Types, PointEqualityIsPlainIeee) {
  TFloatPoint p{1.5, -2};
  EXPECT_TRUE(p == p);
  EXPECT_FALSE(p != p);
  // IEEE treats 0 and -0.0 as equal, so these points compare equal.
  EXPECT_TRUE((TFloatPoint{0, 0} == TFloatPoint{-0.0, 0}));
  TFloatPoint n{NaN, 1};
  EXPECT_FALSE(n == n);
  EXPECT_TRUE(n != n);
  EXPECT_TRUE((TFloatPoint{1, 2} != TFloatPoint{1, 3}));
}

TEST(Types, PartEqualityComparesOnlyThePointsInUse) {
  TFloatPointArrayEx a, b;
  a.Pnt = {{1, 1}, {2, 2}};
  b.Pnt = {{9, 9}};
  // Count is 0 on both, so the differing Pnt contents are never compared.
  EXPECT_TRUE(a == b);  // Count 0 on both
  a.Count = 1;
  b.Pnt = {{1, 1}, {7, 7}, {8, 8}};
  b.Count = 1;
  EXPECT_TRUE(a == b);  // stale points beyond Count differ
  b.Count = 2;
  // With Count 2, b has a second point that a does not.
  EXPECT_TRUE(a != b);
  a.Count = 2;
  EXPECT_TRUE(a != b);  // second point differs

  TFloatPointArrayEx n;
  n.Pnt = {{0, 0}, {NaN, 0}};
  n.Count = 2;
  // A NaN among the counted points makes the part unequal to itself.
  EXPECT_FALSE(n == n);
  EXPECT_TRUE(n != n);
}

TEST(Types, RouteEquality) {
  TRoute a, b;
  a.percent1 = b.percent1 = 10;
  a.percent2 = b.percent2 = 20;
  EXPECT_TRUE(a == b);
  a.nodes = {1, 2};
  b.nodes = {1, 2, 3};
  // The node lists differ in length, so the routes are unequal.
  EXPECT_FALSE(a == b);
  a.nodes = b.nodes;
  a.links = {4, -5};
  b.links = {4, -5};
  EXPECT_TRUE(a == b);
  b.percent2 = 21;
  EXPECT_FALSE(a == b);
}

TEST(Types, Constants) {
  const double bound = UnsetBound;
  EXPECT_EQ(bound, 9.999999680285692E37);
  TFloatRect r{bound, bound, -bound, -bound};
  // Negating the bound gives the exact opposite value, which xmax keeps.
  EXPECT_EQ(r.xmax, -9.999999680285692E37);
  EXPECT_EQ(EarthRadius, 6378.13);
  EXPECT_EQ(WGS84_EPSG, 4326);
  EXPECT_EQ(std::string(WGS84_CoordSys), "CoordSys Earth Projection 1, 104");
  EXPECT_EQ(std::string(WGS84_WKT),
            "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137,298.257223563]],"
            "PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.017453292519943295]]");
  EXPECT_EQ(std::string(BNG_CoordSys),
            "CoordSys Earth Projection 8, 79, \"m\", -2, 49, 0.9996012717, 400000, -100000 Bounds (0, -100000) "
            "(2000000, 1900000)");
  EXPECT_EQ(otPline, 0);
  EXPECT_EQ(otNone, 3);
}
