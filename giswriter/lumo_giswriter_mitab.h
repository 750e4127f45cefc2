// MapInfo TAB tables written through the MITAB library: the writer hands
// every field, feature, style and vertex to MITAB, which writes the table's
// files.  MITAB must be loaded (TGISWriter::MITAB_supported()) before a
// writer starts.
#pragma once

#include <cstdint>
#include <string>

#include "giswriter/lumo_giswriter.h"
#include "giswriter/mitab.h"

namespace lumo {

class TGISWriterMITAB : public TGISWriterTAB {
 public:
  TGISWriterMITAB() = default;
  // Releases what a writer that was not closed still holds in MITAB.
  ~TGISWriterMITAB() override;

  void WriteObject(int32_t NumParts, const std::string& Attrib) override;
  void WriteSection(int32_t Index, TFloatPointArrayEx& part) override;
  void AddField(const std::string& FieldName, TGISField Field, uint8_t Width, uint8_t decimals) override;
  void AddObject(int32_t NumParts, bool multiPolygon, const std::string& Attrib) override;
  void AddPoint(double X, double Y, const std::string& Attrib) override;
  void Close() override;
  void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;

  // The four numbers of a Bounds clause ("Bounds (x1, y1) (x2, y2)"), read
  // leniently; 0 for each one missing.
  static void BoundsFromCoordSys(const std::string& text, double& x1, double& y1, double& x2, double& y2);

 private:
  // Writes and frees the feature being built.
  void FinishFeature();
  void Release() noexcept;

  mitab_feature FFH = 0;
  mitab_handle FMH = 0;
  TDoubleArray FX, FY;
  std::string FFailure;  // why the table cannot take objects; empty while it can
};

}  // namespace lumo
