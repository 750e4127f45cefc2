/*
 * Writes text through a buffered file stream in the code page fixed at construction, converting
 * UTF-8 only when the bytes would differ. The constructor checks the code page before anything is
 * created, decides once whether pure ASCII maps to itself, and writes the optional BOM. Every
 * write then goes through WriteBytes. Close ends and drops the stream, so any later write or flush
 * meets a null stream.
 */
#include "lumo/lumo_textfilewriter.h"

#include <climits>
#include <cstring>

#include "lumo/lumo_exceptions.h"
#include "lumo/lumo_functions.h"
#include "lumo/lumo_platform.h"

namespace lumo {

TTextFileWriter::TTextFileWriter(const std::string& filename, uint16_t Codepage, bool BOM)
    : FCodepage(Codepage), FAsciiPassesUnchanged(false) {
  // The check comes before the stream is created, so an unsupported code page leaves no file
  // behind.
  if (!IsUTF8CodePage(Codepage) && !IsCodePageConvertible(Codepage))
    throw EFCreateError("Cannot create file \"" + platform::FullPath(filename) + "\". Code page " +
                        std::to_string(Codepage) + " is not supported");
  auto* file = new TLMFileStream(filename, 0xFF20);
  f = std::make_unique<TLMBufferedStream>(file, true);
  // A code page of 0 is tested for ASCII transparency as the system ANSI code page.
  FAsciiPassesUnchanged = platform::CodePageIsAsciiTransparent(Codepage == 0 ? GetSystemAnsiCodePage() : Codepage);
  if (BOM && IsUTF8CodePage(Codepage)) WriteBytes("\xEF\xBB\xBF", 3);
}

TTextFileWriter::~TTextFileWriter() = default;

void TTextFileWriter::WriteBytes(const char* data, size_t size) {
  if (!f) throw EWriteError("Stream write error");
  while (size > 0) {
    // WriteBuffer takes an int32_t count, so a larger buffer goes out in pieces of at most
    // INT32_MAX bytes.
    int32_t piece = static_cast<int32_t>(size > INT32_MAX ? INT32_MAX : size);
    f->WriteBuffer(data, piece);
    data += piece;
    size -= static_cast<size_t>(piece);
  }
}

bool TTextFileWriter::PassesUnchanged(std::string_view s) const {
  return IsUTF8CodePage(FCodepage) || (FAsciiPassesUnchanged && platform::IsAscii(s));
}

void TTextFileWriter::WriteWithLineEnd(std::string_view bytes) {
  // A short line and its CR LF go to the stream in one piece.
  constexpr size_t kShortLine = 510;
  // Up to 510 bytes fit with CR LF in the 512-byte stack buffer; a longer line takes two writes.
  if (bytes.size() <= kShortLine) {
    char line[kShortLine + 2];
    std::memcpy(line, bytes.data(), bytes.size());
    std::memcpy(line + bytes.size(), "\r\n", 2);
    WriteBytes(line, bytes.size() + 2);
  } else {
    WriteBytes(bytes.data(), bytes.size());
    WriteBytes("\r\n", 2);
  }
}

void TTextFileWriter::write(std::string_view s) {
  // An empty text writes nothing and is not converted; writeln below still writes its CR LF.
  if (s.empty()) return;
  if (PassesUnchanged(s)) {
    WriteBytes(s.data(), s.size());
  } else {
    std::string bytes = StringToCodePage(s, FCodepage);
    WriteBytes(bytes.data(), bytes.size());
  }
}

void TTextFileWriter::writeln(std::string_view s) {
  if (PassesUnchanged(s)) {
    WriteWithLineEnd(s);
  } else {
    std::string bytes = StringToCodePage(s, FCodepage);
    bytes += "\r\n";
    WriteBytes(bytes.data(), bytes.size());
  }
}

void TTextFileWriter::writeAscii(std::string_view s) {
  // Without ASCII transparency the text falls back to the full conversion path.
  if (FAsciiPassesUnchanged) WriteBytes(s.data(), s.size());
  else write(s);
}

void TTextFileWriter::writelnAscii(std::string_view s) {
  if (FAsciiPassesUnchanged) WriteWithLineEnd(s);
  else writeln(s);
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
