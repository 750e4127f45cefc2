// MapInfo TAB tables written through the MFAL library: the table is created
// from one record per field and a parsed coordinate system, and each object
// goes to MFAL in one call with its values as one tab-separated text and its
// geometry and style as one object record.  MFAL must be loaded
// (TGISWriter::MFAL_supported()) before a writer starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "giswriter/lumo_giswriter.h"
#include "giswriter/mfal.h"

namespace lumo {

class TGISWriterMFAL : public TGISWriterTAB {
 public:
  TGISWriterMFAL() = default;
  // Closes the table of a writer that was not closed.
  ~TGISWriterMFAL() override;

  void WriteObject(int32_t NumParts, const std::string& Attrib) override;
  void WriteSection(int32_t Index, TFloatPointArrayEx& part) override;
  void AddField(const std::string& FieldName, TGISField Field, uint8_t Width, uint8_t decimals) override;
  void AddPoint(double X, double Y, const std::string& Attrib) override;
  void Close() override;
  void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;

  // The values of an attribute line as one text: TAB between them, a value
  // that holds a blank, a control character or a double quote in double
  // quotes with inner quotes doubled; one empty value gives "".  UTF-8, not
  // yet in the writer's code page.
  static std::string TabText(const std::string& Attrib, std::vector<std::string>& values);

 private:
  void CreateTable();
  void SetPen(MI_CPEN& pen) const;
  // Hands the object record with attrib_tab to MFAL.
  void Write();
  // Clears the object record and takes the object's values.
  void StartRecord(const std::string& Attrib);
  // Counts one written object.
  void Counted();
  void RequireTable() const;

  std::string attrib_tab;
  int32_t FieldIndex = 0;
  std::vector<MI_ATTRDEF> Fields;
  alignas(8) MI_OBJ miobject{};
  std::vector<MI_POLY> mipolys;
  std::vector<std::vector<DPNT>> pointsM;
  std::vector<std::string> SL;
  MFALTABLE TId = 0;
  int32_t Fpartsindex = -1;
};

}  // namespace lumo
