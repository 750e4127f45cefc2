// The files of the tables the engine writes, held in pages in memory.
//
// GDAL's MapInfo driver seeks before nearly every read and write of a few
// bytes; through GDAL's stdio files each row of a table cost about ten system
// calls (seeks, 4 KB reads to refill stdio's buffer, one-record writes).  The
// driver opens a table's files under BufferedName(path) instead: a handler of
// our own keeps the pages last used in memory and writes them back when they
// are pushed out or the file is closed.  Each file keeps at most kPages
// pages, so a table costs a fixed amount of memory whatever its length.
//
// Everything GDAL sees is as with a plain file: a read after a write gives
// what was written, a write beyond the end leaves zeros between, the size is
// the end of the last byte written.  Two handles of one file share its pages.
// Pages go back to disk oldest first, each with the dirty pages beside it.
// A page that cannot be written back makes that write fail (the driver
// reports it) or, at closing, is kept as the file's write failure, which
// TakeWriteFailure hands to the table.
#include <cpl_vsi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "standin/tabengine/tabengine.h"

namespace tabengine {

namespace {

// GDAL keeps the pointer, not a copy.
constexpr const char kPrefix[] = "/vsitabengine/";
// The driver's blocks are 512 bytes, and it comes back to its index blocks
// all over the .map: small pages keep many of them in little memory.
constexpr size_t kPageSize = 4096;
constexpr uint32_t kPages = 4096;  // 16 MB a file at most
// Neighbouring pages go back to disk together, in one call.
constexpr uint32_t kPagesAWrite = 64;
constexpr uint32_t kNone = UINT32_MAX;

struct Page {
  uint64_t index = 0;
  uint32_t newer = kNone, older = kNone;  // in the order of their last use
  bool dirty = false;
  std::unique_ptr<char[]> bytes;
};

struct File {
  std::string path;
  int fd = -1;
  int handles = 0;
  uint64_t size = 0;      // as the handles see it
  uint64_t diskSize = 0;  // as far as the file on disk holds bytes
  std::vector<Page> pages;
  std::unordered_map<uint64_t, uint32_t> slots;  // page index -> its place in pages
  std::vector<uint32_t> free;                    // places of pages dropped by a truncation
  uint32_t newest = kNone, oldest = kNone;
  uint32_t last = kNone;                         // the page of the last call
  std::mutex lock;

  void Unlink(uint32_t slot) {
    Page& p = pages[slot];
    (p.newer == kNone ? newest : pages[p.newer].older) = p.older;
    (p.older == kNone ? oldest : pages[p.older].newer) = p.newer;
    p.newer = p.older = kNone;
  }
  void MakeNewest(uint32_t slot) {
    Page& p = pages[slot];
    p.older = newest;
    p.newer = kNone;
    if (newest != kNone) pages[newest].newer = slot;
    newest = slot;
    if (oldest == kNone) oldest = slot;
  }

  // The dirty page at slot and those beside it (contiguous and dirty) written
  // back in one call; false with errno set when the system refuses it.
  bool WriteBack(uint32_t slot) {
    if (!pages[slot].dirty) return true;
    const uint64_t index = pages[slot].index;
    auto dirtyAt = [&](uint64_t i) -> uint32_t {
      auto it = slots.find(i);
      return it != slots.end() && pages[it->second].dirty ? it->second : kNone;
    };
    uint64_t first = index;
    while (first > 0 && index - first < kPagesAWrite / 2 && dirtyAt(first - 1) != kNone) --first;
    std::vector<uint32_t> run;
    for (uint64_t i = first; run.size() < kPagesAWrite; ++i) {
      const uint32_t s = i == index ? slot : dirtyAt(i);
      if (s == kNone) break;
      run.push_back(s);
    }
    return WriteRun(run);
  }

  // Writes the pages of run, one after another in the file, in one call.
  bool WriteRun(const std::vector<uint32_t>& run) {
    const uint64_t start = pages[run.front()].index * kPageSize;
    const uint64_t end = std::min<uint64_t>(size, (pages[run.back()].index + 1) * kPageSize);
    std::vector<iovec> pieces;
    for (uint32_t s : run) {
      const uint64_t at = pages[s].index * kPageSize;
      pieces.push_back({pages[s].bytes.get(), static_cast<size_t>(std::min<uint64_t>(kPageSize, end - at))});
    }
    uint64_t done = 0;
    size_t piece = 0;
    while (start + done < end) {
      const ssize_t put = ::pwritev(fd, pieces.data() + piece, static_cast<int>(pieces.size() - piece),
                                    static_cast<off_t>(start + done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        if (put == 0) errno = ENOSPC;
        return false;
      }
      done += static_cast<uint64_t>(put);
      // Past the pieces written whole, and into the one written in part.
      for (size_t n = static_cast<size_t>(put); n > 0;) {
        const size_t take = std::min(n, pieces[piece].iov_len);
        pieces[piece].iov_base = static_cast<char*>(pieces[piece].iov_base) + take;
        pieces[piece].iov_len -= take;
        n -= take;
        if (pieces[piece].iov_len == 0) ++piece;
      }
    }
    for (uint32_t s : run) pages[s].dirty = false;
    diskSize = std::max(diskSize, end);
    return true;
  }

  // The page of the given index, read from disk when it is not held; null
  // with errno set when a page pushed out for it cannot be written back or
  // the file cannot be read.
  Page* Get(uint64_t index) {
    if (last != kNone && pages[last].index == index) return &pages[last];
    uint32_t slot;
    if (auto it = slots.find(index); it != slots.end()) {
      slot = it->second;
      Unlink(slot);
      MakeNewest(slot);
      last = slot;
      return &pages[slot];
    }
    if (!free.empty()) {
      slot = free.back();
      free.pop_back();
    } else if (pages.size() < kPages) {
      if (pages.empty()) pages.reserve(kPages);  // the pages never move while held
      slot = static_cast<uint32_t>(pages.size());
      pages.emplace_back();
      pages.back().bytes = std::make_unique<char[]>(kPageSize);
    } else {
      slot = oldest;
      if (!WriteBack(slot)) return nullptr;
      Unlink(slot);
      slots.erase(pages[slot].index);
    }
    Page& page = pages[slot];
    const uint64_t start = index * kPageSize;
    size_t got = 0;
    if (start < diskSize) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kPageSize, diskSize - start));
      while (got < want) {
        const ssize_t n = ::pread(fd, page.bytes.get() + got, want - got, static_cast<off_t>(start + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          free.push_back(slot);
          last = kNone;
          return nullptr;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
      }
    }
    std::memset(page.bytes.get() + got, 0, kPageSize - got);
    page.index = index;
    page.dirty = false;
    slots.emplace(index, slot);
    MakeNewest(slot);
    last = slot;
    return &page;
  }

  // Drops every page from the given byte on (a truncation).
  void DropFrom(uint64_t length) {
    for (auto it = slots.begin(); it != slots.end();) {
      if (it->first * kPageSize >= length) {
        Unlink(it->second);
        free.push_back(it->second);
        it = slots.erase(it);
      } else {
        Page& page = pages[it->second];
        const uint64_t start = page.index * kPageSize;
        if (start + kPageSize > length)
          std::memset(page.bytes.get() + (length - start), 0, kPageSize - static_cast<size_t>(length - start));
        ++it;
      }
    }
    last = kNone;
  }

  // Writes every page back; false with errno set at the first that fails.
  bool WriteBackAll() {
    std::vector<uint32_t> dirty;
    for (const auto& [index, slot] : slots)
      if (pages[slot].dirty) dirty.push_back(slot);
    std::sort(dirty.begin(), dirty.end(), [&](uint32_t a, uint32_t b) { return pages[a].index < pages[b].index; });
    std::vector<uint32_t> run;
    for (size_t i = 0; i < dirty.size(); ++i) {
      if (!run.empty() && (pages[dirty[i]].index != pages[run.back()].index + 1 || run.size() == kPagesAWrite)) {
        if (!WriteRun(run)) return false;
        run.clear();
      }
      run.push_back(dirty[i]);
    }
    return run.empty() || WriteRun(run);
  }
};

struct Handle {
  File* file = nullptr;
  uint64_t position = 0;
  bool eof = false;
  bool writable = false;
  bool append = false;
};

// The open files by name, and the failures noted for them.  Whoever needs
// both locks takes the registry's first and then a file's, never the other
// way round.
struct Registry {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<File>> open;
  std::map<std::string, int> failures;  // file -> the system's error
};

Registry& Files() {
  static Registry* registry = new Registry;  // lives as long as GDAL's handler
  return *registry;
}

void NoteWriteFailure(const std::string& path, int error) {
  Registry& r = Files();
  std::lock_guard<std::mutex> guard(r.lock);
  r.failures.emplace(path, error != 0 ? error : EIO);
}

void* Open(void*, const char* name, const char* access) {
  const std::string mode = access ? access : "r";
  const bool plus = mode.find('+') != std::string::npos;
  const char kind = mode.empty() ? 'r' : mode[0];
  if (kind != 'r' && kind != 'w' && kind != 'a') {
    errno = EINVAL;
    return nullptr;
  }
  const bool writable = kind != 'r' || plus;
  Registry& r = Files();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.open.find(name);
  File* file = it == r.open.end() ? nullptr : it->second.get();
  if (!file) {
    int flags = O_CLOEXEC | (writable ? O_RDWR : O_RDONLY);
    if (kind == 'w') flags |= O_CREAT | O_TRUNC;
    if (kind == 'a') flags |= O_CREAT;
    int fd = ::open(name, flags, 0666);
    // A file that may be written but not read: after truncating it, every
    // byte it holds is one of ours.
    if (fd < 0 && errno == EACCES && kind == 'w') fd = ::open(name, (flags & ~O_RDWR) | O_WRONLY, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return nullptr;
    }
    auto made = std::make_unique<File>();
    made->path = name;
    made->fd = fd;
    made->size = made->diskSize = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    file = made.get();
    r.open.emplace(name, std::move(made));
  } else if (kind == 'w') {
    std::lock_guard<std::mutex> fileGuard(file->lock);
    if (::ftruncate(file->fd, 0) != 0) return nullptr;
    file->DropFrom(0);
    file->size = file->diskSize = 0;
  }
  ++file->handles;
  auto* h = new Handle;
  h->file = file;
  h->writable = writable;
  h->append = kind == 'a';
  return h;
}

int Close(void* p) {
  auto* h = static_cast<Handle*>(p);
  File* file = h->file;
  delete h;
  Registry& r = Files();
  std::unique_ptr<File> closing;
  {
    std::lock_guard<std::mutex> guard(r.lock);
    if (--file->handles > 0) return 0;
    auto it = r.open.find(file->path);
    closing = std::move(it->second);
    r.open.erase(it);
  }
  bool ok = closing->WriteBackAll();
  int error = ok ? 0 : errno;
  if (::close(closing->fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    NoteWriteFailure(closing->path, error);
    errno = error;
    return -1;
  }
  return 0;
}

vsi_l_offset Tell(void* p) { return static_cast<Handle*>(p)->position; }

int Seek(void* p, vsi_l_offset offset, int whence) {
  auto* h = static_cast<Handle*>(p);
  std::lock_guard<std::mutex> guard(h->file->lock);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = h->position;
  else if (whence == SEEK_END) base = h->file->size;
  else if (whence != SEEK_SET) {
    errno = EINVAL;
    return -1;
  }
  h->position = base + offset;
  h->eof = false;
  return 0;
}

size_t Read(void* p, void* buffer, size_t size, size_t count) {
  auto* h = static_cast<Handle*>(p);
  File& f = *h->file;
  if (size == 0 || count == 0) return 0;
  std::lock_guard<std::mutex> guard(f.lock);
  const uint64_t wanted = static_cast<uint64_t>(size) * count;
  const uint64_t available = h->position < f.size ? f.size - h->position : 0;
  const uint64_t length = std::min(wanted, available);
  auto* out = static_cast<char*>(buffer);
  uint64_t done = 0;
  while (done < length) {
    const uint64_t at = h->position + done;
    Page* page = f.Get(at / kPageSize);
    if (!page) break;
    const size_t within = static_cast<size_t>(at % kPageSize);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kPageSize - within, length - done));
    std::memcpy(out + done, page->bytes.get() + within, n);
    done += n;
  }
  h->position += done;
  if (done < wanted) h->eof = true;
  return static_cast<size_t>(done / size);
}

size_t Write(void* p, const void* buffer, size_t size, size_t count) {
  auto* h = static_cast<Handle*>(p);
  File& f = *h->file;
  if (!h->writable) {
    errno = EBADF;
    return 0;
  }
  if (size == 0 || count == 0) return 0;
  const uint64_t length = static_cast<uint64_t>(size) * count;
  const auto* in = static_cast<const char*>(buffer);
  uint64_t done = 0;
  int error = 0;
  {
    std::lock_guard<std::mutex> guard(f.lock);
    if (h->append) h->position = f.size;
    while (done < length) {
      const uint64_t at = h->position + done;
      Page* page = f.Get(at / kPageSize);
      if (!page) {
        error = errno;
        break;
      }
      const size_t within = static_cast<size_t>(at % kPageSize);
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kPageSize - within, length - done));
      std::memcpy(page->bytes.get() + within, in + done, n);
      page->dirty = true;
      done += n;
      f.size = std::max(f.size, at + n);
    }
    h->position += done;
  }
  if (done < length) {
    // Not under the file's lock (see Registry).
    NoteWriteFailure(f.path, error);
    errno = error;  // for the driver's report of the short write
  }
  return static_cast<size_t>(done / size);
}

int Eof(void* p) { return static_cast<Handle*>(p)->eof ? 1 : 0; }

// The pages are what every handle of the file reads, so there is nothing to
// pass on before closing.
int Flush(void*) { return 0; }

int Truncate(void* p, vsi_l_offset length) {
  auto* h = static_cast<Handle*>(p);
  File& f = *h->file;
  std::lock_guard<std::mutex> guard(f.lock);
  if (::ftruncate(f.fd, static_cast<off_t>(length)) != 0) return -1;
  f.DropFrom(length);
  f.size = length;
  f.diskSize = std::min(f.diskSize, static_cast<uint64_t>(length));
  return 0;
}

int Stat(void*, const char* name, VSIStatBufL* out, int) {
  struct stat st;
  if (::stat(name, &st) != 0) return -1;
  out->st_mode = st.st_mode;
  out->st_size = st.st_size;
  out->st_mtime = st.st_mtime;
  Registry& r = Files();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.open.find(name);
  if (it != r.open.end()) {
    std::lock_guard<std::mutex> fileGuard(it->second->lock);
    out->st_size = static_cast<decltype(out->st_size)>(it->second->size);
  }
  return 0;
}

int Unlink(void*, const char* name) { return ::unlink(name); }

void Install() {
  VSIFilesystemPluginCallbacksStruct* callbacks = VSIAllocFilesystemPluginCallbacksStruct();
  callbacks->open = Open;
  callbacks->close = Close;
  callbacks->tell = Tell;
  callbacks->seek = Seek;
  callbacks->read = Read;
  callbacks->write = Write;
  callbacks->eof = Eof;
  callbacks->flush = Flush;
  callbacks->truncate = Truncate;
  callbacks->stat = Stat;
  callbacks->unlink = Unlink;
  VSIInstallPluginHandler(kPrefix, callbacks);
  VSIFreeFilesystemPluginCallbacksStruct(callbacks);
}

}  // namespace

std::string BufferedName(const std::string& path) {
  static std::once_flag installed;
  std::call_once(installed, Install);
  return kPrefix + path;
}

WriteFailure TakeWriteFailure(const std::string& stem) {
  Registry& r = Files();
  std::lock_guard<std::mutex> guard(r.lock);
  WriteFailure first;
  for (auto it = r.failures.lower_bound(stem); it != r.failures.end() && it->first.compare(0, stem.size(), stem) == 0;) {
    // A file of this table is the stem and its extension.
    const std::string_view rest = std::string_view(it->first).substr(stem.size());
    if (rest.size() < 2 || rest[0] != '.' || rest.find_first_of("./", 1) != std::string_view::npos) {
      ++it;
      continue;
    }
    if (first.error == 0) first = {it->first, it->second};
    it = r.failures.erase(it);
  }
  return first;
}

}  // namespace tabengine
