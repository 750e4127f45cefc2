/*
 * Loads the MITAB shared library at run time, checks that it reports MITAB_REQUIRED_VERSION,
 * records the address of every listed export in MITABExports and binds the entry points the writer
 * calls to typed pointers in namespace MITAB. Each outcome is kept in MITABLoadState, and
 * MITAB_supported reports true only for state 0. Export names and array slots both come from
 * MITAB_BOUND_EXPORTS, so the order of that list fixes each export's slot.
 */
#include "giswriter/mitab.h"

#include <dlfcn.h>

#include "giswriter/lumo_giswriter.h"

namespace lumo {

int32_t MITABLoadState = -1;
std::array<void*, 82> MITABExports{};

namespace {

void* Module = nullptr;

#define LUMO_MITAB_NAME(name) "mitab_c_" #name,
constexpr const char* kExportNames[] = {MITAB_BOUND_EXPORTS(LUMO_MITAB_NAME)};
#undef LUMO_MITAB_NAME
// Adding or removing an export in the macro list without changing the array length of 82 stops
// compilation here.
static_assert(std::size(kExportNames) == std::tuple_size_v<decltype(MITABExports)>);

// Linear lookup of a slot by full name; a name not in the list gives the list's size. Every called
// entry point appears in the bound list.
constexpr size_t IndexOf(std::string_view name) {
  for (size_t i = 0; i < std::size(kExportNames); ++i)
    if (name == kExportNames[i]) return i;
  return std::size(kExportNames);
}

}  // namespace

namespace MITAB {
decltype(&::mitab_c_getlibversion) getlibversion = nullptr;
#define LUMO_MITAB_DEFINE(name) decltype(&::mitab_c_##name) name = nullptr;
MITAB_CALLED_ENTRY_POINTS(LUMO_MITAB_DEFINE)
#undef LUMO_MITAB_DEFINE
}  // namespace MITAB

bool MITABLoaded() { return MITABLoadState == 0; }

std::string MITABLibraryPath() { return BesideProgram("libmitab64.so"); }

void* GetMITABProc(const char* name) { return Module == nullptr ? nullptr : dlsym(Module, name); }

void LoadMITAB(const std::string& library) {
  // RTLD_NOW resolves the library's own dependencies at load, so failure shows here rather than at
  // a first call. Module stays open when a later check fails.
  Module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (Module == nullptr) {
    MITABLoadState = -2;
    return;
  }
  MITAB::getlibversion =
      reinterpret_cast<decltype(MITAB::getlibversion)>(GetMITABProc("mitab_c_getlibversion"));
  if (MITAB::getlibversion == nullptr) {
    MITABLoadState = -3;
    return;
  }
  // The version is checked before any binding, so a library of another version binds nothing.
  if (MITAB::getlibversion() != MITAB_REQUIRED_VERSION) {
    MITABLoadState = -4;
    return;
  }
  // Every export gets its slot, including ones the writer never calls; absent exports stay null.
  for (size_t i = 0; i < std::size(kExportNames); ++i) MITABExports[i] = GetMITABProc(kExportNames[i]);
  // A library that lacks one of the calls the writer makes is not used.
  bool complete = true;
// Each called entry point is cast from its slot, and complete stays true only while every one of
// them is non-null.
#define LUMO_MITAB_BIND(name)                                                                     \
  MITAB::name = reinterpret_cast<decltype(MITAB::name)>(MITABExports[IndexOf("mitab_c_" #name)]); \
  complete = complete && MITAB::name != nullptr;
  MITAB_CALLED_ENTRY_POINTS(LUMO_MITAB_BIND)
#undef LUMO_MITAB_BIND
  MITABLoadState = complete ? 0 : -5;
}

void LoadMITAB() { LoadMITAB(MITABLibraryPath()); }

bool TGISWriter::MITAB_supported() { return MITABLoaded(); }

}  // namespace lumo
