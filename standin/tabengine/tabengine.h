// The table engine under our stand-ins for the outside TAB libraries: classic
// MapInfo TAB tables written through GDAL's "MapInfo File" driver.  Each
// library's own interface (its handles, records and calling order) is a thin
// layer over this: describe the table, create it, then fill and write one
// feature per row, and close.
#pragma once

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <unicode/ucnv.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabengine {

// Column types a table can hold.
enum class ColumnType { Char, Decimal, Integer, SmallInt, Date, Logical, Float, Time, DateTime, Integer64 };

struct Column {
  std::u16string name;
  ColumnType type = ColumnType::Char;
  uint32_t width = 0;     // Char and Decimal
  uint32_t decimals = 0;  // Decimal
};

// Date and time parts; a date leaves the time at 0, a time the date.
struct DateTime {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// One value for a column (or, for the libraries that keep values apart from
// rows, a geometry or a style); kind None until one is set.
struct Value {
  enum Kind { None, Text, Boolean, Integer, Double, Date, Time, DateTime, Geometry, Style };
  Kind kind = None;
  bool boolean = false;
  int64_t integer = 0;
  double number = 0;
  tabengine::DateTime when{};  // date parts for Date, time parts for Time, all for DateTime
  std::u16string text;         // Text; the coordinate system of a Geometry
  std::string bytes;           // Geometry blob; OGR style string of a Style
};

// A character set the classic layout can carry: its MapInfo number, the
// converter of its code page and the name the table's header gives it.
struct Charset {
  int32_t id;
  const char* converter;
  const char* name;
};
const Charset* FindCharset(int32_t id);
// By the header's name ("WindowsLatin1"), ignoring the case of ASCII letters.
const Charset* FindCharsetByName(std::string_view name);
// MapInfo's "Neutral" character set: bytes taken as they come.
const Charset* NeutralCharset();

// What a new table is made of.
struct TableSpec {
  std::string path;                    // the .tab file
  std::u16string layerName;
  const Charset* charset = nullptr;
  // MapInfo's clause of the coordinate system ("Earth Projection 8, 79, ...");
  // none for a table without geometry.
  std::optional<std::string> coordSys;
  // The bounds of the integer coordinate space; none: from the projection.
  std::optional<OGREnvelope> bounds;
  int blockSize = 0;                   // of the .map file; 0: the driver's own
  std::vector<Column> columns;
};

struct Table {
  Table() = default;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table();

  std::string path;             // the .tab file
  const Charset* charset = nullptr;
  UConverter* encoder = nullptr;
  GDALDatasetH dataset = nullptr;
  OGRLayerH layer = nullptr;
  std::vector<Column> columns;  // column i is the layer's field i
  bool hasGeometry = false;
  std::optional<OGREnvelope> bounds;
  std::string scratch;          // reused for encoded texts
  bool asciiAsIs = false;       // the code page writes ASCII characters as their own bytes

  // The .tab file's name without its extension, which the table's other files share.
  std::string Stem() const { return path.substr(0, path.size() - 4); }
  // A new, empty feature of the layer; the caller destroys it.
  OGRFeatureH NewFeature() const;
  // A feature of a row written before, with that row's values, or a new one
  // when there is none: for a caller that sets the same fields on every row.
  OGRFeatureH ReusedFeature();
  // The character set of the texts from now on; false when it has no
  // converter.
  bool SetCharset(const Charset* c);
  // Adds a column at the end; false when the table cannot take it (nothing
  // is added then).  Only before the first row.
  bool AddColumn(const Column& c);

  // Sets column's field of f; false when the column cannot take the value.
  // A text longer than its Char column is cut at the column's width in the
  // table's code page, after the last whole character that fits.
  bool SetField(OGRFeatureH f, size_t column, const Value& v);
  // EncodeTextWithin in the table's code page.
  bool EncodeWithin(std::u16string_view text, size_t limit, std::string& bytes);
  // The same from the value's text: numbers with '.', dates YYYYMMDD, times
  // hhmmss or hhmmsszzz, dates and times YYYYMMDDhhmmss or with zzz, a
  // logical true when it begins with T, Y, t, y or 1.  An empty text leaves
  // a field other than Char empty.
  bool SetFieldFromText(OGRFeatureH f, size_t column, std::u16string_view text);
  // Gives f the geometry (taken over; null for none); false, and the
  // geometry destroyed, when it lies outside the table's bounds.
  bool SetGeometry(OGRFeatureH f, OGRGeometryH geometry);
  // Takes f over as the next row.  The driver writes the rows in the order
  // given, on a thread of the table's own, while the caller makes the next
  // (on the caller's thread, a batch at a time, when the system gives no
  // thread); false (and f not written) when a row given before could not be
  // written, whose cause is then failure.  Each such failure is answered once.
  bool Write(OGRFeatureH f);
  // Waits until every row given is written; false when one could not be
  // and no Write has answered it yet.
  bool Flush();
  // For a row the caller refuses for its values, so that it never reaches
  // Write: the rows given before it are written first, and what is answered
  // is the failure of the earliest row, whatever the writer thread has done
  // so far.  False when one of them could not be written, whose cause is
  // then failure (as Flush); true when the refusal itself is the answer.
  bool Refuse() { return Flush(); }

  // Writes pending rows, closes the files and gives the header its character
  // set; false when the driver reported a failure or the header could not be
  // read or rewritten.  Safe to call more than once (the answer stays).
  bool Close();
  bool closeFailed = false;
  // What went wrong first, naming the file ("Stream write error in file
  // \"...\" No space left on device"); empty while nothing did or when the
  // cause is not known.
  std::string failure;
  // Takes the cause of the driver's last failure (GDAL's own error state and
  // the system's error at that moment) as failure, when none is noted yet.
  void NoteFailure();
  // The cause of the driver's last failure on this thread; empty when none is known.
  std::string FailureCause() const;

 private:
  struct Writer;
  std::unique_ptr<Writer> writer;
  // Makes the writer and starts its thread, when the system gives one.
  void StartWriter();
  // The writer's thread: writes the batches handed over until told to stop.
  void WriteBatches();
  // Writes f (taken over) on the writer's thread; false when the driver refuses it.
  bool WriteNow(OGRFeatureH f);
  // Gives the writer the rows made since the last batch.
  void HandOver();
  // Keeps the rows written (emptied) for ReusedFeature, as many as may be in flight.
  void Keep(std::vector<OGRFeatureH>& written);
  // Takes the failure of a row that no call has answered yet as failure; under the writer's lock.
  void Answer();
  // Notes the system's error for file as failure; false.
  bool Fail(const std::string& file, int error);
  bool RetypeData();
};

// Creates the table's files; nothing when the description is not one the
// classic layout can hold or the files cannot be made.
std::shared_ptr<Table> CreateTable(const TableSpec& spec);

// For tests: the next count tables that start their writer thread are
// refused one, as by a system that gives no more threads.
void FailWriterThreadStarts(int count);

// Styles as the OGR style strings that GDAL's MapInfo driver turns back into
// MapInfo pens, brushes and symbols; nothing for values out of range.
std::optional<std::string> PenStyle(int64_t width, int64_t pattern, int64_t colour);
std::optional<std::string> BrushStyle(int64_t pattern, int64_t fore, std::optional<int64_t> back);
// A symbol of the font "MapInfo Symbols" when font is empty, else one of
// the given font at angle.
std::optional<std::string> SymbolStyle(int64_t shape, int64_t colour, int64_t size, std::u16string_view font = {},
                                       int64_t angle = 0);

// The object a registry of handles (a map to unique pointers) holds under
// h; null for a handle it does not know.
template <typename Map>
auto* Find(Map& map, const typename Map::key_type& h) {
  auto it = map.find(h);
  return it == map.end() ? nullptr : it->second.get();
}

// Texts.
bool SameName(std::u16string_view a, std::u16string_view b);
// s with the ASCII capitals made small.
std::string LowerAscii(std::string s);

// True when every item has a name and no two names are the same.
template <typename Named>
bool NamesGivenOnce(const std::vector<Named>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].name.empty()) return false;
    for (size_t j = 0; j < i; ++j)
      if (SameName(items[j].name, items[i].name)) return false;
  }
  return true;
}
std::string Utf16ToUtf8(std::u16string_view text);
// The layer name of a table file: its name without folder and extension
// (UTF-8 as the file system gives it; a byte that is not becomes U+FFFD).
std::u16string LayerNameOf(std::string_view path);
// The bytes of text in the converter's code page; false for a text that is
// not valid UTF-16.
bool EncodeText(UConverter* encoder, std::u16string_view text, std::string& bytes);
// The same, cut after the last whole character that fits into limit bytes.
bool EncodeTextWithin(UConverter* encoder, std::u16string_view text, size_t limit, std::string& bytes);
// Bytes of a code page back to UTF-16 (a byte without a character becomes
// the substitution character); false when the conversion fails.
bool DecodeText(UConverter* decoder, std::string_view bytes, std::u16string& text);

// GDAL reports through its error handler; our callers read return values.
// The driver takes a pending error for a failure of its own, so every call
// starts and ends with none.
struct QuietGDAL {
  QuietGDAL();
  ~QuietGDAL();
  QuietGDAL(const QuietGDAL&) = delete;
  QuietGDAL& operator=(const QuietGDAL&) = delete;
};

// The first failure GDAL reported on this thread since the outermost
// QuietGDAL began: the system's error at that moment (0 for none) and the
// driver's messages.
struct GDALFailure {
  bool seen = false;
  int error = 0;
  std::string messages;
};
const GDALFailure& LastGDALFailure();

// Registers GDAL's drivers once for the whole process.
void RegisterDrivers();

// The name under which GDAL opens the file path with its last pages held in
// memory (buffered_files.cpp): what GDAL reads and writes is as with path
// itself, in far fewer system calls.
std::string BufferedName(const std::string& path);
// A write of stem.<extension>, a file opened under BufferedName, that the
// system refused once GDAL took it as done (when its page went back to disk
// at closing); taken, so asking again gives no failure (error 0).
struct WriteFailure {
  std::string file;
  int error = 0;
};
WriteFailure TakeWriteFailure(const std::string& stem);

}  // namespace tabengine
