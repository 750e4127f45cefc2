// Our MITAB library: datasets and features reached by 64-bit handles (0 is
// never used) over the shared table engine.  Every call answers with the
// interface's failure value (0, -1) for anything it cannot do; nothing is
// raised across the border.  A feature collects its values, style and parts
// and is checked as a whole when it is written.
#include <map>
#include <mutex>

#include "giswriter/mitab_api.h"
#include "standin/tabengine/tabengine.h"

namespace {

using Handle = uint64_t;

// Owned by the datasets map; mitab_c_close moves it out of the map before closing its table.
struct Dataset {
  std::shared_ptr<tabengine::Table> table;
};

// One part's vertices as parallel x and y arrays, copied together so they have equal length;
// number is the caller's part index, unique within a feature, and for a region it decides whether
// the part starts a polygon.
struct Part {
  int32_t number;
  std::vector<double> x, y;
};

// Nothing is checked as values arrive: setters only record data or set spoilt, and WriteFeature
// judges the whole feature at once; type is 0, 1, 5 or 7, as mitab_c_create_feature allows.
struct Feature {
  int32_t type = 0;
  // A second value for the same index replaces the first; bytes are decoded only at write time,
  // with the table's character set then in force.
  std::map<int32_t, std::string> values;  // by field index, in the table's character set
  std::optional<std::string> pen, brush, symbol;
  std::vector<Part> parts;
  // Never cleared, so every later write of this feature is refused.
  bool spoilt = false;  // a call it could not take
};

// Guards datasets, features and lastHandle; each exported call holds it throughout, except
// mitab_c_create and mitab_c_close, which do their table work outside it.
std::mutex registryLock;
std::map<Handle, std::unique_ptr<Dataset>> datasets;
std::map<Handle, std::unique_ptr<Feature>> features;
// One counter for datasets and features alike, pre-incremented, so the first handle is 1 and no
// number names both a dataset and a feature.
Handle lastHandle = 0;

using tabengine::Find;

// The text is returned even when decoding fails; callers must check ok.
std::u16string Decode(tabengine::Table& t, std::string_view bytes, bool& ok) {
  std::u16string text;
  ok = tabengine::DecodeText(t.encoder, bytes, text);
  return text;
}

// A line string or a ring of the part's vertices.
OGRGeometryH Points(OGRwkbGeometryType type, const Part& p) {
  OGRGeometryH g = OGR_G_CreateGeometry(type);
  for (size_t i = 0; i < p.x.size(); ++i) OGR_G_AddPoint_2D(g, p.x[i], p.y[i]);
  return g;
}

// Exact equality, no tolerance: a triangle passes only as four vertices, e.g.
// (0,0),(1,0),(0,1),(0,0).
bool Closed(const Part& p) {
  return p.x.size() >= 4 && p.x.front() == p.x.back() && p.y.front() == p.y.back();
}

// The geometry of the feature's parts; false when they do not make one of
// its type.  No geometry for a feature without one.
bool Geometry(const Feature& f, OGRGeometryH& g) {
  g = nullptr;
  // A feature without geometry accepts only no parts; g stays null.
  if (f.type == 0) return f.parts.empty();
  // Parts keep the order of mitab_c_set_points calls, and the first must be numbered 0.
  if (f.parts.empty() || f.parts.front().number != 0) return false;
  if (f.type == 1) {
    // Exactly one part holding exactly one vertex.
    if (f.parts.size() != 1 || f.parts[0].x.size() != 1) return false;
    g = OGR_G_CreateGeometry(wkbPoint);
    OGR_G_SetPoint_2D(g, 0, f.parts[0].x[0], f.parts[0].y[0]);
    return true;
  }
  if (f.type == 5) {
    // Every part needs two vertices; one part gives a line string, more give a multi line string.
    for (const Part& p : f.parts)
      if (p.x.size() < 2) return false;
    if (f.parts.size() == 1) {
      g = Points(wkbLineString, f.parts[0]);
      return true;
    }
    g = OGR_G_CreateGeometry(wkbMultiLineString);
    for (const Part& p : f.parts) OGR_G_AddGeometryDirectly(g, Points(wkbLineString, p));
    return true;
  }
  // A region: part 0 and every negative part begin a polygon, the positive
  // ones are rings of the polygon begun last.
  std::vector<OGRGeometryH> polygons;
  // E.g. parts 0, 1, -1, 2 give polygons {0, 1} and {-1, 2}; part 0 coming first (checked above)
  // guarantees polygons.back() exists below.
  for (const Part& p : f.parts) {
    if (!Closed(p)) {
      // Rings already added belong to their polygons, so destroying the polygons frees everything
      // built so far.
      for (OGRGeometryH polygon : polygons) OGR_G_DestroyGeometry(polygon);
      return false;
    }
    if (p.number <= 0) polygons.push_back(OGR_G_CreateGeometry(wkbPolygon));
    OGR_G_AddGeometryDirectly(polygons.back(), Points(wkbLinearRing, p));
  }
  // A single polygon stays a Polygon; several become a MultiPolygon.
  if (polygons.size() == 1) {
    g = polygons[0];
    return true;
  }
  g = OGR_G_CreateGeometry(wkbMultiPolygon);
  for (OGRGeometryH polygon : polygons) OGR_G_AddGeometryDirectly(g, polygon);
  return true;
}

// A feature the table refuses for its values: the failure of a row given
// before it is answered first (the answer is 0 all the same).
bool Refused(tabengine::Table& t) {
  t.Refuse();
  return false;
}

bool WriteFeature(tabengine::Table& t, const Feature& f) {
  // Without a layer the answer is 0 without Refuse being called.
  if (!t.layer) return false;
  // A spoilt feature is refused before any row is made.
  if (f.spoilt) return Refused(t);
  tabengine::QuietGDAL quiet;
  OGRFeatureH row = t.NewFeature();
  if (!row) return false;
  bool ok = true;
  for (const auto& [index, bytes] : f.values) {
    bool decoded = false;
    std::u16string text = Decode(t, bytes, decoded);
    // Every value is still decoded after a failure, but once ok is false SetFieldFromText is no
    // longer called.
    ok = ok && decoded && t.SetFieldFromText(row, static_cast<size_t>(index), text);
  }
  OGRGeometryH g = nullptr;
  ok = ok && Geometry(f, g);
  // The geometry is set only when all fields were accepted and the parts made a geometry.
  if (ok) ok = t.SetGeometry(row, g);
  std::string style;
  auto add = [&](const std::optional<std::string>& part) {
    if (!part) return;
    if (!style.empty()) style += ';';
    style += *part;
  };
  // Only the style kinds fitting the type are used: symbol for a point, pen for lines, pen then
  // brush for a region, e.g. "pen;brush"; others set on the feature are ignored.
  if (f.type == 1) add(f.symbol);
  if (f.type == 5 || f.type == 7) add(f.pen);
  if (f.type == 7) add(f.brush);
  if (!style.empty()) OGR_F_SetStyleString(row, style.c_str());
  if (ok) return t.Write(row);
  // The unwritten row is destroyed here; Refused then lets an earlier row's failure be answered
  // first.
  OGR_F_Destroy(row);
  return Refused(t);
}

}  // namespace

#define MITAB_EXPORT extern "C" __attribute__((visibility("default")))

MITAB_EXPORT int32_t mitab_c_getlibversion(void) { return MITAB_REQUIRED_VERSION; }

MITAB_EXPORT mitab_handle mitab_c_create(const char* filename, const char* mif_or_tab,
                                         const char* mif_projection, double north, double south, double east,
                                         double west) {
  // Only a "tab" dataset, in any ASCII case, is made.
  if (!filename || !mif_or_tab || !mif_projection || tabengine::LowerAscii(mif_or_tab) != "tab") return 0;
  tabengine::TableSpec spec;
  spec.path = filename;
  spec.layerName = tabengine::LayerNameOf(spec.path);
  spec.charset = tabengine::NeutralCharset();
  spec.coordSys = mif_projection;
  // All four zero means no bounds; otherwise the box must be strictly ordered, so west 10 and east
  // 10 give 0.
  if (north != 0 || south != 0 || east != 0 || west != 0) {
    if (!(west < east) || !(south < north)) return 0;
    OGREnvelope box;
    box.MinX = west, box.MinY = south, box.MaxX = east, box.MaxY = north;
    spec.bounds = box;
  }
  // The files are made before the lock is taken; the lock covers only handing out the handle.
  auto dataset = std::make_unique<Dataset>();
  dataset->table = tabengine::CreateTable(spec);
  if (!dataset->table) return 0;
  std::lock_guard<std::mutex> lock(registryLock);
  Handle h = ++lastHandle;
  datasets.emplace(h, std::move(dataset));
  return h;
}

MITAB_EXPORT void mitab_c_set_charset(mitab_handle dataset, const char* charset) {
  std::lock_guard<std::mutex> lock(registryLock);
  Dataset* d = Find(datasets, dataset);
  // An unknown name, or a null one, leaves the character set unchanged without any answer.
  const tabengine::Charset* c = charset ? tabengine::FindCharsetByName(charset) : nullptr;
  if (d && c) d->table->SetCharset(c);
}

MITAB_EXPORT int32_t mitab_c_add_field(mitab_handle dataset, const char* field_name, int32_t field_type,
                                       int32_t width, int32_t precision, int32_t, int32_t) {
  using tabengine::ColumnType;
  static const ColumnType kTypes[] = {ColumnType::Char,     ColumnType::Integer, ColumnType::SmallInt,
                                      ColumnType::Decimal,  ColumnType::Float,   ColumnType::Date,
                                      ColumnType::Logical,  ColumnType::Time,    ColumnType::DateTime,
                                      ColumnType::Integer64};
  std::lock_guard<std::mutex> lock(registryLock);
  Dataset* d = Find(datasets, dataset);
  // field_type 1 to 10 picks kTypes[field_type - 1], e.g. 4 gives Decimal.
  if (!d || !field_name || field_type < 1 || field_type > 10 || width < 0 || precision < 0) return -1;
  tabengine::Column column;
  bool decoded = false;
  column.name = Decode(*d->table, field_name, decoded);
  column.type = kTypes[field_type - 1];
  column.width = static_cast<uint32_t>(width);
  column.decimals = static_cast<uint32_t>(precision);
  if (!decoded || !d->table->AddColumn(column)) return -1;
  // The new column's index, the field_index later given to mitab_c_set_field.
  return static_cast<int32_t>(d->table->columns.size()) - 1;
}

MITAB_EXPORT mitab_feature mitab_c_create_feature(mitab_handle dataset, int32_t feature_type) {
  std::lock_guard<std::mutex> lock(registryLock);
  if (!Find(datasets, dataset)) return 0;
  if (feature_type != 0 && feature_type != 1 && feature_type != 5 && feature_type != 7) return 0;
  auto f = std::make_unique<Feature>();
  f->type = feature_type;
  // The feature is not tied to this dataset; the dataset is named only when it is written.
  Handle h = ++lastHandle;
  features.emplace(h, std::move(f));
  return h;
}

MITAB_EXPORT void mitab_c_set_field(mitab_feature feature, int32_t field_index, const char* field_value) {
  std::lock_guard<std::mutex> lock(registryLock);
  Feature* f = Find(features, feature);
  if (!f) return;
  // This call cannot answer, so bad input spoils the feature and the failure shows at write time.
  if (field_index < 0 || !field_value) {
    f->spoilt = true;
    return;
  }
  f->values[field_index] = field_value;
}

MITAB_EXPORT void mitab_c_set_pen(mitab_feature feature, int32_t width, int32_t pattern, int32_t color) {
  std::lock_guard<std::mutex> lock(registryLock);
  Feature* f = Find(features, feature);
  if (!f) return;
  f->pen = tabengine::PenStyle(width, pattern, color);
  // A later valid style does not undo an earlier failure.
  f->spoilt = f->spoilt || !f->pen;
}

MITAB_EXPORT void mitab_c_set_brush(mitab_feature feature, int32_t fg_color, int32_t bg_color,
                                    int32_t pattern, int32_t transparent) {
  std::lock_guard<std::mutex> lock(registryLock);
  Feature* f = Find(features, feature);
  if (!f) return;
  // A transparent brush has no background colour.
  f->brush =
      tabengine::BrushStyle(pattern, fg_color, transparent ? std::nullopt : std::optional<int64_t>(bg_color));
  f->spoilt = f->spoilt || !f->brush;
}

MITAB_EXPORT void mitab_c_set_symbol(mitab_feature feature, int32_t symbol_no, int32_t symbol_size,
                                     int32_t symbol_color) {
  std::lock_guard<std::mutex> lock(registryLock);
  Feature* f = Find(features, feature);
  if (!f) return;
  f->symbol = tabengine::SymbolStyle(symbol_no, symbol_color, symbol_size);
  f->spoilt = f->spoilt || !f->symbol;
}

MITAB_EXPORT void mitab_c_set_points(mitab_feature feature, int32_t part, int32_t vertex_count, double* x,
                                     double* y) {
  std::lock_guard<std::mutex> lock(registryLock);
  Feature* f = Find(features, feature);
  if (!f) return;
  bool known = false;
  // A part number given twice spoils the feature.
  for (const Part& p : f->parts) known = known || p.number == part;
  if (vertex_count <= 0 || !x || !y || known) {
    f->spoilt = true;
    return;
  }
  f->parts.push_back(
      Part{part, std::vector<double>(x, x + vertex_count), std::vector<double>(y, y + vertex_count)});
}

MITAB_EXPORT int32_t mitab_c_write_feature(mitab_handle dataset, mitab_feature feature) {
  std::lock_guard<std::mutex> lock(registryLock);
  Dataset* d = Find(datasets, dataset);
  Feature* f = Find(features, feature);
  // The feature stays registered after writing and can be written again; only
  // mitab_c_destroy_feature removes it.
  return d && f && WriteFeature(*d->table, *f) ? 1 : 0;
}

MITAB_EXPORT void mitab_c_destroy_feature(mitab_feature feature) {
  std::lock_guard<std::mutex> lock(registryLock);
  // An unknown handle erases nothing.
  features.erase(feature);
}

MITAB_EXPORT void mitab_c_close(mitab_handle dataset) {
  std::unique_ptr<Dataset> d;
  {
    std::lock_guard<std::mutex> lock(registryLock);
    // Taken out of the map under the lock, the handle is unknown to every later call at once,
    // while Close runs after the lock is released.
    auto it = datasets.find(dataset);
    if (it == datasets.end()) return;
    d = std::move(it->second);
    datasets.erase(it);
  }
  d->table->Close();
}
