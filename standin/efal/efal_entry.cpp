// The exported entry points of our EFAL library.  Each looks up its session
// and objects by handle and answers with the interface's failure value (0,
// -1, false) for anything it cannot do; nothing is raised across the border.
#include <mutex>

#include "standin/efal/standin_efal.h"

using namespace efal_standin;

namespace {

// Guards the session registry, the handle counter and everything reached through a session; the
// entry points take it before looking up a session.
std::mutex registryLock;
std::map<Handle, std::unique_ptr<Session>> sessions;
// One counter serves sessions, metadata, tables and statements alike and is raised before use, so
// the first handle is 1 and 0 can stand for failure.
Handle lastHandle = 0;

Handle NewHandle() { return ++lastHandle; }

using tabengine::Find;

Session* FindSession(Handle h) { return Find(sessions, h); }

// A null pointer reads as empty text, so optional arguments such as a metadata value or a coordSys
// may be null.
std::u16string_view View(const char16_t* text) {
  return text ? std::u16string_view(text) : std::u16string_view();
}

// Runs body on the session's variable called name; false when there is none.
template <typename Body>
bool WithVariable(EFALHANDLE session, const char16_t* name, Body body) {
  // The lock is held while body runs, so a value cannot change under an insert that is reading it.
  std::lock_guard<std::mutex> lock(registryLock);
  Session* s = FindSession(session);
  if (!s || !name) return false;
  Variable* variable = s->FindVariable(name);
  return variable && body(variable->value);
}

EFALHANDLE NewMetadata(EFALHANDLE session, const char16_t* alias, const char16_t* path, Ellis::MICHARSET charset,
                       bool nativeX) {
  std::lock_guard<std::mutex> lock(registryLock);
  Session* s = FindSession(session);
  // The classic layout cannot carry UTF-8 or UTF-16; an extended table with
  // either is refused when it is created.
  bool known = FindCharset(charset) || (nativeX && (charset == Ellis::MICharsetUTF8 || charset == Ellis::MICharsetUTF16));
  // The charset is checked before the session is found, but an unknown session gets no error text
  // because there is no session to hold it.
  if (!s) return 0;
  s->lastError.clear();
  // The error is set even if alias or path is also missing; with a known charset, a null or empty
  // alias or path fails with lastError left empty.
  if (!known) s->lastError = Utf8ToUtf16("no TAB character set has the number " + std::to_string(charset));
  if (!alias || !path || !*alias || !*path || !known) return 0;
  auto m = std::make_unique<TableMetadata>();
  m->alias = alias;
  m->path = path;
  m->charset = charset;
  m->nativeX = nativeX;
  Handle h = NewHandle();
  s->metadata.emplace(h, std::move(m));
  return h;
}

// Erasing a handle that is not there does nothing.
void ReleaseStatement(Session& s, Handle h) { s.statements.erase(h); }

}  // namespace

#define EFAL_EXPORT extern "C" __attribute__((visibility("default")))

EFAL_EXPORT EFALHANDLE EFAL_InitializeSession(EFALResourceStringCallback) {
  // RegisterDrivers runs on every call, outside the lock.
  tabengine::RegisterDrivers();
  std::lock_guard<std::mutex> lock(registryLock);
  Handle h = NewHandle();
  sessions.emplace(h, std::make_unique<Session>());
  return h;
}

EFAL_EXPORT void EFAL_DestroySession(EFALHANDLE session) {
  // The session leaves the registry under the lock, but is torn down after the lock is released,
  // when s goes out of scope.
  std::unique_ptr<Session> s;
  {
    std::lock_guard<std::mutex> lock(registryLock);
    auto it = sessions.find(session);
    if (it == sessions.end()) return;
    s = std::move(it->second);
    sessions.erase(it);
  }
  // Statements first: they hold the tables they insert into.
  s->statements.clear();
  // Each table is closed explicitly; a failure is not reported, because the session and its
  // lastError go away with it.
  for (auto& [h, table] : s->tables) table->Close();
}

EFAL_EXPORT EFALHANDLE EFAL_CreateNativeTableMetadata(EFALHANDLE session, const char16_t* alias,
                                                      const char16_t* tablePath, Ellis::MICHARSET charset) {
  return NewMetadata(session, alias, tablePath, charset, false);
}

// Extended tables are written in the classic layout, which every character
// set but UTF-8 and UTF-16 allows.
EFAL_EXPORT EFALHANDLE EFAL_CreateNativeXTableMetadata(EFALHANDLE session, const char16_t* alias,
                                                       const char16_t* tablePath, Ellis::MICHARSET charset) {
  return NewMetadata(session, alias, tablePath, charset, true);
}

EFAL_EXPORT void EFAL_DestroyTableMetadata(EFALHANDLE session, EFALHANDLE metadata) {
  std::lock_guard<std::mutex> lock(registryLock);
  if (Session* s = FindSession(session)) s->metadata.erase(metadata);
}

EFAL_EXPORT void EFAL_SetMetadata(EFALHANDLE session, EFALHANDLE metadata, const char16_t* key,
                                  const char16_t* value) {
  std::lock_guard<std::mutex> lock(registryLock);
  Session* s = FindSession(session);
  TableMetadata* m = s ? Find(s->metadata, metadata) : nullptr;
  if (!m || !key) return;
  // Keys are compared with SameName. A key given again replaces its value in place and keeps its
  // position. A null value is stored as empty text.
  for (auto& [k, v] : m->keys) {
    if (SameName(k, key)) {
      v = View(value);
      return;
    }
  }
  m->keys.emplace_back(key, View(value));
}

EFAL_EXPORT void EFAL_AddColumn(EFALHANDLE session, EFALHANDLE metadata, const char16_t* columnName,
                                Ellis::ALLTYPE_TYPE type, bool, uint32_t width, uint32_t decimals,
                                const char16_t* coordSys) {
  std::lock_guard<std::mutex> lock(registryLock);
  Session* s = FindSession(session);
  TableMetadata* m = s ? Find(s->metadata, metadata) : nullptr;
  // The unnamed nullable flag is ignored.
  if (!m) return;
  // A column the table cannot take is kept and refused by CreateTable.
  m->columns.push_back(Column{std::u16string(View(columnName)), type, width, decimals, std::u16string(View(coordSys))});
}

EFAL_EXPORT EFALHANDLE EFAL_CreateTable(EFALHANDLE session, EFALHANDLE metadata) {
  std::lock_guard<std::mutex> lock(registryLock);
  Session* s = FindSession(session);
  TableMetadata* m = s ? Find(s->metadata, metadata) : nullptr;
  if (!m) return 0;
  // Cleared first so that the only error text left after this call is the one from
  // CreateGDALTable.
  s->lastError.clear();
  std::shared_ptr<Table> table = CreateGDALTable(*m, s->lastError);
  if (!table) return 0;
  Handle h = NewHandle();
  s->tables.emplace(h, std::move(table));
  return h;
}

EFAL_EXPORT bool EFAL_BeginWriteAccess(EFALHANDLE session, EFALHANDLE table) {
  std::lock_guard<std::mutex> lock(registryLock);
  Session* s = FindSession(session);
  Table* t = s ? Find(s->tables, table) : nullptr;
  // A table without a layer cannot be opened for writing.
  if (!t || !t->layer()) return false;
  t->writable = true;
  return true;
}

EFAL_EXPORT void EFAL_EndAccess(EFALHANDLE session, EFALHANDLE table) {
  std::lock_guard<std::mutex> lock(registryLock);
  Session* s = FindSession(session);
  Table* t = s ? Find(s->tables, table) : nullptr;
  // A table without a layer has nothing to flush or sync.
  if (!t || !t->layer()) return;
  t->writable = false;
  // Every row given is written before the files are brought up to date.
  if (!t->engine->Flush()) t->failed = true;
  tabengine::QuietGDAL quiet;
  // The last GDAL error type also catches failures that GDAL reported without an error code from
  // the sync.
  if (OGR_L_SyncToDisk(t->layer()) != OGRERR_NONE || CPLGetLastErrorType() >= CE_Failure) t->failed = true;
}

EFAL_EXPORT void EFAL_CloseTable(EFALHANDLE session, EFALHANDLE table) {
  std::lock_guard<std::mutex> lock(registryLock);
  Session* s = FindSession(session);
  if (!s) return;
  auto it = s->tables.find(table);
  if (it == s->tables.end()) return;
  // CloseTable gives no answer; why the table could not be completed is the
  // session's last error.
  s->lastError.clear();
  // Close runs before failed is read, so a failure during closing is reported too.
  it->second->Close();
  if (it->second->failed) s->lastError = Utf8ToUtf16(it->second->engine->failure);
  // A prepared statement holds its table through a shared_ptr, so the table outlives its handle
  // until that statement is disposed.
  s->tables.erase(it);
}

EFAL_EXPORT bool EFAL_CreateVariable(EFALHANDLE session, const char16_t* name) {
  std::lock_guard<std::mutex> lock(registryLock);
  Session* s = FindSession(session);
  // A name whose VariableKey is empty is refused.
  if (!s || !name || VariableKey(name).empty()) return false;
  // try_emplace leaves an existing variable alone, so creating the same name twice fails and keeps
  // the first value.
  auto [it, added] = s->variables.try_emplace(std::u16string(name), nullptr);
  if (!added) return false;
  // Shared ownership lets a prepared statement keep the variable after it is dropped.
  it->second = std::make_shared<Variable>();
  return true;
}

EFAL_EXPORT void EFAL_DropVariable(EFALHANDLE session, const char16_t* name) {
  std::lock_guard<std::mutex> lock(registryLock);
  Session* s = FindSession(session);
  if (!s || !name) return;
  auto it = s->variables.find(View(name));
  if (it == s->variables.end()) return;
  // A statement that still refers to it keeps the value it held.
  s->variables.erase(it);
  // ForgetRecentNames is called after every drop.
  s->ForgetRecentNames();
}

EFAL_EXPORT bool EFAL_SetVariableValueBoolean(EFALHANDLE session, const char16_t* name, bool value) {
  return WithVariable(session, name, [&](Value& v) {
    v.kind = Value::Boolean;
    v.boolean = value;
    return true;
  });
}

EFAL_EXPORT bool EFAL_SetVariableValueDate(EFALHANDLE session, const char16_t* name, EFALDATE value) {
  return WithVariable(session, name, [&](Value& v) {
    v.kind = Value::Date;
    // A date carries zero time fields and a time carries zero date fields, so the kind, not the
    // fields, tells them apart.
    v.when = tabengine::DateTime{value.year, value.month, value.day, 0, 0, 0, 0};
    return true;
  });
}

EFAL_EXPORT bool EFAL_SetVariableValueDateTime(EFALHANDLE session, const char16_t* name, EFALDATETIME value) {
  return WithVariable(session, name, [&](Value& v) {
    v.kind = Value::DateTime;
    v.when = tabengine::DateTime{value.year,   value.month,  value.day,        value.hour,
                                 value.minute, value.second, value.millisecond};
    return true;
  });
}

EFAL_EXPORT bool EFAL_SetVariableValueTime(EFALHANDLE session, const char16_t* name, EFALTIME value) {
  return WithVariable(session, name, [&](Value& v) {
    v.kind = Value::Time;
    v.when = tabengine::DateTime{0, 0, 0, value.hour, value.minute, value.second, value.millisecond};
    return true;
  });
}

EFAL_EXPORT bool EFAL_SetVariableValueDouble(EFALHANDLE session, const char16_t* name, double value) {
  return WithVariable(session, name, [&](Value& v) {
    v.kind = Value::Double;
    v.number = value;
    return true;
  });
}

// All three integer widths are widened to int64_t and share the one Integer kind.
static bool SetInteger(EFALHANDLE session, const char16_t* name, int64_t value) {
  return WithVariable(session, name, [&](Value& v) {
    v.kind = Value::Integer;
    v.integer = value;
    return true;
  });
}

EFAL_EXPORT bool EFAL_SetVariableValueInt16(EFALHANDLE session, const char16_t* name, int16_t value) {
  return SetInteger(session, name, value);
}

EFAL_EXPORT bool EFAL_SetVariableValueInt32(EFALHANDLE session, const char16_t* name, int32_t value) {
  return SetInteger(session, name, value);
}

EFAL_EXPORT bool EFAL_SetVariableValueInt64(EFALHANDLE session, const char16_t* name, int64_t value) {
  return SetInteger(session, name, value);
}

EFAL_EXPORT bool EFAL_SetVariableValueString(EFALHANDLE session, const char16_t* name, const char16_t* value) {
  // A null text is refused rather than stored as empty, unlike a null coordSys for a geometry.
  if (!value) return false;
  return WithVariable(session, name, [&](Value& v) {
    v.kind = Value::Text;
    v.text = value;
    return true;
  });
}

EFAL_EXPORT bool EFAL_SetVariableValueStyle(EFALHANDLE session, const char16_t* name, const char16_t* style) {
  // The clause is converted before any lock is taken; text that does not convert fails the call
  // and leaves the variable's value as it was.
  std::optional<std::string> ogr = style ? StyleClauseToOGR(style) : std::nullopt;
  if (!ogr) return false;
  return WithVariable(session, name, [&](Value& v) {
    v.kind = Value::Style;
    v.bytes = std::move(*ogr);
    return true;
  });
}

EFAL_EXPORT bool EFAL_SetVariableValueGeometry(EFALHANDLE session, const char16_t* name, uint32_t size,
                                               const char* bytes, const char16_t* coordSys) {
  // A null pointer is accepted only with size 0 and then stores empty bytes; otherwise size bytes
  // are copied as given, zero bytes included.
  if (!bytes && size) return false;
  return WithVariable(session, name, [&](Value& v) {
    v.kind = Value::Geometry;
    v.bytes.assign(bytes ? bytes : "", size);
    v.text = View(coordSys);
    return true;
  });
}

EFAL_EXPORT EFALHANDLE EFAL_Prepare(EFALHANDLE session, const char16_t* statement) {
  std::lock_guard<std::mutex> lock(registryLock);
  Session* s = FindSession(session);
  if (!s || !statement) return 0;
  std::optional<ParsedInsert> parsed = ParseInsert(statement);
  if (!parsed) return 0;
  std::shared_ptr<Table> table;
  // The loop does not stop at a match, so when several tables share the alias, the last one
  // visited is used.
  for (auto& [h, t] : s->tables)
    if (SameName(t->alias, parsed->table)) table = t;
  if (!table || !table->layer()) return 0;
  auto prepared = std::make_unique<Statement>();
  prepared->table = table;
  // used refuses a statement that names one column twice, as in insert into T (a, a) values (@x,
  // @y); an unknown column or variable also gives 0.
  std::vector<bool> used(table->columns.size());
  for (size_t i = 0; i < parsed->columns.size(); ++i) {
    size_t column = 0;
    while (column < table->columns.size() && !SameName(table->columns[column].name, parsed->columns[i])) ++column;
    // Variables are found by their exact text including the '@' that VariableName keeps, so a
    // variable must be created under that full name; columns go through SameName instead.
    auto variable = s->variables.find(std::u16string_view(parsed->variables[i]));
    if (column == table->columns.size() || used[column] || variable == s->variables.end()) return 0;
    used[column] = true;
    // The binding keeps the variable's shared_ptr, so dropping the variable later leaves the
    // binding with the value it held.
    prepared->bindings.push_back({column, variable->second});
  }
  // The feature is made once, when the statement is prepared.
  prepared->feature = table->engine->NewFeature();
  Handle h = NewHandle();
  s->statements.emplace(h, std::move(prepared));
  return h;
}

EFAL_EXPORT int32_t EFAL_ExecuteInsert(EFALHANDLE session, EFALHANDLE statement) {
  std::lock_guard<std::mutex> lock(registryLock);
  Session* s = FindSession(session);
  Statement* prepared = s ? Find(s->statements, statement) : nullptr;
  if (!prepared) return -1;
  s->lastError.clear();
  // On failure InsertRow puts its reason in lastError; success counts as one row.
  return InsertRow(*prepared, s->lastError) ? 1 : -1;
}

EFAL_EXPORT const char16_t* EFAL_GetLastError(EFALHANDLE session) {
  std::lock_guard<std::mutex> lock(registryLock);
  Session* s = FindSession(session);
  // The pointer is into the session's own lastError and stays valid only until a call that clears
  // or sets that text, or until the session is destroyed. An unknown session gets a static empty
  // text.
  return s ? s->lastError.c_str() : u"";
}

EFAL_EXPORT void EFAL_DisposeStmt(EFALHANDLE session, EFALHANDLE statement) {
  std::lock_guard<std::mutex> lock(registryLock);
  if (Session* s = FindSession(session)) ReleaseStatement(*s, statement);
}

EFAL_EXPORT int32_t EFAL_Insert(EFALHANDLE session, const char16_t* statement) {
  // Each of the three calls takes the lock on its own, so another thread can use the session
  // between them.
  EFALHANDLE prepared = EFAL_Prepare(session, statement);
  if (!prepared) return -1;
  int32_t rows = EFAL_ExecuteInsert(session, prepared);
  // The statement is disposed even when the insert fails.
  EFAL_DisposeStmt(session, prepared);
  return rows;
}
