// The C interface of the MFAL feature-access library as Quillmere calls it:
// six functions, exported by ordinal on Windows and under one plain C name
// per ordinal here, and the records they take.
//
// Both sides include this one header: the run-time binding (giswriter/mfal.h)
// takes its function types from the declarations below, and our stand-in
// library (standin/mfal) defines them, so a signature or a record that
// drifts on either side no longer compiles.  The records are packed byte for
// byte; every offset and size is checked below.  Integers are little-endian,
// texts zero-terminated 8-bit strings, colours red * 65536 + green * 256 +
// blue, addresses 64-bit pointers valid during the call.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

#pragma pack(push, 1)

// One field of a new table.
struct MI_ATTRDEF {
  char name[32];  // code page 1252, at most 31 bytes, zero-filled
  uint8_t fieldtype;
  uint8_t width;
  uint8_t decPlaces;
  uint8_t filler1;
  int16_t bIndexed;
};

struct DPNT {
  double x;
  double y;
};

struct MI_CPEN {
  int16_t width;
  uint8_t filler1[2];
  int32_t pat;
  int32_t style;
  int32_t color;
};

struct MI_SYMBOL {
  int16_t code;
  uint8_t filler1[2];
  int32_t color;
  int16_t pointsize;
  uint8_t filler2[2];
};

struct MI_XBRUSH {
  int32_t pat;
  int32_t forecolor;
  int32_t backcolor;
  uint8_t transparent;
  uint8_t filler1[3];
};

// One part of a multi-part object.
struct MI_POLY {
  int32_t points;
  int32_t noOfHOles;
  DPNT* pPnts;
};

struct MI_LINE {
  DPNT lbeg;
  DPNT lend;
  MI_CPEN pen;
};

struct MI_PLINE {
  int32_t points;
  uint32_t bSmooth;
  MI_CPEN pen;
  DPNT* data;
};

struct MI_MULTIPLINE {
  int32_t plines;
  uint32_t bSmooth;
  MI_CPEN pen;
  DPNT centroid;
  MI_POLY* data;
};

struct MI_POINT {
  DPNT pnt;
  MI_SYMBOL symbol;
};

struct MI_REGION {
  int32_t regions;
  MI_CPEN pen;
  MI_XBRUSH brush;
  uint8_t filler1[4];
  DPNT centroid;
  MI_POLY* data;
};

// One object: its type and, overlaying the same bytes, the record of that type.
struct MI_OBJ {
  uint8_t objtype;
  bool hasNoOfHolesSet;
  uint8_t filler1[6];
  union {
    MI_LINE line;
    MI_PLINE pline;
    MI_MULTIPLINE multipline;
    MI_POINT point;
    MI_REGION region;
    uint8_t filler2[208];
  };
};

#pragma pack(pop)

// Object types in MI_OBJ::objtype.
enum : uint8_t {
  MI_OBJ_NONE = 0,
  MI_OBJ_POINT = 201,
  MI_OBJ_LINE = 202,       // two points
  MI_OBJ_PLINE = 204,      // a polyline of one part
  MI_OBJ_REGION = 205,
  MI_OBJ_MULTIPLINE = 210  // a polyline of several parts
};

// Field types in MI_ATTRDEF::fieldtype.
enum : uint8_t {
  MI_FIELD_CHAR = 1,
  MI_FIELD_DECIMAL = 2,
  MI_FIELD_INTEGER = 3,
  MI_FIELD_SMALLINT = 4,
  MI_FIELD_DATE = 5,
  MI_FIELD_LOGICAL = 6,
  MI_FIELD_FLOAT = 8,
  MI_FIELD_TIME = 37,
  MI_FIELD_DATETIME = 38,
  MI_FIELD_INT64 = 39
};

typedef uint64_t MFALTABLE;

// The size of the parsed coordinate system that ordinal 150 fills.
enum : size_t { MFAL_COORDSYS_SIZE = 296 };

// Ordinal 139: the MapInfo character-set number of the texts that follow.
void MFALSetCharset(uint8_t charset);
// Ordinal 150: parses MapInfo's CoordSys clause (code page 1252) into
// buffer, MFAL_COORDSYS_SIZE bytes.
void MFALParseCoordSys(const char* coordSys, void* buffer);
// Ordinal 106: a new table at path (the .tab file) with count fields, in the
// coordinate system parsed by ordinal 150; mode 5.  0 when none was made.
MFALTABLE MFALCreateTable(const char* path, const MI_ATTRDEF* fields, int32_t count, const void* coordSys,
                          int32_t mode);
// Ordinal 135: bound, never called.
void MFALOrdinal135(void);
// Ordinal 134: writes one row: its values as one text (TAB between them,
// quoted where needed) and its object; scratch is 8 bytes the library may
// use.  Non-zero when the row was written.
int32_t MFALWriteFeature(MFALTABLE table, const char* attributes, const MI_OBJ* object, void* scratch);
// Ordinal 102: writes what is pending and closes the table's files.
void MFALCloseTable(MFALTABLE table);

}  // extern "C"

// The six entry points with their ordinals, in the order the binding binds them.
#define MFAL_ENTRY_POINTS(X)                                                                            \
  X(139, SetCharset) X(150, ParseCoordSys) X(106, CreateTable) X(135, Ordinal135) X(134, WriteFeature) \
  X(102, CloseTable)

// The records, byte for byte.
static_assert(sizeof(MI_ATTRDEF) == 38);
static_assert(offsetof(MI_ATTRDEF, name) == 0 && offsetof(MI_ATTRDEF, fieldtype) == 32);
static_assert(offsetof(MI_ATTRDEF, width) == 33 && offsetof(MI_ATTRDEF, decPlaces) == 34);
static_assert(offsetof(MI_ATTRDEF, filler1) == 35 && offsetof(MI_ATTRDEF, bIndexed) == 36);
static_assert(sizeof(DPNT) == 16 && offsetof(DPNT, x) == 0 && offsetof(DPNT, y) == 8);
static_assert(sizeof(MI_CPEN) == 16);
static_assert(offsetof(MI_CPEN, width) == 0 && offsetof(MI_CPEN, filler1) == 2);
static_assert(offsetof(MI_CPEN, pat) == 4);
static_assert(offsetof(MI_CPEN, style) == 8 && offsetof(MI_CPEN, color) == 12);
static_assert(sizeof(MI_SYMBOL) == 12);
static_assert(offsetof(MI_SYMBOL, code) == 0 && offsetof(MI_SYMBOL, filler1) == 2);
static_assert(offsetof(MI_SYMBOL, color) == 4 && offsetof(MI_SYMBOL, pointsize) == 8);
static_assert(offsetof(MI_SYMBOL, filler2) == 10);
static_assert(sizeof(MI_XBRUSH) == 16);
static_assert(offsetof(MI_XBRUSH, pat) == 0 && offsetof(MI_XBRUSH, forecolor) == 4);
static_assert(offsetof(MI_XBRUSH, backcolor) == 8 && offsetof(MI_XBRUSH, transparent) == 12);
static_assert(offsetof(MI_XBRUSH, filler1) == 13);
static_assert(sizeof(MI_POLY) == 16);
static_assert(offsetof(MI_POLY, points) == 0 && offsetof(MI_POLY, noOfHOles) == 4);
static_assert(offsetof(MI_POLY, pPnts) == 8);
static_assert(sizeof(MI_LINE) == 48);
static_assert(offsetof(MI_LINE, lbeg) == 0 && offsetof(MI_LINE, lend) == 16 && offsetof(MI_LINE, pen) == 32);
static_assert(sizeof(MI_PLINE) == 32);
static_assert(offsetof(MI_PLINE, points) == 0 && offsetof(MI_PLINE, bSmooth) == 4);
static_assert(offsetof(MI_PLINE, pen) == 8 && offsetof(MI_PLINE, data) == 24);
static_assert(sizeof(MI_MULTIPLINE) == 48);
static_assert(offsetof(MI_MULTIPLINE, plines) == 0 && offsetof(MI_MULTIPLINE, bSmooth) == 4);
static_assert(offsetof(MI_MULTIPLINE, pen) == 8 && offsetof(MI_MULTIPLINE, centroid) == 24);
static_assert(offsetof(MI_MULTIPLINE, data) == 40);
static_assert(sizeof(MI_POINT) == 28 && offsetof(MI_POINT, pnt) == 0 && offsetof(MI_POINT, symbol) == 16);
static_assert(sizeof(MI_REGION) == 64);
static_assert(offsetof(MI_REGION, regions) == 0 && offsetof(MI_REGION, pen) == 4);
static_assert(offsetof(MI_REGION, brush) == 20 && offsetof(MI_REGION, filler1) == 36);
static_assert(offsetof(MI_REGION, centroid) == 40 && offsetof(MI_REGION, data) == 56);
static_assert(sizeof(MI_OBJ) == 216);
static_assert(offsetof(MI_OBJ, objtype) == 0 && offsetof(MI_OBJ, hasNoOfHolesSet) == 1);
static_assert(offsetof(MI_OBJ, filler1) == 2 && offsetof(MI_OBJ, line) == 8 && offsetof(MI_OBJ, pline) == 8);
static_assert(offsetof(MI_OBJ, multipline) == 8 && offsetof(MI_OBJ, point) == 8);
static_assert(offsetof(MI_OBJ, region) == 8 && offsetof(MI_OBJ, filler2) == 8);
static_assert(sizeof(bool) == 1, "hasNoOfHolesSet is one byte");
