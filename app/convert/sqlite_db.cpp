/*
 * Implements the read-only SQLite wrapper. Open checks that the name is an existing regular file,
 * then opens it through the read-ahead VFS, with an optional interrupt flag that a progress
 * handler polls. TSQLiteQuery prepares one statement on an open connection and caches its column
 * names for case-insensitive lookup. Every failure becomes an ESQLiteError that carries SQLite's
 * message and, for statements, the SQL text.
 */
#include "app/convert/sqlite_db.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "app/convert/sqlite_readahead.h"

namespace quillmere {

void TSQLiteDatabase::Open(const std::string& fileName) {
  // Closing first means a failed Open leaves the object closed rather than still on the previous
  // file.
  Close();
  // Without SQLITE_OPEN_CREATE a missing file is refused, not created. A
  // relative name that looks like a URI is anchored so it stays a plain path.
  std::string path = fileName;
  // For example "file:x.gpkg" becomes "./file:x.gpkg".
  if (path.rfind("file:", 0) == 0) path = "./" + path;
  struct stat st{};
  // stat reports a missing file with the errno text before SQLite sees the path, so
  // sqlite3_open_v2 is only reached for names that exist.
  if (::stat(path.c_str(), &st) != 0)
    throw ESQLiteError("Cannot open database \"" + fileName + "\": " + std::strerror(errno));
  // Directories and other non-regular entries are refused here.
  if (!S_ISREG(st.st_mode)) throw ESQLiteError("Cannot open database \"" + fileName + "\": not a file");
  // The run keeps no memory statistics: they cost a lock on every allocation.
  // Only possible before SQLite's first use; later it changes nothing.
  static const bool configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)configured;
  sqlite3* db = nullptr;
  // With NOMUTEX the connection is not serialized, so it must be used by one thread at a time; a
  // null VFS name from ReadAheadVfsName makes SQLite use its default VFS.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, ReadAheadVfsName());
  if (rc != SQLITE_OK) {
    // On failure db may still be non-null and then holds the detailed message; sqlite3_close
    // accepts null.
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw ESQLiteError("Cannot open database \"" + fileName + "\": " + msg);
  }
  FDb = db;
  FFileName = fileName;
  if (FInterrupt) {
    // The handler runs every 10000 virtual-machine instructions; returning 1 makes the running
    // step fail with SQLITE_INTERRUPT, which Next then raises through Fail.
    sqlite3_progress_handler(
        FDb, 10000, [](void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; },
        const_cast<std::atomic<bool>*>(FInterrupt));
  }
}

void TSQLiteDatabase::Close() noexcept {
  if (FDb) {
    // sqlite3_close_v2 defers freeing the handle until every statement on it is finalized.
    sqlite3_close_v2(FDb);
    FDb = nullptr;
  }
  FFileName.clear();
}

TSQLiteQuery::TSQLiteQuery(TSQLiteDatabase& db, std::string_view sql) : FDb(db.Handle()), FSql(sql) {
  if (!FDb) throw ESQLiteError("No database is open for the statement: " + FSql);
  // Only the first statement in FSql is compiled; any text after it is ignored, since no tail
  // pointer is asked for.
  if (sqlite3_prepare_v2(FDb, FSql.data(), static_cast<int>(FSql.size()), &FStmt, nullptr) != SQLITE_OK) {
    std::string msg = sqlite3_errmsg(FDb);
    // Prepare may leave FStmt null, and finalizing null does nothing.
    sqlite3_finalize(FStmt);
    FStmt = nullptr;
    throw ESQLiteError(msg + " in \"" + FSql + "\" on " + db.FileName());
  }
  const int n = sqlite3_column_count(FStmt);
  FColumns.reserve(static_cast<size_t>(n));
  // Names are read once here so that FindColumn needs no SQLite call per lookup; a null name is
  // stored as empty.
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(FStmt, i);
    FColumns.emplace_back(name ? name : "");
  }
}

TSQLiteQuery::~TSQLiteQuery() { sqlite3_finalize(FStmt); }

void TSQLiteQuery::Fail(const char* what) const {
  throw ESQLiteError(std::string(what) + ": " + sqlite3_errmsg(FDb) + " in \"" + FSql + "\"");
}

bool TSQLiteQuery::Next() {
  const int rc = sqlite3_step(FStmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code, including SQLITE_INTERRUPT from the progress handler, raises; Fail never
  // returns, so no value is needed here.
  Fail("Reading failed");
}

int64_t TSQLiteQuery::ScalarInteger() { return Next() ? AsInteger(0) : 0; }

int TSQLiteQuery::FindColumn(std::string_view name) const {
  for (size_t i = 0; i < FColumns.size(); ++i) {
    const std::string& c = FColumns[i];
    // Sizes are compared first so that matches are whole names only: "osid" does not match
    // "osid2".
    if (c.size() == name.size() && sqlite3_strnicmp(c.data(), name.data(), static_cast<int>(name.size())) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

int TSQLiteQuery::ColumnIndex(std::string_view name, std::string_view tableName) const {
  const int i = FindColumn(name);
  if (i < 0)
    throw ESQLiteError("Column \"" + std::string(name) + "\" not found in table " + std::string(tableName));
  return i;
}

bool TSQLiteQuery::IsNull(int column) const { return sqlite3_column_type(FStmt, column) == SQLITE_NULL; }

std::string_view TSQLiteQuery::AsText(int column) const {
  // The text pointer is fetched before the byte count so that the count is that of the converted
  // text.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, column));
  if (!p) return {};
  return {p, static_cast<size_t>(sqlite3_column_bytes(FStmt, column))};
}

int64_t TSQLiteQuery::AsInteger(int column) const { return sqlite3_column_int64(FStmt, column); }

double TSQLiteQuery::AsFloat(int column) const { return sqlite3_column_double(FStmt, column); }

bool TSQLiteQuery::AsBoolean(int column) const {
  // Text values fall to the default branch and are converted as numbers, so "2" is true and "abc"
  // is false.
  switch (sqlite3_column_type(FStmt, column)) {
    case SQLITE_NULL: return false;
    case SQLITE_INTEGER: return sqlite3_column_int64(FStmt, column) != 0;
    default: return sqlite3_column_double(FStmt, column) != 0.0;
  }
}

std::span<const uint8_t> TSQLiteQuery::AsBlob(int column) const {
  // A zero-length blob also gives a null pointer, and so an empty span.
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(FStmt, column));
  if (!p) return {};
  return {p, static_cast<size_t>(sqlite3_column_bytes(FStmt, column))};
}

}  // namespace quillmere
