/*
 * Writes a MapInfo table through the MFAL library, on top of the TAB writer's bookkeeping.
 * StartHeader sizes one MI_ATTRDEF per field, and AddField fills them in order. The last field
 * creates the table under FileName + ".tab"; StartHeader does this itself when there are no
 * fields. Each object clears the shared miobject record, takes its attribute line as TAB-separated
 * text in the writer's code page, and goes to MFAL in one Write call. Multi-part plines and
 * regions are collected in pointsM and mipolys until their last part. TId is the open table,
 * closed by Close, by a new StartHeader or by the destructor.
 */
#include "giswriter/lumo_giswriter_mfal.h"

#include <cstring>

#include "lumo/lumo_charset.h"
#include "lumo/lumo_exceptions.h"
#include "lumo/lumo_functions.h"

namespace lumo {

namespace {

constexpr char kNotLoaded[] = "MFAL library is not loaded";
constexpr char kFailedTable[] = "MFAL: Failed to create the table ";
constexpr char kNoTable[] = "MFAL: The table was not created";
constexpr char kFailedWrite[] = "MFAL: Failed to write an object into ";
constexpr int32_t kPenStyle = 2;

// WriteSection reinterprets part.Pnt as DPNT* and memcpy's points into DPNT vectors. The build
// stops here unless both types share their size and x/y offsets.
static_assert(sizeof(TFloatPoint) == sizeof(DPNT) && offsetof(TFloatPoint, x) == offsetof(DPNT, x) &&
                  offsetof(TFloatPoint, y) == offsetof(DPNT, y),
              "a part's points pass to MFAL as they are");

// Maps the writer's field kinds onto MFAL's MI_FIELD codes; a value outside the listed cases
// yields 0.
uint8_t FieldTypeCode(TGISField field) {
  switch (field) {
    case gfChar: return MI_FIELD_CHAR;
    case gfDecimal: return MI_FIELD_DECIMAL;
    case gfInteger: return MI_FIELD_INTEGER;
    case gfSmallInt: return MI_FIELD_SMALLINT;
    case gfDate: return MI_FIELD_DATE;
    case gfLogical: return MI_FIELD_LOGICAL;
    case gfFloat: return MI_FIELD_FLOAT;
    case gfTime: return MI_FIELD_TIME;
    case gfDateTime: return MI_FIELD_DATETIME;
    case gfInt64: return MI_FIELD_INT64;
  }
  return 0;
}

// Bytes 1 to 32 (control characters and the blank) and the double quote call for quotes. A zero
// byte and bytes above 127 do not, so UTF-8 text passes unquoted.
bool NeedsQuotes(const std::string& value) {
  for (unsigned char c : value)
    if ((c >= 1 && c <= 32) || c == '"') return true;
  return false;
}

}  // namespace

TGISWriterMFAL::~TGISWriterMFAL() {
  if (TId != 0) MFAL::CloseTable(TId);
}

std::string TGISWriterMFAL::TabText(const std::string& Attrib, std::vector<std::string>& values) {
  const size_t n = SplitAttributeLine(Attrib, values);
  if (n == 1 && values[0].empty()) return "\"\"";
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) text += '\t';
    const std::string& v = values[i];
    if (!NeedsQuotes(v)) {
      text += v;
      continue;
    }
    // Example: x y becomes "x y", and a"b becomes "a""b", the inner quote doubled by the loop
    // below.
    text += '"';
    for (char c : v) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

void TGISWriterMFAL::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
  TGISWriterTAB::StartHeader(NumFields, ObjectTypes);
  // A second StartHeader closes the table of the previous one first. TId is cleared before the
  // load check, so a throw leaves no stale handle.
  if (TId != 0) MFAL::CloseTable(TId);
  TId = 0;
  // Clearing Fopen makes AddField return at once, so it never indexes Fields, which is not resized
  // on this path.
  if (!MFALLoaded()) {
    Fopen = false;
    throw Exception(kNotLoaded);
  }
  // One zeroed definition per field; FieldIndex is the slot the next AddField fills.
  Fields.assign(static_cast<size_t>(NumFields), MI_ATTRDEF{});
  FieldIndex = 0;
  // A table without fields is made at once.
  if (NumFields == 0) CreateTable();
}

void TGISWriterMFAL::AddField(const std::string& FieldName, TGISField Field, uint8_t Width,
                              uint8_t decimals) {
  TGISWriterTAB::AddField(FieldName, Field, Width, decimals);
  if (!Fopen) return;
  MI_ATTRDEF& def = Fields[static_cast<size_t>(FieldIndex)];
  def = MI_ATTRDEF{};
  def.fieldtype = FieldTypeCode(Field);
  // Field names go to MFAL in code page 1252 whatever FCodepage is; values are converted to
  // FCodepage in StartRecord.
  SetAttrDefName(def, StringToCodePage(FieldName, 1252));
  // A text field holds at most 254 characters.
  def.width = Field == gfChar && Width > 254 ? 254 : Width;
  def.decPlaces = decimals;
  def.bIndexed = 0;
  // MFAL takes the whole field list in one CreateTable call, so creation waits for the
  // FNumFields-th field.
  if (++FieldIndex == FNumFields) CompleteField([this] { CreateTable(); });
}

void TGISWriterMFAL::CreateTable() {
  // MFAL parses the CoordSys text into this zeroed buffer, which is then handed to CreateTable.
  alignas(8) char coordSys[MFAL_COORDSYS_SIZE] = {};
  MFAL::ParseCoordSys(StringToCodePage(CoordSys, 1252).c_str(), coordSys);
  // Set before CreateTable, as the ID CharSetList gives for FCodepage.
  MFAL::SetCharset(CharSetList.CodePage2ID(FCodepage));
  // File names go to the library as the file system takes them (UTF-8).
  const std::string path = FileName + ".tab";
  // Fields.data() holds FNumFields filled definitions by now; a returned handle of 0 means the
  // table was not made.
  TId = MFAL::CreateTable(path.c_str(), Fields.data(), FNumFields, coordSys, 5);
  if (TId == 0) throw Exception(kFailedTable + path);
  NoteTableCreated();
}

void TGISWriterMFAL::RequireTable() const {
  // The message tells apart a writer that is open but has no table yet from one that StartHeader
  // left closed.
  if (TId == 0) throw Exception(Fopen ? kNoTable : kNotLoaded);
}

// Fills an MFAL pen from the writer's current Pen, with its colour through MIColorToRGB; the style
// is always kPenStyle.
void TGISWriterMFAL::SetPen(MI_CPEN& pen) const {
  pen.width = static_cast<int16_t>(Pen.Width);
  pen.pat = Pen.pattern;
  pen.style = kPenStyle;
  pen.color = static_cast<int32_t>(MIColorToRGB(Pen.Color));
}

void TGISWriterMFAL::StartRecord(const std::string& Attrib) {
  // Every object starts from an empty record: nothing of the previous one
  // (a centroid, a count) is passed on.
  std::memset(&miobject, 0, sizeof miobject);
  // SL is reused as the split buffer for every object. The TAB text is built in UTF-8 and only
  // then converted to FCodepage.
  attrib_tab = StringToCodePage(TabText(Attrib, SL), FCodepage);
}

void TGISWriterMFAL::Write() {
  // MFAL writes a 64-bit result here; it is not read afterwards.
  uint64_t scratch = 0;
  // A zero result throws before Counted, so a failed object is not counted.
  if (MFAL::WriteFeature(TId, attrib_tab.c_str(), &miobject, &scratch) == 0)
    throw Exception(kFailedWrite + FileName + ".tab");
}

// Every path that completes an object calls this once, so FWrittenRecords and the size check
// advance once per object.
void TGISWriterMFAL::Counted() {
  ++FWrittenRecords;
  CheckFileSize();
}

void TGISWriterMFAL::AddPoint(double X, double Y, const std::string& Attrib) {
  CheckPointStart(X, Y);
  RequireTable();
  StartRecord(Attrib);
  miobject.objtype = MI_OBJ_POINT;
  miobject.point.pnt = DPNT{X, Y};
  miobject.point.symbol.code = static_cast<int16_t>(Symbol.Shape);
  miobject.point.symbol.color = static_cast<int32_t>(MIColorToRGB(Symbol.Color));
  miobject.point.symbol.pointsize = static_cast<int16_t>(Symbol.Size);
  Write();
  Counted();
}

void TGISWriterMFAL::WriteObject(int32_t NumParts, const std::string& Attrib) {
  RequireTable();
  // Points go through AddPoint; no record holds parts of a point or of an
  // object without geometry.
  CheckPartsAllowed(NumParts);
  TGISWriterTAB::WriteObject(NumParts, Attrib);
  StartRecord(Attrib);
  // An object with no parts goes out at once as MI_OBJ_NONE, carrying only its values.
  if (NumParts == 0) {
    miobject.objtype = MI_OBJ_NONE;
    Write();
    Counted();
    return;
  }
  // Multi-part objects and every region collect their parts first: mipolys gets one zeroed MI_POLY
  // per part. pointsM only grows, so its point vectors are reused between objects, and Fpartsindex
  // -1 means no part yet. A single-part pline needs neither.
  if (NumParts > 1 || FObjectTypes == otRegion) {
    mipolys.assign(static_cast<size_t>(NumParts), MI_POLY{});
    if (pointsM.size() < static_cast<size_t>(NumParts)) pointsM.resize(static_cast<size_t>(NumParts));
    Fpartsindex = -1;
  }
}

void TGISWriterMFAL::WriteSection(int32_t Index, TFloatPointArrayEx& part) {
  TGISWriterTAB::WriteSection(Index, part);
  RequireTable();
  const int32_t count = part.Count;
  // A single-part pline is written as soon as its one part arrives: two points become an
  // MI_OBJ_LINE, any other count an MI_OBJ_PLINE.
  if (FNumParts == 1 && FObjectTypes == otPline) {
    if (count == 2) {
      miobject.objtype = MI_OBJ_LINE;
      miobject.line.lbeg = DPNT{part.Pnt[0].x, part.Pnt[0].y};
      miobject.line.lend = DPNT{part.Pnt[1].x, part.Pnt[1].y};
      SetPen(miobject.line.pen);
    } else {
      miobject.objtype = MI_OBJ_PLINE;
      miobject.pline.points = count;
      miobject.pline.bSmooth = 0;
      SetPen(miobject.pline.pen);
      // The caller's own points, used during the call only.
      miobject.pline.data = reinterpret_cast<DPNT*>(part.Pnt.data());
    }
    Write();
  } else {
    // Guards mipolys against more sections than WriteObject announced. Example: NumParts 2 sizes
    // it to 2, and a third section finds Fpartsindex 1, so 1 + 1 >= 2 throws.
    if (Fpartsindex + 1 >= static_cast<int32_t>(mipolys.size())) throw Exception(kTooManyParts);
    ++Fpartsindex;
    // Each part's points are copied into a vector of their own, so every MI_POLY still points at
    // them when the last part triggers Write.
    std::vector<DPNT>& copy = pointsM[static_cast<size_t>(Fpartsindex)];
    copy.resize(static_cast<size_t>(count));
    std::memcpy(copy.data(), part.Pnt.data(), sizeof(DPNT) * copy.size());
    MI_POLY& poly = mipolys[static_cast<size_t>(Fpartsindex)];
    poly.points = count;
    poly.noOfHOles = 0;
    poly.pPnts = copy.data();
    // Until the last part the object is only collected. Example: with 3 parts, the first two
    // sections return here (index 0 and 1 < 2), and the third writes.
    if (Fpartsindex < FNumParts - 1) return;
    // Regions and multi-plines both point MFAL at the same mipolys array; only a region gets a
    // brush.
    if (FObjectTypes == otRegion) {
      miobject.objtype = MI_OBJ_REGION;
      miobject.region.regions = FNumParts;
      SetPen(miobject.region.pen);
      miobject.region.brush.pat = Brush.pattern;
      miobject.region.brush.forecolor = static_cast<int32_t>(MIColorToRGB(Brush.fg_color));
      miobject.region.brush.backcolor = static_cast<int32_t>(MIColorToRGB(Brush.bg_color));
      miobject.region.brush.transparent = 0;
      miobject.region.data = mipolys.data();
    } else {
      miobject.objtype = MI_OBJ_MULTIPLINE;
      miobject.multipline.plines = FNumParts;
      miobject.multipline.bSmooth = 0;
      SetPen(miobject.multipline.pen);
      miobject.multipline.data = mipolys.data();
    }
    Write();
  }
  // One object, however many parts it has.
  Counted();
}

void TGISWriterMFAL::Close() {
  TGISWriterTAB::Close();
  // The base Close runs first; TId is then cleared, so the destructor and a later Close do not
  // close the table again.
  if (TId != 0) MFAL::CloseTable(TId);
  TId = 0;
  Fopen = false;
}

}  // namespace lumo
