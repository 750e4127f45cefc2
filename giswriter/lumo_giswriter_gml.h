// The GML 2 writer: FileName + ".xml", a feature collection with one feature
// member per object or point and a bounding box patched at the end, and
// FileName + ".xsd", the XML schema of the table's feature type.
#pragma once

#include <cstdint>
#include <string>

#include "giswriter/lumo_giswriter.h"
#include "giswriter/lumo_giswriter_xml.h"

namespace lumo {

class TGISWriterGML2 : public TGISWriter {
 public:
  void WriteObject(int32_t NumParts, const std::string& Attrib) override;
  void WriteSection(int32_t Index, TFloatPointArrayEx& part) override;
  // Field names become element names: a name that is not a valid XML name is
  // refused.
  void AddField(const std::string& FieldName, TGISField Field, uint8_t Width, uint8_t decimals) override;
  void AddPoint(double X, double Y, const std::string& Attrib) override;
  void Close() override;
  void Drop() override;
  void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;

 protected:
  TXmlFile FOutGML;        // the collection; each feature is collected in its Text until complete
  TXmlFile FOutXSD;        // the schema, open until it is complete
  bool Fprevious = false;  // a polygon member of the current feature is open
  std::string FFileName2;  // the feature's element name: the file name made a valid XML name

 private:
  // Writes the geometry element and the closing pieces and closes the schema.
  void FinishSchema();
  void OpenFeature();
  void AppendAttributes();
  void AppendCoordinates(const TFloatPointArrayEx& part);
  void AppendSrsName();
  // Writes the collected feature to the file and counts it.
  void FinishFeature();

  double fObjectBounds[4] = {};  // the bounds before the pending feature
};

}  // namespace lumo
