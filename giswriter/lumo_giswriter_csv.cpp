#include "giswriter/lumo_giswriter_csv.h"


#include "lumo/lumo_textfilewriter.h"

namespace lumo {

namespace {

constexpr char kNotOpen[] = "The CSV table is not open: declare the table with StartHeader first";

}  // namespace

TGISWriterCSV::TGISWriterCSV() = default;

TGISWriterCSV::~TGISWriterCSV() = default;

void TGISWriterCSV::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
  TGISWriter::StartHeader(NumFields, ObjectTypes);
  // The writer counts as open only once its file exists.
  Fopen = false;
  FOutCSV.reset();
  FCreatedFile.clear();
  const std::string name = FileName + ".csv";
  FOutCSV = std::make_unique<TTextFileWriter>(name, FCodepage, false);
  FCreatedFile = name;
  Fopen = true;
}

void TGISWriterCSV::AddField(const std::string& FieldName, TGISField Field, uint8_t Width, uint8_t decimals) {
  if (!FOutCSV) throw Exception(kNotOpen);
  TGISWriter::AddField(FieldName, Field, Width, decimals);
  // The name in double quotes, an inner double quote doubled.
  std::string piece = "\"";
  for (char c : FieldName) {
    if (c == '"') piece += '"';
    piece += c;
  }
  piece += '"';
  if (FWrittenFields == FNumFields) {
    FOutCSV->writeln(piece);
  } else {
    piece += ',';
    FOutCSV->write(piece);
  }
}

void TGISWriterCSV::WriteRecordLine(const std::string& Attrib) {
  if (!FOutCSV) throw Exception(kNotOpen);
  FOutCSV->writeln(Attrib);
}

void TGISWriterCSV::WriteObject(int32_t NumParts, const std::string& Attrib) {
  if (!FOutCSV) throw Exception(kNotOpen);
  // Also when called directly: no object line inside the header.
  CheckObjectStart();
  TGISWriter::WriteObject(NumParts, Attrib);
  WriteRecordLine(Attrib);
}

void TGISWriterCSV::AddLine(double X1, double Y1, double X2, double Y2, const std::string& Attrib) {
  // Until the last field the header line is not complete. The coordinates
  // are not written, yet refused like everywhere else when not finite.
  CheckPointStart(X1, Y1);
  CheckFiniteCoordinates(X2, Y2);
  WriteRecordLine(Attrib);
}

void TGISWriterCSV::AddPoint(double X, double Y, const std::string& Attrib) {
  CheckPointStart(X, Y);
  WriteRecordLine(Attrib);
}

void TGISWriterCSV::Close() {
  TGISWriter::Close();
  if (!Fopen) return;
  Fopen = false;
  EndPendingObject();
  std::unique_ptr<TTextFileWriter> file = std::move(FOutCSV);
  file->Close();
}

void TGISWriterCSV::Drop() {
  DropThen([this] { DeleteCreatedFile(FCreatedFile); });
}

}  // namespace lumo
