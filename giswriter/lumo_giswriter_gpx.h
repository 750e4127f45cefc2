// The GPX 1.1 writer: FileName + ".gpx" with points as waypoints, objects of
// one part as routes, the attributes as extension elements under the prefix
// lumo4, and metadata bounds patched at the end. Region tables are refused.
#pragma once

#include <cstdint>
#include <string>

#include "giswriter/lumo_giswriter.h"
#include "giswriter/lumo_giswriter_xml.h"

namespace lumo {

class TGISWriterGPX : public TGISWriter {
 public:
  void WriteObject(int32_t NumParts, const std::string& Attrib) override;
  void WriteSection(int32_t Index, TFloatPointArrayEx& part) override;
  // Field names become extension element names: a name that is not a valid
  // XML name is refused.
  void AddField(const std::string& FieldName, TGISField Field, uint8_t Width, uint8_t decimals) override;
  void AddPoint(double X, double Y, const std::string& Attrib) override;
  void Close() override;
  void Drop() override;
  void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;

 protected:
  TXmlFile FOutGPX;  // the file; each waypoint or route is collected in its Text until complete

 private:
  void AppendPointStart(const char* element, double x, double y);
  void AppendExtensions();
  // Writes the collected waypoint or route to the file and counts it.
  void FinishObject();
};

}  // namespace lumo
