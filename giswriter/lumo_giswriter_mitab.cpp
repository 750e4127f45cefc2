/*
 * Writes a MapInfo table through the MITAB library. StartHeader creates the table at once, with
 * any Bounds clause cut off the CoordSys text and passed as four numbers. Each AddField then adds
 * its field straight to the table. Each object becomes one MITAB feature: WriteObject creates it
 * and sets values and styles, and WriteSection hands over each part's vertices. FinishFeature
 * writes and destroys the feature after the last part, or at once for an object without parts. FMH
 * is the table and FFH the feature being built; Release frees both. Once a refused field sets
 * FFailure, the table takes no more objects.
 */
#include "giswriter/lumo_giswriter_mitab.h"

#include <cstdio>

#include "lumo/lumo_charset.h"
#include "lumo/lumo_exceptions.h"
#include "lumo/lumo_functions.h"

namespace lumo {

namespace {

constexpr char kNotLoaded[] = "MITAB library is not loaded";
constexpr char kFailedTable[] = "MITAB: Failed to create the table ";
constexpr char kFailedField[] = "MITAB: Failed to add the field ";
constexpr char kFailedFeature[] = "MITAB: Failed to create a feature in ";
constexpr char kFailedWrite[] = "MITAB: Failed to write a feature into ";
constexpr int32_t kMostRegionParts = 122500;

// Feature types of mitab_c_create_feature.
constexpr int32_t kNoGeometry = 0, kPoint = 1, kPolyline = 5, kRegion = 7;

}  // namespace

TGISWriterMITAB::~TGISWriterMITAB() { Release(); }

void TGISWriterMITAB::BoundsFromCoordSys(const std::string& text, double& x1, double& y1, double& x2,
                                         double& y2) {
  // Brackets become separators, so the split gives the keyword, then the four numbers. Example:
  // Bounds (1, 2) (3, 4) becomes Bounds ,1, 2  ,3, 4 and items 1 to 4 read as x1 1, y1 2, x2 3, y2
  // 4.
  std::string s = text;
  for (char& c : s) {
    if (c == '(')
      c = ',';
    else if (c == ')')
      c = ' ';
  }
  std::vector<std::string> items;
  SplitAttributeLine(s, items);
  auto item = [&](size_t i) { return i < items.size() ? LenientNumber(items[i]) : 0.0; };
  x1 = item(1);
  y1 = item(2);
  x2 = item(3);
  y2 = item(4);
}

void TGISWriterMITAB::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
  TGISWriterTAB::StartHeader(NumFields, ObjectTypes);
  Release();
  // Fopen is set because the table is opened in this call; each failure below clears it again
  // before throwing.
  Fopen = true;
  FFailure.clear();
  if (!MITABLoaded()) {
    Fopen = false;
    throw Exception(kNotLoaded);
  }
  // Bounds is found case-insensitively in an ASCII upper-case copy, then cut from the original
  // text at the same position.
  std::string upper = CoordSys;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const size_t p = upper.find("BOUNDS");
  std::string coordSys = CoordSys;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (p != std::string::npos) {
    BoundsFromCoordSys(CoordSys.substr(p), x1, y1, x2, y2);
    // Everything from Bounds on is removed, so MITAB gets the bounds only as numbers. Without a
    // Bounds clause all four stay 0.
    coordSys.erase(p);
  }
  // File names go to the library as the file system takes them (UTF-8).
  const std::string path = FileName + ".tab";
  // The four bounds go as y2, y1, x2, x1, after the CoordSys text in the writer's code page.
  FMH = MITAB::create(path.c_str(), "tab", StringToCodePage(coordSys, FCodepage).c_str(), y2, y1, x2, x1);
  if (FMH == 0) {
    Fopen = false;
    throw Exception(kFailedTable + path);
  }
  NoteTableCreated();
  MITAB::set_charset(FMH, StringToCodePage(CharSetList.CodePage2Charset(FCodepage), 1252).c_str());
}

void TGISWriterMITAB::AddField(const std::string& FieldName, TGISField Field, uint8_t Width,
                               uint8_t decimals) {
  if (Width > 254) Width = 254;
  TGISWriterTAB::AddField(FieldName, Field, Width, decimals);
  // Without a table (StartHeader threw) fields are only counted by the base.
  if (FMH == 0) return;
  // Field kinds go to MITAB as their enum value plus one.
  const int32_t index = MITAB::add_field(FMH, StringToCodePage(FieldName, FCodepage).c_str(),
                                         static_cast<int32_t>(Field) + 1, Width, decimals, 0, 0);
  // A field the table refuses would shift every later value into the wrong
  // column: the table takes no objects then.
  if (index != FWrittenFields - 1) {
    FFailure = kFailedField + FieldName;
    RefuseField();
    throw Exception(FFailure);
  }
}

void TGISWriterMITAB::AddObject(int32_t NumParts, bool multiPolygon, const std::string& Attrib) {
  // Region objects with more parts than kMostRegionParts are refused before the base sees them.
  if (FObjectTypes == otRegion && NumParts > kMostRegionParts)
    throw Exception("No more than " + std::to_string(kMostRegionParts) + " parts");
  TGISWriterTAB::AddObject(NumParts, multiPolygon, Attrib);
}

void TGISWriterMITAB::WriteObject(int32_t NumParts, const std::string& Attrib) {
  // A refused object is not begun, so that the next one can follow.
  if (FMH != 0) {
    if (!FFailure.empty()) throw Exception(FFailure);
    SplitAttributes(Attrib);
  }
  TGISWriterTAB::WriteObject(NumParts, Attrib);
  if (FMH == 0) return;
  // The record is counted as soon as its feature is begun, before it is written.
  ++FWrittenRecords;
  // In a table without geometry every object has no parts, so its feature carries only values.
  const int32_t parts = FObjectTypes == otNone ? 0 : NumParts;
  int32_t type = kNoGeometry;
  if (parts > 0) type = FObjectTypes == otPline ? kPolyline : FObjectTypes == otPoint ? kPoint : kRegion;
  if (FFH != 0) MITAB::destroy_feature(FFH);  // left by an object that stopped half-way
  FFH = MITAB::create_feature(FMH, type);
  if (FFH == 0) throw Exception(kFailedFeature + FileName + ".tab");
  // FFieldInfo is read at i + 1, so its entry 0 is no field. A Logical value that IsTrueText
  // accepts goes in as T; any other value goes in the writer's code page.
  for (int32_t i = 0; i < FNumFields; ++i) {
    const std::string& value = FSL[static_cast<size_t>(i)];
    const bool logical = FFieldInfo[static_cast<size_t>(i) + 1].FieldType == gfLogical;
    MITAB::set_field(FFH, i, logical && IsTrueText(value) ? "T" : StringToCodePage(value, FCodepage).c_str());
  }
  // Widths 8 to 10 are no pen MapInfo draws: the feature keeps MITAB's own.
  if (Pen.Width < 8 || Pen.Width > 10)
    MITAB::set_pen(FFH, Pen.Width, Pen.pattern, static_cast<int32_t>(MIColorToRGB(Pen.Color)));
  // Only regions get a brush.
  if (FObjectTypes == otRegion) {
    MITAB::set_brush(FFH, static_cast<int32_t>(MIColorToRGB(Brush.fg_color)),
                     static_cast<int32_t>(MIColorToRGB(Brush.bg_color)), Brush.pattern, 1);
  }
  // Without parts no section will follow, so the feature is written now.
  if (parts == 0) FinishFeature();
}

void TGISWriterMITAB::WriteSection(int32_t Index, TFloatPointArrayEx& part) {
  TGISWriterTAB::WriteSection(Index, part);
  // Without a table or without geometry the section is only counted by the base.
  if (FMH == 0 || FObjectTypes == otNone) return;
  const size_t n = static_cast<size_t>(part.Count);
  // FX and FY only grow, so their storage is reused across sections.
  if (FX.size() < n) {
    FX.resize(n);
    FY.resize(n);
  }
  for (size_t i = 0; i < n; ++i) {
    FX[i] = part.Pnt[i].x;
    FY[i] = part.Pnt[i].y;
  }
  // Without a feature the points are copied but not set.
  if (FFH == 0) return;
  const int32_t k = FWrittenParts;
  // In a region a negative index begins a further polygon.
  const int32_t number = FObjectTypes == otRegion && Index < 0 ? -(k - 1) : k - 1;
  MITAB::set_points(FFH, number, part.Count, FX.data(), FY.data());
  if (k == FNumParts) FinishFeature();
}

void TGISWriterMITAB::AddPoint(double X, double Y, const std::string& Attrib) {
  if (FMH == 0 || FObjectTypes != otPoint) return;
  CheckPointStart(X, Y);
  // WriteObject with one part creates the feature and counts the record. The point is then set as
  // part 0, with the writer's Symbol.
  WriteObject(1, Attrib);
  double x = X, y = Y;
  MITAB::set_points(FFH, 0, 1, &x, &y);
  MITAB::set_symbol(FFH, Symbol.Shape, Symbol.Size, static_cast<int32_t>(MIColorToRGB(Symbol.Color)));
  // The point is the object's one part.
  FWrittenParts = FNumParts;
  FinishFeature();
}

void TGISWriterMITAB::FinishFeature() {
  // The feature is destroyed and FFH cleared before any throw, so a failed write leaves no feature
  // behind.
  const bool written = MITAB::write_feature(FMH, FFH) != 0;
  MITAB::destroy_feature(FFH);
  FFH = 0;
  if (!written) throw Exception(kFailedWrite + FileName + ".tab");
  CheckFileSize();
}

void TGISWriterMITAB::Release() noexcept {
  if (FFH != 0) MITAB::destroy_feature(FFH);
  if (FMH != 0) MITAB::close(FMH);
  FFH = FMH = 0;
}

void TGISWriterMITAB::Close() {
  TGISWriterTAB::Close();
  if (!Fopen) return;
  FX.clear();
  FY.clear();
  // Release closes the table before the extra files are removed, so MITAB has finished with them.
  Release();
  // MITAB writes a .map and an .id file even for a table without geometry.
  if (FObjectTypes == otNone) {
    std::remove((FileName + ".map").c_str());
    std::remove((FileName + ".id").c_str());
  }
  Fopen = false;
}

}  // namespace lumo
