// The small value types that every module passes around (points, point arrays,
// rectangles, routes, the geometry kind of a table) and the constants that name
// coordinate systems and bounds. Plain values: no behaviour beyond comparisons.
#pragma once

#include <cstdint>
#include <vector>

namespace lumo {

using TIntegerArray = std::vector<int32_t>;
using TDoubleArray = std::vector<double>;

// One position: easting/longitude and northing/latitude.
struct TFloatPoint {
  double x = 0;
  double y = 0;

  // Plain IEEE comparisons: 0 equals -0, a NaN equals nothing (itself included).
  friend bool operator==(const TFloatPoint& a, const TFloatPoint& b) { return a.x == b.x && a.y == b.y; }
  friend bool operator!=(const TFloatPoint& a, const TFloatPoint& b) { return !(a == b); }
};

using TFloatPointArray = std::vector<TFloatPoint>;

// One part of a line or region: Pnt[0] .. Pnt[Count-1]. Pnt may be longer than the
// part (a reusable buffer); the points beyond Count are stale and never read.
struct TFloatPointArrayEx {
  TFloatPointArray Pnt;
  int32_t Count = 0;

  friend bool operator==(const TFloatPointArrayEx& a, const TFloatPointArrayEx& b) {
    if (a.Count != b.Count) return false;
    for (int32_t i = 0; i < a.Count; ++i)
      if (a.Pnt[i] != b.Pnt[i]) return false;
    return true;
  }
  friend bool operator!=(const TFloatPointArrayEx& a, const TFloatPointArrayEx& b) { return !(a == b); }
};

using TFloatPointArrayExArray = std::vector<TFloatPointArrayEx>;

// A part addressed by the index of its last point (Pnt[0] .. Pnt[Last]), with six
// values that travel with it.
struct TFloatPointArrayEx2 {
  TFloatPointArray Pnt;
  int32_t Last = 0;
  double Z1 = 0;
  double Z2 = 0;
  uint8_t Side1 = 0;
  uint8_t Side2 = 0;
  int32_t Zi1 = 0;
  int32_t Zi2 = 0;
};

// An axis-parallel rectangle.
struct TFloatRect {
  double xmin = 0;
  double ymin = 0;
  double xmax = 0;
  double ymax = 0;
};

// A route through a network of numbered nodes and links. A link entry may be
// negative; users that need the link itself take its absolute value.
struct TRoute {
  TIntegerArray nodes;
  TIntegerArray links;
  double percent1 = 0;
  double percent2 = 0;

  friend bool operator==(const TRoute& a, const TRoute& b) {
    return a.percent1 == b.percent1 && a.percent2 == b.percent2 && a.links == b.links && a.nodes == b.nodes;
  }
};

// The kind of geometry that all objects of one table share.
enum TObjectTypes : uint8_t { otPline = 0, otRegion = 1, otPoint = 2, otNone = 3 };

// Start value of every bounding box: minimum corner (UnsetBound, UnsetBound), maximum
// corner (-UnsetBound, -UnsetBound). A 32-bit float on purpose: widened at the point
// of use it reads 9.999999680285692E37.
inline constexpr float UnsetBound = 1E38f;

// Earth radius in kilometres (a central angle in radians times this is a distance).
inline constexpr double EarthRadius = 6378.13;

inline constexpr int32_t WGS84_EPSG = 4326;
inline constexpr const char WGS84_CoordSys[] = "CoordSys Earth Projection 1, 104";
inline constexpr const char WGS84_WKT[] =
    "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137,298.257223563]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.017453292519943295]]";

// British National Grid: Transverse Mercator on OSGB 1936 (datum 79), metres.
inline constexpr const char BNG_CoordSys[] =
    "CoordSys Earth Projection 8, 79, \"m\", -2, 49, 0.9996012717, 400000, -100000 "
    "Bounds (0, -100000) (2000000, 1900000)";

}  // namespace lumo
