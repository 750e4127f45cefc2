// An EFAL library that logs every call with its arguments (geometry blobs in
// hexadecimal) and answers with success, or with the failure value for the
// call the test asks to fail.  Tests read the log and set failures through the
// EFALTest_ functions.  At CloseTable it leaves the smallest files of a
// complete table with the rows inserted (a .dat of rows of one byte, an .id
// entry per row, one .map block), or, when a test asks for it, one of them
// cut short.
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "giswriter/efal_api.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::vector<std::string> calls;
std::string joined;
std::string failName;
int failCountdown = 0;
EFALHANDLE lastHandle = 0;

std::map<EFALHANDLE, std::string> metadataPaths;  // the .tab path without ".tab"
std::map<EFALHANDLE, std::string> tablePaths;
std::map<EFALHANDLE, uint32_t> tableRows;
EFALHANDLE currentTable = 0;  // the last table created; inserts go into it
std::string spoil;            // what CloseTable leaves incomplete

void Put(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string U32(uint32_t v) {
  std::string b;
  for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i));
  return b;
}

void WriteTableFiles(const std::string& base, uint32_t rows) {
  if (spoil != ".tab") Put(base + ".tab", "!table\n");
  // dBASE header: version, date, row count, header length 33, row length 1,
  // 20 reserved bytes and the end mark; then one byte per row and the end byte.
  std::string dat = std::string("\x03\x7e\x01\x01", 4) + U32(spoil == ".dat count" ? rows - 1 : rows) +
                    std::string("\x21\x00\x01\x00", 4) + std::string(20, '\0') + "\x0d";
  if (spoil != ".dat") dat += std::string(rows, ' ') + "\x1a";
  Put(base + ".dat", dat);
  Put(base + ".id", std::string(4 * (spoil == ".id" ? rows - 1 : rows), '\0'));
  Put(base + ".map", std::string(spoil == ".map" ? 100 : 512, '\0'));
}

std::string Text(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) {
    if (*s < 128) {
      out += static_cast<char>(*s);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(*s));
      out += hex;
    }
  }
  return out;
}

std::string Num(long long v) { return std::to_string(v); }

// Logs one call; true when this call is the one to fail.
bool Log(const std::string& name, const std::string& args) {
  calls.push_back(args.empty() ? name : name + " " + args);
  if (name == failName && failCountdown > 0 && --failCountdown == 0) {
    calls.back() += " -> failed";
    return true;
  }
  return false;
}

EFALHANDLE NewHandle(bool failed) { return failed ? 0 : ++lastHandle; }

}  // namespace

EXPORT const char* EFALTest_Log() {
  joined.clear();
  for (const std::string& c : calls) joined += c + "\n";
  return joined.c_str();
}

EXPORT void EFALTest_Reset() {
  calls.clear();
  failName.clear();
  failCountdown = 0;
  lastHandle = 0;
  metadataPaths.clear();
  tablePaths.clear();
  tableRows.clear();
  currentTable = 0;
  spoil.clear();
}

// CloseTable leaves this file incomplete: ".tab" (missing), ".dat" (rows cut
// off), ".dat count" (the header counts a row less), ".id" or ".map" (cut).
EXPORT void EFALTest_Spoil(const char* what) { spoil = what; }

// The nth call (from 1) of the entry point name fails from now on.
EXPORT void EFALTest_Fail(const char* name, int nth) {
  failName = name;
  failCountdown = nth;
}

EXPORT bool EFAL_BeginWriteAccess(EFALHANDLE s, EFALHANDLE t) { return !Log("BeginWriteAccess", Num(s) + " " + Num(t)); }
EXPORT void EFAL_CloseTable(EFALHANDLE s, EFALHANDLE t) {
  Log("CloseTable", Num(s) + " " + Num(t));
  auto path = tablePaths.find(t);
  if (path != tablePaths.end()) WriteTableFiles(path->second, tableRows[t]);
}
EXPORT EFALHANDLE EFAL_CreateTable(EFALHANDLE s, EFALHANDLE m) {
  EFALHANDLE t = NewHandle(Log("CreateTable", Num(s) + " " + Num(m)));
  if (t != 0) {
    tablePaths[t] = metadataPaths[m];
    currentTable = t;
  }
  return t;
}
EXPORT void EFAL_DestroySession(EFALHANDLE s) { Log("DestroySession", Num(s)); }
EXPORT void EFAL_DestroyTableMetadata(EFALHANDLE s, EFALHANDLE m) { Log("DestroyTableMetadata", Num(s) + " " + Num(m)); }
EXPORT void EFAL_EndAccess(EFALHANDLE s, EFALHANDLE t) { Log("EndAccess", Num(s) + " " + Num(t)); }
EXPORT void EFAL_AddColumn(EFALHANDLE, EFALHANDLE m, const char16_t* name, Ellis::ALLTYPE_TYPE type, bool indexed,
                           uint32_t width, uint32_t decimals, const char16_t* coordSys) {
  Log("AddColumn", Num(m) + " " + Text(name) + " " + Num(type) + " " + Num(indexed) + " " + Num(width) + " " +
                       Num(decimals) + " [" + Text(coordSys) + "]");
}
static EFALHANDLE NewMetadata(const char* call, EFALHANDLE s, const char16_t* alias, const char16_t* path,
                       Ellis::MICHARSET charset) {
  EFALHANDLE m = NewHandle(Log(call, Num(s) + " " + Text(alias) + " " + Text(path) + " " + Num(charset)));
  std::string base = Text(path);
  if (base.size() > 4) base.resize(base.size() - 4);
  if (m != 0) metadataPaths[m] = base;
  return m;
}
EXPORT EFALHANDLE EFAL_CreateNativeTableMetadata(EFALHANDLE s, const char16_t* alias, const char16_t* path,
                                                 Ellis::MICHARSET charset) {
  return NewMetadata("CreateNativeTableMetadata", s, alias, path, charset);
}
EXPORT EFALHANDLE EFAL_CreateNativeXTableMetadata(EFALHANDLE s, const char16_t* alias, const char16_t* path,
                                                  Ellis::MICHARSET charset) {
  return NewMetadata("CreateNativeXTableMetadata", s, alias, path, charset);
}
EXPORT bool EFAL_CreateVariable(EFALHANDLE, const char16_t* name) { return !Log("CreateVariable", Text(name)); }
EXPORT void EFAL_DropVariable(EFALHANDLE, const char16_t* name) { Log("DropVariable", Text(name)); }
EXPORT EFALHANDLE EFAL_InitializeSession(EFALResourceStringCallback) { return NewHandle(Log("InitializeSession", "")); }
EXPORT int32_t EFAL_Insert(EFALHANDLE, const char16_t* statement) { return Log("Insert", Text(statement)) ? -1 : 1; }
EXPORT void EFAL_SetMetadata(EFALHANDLE, EFALHANDLE m, const char16_t* key, const char16_t* value) {
  Log("SetMetadata", Num(m) + " " + Text(key) + " " + Text(value));
}
EXPORT bool EFAL_SetVariableValueBoolean(EFALHANDLE, const char16_t* name, bool v) {
  return !Log("SetBoolean", Text(name) + " " + Num(v));
}
EXPORT bool EFAL_SetVariableValueDate(EFALHANDLE, const char16_t* name, EFALDATE v) {
  return !Log("SetDate", Text(name) + " " + Num(v.year) + " " + Num(v.month) + " " + Num(v.day));
}
EXPORT bool EFAL_SetVariableValueDateTime(EFALHANDLE, const char16_t* name, EFALDATETIME v) {
  return !Log("SetDateTime", Text(name) + " " + Num(v.year) + " " + Num(v.month) + " " + Num(v.day) + " " +
                                 Num(v.hour) + " " + Num(v.minute) + " " + Num(v.second) + " " + Num(v.millisecond));
}
EXPORT bool EFAL_SetVariableValueDouble(EFALHANDLE, const char16_t* name, double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return !Log("SetDouble", Text(name) + " " + text);
}
EXPORT bool EFAL_SetVariableValueGeometry(EFALHANDLE, const char16_t* name, uint32_t size, const char* bytes,
                                          const char16_t* coordSys) {
  std::string hex;
  for (uint32_t i = 0; i < size; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(bytes[i]));
    hex += b;
  }
  return !Log("SetGeometry", Text(name) + " " + Num(size) + " " + hex + " [" + Text(coordSys) + "]");
}
EXPORT bool EFAL_SetVariableValueInt16(EFALHANDLE, const char16_t* name, int16_t v) {
  return !Log("SetInt16", Text(name) + " " + Num(v));
}
EXPORT bool EFAL_SetVariableValueInt32(EFALHANDLE, const char16_t* name, int32_t v) {
  return !Log("SetInt32", Text(name) + " " + Num(v));
}
EXPORT bool EFAL_SetVariableValueInt64(EFALHANDLE, const char16_t* name, int64_t v) {
  return !Log("SetInt64", Text(name) + " " + Num(v));
}
EXPORT bool EFAL_SetVariableValueString(EFALHANDLE, const char16_t* name, const char16_t* v) {
  return !Log("SetString", Text(name) + " " + Text(v));
}
EXPORT bool EFAL_SetVariableValueStyle(EFALHANDLE, const char16_t* name, const char16_t* v) {
  return !Log("SetStyle", Text(name) + " " + Text(v));
}
EXPORT bool EFAL_SetVariableValueTime(EFALHANDLE, const char16_t* name, EFALTIME v) {
  return !Log("SetTime", Text(name) + " " + Num(v.hour) + " " + Num(v.minute) + " " + Num(v.second) + " " +
                             Num(v.millisecond));
}
EXPORT EFALHANDLE EFAL_Prepare(EFALHANDLE, const char16_t* statement) {
  return NewHandle(Log("Prepare", Text(statement)));
}
EXPORT int32_t EFAL_ExecuteInsert(EFALHANDLE, EFALHANDLE statement) {
  if (Log("ExecuteInsert", Num(statement))) return -1;
  ++tableRows[currentTable];
  return 1;
}
EXPORT void EFAL_DisposeStmt(EFALHANDLE, EFALHANDLE statement) { Log("DisposeStmt", Num(statement)); }
