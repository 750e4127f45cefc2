// The KML 2.2 writer: FileName + ".kml", one placemark per object or point
// with the attributes as an HTML description, line strings, polygons with
// holes and points, lines and regions coloured by the pen and the brush.
#pragma once

#include <cstdint>
#include <string>

#include "giswriter/lumo_giswriter.h"
#include "giswriter/lumo_giswriter_xml.h"

namespace lumo {

class TGISWriterKML2 : public TGISWriter {
 public:
  void WriteObject(int32_t NumParts, const std::string& Attrib) override;
  void WriteSection(int32_t Index, TFloatPointArrayEx& part) override;
  void AddPoint(double X, double Y, const std::string& Attrib) override;
  void Close() override;
  void Drop() override;
  void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;

  // The image of the icon of the shared point style.
  std::string PointIconUrl = "http://maps.google.com/mapfiles/kml/shapes/placemark_circle.png";

 protected:
  TXmlFile FOutKML;        // the document; each placemark is collected in its Text until complete
  bool Fprevious = false;  // a Polygon of the current placemark is open

 private:
  void OpenPlacemark();
  void AppendDescription();
  void AppendCoordinates(const TFloatPointArrayEx& part);
  // Writes the collected placemark to the file and counts it.
  void FinishPlacemark();
};

}  // namespace lumo
