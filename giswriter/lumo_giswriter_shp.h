// The ESRI shapefile writer: the geometry in FileName + ".shp" with its index
// ".shx", the attributes in ".dbf" through the DBF writer it derives from, the
// projection text in ".prj" and the code page in ".cpg". Point, PolyLine and
// Polygon tables; an object without parts is a Null shape.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "giswriter/lumo_giswriter_dbf.h"

namespace lumo {

class TLMBufferedStream;

class TGISWriterSHP : public TGISWriterDBF {
 public:
  TGISWriterSHP();
  ~TGISWriterSHP() override;

  void WriteObject(int32_t NumParts, const std::string& Attrib) override;
  void WriteSection(int32_t Index, TFloatPointArrayEx& part) override;
  void AddPoint(double X, double Y, const std::string& Attrib) override;
  void Close() override;
  void Drop() override;
  void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;

  // One ring of the polygon being written, with its box.
  struct TRing {
    const TFloatPoint* p;  // closed: the last point repeats the first
    int32_t n;
    double xmin, ymin, xmax, ymax;
  };

 private:
  // The shape type of the table: 1 Point, 3 PolyLine, 5 Polygon.
  int32_t TableShapeType() const;
  // Writes the finished shape: its .dbf record, its .shp record and its .shx
  // entry.
  void FinishShapeRecord();
  // Outer rings clockwise, holes counter-clockwise, whatever order the rings
  // of the current polygon came in.
  void OrientRings();
  void CheckFileSize();
  uint32_t FContentLength = 0;
  uint32_t FNumPoints = 0;
  std::unique_ptr<TLMBufferedStream> FOutSHP;
  std::unique_ptr<TLMBufferedStream> FOutSHX;
  uint32_t FSHPOffset = 100;
  bool FSHPopen = false;
  double FXMinO = 0, FYMinO = 0, FXMaxO = 0, FYMaxO = 0;

  int32_t FShapeType = 0;                // of the shape being written
  std::vector<TFloatPoint> FShapePoints;  // its points, part after part
  std::vector<int32_t> FPartStarts;       // the index of each part's first point
  std::string FShapeBytes;                // its record, built before it is written
  std::vector<TRing> FRings;              // its rings while they are oriented
};

}  // namespace lumo
