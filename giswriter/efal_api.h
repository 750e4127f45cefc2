// The C interface of the EFAL feature access library as Quillmere calls it.
//
// Both sides include this one header: the run-time binding (giswriter/efal.h)
// takes its function types from the declarations below, and our stand-in
// library (standin/efal) defines them, so a signature that drifts on either
// side no longer compiles.  Handles are 64-bit (0 means none or failed), texts
// are null-terminated UTF-16, enumerations and date parts are 32-bit.
#pragma once

#include <cstdint>

namespace Ellis {

// Column and value types.  Only the codes the writers pass are named.
enum ALLTYPE_TYPE : int32_t {
  ATChar = 1,
  ATDecimal = 2,
  ATInteger = 3,
  ATSmallInt = 4,
  ATDate = 5,
  ATLogical = 6,
  ATFloat = 8,
  ATObject = 13,
  ATStyle = 36,
  ATInteger64 = 40,
  ATTime = 42,
  ATDateTime = 43,
};

// Character sets, numbered as MapInfo numbers them (the IDs of the
// character-set table); any 32-bit value may be passed.
enum MICHARSET : int32_t {
  MICharsetNone = 0,
  MICharsetUTF8 = 57,
  MICharsetUTF16 = 58,
};

}  // namespace Ellis

extern "C" {

typedef uint64_t EFALHANDLE;

struct EFALDATE {
  int32_t year, month, day;
};
struct EFALTIME {
  int32_t hour, minute, second, millisecond;
};
struct EFALDATETIME {
  int32_t year, month, day, hour, minute, second, millisecond;
};

// Resource-string callback of a session (Quillmere always passes null).
typedef const char16_t* (*EFALResourceStringCallback)(const char16_t* name);

bool EFAL_BeginWriteAccess(EFALHANDLE session, EFALHANDLE table);
void EFAL_CloseTable(EFALHANDLE session, EFALHANDLE table);
EFALHANDLE EFAL_CreateTable(EFALHANDLE session, EFALHANDLE metadata);
void EFAL_DestroySession(EFALHANDLE session);
void EFAL_DestroyTableMetadata(EFALHANDLE session, EFALHANDLE metadata);
void EFAL_EndAccess(EFALHANDLE session, EFALHANDLE table);
void EFAL_AddColumn(EFALHANDLE session, EFALHANDLE metadata, const char16_t* columnName,
                    Ellis::ALLTYPE_TYPE type, bool indexed, uint32_t width, uint32_t decimals,
                    const char16_t* coordSys);
EFALHANDLE EFAL_CreateNativeTableMetadata(EFALHANDLE session, const char16_t* alias,
                                          const char16_t* tablePath, Ellis::MICHARSET charset);
EFALHANDLE EFAL_CreateNativeXTableMetadata(EFALHANDLE session, const char16_t* alias,
                                           const char16_t* tablePath, Ellis::MICHARSET charset);
bool EFAL_CreateVariable(EFALHANDLE session, const char16_t* name);
void EFAL_DropVariable(EFALHANDLE session, const char16_t* name);
EFALHANDLE EFAL_InitializeSession(EFALResourceStringCallback resourceStringCallback);
int32_t EFAL_Insert(EFALHANDLE session, const char16_t* statement);
void EFAL_SetMetadata(EFALHANDLE session, EFALHANDLE metadataOrTable, const char16_t* key,
                      const char16_t* value);
bool EFAL_SetVariableValueBoolean(EFALHANDLE session, const char16_t* name, bool value);
bool EFAL_SetVariableValueDate(EFALHANDLE session, const char16_t* name, EFALDATE value);
bool EFAL_SetVariableValueDateTime(EFALHANDLE session, const char16_t* name, EFALDATETIME value);
bool EFAL_SetVariableValueDouble(EFALHANDLE session, const char16_t* name, double value);
bool EFAL_SetVariableValueGeometry(EFALHANDLE session, const char16_t* name, uint32_t size,
                                   const char* bytes, const char16_t* coordSys);
bool EFAL_SetVariableValueInt16(EFALHANDLE session, const char16_t* name, int16_t value);
bool EFAL_SetVariableValueInt32(EFALHANDLE session, const char16_t* name, int32_t value);
bool EFAL_SetVariableValueInt64(EFALHANDLE session, const char16_t* name, int64_t value);
bool EFAL_SetVariableValueString(EFALHANDLE session, const char16_t* name, const char16_t* value);
bool EFAL_SetVariableValueStyle(EFALHANDLE session, const char16_t* name, const char16_t* style);
bool EFAL_SetVariableValueTime(EFALHANDLE session, const char16_t* name, EFALTIME value);
EFALHANDLE EFAL_Prepare(EFALHANDLE session, const char16_t* statement);
int32_t EFAL_ExecuteInsert(EFALHANDLE session, EFALHANDLE statement);
void EFAL_DisposeStmt(EFALHANDLE session, EFALHANDLE statement);

// Optional: why the session's last call failed, naming the file concerned
// ("Stream write error in file \"...\" No space left on device"); an empty
// text when nothing failed or the cause is not known.  A library without it
// is used all the same; the writers' messages then name only the table.
const char16_t* EFAL_GetLastError(EFALHANDLE session);

}  // extern "C"

// The 28 entry points in the order the binding looks them up.
#define EFAL_ENTRY_POINTS(X)                                                                   \
  X(BeginWriteAccess) X(CloseTable) X(CreateTable) X(DestroySession) X(DestroyTableMetadata)   \
  X(EndAccess) X(AddColumn) X(CreateNativeTableMetadata) X(CreateNativeXTableMetadata)         \
  X(CreateVariable) X(DropVariable) X(InitializeSession) X(Insert) X(SetMetadata)              \
  X(SetVariableValueBoolean) X(SetVariableValueDate) X(SetVariableValueDateTime)               \
  X(SetVariableValueDouble) X(SetVariableValueGeometry) X(SetVariableValueInt16)               \
  X(SetVariableValueInt32) X(SetVariableValueInt64) X(SetVariableValueString)                  \
  X(SetVariableValueStyle) X(SetVariableValueTime) X(Prepare) X(ExecuteInsert) X(DisposeStmt)
