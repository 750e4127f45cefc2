/*
 * Writes a GPX 1.1 file: StartHeader refuses region tables, applies CheckWgs84Output, creates
 * FileName + ".gpx" and writes the head with placeholder metadata bounds. AddPoint writes a
 * waypoint in one call; WriteObject starts a route only for an object of one part, which its
 * single WriteSection completes, while objects of other part counts pass through the base and
 * write nothing. Each waypoint or route is collected in FOutGPX.Text and committed whole by
 * FinishObject. Close writes the closing element and patches the bounds.
 */
#include "giswriter/lumo_giswriter_gpx.h"

#include "lumo/lumo_functions.h"

namespace lumo {

void TGISWriterGPX::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
  TGISWriter::StartHeader(NumFields, ObjectTypes);
  // Open only once the file exists.
  Fopen = false;
  FOutGPX.Reset();
  // The refusal comes before the file is created, so a region table leaves no file.
  if (ObjectTypes == otRegion) throw Exception("GPX format do not support polygon output");
  CheckWgs84Output("GPX", epsg);
  FOutGPX.Create(FileName + ".gpx");
  Fopen = true;
  FOutGPX.Line("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
  // The lumo4 prefix declared here qualifies the attribute elements that AppendExtensions writes.
  FOutGPX.Line(
      std::string("<gpx version=\"1.1\" creator=\"lumo4\" xmlns:xsi=\"") + kXsiNamespace + "\"" +
      " xmlns:lumo4=\"" + NamespaceBase + "lumo4\" xmlns=\"http://www.topografix.com/GPX/1/1\"" +
      " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">");
  // Zero placeholders, replaced by PatchBounds at Close when any bound was recorded.
  FOutGPX.Line(
      "<metadata><bounds minlon=\"0.00000000000000\" minlat=\"0.00000000000000\" maxlon=\"0.00000000000000\""
      " maxlat=\"0.00000000000000\"/></metadata>");
  FOutGPX.Commit();
}

void TGISWriterGPX::AddField(const std::string& FieldName, TGISField Field, uint8_t Width, uint8_t decimals) {
  // Only fields within the declared count are checked, since each becomes an element name.
  if (FWrittenFields < FNumFields) CheckXmlFieldName(FieldName);
  TGISWriter::AddField(FieldName, Field, Width, decimals);
}

// Writes the opening tag with longitude from x and latitude from y, and ends the line.
void TGISWriterGPX::AppendPointStart(const char* element, double x, double y) {
  FOutGPX.Text += element;
  FOutGPX.Text += " lon=\"";
  AppendDecimalText(FOutGPX.Text, x);
  FOutGPX.Text += "\" lat=\"";
  AppendDecimalText(FOutGPX.Text, y);
  FOutGPX.Line("\">");
}

void TGISWriterGPX::AppendExtensions() {
  FOutGPX.Line("  <extensions>");
  for (int32_t k = 1; k <= FNumFields; ++k) {
    const TFieldInfo& field = FFieldInfo[k];
    const std::string& value = FSL[k - 1];
    FOutGPX.Text += "    <lumo4:";
    FOutGPX.Text += field.Name;
    FOutGPX.Text += '>';
    // A date or time value of unexpected length, empty included, is written as it stands. For
    // example a 7-character date is not converted.
    if (field.FieldType == gfDate && value.size() == 8) {
      AppendXmlText(FOutGPX.Text, IsoDate(value));
    } else if (field.FieldType == gfTime && value.size() == 9) {
      AppendXmlText(FOutGPX.Text, IsoTime(value));
    } else if (field.FieldType == gfDateTime && value.size() == 17) {
      AppendXmlText(FOutGPX.Text, IsoDateTime(value));
    } else if (field.FieldType == gfLogical) {
      // Logical values are written as True or False according to IsTrueText.
      FOutGPX.Text += IsTrueText(value) ? "True" : "False";
    } else {
      AppendXmlText(FOutGPX.Text, value);
    }
    FOutGPX.Text += "</lumo4:";
    FOutGPX.Text += field.Name;
    FOutGPX.Line(">");
  }
  FOutGPX.Line("  </extensions>");
}

void TGISWriterGPX::FinishObject() {
  FOutGPX.Commit();
  ++FWrittenRecords;
}

void TGISWriterGPX::WriteObject(int32_t NumParts, const std::string& Attrib) {
  FOutGPX.RequireOpen();
  // Only objects of one part become routes; the attribute line of a route is
  // checked before anything of it is written.
  if (NumParts == 1) SplitAttributes(Attrib);
  TGISWriter::WriteObject(NumParts, Attrib);
  // Objects of other part counts stop after the base call and add nothing to the file.
  if (NumParts != 1) return;
  // Text left from an earlier object is cleared before the route starts.
  FOutGPX.Text.clear();
  FOutGPX.Line("<rte>");
  AppendExtensions();
}

void TGISWriterGPX::WriteSection(int32_t Index, TFloatPointArrayEx& part) {
  TGISWriter::WriteSection(Index, part);
  if (FNumParts != 1) return;
  // Each point becomes one route point, and the route ends with its only part.
  for (int32_t k = 0; k < part.Count; ++k) {
    AppendPointStart("  <rtept", part.Pnt[k].x, part.Pnt[k].y);
    FOutGPX.Line("  </rtept>");
  }
  FOutGPX.Line("</rte>");
  FinishObject();
  // Bounds grow only after the route has been committed.
  for (int32_t k = 0; k < part.Count; ++k) ExtendBounds(part.Pnt[k].x, part.Pnt[k].y);
}

void TGISWriterGPX::AddPoint(double X, double Y, const std::string& Attrib) {
  if (FObjectTypes != otPoint) return;
  CheckObjectStart();
  FOutGPX.RequireOpen();
  CheckFiniteCoordinates(X, Y);
  SplitAttributes(Attrib);
  FOutGPX.Text.clear();
  AppendPointStart("<wpt", X, Y);
  AppendExtensions();
  FOutGPX.Line("</wpt>");
  FinishObject();
  ExtendBounds(X, Y);
}

void TGISWriterGPX::Close() {
  TGISWriter::Close();
  if (!Fopen) return;
  Fopen = false;
  // Only a route can be left unfinished: objects of other part counts write nothing.
  const bool route = FNumParts == 1;
  // Objects of other part counts wrote nothing, so only a pending route counts as unfinished.
  const bool unfinished = EndPendingObject() && route;
  FOutGPX.Text = "</gpx>";
  FOutGPX.Finish();
  // UnsetBound means no point was written, so the zero placeholders stay.
  if (FXMinG != static_cast<double>(UnsetBound)) {
    PatchBounds(".gpx", "minlon=\"", "minlat=\"", "maxlon=\"", "maxlat=\"");
  }
  // The error is raised only after the file has been finished.
  if (unfinished) throw Exception(kObjectLacksParts);
}

void TGISWriterGPX::Drop() {
  // Whatever is pending goes with the file.
  FWrittenParts = FNumParts;
  const TXmlRemoval removal{&FOutGPX};
  TGISWriter::Drop();
}

}  // namespace lumo
