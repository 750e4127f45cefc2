#include "lumo/lumo_textfilewriter.h"

#include <climits>

#include "lumo/lumo_exceptions.h"
#include "lumo/lumo_functions.h"
#include "lumo/lumo_platform.h"

namespace lumo {

TTextFileWriter::TTextFileWriter(const std::string& filename, uint16_t Codepage, bool BOM)
    : FCodepage(Codepage), FAsciiPassesUnchanged(false) {
  if (!IsUTF8CodePage(Codepage) && !IsCodePageConvertible(Codepage))
    throw EFCreateError("Cannot create file \"" + platform::FullPath(filename) + "\". Code page " +
                        std::to_string(Codepage) + " is not supported");
  auto* file = new TLMFileStream(filename, 0xFF20);
  f = std::make_unique<TLMBufferedStream>(file, true);
  FAsciiPassesUnchanged = platform::CodePageIsAsciiTransparent(Codepage == 0 ? GetSystemAnsiCodePage() : Codepage);
  if (BOM && IsUTF8CodePage(Codepage)) WriteBytes("\xEF\xBB\xBF", 3);
}

TTextFileWriter::~TTextFileWriter() = default;

void TTextFileWriter::WriteBytes(const char* data, size_t size) {
  if (!f) throw EWriteError("Stream write error");
  while (size > 0) {
    int32_t piece = static_cast<int32_t>(size > INT32_MAX ? INT32_MAX : size);
    f->WriteBuffer(data, piece);
    data += piece;
    size -= static_cast<size_t>(piece);
  }
}

void TTextFileWriter::write(std::string_view s) {
  if (s.empty()) return;
  if (IsUTF8CodePage(FCodepage) || (FAsciiPassesUnchanged && platform::IsAscii(s))) {
    WriteBytes(s.data(), s.size());
  } else {
    std::string bytes = StringToCodePage(s, FCodepage);
    WriteBytes(bytes.data(), bytes.size());
  }
}

void TTextFileWriter::writeln(std::string_view s) {
  write(s);
  WriteBytes("\r\n", 2);
}

void TTextFileWriter::writeAscii(std::string_view s) {
  if (FAsciiPassesUnchanged) WriteBytes(s.data(), s.size());
  else write(s);
}

void TTextFileWriter::writelnAscii(std::string_view s) {
  writeAscii(s);
  WriteBytes("\r\n", 2);
}

void TTextFileWriter::Flush() {
  if (f) f->Flush();
}

void TTextFileWriter::Close() {
  if (!f) return;
  f->Close();
  f.reset();
}

}  // namespace lumo
