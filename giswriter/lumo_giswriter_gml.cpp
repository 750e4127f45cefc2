/*
 * Writes a GML 2 feature collection to FileName + ".xml" and its XML schema to FileName + ".xsd".
 * StartHeader creates both files, writes the collection head with a placeholder bounding box and
 * opens the feature type in the schema; each AddField adds one schema element, and FinishSchema
 * closes the schema when the last declared field arrives, at once when none are declared, or at
 * Close. WriteObject opens a feature in FOutGML.Text and WriteSection appends each part, so
 * FinishFeature commits a feature only once it is whole; AddPoint writes a point feature in one
 * call. Close ends the collection and patches the placeholder box with the bounds gathered through
 * ExtendBounds.
 */
#include "giswriter/lumo_giswriter_gml.h"

#include <exception>

#include "lumo/lumo_functions.h"

namespace lumo {

namespace {

constexpr char kGmlNamespace[] = "http://www.opengis.net/gml";

// Gives the rest of a schema element after the field name: the closing quote, the XSD type and the
// end of the tag. The date and time kinds are nillable because AppendAttributes writes xsi:nil for
// their values of unexpected length.
const char* SchemaType(TGISField field) {
  switch (field) {
    case gfChar:
      return "\" type=\"string\"/>";
    case gfInteger:
    case gfSmallInt:
      return "\" type=\"integer\"/>";
    case gfDecimal:
    case gfFloat:
      return "\" type=\"double\"/>";
    case gfDate:
      return "\" type=\"date\" nillable=\"true\"/>";
    case gfLogical:
      return "\" type=\"boolean\"/>";
    case gfTime:
      return "\" type=\"time\" nillable=\"true\"/>";
    case gfDateTime:
      return "\" type=\"dateTime\" nillable=\"true\"/>";
    case gfInt64:
      return "\" type=\"long\"/>";
  }
  // Reached only for a value outside the listed enumerators, which is typed as a string.
  return "\" type=\"string\"/>";
}

}  // namespace

void TGISWriterGML2::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
  TGISWriter::StartHeader(NumFields, ObjectTypes);
  // Open only once both files exist.
  Fopen = false;
  // The schema file is reset before the collection file is created, so a failure in either Create
  // leaves no schema from an earlier table.
  FOutXSD.Reset();
  FOutGML.Create(FileName + ".xml");
  // If the schema cannot be created, the collection file just made is removed, so no .xml is left
  // without its .xsd.
  try {
    FOutXSD.Create(FileName + ".xsd");
  } catch (...) {
    FOutGML.Remove();
    FOutGML.Reset();
    throw;
  }
  Fopen = true;
  const std::string fileName = FileNameWithoutFolder(FileName);
  FFileName2 = ToXmlName(fileName);
  const std::string& N = FFileName2;
  // The same namespace is the collection's default namespace and the schema's target namespace, so
  // the schemaLocation pair below resolves features to this schema.
  const std::string ns = NamespaceBase + UriSegment(N);

  std::string& head = FOutGML.Text;
  head = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
  head += "<Features xmlns=\"" + ns + "\" xmlns:gml=\"" + kGmlNamespace + "\" xmlns:xsi=\"" + kXsiNamespace +
          "\" xsi:schemaLocation=\"" + ns + " " + UriSegment(fileName) + ".xsd\">";
  head += "<gml:boundedBy><gml:Box>";
  // Two placeholder corners, lower then upper, which Close replaces through PatchBounds when any
  // bound was recorded.
  for (int k = 0; k < 2; ++k)
    head += "<gml:coord><gml:X>0.00000000000000</gml:X><gml:Y>0.00000000000000</gml:Y></gml:coord>";
  head += "</gml:Box></gml:boundedBy>";
  FOutGML.Commit();

  std::string& schema = FOutXSD.Text;
  schema = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  schema += "<schema targetNamespace=\"" + ns + "\" xmlns:wfs=\"" + ns + "\" xmlns:gml=\"" + kGmlNamespace +
            "\" xmlns=\"http://www.w3.org/2001/XMLSchema\" elementFormDefault=\"qualified\">";
  schema += std::string("<import namespace=\"") + kGmlNamespace +
            "\" schemaLocation=\"http://schemas.opengis.net/gml/2.1.2/feature.xsd\"/>";
  schema +=
      "<element name=\"Features\" type=\"wfs:featuresType\" substitutionGroup=\"gml:_FeatureCollection\"/>"
      "<complexType name=\"featuresType\"><complexContent>"
      "<extension base=\"gml:AbstractFeatureCollectionType\"/>"
      "</complexContent></complexType>";
  schema += "<element name=\"" + N + "\" type=\"wfs:" + N + "Type\" substitutionGroup=\"gml:_Feature\"/>";
  // The sequence stays open: AddField appends one element per field and FinishSchema adds the
  // geometry element and the closing tags.
  schema += "<complexType name=\"" + N +
            "Type\"><complexContent><extension base=\"gml:AbstractFeatureType\"><sequence>";
  FOutXSD.Commit();
  // A table without fields has its schema complete now.
  if (FNumFields == 0) FinishSchema();
}

void TGISWriterGML2::AddField(const std::string& FieldName, TGISField Field, uint8_t Width,
                              uint8_t decimals) {
  // Only fields within the declared count are checked, before the base call records them.
  if (FWrittenFields < FNumFields) CheckXmlFieldName(FieldName);
  TGISWriter::AddField(FieldName, Field, Width, decimals);
  // Once the schema has been finished, FOutXSD is no longer open and further fields add no
  // element.
  if (!FOutXSD.IsOpen()) return;
  // Text is replaced rather than appended because each Commit has already sent the previous piece.
  FOutXSD.Text = "<element name=\"" + FieldName + SchemaType(Field);
  FOutXSD.Commit();
  if (FWrittenFields == FNumFields) FinishSchema();
}

// The geometry element is named _SHAPE_, the name WriteObject and AddPoint use; an otNone table
// gets no geometry element, only the closing tags.
void TGISWriterGML2::FinishSchema() {
  std::string& end = FOutXSD.Text;
  switch (FObjectTypes) {
    case otPline:
      end = "<element name=\"_SHAPE_\" type=\"gml:MultiLineStringPropertyType\"/>";
      break;
    case otRegion:
      end = "<element name=\"_SHAPE_\" type=\"gml:MultiPolygonPropertyType\"/>";
      break;
    case otPoint:
      end = "<element name=\"_SHAPE_\" type=\"gml:PointPropertyType\"/>";
      break;
    case otNone:
      end.clear();
      break;
  }
  end += "</sequence></extension></complexContent></complexType></schema>";
  FOutXSD.Finish();
}

// Ends the opening tag of a geometry element that the caller left open, naming the EPSG code in
// epsg.
void TGISWriterGML2::AppendSrsName() {
  FOutGML.Text += " srsName = 'epsg:";
  FOutGML.Text += std::to_string(epsg);
  FOutGML.Text += "'>";
}

void TGISWriterGML2::OpenFeature() {
  FOutGML.Text = "<gml:featureMember><";
  FOutGML.Text += FFileName2;
  FOutGML.Text += '>';
  AppendAttributes();
}

// FFieldInfo is indexed from 1 while the values split from the attribute line in FSL are indexed
// from 0.
void TGISWriterGML2::AppendAttributes() {
  for (int32_t k = 1; k <= FNumFields; ++k) {
    const TFieldInfo& field = FFieldInfo[k];
    const std::string& value = FSL[k - 1];
    const auto element = [&](std::string_view text) {
      FOutGML.Text += '<';
      FOutGML.Text += field.Name;
      FOutGML.Text += '>';
      AppendXmlText(FOutGML.Text, text);
      FOutGML.Text += "</";
      FOutGML.Text += field.Name;
      FOutGML.Text += '>';
    };
    // A compact value of exactly the expected length is converted to ISO text; any other length,
    // empty included, becomes an empty element with xsi:nil. For example an 8-character date goes
    // through IsoDate, while a 7-character one gives the nil form.
    const auto isoElement = [&](size_t length, std::string (*iso)(std::string_view)) {
      if (value.size() == length) {
        element(iso(value));
      } else {
        FOutGML.Text += '<';
        FOutGML.Text += field.Name;
        FOutGML.Text += " xsi:nil=\"true\"/>";
      }
    };
    switch (field.FieldType) {
      case gfDate:
        isoElement(8, IsoDate);
        break;
      case gfTime:
        isoElement(9, IsoTime);
        break;
      case gfDateTime:
        isoElement(17, IsoDateTime);
        break;
      case gfLogical:
        // Logical values are written as 1 or 0 according to IsTrueText.
        element(IsTrueText(value) ? "1" : "0");
        break;
      default:
        element(value);
    }
  }
}

void TGISWriterGML2::AppendCoordinates(const TFloatPointArrayEx& part) {
  FOutGML.Text += "<gml:coordinates>";
  AppendCoordinateTuples(FOutGML.Text, part, " ");
  FOutGML.Text += "</gml:coordinates>";
  // Bounds grow only with points that have been written into a feature.
  for (int32_t k = 0; k < part.Count; ++k) ExtendBounds(part.Pnt[k].x, part.Pnt[k].y);
}

void TGISWriterGML2::FinishFeature() {
  FOutGML.Text += "</";
  FOutGML.Text += FFileName2;
  FOutGML.Text += "></gml:featureMember>";
  FOutGML.Commit();
  ++FWrittenRecords;
}

void TGISWriterGML2::WriteObject(int32_t NumParts, const std::string& Attrib) {
  CheckPartsAllowed(NumParts);
  FOutGML.RequireOpen();
  // The attribute line is checked before anything of the feature is written.
  SplitAttributes(Attrib);
  TGISWriter::WriteObject(NumParts, Attrib);
  // The global bounds before this feature are kept so that Close can undo the points of a feature
  // left unfinished.
  fObjectBounds[0] = FXMinG;
  fObjectBounds[1] = FYMinG;
  fObjectBounds[2] = FXMaxG;
  fObjectBounds[3] = FYMaxG;
  OpenFeature();
  // An otNone table has no _SHAPE_ element, matching its schema.
  if (FObjectTypes != otNone) FOutGML.Text += "<_SHAPE_>";
  Fprevious = false;
  // An object without parts is complete at once, with an empty _SHAPE_ element.
  if (NumParts <= 0) {
    if (FObjectTypes != otNone) FOutGML.Text += "</_SHAPE_>";
    FinishFeature();
  } else {
    // Every object type other than otPline gets a MultiPolygon; its opening tag is ended by
    // AppendSrsName.
    FOutGML.Text += FObjectTypes == otPline ? "<gml:MultiLineString" : "<gml:MultiPolygon";
    AppendSrsName();
  }
}

void TGISWriterGML2::WriteSection(int32_t Index, TFloatPointArrayEx& part) {
  TGISWriter::WriteSection(Index, part);
  if (FObjectTypes == otPline) {
    FOutGML.Text += "<gml:lineStringMember><gml:LineString>";
    AppendCoordinates(part);
    FOutGML.Text += "</gml:LineString></gml:lineStringMember>";
  } else {
    // A hole before any polygon of the feature begins one instead.
    const bool outer = Index <= 0 || !Fprevious;
    if (outer) {
      // The previous polygon member is closed before the next one opens.
      if (Fprevious) FOutGML.Text += "</gml:Polygon></gml:polygonMember>";
      FOutGML.Text += "<gml:polygonMember><gml:Polygon>";
      Fprevious = true;
    }
    FOutGML.Text += outer ? "<gml:outerBoundaryIs>" : "<gml:innerBoundaryIs>";
    FOutGML.Text += "<gml:LinearRing>";
    AppendCoordinates(part);
    FOutGML.Text += "</gml:LinearRing>";
    FOutGML.Text += outer ? "</gml:outerBoundaryIs>" : "</gml:innerBoundaryIs>";
  }
  // The part that brings FWrittenParts to FNumParts ends the feature, closing the polygon member
  // still open for regions.
  if (FWrittenParts == FNumParts) {
    FOutGML.Text += FObjectTypes == otPline ? "</gml:MultiLineString>"
                                            : "</gml:Polygon></gml:polygonMember></gml:MultiPolygon>";
    FOutGML.Text += "</_SHAPE_>";
    FinishFeature();
  }
}

void TGISWriterGML2::AddPoint(double X, double Y, const std::string& Attrib) {
  // Points are ignored unless the table holds points.
  if (FObjectTypes != otPoint) return;
  CheckObjectStart();
  FOutGML.RequireOpen();
  CheckFiniteCoordinates(X, Y);
  SplitAttributes(Attrib);
  OpenFeature();
  FOutGML.Text += "<_SHAPE_><gml:Point";
  AppendSrsName();
  FOutGML.Text += "<gml:coordinates>";
  AppendCoordinateTuple(FOutGML.Text, X, Y);
  FOutGML.Text += "</gml:coordinates></gml:Point></_SHAPE_>";
  FinishFeature();
  // Bounds are extended only after the feature has been committed.
  ExtendBounds(X, Y);
}

void TGISWriterGML2::Close() {
  TGISWriter::Close();
  // A writer that is not open, or was already closed, does nothing more.
  if (!Fopen) return;
  Fopen = false;
  const bool unfinished = EndPendingObject();
  // The collected text of an unfinished feature is discarded and never reaches the file.
  FOutGML.Text.clear();
  if (unfinished) {
    // The points of the unfinished feature do not count.
    FXMinG = fObjectBounds[0];
    FYMinG = fObjectBounds[1];
    FXMaxG = fObjectBounds[2];
    FYMaxG = fObjectBounds[3];
  }
  // Failures are held so that both files are finished; the first one is rethrown, and the
  // missing-parts error is raised only when both files closed without one.
  std::exception_ptr failure;
  // A schema whose fields did not all arrive (a table being dropped) is closed with those it has.
  try {
    if (FOutXSD.IsOpen()) FinishSchema();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    FOutGML.Text = "</Features>";
    FOutGML.Finish();
    // UnsetBound means no point was recorded, so the zero placeholder box stays.
    if (FXMinG != static_cast<double>(UnsetBound)) {
      PatchBounds(".xml", "<gml:X>", "<gml:Y>", "<gml:X>", "<gml:Y>");
    }
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
  if (unfinished) throw Exception(kObjectLacksParts);
}

void TGISWriterGML2::Drop() {
  // Whatever is pending goes with the files.
  FWrittenParts = FNumParts;
  // The removal guard is built before the base Drop and lives until Drop returns.
  const TXmlRemoval removal{&FOutGML, &FOutXSD};
  TGISWriter::Drop();
}

}  // namespace lumo
