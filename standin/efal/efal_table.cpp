// Tables of our EFAL library: EFAL's table descriptions, coordinate systems
// and GeoPackage geometries over the shared table engine.
#include <unicode/ustring.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "standin/efal/standin_efal.h"

namespace efal_standin {

namespace {

std::string Trimmed(std::u16string_view s) {
  while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
  return Utf16ToUtf8(s);
}

// "mapinfo:coordsys 8,79,7,-2,49,..." back to MapInfo's own clause
// ("Earth Projection 8, 79, "m", -2, 49, ..."), with the unit number turned
// into its name.
std::optional<std::string> MapInfoClause(std::u16string_view efal) {
  std::string s = tabengine::LowerAscii(Trimmed(efal));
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

// Names given once, at most one obj column, a style column only beside it,
// and no type the interface does not name.
bool ValidColumns(const std::vector<Column>& columns) {
  if (!tabengine::NamesGivenOnce(columns)) return false;
  int objects = 0, styles = 0;
  for (const Column& c : columns) {
    switch (c.type) {
      case Ellis::ATObject:
        ++objects;
        break;
      case Ellis::ATStyle:
        ++styles;
        break;
      case Ellis::ATChar: case Ellis::ATDecimal: case Ellis::ATInteger: case Ellis::ATSmallInt:
      case Ellis::ATFloat: case Ellis::ATDate: case Ellis::ATLogical: case Ellis::ATTime:
      case Ellis::ATDateTime: case Ellis::ATInteger64:
        break;
      default:
        return false;
    }
  }
  return objects <= 1 && styles <= objects;
}

tabengine::ColumnType EngineType(Ellis::ALLTYPE_TYPE type) {
  using tabengine::ColumnType;
  switch (type) {
    case Ellis::ATDecimal: return ColumnType::Decimal;
    case Ellis::ATInteger: return ColumnType::Integer;
    case Ellis::ATSmallInt: return ColumnType::SmallInt;
    case Ellis::ATDate: return ColumnType::Date;
    case Ellis::ATLogical: return ColumnType::Logical;
    case Ellis::ATFloat: return ColumnType::Float;
    case Ellis::ATTime: return ColumnType::Time;
    case Ellis::ATDateTime: return ColumnType::DateTime;
    case Ellis::ATInteger64: return ColumnType::Integer64;
    default: return ColumnType::Char;
  }
}

// The block size of the .map file: none when not set, -1 when not one the
// format allows.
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

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                       &error);
  out.resize(static_cast<size_t>(length));
  error = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), length, &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &error);
  return U_FAILURE(error) ? std::u16string() : out;
}

std::shared_ptr<Table> CreateGDALTable(const TableMetadata& m, std::u16string& error) {
  if (m.nativeX && (m.charset == Ellis::MICharsetUTF8 || m.charset == Ellis::MICharsetUTF16)) {
    error = u"this library writes extended tables in the classic layout, which holds no UTF-8 or UTF-16 text";
    return nullptr;
  }
  std::optional<int> blockSize = BlockSize(m);
  if (m.alias.empty() || !ValidColumns(m.columns) || blockSize == -1) return nullptr;
  auto table = std::make_shared<Table>();
  table->alias = m.alias;
  table->columns = m.columns;
  tabengine::TableSpec spec;
  spec.path = Utf16ToUtf8(m.path);
  spec.layerName = m.alias;
  spec.charset = FindCharset(m.charset);
  spec.blockSize = blockSize.value_or(0);
  for (const Column& c : m.columns) {
    if (c.type == Ellis::ATObject || c.type == Ellis::ATStyle) {
      if (c.type == Ellis::ATObject) {
        spec.coordSys = MapInfoClause(c.coordSys);
        if (!spec.coordSys) return nullptr;
        table->coordSys = c.coordSys;
      }
      table->fields.push_back(-1);
      continue;
    }
    table->fields.push_back(static_cast<int>(spec.columns.size()));
    spec.columns.push_back(tabengine::Column{c.name, EngineType(c.type), c.width, c.decimals});
  }
  table->engine = tabengine::CreateTable(spec);
  if (!table->engine) {
    // The system's answer when the files could not be made.
    const tabengine::GDALFailure& f = tabengine::LastGDALFailure();
    if (f.seen && f.error != 0)
      error = Utf8ToUtf16("Stream write error in file \"" + spec.path + "\". " + std::strerror(f.error));
    return nullptr;
  }
  return table;
}

namespace {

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

bool SameCoordSys(std::u16string_view a, std::u16string_view b) {
  auto trim = [](std::u16string_view s) {
    while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
    return s;
  };
  return SameName(trim(a), trim(b));
}

bool SetGeometry(Table& t, OGRFeatureH f, const Value& v) {
  if (v.kind != Value::Geometry || (v.text != t.coordSys && !SameCoordSys(v.text, t.coordSys))) return false;
  OGRGeometryH geometry = nullptr;
  if (!GeometryFromBlob(v.bytes, geometry)) return false;
  return t.engine->SetGeometry(f, geometry);
}

}  // namespace

namespace {

// A row the table refuses for a value: a row given before it that could not
// be written is answered first, with its cause; otherwise the refusal is the
// answer, without one.
bool Refused(Table& t, std::u16string& error) {
  if (!t.engine->Refuse()) error = Utf8ToUtf16(t.engine->failure);
  return false;
}

}  // namespace

bool InsertRow(Statement& s, std::u16string& error) {
  Table& t = *s.table;
  if (!t.writable || !t.layer()) return false;
  tabengine::QuietGDAL quiet;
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
      ok = t.engine->SetField(f, static_cast<size_t>(t.fields[b.column]), v);
    }
    if (!ok) return Refused(t, error);
  }
  // The row goes to the table whole; the statement sets every one of its
  // fields again next time, in a feature of a row written before.
  s.feature = t.engine->ReusedFeature();
  if (t.engine->Write(f)) return true;
  error = Utf8ToUtf16(t.engine->failure);
  return false;
}

void Table::Close() {
  writable = false;
  const bool open = engine->layer != nullptr;
  if (!engine->Close() || failed) {
    failed = true;
    if (open) std::remove(engine->path.c_str());
  }
}

Statement::~Statement() {
  if (feature) OGR_F_Destroy(feature);
}

}  // namespace efal_standin
