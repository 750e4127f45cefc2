// MapInfo TAB tables written through the EFAL library: a classic table
// (TGISWriterEFAL) or an extended one (TGISWriterEFALx).  Each writer opens
// an EFAL session of its own, describes the table column by column, lets
// EFAL create it and inserts every object with a prepared insert statement
// whose values come from named session variables; geometries travel as
// GeoPackage binary geometries, styles as MapInfo style clauses.
//
// EFAL must be loaded (TGISWriter::EFAL_supported()) before a writer starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "giswriter/efal.h"
#include "giswriter/lumo_giswriter.h"
#include "lumo/lumo_io.h"

namespace lumo {

class TGISWriterEFAL : public TGISWriterTAB {
 public:
  TGISWriterEFAL();
  // Releases what a writer that was not closed still holds in EFAL.
  ~TGISWriterEFAL() override;

  void WriteObject(int32_t NumParts, const std::string& Attrib) override;
  void WriteSection(int32_t Index, TFloatPointArrayEx& part) override;
  void AddField(const std::string& FieldName, TGISField Field, uint8_t Width, uint8_t decimals) override;
  void AddPoint(double X, double Y, const std::string& Attrib) override;
  // Closes the table, then checks that its files hold every row written:
  // raises naming the table when they do not, and when the last object still
  // lacks parts.
  void Close() override;
  void Drop() override;
  void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;

  // The two insert statements of the table (built at the last field).
  const std::string& InsertStatementWithStyle() const { return InsertStringStyle; }
  const std::string& InsertStatement() const { return InsertString; }

 private:
  // Creates the described table, begins writing, creates the field variables
  // and prepares the two insert statements: at the last field, or at
  // StartHeader for a table without fields.
  void CreateTheTable();
  void SetAttributeVariables(const std::string& Attrib);
  void WriteWKBHeader(int32_t type);
  void PatchRingCount();
  void ExecInsert();
  void ExecInsertStyle();
  void Exec(EFALHANDLE statement);
  void SetGeometry();
  void SetStyle(const std::string& style);
  void Require(bool ok, const std::u16string& variable);
  // Raises unless the table was made whole, so that no row reaches a table
  // (or field variables) that does not exist.
  void RequireTable() const;
  // Finishes one counted object.
  void Counted();
  // Releases every EFAL object that exists, in the order EFAL needs.
  void Release() noexcept;
  // Raises naming the table when its closed files do not hold every row.
  void CheckTableFiles() const;

  EFALHANDLE Session = 0;
  EFALHANDLE TableMetadata = 0;
  EFALHANDLE Table = 0;
  std::string coord;
  std::string alias;
  std::string InsertStringStyle;
  std::string InsertString;
  EFALHANDLE InsertStringStyleHandle = 0;
  EFALHANDLE InsertStringHandle = 0;
  TLMMemoryStream geo;
  std::vector<std::string> SL;
  TFloatPoint LL;
  TFloatPoint UR;
  int32_t NumberOfPolygons = 0;
  int32_t NumberOfRings = 0;
  int64_t PosNumberOfRings = 0;

  // UTF-16 forms kept for the calls made per row.
  std::u16string coord16;
  std::vector<std::u16string> FVariableNames;  // "@col1var" ... one per field
  std::u16string FText;                          // scratch for text values
  bool FObjectVariables = false;                 // "@objvar" and "@stylevar" created
  int32_t FFieldVariables = 0;                   // field variables created
  int32_t FTableRows = 0;                        // rows inserted into this table
  bool FDropping = false;                        // Close is part of a Drop
  std::string FCloseError;                       // why the library could not complete the table, when it says
};

// The same writer for an extended ("NativeX") table: it also takes the UTF-8
// and UTF-16 code pages and skips the size check.
class TGISWriterEFALx : public TGISWriterEFAL {
 public:
  TGISWriterEFALx();

 protected:
  bool AcceptsCodepage(uint16_t value) const override;
};

}  // namespace lumo
