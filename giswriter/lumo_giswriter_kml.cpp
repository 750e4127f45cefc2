/*
 * Writes a KML 2.2 document to FileName + ".kml": StartHeader applies CheckWgs84Output, creates
 * the file and writes the head with one shared style for the table's object type. Each object or
 * point becomes a placemark named by its record number, with the attributes as an HTML list in a
 * CDATA description. WriteObject writes the style, shared or inline, and opens a MultiGeometry
 * that WriteSection fills; the placemark is collected in FOutKML.Text and committed by
 * FinishPlacemark once the last part arrives. AddPoint writes a point placemark in one call, and
 * Close ends the document.
 */
#include "giswriter/lumo_giswriter_kml.h"

#include <cstdio>

#include "lumo/lumo_functions.h"

namespace lumo {

namespace {

// The colour as KML's aabbggrr text behind a fixed alpha: the blue, green and
// red bytes of a colour that holds red in its lowest byte, top byte dropped.
std::string KmlColor(const char* alpha, uint32_t color) {
  char buf[16];
  // For example alpha "FF" with colour 0xAB123456 gives "FF123456": the mask drops the top byte
  // and six hex digits follow the alpha.
  std::snprintf(buf, sizeof buf, "%s%06X", alpha, static_cast<unsigned>(color & 0xFFFFFFu));
  return buf;
}

}  // namespace

void TGISWriterKML2::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
  TGISWriter::StartHeader(NumFields, ObjectTypes);
  // Open only once the file exists.
  Fopen = false;
  FOutKML.Reset();
  CheckWgs84Output("KML", epsg);
  FOutKML.Create(FileName + ".kml");
  Fopen = true;
  FOutKML.Line("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
  FOutKML.Line("<kml xmlns=\"http://www.opengis.net/kml/2.2\">");
  FOutKML.Line("<Document>");
  // The document is named after the file name without its folder, escaped as XML text.
  FOutKML.Line("<name>" + XmlText(FileNameWithoutFolder(FileName)) + "</name>");
  // The shared style's id is the one WriteObject and AddPoint name in styleUrl; an otNone table
  // gets no style.
  switch (ObjectTypes) {
    case otRegion:
      for (const char* s : {"<Style id=\"region\">", "<LineStyle>", "<color>ff000000</color>",
                            "<width>0</width>", "</LineStyle>", "<PolyStyle>", "<color>7fffffff</color>",
                            "<outline>0</outline>", "</PolyStyle>", "</Style>"})
        FOutKML.Line(s);
      break;
    case otPline:
      for (const char* s : {"<Style id=\"pline\">", "<LineStyle>", "<color>ff0000ff</color>",
                            "<width>2</width>", "</LineStyle>", "</Style>"})
        FOutKML.Line(s);
      break;
    case otPoint:
      for (const char* s :
           {"<Style id=\"point\">", "<IconStyle>", "<color>ff00ff00</color>", "<scale>0.8</scale>", "<Icon>"})
        FOutKML.Line(s);
      // The icon address is escaped because PointIconUrl can be set by the client.
      FOutKML.Line("<href>" + XmlText(PointIconUrl) + "</href>");
      for (const char* s : {"</Icon>", "</IconStyle>", "</Style>"}) FOutKML.Line(s);
      break;
    case otNone:
      break;
  }
  FOutKML.Commit();
}

void TGISWriterKML2::OpenPlacemark() {
  FOutKML.Text.clear();
  FOutKML.Line("<Placemark>");
  // The name uses the count before FinishPlacemark increments it, so the first placemark is
  // Record: 0.
  FOutKML.Line("<name>Record: " + std::to_string(FWrittenRecords) + "</name>");
}

void TGISWriterKML2::AppendDescription() {
  // Without fields no description element is written.
  if (FNumFields == 0) return;
  FOutKML.Line("<description>");
  FOutKML.Text += "<![CDATA[";
  // Names and values are still escaped inside CDATA, and each pair ends with an HTML line break.
  for (int32_t k = 1; k <= FNumFields; ++k) {
    const TFieldInfo& field = FFieldInfo[k];
    const std::string& value = FSL[k - 1];
    AppendXmlText(FOutKML.Text, field.Name);
    FOutKML.Text += ": ";
    switch (field.FieldType) {
      case gfDate:
        // A date or time value of unexpected length leaves nothing after the colon.
        if (value.size() == 8) AppendXmlText(FOutKML.Text, IsoDate(value));
        break;
      case gfTime:
        if (value.size() == 9) AppendXmlText(FOutKML.Text, IsoTime(value));
        break;
      case gfDateTime:
        if (value.size() == 17) AppendXmlText(FOutKML.Text, IsoDateTime(value));
        break;
      case gfLogical:
        FOutKML.Text += IsTrueText(value) ? "True" : "False";
        break;
      default:
        AppendXmlText(FOutKML.Text, value);
    }
    FOutKML.Text += "<br>";
  }
  FOutKML.Line("]]>");
  FOutKML.Line("</description>");
}

void TGISWriterKML2::AppendCoordinates(const TFloatPointArrayEx& part) {
  FOutKML.Text += "<coordinates>";
  // The separator puts a zero altitude after each x,y tuple.
  AppendCoordinateTuples(FOutKML.Text, part, ",0.00000 ");
  FOutKML.Line("</coordinates>");
}

void TGISWriterKML2::FinishPlacemark() {
  FOutKML.Commit();
  ++FWrittenRecords;
}

void TGISWriterKML2::WriteObject(int32_t NumParts, const std::string& Attrib) {
  CheckPartsAllowed(NumParts);
  FOutKML.RequireOpen();
  // The attribute line is checked before anything of the placemark is written.
  SplitAttributes(Attrib);
  TGISWriter::WriteObject(NumParts, Attrib);
  OpenPlacemark();
  // KML 2.2 orders a feature's elements: the description before the style.
  AppendDescription();
  if (FObjectTypes == otPline) {
    // A pen colour equal to the default pen's uses the shared style; any other colour gets an
    // inline opaque line style.
    if (Pen.Color == TMIPen{}.Color) {
      FOutKML.Line("<styleUrl>#pline</styleUrl>");
    } else {
      for (const char* s : {"<Style>", "<LineStyle>"}) FOutKML.Line(s);
      FOutKML.Line("<color>" + KmlColor("FF", Pen.Color) + "</color>");
      for (const char* s : {"<width>2</width>", "</LineStyle>", "</Style>"}) FOutKML.Line(s);
    }
  } else if (FObjectTypes == otRegion) {
    if (Brush.fg_color == TMIBrush{}.fg_color) {
      FOutKML.Line("<styleUrl>#region</styleUrl>");
    } else {
      for (const char* s : {"<Style>", "<LineStyle>", "<color>ff000000</color>", "<width>0</width>",
                            "</LineStyle>", "<PolyStyle>"})
        FOutKML.Line(s);
      // The inline fill uses alpha 7F, as the shared region style does, and only the brush colour
      // differs.
      FOutKML.Line("<color>" + KmlColor("7F", Brush.fg_color) + "</color>");
      for (const char* s : {"<outline>0</outline>", "</PolyStyle>", "</Style>"}) FOutKML.Line(s);
    }
  }
  Fprevious = false;
  // An object without parts is a placemark with no geometry.
  if (NumParts <= 0) {
    FOutKML.Line("</Placemark>");
    FinishPlacemark();
  } else {
    FOutKML.Line("<MultiGeometry>");
  }
}

void TGISWriterKML2::WriteSection(int32_t Index, TFloatPointArrayEx& part) {
  TGISWriter::WriteSection(Index, part);
  if (FObjectTypes == otPline) {
    FOutKML.Line("<LineString>");
    AppendCoordinates(part);
    FOutKML.Line("</LineString>");
  } else {
    // A hole before any polygon of the placemark begins one instead.
    const bool outer = Index <= 0 || !Fprevious;
    if (outer) {
      // The previous Polygon is closed before the next one opens.
      if (Fprevious) FOutKML.Line("</Polygon>");
      FOutKML.Line("<Polygon>");
      Fprevious = true;
    }
    FOutKML.Line(outer ? "<outerBoundaryIs>" : "<innerBoundaryIs>");
    FOutKML.Line("<LinearRing>");
    AppendCoordinates(part);
    FOutKML.Line("</LinearRing>");
    FOutKML.Line(outer ? "</outerBoundaryIs>" : "</innerBoundaryIs>");
  }
  // The part that brings FWrittenParts to FNumParts ends the placemark, closing the Polygon still
  // open for regions.
  if (FWrittenParts == FNumParts) {
    if (FObjectTypes != otPline) FOutKML.Line("</Polygon>");
    FOutKML.Line("</MultiGeometry>");
    FOutKML.Line("</Placemark>");
    FinishPlacemark();
  }
}

void TGISWriterKML2::AddPoint(double X, double Y, const std::string& Attrib) {
  // Points are ignored unless the table holds points.
  if (FObjectTypes != otPoint) return;
  CheckObjectStart();
  FOutKML.RequireOpen();
  CheckFiniteCoordinates(X, Y);
  SplitAttributes(Attrib);
  OpenPlacemark();
  AppendDescription();
  FOutKML.Line("<styleUrl>#point</styleUrl>");
  FOutKML.Line("<Point>");
  FOutKML.Text += "<coordinates>";
  AppendCoordinateTuple(FOutKML.Text, X, Y);
  // The point's coordinates end with a zero altitude.
  FOutKML.Line(",0</coordinates>");
  FOutKML.Line("</Point>");
  FOutKML.Line("</Placemark>");
  FinishPlacemark();
}

void TGISWriterKML2::Close() {
  TGISWriter::Close();
  // A writer that is not open, or was already closed, does nothing more.
  if (!Fopen) return;
  Fopen = false;
  const bool unfinished = EndPendingObject();
  // The collected text of an unfinished placemark is discarded and never reaches the file.
  FOutKML.Text.clear();
  FOutKML.Line("</Document>");
  FOutKML.Line("</kml>");
  FOutKML.Finish();
  // The error is raised only after the document has been finished.
  if (unfinished) throw Exception(kObjectLacksParts);
}

void TGISWriterKML2::Drop() {
  // Whatever is pending goes with the file.
  FWrittenParts = FNumParts;
  // The removal guard is built before the base Drop and lives until Drop returns.
  const TXmlRemoval removal{&FOutKML};
  TGISWriter::Drop();
}

}  // namespace lumo
