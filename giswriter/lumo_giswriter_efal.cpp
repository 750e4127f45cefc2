#include "giswriter/lumo_giswriter_efal.h"

#include <unicode/ustring.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "lumo/lumo_charset.h"
#include "lumo/lumo_exceptions.h"
#include "lumo/lumo_functions.h"

namespace lumo {

namespace {

constexpr char kNotLoaded[] = "EFAL library is not loaded";
constexpr char kFailedMetadata[] = "EFAL: Failed to create table metadata";
constexpr char kFailedTable[] = "EFAL: Failed to create a table";
constexpr char kFailedWriteAccess[] = "EFAL: Failed to BeginWriteAccess";
constexpr char kFailedVariable[] = "EFAL: Failed to create variable ";
constexpr char kFailedValue[] = "EFAL: Failed to set variable ";
constexpr char kFailedPrepare[] = "EFAL: Failed to prepare the insert statement ";
constexpr char kFailedInsert[] = "EFAL: Failed to insert a row into ";
constexpr char kNoTable[] = "EFAL: The table was not created";
constexpr char kNoColumns[] = "EFAL: A table without geometry needs at least one field";

const std::u16string kObjVar = u"@objvar";
const std::u16string kStyleVar = u"@stylevar";

// A GeoPackage binary geometry with the empty flag and an empty collection:
// an object without geometry.
constexpr uint8_t kEmptyGeometry[] = {0x47, 0x50, 0x00, 0x11, 0, 0, 0, 0, 0x01, 0x07, 0, 0, 0, 0, 0, 0, 0};

std::u16string& ToUtf16(std::string_view text, std::u16string& out) {
  out.resize(text.size());
  // ASCII, as almost every value is, is its own UTF-16.
  size_t ascii = 0;
  while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) {
    out[ascii] = static_cast<char16_t>(text[ascii]);
    ++ascii;
  }
  if (ascii == text.size()) return out;
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length, text.data(),
                static_cast<int32_t>(text.size()), &error);
  if (U_FAILURE(error)) throw EConvertError("'" + std::string(text) + "' is not valid UTF-8 text");
  out.resize(static_cast<size_t>(length));
  return out;
}

// ": " and the cause, when one is known.
std::string Because(const std::string& cause) { return cause.empty() ? cause : ": " + cause; }

std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  return ToUtf16(text, out);
}

int32_t Piece(std::string_view s, size_t from, size_t count) {
  return TextToInt<int32_t>(from - 1 < s.size() ? s.substr(from - 1, count) : std::string_view());
}

// A Float or Decimal value: the number its text begins with, read leniently;
// 0 for an empty text. A text that begins with no number, or with one too
// large for a double ("abc", "NAN", "INF", "1e999"), is refused with the
// field's name.
double FieldNumber(const std::string& v, const std::string& field) {
  size_t i = v.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  if (v[i] == '+' || v[i] == '-') ++i;
  if (i < v.size() && v[i] == '.') ++i;
  const double d = LenientNumber(v);
  if (i >= v.size() || v[i] < '0' || v[i] > '9' || !std::isfinite(d))
    throw EConvertError("'" + v + "' is not a valid number for the field " + field);
  return d;
}

// A name as it stands in a statement: in double quotes, inner quotes doubled.
std::string Quoted(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string PenText(const TMIPen& p) {
  return "Pen (" + std::to_string(p.Width) + "," + std::to_string(p.pattern) + "," +
         std::to_string(MIColorToRGB(p.Color)) + ")";
}

std::string BrushText(const TMIBrush& b) {
  return "Brush (" + std::to_string(b.pattern) + "," + std::to_string(MIColorToRGB(b.fg_color)) + "," +
         std::to_string(MIColorToRGB(b.bg_color)) + ")";
}

std::string SymbolText(const TMISymbol& s) {
  return "Symbol (" + std::to_string(s.Shape) + "," + std::to_string(MIColorToRGB(s.Color)) + "," +
         std::to_string(s.Size) + ",\"MapInfo Symbols\",0,0)";
}

struct ColumnType {
  Ellis::ALLTYPE_TYPE type;
  bool sized;  // takes the field's width (and decimals)
};

bool ColumnTypeOf(TGISField field, ColumnType& column) {
  switch (field) {
    case gfChar: column = {Ellis::ATChar, true}; return true;
    case gfInteger: column = {Ellis::ATInteger, false}; return true;
    case gfSmallInt: column = {Ellis::ATSmallInt, false}; return true;
    case gfDecimal: column = {Ellis::ATDecimal, true}; return true;
    case gfFloat: column = {Ellis::ATFloat, false}; return true;
    case gfDate: column = {Ellis::ATDate, false}; return true;
    case gfLogical: column = {Ellis::ATLogical, false}; return true;
    case gfTime: column = {Ellis::ATTime, false}; return true;
    case gfDateTime: column = {Ellis::ATDateTime, false}; return true;
    case gfInt64: column = {Ellis::ATInteger64, false}; return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------

TGISWriterEFAL::TGISWriterEFAL() { fnativeX = false; }

TGISWriterEFAL::~TGISWriterEFAL() {
  if (Fopen) Release();
}

void TGISWriterEFAL::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
  // A refused table has no files: Drop leaves those of the table before.
  FCreatedFiles.clear();
  // Without the library there is nothing to call.
  if (!EFALLoaded()) throw Exception(kNotLoaded);
  if (NumFields == 0 && ObjectTypes == otNone) throw Exception(kNoColumns);
  // A table still open is closed first: its rows stay, its session goes.
  if (Fopen) Release();
  TGISWriterTAB::StartHeader(NumFields, ObjectTypes);
  FTableRows = 0;
  Session = EFAL::InitializeSession(nullptr);
  size_t slash = FileName.find_last_of('/');
  alias = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
  const std::u16string alias16 = ToUtf16(alias);
  const std::u16string path16 = ToUtf16(FileName + ".tab");
  const auto charset = static_cast<Ellis::MICHARSET>(CharSetList.CodePage2ID(FCodepage));
  TableMetadata = fnativeX ? EFAL::CreateNativeXTableMetadata(Session, alias16.c_str(), path16.c_str(), charset)
                           : EFAL::CreateNativeTableMetadata(Session, alias16.c_str(), path16.c_str(), charset);
  if (TableMetadata == 0) {
    // A code page without a TAB character set is the usual cause, and ours to name.
    std::string cause = charset == 0 ? "code page " + std::to_string(FCodepage) + " has no TAB character set"
                                     : EFALLastError(Session);
    throw Exception(kFailedMetadata + std::string(" for \"") + FileName + ".tab\"" + Because(cause));
  }
  if (BlockSize >= 512)
    EFAL::SetMetadata(Session, TableMetadata, u"\\BlockSizeMapFile", ToUtf16(std::to_string(BlockSize)).c_str());
  coord.clear();
  coord16.clear();
  if (ObjectTypes == otNone) return;
  coord = CoordSysToEFAL(CoordSys);
  coord16 = ToUtf16(coord);
  EFAL::AddColumn(Session, TableMetadata, u"obj", Ellis::ATObject, false, 0, 0, coord16.c_str());
  EFAL::AddColumn(Session, TableMetadata, u"style", Ellis::ATStyle, false, 0, 0, u"");
  EFAL::CreateVariable(Session, kObjVar.c_str());
  EFAL::CreateVariable(Session, kStyleVar.c_str());
  FObjectVariables = true;
  // A table without fields gets its table now: there is no last field.
  if (FNumFields == 0) CreateTheTable();
}

void TGISWriterEFAL::AddField(const std::string& FieldName, TGISField Field, uint8_t Width, uint8_t decimals) {
  // A name that is no text is refused before the field counts.
  const std::u16string name = ToUtf16(FieldName);
  TGISWriterTAB::AddField(FieldName, Field, Width, decimals);
  ColumnType column;
  if (ColumnTypeOf(Field, column)) {
    EFAL::AddColumn(Session, TableMetadata, name.c_str(), column.type, false,
                    column.sized ? Width : 0, column.type == Ellis::ATDecimal ? decimals : 0, u"");
  }
  if (FWrittenFields == FNumFields) CompleteField([this] { CreateTheTable(); });
}

void TGISWriterEFAL::CreateTheTable() {
  Table = EFAL::CreateTable(Session, TableMetadata);
  if (Table == 0)
    throw Exception(kFailedTable + std::string(" \"") + FileName + ".tab\"" + Because(EFALLastError(Session)));
  NoteTableCreated();
  EFAL::DestroyTableMetadata(Session, TableMetadata);
  TableMetadata = 0;
  if (!EFAL::BeginWriteAccess(Session, Table)) throw Exception(kFailedWriteAccess);
  FVariableNames.clear();
  for (int32_t k = 1; k <= FNumFields; ++k) {
    std::string name = "@col" + std::to_string(k) + "var";
    FVariableNames.push_back(ToUtf16(name));
    if (!EFAL::CreateVariable(Session, FVariableNames.back().c_str())) throw Exception(kFailedVariable + name);
    FFieldVariables = k;
  }

  std::string names, variables;
  for (int32_t k = 1; k <= FNumFields; ++k) {
    names += "," + Quoted(FFieldInfo[static_cast<size_t>(k)].Name);
    variables += ",@col" + std::to_string(k) + "var";
  }
  const std::string into = "insert into " + Quoted(alias) + " (";
  if (FObjectTypes == otNone) {
    // Never without fields: StartHeader refuses such a table.
    InsertStringStyle = into + names.substr(1) + ") values (" + variables.substr(1) + ")";
    InsertString = InsertStringStyle;
  } else {
    InsertStringStyle = into + "obj,style" + names + ") values (@objvar,@stylevar" + variables + ")";
    InsertString = into + "obj" + names + ") values (@objvar" + variables + ")";
  }
  InsertStringStyleHandle = EFAL::Prepare(Session, ToUtf16(InsertStringStyle).c_str());
  if (InsertStringStyleHandle == 0) throw Exception(kFailedPrepare + InsertStringStyle);
  InsertStringHandle = EFAL::Prepare(Session, ToUtf16(InsertString).c_str());
  if (InsertStringHandle == 0) throw Exception(kFailedPrepare + InsertString);
}

void TGISWriterEFAL::Require(bool ok, const std::u16string& variable) {
  if (ok) return;
  std::string name;
  for (char16_t c : variable) name += static_cast<char>(c);  // our variable names are ASCII
  throw Exception(kFailedValue + name);
}

void TGISWriterEFAL::SetAttributeVariables(const std::string& Attrib) {
  // One value per field: a missing value would leave the previous row's.
  SplitAttributes(Attrib);
  const std::vector<std::string>& values = FSL;
  for (size_t i = 0; i < static_cast<size_t>(FNumFields); ++i) {
    const std::string& v = values[i];
    const char16_t* name = FVariableNames[i].c_str();
    bool ok = true;
    switch (FFieldInfo[i + 1].FieldType) {
      case gfChar:
        ok = EFAL::SetVariableValueString(Session, name, ToUtf16(v, FText).c_str());
        break;
      case gfInteger:
        ok = EFAL::SetVariableValueInt32(Session, name, TextToInt<int32_t>(v));
        break;
      case gfSmallInt: {
        int32_t n = TextToInt<int32_t>(v);
        if (n < std::numeric_limits<int16_t>::min() || n > std::numeric_limits<int16_t>::max())
          throw EConvertError("'" + v + "' is not a valid SmallInt value");
        ok = EFAL::SetVariableValueInt16(Session, name, static_cast<int16_t>(n));
        break;
      }
      case gfDecimal:
      case gfFloat:
        ok = EFAL::SetVariableValueDouble(Session, name, FieldNumber(v, FFieldInfo[i + 1].Name));
        break;
      case gfDate:
        ok = EFAL::SetVariableValueDate(Session, name, EFALDATE{Piece(v, 1, 4), Piece(v, 5, 2), Piece(v, 7, 2)});
        break;
      case gfLogical:
        ok = EFAL::SetVariableValueBoolean(Session, name, IsTrueText(v));
        break;
      case gfTime:
        ok = EFAL::SetVariableValueTime(Session, name,
                                        EFALTIME{Piece(v, 1, 2), Piece(v, 3, 2), Piece(v, 5, 2), Piece(v, 7, 3)});
        break;
      case gfDateTime:
        ok = EFAL::SetVariableValueDateTime(
            Session, name,
            EFALDATETIME{Piece(v, 1, 4), Piece(v, 5, 2), Piece(v, 7, 2), Piece(v, 9, 2), Piece(v, 11, 2),
                         Piece(v, 13, 2), Piece(v, 15, 3)});
        break;
      case gfInt64:
        ok = EFAL::SetVariableValueInt64(Session, name, TextToInt<int64_t>(v));
        break;
    }
    Require(ok, FVariableNames[i]);
  }
}

void TGISWriterEFAL::WriteWKBHeader(int32_t type) {
  geo.WriteByte(1);
  geo.WriteInt32(type);
}

void TGISWriterEFAL::PatchRingCount() {
  const int64_t back = geo.Position();
  geo.SetPosition(PosNumberOfRings);
  geo.WriteInt32(NumberOfRings);
  geo.SetPosition(back);
}

void TGISWriterEFAL::Exec(EFALHANDLE statement) {
  if (EFAL::ExecuteInsert(Session, statement) < 1)
    throw Exception(kFailedInsert + alias + " (\"" + FileName + ".tab\")" + Because(EFALLastError(Session)));
}

void TGISWriterEFAL::ExecInsert() { Exec(InsertStringHandle); }

void TGISWriterEFAL::ExecInsertStyle() { Exec(InsertStringStyleHandle); }

void TGISWriterEFAL::SetGeometry() {
  Require(EFAL::SetVariableValueGeometry(Session, kObjVar.c_str(), static_cast<uint32_t>(geo.Size()),
                                         static_cast<const char*>(geo.Memory()), coord16.c_str()),
          kObjVar);
}

void TGISWriterEFAL::SetStyle(const std::string& style) {
  Require(EFAL::SetVariableValueStyle(Session, kStyleVar.c_str(), ToUtf16(style).c_str()), kStyleVar);
}

void TGISWriterEFAL::Counted() {
  ++FWrittenRecords;
  ++FTableRows;
  CheckFileSize();
}

void TGISWriterEFAL::RequireTable() const {
  // The insert statement without style is the last thing made for a table.
  if (InsertStringHandle == 0) throw Exception(kNoTable);
}

void TGISWriterEFAL::WriteObject(int32_t NumParts, const std::string& Attrib) {
  RequireTable();
  TGISWriterTAB::WriteObject(NumParts, Attrib);
  try {
    SetAttributeVariables(Attrib);
  } catch (...) {
    // A refused object is not pending: no part of it may reach a row.
    FNumParts = 0;
    FWrittenParts = 0;
    throw;
  }
  if (NumParts == 0) {
    if (FObjectTypes != otNone) {
      // Without parts the row gets an empty geometry, never the previous one.
      geo.Clear();
      geo.Write(kEmptyGeometry, sizeof kEmptyGeometry);
      SetGeometry();
    }
    ExecInsert();
    Counted();
    return;
  }
  geo.Clear();
  geo.Write(GPHeaderEnvelope.data(), static_cast<int32_t>(GPHeaderEnvelope.size()));
  const double unset = static_cast<double>(UnsetBound);
  LL = TFloatPoint{unset, unset};
  UR = TFloatPoint{-unset, -unset};
  for (int i = 0; i < 4; ++i) geo.WriteDouble(0);
  if (FObjectTypes == otPline && NumParts == 1) {
    WriteWKBHeader(2);
  } else if (FObjectTypes == otPline) {
    WriteWKBHeader(5);
    geo.WriteInt32(NumParts);
  } else if (FObjectTypes == otRegion && FmultiPolygon) {
    WriteWKBHeader(6);
    NumberOfPolygons = 0;
    geo.WriteInt32(0);
  } else {
    WriteWKBHeader(3);
    geo.WriteInt32(NumParts);
  }
}

void TGISWriterEFAL::WriteSection(int32_t Index, TFloatPointArrayEx& part) {
  TGISWriterTAB::WriteSection(Index, part);
  if (FObjectTypes == otRegion && FmultiPolygon) {
    // An index of 0 or below begins a polygon, and so does a hole before any;
    // each polygon's ring count is written when it ends.
    if (Index <= 0 || NumberOfPolygons == 0) {
      if (NumberOfPolygons > 0) PatchRingCount();
      WriteWKBHeader(3);
      ++NumberOfPolygons;
      PosNumberOfRings = geo.Position();
      NumberOfRings = 0;
      geo.WriteInt32(0);
    }
    ++NumberOfRings;
    if (FWrittenParts == FNumParts) PatchRingCount();
  }
  if (FObjectTypes == otPline && FNumParts > 1) WriteWKBHeader(2);
  geo.WriteInt32(part.Count);
  static_assert(sizeof(TFloatPoint) == 16, "points are two doubles");
  if constexpr (std::endian::native == std::endian::little) {
    geo.Write(part.Pnt.data(), part.Count * 16);
  } else {
    for (int32_t i = 0; i < part.Count; ++i) {
      geo.WriteDouble(part.Pnt[i].x);
      geo.WriteDouble(part.Pnt[i].y);
    }
  }
  for (int32_t i = 0; i < part.Count; ++i) {
    const TFloatPoint& p = part.Pnt[i];
    if (p.x < LL.x) LL.x = p.x;
    if (p.x > UR.x) UR.x = p.x;
    if (p.y < LL.y) LL.y = p.y;
    if (p.y > UR.y) UR.y = p.y;
  }
  if (FWrittenParts != FNumParts) return;

  const int64_t end = geo.Position();
  geo.SetPosition(8);
  geo.WriteDouble(LL.x);
  geo.WriteDouble(UR.x);
  geo.WriteDouble(LL.y);
  geo.WriteDouble(UR.y);
  if (FmultiPolygon && FObjectTypes == otRegion) {
    WriteWKBHeader(6);
    geo.WriteInt32(NumberOfPolygons);
  }
  geo.SetPosition(end);
  SetGeometry();
  if (FObjectTypes == otPline) {
    if (Pen == TMIPen{}) {
      ExecInsert();
    } else {
      SetStyle(PenText(Pen));
      ExecInsertStyle();
    }
  } else if (Pen == TMIPen{} && Brush == TMIBrush{}) {
    ExecInsert();
  } else {
    SetStyle(PenText(Pen) + " " + BrushText(Brush));
    ExecInsertStyle();
  }
  Counted();
}

void TGISWriterEFAL::AddPoint(double X, double Y, const std::string& Attrib) {
  if (FObjectTypes != otPoint) return;
  CheckPointStart(X, Y);
  RequireTable();
  geo.Clear();
  geo.Write(GPHeaderNoEnvelope.data(), static_cast<int32_t>(GPHeaderNoEnvelope.size()));
  WriteWKBHeader(1);
  geo.WriteDouble(X);
  geo.WriteDouble(Y);
  SetAttributeVariables(Attrib);
  SetGeometry();
  if (Symbol == TMISymbol{}) {
    ExecInsert();
  } else {
    SetStyle(SymbolText(Symbol));
    ExecInsertStyle();
  }
  Counted();
}

void TGISWriterEFAL::Release() noexcept {
  FCloseError.clear();
  if (Table != 0) {
    EFAL::EndAccess(Session, Table);
    if (InsertStringStyleHandle != 0) EFAL::DisposeStmt(Session, InsertStringStyleHandle);
    if (InsertStringHandle != 0) EFAL::DisposeStmt(Session, InsertStringHandle);
    EFAL::CloseTable(Session, Table);
    try {
      FCloseError = EFALLastError(Session);
    } catch (...) {
      // Without the library's word the check of the files still speaks.
    }
  }
  if (TableMetadata != 0) EFAL::DestroyTableMetadata(Session, TableMetadata);
  if (Session != 0) {
    if (FObjectVariables) {
      EFAL::DropVariable(Session, kObjVar.c_str());
      EFAL::DropVariable(Session, kStyleVar.c_str());
    }
    for (int32_t k = 0; k < FFieldVariables; ++k) EFAL::DropVariable(Session, FVariableNames[k].c_str());
    EFAL::DestroySession(Session);
  }
  Table = TableMetadata = Session = 0;
  InsertStringStyleHandle = InsertStringHandle = 0;
  FObjectVariables = false;
  FFieldVariables = 0;
  Fopen = false;
}

void TGISWriterEFAL::Close() {
  TGISWriterTAB::Close();
  if (!Fopen) return;
  const bool pending = EndPendingObject();
  const bool created = Table != 0;
  Release();
  if (created && !FDropping) CheckTableFiles();
  if (pending) throw Exception(kObjectLacksParts);
}

void TGISWriterEFAL::Drop() {
  // The files go: whether they were complete does not matter.
  FDropping = true;
  try {
    TGISWriterTAB::Drop();
  } catch (...) {
    FDropping = false;
    throw;
  }
  FDropping = false;
}

void TGISWriterEFAL::CheckTableFiles() const {
  // EFAL closes a table without a word, also when the disk is full: the files
  // themselves tell whether every row arrived.
  auto incomplete = [&](const std::string& file, const std::string& why) {
    return Exception("EFAL: The table " + alias + " was not written completely: \"" + FileName + file + "\" " +
                     why);
  };
  auto sizeOf = [&](const char* ext) {
    const int64_t size = FileSizeByName(FileName + ext);
    if (size < 0) throw incomplete(ext, "is missing");
    return size;
  };
  // A library that says why names the file and the cause itself.
  if (!FCloseError.empty()) throw Exception("EFAL: The table " + alias + " was not written completely: " + FCloseError);
  const int64_t rows = FTableRows;
  if (sizeOf(".tab") == 0) throw incomplete(".tab", "is empty");
  // The .dat is a dBASE table: its header counts the rows and gives its own
  // length and that of a row. An extended table in another layout is only
  // required to exist and hold something.
  const int64_t datSize = sizeOf(".dat");
  uint8_t header[12] = {};
  if (datSize >= static_cast<int64_t>(sizeof header)) {
    TLMFileStream dat(FileName + ".dat", TLMFileStream::fmOpenRead | TLMFileStream::fmShareDenyWrite);
    dat.ReadBuffer(header, sizeof header);
  }
  if (header[0] == 0x03) {
    const int64_t counted = header[4] | header[5] << 8 | header[6] << 16 | static_cast<int64_t>(header[7]) << 24;
    const int64_t headerLength = header[8] | header[9] << 8;
    const int64_t rowLength = header[10] | header[11] << 8;
    if (counted != rows)
      throw incomplete(".dat", "counts " + std::to_string(counted) + " rows, not the " + std::to_string(rows) +
                                   " written");
    if (datSize < headerLength + rows * rowLength)
      throw incomplete(".dat", "is cut short: it lacks rows");
  } else if (!fnativeX || datSize == 0) {
    throw incomplete(".dat", "has no table header");
  }
  if (FObjectTypes == otNone) return;
  // Every row has its 4-byte entry in the .id; the .map is whole blocks of 512 bytes.
  if (sizeOf(".id") < 4 * rows) throw incomplete(".id", "lacks entries of rows");
  const int64_t mapSize = sizeOf(".map");
  if (mapSize == 0 || mapSize % 512 != 0) throw incomplete(".map", "is cut short");
}

// ---------------------------------------------------------------------------

TGISWriterEFALx::TGISWriterEFALx() {
  fnativeX = true;
  // The base constructor applied the base rule, which refuses UTF-8 and UTF-16;
  // now that this writer is whole its own rule decides.
  SetCodepage(GetSystemAnsiCodePage());
}

bool TGISWriterEFALx::AcceptsCodepage(uint16_t) const { return true; }

}  // namespace lumo
