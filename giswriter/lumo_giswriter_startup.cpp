// The writer library's start-up: the MITAB and MFAL libraries are looked for
// once, beside the running program.  EFAL is loaded later, from its folder
// (TGISWriter::EFAL_Load).
#include <filesystem>
#include <mutex>
#include <system_error>

#include "giswriter/lumo_giswriter.h"
#include "giswriter/mfal.h"
#include "giswriter/mitab.h"

namespace lumo {

std::string BesideProgram(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe", ec);
  return ((ec ? std::filesystem::path() : exe.parent_path()) / name).string();
}

void InitializeGISWriters() {
  static std::once_flag started;
  std::call_once(started, [] {
    LoadMITAB();
    LoadMFAL();
  });
}

}  // namespace lumo
