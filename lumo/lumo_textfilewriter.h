// Writes a text file in one code page chosen at creation, lines ended by CR LF,
// through a 1,048,576-byte window. The file is complete after Close (which reports
// a failing write) or, without a report, after destruction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lumo/lumo_io.h"

namespace lumo {

class TTextFileWriter {
 public:
  // Creates or truncates filename (others may read it while open). With BOM and
  // code page 65001 the file starts with EF BB BF. EFCreateError when the file
  // cannot be created or the code page cannot be written (nothing is created then).
  TTextFileWriter(const std::string& filename, uint16_t Codepage, bool BOM);
  // Flushes and closes without raising; call Close to learn of a failing write.
  ~TTextFileWriter();
  TTextFileWriter(const TTextFileWriter&) = delete;
  TTextFileWriter& operator=(const TTextFileWriter&) = delete;

  // The UTF-8 text s in the writer's code page ('?' for what the code page lacks).
  // EWriteError when a full window cannot be written, or after Close.
  void write(std::string_view s);
  // write(s), then CR LF.
  void writeln(std::string_view s);
  // The same for text the caller knows to be ASCII (numbers, keywords): in a code
  // page that keeps ASCII as it is, its bytes go out without being looked at.
  void writeAscii(std::string_view s);
  void writelnAscii(std::string_view s);

  // Writes the window out now; EWriteError on failure.
  void Flush();
  // Writes the rest and closes the file; EWriteError or EOSError on failure. Later
  // writes raise EWriteError.
  void Close();

  uint16_t Codepage() const { return FCodepage; }

 private:
  std::unique_ptr<TLMBufferedStream> f;
  uint16_t FCodepage;
  bool FAsciiPassesUnchanged;  // pure ASCII text needs no conversion

  void WriteBytes(const char* data, size_t size);
  // True when s is its own bytes in the code page.
  bool PassesUnchanged(std::string_view s) const;
  // The bytes, then CR LF.
  void WriteWithLineEnd(std::string_view bytes);
};

}  // namespace lumo
