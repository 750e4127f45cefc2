// Inner workings of our EFAL library: sessions with their variables, table
// descriptions, tables on the shared GDAL table engine and prepared insert
// statements.  Every object is reached by a 64-bit handle (0 is never used).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "giswriter/efal_api.h"
#include "standin/tabengine/tabengine.h"

namespace efal_standin {

using Handle = uint64_t;

using tabengine::EncodeText;
using tabengine::FindCharset;
using tabengine::SameName;
using tabengine::Utf16ToUtf8;
using tabengine::Value;

struct Variable {
  Value value;
};

// Variable names compare without their leading "@" and without regard to the
// case of ASCII letters.
std::u16string_view VariableKey(std::u16string_view name);
struct VariableHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view name) const;
};
struct VariableEqual {
  using is_transparent = void;
  bool operator()(std::u16string_view a, std::u16string_view b) const;
};

struct Column {
  std::u16string name;
  Ellis::ALLTYPE_TYPE type;
  uint32_t width = 0;
  uint32_t decimals = 0;
  std::u16string coordSys;
};

struct TableMetadata {
  std::u16string alias;
  std::u16string path;
  int32_t charset = 0;
  bool nativeX = false;
  std::vector<Column> columns;
  std::vector<std::pair<std::u16string, std::u16string>> keys;
};

struct Table {
  std::u16string alias;
  std::shared_ptr<tabengine::Table> engine;  // the table's files
  std::vector<Column> columns;
  std::vector<int> fields;      // the engine's column of each column; -1 for obj and style
  std::u16string coordSys;      // of the obj column, as given
  bool writable = false;
  bool failed = false;          // writing the pending rows failed at EndAccess

  OGRLayerH layer() const { return engine->layer; }
  // Writes pending rows and closes the files.  Safe to call more than once.
  // EndAccess and CloseTable cannot answer: a table whose files could not be
  // completed loses its .tab, so that nobody takes what is left for a whole
  // table (the writer's check of the files then names it).
  void Close();
};

struct Statement {
  ~Statement();
  std::shared_ptr<Table> table;
  struct Binding {
    size_t column;
    std::shared_ptr<Variable> variable;
  };
  std::vector<Binding> bindings;
  OGRFeatureH feature = nullptr;  // reused for every row
};

struct Session {
  std::unordered_map<std::u16string, std::shared_ptr<Variable>, VariableHash, VariableEqual> variables;
  std::map<Handle, std::unique_ptr<TableMetadata>> metadata;
  std::map<Handle, std::shared_ptr<Table>> tables;
  std::map<Handle, std::unique_ptr<Statement>> statements;
  std::u16string lastError;  // why the last call that failed did, when known

  // The variable called name; null when there is none.  A caller sets its
  // variables row after row through the same name texts: the variable last
  // found through a text at the same address, with the same characters, is
  // taken without a search.
  Variable* FindVariable(const char16_t* name);
  // Forgets those shortcuts: after a variable is dropped.
  void ForgetRecentNames();

 private:
  struct RecentName {
    const char16_t* address = nullptr;
    std::u16string text;
    Variable* variable = nullptr;
  };
  std::vector<RecentName> recent = std::vector<RecentName>(128);
  size_t recentCount = 0;
};

// Tables (efal_table.cpp).
// Nothing when the table cannot be made; why goes to error, when known.
std::shared_ptr<Table> CreateGDALTable(const TableMetadata& metadata, std::u16string& error);
// Inserts one row from the statement's variables; false when any value is
// refused (nothing is written then) or the row could not be written, and
// then why in error, when known.
bool InsertRow(Statement& statement, std::u16string& error);
std::u16string Utf8ToUtf16(std::string_view text);

// The insert statements (efal_sql.cpp): "insert into T (c1, ...) values (@v1, ...)",
// identifiers bare or in double quotes.
struct ParsedInsert {
  std::u16string table;
  std::vector<std::u16string> columns;
  std::vector<std::u16string> variables;
};
std::optional<ParsedInsert> ParseInsert(std::u16string_view statement);

// MapInfo style clauses ("Pen (1,2,0) Brush (2,16777215,0)", "Symbol (...)")
// as OGR style strings (efal_style.cpp); nothing for a text that is not one.
std::optional<std::string> StyleClauseToOGR(std::u16string_view clause);

}  // namespace efal_standin
