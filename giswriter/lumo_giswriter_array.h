// The in-memory array writer: collects a whole table (fields, geometry kind,
// coordinate-system texts, records of typed values with their parts, the
// bounding box) in a TGISArray that the client reads after Close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "giswriter/lumo_giswriter.h"

namespace lumo {

// A date and time as days since 30 December 1899, the time of day as the
// fraction (the OLE Automation date form). Before that day the whole days
// count down and the fraction still counts the time forward: -1.25 is
// 29 December 1899, 06:00.
struct TDateTimeValue {
  double Days = 0;
  friend bool operator==(const TDateTimeValue&, const TDateTimeValue&) = default;
};

// One typed value of a record: empty, text, 32-bit integer, 64-bit integer,
// float, logical or date-time.
using TGISValue = std::variant<std::monostate, std::string, int32_t, int64_t, double, bool, TDateTimeValue>;

struct TRec {
  std::vector<TGISValue> Attr;          // one value per declared field, in field order
  std::vector<TFloatPointArray> Coord;  // one point array per part, in arrival order
};

class TGISArray {
 public:
  int32_t EPSG = 0;
  std::string Coordsys;
  std::string PRJ;
  TObjectTypes OT = otPline;
  TFloatRect MBR;
  std::vector<TFieldInfo> Field;  // element k - 1 is the k-th field
  std::vector<TRec> Rec;          // runs ahead of RecCount; elements beyond it are empty
  int32_t RecCount = 0;

  // Empties the records and the fields; the table's description stays.
  void Clear();
};

class TGISWriterArray : public TGISWriter {
 public:
  TGISWriterArray();
  ~TGISWriterArray() override;

  void WriteObject(int32_t NumParts, const std::string& Attrib) override;
  void WriteSection(int32_t Index, TFloatPointArrayEx& part) override;
  void AddField(const std::string& FieldName, TGISField Field, uint8_t Width, uint8_t decimals) override;
  void AddPoint(double X, double Y, const std::string& Attrib) override;
  void Close() override;
  void Drop() override;
  void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;

 protected:
  // The table goes into memory, whatever FileName says.
  std::string OutputName() const override { return {}; }

 private:
  // Splits and converts Attrib into FValues; raises before anything is stored.
  void ConvertAttributes(const std::string& Attrib);
  // Appends a record holding FValues and counts it.
  TRec& NewRecord();
  void ExtendMBR(const TFloatPoint& p);

  std::unique_ptr<TGISArray> FArray;  // owned; GISarray points at it
  std::vector<TGISValue> FValues;     // the converted values of the object being added
  int32_t Fpartsindex = -1;
};

}  // namespace lumo
