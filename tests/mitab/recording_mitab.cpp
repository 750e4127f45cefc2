// A MITAB library that records every call as one line of text and answers
// with handles that work.  Built several times for the binding's load tests:
// as it is, without mitab_c_getlibversion (MITAB_STUB_NO_VERSION), with
// another version (MITAB_STUB_VERSION) and without mitab_c_set_points
// (MITAB_STUB_OMIT_SET_POINTS).  The tests read the record through
// recording_mitab_log and make one kind of call fail through
// recording_mitab_fail.
#include <cstdio>
#include <string>

#include "giswriter/mitab_api.h"

// Each export keeps its unmangled C name and default visibility, so that dlsym can find the
// mitab_c_ calls and the recording_mitab_ calls by name.
#define EXPORT extern "C" __attribute__((visibility("default")))

#ifndef MITAB_STUB_VERSION
// The plain build reports the version the binding requires, which the binding test reads as
// 1007001. Defining MITAB_STUB_VERSION as another value gives the version-mismatch build.
#define MITAB_STUB_VERSION MITAB_REQUIRED_VERSION
#endif

namespace {

// Every logged call, each one ending in a newline.
std::string record;
std::string failing;  // the call that fails: "create", "add_field", "create_feature" or "write_feature"
// The column index that the next add_field returns. Each create resets it; recording_mitab_reset
// does not.
int32_t fields = 0;
// The number of features created since the last reset. A feature handle is 100 plus this count, so
// the first one is 101.
uint64_t features = 0;

// A null pointer is logged as null. Other texts go between double quotes without escaping, so any
// inner quotes appear as they are.
std::string Text(const char* s) { return s ? std::string("\"") + s + "\"" : "null"; }

// %.17g keeps enough digits to tell doubles apart and drops trailing zeros, so 1.5 logs as 1.5 and
// 1900000 as 1900000.
std::string Number(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

void Log(const std::string& line) { record += line + "\n"; }

}  // namespace

// The pointer is valid only until the next logged call changes the string, so callers copy it at
// once.
EXPORT const char* recording_mitab_log() { return record.c_str(); }
// fields is left as it is here; the next create resets it.
EXPORT void recording_mitab_reset() {
  record.clear();
  failing.clear();
  features = 0;
}
// Passing an empty name turns failures off again, since no call is named "".
EXPORT void recording_mitab_fail(const char* call) { failing = call; }

#ifndef MITAB_STUB_NO_VERSION
EXPORT int32_t mitab_c_getlibversion(void) { return MITAB_STUB_VERSION; }
#endif

EXPORT mitab_handle mitab_c_create(const char* filename, const char* mif_or_tab, const char* mif_projection,
                                   double north, double south, double east, double west) {
  Log("create " + Text(filename) + " " + Text(mif_or_tab) + " " + Text(mif_projection) + " " + Number(north) +
      " " + Number(south) + " " + Number(east) + " " + Number(west));
  fields = 0;
  // Handle 1 stands for the dataset; 0 signals a refused create.
  return failing == "create" ? 0 : 1;
}

EXPORT void mitab_c_set_charset(mitab_handle dataset, const char* charset) {
  Log("set_charset " + std::to_string(dataset) + " " + Text(charset));
}

EXPORT int32_t mitab_c_add_field(mitab_handle dataset, const char* field_name, int32_t field_type,
                                 int32_t width, int32_t precision, int32_t indexed, int32_t unique) {
  Log("add_field " + std::to_string(dataset) + " " + Text(field_name) + " " + std::to_string(field_type) +
      " " + std::to_string(width) + " " + std::to_string(precision) + " " + std::to_string(indexed) + " " +
      std::to_string(unique));
  // Returns the 0-based column of the new field, or -1 while add_field is failing. A refused field
  // does not advance the counter.
  return failing == "add_field" ? -1 : fields++;
}

EXPORT mitab_feature mitab_c_create_feature(mitab_handle dataset, int32_t feature_type) {
  Log("create_feature " + std::to_string(dataset) + " " + std::to_string(feature_type));
  // Returns 0 while create_feature is failing; otherwise it returns 101, 102 and so on since the
  // last reset.
  return failing == "create_feature" ? 0 : 100 + ++features;
}

EXPORT void mitab_c_set_field(mitab_feature feature, int32_t field_index, const char* field_value) {
  Log("set_field " + std::to_string(feature) + " " + std::to_string(field_index) + " " + Text(field_value));
}

EXPORT void mitab_c_set_pen(mitab_feature feature, int32_t width, int32_t pattern, int32_t color) {
  Log("set_pen " + std::to_string(feature) + " " + std::to_string(width) + " " + std::to_string(pattern) +
      " " + std::to_string(color));
}

EXPORT void mitab_c_set_brush(mitab_feature feature, int32_t fg_color, int32_t bg_color, int32_t pattern,
                              int32_t transparent) {
  Log("set_brush " + std::to_string(feature) + " " + std::to_string(fg_color) + " " +
      std::to_string(bg_color) + " " + std::to_string(pattern) + " " + std::to_string(transparent));
}

EXPORT void mitab_c_set_symbol(mitab_feature feature, int32_t symbol_no, int32_t symbol_size,
                               int32_t symbol_color) {
  Log("set_symbol " + std::to_string(feature) + " " + std::to_string(symbol_no) + " " +
      std::to_string(symbol_size) + " " + std::to_string(symbol_color));
}

#ifndef MITAB_STUB_OMIT_SET_POINTS
EXPORT void mitab_c_set_points(mitab_feature feature, int32_t part, int32_t vertex_count, double* x,
                               double* y) {
  std::string line = "set_points " + std::to_string(feature) + " " + std::to_string(part) + " " +
                     std::to_string(vertex_count);
  // Reads vertex_count values from each of x and y and logs every vertex as x,y.
  for (int32_t i = 0; i < vertex_count; ++i) line += " " + Number(x[i]) + "," + Number(y[i]);
  Log(line);
}
#endif

EXPORT int32_t mitab_c_write_feature(mitab_handle dataset, mitab_feature feature) {
  Log("write_feature " + std::to_string(dataset) + " " + std::to_string(feature));
  // 0 signals a refused write and 1 a written feature.
  return failing == "write_feature" ? 0 : 1;
}

EXPORT void mitab_c_destroy_feature(mitab_feature feature) {
  // Logged so that the tests can see refused features being freed too.
  Log("destroy_feature " + std::to_string(feature));
}

EXPORT void mitab_c_close(mitab_handle dataset) { Log("close " + std::to_string(dataset)); }

// One of the exports the writer never calls.
EXPORT int32_t mitab_c_get_feature_count(mitab_handle) { return 0; }
