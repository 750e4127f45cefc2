#include "giswriter/lumo_giswriter_dbf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "lumo/lumo_functions.h"
#include "lumo/lumo_io.h"
#include "lumo/lumo_platform.h"

namespace lumo {

namespace {

constexpr int32_t kMaxWidth = 254;
constexpr int32_t kNameBytes = 10;
constexpr char kNotOpen[] = "The DBF table is not open: call StartHeader first";

inline bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Number of characters of a UTF-8 text.
size_t CharacterCount(std::string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return !IsContinuationByte(c); }));
}

// The bytes of the UTF-8 text in the code page, at most Limit of them; a text
// that needs more is cut between two characters, never inside one.
std::string EncodeCut(std::string_view text, uint16_t codePage, size_t limit) {
  std::string bytes = StringToCodePage(text, codePage);
  if (bytes.size() <= limit) return bytes;
  // Where the code page gives one byte per character, the first bytes are
  // the first characters.
  if (bytes.size() == CharacterCount(text)) {
    bytes.resize(limit);
    return bytes;
  }
  // Otherwise find the longest run of leading characters that fits. Every
  // character takes at least one byte, so no more than Limit can fit.
  std::vector<size_t> ends;  // byte end in text of the first k + 1 characters
  for (size_t i = 1; i <= text.size() && ends.size() <= limit; ++i)
    if (i == text.size() || !IsContinuationByte(text[i])) ends.push_back(i);
  size_t lo = 0, hi = std::min(ends.size(), limit);  // lo characters fit; more than hi do not
  std::string best;
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    std::string candidate = StringToCodePage(text.substr(0, ends[mid - 1]), codePage);
    if (candidate.size() <= limit) {
      lo = mid;
      best = std::move(candidate);
    } else {
      hi = mid - 1;
    }
  }
  return best;
}

// The next character of a UTF-8 text as a code point; moves i past it.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  const unsigned char lead = static_cast<unsigned char>(s[i++]);
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  uint32_t cp = more == 0 ? lead : lead & (0x3F >> more);
  for (; more > 0 && i < s.size() && IsContinuationByte(s[i]); --more) cp = (cp << 6) | (s[i++] & 0x3F);
  return cp;
}

// Stores Value in the Width bytes at Dest with Decimals decimals. A text too
// long for the field keeps its first Width characters while they hold every
// integer digit, and so reads back with fewer decimals; a value whose
// integer digits do not fit, or that needs the exponent form, is marked as
// overflowing.
void FormatNumberField(char* Dest, size_t Width, int32_t Decimals, double Value) {
  if (!std::isfinite(Value)) {
    std::memset(Dest, '*', Width);
    return;
  }
  // Wide enough for every text: 17 digits on either side of the point, or
  // the exponent form, and the sign.
  constexpr size_t kRoom = 40;
  char text[kMaxWidth + kRoom];
  const size_t room = std::max(Width, kRoom);
  FormatFloatFixed(text, static_cast<int32_t>(room), Decimals, Value);
  std::string_view number(text, room);
  number.remove_prefix(number.find_first_not_of(' '));
  if (number.size() <= Width) {
    std::memcpy(Dest, text + (room - Width), Width);
  } else if (number.find('E') == std::string_view::npos && std::min(number.find('.'), number.size()) <= Width) {
    std::memcpy(Dest, number.data(), Width);
  } else {
    std::memset(Dest, '*', Width);
  }
}

void PutUInt16(char* at, uint32_t v) {
  at[0] = static_cast<char>(v & 0xFF);
  at[1] = static_cast<char>((v >> 8) & 0xFF);
}

void PutUInt32(char* at, uint32_t v) {
  for (int k = 0; k < 4; ++k) at[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

struct TFieldLayout {
  char letter;
  uint8_t width;
  uint8_t decimals;
};

// The descriptor letter, width and decimals a field of the given type gets.
TFieldLayout LayoutOf(TGISField field, uint8_t width, uint8_t decimals) {
  switch (field) {
    case gfChar: return {'C', width, 0};
    case gfInteger: return {'N', 11, 0};
    case gfSmallInt: return {'N', 6, 0};
    case gfDecimal: return {'N', width, decimals};
    case gfFloat:
      return {'N', width == 0 ? uint8_t{20} : width, decimals == 0 ? uint8_t{8} : decimals};
    case gfDate: return {'D', 8, 0};
    case gfLogical: return {'L', 1, 0};
    case gfTime: return {'C', 9, 0};
    case gfDateTime: return {'C', 17, 0};
    case gfInt64: return {'N', 20, 0};
  }
  return {'C', width, 0};
}

}  // namespace

TGISWriterDBF::TGISWriterDBF() = default;

TGISWriterDBF::~TGISWriterDBF() = default;

int64_t TGISWriterDBF::DBFSize() const {
  return 32 * static_cast<int64_t>(FNumFields) + 33 + static_cast<int64_t>(FNumRec) * FTotalWidth;
}

void TGISWriterDBF::WriteBytesAt(int64_t Position, const void* Data, int32_t Count) {
  if (!FOutDBF) throw Exception(kNotOpen);
  FOutDBF->SetPosition(Position);
  FOutDBF->WriteBuffer(Data, Count);
}

void TGISWriterDBF::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
  // Every name and text value goes through the code page: one that cannot be
  // converted would leave them all empty. The refused table has no files.
  FCreatedFiles.clear();
  if (!IsCodePageConvertible(FCodepage)) {
    const uint16_t shown = FCodepage == 0 ? GetSystemAnsiCodePage() : FCodepage;
    throw EFCreateError("Cannot create file \"" + platform::FullPath(FileName + ".dbf") + "\". Code page " +
                        std::to_string(shown) + " is not supported");
  }
  TGISWriter::StartHeader(NumFields, ObjectTypes);
  FOutDBF.reset();
  FNumRec = 0;
  FTotalWidth = 1;
  FOutDBF = std::make_unique<TLMFileStream>(FileName + ".dbf", TLMFileStream::fmCreate);
  NoteCreatedFile(FileName + ".dbf");

  char header[32] = {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  header[0] = 0x03;
  header[1] = static_cast<char>(local.tm_year & 0xFF);
  header[2] = static_cast<char>(local.tm_mon + 1);
  header[3] = static_cast<char>(local.tm_mday);
  PutUInt16(header + 8, static_cast<uint32_t>(32 * static_cast<int64_t>(NumFields) + 33));
  PutUInt16(header + 10, FTotalWidth);
  header[29] = static_cast<char>(CodePageToDBFLanguageId(FCodepage));
  WriteBytesAt(0, header, sizeof header);
  // A table of more fields than the header can describe is refused field by
  // field; its header is not laid out beyond what it can hold.
  if (NumFields <= MaxFields) {
    const char terminator = 0x0D;
    WriteBytesAt(32 * (static_cast<int64_t>(NumFields) + 1), &terminator, 1);
  }
}

void TGISWriterDBF::AddField(const std::string& FieldName, TGISField Field, uint8_t Width, uint8_t decimals) {
  if (!FOutDBF) throw Exception(kNotOpen);
  if (Width > kMaxWidth) Width = kMaxWidth;
  const TFieldLayout layout = LayoutOf(Field, Width, decimals);
  if (FWrittenFields < FNumFields) {
    if (FWrittenFields >= MaxFields) {
      throw Exception("A DBF table holds at most " + std::to_string(MaxFields) + " fields");
    }
    if (FTotalWidth + layout.width > MaxRecordLength) {
      throw Exception("A DBF record holds at most " + std::to_string(MaxRecordLength) + " bytes: field " +
                      FieldName + " does not fit");
    }
  }
  TGISWriter::AddField(FieldName, Field, layout.width, layout.decimals);
  const int32_t k = FWrittenFields;

  char descriptor[32] = {};
  const std::string name = EncodeCut(FieldName, FCodepage, kNameBytes);
  std::memcpy(descriptor, name.data(), name.size());
  descriptor[11] = layout.letter;
  descriptor[16] = static_cast<char>(layout.width);
  descriptor[17] = static_cast<char>(layout.decimals);
  WriteBytesAt(32 * static_cast<int64_t>(k), descriptor, sizeof descriptor);
  FTotalWidth = static_cast<uint16_t>(FTotalWidth + layout.width);
  if (FWrittenFields == FNumFields) {
    char length[2];
    PutUInt16(length, FTotalWidth);
    WriteBytesAt(10, length, 2);
    FOutDBF->SetPosition(DBFSize());  // where the first record goes
  }
}

void TGISWriterDBF::PrepareRecord(const std::string& Attrib) {
  if (!FOutDBF) throw Exception(kNotOpen);
  SplitAttributes(Attrib);
  FRecord.assign(FTotalWidth, ' ');
  size_t at = 1;
  for (int32_t i = 1; i <= FNumFields; ++i) {
    const TFieldInfo& field = FFieldInfo[i];
    const std::string& s = FSL[i - 1];
    const size_t w = field.Width;
    char* out = FRecord.data() + at;
    switch (field.FieldType) {
      case gfChar: {
        const std::string bytes = EncodeCut(s, FCodepage, w);
        std::memcpy(out, bytes.data(), bytes.size());
        break;
      }
      case gfInteger:
      case gfSmallInt:
      case gfInt64: {
        // Right-aligned as given, one byte per character; a value too long
        // for its field is marked as overflowing rather than cut to wrong
        // digits. The characters are counted as they are written, so that a
        // byte that belongs to no character counts as the one it is written as.
        char bytes[kMaxWidth + 1];
        size_t n = 0;
        for (size_t j = 0; j < s.size() && n <= w;) bytes[n++] = static_cast<char>(NextCodePoint(s, j) & 0xFF);
        if (n > w) std::memset(out, '*', w);
        else std::memcpy(out + (w - n), bytes, n);
        break;
      }
      case gfDecimal:
      case gfFloat:
        FormatNumberField(out, w, field.decimals, LenientNumber(s));
        break;
      case gfLogical:
        *out = IsTrueText(s) ? 'T' : 'F';
        break;
      case gfDate:
      case gfTime:
      case gfDateTime:
        if (s.size() == w && platform::IsAscii(s)) std::memcpy(out, s.data(), w);
        break;
    }
    at += w;
  }
}

void TGISWriterDBF::WriteRecord() {
  if (!FOutDBF) throw Exception(kNotOpen);
  FOutDBF->WriteBuffer(FRecord.data(), static_cast<int32_t>(FRecord.size()));
  ++FNumRec;
  ++FWrittenRecords;
  if (DBFSize() > FFileSizeLimit) fFileIsFull = true;
}

void TGISWriterDBF::WriteObject(int32_t NumParts, const std::string& Attrib) {
  // Before the record is prepared: a record held for the object before stays whole.
  CheckObjectStart();
  PrepareRecord(Attrib);
  TGISWriter::WriteObject(NumParts, Attrib);
  if (!FHoldRecord) WriteRecord();
}

void TGISWriterDBF::AddPoint(double X, double Y, const std::string& Attrib) {
  CheckPointStart(X, Y);
  PrepareRecord(Attrib);
  WriteRecord();
}

void TGISWriterDBF::Close() {
  TGISWriter::Close();
  if (!Fopen) return;
  Fopen = false;
  std::unique_ptr<TLMFileStream> dbf = std::move(FOutDBF);
  if (!dbf) return;
  const char end = 0x1A;
  dbf->SetPosition(DBFSize());
  dbf->WriteBuffer(&end, 1);
  char count[4];
  PutUInt32(count, FNumRec);
  dbf->SetPosition(4);
  dbf->WriteBuffer(count, 4);
  dbf->Close();
}

void TGISWriterDBF::Drop() { DropCreatedFiles(); }

}  // namespace lumo
