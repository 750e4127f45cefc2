/*
 * Derives a link's Attribute4 code and pattern and its one-letter direction code from its text
 * attributes. It also turns a GeoPackage geometry blob into the x and y points of a line.
 * ReadGeoPackageLine fills a reusable point buffer. SplitLoopLink copies that buffer into one
 * piece, or into two halves that carry suffixes and a factor of 0.5. LinkLength sums the straight
 * segments of a point list.
 */
#include "app/convert/link_rules.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace quillmere {

static_assert(std::endian::native == std::endian::little,
              "blob coordinates are copied as they are: little-endian hosts only");
static_assert(sizeof(lumo::TFloatPoint) == 16, "a point is two doubles, x then y");

namespace {

// The base value of a road link: the first rule that matches.
int32_t RoadBase(std::string_view description, std::string_view cls, std::string_view hierarchy, bool trunk) {
  // The rules are tried in order, so order decides. A slip road on a motorway gives 8 before the
  // Motorway rule is reached. A trunk dual carriageway on an A road gives 2 before the A Road rule
  // is reached.
  if (description == "Roundabout") return 10;
  if (description == "Slip Road") return cls == "Motorway" ? 8 : 9;
  if (cls == "Motorway") return 1;
  const bool dual = description == "Dual Carriageway";
  if (trunk) return dual ? 2 : 3;
  if (cls == "A Road") return dual ? 4 : 5;
  if (cls == "B Road") return dual ? 6 : 7;
  if (description == "Shared Use Carriageway") return 16;
  if (hierarchy == "Minor Road") return 11;
  if (hierarchy == "Local Road") return 12;
  if (hierarchy == "Local Access Road") return 13;
  if (hierarchy == "Secondary Access Road") return 14;
  if (hierarchy == "Restricted Local Access Road") return 15;
  if (hierarchy == "Restricted Secondary Access Road") return 15;
  return 19;
}

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

int32_t LinkAttribute4(TLinkKind kind, std::string_view description, std::string_view roadClassification,
                       std::string_view routeHierarchy, bool trunkRoad, std::string_view directionality) {
  int32_t code;
  switch (kind) {
    case lkConnecting:
    case lkPath: code = 18; break;
    case lkFerry: code = 17; break;
    default: code = RoadBase(description, roadClassification, routeHierarchy, trunkRoad); break;
  }
  // Flags are added on top of the base. A roundabout on an A road, In Direction, gives 10 + 0x200
  // + 0x800 = 2570. A ferry in both directions gives 17 + 0x1000 + 0x8000 = 36881.
  if (directionality == "In Direction") code += 0x200;
  else if (directionality == "In Opposite Direction") code += 0x400;
  if (description == "Roundabout") code += 0x800;
  if (kind == lkFerry) code += 0x1000;
  if (kind == lkFerry || roadClassification == "Motorway") code += 0x8000;
  return code;
}

int32_t LinkAttribute4Pattern(TLinkKind kind, std::string_view roadClassification, bool vehicularFerry) {
  // A motorway connecting link gives 1 + 2 = 3; a vehicular ferry adds nothing.
  int32_t pattern = 0;
  if (roadClassification == "Motorway") pattern += 1;
  if (kind == lkConnecting || kind == lkPath) pattern += 2;
  if (kind == lkFerry && !vehicularFerry) pattern += 2;
  return pattern;
}

char DirectionalityCode(std::string_view directionality) {
  if (directionality == "Both Directions") return ' ';
  if (directionality == "In Direction") return 'F';
  if (directionality == "In Opposite Direction") return 'R';
  // Any other text, the empty one included, gives 'x'.
  return 'x';
}

bool ReadGeoPackageLine(std::span<const uint8_t> blob, lumo::TFloatPointArrayEx& buffer) {
  // Lengths and offsets are 64-bit: a point count near 2^31 must not wrap.
  const uint64_t size = blob.size();
  const uint8_t* b = blob.data();
  // Fewer than 8 bytes cannot hold the fixed header; the first two bytes must be the GeoPackage
  // binary magic.
  if (size < 8 || b[0] != 0x47 || b[1] != 0x50) return false;
  const uint8_t flags = b[3];
  if (flags & 0x10 || flags & 0x20) return false;  // empty geometry; extended type
  static constexpr uint64_t envelopeBytes[8] = {0, 32, 48, 48, 64, 0, 0, 0};
  // Flag bits 1 to 3 give the envelope kind, 0 to 4, and envelopeBytes its size. The geometry
  // starts at w, after the 8-byte header and the envelope.
  const unsigned envelope = (flags >> 1) & 7;
  if (envelope >= 5) return false;
  const uint64_t w = 8 + envelopeBytes[envelope];
  // The nine bytes after w are one byte-order byte, the 32-bit geometry type and the 32-bit point
  // count.
  if (size < w + 9) return false;
  // Ordinates per point: line strings in 2D and, as delivered in EPSG:7405,
  // with Z (1002), M (2002) or both (3002); only x and y are kept.
  uint64_t ordinates;
  switch (ReadU32(b + w + 1)) {
    case 2: ordinates = 2; break;
    case 1002:
    case 2002: ordinates = 3; break;
    case 3002: ordinates = 4; break;
    default: return false;
  }
  const int32_t n = static_cast<int32_t>(ReadU32(b + w + 5));
  if (n < 0) return false;
  const uint64_t stride = 8 * ordinates;
  // Example: a 3002 line of 100 points needs w + 9 + 32 × 100 bytes.
  if (size < w + 9 + stride * static_cast<uint64_t>(n)) return false;
  // The buffer only grows, so it can be reused from link to link. Count, not the vector's size,
  // tells how many points are valid.
  if (static_cast<size_t>(n) > buffer.Pnt.size()) buffer.Pnt.resize(static_cast<size_t>(n));
  buffer.Count = n;
  const uint8_t* p = b + w + 9;
  if (ordinates == 2) {
    if (n > 0) std::memcpy(buffer.Pnt.data(), p, 16 * static_cast<size_t>(n));
  } else {
    // With Z or M, each point still starts with x and y, so the first 16 bytes of each stride are
    // taken and the rest is skipped.
    for (int32_t i = 0; i < n; ++i, p += stride) std::memcpy(&buffer.Pnt[static_cast<size_t>(i)], p, 16);
  }
  // A coordinate that is not a finite number makes no line to write.
  bool finite = true;
  for (int32_t i = 0; i < n; ++i) {
    const lumo::TFloatPoint& q = buffer.Pnt[static_cast<size_t>(i)];
    finite &= std::isfinite(q.x) & std::isfinite(q.y);
  }
  // A false result still leaves the buffer overwritten. A count of 0 gives true with Count 0.
  return finite;
}

TLinkPieces SplitLoopLink(const lumo::TFloatPointArrayEx& buffer, bool splitLoops) {
  TLinkPieces pieces;
  const int32_t count = buffer.Count;
  const auto copy = [&](int32_t from, int32_t to, const char* suffix, double factor) {
    TLinkPiece& piece = pieces.Add();
    // Points from..to, both included, so the two halves of a loop share the middle point.
    piece.Points.Pnt.assign(buffer.Pnt.begin() + from, buffer.Pnt.begin() + (to + 1));
    piece.Points.Count = to - from + 1;
    piece.Suffix = suffix;
    piece.Factor = factor;
  };
  if (!splitLoops || !IsClosedLine(buffer)) {
    // With count 0 this one piece is empty: `to` is -1 and Count comes out 0.
    copy(0, count - 1, "", 1.0);
    return pieces;
  }
  if (count == 2) return pieces;  // the same point twice: nothing to write
  // Example: 5 points give h = 2 and the pieces 0-2 and 2-4; 4 points give h = 1 and pieces of 2
  // and 3 points.
  const int32_t h = (count - 1) / 2;
  copy(0, h, "_1", 0.5);
  copy(h, count - 1, "_2", 0.5);
  return pieces;
}

double LinkLength(const lumo::TFloatPointArrayEx& points) {
  double length = 0.0;
  // Straight segment lengths in the coordinates' units; fewer than two points give 0.
  for (int32_t i = 0; i + 1 < points.Count; ++i) {
    const double dx = points.Pnt[static_cast<size_t>(i) + 1].x - points.Pnt[static_cast<size_t>(i)].x;
    const double dy = points.Pnt[static_cast<size_t>(i) + 1].y - points.Pnt[static_cast<size_t>(i)].y;
    length += std::sqrt(dx * dx + dy * dy);
  }
  return length;
}

}  // namespace quillmere
