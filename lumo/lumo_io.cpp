/*
 * Byte streams over a POSIX file descriptor, a heap block and another stream. TLMStream builds
 * exact-count ReadBuffer and WriteBuffer, raw values and code-page strings on the virtual Read,
 * Write and Seek that each class supplies. TLMFileStream opens a descriptor from a mode word and
 * names the file's full path in its errors. TLMMemoryStream grows its block in 8192-byte steps.
 * TLMStreamDecorator forwards to an inner stream that it may own, and TLMBufferedStream keeps one
 * window of that stream in memory, writing the modified part back before it loads another.
 */
#include "lumo/lumo_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "lumo/lumo_exceptions.h"
#include "lumo/lumo_functions.h"
#include "lumo/lumo_platform.h"

namespace lumo {

// WriteValue and ReadValue copy a value's bytes as they lie in memory, so the stored layout is
// little-endian only on such hosts; builds for other hosts are refused.
static_assert(std::endian::native == std::endian::little, "values are written as their in-memory image");

// ---- TLMStream --------------------------------------------------------------------

int64_t TLMStream::GetSize() {
  // Restores the position it found; relies on Seek returning the absolute position.
  int64_t pos = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TLMStream::ReadBuffer(void* Buffer, int32_t Count) {
  if (Count <= 0) return;
  auto* p = static_cast<uint8_t*>(Buffer);
  int32_t n = Read(p, Count);
  // A short Read is retried for the rest; a read that yields nothing before Count bytes raises
  // EReadError, with the stream's FailureDetail appended.
  while (n < Count) {
    int32_t k = Read(p + n, Count - n);
    if (k <= 0) throw EReadError("Stream read error" + FailureDetail());
    n += k;
  }
}

void TLMStream::WriteBuffer(const void* Buffer, int32_t Count) {
  if (Count <= 0) return;
  const auto* p = static_cast<const uint8_t*>(Buffer);
  int32_t n = Write(p, Count);
  // Same retry rule as ReadBuffer; stalling raises EWriteError.
  while (n < Count) {
    int32_t k = Write(p + n, Count - n);
    if (k <= 0) throw EWriteError("Stream write error" + FailureDetail());
    n += k;
  }
}

template <typename V>
void TLMStream::WriteValue(V v) {
  // The count written is not checked here; WriteBuffer is the checked route.
  Write(&v, static_cast<int32_t>(sizeof v));
}

template <typename V>
V TLMStream::ReadValue() {
  // Zero-initialised, so a short read leaves the missing bytes at 0.
  V v{};
  Read(&v, static_cast<int32_t>(sizeof v));
  return v;
}

// The templates are defined in this unit, so only the types listed here can be used elsewhere.
template void TLMStream::WriteValue(uint8_t);
template void TLMStream::WriteValue(uint16_t);
template void TLMStream::WriteValue(uint32_t);
template void TLMStream::WriteValue(int16_t);
template void TLMStream::WriteValue(int32_t);
template void TLMStream::WriteValue(int64_t);
template void TLMStream::WriteValue(double);
template void TLMStream::WriteValue(float);
template uint8_t TLMStream::ReadValue();
template uint16_t TLMStream::ReadValue();
template uint32_t TLMStream::ReadValue();
template int16_t TLMStream::ReadValue();
template int32_t TLMStream::ReadValue();
template int64_t TLMStream::ReadValue();
template double TLMStream::ReadValue();
template float TLMStream::ReadValue();

std::string TLMStream::ReadString(int32_t ASize) {
  if (ASize <= 0) return {};
  std::string bytes(static_cast<size_t>(ASize), '\0');
  ReadBuffer(bytes.data(), ASize);
  // The bytes are taken to be in the system ANSI code page and returned as UTF-8.
  return CodePageToString(bytes, GetSystemAnsiCodePage());
}

// ---- TLMHandleStream ------------------------------------------------------------

namespace {

[[noreturn]] void RaiseLastOSError(int err) {
  throw EOSError("System Error. Code: " + std::to_string(err) + ". " + platform::SystemErrorText(err), err);
}

}  // namespace

// The position moves to NewSize first; ftruncate then cuts the file or extends it with zeros. A
// negative size raises EOSError with code EINVAL.
void TLMHandleStream::SetSize(int64_t NewSize) {
  Seek(NewSize, soBeginning);
  if (NewSize < 0 || ::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0) RaiseLastOSError(NewSize < 0 ? EINVAL : errno);
}

int64_t TLMHandleStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

// Interrupted calls are repeated. A failure returns 0 and leaves errno in FLastError, which is 0
// after success, so FailureDetail describes only the latest call.
int32_t TLMHandleStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  ssize_t r;
  do {
    r = ::read(FHandle, Buffer, static_cast<size_t>(Count));
  } while (r < 0 && errno == EINTR);
  FLastError = r < 0 ? errno : 0;
  return r < 0 ? 0 : static_cast<int32_t>(r);
}

int32_t TLMHandleStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  ssize_t r;
  do {
    r = ::write(FHandle, Buffer, static_cast<size_t>(Count));
  } while (r < 0 && errno == EINTR);
  FLastError = r < 0 ? errno : 0;
  return r < 0 ? 0 : static_cast<int32_t>(r);
}

std::string TLMHandleStream::FailureDetail() const {
  return FLastError == 0 ? std::string() : ". " + platform::SystemErrorText(FLastError);
}

// ---- TLMFileStream --------------------------------------------------------------

namespace {

// The open(2) flags for a mode word; -1 for a refused combination.
int OpenFlagsFor(uint16_t Mode, bool& create) {
  // A high byte of 0xFF means create, and 0xFFFF counts as 0xFF10. For example, 0xFF00 gives
  // O_RDWR|O_CREAT|O_TRUNC and 0x0020 gives O_RDONLY.
  create = (Mode & 0xFF00) == 0xFF00;
  if (create && (Mode & 0x00FF) == 0x00FF) Mode = 0xFF10;
  if (((Mode >> 4) & 0x0F) > 4) return -1;  // sharing beyond "others may read and write"
  // Bit 0x0004 makes creation fail when the file exists; without it an existing file is emptied.
  if (create) return O_RDWR | O_CREAT | ((Mode & 0x0004) ? O_EXCL : O_TRUNC);
  // The low two bits choose the access; value 3 is refused.
  switch (Mode & 0x0003) {
    case 0: return O_RDONLY;
    case 1: return O_WRONLY;
    case 2: return O_RDWR;
    default: return -1;
  }
}

}  // namespace

TLMFileStream::TLMFileStream(const std::string& AFileName, uint16_t Mode, uint32_t /*Rights*/)
    : TLMHandleStream(platform::kInvalidHandle) {
  bool create = false;
  int flags = OpenFlagsFor(Mode, create);
  int fd = platform::kInvalidHandle;
  // A refused mode reports EINVAL; otherwise errno is taken right after the open attempt, before
  // any other call can change it.
  int err = EINVAL;
  if (flags != -1) {
    fd = platform::OpenFile(AFileName, flags, true);
    err = errno;
  }
  if (fd == platform::kInvalidHandle) {
    std::string message = "Cannot " + std::string(create ? "create" : "open") + " file \"" +
                          platform::FullPath(AFileName) + "\". " + platform::SystemErrorText(err);
    if (create) throw EFCreateError(message);
    throw EFOpenError(message);
  }
  FHandle = fd;
  FFileName = AFileName;
}

// Errors from close are lost here; Close reports them.
TLMFileStream::~TLMFileStream() {
  if (FHandle != platform::kInvalidHandle) ::close(FHandle);
}

std::string TLMFileStream::FailureDetail() const {
  return " in file \"" + platform::FullPath(FFileName) + "\"" + TLMHandleStream::FailureDetail();
}

void TLMFileStream::Close() {
  if (FHandle == platform::kInvalidHandle) return;
  int fd = FHandle;
  // The handle is cleared before close, so a throw or a second Close never closes it again. EINTR
  // is not treated as a failure.
  FHandle = platform::kInvalidHandle;
  if (::close(fd) != 0 && errno != EINTR) RaiseLastOSError(errno);
}

// ---- TLMMemoryStream ------------------------------------------------------------

TLMMemoryStream::~TLMMemoryStream() { Clear(); }

void* TLMMemoryStream::Realloc(int64_t& NewCapacity) {
  // Rounds up to a multiple of 8192 (10000 becomes 16384), except that a request equal to the
  // current size is kept exact.
  if (NewCapacity > 0 && NewCapacity != FSize) NewCapacity = (NewCapacity + 8191) & ~int64_t{8191};
  if (NewCapacity == FCapacity) return FMemory;
  // Zero or less frees the block and sets the capacity to 0.
  if (NewCapacity <= 0) {
    std::free(FMemory);
    NewCapacity = 0;
    return nullptr;
  }
  void* block = nullptr;
  if (static_cast<uint64_t>(NewCapacity) <= static_cast<uint64_t>(PTRDIFF_MAX))
    block = FCapacity == 0 ? std::malloc(static_cast<size_t>(NewCapacity))
                           : std::realloc(FMemory, static_cast<size_t>(NewCapacity));
  // A size beyond PTRDIFF_MAX, or a failed allocation, raises EStreamError; after a failed realloc
  // the old block is still held.
  if (!block) throw EStreamError("Out of memory while expanding memory stream");
  return block;
}

void TLMMemoryStream::SetCapacity(int64_t NewCapacity) {
  void* block = Realloc(NewCapacity);
  // Realloc has written back the rounded capacity, which is stored here.
  SetPointer(block, FSize);
  FCapacity = NewCapacity;
}

void TLMMemoryStream::SetSize(int64_t NewSize) {
  NewSize = std::max<int64_t>(NewSize, 0);
  int64_t oldPosition = FPosition;
  int64_t oldSize = FSize;
  // Capacity follows the size down as well as up, so shrinking can release memory.
  SetCapacity(NewSize);
  FSize = NewSize;
  if (NewSize > oldSize) std::memset(static_cast<uint8_t*>(FMemory) + oldSize, 0, static_cast<size_t>(NewSize - oldSize));
  // A position past the new end moves to the end.
  if (oldPosition > NewSize) Seek(0, soEnd);
}

// Any position is accepted, including a negative one or one past the end; Read and Write then
// decide.
int64_t TLMMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning: FPosition = Offset; break;
    case soCurrent: FPosition += Offset; break;
    case soEnd: FPosition = FSize + Offset; break;
  }
  return FPosition;
}

int32_t TLMMemoryStream::Write(const void* Buffer, int32_t Count) {
  if (FPosition < 0 || Count < 0) return 0;
  int64_t end = FPosition + Count;
  if (end <= 0) return 0;
  if (end > FSize) {
    // For example, a position of 10, a size of 4 and a 3-byte write zero bytes 4 to 9 and leave
    // the size at 13.
    if (end > FCapacity) SetCapacity(end);
    // A gap between the old end and the position reads as zeros.
    if (FPosition > FSize) std::memset(static_cast<uint8_t*>(FMemory) + FSize, 0, static_cast<size_t>(FPosition - FSize));
    FSize = end;
  }
  std::memcpy(static_cast<uint8_t*>(FMemory) + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  return Count;
}

int32_t TLMMemoryStream::Read(void* Buffer, int32_t Count) {
  if (FPosition < 0 || Count < 0) return 0;
  int64_t n = FSize - FPosition;
  if (n <= 0) return 0;
  n = std::min<int64_t>(n, Count);
  std::memcpy(Buffer, static_cast<const uint8_t*>(FMemory) + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return static_cast<int32_t>(n);
}

void TLMMemoryStream::Clear() {
  SetCapacity(0);
  FSize = 0;
  FPosition = 0;
}

void TLMMemoryStream::LoadFromStream(TLMStream& Stream) {
  Stream.SetPosition(0);
  int64_t n = Stream.Size();
  // The size is set first, so the block is allocated once; a source shorter than its Size raises
  // EReadError from ReadBuffer.
  SetSize(n);
  if (n <= 0) return;
  auto* p = static_cast<uint8_t*>(FMemory);
  for (int64_t done = 0; done < n;) {
    // Pieces of at most INT32_MAX bytes, since ReadBuffer takes a 32-bit count.
    int32_t piece = static_cast<int32_t>(std::min<int64_t>(n - done, INT32_MAX));
    Stream.ReadBuffer(p + done, piece);
    done += piece;
  }
}

void TLMMemoryStream::SaveToStream(TLMStream& Stream) {
  if (FSize == 0) return;
  const auto* p = static_cast<const uint8_t*>(FMemory);
  // Writes the whole content at the target's current position, whatever this stream's own position
  // is.
  for (int64_t done = 0; done < FSize;) {
    int32_t piece = static_cast<int32_t>(std::min<int64_t>(FSize - done, INT32_MAX));
    Stream.WriteBuffer(p + done, piece);
    done += piece;
  }
}

void TLMMemoryStream::LoadFromFile(const std::string& FileName) {
  // Mode 0x0020 opens the file read-only.
  TLMFileStream file(FileName, 0x0020);
  LoadFromStream(file);
}

void TLMMemoryStream::SaveToFile(const std::string& FileName) {
  TLMFileStream file(FileName, 0xFF00);
  SaveToStream(file);
  // Closing here lets a close failure raise EOSError instead of being dropped by the destructor.
  file.Close();
}

// ---- TLMStreamDecorator ---------------------------------------------------------

TLMStreamDecorator::~TLMStreamDecorator() { ReleaseStream(); }

void TLMStreamDecorator::ReleaseStream() {
  // Deletes only an owned stream. With FStream null, Seek returns -1, Read and Write return 0, and
  // SetSize does nothing.
  if (FOwnsStream) delete FStream;
  FStream = nullptr;
}

void TLMStreamDecorator::SetSize(int64_t NewSize) {
  if (FStream) FStream->SetSize(NewSize);
}

int64_t TLMStreamDecorator::Seek(int64_t Offset, TSeekOrigin Origin) {
  return FStream ? FStream->Seek(Offset, Origin) : -1;
}

int32_t TLMStreamDecorator::Read(void* Buffer, int32_t Count) { return FStream ? FStream->Read(Buffer, Count) : 0; }

int32_t TLMStreamDecorator::Write(const void* Buffer, int32_t Count) {
  return FStream ? FStream->Write(Buffer, Count) : 0;
}

// ---- TLMBufferedStream ----------------------------------------------------------

TLMBufferedStream::TLMBufferedStream(TLMStream* AStream, bool AOwnsStream) : TLMStreamDecorator(AStream, AOwnsStream) {
  // Should this throw, the decorator's destructor still frees an owned stream.
  if (FStream) FPosition = FStream->Position();
  SetBufferSize(DefaultBufferSize);
  // Loads the first window from the inner stream's current position.
  FillBuffer();
}

TLMBufferedStream::~TLMBufferedStream() {
  try {
    Flush();
  } catch (...) {
    // A destructor cannot report; Close does.
  }
}

void TLMBufferedStream::Close() {
  Flush();
  if (FOwnsStream) {
    // An owned file stream is closed explicitly so that its close errors surface. After this,
    // Write returns 0 because the window is empty.
    if (auto* file = dynamic_cast<TLMFileStream*>(FStream)) file->Close();
  }
  ReleaseStream();
  FBuffer.clear();
  FBuffer.shrink_to_fit();
  FBufferCurrentSize = 0;
  FBufferMaxModifiedPos = 0;
}

bool TLMBufferedStream::FillBuffer() {
  // Modified bytes are written back before the window is reused. The window then starts at
  // FPosition and holds what the inner stream yields there; false means nothing could be read.
  Flush();
  if (static_cast<int64_t>(FBuffer.size()) != BufferSize()) FBuffer.resize(static_cast<size_t>(std::max(BufferSize(), 0)));
  if (FStream) {
    FStream->SetPosition(FPosition);
    FBufferCurrentSize = std::max(FStream->Read(FBuffer.data(), static_cast<int32_t>(FBuffer.size())), 0);
  } else {
    FBufferCurrentSize = 0;
  }
  FBufferStart = FPosition;
  return FBufferCurrentSize > 0;
}

void TLMBufferedStream::Flush() {
  // Writes back the window from its start up to the last modified byte; those bytes are either
  // loaded content or zero-filled gaps.
  if (FStream && FBufferMaxModifiedPos > 0) {
    FStream->SetPosition(FBufferStart);
    FStream->WriteBuffer(FBuffer.data(), FBufferMaxModifiedPos);
    FBufferMaxModifiedPos = 0;
  }
}

int32_t TLMBufferedStream::ReadFromBuffer(void* Buffer, int32_t Count, int32_t Offset) {
  int64_t bufPos = FPosition - FBufferStart;
  // Copies only up to the end of the loaded content, starting at Offset in the caller's buffer.
  int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, FBufferCurrentSize - bufPos));
  std::memcpy(static_cast<uint8_t*>(Buffer) + Offset, FBuffer.data() + bufPos, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int32_t TLMBufferedStream::WriteToBuffer(const void* Buffer, int32_t Count, int32_t Offset) {
  int64_t bufPos = FPosition - FBufferStart;
  // Bounded by the window's capacity, not by its content, so a write can extend the content up to
  // the full window size.
  int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, static_cast<int64_t>(FBuffer.size()) - bufPos));
  int32_t newEnd = static_cast<int32_t>(bufPos + n);
  // Bytes skipped by a write placed beyond the current content read as zeros.
  if (bufPos > FBufferCurrentSize) std::memset(FBuffer.data() + FBufferCurrentSize, 0, static_cast<size_t>(bufPos - FBufferCurrentSize));
  FBufferCurrentSize = std::max(FBufferCurrentSize, newEnd);
  std::memcpy(FBuffer.data() + bufPos, static_cast<const uint8_t*>(Buffer) + Offset, static_cast<size_t>(n));
  FBufferMaxModifiedPos = std::max(FBufferMaxModifiedPos, newEnd);
  FPosition += n;
  return n;
}

int32_t TLMBufferedStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  int32_t remaining = Count;
  while (remaining > 0) {
    // A window that cannot be refilled means the end of the data, and the count read so far is
    // returned.
    if (!InBuffer() && !FillBuffer()) break;
    remaining -= ReadFromBuffer(Buffer, remaining, Count - remaining);
  }
  return Count - remaining;
}

int32_t TLMBufferedStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0 || FBuffer.empty()) return 0;  // empty after Close
  // A window whose size was changed since it was loaded is written back and
  // loaded anew at the new size first, so that the window test below and the
  // copy into the window agree.
  if (static_cast<int64_t>(FBuffer.size()) != BufferSize()) FillBuffer();
  int32_t remaining = Count;
  while (remaining > 0) {
    // For example, with a window of 4096 bytes starting at 0, a position of 4096 flushes and loads
    // a new window starting at 4096.
    if (FPosition < FBufferStart || FPosition >= FBufferStart + BufferSize()) FillBuffer();
    int32_t n = WriteToBuffer(Buffer, remaining, Count - remaining);
    // A zero-size window takes nothing, which ends the loop.
    if (n <= 0) break;
    remaining -= n;
  }
  return Count - remaining;
}

int64_t TLMBufferedStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t target;
  switch (Origin) {
    case soBeginning: target = Offset; break;
    case soCurrent: target = FPosition + Offset; break;
    // The end includes written bytes that have not yet been flushed.
    case soEnd: target = GetStreamSize() + Offset; break;
    default: return -1;
  }
  if (target < 0) return -1;
  // Only the position moves; the next Read or Write loads the matching window.
  FPosition = target;
  return FPosition;
}

int64_t TLMBufferedStream::GetStreamSize() {
  int64_t inner = FStream ? FStream->Size() : 0;
  // For example, an inner size of 100 with a window at 96 modified up to 10 bytes gives 106.
  return std::max(inner, FBufferStart + FBufferMaxModifiedPos);
}

void TLMBufferedStream::SetSize(int64_t NewSize) {
  TLMStreamDecorator::SetSize(NewSize);
  // The window counters are cut to NewSize, so that a later Flush or read does not bring back
  // bytes beyond the new end.
  if (NewSize < FBufferStart + FBufferMaxModifiedPos)
    FBufferMaxModifiedPos = static_cast<int32_t>(std::max<int64_t>(0, NewSize - FBufferStart));
  if (NewSize < FBufferStart + FBufferCurrentSize)
    FBufferCurrentSize = static_cast<int32_t>(std::max<int64_t>(0, NewSize - FBufferStart));
  // The position is taken from the inner stream after its resize.
  if (FStream) FPosition = FStream->Position();
}

}  // namespace lumo
