// The CSV writer: FileName + ".csv" in the writer's code page, a header line
// of the field names, then each object's attribute line as the client passed
// it. Coordinates are ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "giswriter/lumo_giswriter.h"

namespace lumo {

class TTextFileWriter;

class TGISWriterCSV : public TGISWriter {
 public:
  TGISWriterCSV();
  ~TGISWriterCSV() override;

  void WriteObject(int32_t NumParts, const std::string& Attrib) override;
  void AddField(const std::string& FieldName, TGISField Field, uint8_t Width, uint8_t decimals) override;
  void AddLine(double X1, double Y1, double X2, double Y2, const std::string& Attrib) override;
  void AddPoint(double X, double Y, const std::string& Attrib) override;
  void Close() override;
  void Drop() override;
  void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;

 private:
  // Writes one object's line after the checks every object passes.
  void WriteRecordLine(const std::string& Attrib);

  std::unique_ptr<TTextFileWriter> FOutCSV;
  std::string FCreatedFile;  // the file this writer created, deleted by Drop
};

}  // namespace lumo
