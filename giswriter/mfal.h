// Run-time binding of the MFAL library, which writes MapInfo TAB tables for
// the MFAL writer.  The library ("libmimfal1500_64.so" beside the
// executable) is loaded once at start-up when present; until it is loaded
// with the entry points the writer calls, MFALLoaded() is false and no entry
// point may be called.
#pragma once

#include <cstdint>
#include <string>

#include "giswriter/mfal_api.h"

namespace lumo {

// -1 not loaded (no attempt yet), 0 loaded, -2 the library could not be
// loaded, -3 it lacks an entry point that the writer calls.
extern int32_t MFALLoadState;

// True exactly when MFALLoadState is 0.
bool MFALLoaded();

// The library file beside the running program.
std::string MFALLibraryPath();

// Loads the library file and binds its entry points; only sets the load
// state and never raises.  The library is never unloaded.
void LoadMFAL(const std::string& library);
// The same for the library beside the running program.
void LoadMFAL();

// The bound entry points, as MFAL::CreateTable(...) and so on; null until bound.
namespace MFAL {
#define LUMO_MFAL_DECLARE(ordinal, name) extern decltype(&::MFAL##name) name;
MFAL_ENTRY_POINTS(LUMO_MFAL_DECLARE)
#undef LUMO_MFAL_DECLARE
}  // namespace MFAL

// Raises "Field name is longer than 31" when name has more than 31 bytes;
// else zero-fills def.name and copies the bytes in.
void SetAttrDefName(MI_ATTRDEF& def, const std::string& name);

}  // namespace lumo
