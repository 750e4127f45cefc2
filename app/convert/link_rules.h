// The rules every OS NGD link record goes through on its way into `links`:
// the link class code and its pattern, the direction code, the decoding of
// the GeoPackage geometry, the split of closed loops and the planar length.
// Pure functions: no database, window, log or writer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lumo/lumo_types.h"

namespace quillmere {

// Which NGD link table a record comes from.
enum TLinkKind : uint8_t {
  lkRoad = 0,        // trn_ntwk_roadlink
  lkConnecting = 1,  // trn_ntwk_connectinglink
  lkPath = 2,        // trn_ntwk_pathlink
  lkFerry = 3,       // trn_ntwk_ferrylink
};

// One piece of a link: the whole link (suffix empty, factor 1.0) or one half
// of a split loop (suffix "_1" or "_2", factor 0.5 on the elevation gains).
struct TLinkPiece {
  lumo::TFloatPointArrayEx Points;
  std::string Suffix;
  double Factor = 1.0;
};

// The pieces of one link: none, one or two, in writing order.
class TLinkPieces {
 public:
  TLinkPiece* begin() { return FPieces; }
  TLinkPiece* end() { return FPieces + FCount; }
  const TLinkPiece* begin() const { return FPieces; }
  const TLinkPiece* end() const { return FPieces + FCount; }
  int size() const { return FCount; }
  bool empty() const { return FCount == 0; }
  TLinkPiece& operator[](int i) { return FPieces[i]; }
  const TLinkPiece& operator[](int i) const { return FPieces[i]; }
  TLinkPiece& Add() { return FPieces[FCount++]; }

 private:
  TLinkPiece FPieces[2];
  int FCount = 0;
};

// Coordinates are metres: a piece shorter than a millimetre is not written.
inline constexpr double MinLinkLength = 0.001;

// The link class code ("Attribute4"): a base value by kind and rule plus the
// flags 512 (in direction), 1024 (in opposite direction), 2048 (roundabout),
// 4096 (ferry) and 32768 (ferry or motorway). Texts compare exactly.
int32_t LinkAttribute4(TLinkKind kind, std::string_view description, std::string_view roadClassification,
                       std::string_view routeHierarchy, bool trunkRoad, std::string_view directionality);

// The companion value ("Attribute4Pattern"), 0 to 3. VehicularFerry counts for
// ferry links only.
int32_t LinkAttribute4Pattern(TLinkKind kind, std::string_view roadClassification, bool vehicularFerry);

// ' ' both directions, 'F' in direction, 'R' in opposite direction, else 'x'.
char DirectionalityCode(std::string_view directionality);

// Decodes a GeoPackage binary geometry holding a little-endian WKB line string
// (2D, or with Z, M or both, of which x and y are kept) into `buffer`. The
// buffer's Pnt only grows, to exactly the points of the longest line so far;
// Count is set for every usable line. False for anything unusable (empty or
// NULL, not "GP", the empty or extended flag, a bad envelope, another type or
// byte order, a negative count, too few bytes, an x or y that is not a finite
// number); the buffer may then hold anything. Allocates nothing unless Pnt
// must grow.
bool ReadGeoPackageLine(std::span<const uint8_t> blob, lumo::TFloatPointArrayEx& buffer);

// The pieces to write of the line in `buffer` (which is not changed): the line
// itself, or, with splitLoops and a closed line (first point equal to the
// last), its two halves sharing the middle point; nothing for a closed line of
// two points.
TLinkPieces SplitLoopLink(const lumo::TFloatPointArrayEx& buffer, bool splitLoops);

// Whether a line of at least two points ends where it starts: the lines that
// SplitLoopLink cuts in two when asked to.
inline bool IsClosedLine(const lumo::TFloatPointArrayEx& buffer) {
  return buffer.Count >= 2 && buffer.Pnt[0] == buffer.Pnt[static_cast<size_t>(buffer.Count) - 1];
}

// The planar length of Pnt[0] .. Pnt[Count-1]; 0 for fewer than two points.
double LinkLength(const lumo::TFloatPointArrayEx& points);

}  // namespace quillmere
