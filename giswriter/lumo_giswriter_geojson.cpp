#include "giswriter/lumo_giswriter_geojson.h"

#include <unicode/utf8.h>

#include "lumo/lumo_functions.h"
#include "lumo/lumo_textfilewriter.h"

namespace lumo {

namespace {

constexpr char kNotOpen[] = "The GeoJSON output is not open: declare the table with StartHeader first";
constexpr char kHex[] = "0123456789ABCDEF";

void AppendUnicodeEscape(std::string& out, uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// The text as the inside of a JSON string. Control characters, the double
// quote, the solidus and the backslash are escaped; with asciiOnly every
// character above 126 becomes \u escapes of its UTF-16 code units, otherwise
// it stays UTF-8. Bytes that are not UTF-8 stand for U+FFFD.
void AppendJsonEscaped(std::string& out, std::string_view text, bool asciiOnly) {
  const char* s = text.data();
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    const bool broken = c < 0;
    if (broken) c = 0xFFFD;
    switch (c) {
      case 8: out += "\\b"; continue;
      case 9: out += "\\t"; continue;
      case 10: out += "\\n"; continue;
      case 12: out += "\\f"; continue;
      case 13: out += "\\r"; continue;
      case '"': out += "\\\""; continue;
      case '/': out += "\\/"; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    if (c < 32 || (asciiOnly && c > 126)) {
      if (c > 0xFFFF) {
        AppendUnicodeEscape(out, U16_LEAD(c));
        AppendUnicodeEscape(out, U16_TRAIL(c));
      } else {
        AppendUnicodeEscape(out, static_cast<uint32_t>(c));
      }
    } else if (broken) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(start, i - start));
    }
  }
}

// True when the text is a number as JSON writes one:
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(std::string_view t) {
  size_t i = 0;
  const size_t n = t.size();
  auto digits = [&] {
    const size_t from = i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
    return i - from;
  };
  if (i < n && t[i] == '-') ++i;
  if (i < n && t[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return false;
  }
  if (i < n && t[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == n;
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  AppendJsonEscaped(out, text, true);
  out += '"';
}

}  // namespace

// ---------------------------------------------------------------------------
// TFlexWriter

TFlexWriter::TFlexWriter(const std::string& filename) : fFileStyle(!filename.empty()) {
  if (fFileStyle) f = std::make_unique<TTextFileWriter>(filename, 65001, false);
}

TFlexWriter::~TFlexWriter() = default;

void TFlexWriter::append(std::string_view s) {
  if (fFileStyle) {
    f->write(s);
  } else {
    SB.append(s);
  }
}

void TFlexWriter::clear() {
  if (!fFileStyle) SB.clear();
}

std::string TFlexWriter::ToString() const { return fFileStyle ? std::string() : SB; }

void TFlexWriter::Close() {
  if (f) f->Close();
}

// ---------------------------------------------------------------------------
// TGISWriterGeoJSON

TGISWriterGeoJSON::TGISWriterGeoJSON() = default;

TGISWriterGeoJSON::~TGISWriterGeoJSON() = default;

void TGISWriterGeoJSON::RequireOpen() const {
  if (!Fopen || !s) throw Exception(kNotOpen);
}

void TGISWriterGeoJSON::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
  TGISWriter::StartHeader(NumFields, ObjectTypes);
  // The writer counts as open only once its output exists.
  Fopen = false;
  s.reset();
  FCreatedFile.clear();
  FKeys.clear();
  FFeature.clear();
  FFeatures = 0;
  const std::string name = FileName.empty() ? std::string() : FileName + ".geojson";
  s = std::make_unique<TFlexWriter>(name);
  FCreatedFile = name;
  Fopen = true;
  std::string head = "{\"type\":\"FeatureCollection\",";
  if (epsg != WGS84_EPSG) {
    head += "\"crs\":{\"type\":\"name\",\"properties\":{\"name\":\"EPSG:" + std::to_string(epsg) + "\"}},";
  }
  head += "\"features\":[";
  s->append(head);
}

void TGISWriterGeoJSON::AddField(const std::string& FieldName, TGISField Field, uint8_t Width, uint8_t decimals) {
  std::string key = "\"";
  AppendJsonEscaped(key, FieldName, false);
  key += "\":";
  if (FWrittenFields < FNumFields) {
    for (const std::string& k : FKeys) {
      // Each name is a member of every feature's properties: it must be unique.
      if (k == key) throw Exception("The field name \"" + FieldName + "\" is declared twice");
    }
  }
  TGISWriter::AddField(FieldName, Field, Width, decimals);
  FKeys.push_back(std::move(key));
}

void TGISWriterGeoJSON::BeginFeature(const std::string& Attrib) {
  SplitAttributes(Attrib);
  std::string& out = FFeature;
  out.assign("{\"type\":\"Feature\",\"properties\":{");
  for (int32_t k = 1; k <= FNumFields; ++k) {
    const std::string& v = FSL[k - 1];
    if (k > 1) out += ',';
    out += FKeys[k - 1];
    switch (FFieldInfo[k].FieldType) {
      case gfInteger:
      case gfSmallInt:
      case gfDecimal:
      case gfFloat:
      case gfInt64:
        // Numbers go out as the caller wrote them, when JSON reads them so.
        out += IsJsonNumber(v) ? std::string_view(v) : std::string_view("null");
        break;
      case gfDate:
        AppendQuoted(out, IsoDate(v));
        break;
      case gfTime:
        AppendQuoted(out, IsoTime(v));
        break;
      case gfDateTime:
        AppendQuoted(out, IsoDateTime(v));
        break;
      case gfLogical:
        out += IsTrueText(v) ? "\"true\"" : "\"false\"";
        break;
      case gfChar:
      default:
        AppendQuoted(out, v);
        break;
    }
  }
  out += "},\"geometry\":";
}

void TGISWriterGeoJSON::CommitFeature() {
  if (FFeatures > 0) s->append(",");
  s->append(FFeature);
  FFeature.clear();
  ++FFeatures;
  ++FWrittenRecords;
}

void TGISWriterGeoJSON::AppendCoordinateArray(const TFloatPointArrayEx& part, bool reversed) {
  std::string& out = FFeature;
  out += '[';
  for (int32_t k = 0; k < part.Count; ++k) {
    if (k > 0) out += ',';
    const TFloatPoint& p = part.Pnt[reversed ? part.Count - 1 - k : k];
    out += '[';
    AppendFloatToStrDot(out, p.x);
    out += ',';
    AppendFloatToStrDot(out, p.y);
    out += ']';
  }
  out += ']';
}

void TGISWriterGeoJSON::WriteObject(int32_t NumParts, const std::string& Attrib) {
  RequireOpen();
  // Also when called directly: every field has its key, the object before is complete.
  CheckObjectStart();
  CheckPartsAllowed(NumParts);
  // The line is split before anything of the object counts or is written.
  BeginFeature(Attrib);
  TGISWriter::WriteObject(NumParts, Attrib);
  if (NumParts <= 0) {
    FFeature += "null}";
    CommitFeature();
    return;
  }
  if (FObjectTypes == otPline) {
    FFeature += NumParts < 2 ? "{\"type\":\"LineString" : "{\"type\":\"MultiLineString";
  } else {
    FFeature += FmultiPolygon ? "{\"type\":\"MultiPolygon" : "{\"type\":\"Polygon";
  }
  FFeature += "\",\"coordinates\":";
}

void TGISWriterGeoJSON::WriteSection(int32_t Index, TFloatPointArrayEx& part) {
  RequireOpen();
  TGISWriter::WriteSection(Index, part);
  const bool first = FWrittenParts == 1;
  const bool last = FWrittenParts == FNumParts;
  std::string& out = FFeature;
  if (FObjectTypes == otPline) {
    if (FNumParts > 1 && first) out += '[';
    AppendCoordinateArray(part);
    if (FNumParts > 1) out += last ? ']' : ',';
    if (last) out += "}}";
  } else {
    // The first part always begins a polygon; with several polygons a later
    // part of Index 0 or less begins the next, any other part is a hole of
    // the current polygon.
    const bool newPolygon = first || (FmultiPolygon && Index <= 0);
    if (FmultiPolygon && first) out += '[';
    if (newPolygon && !first) out += ']';
    if (!first) out += ',';
    if (newPolygon) out += '[';
    // Outer rings run counter-clockwise and holes clockwise, as readers that
    // go by the winding expect.
    AppendCoordinateArray(part, RingNeedsReversal(part.Pnt.data(), part.Count, !newPolygon));
    if (FmultiPolygon && last) out += ']';
    if (last) out += "]}}";
  }
  if (last) CommitFeature();
}

void TGISWriterGeoJSON::AddPoint(double X, double Y, const std::string& Attrib) {
  RequireOpen();
  // Every field must be declared (each is a member of the properties) and
  // the object before complete.
  CheckObjectStart();
  CheckFiniteCoordinates(X, Y);
  BeginFeature(Attrib);
  FFeature += "{\"type\":\"Point\",\"coordinates\":[";
  AppendFloatToStrDot(FFeature, X);
  FFeature += ',';
  AppendFloatToStrDot(FFeature, Y);
  FFeature += "]}}";
  CommitFeature();
}

void TGISWriterGeoJSON::Close() {
  TGISWriter::Close();
  if (!Fopen) return;
  Fopen = false;
  // An object still waiting for parts is left out, so the text stays whole.
  const bool pending = EndPendingObject();
  FFeature.clear();
  std::unique_ptr<TFlexWriter> sink = std::move(s);
  sink->append("]}");
  GeoJSON = sink->ToString();
  sink->Close();
  if (pending) throw Exception(kObjectLacksParts);
}

void TGISWriterGeoJSON::Drop() {
  DropThen([this] {
    DeleteCreatedFile(FCreatedFile);
    GeoJSON.clear();
  });
}

}  // namespace lumo
