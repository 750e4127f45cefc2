/*
 * Wraps a C stdio stream opened in binary mode, so "\r\n" and every other byte reach the file
 * unchanged. Each failure to open, write or close becomes a lumo exception carrying the file name
 * and the system's error text.
 */
#include "app/convert/text_output.h"

#include <cerrno>
#include <cstring>

#include "lumo/lumo_exceptions.h"

namespace quillmere {

TTextOutput::~TTextOutput() {
  if (FFile) std::fclose(FFile);
}

void TTextOutput::Create(const std::string& fileName) {
  if (FFile) Close();
  FFile = std::fopen(fileName.c_str(), "wb");
  if (!FFile) throw lumo::EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
  FFileName = fileName;
}

void TTextOutput::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), FFile) != bytes.size())
    throw lumo::EWriteError("Error writing file \"" + FFileName + "\". " + std::strerror(errno));
}

void TTextOutput::Close() {
  if (!FFile) return;
  std::FILE* f = FFile;
  // FFile is cleared before anything can throw, so a failing close still leaves the object closed
  // and the destructor never closes the stream a second time.
  FFile = nullptr;
  // The error flag is read before fclose, so an earlier failed buffered write is reported even
  // when the final flush succeeds.
  const bool failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || failed)
    throw lumo::EWriteError("Error writing file \"" + FFileName + "\". " + std::strerror(errno));
}

}  // namespace quillmere
