/*
 * Writes the MIF/MID pair as text. AddField turns each field into a header column line and
 * remembers which fields are Logical. The last field, or StartHeader with none, creates both files
 * and writes the header. Each object's .mif text is built in fObject and written with its .mid
 * line only in FinishObject. Points, lines and objects without geometry are written at once;
 * multi-part objects wait for their last section, with the attribute line kept in fAttrib. Close
 * ends both files, reporting the first failure or an object left without all its parts.
 * TGISWriterMIF8 only fixes the code page at 65001.
 */
#include "giswriter/lumo_giswriter_mif.h"

#include <charconv>
#include <exception>

#include "lumo/lumo_charset.h"
#include "lumo/lumo_functions.h"
#include "lumo/lumo_textfilewriter.h"

namespace lumo {

namespace {

constexpr char kCRLF[] = "\r\n";

// Column type words for the header. Char and Decimal end with an open parenthesis that AddField
// completes with the width; an unknown kind falls back to Char(.
const char* ColumnType(TGISField field) {
  switch (field) {
    case gfChar:
      return " Char(";
    case gfInteger:
      return " Integer";
    case gfSmallInt:
      return " Smallint";
    case gfDecimal:
      return " Decimal(";
    case gfFloat:
      return " Float";
    case gfDate:
      return " Date";
    case gfLogical:
      return " Logical";
    case gfTime:
      return " Time";
    case gfDateTime:
      return " DateTime";
    case gfInt64:
      return " LargeInt";
  }
  return " Char(";
}

// Appends x, one blank and y, the numbers of a coordinate pair, in one piece.
void AppendPair(std::string& out, double x, double y) {
  // Sized for both numbers at their longest plus the blank. FloatToStrDot returns how many
  // characters it wrote, which moves p along.
  char text[2 * FloatToStrDotMaxLength + 1];
  char* p = text;
  p += FloatToStrDot(x, p);
  *p++ = ' ';
  p += FloatToStrDot(y, p);
  out.append(text, p);
}

}  // namespace

TGISWriterMIF::TGISWriterMIF() = default;

TGISWriterMIF::~TGISWriterMIF() { ReleaseFiles(); }

// noexcept so the destructor and CreateFiles can drop both writers without throwing.
void TGISWriterMIF::ReleaseFiles() noexcept {
  FOutMIF.reset();
  FOutMID.reset();
}

void TGISWriterMIF::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
  TGISWriter::StartHeader(NumFields, ObjectTypes);
  // Both lists describe the table being declared, so a restarted header begins with no columns.
  fields.clear();
  fLogicalFields.clear();
  // A table without fields gets its files now: there is no last field.
  if (FNumFields == 0) CreateFiles();
}

void TGISWriterMIF::AddField(const std::string& FieldName, TGISField Field, uint8_t Width, uint8_t decimals) {
  // Widths are clipped before the base sees them, so the header line and the base's field record
  // agree.
  if (Width > 254) Width = 254;
  TGISWriter::AddField(FieldName, Field, Width, decimals);
  std::string line = "  ";
  line += FieldName;
  line += ColumnType(Field);
  if (Field == gfChar) {
    line += std::to_string(Width);
    line += ')';
  } else if (Field == gfDecimal) {
    line += std::to_string(Width);
    line += ',';
    line += std::to_string(decimals);
    line += ')';
  }
  // Time, DateTime and LargeInt columns raise the version to at least 900.
  if (Field == gfTime || Field == gfDateTime || Field == gfInt64) fVersion = std::max(fVersion, 900);
  fields.push_back(std::move(line));
  // The base AddField has already counted this field, so its 0-based index is FWrittenFields - 1.
  // Example: a Logical third field stores 2.
  if (Field == gfLogical) fLogicalFields.push_back(static_cast<size_t>(FWrittenFields - 1));
  if (FWrittenFields == FNumFields) CompleteField([this] { CreateFiles(); });
}

void TGISWriterMIF::CreateFiles() {
  // Code pages 65001 and 1200 set version 1520, replacing whatever AddField chose.
  if (FCodepage == 65001 || FCodepage == 1200) fVersion = 1520;
  // Writers left by an earlier header are dropped before new files are made.
  ReleaseFiles();
  FOutMIF = std::make_unique<TTextFileWriter>(FileName + ".mif", FCodepage, true);
  // Each file is noted as soon as it exists, before the next step can throw.
  NoteCreatedFile(FileName + ".mif");
  FOutMID = std::make_unique<TTextFileWriter>(FileName + ".mid", FCodepage, true);
  NoteCreatedFile(FileName + ".mid");
  TTextFileWriter& mif = *FOutMIF;
  mif.writeln("Version " + std::to_string(fVersion));
  const std::string charset = CharSetList.CodePage2Charset(FCodepage);
  // A code page without a charset name writes no CharSet line.
  if (!charset.empty()) mif.writeln("CharSet \"" + charset + "\"");
  mif.writeln("Delimiter \",\"");
  // The CoordSys clause is left out for a table without geometry.
  if (!CoordSys.empty() && FObjectTypes != otNone) mif.writeln(CoordSys);
  mif.writeln("Columns " + std::to_string(FNumFields));
  for (const std::string& line : fields) mif.writeln(line);
  mif.writeln("Data");
}

void TGISWriterMIF::RequireFiles() const {
  if (!FOutMIF || !FOutMID) throw Exception("The MIF table is not open: declare the table and all its fields first");
}

// 24 bytes hold any int64_t, which takes at most 20 characters; to_chars needs no locale.
void TGISWriterMIF::AppendInt(int64_t v) {
  char buf[24];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  fObject.append(buf, p);
}

void TGISWriterMIF::AppendLine(const char* keyword, double x1, double y1, double x2, double y2) {
  fObject += keyword;
  AppendPair(fObject, x1, y1);
  fObject += ' ';
  AppendPair(fObject, x2, y2);
  fObject += kCRLF;
}

void TGISWriterMIF::AppendPenLine() {
  // No Pen clause in compact MIF, or while Pen equals a default-constructed TMIPen.
  if (CompactMIF || Pen == TMIPen{}) return;
  fObject += "    Pen(";
  AppendInt(Pen.Width);
  fObject += ',';
  AppendInt(Pen.pattern);
  fObject += ',';
  AppendInt(MIColorToRGB(Pen.Color));
  fObject += ')';
  fObject += kCRLF;
}

const std::string& TGISWriterMIF::MIDLine(const std::string& Attrib) {
  // Without Logical fields the attribute line goes to the .mid unchanged and no copy is made.
  if (fLogicalFields.empty()) return Attrib;
  // MID readers know a logical only as T or F: each Logical value becomes
  // one of them by the truth rule, and every other byte stays.
  AttributeValueSpans(Attrib, fSpans);
  fMIDLine.clear();
  // copied marks how far Attrib has been copied. Example: fLogicalFields {1} and Attrib a,x,c:
  // "a," is copied, value 1 becomes T or F by IsTrueText, and ",c" follows.
  size_t copied = 0;
  for (size_t field : fLogicalFields) {
    // A line with fewer values than fields stops at the first Logical field it lacks; the rest is
    // copied as it stands.
    if (field >= fSpans.size()) break;
    const auto [begin, end] = fSpans[field];
    fMIDLine.append(Attrib, copied, begin - copied);
    std::string_view value(Attrib.data() + begin, end - begin);
    // Only a leading quote is dropped for the truth test; whatever the span covers is replaced by
    // the single letter.
    if (!value.empty() && value.front() == '"') value.remove_prefix(1);
    fMIDLine += IsTrueText(value) ? 'T' : 'F';
    copied = end;
  }
  fMIDLine.append(Attrib, copied, std::string::npos);
  return fMIDLine;
}

void TGISWriterMIF::FinishObject(const std::string& Attrib) {
  // Keywords, numbers and styles: ASCII throughout.
  FOutMIF->writeAscii(fObject);
  FOutMID->writeln(MIDLine(Attrib));
  // The record is counted only after both lines were handed to the writers.
  ++FWrittenRecords;
  fObject.clear();
}

void TGISWriterMIF::WriteObject(int32_t NumParts, const std::string& Attrib) {
  RequireFiles();
  CheckPartsAllowed(NumParts);
  TGISWriter::WriteObject(NumParts, Attrib);
  fObject.clear();
  // Objects without parts, and every object of a table without geometry, are written at once as
  // None.
  if (NumParts == 0 || FObjectTypes == otNone) {
    fObject += "None";
    fObject += kCRLF;
    FinishObject(Attrib);
    return;
  }
  // The object is written once its last part has arrived, so that a refused
  // part never leaves a .mid line without its geometry.
  fAttrib = Attrib;
}

void TGISWriterMIF::WriteSection(int32_t Index, TFloatPointArrayEx& part) {
  TGISWriter::WriteSection(Index, part);
  // The base has already counted this section, so FWrittenParts 1 means the object's first part.
  const bool first = FWrittenParts == 1;
  // A single two-point part in a pline table becomes a Line. Any other first part opens the
  // object: Pline for one part, Pline multiple N for several, Region N for regions.
  if (first && FNumParts == 1 && FObjectTypes == otPline && part.Count == 2) {
    AppendLine("Line ", part.Pnt[0].x, part.Pnt[0].y, part.Pnt[1].x, part.Pnt[1].y);
  } else {
    if (first) {
      if (FObjectTypes == otPline) {
        if (FNumParts >= 2) {
          fObject += "Pline multiple ";
          AppendInt(FNumParts);
          fObject += kCRLF;
        } else {
          fObject += "Pline ";
        }
      } else if (FObjectTypes == otRegion) {
        fObject += "Region ";
        AppendInt(FNumParts);
        fObject += kCRLF;
      }
    }
    // Each section is its point count on one line, then one x y pair per line.
    AppendInt(part.Count);
    fObject += kCRLF;
    for (int32_t k = 0; k < part.Count; ++k) {
      AppendPair(fObject, part.Pnt[k].x, part.Pnt[k].y);
      fObject += kCRLF;
    }
  }
  // After the last part come the style clauses, Brush only for regions. Both lines are then
  // written with the attribute line kept by WriteObject.
  if (FWrittenParts == FNumParts) {
    if (!CompactMIF && FObjectTypes == otRegion && Brush != TMIBrush{}) {
      fObject += "    Brush(";
      AppendInt(Brush.pattern);
      fObject += ',';
      AppendInt(MIColorToRGB(Brush.fg_color));
      fObject += ',';
      AppendInt(MIColorToRGB(Brush.bg_color));
      fObject += ')';
      fObject += kCRLF;
    }
    AppendPenLine();
    FinishObject(fAttrib);
  }
}

void TGISWriterMIF::AddLine(double X1, double Y1, double X2, double Y2, const std::string& Attrib) {
  // In a table that is not a pline table a line is ignored: nothing is written or counted.
  if (FObjectTypes != otPline) return;
  CheckObjectStart();
  CheckFiniteCoordinates(X1, Y1);
  CheckFiniteCoordinates(X2, Y2);
  RequireFiles();
  fObject.clear();
  AppendLine("Line ", X1, Y1, X2, Y2);
  AppendPenLine();
  FinishObject(Attrib);
}

void TGISWriterMIF::AddLine2(const TFloatPoint& P1, const TFloatPoint& P2, const std::string& Attrib) {
  AddLine(P1.x, P1.y, P2.x, P2.y, Attrib);
}

void TGISWriterMIF::AddPoint(double X, double Y, const std::string& Attrib) {
  // In a table that is not a point table a point is ignored.
  if (FObjectTypes != otPoint) return;
  CheckPointStart(X, Y);
  RequireFiles();
  fObject.clear();
  fObject += "Point ";
  AppendPair(fObject, X, Y);
  fObject += kCRLF;
  // The Symbol clause is left out in compact MIF and for a default TMISymbol.
  if (!CompactMIF && Symbol != TMISymbol{}) {
    fObject += "    Symbol(";
    AppendInt(Symbol.Shape);
    fObject += ',';
    AppendInt(MIColorToRGB(Symbol.Color));
    fObject += ',';
    AppendInt(Symbol.Size);
    fObject += ')';
    fObject += kCRLF;
  }
  FinishObject(Attrib);
}

void TGISWriterMIF::Close() {
  TGISWriter::Close();
  // A writer already closed or never opened stops after the base Close, so a second Close does
  // nothing more here.
  if (!Fopen) return;
  Fopen = false;
  // An object still waiting for parts is dropped with fObject, and is reported only after both
  // files are closed.
  const bool pending = EndPendingObject();
  fObject.clear();
  // The writers are moved out first, so FOutMIF and FOutMID are empty even if closing throws; both
  // are destroyed when Close returns.
  std::unique_ptr<TTextFileWriter> mif = std::move(FOutMIF);
  std::unique_ptr<TTextFileWriter> mid = std::move(FOutMID);
  // Both files are closed even when the first one fails.
  std::exception_ptr failure;
  for (TTextFileWriter* file : {mif.get(), mid.get()}) {
    try {
      if (file) file->Close();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  // A file error takes precedence over the missing-parts error; only one is thrown.
  if (failure) std::rethrow_exception(failure);
  if (pending) throw Exception(kObjectLacksParts);
}

void TGISWriterMIF::Drop() { DropCreatedFiles(); }

TGISWriterMIF8::TGISWriterMIF8() {
  FCodepage = 65001;
  FEncoding.reset();
}

// Returns false for every value, so no code page is accepted in place of 65001.
bool TGISWriterMIF8::AcceptsCodepage(uint16_t value) const {
  (void)value;
  return false;
}

}  // namespace lumo
