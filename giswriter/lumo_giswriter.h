// The GIS writer interface: one abstract base through which every vector
// table is written (declare the table, declare its fields, add objects with
// their attribute lines, close), its shared services (attribute-line
// splitting, merging of touching polyline parts, great-circle densification,
// bounds tracking and patching) and the common base of the TAB writers.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/lumo_exceptions.h"
#include "lumo/lumo_types.h"

namespace lumo {

// Field types a writer accepts; the comment gives the text form of a value
// in the attribute line.
enum TGISField : uint8_t {
  gfChar = 0,      // the text, at most Width characters
  gfInteger = 1,   // decimal, 32-bit signed
  gfSmallInt = 2,  // decimal, 16-bit signed
  gfDecimal = 3,   // decimal with '.', sized by Width and decimals
  gfFloat = 4,     // decimal with '.', 64-bit float
  gfDate = 5,      // YYYYMMDD
  gfLogical = 6,   // true when the first character is one of T, Y, t, y, 1
  gfTime = 7,      // hhmmsszzz
  gfDateTime = 8,  // YYYYMMDDhhmmsszzz
  gfInt64 = 9,     // decimal, 64-bit signed
};

// The output formats of the writer factory (TGISWriter::GetGISObject).
enum TGISFormat : uint8_t {
  gfMIF = 0,       // MIF/MID in the writer's code page
  gfDBF = 1,       // dBASE III table
  gfSHP = 2,       // ESRI shapefile
  gfCSV = 3,       // comma-separated text
  gfArray = 4,     // in-memory table
  gfMITAB = 5,     // TAB through MITAB, when MITAB is loaded
  gfGML2 = 6,      // GML 2 feature collection with its schema
  gfKML2 = 7,      // KML 2.2 document
  gfGeoJSON = 8,   // GeoJSON feature collection
  gfMFAL = 9,      // TAB through MFAL, when MFAL is loaded
  gfMIF8 = 10,     // MIF/MID in UTF-8
  gfEFAL = 11,     // TAB through EFAL, when EFAL is loaded
  gfEFALx = 12,    // extended TAB through EFAL, when EFAL is loaded
  gfGPX = 13,      // GPX 1.1
};

struct TFieldInfo {
  TGISField FieldType = gfChar;
  uint8_t Width = 0;
  uint8_t decimals = 0;
  std::string Name;
};
using TFieldInfoArray = std::vector<TFieldInfo>;

// Styles. Colours hold red in the lowest byte, then green, then blue.
struct TMIBrush {
  int32_t pattern = 2;
  uint32_t fg_color = 16777215;
  uint32_t bg_color = 0;
  bool operator==(const TMIBrush&) const = default;
};
struct TMIPen {
  int32_t Width = 1;
  int32_t pattern = 2;
  uint32_t Color = 0;
  bool operator==(const TMIPen&) const = default;
};
struct TMISymbol {
  int32_t Shape = 33;
  uint32_t Color = 0;
  int32_t Size = 12;
  bool operator==(const TMISymbol&) const = default;
};

// The RGB number that MapInfo formats store for a colour:
// red * 65536 + green * 256 + blue; the top byte is dropped.
constexpr uint32_t MIColorToRGB(uint32_t color) {
  return ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}

// Encodes UTF-8 text into the bytes of one code page (the DBF-style writers
// use it for their fixed-width byte fields).
class TTextEncoding {
 public:
  explicit TTextEncoding(uint16_t codePage) : FCodePage(codePage) {}
  uint16_t CodePage() const { return FCodePage; }
  std::string GetBytes(const std::string& text) const;

 private:
  uint16_t FCodePage;
};

// True when S is not empty and begins with one of T, Y, t, y, 1.
bool IsTrueText(std::string_view S);

// Splits one attribute line into its values: values are separated by commas,
// outside double quotes a blank or control character also ends a value, and
// a quoted value runs to the next double quote that is not doubled (a doubled
// quote inside stands for one). Values receives exactly the values found;
// its strings are reused from call to call. Returns the number of values.
size_t SplitAttributeLine(std::string_view Attrib, std::vector<std::string>& Values);
// Where the values of an attribute line stand in it, by the same rules: one
// [begin, end) pair per value, a quoted value with its quotes, an empty value
// after a last comma as an empty pair at the end of the line.
void AttributeValueSpans(std::string_view Attrib, std::vector<std::pair<size_t, size_t>>& Spans);

// The whole text as an integer of type Int (int32_t or int64_t): leading
// blanks, an optional sign, then decimal digits or a hexadecimal number after
// "$", "0x" or "x". EConvertError when the text is not such a number or does
// not fit.
template <typename Int>
Int TextToInt(std::string_view s);

// A number read leniently with '.' whatever the locale: leading blanks, a
// sign, digits, a fraction and an exponent; reading stops at the first
// character that does not fit, and nothing readable gives 0. Never raises.
double LenientNumber(std::string_view s);

// How a bound is rounded to its 16 characters: to the nearest text, or
// outwards (a smallest value down, a largest up), so that the text read back
// still encloses the data.
enum TBoundRounding : uint8_t { brNearest, brDown, brUp };

// The path of the file name in the folder of the running program.
std::string BesideProgram(const std::string& name);

// The writer library's start-up, run once however often it is called: tries
// to load the MITAB library and then the MFAL library beside the running
// program, each only recording whether it is loaded.  Programs call it first
// thing.
void InitializeGISWriters();

// The 16-character text of a bound for a fixed place in a finished file:
// a plain decimal number of exactly 16 characters.
std::string FormatBoundValue(double v, TBoundRounding rounding = brNearest);

// Twice the signed area of the ring of the n points p[0] .. p[n - 1] (closed
// or not): positive when it runs counter-clockwise with x to the right and y
// upwards, negative when clockwise, 0 when it encloses no area.
double RingArea2(const TFloatPoint* p, int32_t n);
// Whether the ring must be reversed to run clockwise (clockwise true) or
// counter-clockwise (false). A ring without area keeps its order.
bool RingNeedsReversal(const TFloatPoint* p, int32_t n, bool clockwise);

// The base of the namespaces of the XML writers' own elements; ends with "/".
inline constexpr char NamespaceBase[] = "https://quillmere.org/ns/";

class TGISArray;  // the result of the in-memory array writer

class TGISWriter {
 public:
  TGISWriter();
  virtual ~TGISWriter();
  TGISWriter(const TGISWriter&) = delete;
  TGISWriter& operator=(const TGISWriter&) = delete;

  // Loads the EFAL library from the folder libpath; EFAL_supported tells
  // whether it is loaded.
  static void EFAL_Load(const std::string& libpath);
  static bool EFAL_supported();
  // Whether the MITAB and MFAL libraries were loaded at start-up
  // (InitializeGISWriters).
  static bool MITAB_supported();
  static bool MFAL_supported();
  // A new writer for the format, owned by the caller. The library formats
  // whose library is not loaded, and codes beyond the table, give the ANSI
  // MIF writer.
  static std::unique_ptr<TGISWriter> GetGISObject(TGISFormat Inp);

  // --- virtual operations -------------------------------------------------
  // Collecting the parts of a polyline object for merging.
  virtual void BufferObject(int32_t NumParts, const std::string& Attrib);
  virtual void BufferSection(const TFloatPointArrayEx& part);
  // Starting one object and writing one of its parts.
  virtual void WriteObject(int32_t NumParts, const std::string& Attrib);
  virtual void WriteSection(int32_t Index, TFloatPointArrayEx& part);
  virtual void AddField(const std::string& FieldName, TGISField Field, uint8_t Width, uint8_t decimals);
  // A two-point polyline object.
  virtual void AddLine(double X1, double Y1, double X2, double Y2, const std::string& Attrib);
  virtual void AddLine2(const TFloatPoint& P1, const TFloatPoint& P2, const std::string& Attrib);
  // Starts an object of NumParts parts (0: an object without geometry).
  virtual void AddObject(int32_t NumParts, bool multiPolygon, const std::string& Attrib);
  virtual void AddPoint(double X, double Y, const std::string& Attrib) = 0;
  // Finishes the output. A table closed before all its declared fields were
  // added is not written: its output is removed as by Drop, and Close raises.
  virtual void Close();
  // Closes and removes the output.
  virtual void Drop();
  virtual void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes);

  // --- object helpers ----------------------------------------------------
  void AddPoint2(const TFloatPoint& P, const std::string& Attrib) { AddPoint(P.x, P.y, Attrib); }
  // One part of the current object. With densification on, the caller's part
  // comes back with the inserted points. A Count (or Last) beyond the points
  // the array holds is refused before anything is read, so every writer's
  // WriteSection receives a part whose points all exist.
  void AddSection(int32_t Index, TFloatPointArrayEx& SegList);
  void AddSection1(int32_t Index, const TFloatPointArrayEx2& SegList, bool swapdirection);
  void AddSection2(int32_t Index, double X1, double Y1, double X2, double Y2);
  void AddSection3(int32_t Index, const TFloatPoint& P1, const TFloatPoint& P2);

  // The field type and width that a column of values needs.
  TGISField SL2GISField(const std::vector<std::string>& SL, int32_t& width) const;

  // --- properties ----------------------------------------------------------
  uint16_t Codepage() const { return FCodepage; }
  void SetCodepage(uint16_t value);
  const TFieldInfoArray& FieldInfo() const { return FFieldInfo; }
  bool FileIsFull();
  bool OptimizePLinesSections() const { return FOptimizePLinesSections; }
  void SetOptimizePLinesSections(bool value);
  int32_t WrittenRecords() const { return FWrittenRecords; }
  // The files noted by NoteCreatedFile for the current table (those that
  // DropCreatedFiles deletes); empty before any is created.
  const std::vector<std::string>& CreatedFiles() const { return FCreatedFiles; }

  // --- settings made before StartHeader, and results ----------------------
  TMIBrush Brush;
  std::string CoordSys = WGS84_CoordSys;
  bool CompactMIF = false;
  int32_t epsg = WGS84_EPSG;
  std::string FileName;
  double GreatCircleDist = 0;  // largest step in km; 0 = no densification
  TMIPen Pen;
  std::string PRJ = WGS84_WKT;
  TMISymbol Symbol;
  int32_t BlockSize = 512;
  TGISArray* GISarray = nullptr;  // not owned
  std::string GeoJSON;

 protected:
  // Whether the Codepage property takes this value. Writers that accept
  // other code pages than the default rule override it, and apply their rule
  // to the system's ANSI code page in their own constructor: while the base
  // constructor runs, only the base rule is reached.
  virtual bool AcceptsCodepage(uint16_t value) const;

  // The core of a Drop that removes the output: drops a pending object,
  // closes, and runs Remove also when closing raises (the error then passes
  // on).
  void DropThen(const std::function<void()>& Remove);
  // Drop for writers whose output is files: deletes the files noted by
  // NoteCreatedFile for the current table, and no others, so that a table
  // stopped before its files exist leaves files of the same name alone.
  void DropCreatedFiles();
  // Notes a file that this writer has just created (or replaced) for the
  // current table; StartHeader forgets the files of the table before.
  void NoteCreatedFile(const std::string& Name) { FCreatedFiles.push_back(Name); }
  // Deletes the file a writer created, when there is one, and forgets it.
  static void DeleteCreatedFile(std::string& Name);

  // Raises unless a new object may start now: every field declared and the
  // previous object complete. The base WriteObject calls it; writers that
  // write objects directly (AddPoint, their own AddLine) call it first.
  void CheckObjectStart() const;
  // CheckObjectStart, then CheckFiniteCoordinates of the point: the first
  // call of an AddPoint that writes its coordinates.
  void CheckPointStart(double X, double Y) const;

  // Forgets the object in progress, with the parts it stored for merging,
  // when a table is closed (StartHeader does it for the table before); true
  // when it still lacked parts.
  bool EndPendingObject();

  // Raises kTooManyParts unless the current object still awaits a part.
  void CheckPartExpected() const;
  // What a part passed to WriteSection raises while the object's parts are
  // held for merging: they reach the writer once the last has arrived.
  static constexpr char kPartsHeldForMerging[] =
      "The parts of this object are held for merging: add them with AddSection";
  static constexpr char kTooManyParts[] = "You are trying to add more parts than declared";
  // Raises when an object of NumParts parts has geometry in a table that
  // holds none: only polyline and region tables take parts.
  void CheckPartsAllowed(int32_t NumParts) const;
  // Raise unless every coordinate is a finite number; a part's Count is
  // checked against the points it holds before any is read.
  static void CheckFiniteCoordinates(double X, double Y);
  static void CheckFiniteCoordinates(const TFloatPointArrayEx& part);
  // What Close raises, once the files are complete, when the last object
  // still lacked parts (EndPendingObject).
  static constexpr char kObjectLacksParts[] = "The last object was not written: it lacks parts";
  // The name of the table's output in what Close raises for a table whose
  // fields did not all arrive: FileName, or empty for output that is no file.
  virtual std::string OutputName() const { return FileName; }
  // Marks the field that the base AddField has just counted as refused by
  // the writer (its library did not take it, or the table it completes could
  // not be made): the table cannot be written whole, and Close removes it and
  // raises as for a table whose fields did not all arrive.
  void RefuseField();
  // Runs Work, the writer's own part of adding the field just counted; when
  // it raises, the field is refused (RefuseField) and the error passes on.
  template <typename F>
  void CompleteField(F&& Work) {
    try {
      Work();
    } catch (...) {
      RefuseField();
      throw;
    }
  }

  // Splits Attrib into FSL; raises when the number of values differs from
  // the number of declared fields.
  void SplitAttributes(const std::string& Attrib);
  static std::string IsoDate(std::string_view S);
  static std::string IsoTime(std::string_view S);
  static std::string IsoDateTime(std::string_view S);

  // Inserts points on the great circle so that no step is longer than
  // GreatCircleDist kilometres; nothing when GreatCircleDist is 0.
  void DensifyGreatCircle(TFloatPointArrayEx& part);
  void ExtendBounds(double x, double y);
  // Writes the four bounds into the 16 characters after each marker of the
  // finished file FileName + Ext.
  void PatchBounds(const std::string& Ext, const std::string& Marker1, const std::string& Marker2,
                   const std::string& Marker3, const std::string& Marker4);

  double FXMinG = 0, FYMinG = 0, FXMaxG = 0, FYMaxG = 0;
  uint16_t FCodepage = 0;
  std::unique_ptr<TTextEncoding> FEncoding;  // none for 65001 and 1200
  std::string FAttrib;
  TFieldInfoArray FFieldInfo;  // one-based: element 0 stays empty
  int32_t FFreeIndex = -1;
  int32_t FFreeItems = 0;
  TFloatPointArrayEx FLine;
  int32_t FNumFields = 0;
  int32_t FNumParts = 0;
  TFloatPointArrayEx FPoint;
  TObjectTypes FObjectTypes = otPline;
  int32_t FOptimizedParts = 0;
  bool FOptimizePLinesSections = false;
  bool FMergePending = false;  // the current object's parts are held for merging
  TFloatPointArrayExArray FSegments;
  std::vector<std::string> FSL;
  int32_t FWrittenFields = 0;
  int32_t FWrittenParts = 0;
  int32_t FWrittenRecords = 0;
  bool Fopen = false;
  bool FmultiPolygon = false;
  int32_t NextFileCheck = -1;
  bool fFileIsFull = false;
  std::vector<std::string> FCreatedFiles;  // the files DropCreatedFiles deletes

 private:
  // Writes the object whose parts were held for merging, once its last part
  // has arrived.
  void WriteMergedObject();

  TFloatPointArrayEx FSection1;      // the copied part of AddSection1
  bool FDropInProgress = false;      // Drop is closing the table: nothing of it is to stay
  int32_t FAcceptedFields = -1;      // fields added before the first refused one; -1 while none was
  std::vector<int64_t> FInsertions;  // points inserted after each point while densifying
};

// The common base of the writers of MapInfo TAB tables: the extended-table
// switch, the periodic size check against the 2 GB limit of classic tables
// and a Drop that deletes the table's four files once the table was created.
class TGISWriterTAB : public TGISWriter {
 public:
  TGISWriterTAB() = default;

  bool nativeX() const { return fnativeX; }
  void SetnativeX(bool value) { fnativeX = value; }

  void Drop() override;

 protected:
  // Called by each TAB writer after every object it counts.
  void CheckFileSize();
  // Called by each TAB writer once its library has created the table: from
  // then on Drop deletes the table's four files.
  void NoteTableCreated();

  bool fnativeX = false;
};

}  // namespace lumo
