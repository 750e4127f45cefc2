/*
 * Collects a whole table in memory instead of a file. StartHeader empties the TGISArray and stores
 * the geometry kind, the coordinate-system texts and an inverted bounding box. AddField fills the
 * field slots in order. Each point or object turns its attribute text into typed values with
 * ConvertAttributes, and NewRecord appends a record that takes them over. WriteSection then fills
 * the parts that WriteObject declared and widens the box, so the calls run StartHeader, the
 * fields, then each object followed by its sections.
 */
#include "giswriter/lumo_giswriter_array.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace lumo {

namespace {

constexpr char kNotOpen[] = "The array table is not open: declare the table with StartHeader first";

int32_t PieceNumber(std::string_view s, size_t from, size_t count) {
  return TextToInt<int32_t>(s.substr(from, count));
}

// Whole days from 30 December 1899 to the date; EConvertError for a date
// that the calendar does not have.
double DaysOfDate(std::string_view text, std::string_view whole, const char* what) {
  using namespace std::chrono;
  const int32_t y = PieceNumber(text, 0, 4), m = PieceNumber(text, 4, 2), d = PieceNumber(text, 6, 2);
  const year_month_day date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31 || !date.ok()) {
    throw EConvertError("'" + std::string(whole) + "' is not a valid " + what);
  }
  // Counted from 30 December 1899, the text 19000101 gives 2 days.
  constexpr sys_days kBase = sys_days{year{1899} / December / 30};
  return static_cast<double>((sys_days{date} - kBase).count());
}

// The time of day as a fraction of a day; EConvertError for a time that
// does not exist.
double FractionOfTime(std::string_view text, std::string_view whole, const char* what) {
  const int32_t h = PieceNumber(text, 0, 2), n = PieceNumber(text, 2, 2), s = PieceNumber(text, 4, 2),
                ms = PieceNumber(text, 6, 3);
  if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) {
    throw EConvertError("'" + std::string(whole) + "' is not a valid " + what);
  }
  // 120000000 is 12:00:00.000, which gives 43200000 / 86400000 = 0.5.
  return ((h * 3600 + n * 60 + s) * 1000.0 + ms) / 86400000.0;
}

// Before the base day the fraction moves away from zero: -1 days and 0.25 give -1.25, the form
// TDateTimeValue describes.
double Combine(double days, double fraction) { return days < 0 ? days - fraction : days + fraction; }

TGISValue ConvertValue(const std::string& v, TGISField type) {
  switch (type) {
    case gfChar:
      return v;
    case gfInteger:
    case gfSmallInt:
      return TextToInt<int32_t>(v);
    case gfDecimal:
    case gfFloat:
      return LenientNumber(v);
    case gfDate:
      // A text of any other length is stored as the integer 1, not as a date.
      if (v.size() != 8) return int32_t{1};
      return TDateTimeValue{DaysOfDate(v, v, "date")};
    case gfLogical:
      return IsTrueText(v);
    case gfTime:
      if (v.size() != 9) return int32_t{1};
      return TDateTimeValue{FractionOfTime(v, v, "time")};
    case gfDateTime:
      if (v.size() != 17) return int32_t{1};
      // The whole text goes into any error message, not the half that failed.
      return TDateTimeValue{Combine(DaysOfDate(std::string_view(v).substr(0, 8), v, "date and time"),
                                    FractionOfTime(std::string_view(v).substr(8), v, "date and time"))};
    case gfInt64:
      return TextToInt<int64_t>(v);
  }
  return {};
}

}  // namespace

void TGISArray::Clear() {
  RecCount = 0;
  Rec.clear();
  Field.clear();
}

TGISWriterArray::TGISWriterArray() : FArray(std::make_unique<TGISArray>()) { GISarray = FArray.get(); }

TGISWriterArray::~TGISWriterArray() = default;

void TGISWriterArray::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
  TGISWriter::StartHeader(NumFields, ObjectTypes);
  TGISArray& a = *FArray;
  a.Clear();
  a.Field.assign(static_cast<size_t>(NumFields), TFieldInfo{});
  a.OT = ObjectTypes;
  // The box starts inverted, so the first point sets all four bounds.
  const double unset = static_cast<double>(UnsetBound);
  a.MBR = TFloatRect{unset, unset, -unset, -unset};
  a.EPSG = epsg;
  a.Coordsys = CoordSys;
  a.PRJ = PRJ;
}

void TGISWriterArray::AddField(const std::string& FieldName, TGISField Field, uint8_t Width, uint8_t decimals) {
  TGISWriter::AddField(FieldName, Field, Width, decimals);
  // The base has already counted this field, so its slot is FWrittenFields - 1.
  FArray->Field[FWrittenFields - 1] = TFieldInfo{Field, Width, decimals, FieldName};
}

void TGISWriterArray::ConvertAttributes(const std::string& Attrib) {
  SplitAttributes(Attrib);
  const std::vector<TFieldInfo>& fields = FArray->Field;
  // There is one value per declared field; a field beyond the stored descriptors gets an empty
  // value.
  FValues.resize(static_cast<size_t>(FNumFields));
  for (size_t i = 0; i < FValues.size(); ++i) {
    FValues[i] = i < fields.size() ? ConvertValue(FSL[i], fields[i].FieldType) : TGISValue{};
  }
}

TRec& TGISWriterArray::NewRecord() {
  TGISArray& a = *FArray;
  ++a.RecCount;
  // Rec stays ahead of RecCount. From empty, h = -1 and the first record grows it to 49 elements.
  // When RecCount reaches 48, it grows by max(round(0.3 × 48) = 14, 50) to 98.
  const int64_t h = static_cast<int64_t>(a.Rec.size()) - 1;
  if (a.RecCount >= h) {
    const int64_t r = static_cast<int64_t>(std::nearbyint(0.3 * static_cast<double>(h)));
    a.Rec.resize(static_cast<size_t>(h + std::max<int64_t>(r, 50)));
  }
  TRec& rec = a.Rec[a.RecCount - 1];
  // Swapping moves the values into the record without copying; FValues is then emptied for the
  // next object.
  rec.Attr.swap(FValues);
  rec.Coord.clear();
  FValues.clear();
  ++FWrittenRecords;
  return rec;
}

void TGISWriterArray::ExtendMBR(const TFloatPoint& p) {
  TFloatRect& box = FArray->MBR;
  if (p.x < box.xmin) box.xmin = p.x;
  if (p.y < box.ymin) box.ymin = p.y;
  if (p.x > box.xmax) box.xmax = p.x;
  if (p.y > box.ymax) box.ymax = p.y;
}

void TGISWriterArray::AddPoint(double X, double Y, const std::string& Attrib) {
  // A table of another geometry kind ignores points without raising.
  if (FObjectTypes != otPoint) return;
  // Before StartHeader and after Close there is no table to take a record.
  if (!Fopen) throw Exception(kNotOpen);
  CheckPointStart(X, Y);
  ConvertAttributes(Attrib);
  TRec& rec = NewRecord();
  rec.Coord.assign(1, TFloatPointArray{TFloatPoint{X, Y}});
  ExtendMBR(TFloatPoint{X, Y});
}

void TGISWriterArray::WriteObject(int32_t NumParts, const std::string& Attrib) {
  if (!Fopen) throw Exception(kNotOpen);
  // Converted first: a refused line leaves neither a record nor a pending object.
  ConvertAttributes(Attrib);
  TGISWriter::WriteObject(NumParts, Attrib);
  TRec& rec = NewRecord();
  // A negative part count leaves the record without parts.
  rec.Coord.assign(static_cast<size_t>(std::max(NumParts, 0)), TFloatPointArray{});
  // The next WriteSection fills part 0.
  Fpartsindex = -1;
}

void TGISWriterArray::WriteSection(int32_t Index, TFloatPointArrayEx& part) {
  TGISArray& a = *FArray;
  // The record has room for the parts its object declared, no more.
  if (a.RecCount == 0 || Fpartsindex + 1 >= static_cast<int32_t>(a.Rec[a.RecCount - 1].Coord.size())) {
    throw Exception(kTooManyParts);
  }
  TGISWriter::WriteSection(Index, part);
  // Parts fill the record's slots in arrival order; Index does not choose the slot.
  ++Fpartsindex;
  TFloatPointArray& points = a.Rec[a.RecCount - 1].Coord[Fpartsindex];
  // Only the first Count points of the part are kept.
  points.assign(part.Pnt.begin(), part.Pnt.begin() + part.Count);
  for (const TFloatPoint& p : points) ExtendMBR(p);
}

void TGISWriterArray::Close() {
  TGISWriter::Close();
  // With Fopen false, a later AddPoint or WriteObject raises until StartHeader opens a new table.
  Fopen = false;
}

void TGISWriterArray::Drop() {
  // The records and fields go, while the table's description stays.
  DropThen([this] { FArray->Clear(); });
}

}  // namespace lumo
