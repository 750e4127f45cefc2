// A small RAII layer over the SQLite C API for reading the input GeoPackages.
// Every file is opened read-only and is never created; a statement is
// prepared once and stepped forward only; columns are found by name without
// regard to case; an SQL NULL reads as the empty text, 0 or false.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/lumo_exceptions.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quillmere {

// Any failure of the database layer: a file that cannot be opened, a
// statement that cannot be prepared or stepped, a column that is not there.
class ESQLiteError : public lumo::Exception {
 public:
  using lumo::Exception::Exception;
};

class TSQLiteDatabase {
 public:
  TSQLiteDatabase() = default;
  explicit TSQLiteDatabase(const std::string& fileName) { Open(fileName); }
  ~TSQLiteDatabase() { Close(); }
  TSQLiteDatabase(const TSQLiteDatabase&) = delete;
  TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

  // Opens an existing file read-only (closing any file open before). A
  // missing file raises and is never created.
  void Open(const std::string& fileName);
  void Close() noexcept;
  // A set flag makes every statement of this connection stop with an error
  // (the interrupt) at its next step; the flag must outlive the connection's
  // files. Takes effect from the next Open.
  void SetInterrupt(const std::atomic<bool>* flag) { FInterrupt = flag; }
  bool IsOpen() const { return FDb != nullptr; }
  const std::string& FileName() const { return FFileName; }
  sqlite3* Handle() const { return FDb; }

 private:
  sqlite3* FDb = nullptr;
  std::string FFileName;
  const std::atomic<bool>* FInterrupt = nullptr;
};

// One prepared statement, read forward only. The database must outlive it.
class TSQLiteQuery {
 public:
  TSQLiteQuery(TSQLiteDatabase& db, std::string_view sql);
  ~TSQLiteQuery();
  TSQLiteQuery(const TSQLiteQuery&) = delete;
  TSQLiteQuery& operator=(const TSQLiteQuery&) = delete;

  // Steps to the next row; false after the last one.
  bool Next();
  // Runs the statement to its first row and gives column 0 as a whole number
  // (0 when there is no row or the value is NULL).
  int64_t ScalarInteger();

  int ColumnCount() const { return static_cast<int>(FColumns.size()); }
  const std::string& ColumnName(int column) const { return FColumns[static_cast<size_t>(column)]; }
  // The column's index, compared without regard to case; -1 when absent.
  int FindColumn(std::string_view name) const;
  // The same, raising an error that names the table and the column when absent.
  int ColumnIndex(std::string_view name, std::string_view tableName) const;

  bool IsNull(int column) const;
  // Valid until the next step; the empty text for NULL.
  std::string_view AsText(int column) const;
  std::string Text(int column) const { return std::string(AsText(column)); }
  int64_t AsInteger(int column) const;
  double AsFloat(int column) const;
  // A non-zero number is true; zero and NULL are false.
  bool AsBoolean(int column) const;
  // The column's bytes as stored, unconverted; empty for NULL. Valid until the next step.
  std::span<const uint8_t> AsBlob(int column) const;

 private:
  [[noreturn]] void Fail(const char* what) const;

  sqlite3* FDb;
  sqlite3_stmt* FStmt = nullptr;
  std::string FSql;
  std::vector<std::string> FColumns;
};

}  // namespace quillmere
