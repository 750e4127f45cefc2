/*
 * Binds the EFAL library at run time and converts text for it. LoadEFAL opens libefal.so from a
 * folder and looks up every entry point named by EFAL_ENTRY_POINTS into a local struct. Only when
 * all are found does it copy them into the EFAL namespace pointers, so a failed lookup leaves
 * those pointers unchanged. EFALLoadState records the outcome and EFALLoaded reads it.
 * EFALLastError turns the library's UTF-16 error text into UTF-8, and CoordSysToEFAL rewrites a
 * MapInfo CoordSys clause into EFAL's lower-case form.
 */
#include "giswriter/efal.h"

#include <dlfcn.h>
#include <unicode/ustring.h>

#include <filesystem>

#include "lumo/lumo_exceptions.h"

namespace lumo {

// Starts at 1; LoadEFAL sets 2 when the file cannot be opened, and sets 0 only after every entry
// point is bound.
uint8_t EFALLoadState = 1;

namespace EFAL {
// Each entry point stays a null function pointer until LoadEFAL commits the whole set.
#define LUMO_EFAL_DEFINE(name) decltype(&::EFAL_##name) name = nullptr;
EFAL_ENTRY_POINTS(LUMO_EFAL_DEFINE)
#undef LUMO_EFAL_DEFINE
decltype(&::EFAL_GetLastError) GetLastError = nullptr;
}  // namespace EFAL

std::string EFALLastError(EFALHANDLE session) {
  const char16_t* text = EFAL::GetLastError ? EFAL::GetLastError(session) : nullptr;
  if (text == nullptr || *text == 0) return {};
  const auto* units = reinterpret_cast<const UChar*>(text);
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = 0;
  // The first pass has a null buffer and only measures: length receives the UTF-8 size in bytes,
  // and unpaired surrogates count as U+FFFD. The pass leaves a buffer-overflow code in error,
  // which is why error is reset before the second pass.
  u_strToUTF8WithSub(nullptr, 0, &length, units, -1, 0xFFFD, nullptr, &error);
  std::string out(static_cast<size_t>(length), '\0');
  error = U_ZERO_ERROR;
  // The buffer holds exactly length bytes, so ICU writes no terminator and reports only a warning.
  // A real failure yields an empty string.
  u_strToUTF8WithSub(out.data(), length, &length, units, -1, 0xFFFD, nullptr, &error);
  return U_FAILURE(error) ? std::string() : out;
}

bool EFALLoaded() { return EFALLoadState == 0; }

void* GetEFALProc(void* module, const char* name) {
  void* proc = dlsym(module, name);
  if (proc == nullptr) throw Exception(std::string("Cannot find the address for proc ") + name);
  return proc;
}

void LoadEFAL(const std::string& folder) {
  // Once loaded, the library stays loaded and bound: writers may hold its
  // handles, and no later attempt may take it back.
  if (EFALLoaded()) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  // An empty folder means the current directory. A path that cannot be made absolute sets ec and
  // is handled like a missing library file (state 2).
  fs::path dir = folder.empty() ? fs::current_path(ec) : fs::absolute(fs::path(folder), ec);
  // The library's own dependencies are found through its run path; the
  // handle is kept for the life of the process.
  void* module = ec ? nullptr : dlopen((dir / "libefal.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    EFALLoadState = 2;
    return;
  }
  // The state is back to 1 while binding. If GetEFALProc throws for a missing export, the state
  // stays 1 and the exception reaches the caller.
  EFALLoadState = 1;
  // Bind every entry point first, so that a library lacking one leaves the
  // entry points unset.
  struct Bound {
#define LUMO_EFAL_FIELD(name) decltype(&::EFAL_##name) name;
    EFAL_ENTRY_POINTS(LUMO_EFAL_FIELD)
#undef LUMO_EFAL_FIELD
  } bound;
#define LUMO_EFAL_BIND(name) \
  bound.name = reinterpret_cast<decltype(&::EFAL_##name)>(GetEFALProc(module, "EFAL_" #name));
  EFAL_ENTRY_POINTS(LUMO_EFAL_BIND)
#undef LUMO_EFAL_BIND
#define LUMO_EFAL_COMMIT(name) EFAL::name = bound.name;
  EFAL_ENTRY_POINTS(LUMO_EFAL_COMMIT)
#undef LUMO_EFAL_COMMIT
  EFAL::GetLastError = reinterpret_cast<decltype(EFAL::GetLastError)>(dlsym(module, "EFAL_GetLastError"));
  EFALLoadState = 0;
}

namespace {

// Builds the result in one pass, so text inserted for one match is never searched again. An empty
// pattern would match everywhere and is ignored.
void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  std::string out;
  out.reserve(s.size());
  size_t start = 0;
  for (size_t at; (at = s.find(from, start)) != std::string::npos; start = at + from.size()) {
    out.append(s, start, at - start);
    out += to;
  }
  out.append(s, start, std::string::npos);
  s.swap(out);
}

}  // namespace

std::string CoordSysToEFAL(const std::string& CoordSys) {
  std::string s = CoordSys;
  // Only ASCII letters are lowered, so all later patterns are matched in lower case.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  ReplaceAll(s, "earth projection ", "");
  static const char* const kUnits[][2] = {
      {"\"mi\"", "0"}, {"\"km\"", "1"}, {"\"in\"", "2"}, {"\"ft\"", "3"}, {"\"yd\"", "4"},
      {"\"mm\"", "5"}, {"\"cm\"", "6"}, {"\"m\"", "7"},  {"\"survey ft\"", "8"},
      {"\"nmi\"", "9"}, {"\"li\"", "30"}, {"\"ch\"", "31"}, {"\"rd\"", "32"}};
  // Each quoted unit name is replaced by the code beside it. The quotes keep "m" from matching
  // inside "mm" and "mi" from matching inside "nmi".
  for (const auto& unit : kUnits) ReplaceAll(s, unit[0], unit[1]);
  s.insert(0, "mapinfo:");
  // Turns each comma followed by a space into a bare comma.
  ReplaceAll(s, ", ", ",");
  size_t bounds = s.find("bounds");
  // Cuts everything from the first "bounds" on, so a Bounds clause and whatever follows it are
  // dropped.
  if (bounds != std::string::npos) s.erase(bounds);
  return s;
}

}  // namespace lumo
