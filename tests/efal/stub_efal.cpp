// A do-nothing EFAL library for the binding's load tests.  Built twice: with
// every entry point, and with EFAL_STUB_OMIT_STRING set, lacking
// EFAL_SetVariableValueString.
#include "giswriter/efal_api.h"

// C linkage keeps each name unmangled and default visibility keeps it exported even in
// hidden-by-default builds, so a loader can find every entry point by its plain name.
#define EXPORT extern "C" __attribute__((visibility("default")))

// Parameters stay unnamed because no stub reads its arguments, and the unnamed form avoids
// unused-parameter warnings.
EXPORT bool EFAL_BeginWriteAccess(EFALHANDLE, EFALHANDLE) { return false; }
EXPORT void EFAL_CloseTable(EFALHANDLE, EFALHANDLE) {}
// Entry points returning a handle give 0 here and in the metadata and Prepare stubs;
// InitializeSession alone differs.
EXPORT EFALHANDLE EFAL_CreateTable(EFALHANDLE, EFALHANDLE) { return 0; }
EXPORT void EFAL_DestroySession(EFALHANDLE) {}
EXPORT void EFAL_DestroyTableMetadata(EFALHANDLE, EFALHANDLE) {}
EXPORT void EFAL_EndAccess(EFALHANDLE, EFALHANDLE) {}
EXPORT void EFAL_AddColumn(EFALHANDLE, EFALHANDLE, const char16_t*, Ellis::ALLTYPE_TYPE, bool, uint32_t,
                           uint32_t, const char16_t*) {}
EXPORT EFALHANDLE EFAL_CreateNativeTableMetadata(EFALHANDLE, const char16_t*, const char16_t*,
                                                 Ellis::MICHARSET) {
  return 0;
}
EXPORT EFALHANDLE EFAL_CreateNativeXTableMetadata(EFALHANDLE, const char16_t*, const char16_t*,
                                                  Ellis::MICHARSET) {
  return 0;
}
EXPORT bool EFAL_CreateVariable(EFALHANDLE, const char16_t*) { return false; }
EXPORT void EFAL_DropVariable(EFALHANDLE, const char16_t*) {}
// The only entry point returning a nonzero handle, 7; the callback it is given is never called.
EXPORT EFALHANDLE EFAL_InitializeSession(EFALResourceStringCallback) { return 7; }
// Returns -1 and stores no row.
EXPORT int32_t EFAL_Insert(EFALHANDLE, const char16_t*) { return -1; }
EXPORT void EFAL_SetMetadata(EFALHANDLE, EFALHANDLE, const char16_t*, const char16_t*) {}
// Each boolean entry point in this library returns false and stores nothing.
EXPORT bool EFAL_SetVariableValueBoolean(EFALHANDLE, const char16_t*, bool) { return false; }
EXPORT bool EFAL_SetVariableValueDate(EFALHANDLE, const char16_t*, EFALDATE) { return false; }
EXPORT bool EFAL_SetVariableValueDateTime(EFALHANDLE, const char16_t*, EFALDATETIME) { return false; }
EXPORT bool EFAL_SetVariableValueDouble(EFALHANDLE, const char16_t*, double) { return false; }
// The byte count, byte pointer and text are all ignored; nothing is read through the pointer.
EXPORT bool EFAL_SetVariableValueGeometry(EFALHANDLE, const char16_t*, uint32_t, const char*,
                                          const char16_t*) {
  return false;
}
EXPORT bool EFAL_SetVariableValueInt16(EFALHANDLE, const char16_t*, int16_t) { return false; }
EXPORT bool EFAL_SetVariableValueInt32(EFALHANDLE, const char16_t*, int32_t) { return false; }
EXPORT bool EFAL_SetVariableValueInt64(EFALHANDLE, const char16_t*, int64_t) { return false; }
#ifndef EFAL_STUB_OMIT_STRING
// Compiled out when EFAL_STUB_OMIT_STRING is defined, so that build exports every other name
// unchanged and lacks only this one.
EXPORT bool EFAL_SetVariableValueString(EFALHANDLE, const char16_t*, const char16_t*) { return false; }
#endif
EXPORT bool EFAL_SetVariableValueStyle(EFALHANDLE, const char16_t*, const char16_t*) { return false; }
EXPORT bool EFAL_SetVariableValueTime(EFALHANDLE, const char16_t*, EFALTIME) { return false; }
EXPORT EFALHANDLE EFAL_Prepare(EFALHANDLE, const char16_t*) { return 0; }
// Like EFAL_Insert, returns -1 without executing the statement.
EXPORT int32_t EFAL_ExecuteInsert(EFALHANDLE, EFALHANDLE) { return -1; }
EXPORT void EFAL_DisposeStmt(EFALHANDLE, EFALHANDLE) {}
