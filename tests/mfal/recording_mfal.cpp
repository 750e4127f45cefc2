// An MFAL library that records every call as one line of text and answers
// with a table that works.  Built twice for the binding's load tests: as it
// is, and without the entry point of ordinal 134 (MFAL_STUB_OMIT_WRITE).  The
// tests read the record through recording_mfal_log and make one kind of
// call fail through recording_mfal_fail.
#include <cstdio>
#include <cstring>
#include <string>

#include "giswriter/mfal_api.h"

// Marks each entry point with C linkage and default visibility, so it is exported under its plain
// name.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Grows by one line per call until recording_mfal_reset clears it.
std::string record;
// Set by recording_mfal_fail. Create and write each compare it with their own name.
std::string failing;  // "create" or "write"
// Set only while a polyline object is formatted. It lets a test see which point buffer reached the
// library.
const void* lastPlineData = nullptr;

std::string Number(double v) {
  char buffer[64];
  // 17 significant digits are enough to print any double exactly, so coordinates in the record are
  // not rounded.
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

std::string Point(const DPNT& p) { return Number(p.x) + "," + Number(p.y); }

std::string Pen(const MI_CPEN& p) {
  return "pen " + std::to_string(p.width) + "," + std::to_string(p.pat) + "," + std::to_string(p.style) +
         "," + std::to_string(p.color);
}

std::string Parts(const MI_POLY* parts, int32_t count) {
  std::string s;
  for (int32_t k = 0; k < count; ++k) {
    s += " [" + std::to_string(parts[k].noOfHOles);
    for (int32_t i = 0; i < parts[k].points; ++i) s += " " + Point(parts[k].pPnts[i]);
    s += "]";
  }
  return s;
}

// With MFAL_STUB_OMIT_WRITE, the only caller is compiled out.
[[maybe_unused]] std::string Object(const MI_OBJ& o) {
  std::string s = std::to_string(o.objtype) + (o.hasNoOfHolesSet ? " holes" : "");
  switch (o.objtype) {
    case MI_OBJ_POINT:
      return s + " " + Point(o.point.pnt) + " symbol " + std::to_string(o.point.symbol.code) + "," +
             std::to_string(o.point.symbol.color) + "," + std::to_string(o.point.symbol.pointsize);
    case MI_OBJ_LINE: return s + " " + Point(o.line.lbeg) + " " + Point(o.line.lend) + " " + Pen(o.line.pen);
    case MI_OBJ_PLINE: {
      lastPlineData = o.pline.data;
      s += " " + std::to_string(o.pline.points) + " smooth " + std::to_string(o.pline.bSmooth) + " " +
           Pen(o.pline.pen);
      for (int32_t i = 0; i < o.pline.points; ++i) s += " " + Point(o.pline.data[i]);
      return s;
    }
    case MI_OBJ_MULTIPLINE:
      return s + " " + std::to_string(o.multipline.plines) + " smooth " +
             std::to_string(o.multipline.bSmooth) + " " + Pen(o.multipline.pen) + " centroid " +
             Point(o.multipline.centroid) + Parts(o.multipline.data, o.multipline.plines);
    case MI_OBJ_REGION: {
      const MI_XBRUSH& b = o.region.brush;
      return s + " " + std::to_string(o.region.regions) + " " + Pen(o.region.pen) + " brush " +
             std::to_string(b.pat) + "," + std::to_string(b.forecolor) + "," + std::to_string(b.backcolor) +
             "," + std::to_string(b.transparent) + " centroid " + Point(o.region.centroid) +
             Parts(o.region.data, o.region.regions);
    }
    default: return s;
  }
}

void Log(const std::string& line) { record += line + "\n"; }

}  // namespace

EXPORT const char* recording_mfal_log() { return record.c_str(); }
// Clears the failing mode too, so a failure set in one test does not carry into the next.
EXPORT void recording_mfal_reset() {
  record.clear();
  failing.clear();
}
EXPORT void recording_mfal_fail(const char* call) { failing = call; }
EXPORT const void* recording_mfal_last_pline_data() { return lastPlineData; }

EXPORT void MFALSetCharset(uint8_t charset) { Log("charset " + std::to_string(charset)); }

EXPORT void MFALParseCoordSys(const char* coordSys, void* buffer) {
  Log(std::string("coordsys \"") + coordSys + "\"");
  // Zeroing the whole buffer before copying 6 bytes leaves "parsed" terminated. MFALCreateTable
  // then logs that buffer as a C string.
  std::memset(buffer, 0, MFAL_COORDSYS_SIZE);
  std::memcpy(buffer, "parsed", 6);
}

EXPORT MFALTABLE MFALCreateTable(const char* path, const MI_ATTRDEF* fields, int32_t count,
                                 const void* coordSys, int32_t mode) {
  std::string line = std::string("create \"") + path + "\" " + std::to_string(count) + " " +
                     static_cast<const char*>(coordSys) + " " + std::to_string(mode);
  for (int32_t i = 0; i < count; ++i) {
    const MI_ATTRDEF& f = fields[i];
    // strnlen bounds the name, because a name that fills its array has no terminator.
    line += std::string(" [") + std::string(f.name, strnlen(f.name, sizeof f.name)) + " " +
            std::to_string(f.fieldtype) + " " + std::to_string(f.width) + " " + std::to_string(f.decPlaces) +
            " " + std::to_string(f.filler1) + " " + std::to_string(f.bIndexed) + "]";
  }
  Log(line);
  // Table handle 7 on success. 0 reports a failed create when "create" is set.
  return failing == "create" ? 0 : 7;
}

EXPORT void MFALOrdinal135(void) { Log("ordinal 135"); }

#ifndef MFAL_STUB_OMIT_WRITE
EXPORT int32_t MFALWriteFeature(MFALTABLE table, const char* attributes, const MI_OBJ* object,
                                void* scratch) {
  Log("write " + std::to_string(table) + " \"" + attributes + "\" " + Object(*object));
  // Writes 8 bytes, so the caller's scratch must hold at least that many.
  std::memset(scratch, 0xAB, 8);
  // 1 reports success. 0 reports a failed write when "write" is set.
  return failing == "write" ? 0 : 1;
}
#endif

EXPORT void MFALCloseTable(MFALTABLE table) { Log("close " + std::to_string(table)); }
