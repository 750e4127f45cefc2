// The GeoJSON writer: one feature collection, to FileName + ".geojson" in
// UTF-8 without a byte-order mark or, without a file name, to the text
// GeoJSON that the client reads after Close. One feature per object or
// point, its attributes as typed properties; polygons with their outer rings
// counter-clockwise and their holes clockwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "giswriter/lumo_giswriter.h"

namespace lumo {

class TTextFileWriter;

// A text sink that sends the pieces appended to it to a file (when created
// with a file name) or collects them in memory.
class TFlexWriter {
 public:
  // Creates (or replaces) filename in UTF-8 without a byte-order mark; an
  // empty filename collects the text in memory.
  explicit TFlexWriter(const std::string& filename);
  // Flushes and closes the file without raising; Close reports a failing write.
  ~TFlexWriter();
  TFlexWriter(const TFlexWriter&) = delete;
  TFlexWriter& operator=(const TFlexWriter&) = delete;

  void append(std::string_view s);
  // Empties the collected text; nothing in file style.
  void clear();
  // The collected text; empty in file style.
  std::string ToString() const;
  // Writes the rest and closes the file; nothing in memory style.
  void Close();

  bool FileStyle() const { return fFileStyle; }

 private:
  bool fFileStyle;
  std::string SB;
  std::unique_ptr<TTextFileWriter> f;
};

class TGISWriterGeoJSON : public TGISWriter {
 public:
  TGISWriterGeoJSON();
  ~TGISWriterGeoJSON() override;

  void WriteObject(int32_t NumParts, const std::string& Attrib) override;
  void WriteSection(int32_t Index, TFloatPointArrayEx& part) override;
  void AddField(const std::string& FieldName, TGISField Field, uint8_t Width, uint8_t decimals) override;
  void AddPoint(double X, double Y, const std::string& Attrib) override;
  void Close() override;
  void Drop() override;
  void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;

 private:
  void RequireOpen() const;
  // Splits Attrib and starts the feature text with its properties.
  void BeginFeature(const std::string& Attrib);
  // The part's points, last to first when reversed.
  void AppendCoordinateArray(const TFloatPointArrayEx& part, bool reversed = false);
  // Sends the finished feature to the sink, after a comma when it is not the
  // first of the collection.
  void CommitFeature();

  std::unique_ptr<TFlexWriter> s;
  std::vector<std::string> FKeys;  // `"name":` of each declared field, escaped
  std::string FFeature;            // the feature being written, sent once complete
  int32_t FFeatures = 0;           // features in the current collection
  std::string FCreatedFile;        // the file this writer created, deleted by Drop
};

}  // namespace lumo
