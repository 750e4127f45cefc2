// Run-time binding of the MITAB library, which writes MapInfo TAB tables for
// the MITAB writer.  The library ("libmitab64.so" beside the executable) is
// loaded once at start-up when present; until it is loaded and reports the
// version the writer is made for, MITABLoaded() is false and no entry point
// may be called.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "giswriter/mitab_api.h"

namespace lumo {

// -1 not loaded (no attempt yet), 0 loaded, -2 the library could not be
// loaded, -3 it has no mitab_c_getlibversion, -4 it reports another version
// than MITAB_REQUIRED_VERSION, -5 it lacks an entry point that the writer
// calls.
extern int32_t MITABLoadState;

// True exactly when MITABLoadState is 0.
bool MITABLoaded();

// The library file beside the running program.
std::string MITABLibraryPath();

// Loads the library file and binds its exports; only sets the load state and
// never raises.  The library stays loaded for the life of the process.
void LoadMITAB(const std::string& library);
// The same for the library beside the running program.
void LoadMITAB();

// The address of the named export of the loaded library; null when it has
// none or no library is loaded.
void* GetMITABProc(const char* name);

// The bound entry points that the writer calls, as MITAB::create(...) and so on.
namespace MITAB {
extern decltype(&::mitab_c_getlibversion) getlibversion;
#define LUMO_MITAB_DECLARE(name) extern decltype(&::mitab_c_##name) name;
MITAB_CALLED_ENTRY_POINTS(LUMO_MITAB_DECLARE)
#undef LUMO_MITAB_DECLARE
}  // namespace MITAB

// The address of every bound export, in the order of MITAB_BOUND_EXPORTS;
// null until bound or when the library lacks it.
extern std::array<void*, 82> MITABExports;

}  // namespace lumo
