/*
 * Binds the MFAL library at run time. dlopen loads the file, and each entry point listed in
 * MFAL_ENTRY_POINTS gets its function pointer from dlsym under "MFAL" plus its name. MFALLoadState
 * records the outcome, which MFALLoaded and TGISWriter::MFAL_supported read. SetAttrDefName fills
 * the fixed-size name of a field record.
 */
#include "giswriter/mfal.h"

#include <dlfcn.h>

#include <cstring>

#include "giswriter/lumo_giswriter.h"
#include "lumo/lumo_exceptions.h"

namespace lumo {

int32_t MFALLoadState = -1;

namespace MFAL {
#define LUMO_MFAL_DEFINE(ordinal, name) decltype(&::MFAL##name) name = nullptr;
MFAL_ENTRY_POINTS(LUMO_MFAL_DEFINE)
#undef LUMO_MFAL_DEFINE
}  // namespace MFAL

bool MFALLoaded() { return MFALLoadState == 0; }

std::string MFALLibraryPath() { return BesideProgram("libmimfal1500_64.so"); }

void LoadMFAL(const std::string& library) {
  // RTLD_NOW resolves the library's symbols at load time, and RTLD_LOCAL keeps them out of the
  // global symbol namespace.
  void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    MFALLoadState = -2;
    return;
  }
  // Each ordinal is exported under its one plain name here.
#define LUMO_MFAL_BIND(ordinal, name) \
  MFAL::name = reinterpret_cast<decltype(MFAL::name)>(dlsym(module, "MFAL" #name));
  MFAL_ENTRY_POINTS(LUMO_MFAL_BIND)
#undef LUMO_MFAL_BIND
  // Ordinal 135 is never called; a library without one of the others is not used.
  const bool complete =
      MFAL::SetCharset && MFAL::ParseCoordSys && MFAL::CreateTable && MFAL::WriteFeature && MFAL::CloseTable;
  // A symbol dlsym cannot find leaves its pointer null, which this check catches for every entry
  // point that is called.
  MFALLoadState = complete ? 0 : -3;
}

void LoadMFAL() { LoadMFAL(MFALLibraryPath()); }

void SetAttrDefName(MI_ATTRDEF& def, const std::string& name) {
  // One of the 32 bytes is kept for the terminating zero, so at most 31 bytes of name fit.
  constexpr size_t kLongest = sizeof def.name - 1;
  if (name.size() > kLongest) throw Exception("Field name is longer than " + std::to_string(kLongest));
  // Zero-filling first leaves the terminator and every byte after the name zero.
  std::memset(def.name, 0, sizeof def.name);
  std::memcpy(def.name, name.data(), name.size());
}

bool TGISWriter::MFAL_supported() { return MFALLoaded(); }

}  // namespace lumo
