// Link class codes, direction codes, geometry decoding, loop splits and lengths.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/convert/link_rules.h"
#include "tools/ngd_generator.h"

using namespace quillmere;
using lumo::TFloatPoint;
using lumo::TFloatPointArrayEx;

namespace {

// ---- Link class code and pattern ----

struct ClassCase {
  // Passed to both LinkAttribute4 and LinkAttribute4Pattern.
  TLinkKind Kind;
  // Description, Classification, Hierarchy, Trunk and Directionality are the inputs of
  // LinkAttribute4; Classification also goes to the pattern.
  const char* Description;
  const char* Classification;
  const char* Hierarchy;
  bool Trunk;
  const char* Directionality;
  // Passed only to LinkAttribute4Pattern; the last cases show that it changes the pattern of
  // ferries alone.
  bool Vehicular;
  // The expected LinkAttribute4 result: a base code plus flag values.
  int32_t Code;
  // The expected LinkAttribute4Pattern result.
  int32_t Pattern;
};

// The codes add up from parts that the table itself shows. Motorway adds 32768 (Slip Road 8 +
// 32768 = 32776), Roundabout adds 2048 (Path 18 + 2048 = 2066), In Opposite Direction adds 1024
// and In Direction 512. So the non-trunk Motorway roundabout running In Direction is 10 + 2048 +
// 512 + 32768 = 35338. The pattern is 1 for Motorway roads, 0 for other roads and vehicular
// ferries, and 2 for connecting links, paths and other ferries.
const ClassCase ClassCases[] = {
    // Each road rule in its order, running both ways.
    {lkRoad, "Roundabout", "A Road", "A Road", true, "Both Directions", false, 10 + 2048, 0},
    {lkRoad, "Slip Road", "Motorway", "Motorway", false, "Both Directions", false, 32776, 1},
    {lkRoad, "Slip Road", "A Road", "A Road", false, "Both Directions", false, 9, 0},
    {lkRoad, "Dual Carriageway", "Motorway", "Motorway", true, "Both Directions", false, 1 + 32768, 1},
    {lkRoad, "Dual Carriageway", "Unclassified", "", true, "Both Directions", false, 2, 0},
    {lkRoad, "Single Carriageway", "A Road", "A Road Primary", true, "Both Directions", false, 3, 0},
    {lkRoad, "Dual Carriageway", "A Road", "A Road", false, "Both Directions", false, 4, 0},
    {lkRoad, "Single Carriageway", "A Road", "A Road", false, "Both Directions", false, 5, 0},
    {lkRoad, "Dual Carriageway", "B Road", "B Road", false, "Both Directions", false, 6, 0},
    {lkRoad, "Single Carriageway", "B Road", "B Road", false, "Both Directions", false, 7, 0},
    {lkRoad, "Shared Use Carriageway", "B Road", "B Road", false, "Both Directions", false, 7, 0},
    {lkRoad, "Shared Use Carriageway", "Unclassified", "Local Road", false, "Both Directions", false, 16, 0},
    {lkRoad, "Single Carriageway", "Unclassified", "Minor Road", false, "Both Directions", false, 11, 0},
    {lkRoad, "Single Carriageway", "Unclassified", "Local Road", false, "Both Directions", false, 12, 0},
    {lkRoad, "Single Carriageway", "Unclassified", "Local Access Road", false, "Both Directions", false, 13, 0},
    {lkRoad, "Single Carriageway", "Unclassified", "Secondary Access Road", false, "Both Directions", false, 14, 0},
    {lkRoad, "Single Carriageway", "Unclassified", "Restricted Local Access Road", false, "Both Directions", false,
     15, 0},
    {lkRoad, "Single Carriageway", "Unclassified", "Restricted Secondary Access Road", false, "Both Directions",
     false, 15, 0},
    {lkRoad, "Single Carriageway", "Unclassified", "Shared Use Road", false, "Both Directions", false, 19, 0},
    {lkRoad, "", "", "", false, "", false, 19, 0},
    // Flags.
    {lkRoad, "Roundabout", "Motorway", "Motorway", false, "In Direction", false, 35338, 1},
    {lkRoad, "Single Carriageway", "A Road", "A Road", false, "In Opposite Direction", false, 5 + 1024, 0},
    {lkRoad, "Single Carriageway", "A Road", "A Road", false, "in direction", false, 5, 0},
    // Exact, case-sensitive texts.
    {lkRoad, "roundabout", "A Road", "A Road", false, "Both Directions", false, 5, 0},
    {lkRoad, "Roundabout ", "motorway", "", false, "Both Directions", false, 19, 0},
    // The other kinds: fixed bases, pattern by kind.
    {lkConnecting, "Connecting Link", "", "", false, "Both Directions", false, 18, 2},
    {lkPath, "Path", "", "", false, "Both Directions", false, 18, 2},
    {lkPath, "Roundabout", "", "", false, "Both Directions", false, 2066, 2},
    {lkFerry, "Ferry Link", "", "", false, "Both Directions", true, 36881, 0},
    {lkFerry, "Ferry Link", "", "", false, "Both Directions", false, 36881, 2},
    // VehicularFerry counts for ferries only.
    {lkRoad, "Single Carriageway", "Unclassified", "Local Road", false, "Both Directions", true, 12, 0},
    {lkPath, "Path", "", "", false, "Both Directions", true, 18, 2},
};

TEST(LinkAttribute4, TableOfCases) {
  for (const ClassCase& c : ClassCases) {
    SCOPED_TRACE(std::string(c.Description) + " / " + c.Classification + " / " + c.Hierarchy + " / " +
                 c.Directionality + " kind " + std::to_string(c.Kind));
    // Both functions are checked for every case, and the trace names the case when either one
    // fails.
    EXPECT_EQ(LinkAttribute4(c.Kind, c.Description, c.Classification, c.Hierarchy, c.Trunk, c.Directionality),
              c.Code);
    EXPECT_EQ(LinkAttribute4Pattern(c.Kind, c.Classification, c.Vehicular), c.Pattern);
  }
}

TEST(DirectionalityCode, MapsTheThreeTextsAndEverythingElseToX) {
  EXPECT_EQ(DirectionalityCode("Both Directions"), ' ');
  EXPECT_EQ(DirectionalityCode("In Direction"), 'F');
  EXPECT_EQ(DirectionalityCode("In Opposite Direction"), 'R');
  // Only the three exact texts map to ' ', 'F' and 'R'; lower case, a trailing space or a
  // shortened text gives 'x'.
  for (const char* other : {"", "in direction", "In Direction ", "Both"}) EXPECT_EQ(DirectionalityCode(other), 'x');
}

// ---- GeoPackage geometry ----

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  // Writes v least significant byte first, as the little-endian header and WKB below need.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutDouble(std::vector<uint8_t>& b, double v) {
  // Copies the double's eight bytes as they lie in memory.
  uint8_t bytes[8];
  std::memcpy(bytes, &v, 8);
  b.insert(b.end(), bytes, bytes + 8);
}

// A GeoPackage blob with `envelope` indicator, WKB geometry type `type` and
// the given points (each with `ordinates` values: x, y and more).
std::vector<uint8_t> Blob(const std::vector<TFloatPoint>& points, int envelope = 1, uint32_t type = 2,
                          int ordinates = 2, uint8_t extraFlags = 0) {
  // The GeoPackage header holds the magic GP and version 0, then a flags byte with bit 0 set for
  // little-endian, the envelope indicator in bits 1 to 3, and extraFlags added in; the SRS id
  // follows.
  std::vector<uint8_t> b = {'G', 'P', 0, static_cast<uint8_t>((envelope << 1) | 1 | extraFlags)};
  Put32(b, 27700);
  // Envelope sizes by indicator: none; 32 bytes for x and y; 48 with z or with m; 64 with both.
  // Indicators 5 to 7 get no envelope here.
  const int envelopeBytes[] = {0, 32, 48, 48, 64, 0, 0, 0};
  for (int i = 0; i < envelopeBytes[envelope]; i += 8) PutDouble(b, -1.0);  // never read
  // The WKB starts with byte-order byte 1 (little-endian), then the type and the point count.
  b.push_back(1);
  Put32(b, type);
  Put32(b, static_cast<uint32_t>(points.size()));
  for (const TFloatPoint& p : points) {
    PutDouble(b, p.x);
    PutDouble(b, p.y);
    // Extra ordinates are filled with 1002 and 1003, so the reader has to step over them.
    for (int k = 2; k < ordinates; ++k) PutDouble(b, 1000.0 + k);  // z, m
  }
  return b;
}

const std::vector<TFloatPoint> Three = {{1.5, 2.5}, {3.5, 4.5}, {5.5, 6.5}};

void ExpectLine(const TFloatPointArrayEx& buffer, const std::vector<TFloatPoint>& points) {
  // Checks Count and the first Count points only; storage past Count is never looked at.
  ASSERT_EQ(buffer.Count, static_cast<int32_t>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(buffer.Pnt[i].x, points[i].x) << i;
    EXPECT_EQ(buffer.Pnt[i].y, points[i].y) << i;
  }
}

TEST(ReadGeoPackageLine, EveryEnvelopeSizePlacesTheWkb) {
  // For indicators 0 to 4, the WKB starts at byte 8, 40, 56, 56 or 72.
  for (int envelope : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(envelope);
    TFloatPointArrayEx buffer;
    ASSERT_TRUE(ReadGeoPackageLine(Blob(Three, envelope), buffer));
    ExpectLine(buffer, Three);
  }
}

TEST(ReadGeoPackageLine, LineStringsWithZOrMKeepXAndY) {
  // 1002 Z, 2002 M, 3002 ZM: the provider's default EPSG:7405 download is 3D.
  for (auto [type, ordinates] : {std::pair{1002u, 3}, std::pair{2002u, 3}, std::pair{3002u, 4}}) {
    SCOPED_TRACE(type);
    TFloatPointArrayEx buffer;
    // Points lie 24 bytes apart with three ordinates and 32 apart with four; only x and y are
    // kept.
    ASSERT_TRUE(ReadGeoPackageLine(Blob(Three, 2, type, ordinates), buffer));
    ExpectLine(buffer, Three);
    // One byte short of the last point's last ordinate.
    std::vector<uint8_t> cut = Blob(Three, 2, type, ordinates);
    cut.pop_back();
    EXPECT_FALSE(ReadGeoPackageLine(cut, buffer));
  }
}

TEST(ReadGeoPackageLine, UnusableBlobs) {
  std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
  cases.emplace_back("empty (NULL)", std::vector<uint8_t>{});
  // Seven bytes are one short of the eight-byte header.
  cases.emplace_back("seven bytes", std::vector<uint8_t>{'G', 'P', 0, 2, 0, 0, 0});
  std::vector<uint8_t> magic = Blob(Three);
  magic[1] = 'Q';
  cases.emplace_back("not GP", magic);
  // Flag 0x10 marks an empty geometry and 0x20 an extended one; both are refused.
  cases.emplace_back("empty flag", Blob(Three, 1, 2, 2, 0x10));
  cases.emplace_back("extended flag", Blob(Three, 1, 2, 2, 0x20));
  // Blob gives these indicators no envelope, so the flags byte is rewritten after the blob is
  // built.
  for (int envelope : {5, 6, 7}) {
    std::vector<uint8_t> b = Blob(Three, 0);
    b[3] = static_cast<uint8_t>(envelope << 1 | 1);
    cases.emplace_back("envelope 5-7", b);
  }
  // Only type 2 and its Z, M and ZM forms 1002, 2002 and 3002 are read. A point, type 5, a polygon
  // and the 0x80000002 form are all refused.
  cases.emplace_back("point", Blob({{1, 2}}, 1, 1));
  cases.emplace_back("type 5", Blob(Three, 1, 5));
  // A 1002 type with 2D points needs 3 × 24 = 72 point bytes but finds only 48.
  cases.emplace_back("type 1002 read as 2D sizes", Blob(Three, 1, 1002, 2));
  cases.emplace_back("type 3 polygon", Blob(Three, 1, 3));
  cases.emplace_back("old-style 2.5D type", Blob(Three, 1, 0x80000002u, 3));
  // With envelope indicator 1, byte 40 is the WKB byte order and bytes 41 to 44 are the type,
  // while the points stay little-endian.
  std::vector<uint8_t> big = Blob(Three, 1);
  big[40] = 0;  // big-endian byte order: the type then reads 0x02000000
  big[41] = 0, big[42] = 0, big[43] = 0, big[44] = 2;
  cases.emplace_back("big-endian", big);
  std::vector<uint8_t> truncated = Blob(Three);
  truncated.pop_back();
  cases.emplace_back("truncated points", truncated);
  std::vector<uint8_t> header = Blob(Three);
  header.resize(48);  // one byte short of the point count
  cases.emplace_back("truncated header", header);
  std::vector<uint8_t> negative = Blob(Three);
  negative[45] = 0xFF, negative[46] = 0xFF, negative[47] = 0xFF, negative[48] = 0xFF;  // n = -1
  cases.emplace_back("negative count", negative);
  std::vector<uint8_t> huge = Blob(Three);
  huge[45] = 0xFF, huge[46] = 0xFF, huge[47] = 0xFF, huge[48] = 0x7F;  // 16 n overflows 32 bits
  cases.emplace_back("count beyond the blob", huge);
  std::vector<uint8_t> wrap = Blob(Three);
  wrap[45] = 0x00, wrap[46] = 0x00, wrap[47] = 0x00, wrap[48] = 0x10;  // 16 n wraps to 0 in 32 bits
  cases.emplace_back("count that wraps in 32 bits", wrap);
  // A coordinate that is not a finite number, in 2D and with Z.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Each value that is not finite is refused, whether it sits in a 2D point or in a point with Z.
  for (auto [type, ordinates] : {std::pair{2u, 2}, std::pair{1002u, 3}}) {
    cases.emplace_back("NaN x", Blob({{1, 2}, {nan, 4}, {5, 6}}, 1, type, ordinates));
    cases.emplace_back("infinite y", Blob({{1, 2}, {3, 4}, {5, -inf}}, 1, type, ordinates));
  }
  // Every case gets a fresh buffer, and every blob must be refused as a whole.
  for (const auto& [name, blob] : cases) {
    TFloatPointArrayEx buffer;
    EXPECT_FALSE(ReadGeoPackageLine(blob, buffer)) << name;
  }
}

TEST(ReadGeoPackageLine, BufferOnlyGrowsAndEmptyLinesAreUsable) {
  std::vector<TFloatPoint> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({double(i), double(-i)});
  TFloatPointArrayEx buffer;
  ASSERT_TRUE(ReadGeoPackageLine(Blob(ten), buffer));
  EXPECT_EQ(buffer.Pnt.size(), 10u);
  // The buffer has grown to ten points, and its storage address is kept to check that it is
  // reused.
  const TFloatPoint* storage = buffer.Pnt.data();
  ASSERT_TRUE(ReadGeoPackageLine(Blob(Three), buffer));
  EXPECT_EQ(buffer.Pnt.size(), 10u);
  EXPECT_EQ(buffer.Pnt.data(), storage);  // no new storage for a shorter line
  ExpectLine(buffer, Three);
  // Pnt[3] is the fourth of the ten earlier points, {3, -3}; Count says that only three are in
  // use.
  EXPECT_EQ(buffer.Pnt[3].x, 3.0);  // left over from the longer line

  // The loop test sees only the three points in use.
  std::vector<TFloatPoint> loop = {{0, 0}, {5, 5}, {0, 0}};
  ASSERT_TRUE(ReadGeoPackageLine(Blob(loop), buffer));
  // The three-point loop splits into {0,0},{5,5} and {5,5},{0,0}. Each piece is sized to its own
  // two points, not to the buffer's ten.
  TLinkPieces pieces = SplitLoopLink(buffer, true);
  ASSERT_EQ(pieces.size(), 2);
  EXPECT_EQ(pieces[1].Points.Count, 2);
  EXPECT_EQ(pieces[1].Points.Pnt.size(), 2u);

  // An empty line reads as Count 0 and leaves the ten-point storage as it was.
  ASSERT_TRUE(ReadGeoPackageLine(Blob({}), buffer));
  EXPECT_EQ(buffer.Count, 0);
  EXPECT_EQ(buffer.Pnt.size(), 10u);
}

// The road-link blobs of a fixture, written by GDAL's GeoPackage driver
// through the generator, in row order.
std::vector<std::vector<uint8_t>> GdalBlobs(quillmere::ngdgen::TFixture f) {
  namespace fs = std::filesystem;
  using namespace quillmere::ngdgen;
  // A random folder name under the temporary directory keeps separate runs apart, and the folder
  // is removed before returning.
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("rules_gdal_" + std::to_string(rd()) + std::to_string(rd()));
  // The other link, speed and restriction files are left out; only the road-link file is read.
  f.Omit = {TNgdFile::ConnectingLink, TNgdFile::PathLink, TNgdFile::FerryLink, TNgdFile::Speed,
            TNgdFile::Restriction};
  WriteFixture(f, dir.string());
  sqlite3* db = nullptr;
  std::vector<std::vector<uint8_t>> blobs;
  // If the file cannot be opened, the result is empty, and the callers' size checks catch that.
  if (sqlite3_open_v2((dir / FileName(TNgdFile::RoadLink)).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select geometry from trn_ntwk_roadlink order by fid", -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      // A NULL geometry gives a null pointer and 0 bytes, so it becomes an empty blob.
      const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st, 0));
      blobs.emplace_back(p, p + sqlite3_column_bytes(st, 0));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  fs::remove_all(dir);
  return blobs;
}

TEST(ReadGeoPackageLine, GdalWrittenBlobsIn2DAnd3D) {
  using namespace quillmere::ngdgen;
  const std::vector<TVertex> line = {{457000.25, 339000.5, 12.5}, {457010.75, 339020.125, 13.0},
                                     {457030.0, 339025.0, 14.25}};
  for (TCrs crs : {TCrs::Bng2D, TCrs::Bng3D}) {
    SCOPED_TRACE(crs == TCrs::Bng3D ? "EPSG:7405" : "EPSG:27700");
    TFixture f;
    // Bng3D writes 3D lines: the z values 12.5 to 14.25 must be skipped, and x and y kept exactly.
    f.Crs = crs;
    f.RoadLinks.resize(1);
    f.RoadLinks[0].geometry.Points = line;
    const std::vector<std::vector<uint8_t>> blobs = GdalBlobs(f);
    ASSERT_EQ(blobs.size(), 1u);
    const std::vector<uint8_t>& blob = blobs[0];
    ASSERT_GT(blob.size(), 8u);
    TFloatPointArrayEx buffer;
    ASSERT_TRUE(ReadGeoPackageLine(blob, buffer));
    ExpectLine(buffer, {{457000.25, 339000.5}, {457010.75, 339020.125}, {457030.0, 339025.0}});
  }
}

// The geometries of the generator's edge-case fixture, as GDAL wrote them,
// through decoding, loop split and length limit.
TEST(ReadGeoPackageLine, EdgeCaseFixtureThroughTheRules) {
  using namespace quillmere::ngdgen;
  for (TCrs crs : {TCrs::Bng2D, TCrs::Bng3D}) {
    SCOPED_TRACE(crs == TCrs::Bng3D ? "EPSG:7405" : "EPSG:27700");
    const TFixture f = EdgeCaseFixture(crs);
    const std::vector<std::vector<uint8_t>> blobs = GdalBlobs(f);
    ASSERT_EQ(blobs.size(), f.RoadLinks.size());
    int unusable = 0, split = 0, dropped = 0, tooShort = 0, written = 0;
    TFloatPointArrayEx buffer;
    for (const std::vector<uint8_t>& blob : blobs) {
      if (!ReadGeoPackageLine(blob, buffer)) {
        ++unusable;
        continue;
      }
      // Loops are split with the split flag on.
      const TLinkPieces pieces = SplitLoopLink(buffer, true);
      split += pieces.size() == 2;
      dropped += pieces.empty();
      // Each piece, not each link, is measured against MinLinkLength.
      for (const TLinkPiece& piece : pieces) (LinkLength(piece.Points) < MinLinkLength ? tooShort : written)++;
    }
    EXPECT_EQ(unusable, 3);  // NULL, empty, big-endian
    EXPECT_EQ(split, 3);     // the 3-, 4- and 5-point loops
    EXPECT_EQ(dropped, 1);   // the same point twice
    EXPECT_EQ(tooShort, 2);  // 0.4 mm and a single point
    // Every usable line but the dropped one, one more piece per split, less the short ones.
    EXPECT_EQ(written, static_cast<int>(f.RoadLinks.size()) - unusable - dropped + split - tooShort);
    // With 40 written, the sum above reads 40 = N - 3 - 1 + 3 - 2, so the fixture holds 43 road
    // links in either CRS.
    EXPECT_EQ(written, 40);
  }
}

// ---- Loop splits and lengths ----

TFloatPointArrayEx Line(const std::vector<TFloatPoint>& points) {
  // Pnt and Count agree, with no spare storage.
  TFloatPointArrayEx a;
  a.Pnt = points;
  a.Count = static_cast<int32_t>(points.size());
  return a;
}

TEST(SplitLoopLink, TableOfCases) {
  const TFloatPoint p0{0, 0}, p1{10, 0}, p2{10, 10}, p3{0, 10}, p4{-5, 5};
  // A closed line, whose first point equals its last under ==, is split at point (n - 1) / 2,
  // which both pieces share: 3 or 4 points split at index 1, and 5 or 6 points at index 2. Two
  // equal points with splitting on give no pieces. One point, no points, and open or almost-closed
  // lines come back as one piece unchanged. -0.0 equals 0.0, so that line counts as closed.
  struct Case {
    const char* Name;
    std::vector<TFloatPoint> Points;
    bool Split;
    std::vector<std::vector<TFloatPoint>> Pieces;  // with suffixes "_1", "_2" when two
  } cases[] = {
      {"open line", {p0, p1, p2}, true, {{p0, p1, p2}}},
      {"three-point loop", {p0, p1, p0}, true, {{p0, p1}, {p1, p0}}},
      {"four-point loop", {p0, p1, p2, p0}, true, {{p0, p1}, {p1, p2, p0}}},
      {"five-point loop", {p0, p1, p2, p3, p0}, true, {{p0, p1, p2}, {p2, p3, p0}}},
      {"six-point loop", {p0, p1, p2, p3, p4, p0}, true, {{p0, p1, p2}, {p2, p3, p4, p0}}},
      {"loop not split", {p0, p1, p2, p0}, false, {{p0, p1, p2, p0}}},
      {"two equal points", {p0, p0}, true, {}},
      {"two equal points not split", {p0, p0}, false, {{p0, p0}}},
      {"one point", {p0}, true, {{p0}}},
      {"no point", {}, true, {{}}},
      {"almost closed", {p0, p1, p2, {1e-9, 0}}, true, {{p0, p1, p2, {1e-9, 0}}}},
      {"-0 equals 0", {{0, 0}, p1, {-0.0, 0}}, true, {{{0, 0}, p1}, {p1, {-0.0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TFloatPointArrayEx buffer = Line(c.Points);
    const TLinkPieces pieces = SplitLoopLink(buffer, c.Split);
    ASSERT_EQ(pieces.size(), static_cast<int>(c.Pieces.size()));
    for (int i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].Points, Line(c.Pieces[i]));
      // Each piece's storage holds exactly its own points.
      EXPECT_EQ(pieces[i].Points.Pnt.size(), c.Pieces[i].size());
      // Two pieces carry suffixes _1 and _2 and factor 0.5; a single piece has no suffix and
      // factor 1.
      if (pieces.size() == 2) {
        EXPECT_EQ(pieces[i].Suffix, i == 0 ? "_1" : "_2");
        EXPECT_EQ(pieces[i].Factor, 0.5);
      } else {
        EXPECT_EQ(pieces[i].Suffix, "");
        EXPECT_EQ(pieces[i].Factor, 1.0);
      }
    }
    EXPECT_EQ(buffer, Line(c.Points));  // the buffer is read, not changed
  }
}

TEST(LinkLength, SumsTheSegmentsAndMeetsTheLimit) {
  // The segments of length 5 and 6 add up to 11.
  EXPECT_EQ(LinkLength(Line({{0, 0}, {3, 4}, {3, 10}})), 11.0);
  EXPECT_EQ(LinkLength(Line({{0, 0}, {0.001, 0}})), 0.001);
  // 0.001 is not below MinLinkLength, while 0.0009 is, so the limit lies above 0.0009 and at most
  // at 0.001.
  EXPECT_FALSE(LinkLength(Line({{0, 0}, {0.001, 0}})) < MinLinkLength);
  EXPECT_TRUE(LinkLength(Line({{0, 0}, {0.0009, 0}})) < MinLinkLength);
  // Fewer than two points, or two equal points, give length 0.
  EXPECT_EQ(LinkLength(Line({{5, 5}})), 0.0);
  EXPECT_EQ(LinkLength(Line({})), 0.0);
  EXPECT_EQ(LinkLength(Line({{1, 1}, {1, 1}})), 0.0);
  // Only Count points count.
  TFloatPointArrayEx stale = Line({{0, 0}, {1, 0}, {100, 0}});
  stale.Count = 2;
  // The third point lies past Count and is not measured, so the length is 1, not 100.
  EXPECT_EQ(LinkLength(stale), 1.0);
  // A length that is not a number is not too short.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Any < comparison with NaN is false.
  EXPECT_FALSE(LinkLength(Line({{0, 0}, {nan, 0}})) < MinLinkLength);
}

}  // namespace
