// Run-time binding of the EFAL library, which writes MapInfo TAB tables for
// the TAB and extended-TAB writers.  The library ("libefal.so") is loaded from
// a folder given at start-up; until it is loaded with all of its entry points
// bound, EFALLoaded() is false and no entry point may be called.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "giswriter/efal_api.h"

namespace lumo {

// 0: loaded and every entry point bound; 1: not loaded (also after a load
// that stopped at a missing entry point); 2: the library file could not be
// loaded.
extern uint8_t EFALLoadState;

// True exactly when EFALLoadState is 0.
bool EFALLoaded();

// Loads "libefal.so" from folder (with or without a trailing separator) and
// binds its entry points.  A library that cannot be loaded only sets the state
// to 2; a missing entry point raises "Cannot find the address for proc "
// followed by its name.  Once the library is loaded, further calls do nothing.
void LoadEFAL(const std::string& folder);

// The address of the export name in module; raises when there is none.
void* GetEFALProc(void* module, const char* name);

// The EFAL coordinate-system text ("mapinfo:coordsys ...") of a MapInfo
// CoordSys clause.
std::string CoordSysToEFAL(const std::string& CoordSys);

// GeoPackage binary geometry headers (little-endian, srs_id 0): with a 32-byte
// envelope (lines and regions) and without one (points).
inline constexpr std::array<uint8_t, 8> GPHeaderEnvelope{0x47, 0x50, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00};
inline constexpr std::array<uint8_t, 8> GPHeaderNoEnvelope{0x47, 0x50, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};

// The bound entry points, called as EFAL::CreateTable(...) and so on.
namespace EFAL {
#define LUMO_EFAL_DECLARE(name) extern decltype(&::EFAL_##name) name;
EFAL_ENTRY_POINTS(LUMO_EFAL_DECLARE)
#undef LUMO_EFAL_DECLARE
// Optional; null when the library has none.
extern decltype(&::EFAL_GetLastError) GetLastError;
}  // namespace EFAL

// EFAL's text of why the session's last call failed, as UTF-8; empty when the
// library gives none.
std::string EFALLastError(EFALHANDLE session);

}  // namespace lumo
