// An EFAL library that writes nothing: it logs every call with its arguments
// (geometry blobs in hexadecimal) and answers with success, or with the
// failure value for the call the test asks to fail.  Tests read the log and
// set failures through the EFALTest_ functions.
#include <cstdio>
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
}

// The nth call (from 1) of the entry point name fails from now on.
EXPORT void EFALTest_Fail(const char* name, int nth) {
  failName = name;
  failCountdown = nth;
}

EXPORT bool EFAL_BeginWriteAccess(EFALHANDLE s, EFALHANDLE t) { return !Log("BeginWriteAccess", Num(s) + " " + Num(t)); }
EXPORT void EFAL_CloseTable(EFALHANDLE s, EFALHANDLE t) { Log("CloseTable", Num(s) + " " + Num(t)); }
EXPORT EFALHANDLE EFAL_CreateTable(EFALHANDLE s, EFALHANDLE m) {
  return NewHandle(Log("CreateTable", Num(s) + " " + Num(m)));
}
EXPORT void EFAL_DestroySession(EFALHANDLE s) { Log("DestroySession", Num(s)); }
EXPORT void EFAL_DestroyTableMetadata(EFALHANDLE s, EFALHANDLE m) { Log("DestroyTableMetadata", Num(s) + " " + Num(m)); }
EXPORT void EFAL_EndAccess(EFALHANDLE s, EFALHANDLE t) { Log("EndAccess", Num(s) + " " + Num(t)); }
EXPORT void EFAL_AddColumn(EFALHANDLE, EFALHANDLE m, const char16_t* name, Ellis::ALLTYPE_TYPE type, bool indexed,
                           uint32_t width, uint32_t decimals, const char16_t* coordSys) {
  Log("AddColumn", Num(m) + " " + Text(name) + " " + Num(type) + " " + Num(indexed) + " " + Num(width) + " " +
                       Num(decimals) + " [" + Text(coordSys) + "]");
}
EXPORT EFALHANDLE EFAL_CreateNativeTableMetadata(EFALHANDLE s, const char16_t* alias, const char16_t* path,
                                                 Ellis::MICHARSET charset) {
  return NewHandle(Log("CreateNativeTableMetadata", Num(s) + " " + Text(alias) + " " + Text(path) + " " + Num(charset)));
}
EXPORT EFALHANDLE EFAL_CreateNativeXTableMetadata(EFALHANDLE s, const char16_t* alias, const char16_t* path,
                                                  Ellis::MICHARSET charset) {
  return NewHandle(Log("CreateNativeXTableMetadata", Num(s) + " " + Text(alias) + " " + Text(path) + " " + Num(charset)));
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
  return Log("ExecuteInsert", Num(statement)) ? -1 : 1;
}
EXPORT void EFAL_DisposeStmt(EFALHANDLE, EFALHANDLE statement) { Log("DisposeStmt", Num(statement)); }
