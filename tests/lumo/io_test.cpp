/*
 * Tests the stream classes against a fresh per-test folder from TempFolderTest. The memory, file
 * and handle streams are checked directly. The decorator and the buffered stream are checked over
 * an inner stream they may own. Two local streams help: one refuses every write, and one reports
 * when it is destroyed. Files are checked by reading them back whole with Contents.
 */
#include "lumo/lumo_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lumo/lumo_exceptions.h"
#include "lumo/lumo_functions.h"
#include "tests/lumo/temp_folder.h"

using namespace lumo;
namespace fs = std::filesystem;

namespace {

using IoTest = TempFolderTest;

// A stream whose writes always fail, counting the attempts.
class RefusingStream : public TLMStream {
 public:
  // Counts every Write call. Each call returns 0, so a caller sees no byte transferred.
  int writes = 0;
  void SetSize(int64_t) override {}
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t) override {
    ++writes;
    return 0;
  }
};

// A stream that reports its own destruction.
class TrackedStream : public TLMMemoryStream {
 public:
  explicit TrackedStream(bool& destroyed) : destroyed_(destroyed) {}
  ~TrackedStream() override { destroyed_ = true; }

 private:
  // Refers to the caller's flag, which must outlive the stream.
  bool& destroyed_;
};

}  // namespace

TEST_F(IoTest, MemoryStreamCapacityAndSize) {
  TLMMemoryStream m;
  uint8_t b = 7;
  EXPECT_EQ(m.Write(&b, 1), 1);
  EXPECT_EQ(m.Size(), 1);
  // Writing a single byte already reserves 8192 bytes of capacity.
  EXPECT_EQ(m.Capacity(), 8192);
  std::string block(8192, 'x');
  m.WriteBuffer(block.data(), 8192);  // ends at 8193
  // 1 + 8192 = 8193 bytes no longer fit in 8192, so the capacity grows to 16384.
  EXPECT_EQ(m.Capacity(), 16384);

  TLMMemoryStream p;
  p.WriteBuffer(block.data(), 20);
  p.SetPosition(10);
  // Growing the size past the position leaves the position at 10.
  p.SetSize(20);
  EXPECT_EQ(p.Position(), 10);
  // Shrinking below the position pulls the position down to the new size, 5.
  p.SetSize(5);
  EXPECT_EQ(p.Position(), 5);
  EXPECT_EQ(p.Capacity(), 8192);
  p.SetSize(p.Size());  // trims the capacity to the size
  EXPECT_EQ(p.Capacity(), 5);

  // A seek before the start returns -1 and leaves the position at -1. The Read and Write at that
  // position then transfer nothing.
  EXPECT_EQ(p.Seek(-1, soBeginning), -1);
  EXPECT_EQ(p.Read(&b, 1), 0);
  EXPECT_EQ(p.Write(&b, 1), 0);
  EXPECT_EQ(p.Size(), 5);
  EXPECT_EQ(p.Position(), -1);  // GetSize leaves the position where it was

  p.Clear();
  EXPECT_EQ(p.Size(), 0);
  // Clear frees the block as well, not just the size.
  EXPECT_EQ(p.Capacity(), 0);
  EXPECT_EQ(p.Memory(), nullptr);
}

TEST_F(IoTest, TypedValuesAreLittleEndianImages) {
  TLMMemoryStream m;
  m.WriteByte(0xAB);
  m.WriteUInt16(0x0102);
  m.WriteInt16(-2);
  m.WriteUInt32(0x01020304);
  m.WriteInt32(-1);
  m.WriteInt64(0x0102030405060708LL);
  m.WriteDouble(1.0);
  m.WriteSingle(1.0f);
  // Each value is written low byte first: 1 + 2 + 2 + 4 + 4 + 8 + 8 + 4 = 33 bytes.
  const std::string expected("\xAB\x02\x01\xFE\xFF\x04\x03\x02\x01\xFF\xFF\xFF\xFF\x08\x07\x06\x05\x04\x03\x02\x01"
                             "\x00\x00\x00\x00\x00\x00\xF0\x3F\x00\x00\x80\x3F",
                             33);
  ASSERT_EQ(m.Size(), 33);
  EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), 33), expected);

  m.SetPosition(0);
  EXPECT_EQ(m.ReadByte(), 0xAB);
  EXPECT_EQ(m.ReadUInt16(), 0x0102);
  EXPECT_EQ(m.ReadInt16(), -2);
  EXPECT_EQ(m.ReadUInt32(), 0x01020304u);
  EXPECT_EQ(m.ReadInt32(), -1);
  EXPECT_EQ(m.ReadInt64(), 0x0102030405060708LL);
  EXPECT_EQ(m.ReadDouble(), 1.0);
  EXPECT_EQ(m.ReadSingle(), 1.0f);
  EXPECT_EQ(m.ReadInt32(), 0);  // nothing left: reads as 0
}

TEST_F(IoTest, ExactCountTransfers) {
  TLMMemoryStream m;
  // Zero-length transfers with null buffers are accepted and do nothing.
  m.WriteBuffer(nullptr, 0);
  m.ReadBuffer(nullptr, 0);
  m.WriteBuffer("abc", 3);
  m.SetPosition(1);
  char two[2];
  m.ReadBuffer(two, 2);
  EXPECT_EQ(std::string(two, 2), "bc");
  // Only 3 bytes exist and all are read, so an exact-count read of one more byte raises.
  EXPECT_THROW(m.ReadBuffer(two, 1), EReadError);

  RefusingStream r;
  try {
    r.WriteBuffer("x", 1);
    FAIL();
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Stream write error");
  }
  // A refused one-byte WriteBuffer calls Write exactly twice before raising.
  EXPECT_EQ(r.writes, 2);

  m.SetPosition(0);
  EXPECT_EQ(m.ReadString(0), "");
  SetSystemAnsiCodePageOverride(1252);
  TLMMemoryStream t;
  t.WriteBuffer("caf\xE9", 4);
  t.SetPosition(0);
  // ReadString converts from the overridden ANSI code page, so one byte comes back as two.
  EXPECT_EQ(t.ReadString(4), "caf\xC3\xA9");
  SetSystemAnsiCodePageOverride(0);
  // The override is reset first, so this check does not depend on it. Position is at 4 of 4, so
  // there is nothing to read.
  EXPECT_THROW(t.ReadString(1), EReadError);
}

TEST_F(IoTest, MemoryStreamSaveAndLoad) {
  TLMMemoryStream one;
  one.WriteByte(0x5A);
  TLMMemoryStream target;
  target.WriteBuffer("ab", 2);
  // target is at position 2 after writing "ab", so one's byte lands third.
  one.SaveToStream(target);  // at the target's position
  EXPECT_EQ(std::string(static_cast<const char*>(target.Memory()), 3), "abZ");
  EXPECT_EQ(one.Position(), 1);

  TLMMemoryStream loaded;
  // one's position is at its end, yet loaded gets its byte: LoadFromStream takes the source from
  // its start.
  loaded.LoadFromStream(one);
  EXPECT_EQ(loaded.Size(), 1);
  EXPECT_EQ(*static_cast<const uint8_t*>(loaded.Memory()), 0x5A);

  TLMMemoryStream empty, filled;
  filled.WriteBuffer("xyz", 3);
  filled.LoadFromStream(empty);
  EXPECT_EQ(filled.Size(), 0);
  // Loading an empty source frees the block, not just the size.
  EXPECT_EQ(filled.Capacity(), 0);

  const std::string file = Path("saved.bin");
  target.SaveToFile(file);
  EXPECT_EQ(Contents(file), "abZ");
  TLMMemoryStream back;
  back.LoadFromFile(file);
  EXPECT_EQ(std::string(static_cast<const char*>(back.Memory()), 3), "abZ");
  EXPECT_THROW(back.LoadFromFile(Path("missing.bin")), EFOpenError);
}

TEST_F(IoTest, FileStreamOpenAndCreateRules) {
  const std::string name = Path("data.bin");
  // A missing file, named relative to the working folder: the message has the full path.
  fs::path cwd = fs::current_path();
  // Switching the working folder makes "missing.bin" resolve inside dir_, which the expected full
  // path relies on.
  fs::current_path(dir_);
  try {
    TLMFileStream s("missing.bin", 0x0020);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + Path("missing.bin") + "\". No such file or directory");
  }
  // Restores the working folder so later tests and TearDown see the original one.
  fs::current_path(cwd);

  {
    TLMFileStream c(name, 0xFFFF);  // create, no sharing
    EXPECT_EQ(c.FileName(), name);
    c.WriteBuffer("hello", 5);
    EXPECT_EQ(c.Size(), 5);
    EXPECT_EQ(c.Position(), 5);
  }
  EXPECT_EQ(Contents(name), "hello");
  // The file now exists, so this mode's create fails.
  EXPECT_THROW(TLMFileStream(name, 0xFF04), EFCreateError);  // must not exist
  {
    TLMFileStream rw(name, 0x0002);
    rw.SetPosition(1);
    rw.WriteBuffer("E", 1);
    // Unlike the memory stream, SetSize here leaves the position at the new end, 3, though it was
    // 2.
    rw.SetSize(3);
    EXPECT_EQ(rw.Position(), 3);
  }
  EXPECT_EQ(Contents(name), "hEl");
  {
    TLMFileStream r(name, 0x0020);
    char buf[8];
    EXPECT_EQ(r.Read(buf, 8), 3);
    EXPECT_EQ(r.Write("x", 1), 0);  // read-only: a short transfer, not an error
    EXPECT_EQ(r.Seek(-10, soBeginning), -1);
  }
  {
    TLMFileStream t(name, 0xFF00);  // create truncates
    EXPECT_EQ(t.Size(), 0);
  }
  // An invalid access value is refused at open, not at first use.
  EXPECT_THROW(TLMFileStream(name, 0x0003), EFOpenError);  // access 3
  EXPECT_THROW(TLMFileStream(name, 0x0050), EFOpenError);  // sharing 5
  // With the create bits set, the same bad sharing value surfaces as a create error.
  EXPECT_THROW(TLMFileStream(name, 0xFF50), EFCreateError);
  // A folder can be named but not opened as a file stream.
  EXPECT_THROW(TLMFileStream(dir_.string(), 0x0000), EFOpenError);  // a folder
  // Creating inside a folder that does not exist fails as a create error.
  EXPECT_THROW(TLMFileStream(Path("no/such/folder.bin"), 0xFF00), EFCreateError);
  {
    TLMFileStream w(name, 0x0001);
    char c;
    // A stream opened with 0x0001 yields no bytes on Read.
    EXPECT_EQ(w.Read(&c, 1), 0);
  }
}

TEST_F(IoTest, HandleStreamLeavesTheHandleOpen) {
  const std::string name = Path("handle.bin");
  Put(name, "12345");
  int fd = ::open(name.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  {
    TLMHandleStream h(fd);
    EXPECT_EQ(h.Handle(), fd);
    // Size is taken from the descriptor's file, the 5 bytes Put wrote.
    EXPECT_EQ(h.Size(), 5);
    h.SetSize(2);
  }
  // The descriptor still works after h is gone, and the file was cut to 2 by SetSize.
  EXPECT_EQ(::lseek(fd, 0, SEEK_END), 2);  // still open
  ::close(fd);
  TLMHandleStream bad(-1);
  // An invalid handle raises on SetSize, but Read and Seek below only report failure through their
  // results.
  EXPECT_THROW(bad.SetSize(0), EOSError);
  char c;
  EXPECT_EQ(bad.Read(&c, 1), 0);
  EXPECT_EQ(bad.Seek(0, soCurrent), -1);
}

TEST_F(IoTest, DecoratorOwnership) {
  bool destroyed = false;
  auto* inner = new TrackedStream(destroyed);
  { TLMStreamDecorator d(inner, false); }
  EXPECT_FALSE(destroyed);
  {
    TLMStreamDecorator d(inner, true);
    EXPECT_EQ(d.Write("abc", 3), 3);
    EXPECT_EQ(d.Size(), 3);
  }
  EXPECT_TRUE(destroyed);

  // A null inner stream with ownership is accepted. Every call is then a no-op or a failure value.
  TLMStreamDecorator none(nullptr, true);
  char c = 0;
  EXPECT_EQ(none.Read(&c, 1), 0);
  EXPECT_EQ(none.Write(&c, 1), 0);
  none.SetSize(10);
  EXPECT_EQ(none.Seek(0, soCurrent), -1);
}

TEST_F(IoTest, BufferedStreamHoldsWritesUntilFreed) {
  const std::string name = Path("buffered.bin");
  {
    TLMBufferedStream b(new TLMFileStream(name, 0xFF20), true);
    b.WriteBuffer("0123456789", 10);
    EXPECT_EQ(b.Size(), 10);
    // The bytes stay in the window, so the file is still empty.
    EXPECT_EQ(fs::file_size(name), 0u);
    // A failed seek leaves the position where it was, 10.
    EXPECT_EQ(b.Seek(-5, soBeginning), -1);
    EXPECT_EQ(b.Position(), 10);
    EXPECT_EQ(b.Seek(0, soEnd), 10);
    // Seeking past the end is allowed and reports 110, but nothing is written there.
    EXPECT_EQ(b.Seek(100, soEnd), 110);
    char c;
    EXPECT_EQ(b.Read(&c, 1), 0);
    EXPECT_EQ(b.Position(), 110);
    b.SetPosition(2);
    char two[2];
    // Bytes still only in the window are read back from it.
    b.ReadBuffer(two, 2);
    EXPECT_EQ(std::string(two, 2), "23");
  }
  // Destruction flushes only the 10 written bytes. The seek to 110 does not extend the file.
  EXPECT_EQ(Contents(name), "0123456789");
}

TEST_F(IoTest, BufferedStreamWindowBoundaries) {
  const std::string name = Path("windows.bin");
  const int32_t window = TLMBufferedStream::DefaultBufferSize;
  std::string data(2 * window + 1000, '\0');
  // A repeating 23-letter pattern, so a byte written at the wrong offset shows in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);
  {
    TLMBufferedStream b(new TLMFileStream(name, 0xFF20), true);
    // One write of a window plus one byte: the first window reaches the file.
    b.WriteBuffer(data.data(), window + 1);
    // window + 1 bytes: the full window is written to the file, and the last byte stays held.
    EXPECT_EQ(fs::file_size(name), static_cast<uintmax_t>(window));
    b.WriteBuffer(data.data() + window + 1, static_cast<int32_t>(data.size()) - window - 1);
    EXPECT_EQ(b.Size(), static_cast<int64_t>(data.size()));
    // Back to 24: flushes the current window and loads one from the file at 24.
    b.SetPosition(24);
    b.WriteBuffer("WXYZ", 4);
    EXPECT_EQ(fs::file_size(name), data.size());
    char check[4];
    b.SetPosition(22);
    b.ReadBuffer(check, 4);
    // The read starts at 22, before the window at 24, so it mixes file bytes with the new "WX".
    EXPECT_EQ(std::string(check, 4), data.substr(22, 2) + "WX");
  }
  std::string expected = data;
  expected.replace(24, 4, "WXYZ");
  EXPECT_EQ(Contents(name), expected);

  // Reading an existing file through the window, across its boundary.
  TLMBufferedStream r(new TLMFileStream(name, 0x0020), true);
  std::string back(data.size() + 10, '\0');
  // Asking for 10 bytes more than the file holds returns a short count, not an error.
  EXPECT_EQ(r.Read(back.data(), static_cast<int32_t>(back.size())), static_cast<int32_t>(data.size()));
  back.resize(data.size());
  EXPECT_EQ(back, expected);
}

TEST_F(IoTest, BufferedStreamSetSizeAndCloseErrors) {
  const std::string name = Path("sized.bin");
  {
    TLMBufferedStream b(new TLMFileStream(name, 0xFF20), true);
    b.WriteBuffer("abcdefgh", 8);
    // 8 bytes are held, and the cut to 3 keeps "abc".
    b.SetSize(3);  // keeps the unflushed bytes below 3, drops the rest
    EXPECT_EQ(b.Position(), 3);
    b.WriteBuffer("Z", 1);
    b.Close();
    // After Close, Write transfers nothing, while WriteBuffer raises because its count is exact.
    EXPECT_EQ(b.Write("x", 1), 0);
    EXPECT_THROW(b.WriteBuffer("x", 1), EWriteError);
  }
  // The held "abc" and the later "Z" reach the file, and nothing after 3 does.
  EXPECT_EQ(Contents(name), "abcZ");

  // A flush into a stream that refuses to write raises on Flush and Close, never in
  // the destructor.
  auto* refusing = new RefusingStream;
  {
    TLMBufferedStream b(refusing, true);
    b.WriteBuffer("abc", 3);
    EXPECT_THROW(b.Flush(), EWriteError);
    // The bytes are still pending after the failed Flush, so Close raises again. b owns refusing
    // and deletes it.
    EXPECT_THROW(b.Close(), EWriteError);
  }
}

TEST_F(IoTest, BufferedStreamWindowSizeChangedAfterWriting) {
  // Growing the window while it holds bytes, then writing past the old window;
  // shrinking it, then writing past the new one. Every byte lands where it belongs.
  const int32_t window = TLMBufferedStream::DefaultBufferSize;
  struct Case {
    int32_t newSize;
    int64_t at;
  } cases[] = {{2 * window, window + window / 2}, {2 * window, window}, {16, 40}, {16, 5}};
  for (const Case& c : cases) {
    auto* inner = new TLMMemoryStream;
    {
      // Not owning, so inner can be inspected after b is gone and deleted by the test.
      TLMBufferedStream b(inner, false);
      b.WriteBuffer("0123456789", 10);
      b.SetBufferSize(c.newSize);
      b.SetPosition(c.at);
      b.WriteBuffer("XY", 2);
      b.WriteBuffer("Z", 1);
      EXPECT_EQ(b.BufferSize(), c.newSize);
      b.Flush();
    }
    std::string expected = "0123456789";
    // Writing beyond the 10 bytes leaves a zero gap. For {16, 40} the expected data is 43 bytes:
    // zeros from 10 to 39, then "XYZ".
    if (static_cast<int64_t>(expected.size()) < c.at + 3) expected.resize(static_cast<size_t>(c.at + 3), '\0');
    expected.replace(static_cast<size_t>(c.at), 3, "XYZ");
    ASSERT_EQ(inner->Size(), static_cast<int64_t>(expected.size())) << c.newSize << " " << c.at;
    EXPECT_EQ(std::memcmp(inner->Memory(), expected.data(), expected.size()), 0) << c.newSize << " " << c.at;
    delete inner;
  }
}

TEST_F(IoTest, WriteAndReadErrorsNameTheFileAndTheReason) {
  // /dev/full accepts the open and refuses every write with "no space".
  {
    // This mode opens /dev/full for writing. Its writes then fail with the system reason.
    TLMFileStream full("/dev/full", 0x0001);
    try {
      full.WriteBuffer("abc", 3);
      FAIL() << "no exception";
    } catch (const EWriteError& e) {
      EXPECT_EQ(e.Message(), "Stream write error in file \"/dev/full\". No space left on device");
    }
  }
  {
    // Through a buffered stream the error comes with the flush.
    TLMBufferedStream b(new TLMFileStream("/dev/full", 0x0001), true);
    // The 3 bytes are only held, so no error comes until Close flushes them.
    b.WriteBuffer("abc", 3);
    try {
      b.Close();
      FAIL() << "no exception";
    } catch (const EWriteError& e) {
      EXPECT_EQ(e.Message(), "Stream write error in file \"/dev/full\". No space left on device");
    }
  }
  // A read past the end has no system reason; the file is still named.
  const std::string name = Path("short.bin");
  Put(name, "ab");
  TLMFileStream r(name, 0x0020);
  char buf[3];
  try {
    r.ReadBuffer(buf, 3);
    FAIL() << "no exception";
  } catch (const EReadError& e) {
    // A short read has no system error, so the message ends after the file name.
    EXPECT_EQ(e.Message(), "Stream read error in file \"" + name + "\"");
  }
}
