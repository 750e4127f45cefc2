// The C interface of the MITAB library as Quillmere calls it.
//
// Both sides include this one header: the run-time binding (giswriter/mitab.h)
// takes its function types from the declarations below, and our stand-in
// library (standin/mitab) defines them, so a signature that drifts on either
// side no longer compiles.  Handles are 64-bit (0 means none or failed),
// integers 32-bit signed, texts zero-terminated 8-bit strings in the table's
// character set, reals 64-bit floats, colours red * 65536 + green * 256 + blue.
#pragma once

#include <cstdint>

extern "C" {

typedef uint64_t mitab_handle;
typedef uint64_t mitab_feature;

// The version number of the library: 1007001 for the interface below.
int32_t mitab_c_getlibversion(void);

// A new table: the file name, "tab", MapInfo's coordinate-system clause and
// the bounds of its coordinate space (0 for all four: the system's own).
mitab_handle mitab_c_create(const char* filename, const char* mif_or_tab, const char* mif_projection,
                            double north, double south, double east, double west);
// The character set of the table's texts by its MIF name ("WindowsLatin1").
void mitab_c_set_charset(mitab_handle dataset, const char* charset);
// Adds a field (type 1 Char, 2 Integer, 3 SmallInt, 4 Decimal, 5 Float,
// 6 Date, 7 Logical, 8 Time, 9 DateTime, 10 Int64); its index from 0, or -1
// when the table refuses it.
int32_t mitab_c_add_field(mitab_handle dataset, const char* field_name, int32_t field_type, int32_t width,
                          int32_t precision, int32_t indexed, int32_t unique);
// A new feature (type 0 no geometry, 1 point, 5 polyline, 7 region); 0 when
// it cannot be made.
mitab_feature mitab_c_create_feature(mitab_handle dataset, int32_t feature_type);
// A field value as text: numbers with '.', dates YYYYMMDD, times hhmmsszzz,
// dates and times YYYYMMDDhhmmsszzz, logicals "T" for true.
void mitab_c_set_field(mitab_feature feature, int32_t field_index, const char* field_value);
void mitab_c_set_pen(mitab_feature feature, int32_t width, int32_t pattern, int32_t color);
void mitab_c_set_brush(mitab_feature feature, int32_t fg_color, int32_t bg_color, int32_t pattern,
                       int32_t transparent);
void mitab_c_set_symbol(mitab_feature feature, int32_t symbol_no, int32_t symbol_size, int32_t symbol_color);
// The vertices of one part.  Part 0 begins the feature; in a region a
// negative part number begins a further polygon, a positive one adds a ring
// to the polygon begun last.
void mitab_c_set_points(mitab_feature feature, int32_t part, int32_t vertex_count, double* x, double* y);
// Writes the feature into the table; non-zero when it was written.
int32_t mitab_c_write_feature(mitab_handle dataset, mitab_feature feature);
void mitab_c_destroy_feature(mitab_feature feature);
// Writes what is pending and closes the table's files.
void mitab_c_close(mitab_handle dataset);

}  // extern "C"

// The entry points that the writer calls, after mitab_c_getlibversion.
#define MITAB_CALLED_ENTRY_POINTS(X)                                                                  \
  X(create) X(set_charset) X(add_field) X(create_feature) X(set_field) X(set_pen) X(set_brush)      \
  X(set_symbol) X(set_points) X(write_feature) X(destroy_feature) X(close)

// Every export of the interface but mitab_c_getlibversion, in alphabetical
// order: the 12 above and 70 that the writer never calls.
#define MITAB_BOUND_EXPORTS(X)                                                                       \
  X(add_field) X(close) X(create) X(create_feature) X(destroy_feature) X(get_affine_params)         \
  X(get_brush_bgcolor) X(get_brush_fgcolor) X(get_brush_pattern) X(get_brush_transparent)           \
  X(get_charset) X(get_collection_multipoint_ref) X(get_collection_polyline_ref)                    \
  X(get_collection_region_ref) X(get_datum_info) X(get_extended_mif_coordsys) X(get_feature_count)  \
  X(get_field_as_double) X(get_field_as_string) X(get_field_as_string_vb) X(get_field_count)        \
  X(get_field_name) X(get_field_name_vb) X(get_field_precision) X(get_field_type)                   \
  X(get_field_width) X(get_font) X(get_font_vb) X(get_mif_coordsys) X(get_mif_coordsys_vb)          \
  X(get_parts) X(get_pen_color) X(get_pen_pattern) X(get_pen_width) X(get_projection_info)          \
  X(get_projinfo) X(get_symbol_color) X(get_symbol_no) X(get_symbol_size) X(get_text)               \
  X(get_text_angle) X(get_text_bgcolor) X(get_text_fgcolor) X(get_text_height)                      \
  X(get_text_justification) X(get_text_linetype) X(get_text_spacing) X(get_text_vb)                 \
  X(get_text_width) X(get_type) X(get_vertex_count) X(get_vertex_x) X(get_vertex_y)                 \
  X(getlasterrormsg) X(getlasterrormsg_vb) X(getlasterrorno) X(is_field_indexed)                   \
  X(is_field_unique) X(is_interior_ring) X(load_coordsys_table) X(next_feature_id) X(open)          \
  X(read_feature) X(set_affine_params) X(set_arc) X(set_brush) X(set_charset)                       \
  X(set_collection_multipoint) X(set_collection_polyline) X(set_collection_region)                  \
  X(set_datum_info) X(set_field) X(set_font) X(set_pen) X(set_points) X(set_projection_info)        \
  X(set_projinfo) X(set_quick_spatial_index_mode) X(set_symbol) X(set_text) X(set_text_display)     \
  X(write_feature)

// The version the binding requires.
inline constexpr int32_t MITAB_REQUIRED_VERSION = 1007001;
