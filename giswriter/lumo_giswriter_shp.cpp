/*
 * Adds the .shp geometry file and its .shx index to the dBASE writer, for tables with geometry.
 * StartHeader writes the optional .prj and .cpg texts and the two 100-byte headers. WriteObject
 * and WriteSection collect one object's parts, points and extent. FinishShapeRecord writes the
 * .dbf row, the shape record and its index entry once the last part has arrived. Region rings are
 * reoriented before writing, by how many other rings each lies inside. Close patches the file
 * lengths and the overall extent into both headers and closes the files, reporting the first
 * failure.
 */
#include "giswriter/lumo_giswriter_shp.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <exception>

#include "lumo/lumo_functions.h"
#include "lumo/lumo_io.h"
#include "lumo/lumo_textfilewriter.h"

namespace lumo {

namespace {

constexpr int32_t kHeaderSize = 100;
constexpr char kNotOpen[] = "The shapefile is not open: call StartHeader first";
constexpr char kPointOnePoint[] = "Point objects must have exactly one point";

// Headers use big-endian integers and record contents little-endian ones. Both helpers write the
// low 32 bits byte by byte, so the output does not depend on the host's byte order; e.g.
// AppendBE32 of 1 gives 00 00 00 01.
void AppendBE32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void AppendLE32(std::string& out, uint32_t v) {
  for (int shift = 0; shift <= 24; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Each double is written as its eight IEEE bytes, lowest first.
void AppendDouble(std::string& out, double v) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  for (int shift = 0; shift <= 56; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

// Moves to an absolute position first; used to patch headers and to place records at tracked
// offsets.
void WriteAt(TLMStream& stream, int64_t position, const std::string& bytes) {
  stream.SetPosition(position);
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// A new file behind a write-back window that owns it.
std::unique_ptr<TLMBufferedStream> CreateBufferedFile(const std::string& name) {
  // If creating the buffered stream throws, file still owns the file stream and frees it;
  // ownership passes only after SetOwnsStream.
  auto file = std::make_unique<TLMFileStream>(name, TLMFileStream::fmCreate);
  auto buffered = std::make_unique<TLMBufferedStream>(file.get(), false);
  buffered->SetOwnsStream(true);
  file.release();
  return buffered;
}

// --- ring orientation --------------------------------------------------------

using TRing = TGISWriterSHP::TRing;

enum class TPlace { Outside, Inside, Boundary };

// Even-odd ray test toward +x over the segments p[k]..p[k+1]. A zero cross product inside a
// segment's box means q lies on it. Example: the square (0,0)(2,0)(2,2)(0,2)(0,0) with q (1,1):
// only the two vertical edges straddle y 1. The edge at x 2 flips (1 < 2), the edge at x 0 does
// not, so the result is Inside.
TPlace Locate(const TFloatPoint& q, const TRing& ring) {
  bool inside = false;
  for (int32_t k = 0; k + 1 < ring.n; ++k) {
    const TFloatPoint& a = ring.p[k];
    const TFloatPoint& b = ring.p[k + 1];
    const double cross = (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
    if (cross == 0 && std::min(a.x, b.x) <= q.x && q.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= q.y &&
        q.y <= std::max(a.y, b.y)) {
      return TPlace::Boundary;
    }
    // Half-open straddle test: a vertex exactly at q.y counts for only one of its two edges, so a
    // ray through a vertex does not flip twice.
    if ((a.y > q.y) != (b.y > q.y)) {
      const double x = a.x + (q.y - a.y) * (b.x - a.x) / (b.y - a.y);
      if (q.x < x) inside = !inside;
    }
  }
  return inside ? TPlace::Inside : TPlace::Outside;
}

// Rings of one polygon do not cross, so the first point of the inner ring
// that is not on the outer ring tells.
bool LiesInside(const TRing& inner, const TRing& outer) {
  // A ring whose box reaches past the other's box cannot lie inside it.
  if (inner.xmin < outer.xmin || inner.xmax > outer.xmax || inner.ymin < outer.ymin || inner.ymax > outer.ymax)
    return false;
  for (int32_t k = 0; k + 1 < inner.n; ++k) {
    const TPlace place = Locate(inner.p[k], outer);
    if (place != TPlace::Boundary) return place == TPlace::Inside;
  }
  // An inner ring lying wholly on the outer one counts as not inside.
  return false;
}

}  // namespace

TGISWriterSHP::TGISWriterSHP() = default;

TGISWriterSHP::~TGISWriterSHP() = default;

// Shape types 1, 3 and 5 for point, polyline and polygon tables; 0, the null shape, otherwise.
int32_t TGISWriterSHP::TableShapeType() const {
  switch (FObjectTypes) {
    case otPoint: return 1;
    case otPline: return 3;
    case otRegion: return 5;
    default: return 0;
  }
}

void TGISWriterSHP::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
  // Streams left by an earlier header are dropped before anything new is written.
  FSHPopen = false;
  FHoldRecord = false;
  FOutSHP.reset();
  FOutSHX.reset();
  TGISWriterDBF::StartHeader(NumFields, ObjectTypes);
  if (ObjectTypes != otNone) {
    auto writeTextFile = [this](const std::string& name, const std::string& text) {
      TTextFileWriter file(name, 1252, false);
      NoteCreatedFile(name);
      file.write(text);
      file.Close();
    };
    if (!PRJ.empty()) writeTextFile(FileName + ".prj", PRJ);
    // Code page 0 is the system's; on a UTF-8 system the text is UTF-8, which
    // readers know by that name.
    if (FCodepage != 0) writeTextFile(FileName + ".cpg", std::to_string(FCodepage));
    else if (IsUTF8CodePage(GetSystemAnsiCodePage())) writeTextFile(FileName + ".cpg", "UTF-8");
    // Should the index fail, the main file is released with it.
    std::unique_ptr<TLMBufferedStream> shp = CreateBufferedFile(FileName + ".shp");
    NoteCreatedFile(FileName + ".shp");
    std::unique_ptr<TLMBufferedStream> shx = CreateBufferedFile(FileName + ".shx");
    NoteCreatedFile(FileName + ".shx");
    // 100 bytes: the file code, five zero words, and a length word (0 here, patched in Close at
    // byte 24). Then come the version and shape type, little-endian, and 64 zero bytes, of which
    // Close fills the box at byte 36.
    std::string header;
    AppendBE32(header, 9994);
    header.append(20, '\0');
    AppendBE32(header, 0);
    AppendLE32(header, 1000);
    AppendLE32(header, static_cast<uint32_t>(TableShapeType()));
    header.append(64, '\0');
    WriteAt(*shp, 0, header);
    WriteAt(*shx, 0, header);
    // The members take the streams only now, so a failure above leaves them empty.
    FOutSHP = std::move(shp);
    FOutSHX = std::move(shx);
    FNumRec = 0;
    // Records begin right after the header; FSHPOffset counts bytes.
    FSHPOffset = kHeaderSize;
    FHoldRecord = true;
  }
  // Set for tables without geometry too; WriteObject checks it only when there is geometry.
  FSHPopen = true;
}

void TGISWriterSHP::WriteObject(int32_t NumParts, const std::string& Attrib) {
  if (FObjectTypes != otNone) {
    if (!FSHPopen || !FOutSHP) throw Exception(kNotOpen);
    if (FObjectTypes == otPoint && NumParts > 1) throw Exception(kPointOnePoint);
  }
  // Without geometry the record is all; writing it checked the size.
  TGISWriterDBF::WriteObject(NumParts, Attrib);
  if (FObjectTypes == otNone) return;
  // An object without parts is a null shape in any table.
  FShapeType = NumParts == 0 ? 0 : TableShapeType();
  FShapePoints.clear();
  FPartStarts.clear();
  FNumPoints = 0;
  // The object's box starts inverted at plus and minus UnsetBound, so the first point sets all
  // four sides.
  const double unset = static_cast<double>(UnsetBound);
  FXMinO = unset;
  FYMinO = unset;
  FXMaxO = -unset;
  FYMaxO = -unset;
  if (NumParts == 0) FinishShapeRecord();
}

void TGISWriterSHP::WriteSection(int32_t Index, TFloatPointArrayEx& part) {
  // A point table refuses a multi-point section before the base counts it.
  if (FObjectTypes == otPoint && part.Count > 1) throw Exception(kPointOnePoint);
  TGISWriterDBF::WriteSection(Index, part);
  if (FObjectTypes == otNone) return;
  // Each part starts at its index in the object's point list; e.g. parts of 5 and 4 points start
  // at 0 and 5.
  FPartStarts.push_back(static_cast<int32_t>(FNumPoints));
  for (int32_t k = 0; k < part.Count; ++k) {
    const TFloatPoint& p = part.Pnt[k];
    if (FXMinO > p.x) FXMinO = p.x;
    if (FYMinO > p.y) FYMinO = p.y;
    if (p.x > FXMaxO) FXMaxO = p.x;
    if (p.y > FYMaxO) FYMaxO = p.y;
  }
  FShapePoints.insert(FShapePoints.end(), part.Pnt.begin(), part.Pnt.begin() + part.Count);
  FNumPoints += static_cast<uint32_t>(part.Count);
  if (FWrittenParts == FNumParts) FinishShapeRecord();
}

// Builds a TRing view per part over FShapePoints: a pointer, a count and a box. For each ring it
// counts how many others contain it, and RingNeedsReversal decides from the parity of that depth
// whether to reverse the ring's points in place. Reversing in place leaves FPartStarts and the
// boxes valid.
void TGISWriterSHP::OrientRings() {
  const size_t count = FPartStarts.size();
  std::vector<TRing>& rings = FRings;
  rings.resize(count);
  for (size_t r = 0; r < count; ++r) {
    TRing& ring = rings[r];
    const int32_t first = FPartStarts[r];
    const int32_t end = r + 1 < count ? FPartStarts[r + 1] : static_cast<int32_t>(FShapePoints.size());
    ring.p = FShapePoints.data() + first;
    ring.n = end - first;
    ring.xmin = ring.xmax = ring.p[0].x;
    ring.ymin = ring.ymax = ring.p[0].y;
    for (int32_t k = 1; k < ring.n; ++k) {
      ring.xmin = std::min(ring.xmin, ring.p[k].x);
      ring.xmax = std::max(ring.xmax, ring.p[k].x);
      ring.ymin = std::min(ring.ymin, ring.p[k].y);
      ring.ymax = std::max(ring.ymax, ring.p[k].y);
    }
  }
  for (size_t r = 0; r < count; ++r) {
    // A ring inside an odd number of others is a hole; an island in a hole
    // is an outer ring again.
    size_t depth = 0;
    // A single ring keeps depth 0. Example: if ring A contains B and B contains C, C gets depth 2
    // and is oriented as an outer ring.
    if (count > 1)
      for (size_t other = 0; other < count; ++other)
        if (other != r && LiesInside(rings[r], rings[other])) ++depth;
    if (RingNeedsReversal(rings[r].p, rings[r].n, depth % 2 == 0)) {
      TFloatPoint* first = FShapePoints.data() + FPartStarts[r];
      std::reverse(first, first + rings[r].n);
    }
  }
}

void TGISWriterSHP::FinishShapeRecord() {
  // Only polygon records are reoriented; a region object without parts has type 0.
  if (FShapeType == 5) OrientRings();
  std::string& bytes = FShapeBytes;
  bytes.clear();
  AppendLE32(bytes, static_cast<uint32_t>(FShapeType));
  // A point record is the type, then x and y. A polyline or polygon adds the box, the part and
  // point counts, the part starts and the points. A null shape is the type alone.
  if (FShapeType == 1) {
    AppendDouble(bytes, FShapePoints[0].x);
    AppendDouble(bytes, FShapePoints[0].y);
  } else if (FShapeType != 0) {
    for (double v : {FXMinO, FYMinO, FXMaxO, FYMaxO}) AppendDouble(bytes, v);
    AppendLE32(bytes, static_cast<uint32_t>(FPartStarts.size()));
    AppendLE32(bytes, FNumPoints);
    for (int32_t start : FPartStarts) AppendLE32(bytes, static_cast<uint32_t>(start));
    for (const TFloatPoint& p : FShapePoints) {
      AppendDouble(bytes, p.x);
      AppendDouble(bytes, p.y);
    }
  }
  FContentLength = static_cast<uint32_t>(bytes.size());

  // The row first, so that a record number always names a row of the .dbf.
  WriteRecord();
  // Lengths and offsets are stored in 16-bit words. Example: a point content is 4 + 8 + 8 = 20
  // bytes, so its length is 10. The first record at byte 100 gets index offset 50, and the next
  // record starts at 100 + 20 + 8 = 128.
  std::string head;
  AppendBE32(head, FNumRec);
  AppendBE32(head, FContentLength / 2);
  WriteAt(*FOutSHP, FSHPOffset, head);
  FOutSHP->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  std::string entry;
  AppendBE32(entry, FSHPOffset / 2);
  AppendBE32(entry, FContentLength / 2);
  // The index entry of record FNumRec sits 8 bytes per earlier record after the header; e.g.
  // record 3 at byte 116.
  WriteAt(*FOutSHX, kHeaderSize + 8 * (static_cast<int64_t>(FNumRec) - 1), entry);
  FSHPOffset += FContentLength + 8;

  // Null shapes leave the table's extent unchanged.
  if (FShapeType != 0) {
    if (FXMinO < FXMinG) FXMinG = FXMinO;
    if (FYMinO < FYMinG) FYMinG = FYMinO;
    if (FXMaxO > FXMaxG) FXMaxG = FXMaxO;
    if (FYMaxO > FYMaxG) FYMaxG = FYMaxO;
  }
  CheckFileSize();
}

void TGISWriterSHP::CheckFileSize() {
  // Full once the .dbf, or with geometry the .shp, passes FFileSizeLimit.
  if (DBFSize() > FFileSizeLimit || (FObjectTypes != otNone && FSHPOffset > FFileSizeLimit)) fFileIsFull = true;
}

void TGISWriterSHP::AddPoint(double X, double Y, const std::string& Attrib) {
  if (FObjectTypes != otPoint) return;
  CheckPointStart(X, Y);
  WriteObject(1, Attrib);
  // The point takes the same section path as any part, with the member FPoint as its one-point
  // array.
  FPoint.Pnt[0] = TFloatPoint{X, Y};
  FPoint.Count = 1;
  AddSection(0, FPoint);
}

void TGISWriterSHP::Close() {
  // Without a shape file each object's record was written when it started.
  const bool pending = EndPendingObject() && FSHPopen && FObjectTypes != otNone;
  std::exception_ptr failure;
  try {
    // The .dbf is closed first; its failure is kept while the shape files are still finished and
    // closed.
    TGISWriterDBF::Close();
  } catch (...) {
    failure = std::current_exception();
  }
  if (FSHPopen) {
    FSHPopen = false;
    std::unique_ptr<TLMBufferedStream> shp = std::move(FOutSHP);
    std::unique_ptr<TLMBufferedStream> shx = std::move(FOutSHX);
    // A table without a shape has no extent: its box is all zeros.
    const bool empty = !(FXMinG <= FXMaxG) || !(FYMinG <= FYMaxG);
    std::string box;
    for (double v : {FXMinG, FYMinG, FXMaxG, FYMaxG}) AppendDouble(box, empty ? 0.0 : v);
    // The .shp length is its end offset in words; the .shx length is the header plus 8 bytes per
    // record, e.g. 3 records give (100 + 24) / 2 = 62.
    const uint32_t words[2] = {FSHPOffset / 2, static_cast<uint32_t>((kHeaderSize + 8 * int64_t{FNumRec}) / 2)};
    TLMBufferedStream* files[2] = {shp.get(), shx.get()};
    for (int k = 0; k < 2; ++k) {
      if (!files[k]) continue;
      try {
        std::string length;
        AppendBE32(length, words[k]);
        // Byte 24 holds the length, and the box starts at byte 36, after the version and shape
        // type.
        WriteAt(*files[k], 24, length);
        WriteAt(*files[k], 36, box);
        files[k]->Close();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
  // A file error takes precedence; the missing-parts error is thrown only when every close
  // succeeded.
  if (pending) throw Exception(kObjectLacksParts);
}

void TGISWriterSHP::Drop() { DropCreatedFiles(); }

}  // namespace lumo
