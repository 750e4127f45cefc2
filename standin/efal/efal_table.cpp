// Tables of our EFAL library on GDAL's "MapInfo File" driver.
#include <cpl_error.h>
#include <cpl_string.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "standin/efal/standin_efal.h"

namespace efal_standin {

namespace {

// GDAL reports through its error handler; our callers read return values.
// The driver takes a pending error for a failure of its own, so every call
// starts and ends with none.
struct QuietGDAL {
  QuietGDAL() {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
  }
  ~QuietGDAL() {
    CPLErrorReset();
    CPLPopErrorHandler();
  }
};

struct SRS {
  OGRSpatialReferenceH h = nullptr;
  SRS() = default;
  SRS(const SRS&) = delete;
  SRS& operator=(const SRS&) = delete;
  ~SRS() {
    if (h) OSRRelease(h);
  }
};

std::string Trimmed(std::u16string_view s) {
  while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
  return Utf16ToUtf8(s);
}

// "mapinfo:coordsys 8,79,7,-2,49,..." back to MapInfo's own clause
// ("Earth Projection 8, 79, "m", -2, 49, ..."), with the unit number turned
// into its name.
std::optional<std::string> MapInfoClause(std::u16string_view efal) {
  std::string s = Trimmed(efal);
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const std::string prefix = "mapinfo:coordsys ";
  if (s.rfind(prefix, 0) != 0) return std::nullopt;
  s.erase(0, prefix.size());
  static const char* const kUnits[] = {"mi", "km", "in", "ft", "yd", "mm", "cm", "m", "survey ft", "nmi"};
  auto unitName = [](const std::string& number) -> std::optional<std::string> {
    int n = -1;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    if (n >= 0 && n <= 9) return std::string("\"") + kUnits[n] + "\"";
    if (n >= 30 && n <= 32) return std::string("\"") + (n == 30 ? "li" : n == 31 ? "ch" : "rd") + "\"";
    return std::nullopt;
  };
  if (s.rfind("nonearth units ", 0) == 0) {
    auto unit = unitName(s.substr(15));
    if (!unit) return std::nullopt;
    return "NonEarth Units " + *unit;
  }
  std::vector<std::string> parts;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  if (parts.size() < 2) return std::nullopt;
  // Datum 999 carries an ellipsoid and three shifts, 9999 four more values
  // and a prime meridian; the unit follows them.  Longitude/latitude has none.
  size_t unitAt = 2;
  if (parts[1] == "999") unitAt += 4;
  if (parts[1] == "9999") unitAt += 8;
  if (parts[0] != "1" && unitAt < parts.size()) {
    auto unit = unitName(parts[unitAt]);
    if (!unit) return std::nullopt;
    parts[unitAt] = *unit;
  }
  std::string clause = "Earth Projection ";
  for (size_t i = 0; i < parts.size(); ++i) clause += (i ? ", " : "") + parts[i];
  return clause;
}

// The reference system of a MapInfo clause, as the EPSG system it matches
// when there is one (so that the driver writes its own datum number).
bool ImportCoordSys(std::u16string_view efal, SRS& srs) {
  std::optional<std::string> clause = MapInfoClause(efal);
  if (!clause) return false;
  srs.h = OSRNewSpatialReference(nullptr);
  if (OSRImportFromMICoordSys(srs.h, clause->c_str()) != OGRERR_NONE) return false;
  int count = 0;
  int* confidence = nullptr;
  OGRSpatialReferenceH* matches = OSRFindMatches(srs.h, nullptr, &count, &confidence);
  if (count > 0 && confidence[0] >= 70) {
    const char* authority = OSRGetAuthorityName(matches[0], nullptr);
    const char* code = OSRGetAuthorityCode(matches[0], nullptr);
    if (authority && code && std::strcmp(authority, "EPSG") == 0) {
      OGRSpatialReferenceH epsg = OSRNewSpatialReference(nullptr);
      if (OSRImportFromEPSG(epsg, std::atoi(code)) == OGRERR_NONE) {
        OSRRelease(srs.h);
        srs.h = epsg;
      } else {
        OSRRelease(epsg);
      }
    }
  }
  OSRFreeSRSArray(matches);
  CPLFree(confidence);
  OSRSetAxisMappingStrategy(srs.h, OAMS_TRADITIONAL_GIS_ORDER);
  return true;
}

// Bounds of the table's integer coordinate space.  A projected system takes
// the box of its area of use, projected and widened by a quarter on every
// side; a geographic one the whole globe.  Narrow bounds keep fine
// coordinates: the driver spreads 2^32 steps over them.
std::optional<OGREnvelope> ProjectionBounds(OGRSpatialReferenceH srs) {
  OGREnvelope box;
  if (OSRIsGeographic(srs)) {
    box.MinX = -180, box.MinY = -90, box.MaxX = 180, box.MaxY = 90;
    return box;
  }
  double west, south, east, north;
  const char* name = nullptr;
  if (!OSRIsProjected(srs) || !OSRGetAreaOfUse(srs, &west, &south, &east, &north, &name) || west > east)
    return std::nullopt;
  OGRSpatialReferenceH geographic = OSRCloneGeogCS(srs);
  OSRSetAxisMappingStrategy(geographic, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(geographic, srs);
  OSRRelease(geographic);
  if (!transform) return std::nullopt;
  const int steps = 20;
  std::vector<double> x, y;
  for (int i = 0; i <= steps; ++i) {
    for (int j = 0; j <= steps; ++j) {
      x.push_back(west + (east - west) * i / steps);
      y.push_back(south + (north - south) * j / steps);
    }
  }
  std::vector<int> ok(x.size());
  OCTTransformEx(transform, static_cast<int>(x.size()), x.data(), y.data(), nullptr, ok.data());
  OCTDestroyCoordinateTransformation(transform);
  bool any = false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (!ok[i] || !std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
    if (!any) box.MinX = box.MaxX = x[i], box.MinY = box.MaxY = y[i];
    box.MinX = std::min(box.MinX, x[i]), box.MaxX = std::max(box.MaxX, x[i]);
    box.MinY = std::min(box.MinY, y[i]), box.MaxY = std::max(box.MaxY, y[i]);
    any = true;
  }
  if (!any) return std::nullopt;
  double margin = std::max(box.MaxX - box.MinX, box.MaxY - box.MinY) / 4;
  box.MinX = std::floor(box.MinX - margin), box.MinY = std::floor(box.MinY - margin);
  box.MaxX = std::ceil(box.MaxX + margin), box.MaxY = std::ceil(box.MaxY + margin);
  return box;
}

std::string Text(double v) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, ec == std::errc() ? end : buffer);
}

bool ValidColumns(const std::vector<Column>& columns) {
  int objects = 0, styles = 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    const Column& c = columns[i];
    if (c.name.empty()) return false;
    for (size_t j = 0; j < i; ++j)
      if (SameName(columns[j].name, c.name)) return false;
    switch (c.type) {
      case Ellis::ATChar:
        if (c.width < 1 || c.width > 254) return false;
        break;
      case Ellis::ATDecimal:
        if (c.width < 1 || c.width > 20 || c.decimals > 16 || c.decimals >= c.width) return false;
        break;
      case Ellis::ATObject:
        ++objects;
        break;
      case Ellis::ATStyle:
        ++styles;
        break;
      case Ellis::ATInteger: case Ellis::ATSmallInt: case Ellis::ATFloat: case Ellis::ATDate:
      case Ellis::ATLogical: case Ellis::ATTime: case Ellis::ATDateTime: case Ellis::ATInteger64:
        break;
      default:
        return false;
    }
  }
  return objects <= 1 && styles <= objects;
}

// The layer field of one column, as the driver can hold it: SmallInt as
// Integer, Logical as a one-character "T"/"F", Integer64 as its decimal text.
OGRFieldDefnH FieldFor(const Column& c, const std::string& name) {
  OGRFieldType type = OFTString;
  int width = 0, precision = 0;
  switch (c.type) {
    case Ellis::ATChar: width = static_cast<int>(c.width); break;
    case Ellis::ATInteger: case Ellis::ATSmallInt: type = OFTInteger; break;
    case Ellis::ATDecimal:
      type = OFTReal, width = static_cast<int>(c.width), precision = static_cast<int>(c.decimals);
      break;
    case Ellis::ATFloat: type = OFTReal; break;
    case Ellis::ATDate: type = OFTDate; break;
    case Ellis::ATLogical: width = 1; break;
    case Ellis::ATTime: type = OFTTime; break;
    case Ellis::ATDateTime: type = OFTDateTime; break;
    case Ellis::ATInteger64: width = 20; break;
    default: break;
  }
  OGRFieldDefnH field = OGR_Fld_Create(name.c_str(), type);
  OGR_Fld_SetWidth(field, width);
  OGR_Fld_SetPrecision(field, precision);
  return field;
}

std::optional<int> BlockSize(const TableMetadata& m) {
  for (const auto& [key, value] : m.keys) {
    if (!SameName(key, u"\\BlockSizeMapFile")) continue;
    std::string text = Trimmed(value);
    int n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < 512 || n > 32256 || n % 512) return -1;
    return n;
  }
  return std::nullopt;
}

bool EndsWithTab(const std::string& path) {
  if (path.size() < 5) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".tab";
}

}  // namespace

Table::~Table() {
  Close();
  if (encoder) ucnv_close(encoder);
}

void Table::Close() {
  if (!dataset) return;
  {
    QuietGDAL quiet;
    GDALClose(dataset);
  }
  dataset = nullptr;
  layer = nullptr;
  writable = false;
  // The driver writes the texts as we give them (already in the table's
  // code page) and calls that character set "Neutral"; name the real one.
  std::ifstream in(path, std::ios::binary);
  std::stringstream header;
  header << in.rdbuf();
  in.close();
  std::string tab = header.str();
  const std::string name = charset->name;
  bool changed = false;
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"!charset Neutral", "!charset " + name},
                                 {"Charset \"Neutral\"", "Charset \"" + name + "\""}}) {
    size_t at = tab.find(from);
    if (at == std::string::npos) continue;
    tab.replace(at, from.size(), to);
    changed = true;
  }
  if (changed) std::ofstream(path, std::ios::binary | std::ios::trunc) << tab;
}

std::shared_ptr<Table> CreateGDALTable(const TableMetadata& m) {
  QuietGDAL quiet;
  auto table = std::make_shared<Table>();
  table->charset = FindCharset(m.charset);
  table->path = Utf16ToUtf8(m.path);
  table->alias = m.alias;
  table->columns = m.columns;
  std::optional<int> blockSize = BlockSize(m);
  if (!table->charset || !EndsWithTab(table->path) || m.alias.empty() || !ValidColumns(m.columns) ||
      blockSize == -1)
    return nullptr;
  UErrorCode error = U_ZERO_ERROR;
  table->encoder = ucnv_open(table->charset->converter, &error);
  if (U_FAILURE(error) || !table->encoder) return nullptr;
  // A character the code page lacks becomes "?", as in every other output
  // in a code page.
  ucnv_setSubstChars(table->encoder, "?", 1, &error);
  if (U_FAILURE(error)) return nullptr;

  SRS srs;
  const Column* object = nullptr;
  for (const Column& c : m.columns)
    if (c.type == Ellis::ATObject) object = &c;
  if (object) {
    if (!ImportCoordSys(object->coordSys, srs)) return nullptr;
    table->coordSys = object->coordSys;
    table->bounds = ProjectionBounds(srs.h);
  }

  GDALDriverH driver = GDALGetDriverByName("MapInfo File");
  if (!driver) return nullptr;
  CPLStringList datasetOptions;
  if (blockSize) datasetOptions.SetNameValue("BLOCKSIZE", std::to_string(*blockSize).c_str());
  table->dataset = GDALCreate(driver, table->path.c_str(), 0, 0, 0, GDT_Unknown, datasetOptions.List());
  if (!table->dataset) return nullptr;
  CPLStringList layerOptions;
  layerOptions.SetNameValue("ENCODING", "");
  if (table->bounds) {
    const OGREnvelope& b = *table->bounds;
    std::string text = Text(b.MinX) + "," + Text(b.MinY) + "," + Text(b.MaxX) + "," + Text(b.MaxY);
    layerOptions.SetNameValue("BOUNDS", text.c_str());
  }
  std::string layerName = Utf16ToUtf8(m.alias);
  table->layer = GDALDatasetCreateLayer(table->dataset, layerName.c_str(), srs.h, object ? wkbUnknown : wkbNone,
                                        layerOptions.List());
  if (!table->layer) return nullptr;
  OGRFeatureDefnH definition = OGR_L_GetLayerDefn(table->layer);
  for (const Column& c : m.columns) {
    if (c.type == Ellis::ATObject || c.type == Ellis::ATStyle) {
      table->fields.push_back(-1);
      continue;
    }
    std::string name;
    if (!EncodeText(table->encoder, c.name, name) || name.empty() || name.find('\0') != std::string::npos)
      return nullptr;
    OGRFieldDefnH field = FieldFor(c, name);
    int before = OGR_FD_GetFieldCount(definition);
    OGRErr result = OGR_L_CreateField(table->layer, field, TRUE);
    OGR_Fld_Destroy(field);
    if (result != OGRERR_NONE || OGR_FD_GetFieldCount(definition) != before + 1) return nullptr;
    table->fields.push_back(before);
  }
  return table;
}

namespace {

bool ValidDate(const EFALDATETIME& d) {
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > kDays[d.month - 1])
    return false;
  bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  return !(d.month == 2 && d.day == 29 && !leap);
}

bool ValidTime(const EFALDATETIME& t) {
  return t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59 &&
         t.millisecond >= 0 && t.millisecond <= 999;
}

// A Decimal value must fit the column's width once rounded to its decimals.
bool FitsDecimal(double v, const Column& c) {
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed,
                                 static_cast<int>(c.decimals));
  return ec == std::errc() && static_cast<size_t>(end - buffer) <= c.width;
}

// A GeoPackage binary geometry: "GP", version 0, flags, srs_id, envelope,
// well-known binary.  An empty one gives no geometry.
bool GeometryFromBlob(const std::string& blob, OGRGeometryH& geometry) {
  geometry = nullptr;
  if (blob.size() < 8 || blob[0] != 'G' || blob[1] != 'P' || blob[2] != 0) return false;
  unsigned flags = static_cast<unsigned char>(blob[3]);
  static const size_t kEnvelope[] = {0, 32, 48, 48, 64};
  unsigned indicator = (flags >> 1) & 7;
  if ((flags & 0x20) || (flags & 0xC0) || indicator > 4) return false;
  size_t offset = 8 + kEnvelope[indicator];
  if (blob.size() < offset) return false;
  if (flags & 0x10) return true;
  size_t size = blob.size() - offset;
  const unsigned char* wkb = reinterpret_cast<const unsigned char*>(blob.data()) + offset;
  if (OGR_G_CreateFromWkb(wkb, nullptr, &geometry, static_cast<int>(size)) != OGRERR_NONE || !geometry) {
    if (geometry) OGR_G_DestroyGeometry(geometry);
    geometry = nullptr;
    return false;
  }
  if (static_cast<size_t>(OGR_G_WkbSize(geometry)) != size || OGR_G_IsEmpty(geometry)) {
    OGR_G_DestroyGeometry(geometry);
    geometry = nullptr;
    return false;
  }
  return true;
}

bool Within(const OGREnvelope& e, const std::optional<OGREnvelope>& bounds) {
  if (!std::isfinite(e.MinX) || !std::isfinite(e.MinY) || !std::isfinite(e.MaxX) || !std::isfinite(e.MaxY))
    return false;
  return !bounds || (e.MinX >= bounds->MinX && e.MinY >= bounds->MinY && e.MaxX <= bounds->MaxX &&
                     e.MaxY <= bounds->MaxY);
}

bool SameCoordSys(std::u16string_view a, std::u16string_view b) {
  auto trim = [](std::u16string_view s) {
    while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
    return s;
  };
  return SameName(trim(a), trim(b));
}

bool SetGeometry(Table& t, OGRFeatureH f, const Value& v) {
  if (v.kind != Value::Geometry || !SameCoordSys(v.text, t.coordSys)) return false;
  OGRGeometryH geometry = nullptr;
  if (!GeometryFromBlob(v.bytes, geometry)) return false;
  if (geometry) {
    OGREnvelope envelope;
    OGR_G_GetEnvelope(geometry, &envelope);
    if (!Within(envelope, t.bounds)) {
      OGR_G_DestroyGeometry(geometry);
      return false;
    }
  }
  OGR_F_SetGeometryDirectly(f, geometry);
  return true;
}

bool SetField(Table& t, OGRFeatureH f, const Column& c, int field, const Value& v) {
  switch (c.type) {
    case Ellis::ATChar:
      if (v.kind != Value::Text || !EncodeText(t.encoder, v.text, t.scratch) || t.scratch.size() > c.width ||
          t.scratch.find('\0') != std::string::npos)
        return false;
      OGR_F_SetFieldString(f, field, t.scratch.c_str());
      return true;
    case Ellis::ATInteger:
    case Ellis::ATSmallInt: {
      int64_t lo = c.type == Ellis::ATSmallInt ? INT16_MIN : INT32_MIN;
      int64_t hi = c.type == Ellis::ATSmallInt ? INT16_MAX : INT32_MAX;
      if (v.kind != Value::Integer || v.integer < lo || v.integer > hi) return false;
      OGR_F_SetFieldInteger(f, field, static_cast<int>(v.integer));
      return true;
    }
    case Ellis::ATInteger64: {
      if (v.kind != Value::Integer) return false;
      char text[24];
      auto [end, ec] = std::to_chars(text, text + sizeof text - 1, v.integer);
      *end = '\0';
      OGR_F_SetFieldString(f, field, text);
      return true;
    }
    case Ellis::ATDecimal:
    case Ellis::ATFloat: {
      if (v.kind != Value::Double && v.kind != Value::Integer) return false;
      double d = v.kind == Value::Double ? v.number : static_cast<double>(v.integer);
      if (!std::isfinite(d) || (c.type == Ellis::ATDecimal && !FitsDecimal(d, c))) return false;
      OGR_F_SetFieldDouble(f, field, d);
      return true;
    }
    case Ellis::ATLogical:
      if (v.kind != Value::Boolean) return false;
      OGR_F_SetFieldString(f, field, v.boolean ? "T" : "F");
      return true;
    case Ellis::ATDate:
      if (v.kind != Value::Date || !ValidDate(v.when)) return false;
      OGR_F_SetFieldDateTimeEx(f, field, v.when.year, v.when.month, v.when.day, 0, 0, 0, 0);
      return true;
    case Ellis::ATTime:
      if (v.kind != Value::Time || !ValidTime(v.when)) return false;
      OGR_F_SetFieldDateTimeEx(f, field, 0, 0, 0, v.when.hour, v.when.minute,
                               static_cast<float>(v.when.second + v.when.millisecond / 1000.0), 0);
      return true;
    case Ellis::ATDateTime:
      if (v.kind != Value::DateTime || !ValidDate(v.when) || !ValidTime(v.when)) return false;
      OGR_F_SetFieldDateTimeEx(f, field, v.when.year, v.when.month, v.when.day, v.when.hour, v.when.minute,
                               static_cast<float>(v.when.second + v.when.millisecond / 1000.0), 0);
      return true;
    default:
      return false;
  }
}

}  // namespace

bool InsertRow(Statement& s) {
  Table& t = *s.table;
  if (!t.writable || !t.layer) return false;
  QuietGDAL quiet;
  OGRFeatureH f = s.feature;
  for (const Statement::Binding& b : s.bindings) {
    const Column& c = t.columns[b.column];
    const Value& v = b.variable->value;
    bool ok;
    if (c.type == Ellis::ATObject) {
      ok = SetGeometry(t, f, v);
    } else if (c.type == Ellis::ATStyle) {
      ok = v.kind == Value::Style;
      if (ok) OGR_F_SetStyleString(f, v.bytes.c_str());
    } else {
      ok = SetField(t, f, c, t.fields[b.column], v);
    }
    if (!ok) return false;
  }
  OGR_F_SetFID(f, OGRNullFID);
  return OGR_L_CreateFeature(t.layer, f) == OGRERR_NONE;
}

Statement::~Statement() {
  if (feature) OGR_F_Destroy(feature);
}

}  // namespace efal_standin
