/*
 * Registers a VFS that forwards every call to SQLite's default VFS but keeps a 512 KiB read window
 * for the main database file of read-only connections. Open places the real file right after the
 * wrapper struct in the one allocation SQLite makes of szOsFile bytes. Read serves a request from
 * the window when it lies inside it, refills the window when reading proceeds in order, and
 * otherwise reads straight through. Writes, truncation, locks, file controls and WAL shared-memory
 * locks and barriers empty the window first. Registration happens once, on the first call to
 * ReadAheadVfsName.
 */
#include "app/convert/sqlite_readahead.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quillmere {

namespace {

// Requests of this size or larger bypass the window.
constexpr int kWindowSize = 512 * 1024;
constexpr char kName[] = "quillmere-readahead";

// Set by Register; every call this layer does not handle itself is forwarded here.
sqlite3_vfs* gReal = nullptr;  // the default layer everything goes to
// Registered as a non-default VFS, so only connections that name it use it.
sqlite3_vfs gLayer;

struct TReadAheadFile {
  sqlite3_file Base;  // first, so SQLite's pointer is ours
  // Points into the same allocation, just past this struct.
  sqlite3_file* Real;
  unsigned char* Window;  // null for files that are not read ahead
  // File offset of Window[0]; WindowLength bytes from there are valid, and 0 means the window is
  // empty.
  sqlite3_int64 WindowStart;
  int WindowLength;
  sqlite3_int64 NextOffset;  // where the last read ended
};

// Valid because Base is the first member and SQLite hands over an allocation sized for the whole
// struct plus the real file.
TReadAheadFile* Of(sqlite3_file* f) { return reinterpret_cast<TReadAheadFile*>(f); }
sqlite3_file* RealOf(sqlite3_file* f) { return Of(f)->Real; }
// Only the length is reset; the buffer is kept for the next refill.
void DropWindow(sqlite3_file* f) { Of(f)->WindowLength = 0; }

int Close(sqlite3_file* f) {
  TReadAheadFile* p = Of(f);
  // The window is freed whether or not the real file has methods to close.
  const int rc = p->Real->pMethods ? p->Real->pMethods->xClose(p->Real) : SQLITE_OK;
  std::free(p->Window);
  p->Window = nullptr;
  return rc;
}

int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  TReadAheadFile* p = Of(f);
  sqlite3_file* real = p->Real;
  const sqlite3_int64 windowEnd = p->WindowStart + p->WindowLength;
  // A hit needs the whole request inside the window: a window of 524288 bytes from 1000 serves
  // 4096 bytes at offset 8192 by copying from Window + 7192.
  if (p->Window && offset >= p->WindowStart && offset + amount <= windowEnd) {
    std::memcpy(buffer, p->Window + (offset - p->WindowStart), static_cast<size_t>(amount));
    p->NextOffset = offset + amount;
    return SQLITE_OK;
  }
  // Read ahead only where the file is being read in order: right after the
  // last read, or just past the window.
  const bool inOrder = offset == p->NextOffset || (p->WindowLength > 0 && offset >= windowEnd &&
                                                   offset < windowEnd + kWindowSize);
  // NextOffset is updated on every miss, refilled or not, so the next call can tell whether
  // reading continues in order.
  p->NextOffset = offset + amount;
  // The refill reads from the requested offset, so the new window starts exactly at the request.
  if (p->Window && inOrder && amount < kWindowSize) {
    sqlite3_int64 size = 0;
    // A request reaching past end of file is left to the real file, so the short-read result it
    // gives stays the real file's.
    if (real->pMethods->xFileSize(real, &size) == SQLITE_OK && size - offset >= amount) {
      // The window stops at end of file: with a size of 600000 and an offset of 300000 it holds
      // 300000 bytes.
      const int length = static_cast<int>(std::min<sqlite3_int64>(kWindowSize, size - offset));
      // Emptied before the read so that a failed refill leaves no stale window.
      p->WindowLength = 0;
      if (real->pMethods->xRead(real, p->Window, length, offset) == SQLITE_OK) {
        p->WindowStart = offset;
        p->WindowLength = length;
        std::memcpy(buffer, p->Window, static_cast<size_t>(amount));
        return SQLITE_OK;
      }
    }
  }
  // Misses that are out of order, too large or whose refill failed read straight into the caller's
  // buffer.
  return real->pMethods->xRead(real, buffer, amount, offset);
}

int Write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
  // Writes and truncation change the bytes beneath the window, so it is emptied before they are
  // passed on.
  DropWindow(f);
  return RealOf(f)->pMethods->xWrite(RealOf(f), buffer, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  DropWindow(f);
  return RealOf(f)->pMethods->xTruncate(RealOf(f), size);
}
int Sync(sqlite3_file* f, int flags) { return RealOf(f)->pMethods->xSync(RealOf(f), flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return RealOf(f)->pMethods->xFileSize(RealOf(f), size); }
// Every change of lock level empties the window, so bytes read in one transaction are not served
// in a later one.
int Lock(sqlite3_file* f, int level) {
  DropWindow(f);
  return RealOf(f)->pMethods->xLock(RealOf(f), level);
}
int Unlock(sqlite3_file* f, int level) {
  DropWindow(f);
  return RealOf(f)->pMethods->xUnlock(RealOf(f), level);
}
int CheckReservedLock(sqlite3_file* f, int* out) {
  return RealOf(f)->pMethods->xCheckReservedLock(RealOf(f), out);
}
// The window is emptied for every file control, whatever its op.
int FileControl(sqlite3_file* f, int op, void* arg) {
  DropWindow(f);
  return RealOf(f)->pMethods->xFileControl(RealOf(f), op, arg);
}
int SectorSize(sqlite3_file* f) { return RealOf(f)->pMethods->xSectorSize(RealOf(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return RealOf(f)->pMethods->xDeviceCharacteristics(RealOf(f)); }
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return RealOf(f)->pMethods->xShmMap(RealOf(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  DropWindow(f);  // a read transaction in WAL mode begins or ends
  return RealOf(f)->pMethods->xShmLock(RealOf(f), offset, n, flags);
}
// A memory barrier empties the window in the same way as a shared-memory lock.
void ShmBarrier(sqlite3_file* f) {
  DropWindow(f);
  RealOf(f)->pMethods->xShmBarrier(RealOf(f));
}
int ShmUnmap(sqlite3_file* f, int deleteFlag) { return RealOf(f)->pMethods->xShmUnmap(RealOf(f), deleteFlag); }

// Version 2 of the methods: no memory-mapped reads through this layer.
const sqlite3_io_methods kMethods = {2,        Close,    Read,     Write,      Truncate,          Sync,
                                     FileSize, Lock,     Unlock,   CheckReservedLock, FileControl, SectorSize,
                                     DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, nullptr,
                                     nullptr};

// The real file's storage is the tail of the same allocation: p + 1 points just past
// TReadAheadFile.
int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  TReadAheadFile* p = Of(f);
  // Base.pMethods stays null until success, so SQLite does not call Close on a file whose open
  // failed.
  p->Base.pMethods = nullptr;
  p->Real = reinterpret_cast<sqlite3_file*>(p + 1);
  p->Window = nullptr;
  p->WindowStart = 0;
  p->WindowLength = 0;
  // -1 matches no offset and the window is empty, so the first read always passes through;
  // read-ahead can start from the read that follows it.
  p->NextOffset = -1;
  const int rc = gReal->xOpen(gReal, name, p->Real, flags, outFlags);
  // On failure the real open's code is returned, with Base.pMethods still null.
  if (rc != SQLITE_OK || !p->Real->pMethods) return rc;
  // Only the main database file of a read-only connection is read ahead.
  if ((flags & SQLITE_OPEN_MAIN_DB) && (flags & SQLITE_OPEN_READONLY) && p->Real->pMethods->iVersion >= 2)
    p->Window = static_cast<unsigned char*>(std::malloc(kWindowSize));
  if (p->Real->pMethods->iVersion < 2) {
    // Without shared-memory methods to pass on, the file is not wrapped at all.
    std::free(p->Window);
    p->Window = nullptr;
  }
  // A null Window, whether from an unsuited file or a failed malloc, turns off read-ahead only;
  // every other call is still forwarded.
  p->Base.pMethods = &kMethods;
  return SQLITE_OK;
}

// Every VFS-level call other than xOpen goes straight to the default VFS.
int Delete(sqlite3_vfs*, const char* name, int syncDir) { return gReal->xDelete(gReal, name, syncDir); }
int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return gReal->xAccess(gReal, name, flags, out); }
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return gReal->xFullPathname(gReal, name, n, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return gReal->xDlOpen(gReal, name); }
void DlError(sqlite3_vfs*, int n, char* out) { gReal->xDlError(gReal, n, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return gReal->xDlSym(gReal, handle, symbol); }
void DlClose(sqlite3_vfs*, void* handle) { gReal->xDlClose(gReal, handle); }
int Randomness(sqlite3_vfs*, int n, char* out) { return gReal->xRandomness(gReal, n, out); }
int Sleep(sqlite3_vfs*, int microseconds) { return gReal->xSleep(gReal, microseconds); }
int CurrentTime(sqlite3_vfs*, double* out) { return gReal->xCurrentTime(gReal, out); }
// Only xGetLastError is checked for null at the call; Register checks xCurrentTimeInt64.
int GetLastError(sqlite3_vfs*, int n, char* out) { return gReal->xGetLastError ? gReal->xGetLastError(gReal, n, out) : 0; }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return gReal->xCurrentTimeInt64(gReal, out); }

const char* Register() {
  // TSQLiteDatabase::Open makes its sqlite3_config call before it asks for this name, so that call
  // comes before this initialization; any failure here gives null and thus the default VFS.
  if (sqlite3_initialize() != SQLITE_OK) return nullptr;
  gReal = sqlite3_vfs_find(nullptr);
  // Version 2 of the VFS is needed for xCurrentTimeInt64, which CurrentTimeInt64 forwards without
  // a check.
  if (!gReal || gReal->iVersion < 2 || !gReal->xCurrentTimeInt64) return nullptr;
  gLayer = sqlite3_vfs{};
  gLayer.iVersion = 2;
  // Room for the wrapper followed by the real file, as Open lays them out.
  gLayer.szOsFile = static_cast<int>(sizeof(TReadAheadFile)) + gReal->szOsFile;
  gLayer.mxPathname = gReal->mxPathname;
  gLayer.zName = kName;
  gLayer.xOpen = Open;
  gLayer.xDelete = Delete;
  gLayer.xAccess = Access;
  gLayer.xFullPathname = FullPathname;
  gLayer.xDlOpen = DlOpen;
  gLayer.xDlError = DlError;
  gLayer.xDlSym = DlSym;
  gLayer.xDlClose = DlClose;
  gLayer.xRandomness = Randomness;
  gLayer.xSleep = Sleep;
  gLayer.xCurrentTime = CurrentTime;
  gLayer.xGetLastError = GetLastError;
  gLayer.xCurrentTimeInt64 = CurrentTimeInt64;
  // 0 keeps SQLite's default VFS as the default.
  return sqlite3_vfs_register(&gLayer, 0) == SQLITE_OK ? kName : nullptr;
}

}  // namespace

const char* ReadAheadVfsName() {
  // A function-local static runs Register once, even with concurrent first callers, and a failure
  // stays remembered as null.
  static const char* const name = Register();
  return name;
}

}  // namespace quillmere
