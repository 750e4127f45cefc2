// Our MFAL library: tables reached by 64-bit ids (0 is never used) over the
// shared table engine.  A table is made from its field records at once; each
// row arrives as one text of values and one object record.  Every call
// answers with the interface's failure value (0) for anything it cannot do;
// nothing is raised across the border.
#include <cstring>
#include <map>
#include <mutex>

#include "giswriter/mfal_api.h"
#include "standin/tabengine/tabengine.h"

namespace {

using Handle = uint64_t;

std::mutex registryLock;
std::map<Handle, std::shared_ptr<tabengine::Table>> tables;
Handle lastHandle = 0;
uint8_t currentCharset = 0;

// What ordinal 150 leaves in the caller's buffer: a mark, then the clause
// as given, zero-terminated.
constexpr char kMark[4] = {'Q', 'C', 'S', '1'};
constexpr size_t kClauseRoom = MFAL_COORDSYS_SIZE - sizeof kMark;

// Texts of code page 1252 (file and field names).
std::u16string FromLatin1252(std::string_view bytes, bool& ok) {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("windows-1252", &error);
  std::u16string text;
  ok = U_SUCCESS(error) && converter && tabengine::DecodeText(converter, bytes, text);
  if (converter) ucnv_close(converter);
  return text;
}

bool FieldType(uint8_t code, tabengine::ColumnType& type) {
  using tabengine::ColumnType;
  switch (code) {
    case MI_FIELD_CHAR: type = ColumnType::Char; return true;
    case MI_FIELD_DECIMAL: type = ColumnType::Decimal; return true;
    case MI_FIELD_INTEGER: type = ColumnType::Integer; return true;
    case MI_FIELD_SMALLINT: type = ColumnType::SmallInt; return true;
    case MI_FIELD_DATE: type = ColumnType::Date; return true;
    case MI_FIELD_LOGICAL: type = ColumnType::Logical; return true;
    case MI_FIELD_FLOAT: type = ColumnType::Float; return true;
    case MI_FIELD_TIME: type = ColumnType::Time; return true;
    case MI_FIELD_DATETIME: type = ColumnType::DateTime; return true;
    case MI_FIELD_INT64: type = ColumnType::Integer64; return true;
    default: return false;
  }
}

// The values of a row: TAB between them, a value in double quotes where it
// holds blanks, control characters or quotes (an inner quote doubled).
bool SplitValues(std::string_view text, std::vector<std::string>& values) {
  values.clear();
  if (text.empty()) return true;
  size_t i = 0;
  for (;;) {
    std::string value;
    if (i < text.size() && text[i] == '"') {
      for (++i;; ++i) {
        if (i >= text.size()) return false;  // no closing quote
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            value += '"';
            ++i;
          } else {
            ++i;
            break;
          }
        } else {
          value += text[i];
        }
      }
      if (i < text.size() && text[i] != '\t') return false;
    } else {
      size_t end = text.find('\t', i);
      if (end == std::string_view::npos) end = text.size();
      value.assign(text.substr(i, end - i));
      i = end;
    }
    values.push_back(std::move(value));
    if (i >= text.size()) return true;
    ++i;  // the TAB
  }
}

OGRGeometryH Points(OGRwkbGeometryType type, const DPNT* points, int32_t count) {
  OGRGeometryH g = OGR_G_CreateGeometry(type);
  for (int32_t i = 0; i < count; ++i) OGR_G_AddPoint_2D(g, points[i].x, points[i].y);
  return g;
}

constexpr int32_t kMostPoints = 1 << 26;

bool ValidParts(const MI_POLY* parts, int32_t count, int32_t fewest) {
  if (!parts || count < 1 || count > kMostPoints) return false;
  for (int32_t k = 0; k < count; ++k)
    if (!parts[k].pPnts || parts[k].points < fewest || parts[k].points > kMostPoints) return false;
  return true;
}

bool Closed(const MI_POLY& p) {
  return p.pPnts[0].x == p.pPnts[p.points - 1].x && p.pPnts[0].y == p.pPnts[p.points - 1].y;
}

// Whether the point lies inside the closed ring (crossings of a ray to the
// right; a point on the border may count either way).
bool Inside(const DPNT& at, const MI_POLY& ring) {
  bool inside = false;
  for (int32_t i = 0, j = ring.points - 1; i < ring.points; j = i++) {
    const DPNT a = ring.pPnts[i], b = ring.pPnts[j];
    if ((a.y > at.y) != (b.y > at.y) && at.x < (b.x - a.x) * (at.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

std::optional<std::string> Pen(const MI_CPEN& pen) {
  return tabengine::PenStyle(pen.width, pen.pat, pen.color);
}

// The geometry and style of an object record; false for one that is not valid.
bool Object(const MI_OBJ& o, OGRGeometryH& g, std::string& style) {
  g = nullptr;
  style.clear();
  std::optional<std::string> pen, extra;
  switch (o.objtype) {
    case MI_OBJ_NONE: return true;
    case MI_OBJ_POINT:
      extra = tabengine::SymbolStyle(o.point.symbol.code, o.point.symbol.color, o.point.symbol.pointsize);
      if (!extra) return false;
      {
        const DPNT at = o.point.pnt;
        g = Points(wkbPoint, &at, 1);
      }
      style = *extra;
      return true;
    case MI_OBJ_LINE: {
      pen = Pen(o.line.pen);
      if (!pen) return false;
      const DPNT ends[2] = {o.line.lbeg, o.line.lend};
      g = Points(wkbLineString, ends, 2);
      break;
    }
    case MI_OBJ_PLINE:
      pen = Pen(o.pline.pen);
      if (!pen || !o.pline.data || o.pline.points < 2 || o.pline.points > kMostPoints) return false;
      g = Points(wkbLineString, o.pline.data, o.pline.points);
      break;
    case MI_OBJ_MULTIPLINE:
      pen = Pen(o.multipline.pen);
      if (!pen || !ValidParts(o.multipline.data, o.multipline.plines, 2)) return false;
      g = OGR_G_CreateGeometry(wkbMultiLineString);
      for (int32_t k = 0; k < o.multipline.plines; ++k) {
        const MI_POLY& p = o.multipline.data[k];
        OGR_G_AddGeometryDirectly(g, Points(wkbLineString, p.pPnts, p.points));
      }
      break;
    case MI_OBJ_REGION: {
      pen = Pen(o.region.pen);
      const MI_XBRUSH& b = o.region.brush;
      extra = tabengine::BrushStyle(b.pat, b.forecolor,
                                    b.transparent ? std::nullopt : std::optional<int64_t>(b.backcolor));
      if (!pen || !extra || !ValidParts(o.region.data, o.region.regions, 4)) return false;
      // The rings of one region, in the order given; which are holes is
      // found from how they lie: a ring inside an earlier outer ring is a
      // hole of it, any other ring begins a polygon.
      std::vector<int32_t> outers;
      std::vector<OGRGeometryH> polygons;
      for (int32_t k = 0; k < o.region.regions; ++k) {
        const MI_POLY& p = o.region.data[k];
        if (!Closed(p)) {
          for (OGRGeometryH polygon : polygons) OGR_G_DestroyGeometry(polygon);
          return false;
        }
        size_t at = 0;
        while (at < outers.size() && !Inside(p.pPnts[0], o.region.data[outers[at]])) ++at;
        if (at == outers.size()) {
          outers.push_back(k);
          polygons.push_back(OGR_G_CreateGeometry(wkbPolygon));
        }
        OGR_G_AddGeometryDirectly(polygons[at], Points(wkbLinearRing, p.pPnts, p.points));
      }
      if (polygons.size() == 1) {
        g = polygons[0];
      } else {
        g = OGR_G_CreateGeometry(wkbMultiPolygon);
        for (OGRGeometryH polygon : polygons) OGR_G_AddGeometryDirectly(g, polygon);
      }
      break;
    }
    default: return false;
  }
  style = *pen;
  if (extra) style += ";" + *extra;
  return true;
}

// A row the table refuses for its values: the failure of a row given
// before it is answered first (the answer is 0 all the same).
bool Refused(tabengine::Table& t) {
  t.Refuse();
  return false;
}

bool WriteRow(tabengine::Table& t, const char* attributes, const MI_OBJ& o) {
  tabengine::QuietGDAL quiet;
  std::vector<std::string> values;
  if (!SplitValues(attributes, values) || values.size() != t.columns.size()) return Refused(t);
  OGRGeometryH g = nullptr;
  std::string style;
  if (!Object(o, g, style)) return Refused(t);
  OGRFeatureH row = t.NewFeature();
  if (!row) {
    if (g) OGR_G_DestroyGeometry(g);
    return false;
  }
  bool ok = t.SetGeometry(row, g);
  std::u16string text;
  for (size_t i = 0; i < values.size() && ok; ++i)
    ok = tabengine::DecodeText(t.encoder, values[i], text) && t.SetFieldFromText(row, i, text);
  if (!style.empty()) OGR_F_SetStyleString(row, style.c_str());
  if (ok) return t.Write(row);
  OGR_F_Destroy(row);
  return Refused(t);
}

}  // namespace

#define MFAL_EXPORT extern "C" __attribute__((visibility("default")))

MFAL_EXPORT void MFALSetCharset(uint8_t charset) {
  std::lock_guard<std::mutex> lock(registryLock);
  currentCharset = charset;
}

MFAL_EXPORT void MFALParseCoordSys(const char* coordSys, void* buffer) {
  if (!buffer) return;
  char* out = static_cast<char*>(buffer);
  std::memset(out, 0, MFAL_COORDSYS_SIZE);
  if (!coordSys || std::strlen(coordSys) >= kClauseRoom) return;
  std::memcpy(out, kMark, sizeof kMark);
  std::memcpy(out + sizeof kMark, coordSys, std::strlen(coordSys));
}

MFAL_EXPORT MFALTABLE MFALCreateTable(const char* path, const MI_ATTRDEF* fields, int32_t count,
                                      const void* coordSys, int32_t) {
  if (!path || !coordSys || count < 0 || (count > 0 && !fields)) return 0;
  const char* parsed = static_cast<const char*>(coordSys);
  if (std::memcmp(parsed, kMark, sizeof kMark) != 0 ||
      std::memchr(parsed + sizeof kMark, 0, kClauseRoom) == nullptr)
    return 0;
  tabengine::TableSpec spec;
  spec.path = path;
  spec.layerName = tabengine::LayerNameOf(spec.path);
  spec.coordSys = std::string(parsed + sizeof kMark);
  {
    std::lock_guard<std::mutex> lock(registryLock);
    spec.charset = currentCharset == 0 ? tabengine::NeutralCharset() : tabengine::FindCharset(currentCharset);
  }
  for (int32_t i = 0; i < count; ++i) {
    const MI_ATTRDEF& def = fields[i];
    tabengine::Column column;
    bool ok = false;
    column.name = FromLatin1252(std::string_view(def.name, strnlen(def.name, sizeof def.name)), ok);
    if (!ok || std::memchr(def.name, 0, sizeof def.name) == nullptr || !FieldType(def.fieldtype, column.type))
      return 0;
    column.width = def.width;
    column.decimals = def.decPlaces;
    spec.columns.push_back(std::move(column));
  }
  std::shared_ptr<tabengine::Table> table = tabengine::CreateTable(spec);
  if (!table) return 0;
  std::lock_guard<std::mutex> lock(registryLock);
  Handle h = ++lastHandle;
  tables.emplace(h, std::move(table));
  return h;
}

MFAL_EXPORT void MFALOrdinal135(void) {}

MFAL_EXPORT int32_t MFALWriteFeature(MFALTABLE table, const char* attributes, const MI_OBJ* object, void*) {
  std::lock_guard<std::mutex> lock(registryLock);
  auto it = tables.find(table);
  if (it == tables.end() || !attributes || !object) return 0;
  return WriteRow(*it->second, attributes, *object) ? 1 : 0;
}

MFAL_EXPORT void MFALCloseTable(MFALTABLE table) {
  std::shared_ptr<tabengine::Table> t;
  {
    std::lock_guard<std::mutex> lock(registryLock);
    auto it = tables.find(table);
    if (it == tables.end()) return;
    t = std::move(it->second);
    tables.erase(it);
  }
  t->Close();
}
