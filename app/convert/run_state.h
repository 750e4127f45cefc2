// The state of one conversion run, shared by its steps: the selections
// taken, the connection, the lists, the writer and the running ID.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/convert/guid_speed_list.h"
#include "app/convert/link_fields.h"
#include "app/convert/link_rules.h"
#include "app/convert/osid_index.h"
#include "app/convert/restrictions.h"
#include "app/convert/selections.h"
#include "app/convert/sqlite_db.h"
#include "app/convert/turn_restrictions.h"
#include "giswriter/lumo_giswriter.h"
#include "lumo/lumo_types.h"

namespace quillmere {

struct TRunState {
  TRunState(IConversionHost& host, const TRunSelections& selections) : Host(host), Selections(selections) {}

  IConversionHost& Host;
  const TRunSelections& Selections;  // taken after the missing-file checks
  TSQLiteDatabase Connection;
  std::unique_ptr<TSpeedItemList> Speeds;
  std::unique_ptr<TVehicleRestrictionList> Restrictions;
  TOsidIndex SpeedIndex, RestrictionIndex;  // over the sorted lists
  int64_t RoadnameWidth = 0;
  int FieldCount = 0;
  std::unique_ptr<TTurnRestrictionExport> Turns;
  std::unique_ptr<lumo::TGISWriter> Writer;
  std::vector<std::string> States;
  int32_t ID = 1;
  bool PathFileMissing = false;
  TValueChecks Checks;  // of the link table being converted

  // Work areas reused for every row of every table.
  std::string Line;
  std::string GuidText;
  lumo::TFloatPointArrayEx Buffer;
};

// The osid of a row of `table` as the key of the speed and restriction lists.
// Text that is no UUID raises an error naming the text and the table.
TGUID ParseOsid(TRunState& run, std::string_view osid, std::string_view table);
// The same with a work area of the caller's (for threads of their own).
TGUID ParseOsid(std::string& guidText, std::string_view osid, std::string_view table);

// Checks every link table that the selections convert for the columns that
// the run needs of it (raising as the conversion would), before any output
// file is made. Leaves the connection closed.
void CheckLinkTables(TRunState& run);

// Converts the link tables that the selections take, in their order.
void ConvertLinkTables(TRunState& run);

// The name as an SQL identifier in double quotes, an inner double quote doubled.
std::string QuotedIdentifier(std::string_view name);

// The names of the table's columns on the open connection, in table order.
// A table that is not there raises the error of a statement on it.
std::vector<std::string> TableColumns(TSQLiteDatabase& connection, const std::string& tableName);

// Whether the table on the open connection has the column (compared without regard to case).
bool TableHasColumn(TSQLiteDatabase& connection, const std::string& tableName, std::string_view column);

// Converts one link table of the input folder into objects of `links`.
void ConvertLinkTable(TRunState& run, const std::string& tableName, TLinkKind kind);

}  // namespace quillmere
