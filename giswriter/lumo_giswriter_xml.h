// Text helpers of the XML writers (KML, GML, GPX): character data that is
// always well-formed, XML names, URI segments and the checks every written
// coordinate passes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/lumo_types.h"

namespace lumo {

// The W3C XML Schema-instance namespace (the prefix xsi).
inline constexpr char kXsiNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";

// Messages of the XML writers.
inline constexpr char kXmlDocumentNotOpen[] = "The document is not open: declare the table first";

// Appends S as XML character data or an attribute value: & < > " ' become
// entities, CR becomes "&#13;" (so that it is not read as a line end),
// characters that XML 1.0 does not allow (control characters other than tab,
// line feed and carriage return, U+FFFE, U+FFFF) are dropped, and bytes that
// are not UTF-8 become U+FFFD. In an attribute value a tab or line feed still
// reads back as a blank.
void AppendXmlText(std::string& Out, std::string_view S);
std::string XmlText(std::string_view S);

// True when S is a valid XML name without a colon (an NCName), so that it can
// stand as an element name in any namespace.
bool IsXmlName(std::string_view S);
// S made into such a name: every character a name may not hold becomes "_",
// and "_" goes first when S does not begin with a letter or "_".
std::string ToXmlName(std::string_view S);
// Raises "The field name "S" is not a valid XML element name" unless S is one.
void CheckXmlFieldName(std::string_view S);

// S as one segment of a URI: every byte outside the letters, digits and
// "-._~" is percent-encoded.
std::string UriSegment(std::string_view S);

// Appends the number text of FloatToStrDot written out without an exponent
// ("1E-7" as "0.0000001", "1.5E17" as "150000000000000000"), as an
// xsd:decimal must be; every other text is the same.
void AppendDecimalText(std::string& Out, double Value);

// Appends "x,y" in the number text of FloatToStrDot; with a suffix, the
// tuple of every point of the part, each followed by it.
void AppendCoordinateTuple(std::string& Out, double X, double Y);
void AppendCoordinateTuples(std::string& Out, const TFloatPointArrayEx& part, std::string_view suffix);

// FileName without its folder.
std::string FileNameWithoutFolder(const std::string& FileName);

// Raises "<format> holds WGS 84 longitude and latitude only: epsg must be
// 4326, not <epsg>" unless epsg is 4326; for formats that cannot name another
// coordinate system.
void CheckWgs84Output(const char* format, int32_t epsg);

// Raise "Coordinates must be finite numbers" for a NaN or an infinity.
void CheckFiniteCoordinates(double X, double Y);
void CheckFiniteCoordinates(const TFloatPointArrayEx& part);

class TTextFileWriter;

// One output file of an XML writer, UTF-8 with a byte-order mark, and the
// text of the object being written, which reaches the file only once the
// object is complete, so that a refused object leaves no trace.
class TXmlFile {
 public:
  TXmlFile();
  ~TXmlFile();
  TXmlFile(const TXmlFile&) = delete;
  TXmlFile& operator=(const TXmlFile&) = delete;

  // Creates (or replaces) the file; raises the text writer's create error.
  void Create(const std::string& fileName);
  bool IsOpen() const { return FFile != nullptr; }
  // Raises "The document is not open: declare the table first" unless open.
  void RequireOpen() const;

  // The text of the object being written.
  std::string Text;
  void Line(std::string_view s) {
    Text.append(s);
    Text += "\r\n";
  }
  // Writes Text to the file and empties it.
  void Commit();
  // Writes Text and then closes the file; the file is released also when
  // writing fails.
  void Finish();
  // Closes the file without writing anything more.
  void Release() noexcept;
  // Releases the file and forgets it, so that Remove leaves it alone.
  void Reset() noexcept;
  // Deletes the file if this created it.
  void Remove() noexcept;

 private:
  std::unique_ptr<TTextFileWriter> FFile;
  std::string FFileName;  // the file this created; empty before
};

// Deletes the files it names when it goes out of scope: a dropped table's
// files go also when closing them fails.
class TXmlRemoval {
 public:
  TXmlRemoval(std::initializer_list<TXmlFile*> files) : FFiles(files) {}
  ~TXmlRemoval() {
    for (TXmlFile* f : FFiles) f->Remove();
  }
  TXmlRemoval(const TXmlRemoval&) = delete;
  TXmlRemoval& operator=(const TXmlRemoval&) = delete;

 private:
  std::vector<TXmlFile*> FFiles;
};

}  // namespace lumo
