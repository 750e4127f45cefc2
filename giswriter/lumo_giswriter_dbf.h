// The dBASE III table writer: FileName + ".dbf" with one field descriptor per
// declared field and one record of attribute values per object; geometry is
// accepted and dropped. The shapefile writer derives from it for the
// attribute part of a shapefile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "giswriter/lumo_giswriter.h"

namespace lumo {

class TLMFileStream;

class TGISWriterDBF : public TGISWriter {
 public:
  // What the 16-bit header values can describe.
  static constexpr int32_t MaxFields = 2046;
  static constexpr int32_t MaxRecordLength = 65535;
  // Records stop being counted as fitting past this file size.
  static constexpr int64_t FileSizeLimit = 2147000000;

  TGISWriterDBF();
  ~TGISWriterDBF() override;

  // Sets the file size past which FileIsFull reports the table full, so
  // that a test reaches the limit without writing 2 GB; FileSizeLimit unless
  // set.
  void SetFileSizeLimit(int64_t Bytes) { FFileSizeLimit = Bytes; }

  void WriteObject(int32_t NumParts, const std::string& Attrib) override;
  void AddField(const std::string& FieldName, TGISField Field, uint8_t Width, uint8_t decimals) override;
  void AddPoint(double X, double Y, const std::string& Attrib) override;
  void Close() override;
  void Drop() override;
  void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;

 protected:
  // Splits Attrib and builds its record; raises, before anything is written
  // or counted, when the line does not hold one value per field.
  void PrepareRecord(const std::string& Attrib);
  // Appends the record that PrepareRecord built and counts it.
  void WriteRecord();
  // The size of the .dbf so far.
  int64_t DBFSize() const;

  uint32_t FNumRec = 0;
  std::unique_ptr<TLMFileStream> FOutDBF;
  uint16_t FTotalWidth = 0;
  int64_t FFileSizeLimit = FileSizeLimit;
  // Set by a writer that writes each record together with its geometry:
  // WriteObject then only prepares the record.
  bool FHoldRecord = false;

 private:
  void WriteBytesAt(int64_t Position, const void* Data, int32_t Count);

  std::string FRecord;  // the record being written, deletion flag first
};

}  // namespace lumo
