// The MapInfo Interchange Format writers: FileName + ".mif" (header, columns
// and the geometry of every object) and FileName + ".mid" (one attribute line
// per object), in the writer's code page or in UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "giswriter/lumo_giswriter.h"

namespace lumo {

class TTextFileWriter;

class TGISWriterMIF : public TGISWriter {
 public:
  TGISWriterMIF();
  ~TGISWriterMIF() override;

  void WriteObject(int32_t NumParts, const std::string& Attrib) override;
  void WriteSection(int32_t Index, TFloatPointArrayEx& part) override;
  void AddField(const std::string& FieldName, TGISField Field, uint8_t Width, uint8_t decimals) override;
  void AddLine(double X1, double Y1, double X2, double Y2, const std::string& Attrib) override;
  void AddLine2(const TFloatPoint& P1, const TFloatPoint& P2, const std::string& Attrib) override;
  void AddPoint(double X, double Y, const std::string& Attrib) override;
  void Close() override;
  void Drop() override;
  void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;

  int32_t Version() const { return fVersion; }

 protected:
  int32_t fVersion = 300;
  std::vector<std::string> fields;  // the column lines of the header
  std::unique_ptr<TTextFileWriter> FOutMIF;
  std::unique_ptr<TTextFileWriter> FOutMID;

 private:
  void CreateFiles();
  void RequireFiles() const;
  void AppendInt(int64_t v);
  void AppendLine(const char* keyword, double x1, double y1, double x2, double y2);
  void AppendPenLine();
  // The .mid line of an attribute line: Attrib itself, or a copy with the
  // Logical values as T or F.
  const std::string& MIDLine(const std::string& Attrib);
  // Writes the collected .mif text of the current object and its .mid line.
  void FinishObject(const std::string& Attrib);
  void ReleaseFiles() noexcept;

  std::string fObject;  // .mif text of the object being written
  std::string fAttrib;  // its attribute line, written once the object is complete
  std::vector<size_t> fLogicalFields;  // the Logical fields, from 0, in order
  std::vector<std::pair<size_t, size_t>> fSpans;
  std::string fMIDLine;
};

// The same pair of files in UTF-8 with a byte-order mark; its code page is
// fixed at 65001.
class TGISWriterMIF8 : public TGISWriterMIF {
 public:
  TGISWriterMIF8();

 protected:
  bool AcceptsCodepage(uint16_t value) const override;
};

}  // namespace lumo
