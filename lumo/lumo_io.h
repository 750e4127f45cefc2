// The library's byte streams: an abstract stream with typed little-endian reads
// and writes, a stream over a file handle, a file stream that opens or creates a
// file by name, a growable memory stream, a forwarding decorator and a buffered
// decorator with a 1,048,576-byte write-back window.
//
// Positions, offsets and sizes are 64-bit; the byte count of one Read or Write is
// 32-bit. Read and Write move what they can and return the count; ReadBuffer and
// WriteBuffer move exactly the count or raise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumo {

enum TSeekOrigin : uint8_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TLMStream {
 public:
  TLMStream() = default;
  virtual ~TLMStream() = default;
  TLMStream(const TLMStream&) = delete;
  TLMStream& operator=(const TLMStream&) = delete;

  int32_t BufferSize() const { return FBufferSize; }
  void SetBufferSize(int32_t Value) { FBufferSize = Value; }

  int64_t GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Value) { Seek(Value, soBeginning); }
  int64_t Position() { return GetPosition(); }
  int64_t Size() { return GetSize(); }

  // Seek(0, soEnd), restoring the position.
  virtual int64_t GetSize();
  virtual void SetSize(int64_t NewSize) = 0;
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;

  // Exactly Count bytes or EReadError "Stream read error" / EWriteError
  // "Stream write error", followed by what FailureDetail tells. A Count of 0 or
  // less moves nothing.
  void ReadBuffer(void* Buffer, int32_t Count);
  void WriteBuffer(const void* Buffer, int32_t Count);

  // One Write of the value's little-endian image; the count is not checked.
  void WriteByte(uint8_t AValue) { WriteValue(AValue); }
  void WriteUInt16(uint16_t AValue) { WriteValue(AValue); }
  void WriteUInt32(uint32_t AValue) { WriteValue(AValue); }
  void WriteInt16(int16_t AValue) { WriteValue(AValue); }
  void WriteInt32(int32_t AValue) { WriteValue(AValue); }
  void WriteInt64(int64_t AValue) { WriteValue(AValue); }
  void WriteDouble(double AValue) { WriteValue(AValue); }
  void WriteSingle(float AValue) { WriteValue(AValue); }

  // One Read of the value's width; bytes that do not arrive read as 0.
  uint8_t ReadByte() { return ReadValue<uint8_t>(); }
  uint16_t ReadUInt16() { return ReadValue<uint16_t>(); }
  uint32_t ReadUInt32() { return ReadValue<uint32_t>(); }
  int16_t ReadInt16() { return ReadValue<int16_t>(); }
  int32_t ReadInt32() { return ReadValue<int32_t>(); }
  int64_t ReadInt64() { return ReadValue<int64_t>(); }
  double ReadDouble() { return ReadValue<double>(); }
  float ReadSingle() { return ReadValue<float>(); }

  // Exactly ASize bytes decoded from the system ANSI code page, as UTF-8 text.
  std::string ReadString(int32_t ASize);

 protected:
  int32_t FBufferSize = 0;

  // Appended to the message of a failed exact-count transfer: the file and the
  // system's reason where a stream knows them; empty here.
  virtual std::string FailureDetail() const { return {}; }

 private:
  template <typename V>
  void WriteValue(V v);
  template <typename V>
  V ReadValue();
};

// A stream over an open file descriptor that its creator owns and closes.
class TLMHandleStream : public TLMStream {
 public:
  explicit TLMHandleStream(int AHandle) : FHandle(AHandle) {}

  int Handle() const { return FHandle; }

  // Truncates or extends the file; EOSError on failure. The position is NewSize.
  void SetSize(int64_t NewSize) override;
  // The new position, -1 on failure.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // The count moved, 0 on failure.
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;

 protected:
  int FHandle;
  int FLastError = 0;  // the system's error code of the last failed Read or Write

  // ". " and the system's text for the last failed transfer; empty without one.
  std::string FailureDetail() const override;
};

// Opens an existing file or creates one by name, and closes it when freed.
//
// Mode: when the high byte is 0xFF the file is created (bit 2 set: fail when it
// exists; clear: create or truncate; a low byte of 0xFF counts as 0x10), otherwise
// an existing file is opened with the access of bits 0-1 (0 read, 1 write, 2 both).
// Bits 4-7 give the sharing (0..4), checked but not enforced.
class TLMFileStream : public TLMHandleStream {
 public:
  static constexpr uint16_t fmCreate = 0xFF00;
  static constexpr uint16_t fmOpenRead = 0x0000;
  static constexpr uint16_t fmOpenWrite = 0x0001;
  static constexpr uint16_t fmOpenReadWrite = 0x0002;
  static constexpr uint16_t fmShareDenyWrite = 0x0020;

  // EFOpenError / EFCreateError "Cannot open file "%s". %s" with the absolute path
  // and the system's message.
  TLMFileStream(const std::string& AFileName, uint16_t Mode, uint32_t Rights = 0);
  ~TLMFileStream() override;

  const std::string& FileName() const { return FFileName; }

  // Closes the file now, raising EOSError when the system reports an error.
  void Close();

 protected:
  // " in file "<full path>"" and the system's reason.
  std::string FailureDetail() const override;

 private:
  std::string FFileName;
};

// A growable block of memory. Capacity grows in steps of 8192 bytes.
class TLMMemoryStream : public TLMStream {
 public:
  TLMMemoryStream() = default;
  ~TLMMemoryStream() override;

  void SetSize(int64_t NewSize) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;

  void Clear();
  void LoadFromStream(TLMStream& Stream);
  void LoadFromFile(const std::string& FileName);
  void SaveToStream(TLMStream& Stream);
  void SaveToFile(const std::string& FileName);

  void* Memory() const { return FMemory; }
  int64_t Capacity() const { return FCapacity; }

 protected:
  // The block for NewCapacity (rounded up to a multiple of 8192 unless it equals the
  // size); EStreamError "Out of memory while expanding memory stream" on failure.
  virtual void* Realloc(int64_t& NewCapacity);

 private:
  void* FMemory = nullptr;
  int64_t FCapacity = 0;
  int64_t FSize = 0;
  int64_t FPosition = 0;

  void SetCapacity(int64_t NewCapacity);
  void SetPointer(void* Ptr, int64_t Size) {
    FMemory = Ptr;
    FSize = Size;
  }
};

// Forwards every operation to an inner stream, which it frees when it owns it.
class TLMStreamDecorator : public TLMStream {
 public:
  TLMStreamDecorator(TLMStream* AStream, bool AOwnsStream) : FOwnsStream(AOwnsStream), FStream(AStream) {}
  ~TLMStreamDecorator() override;

  bool OwnsStream() const { return FOwnsStream; }
  void SetOwnsStream(bool Value) { FOwnsStream = Value; }
  TLMStream* Stream() const { return FStream; }

  void SetSize(int64_t NewSize) override;
  // -1 without an inner stream.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;

 protected:
  bool FOwnsStream;
  TLMStream* FStream;

  // Frees the inner stream now when owned (closing its file).
  void ReleaseStream();
};

// A write-back window of 1,048,576 bytes over the inner stream: writes inside the
// window are memory copies; the modified part reaches the inner stream on Flush,
// when a read or write leaves the window, and on Close or destruction.
class TLMBufferedStream : public TLMStreamDecorator {
 public:
  static constexpr int32_t DefaultBufferSize = 1048576;

  TLMBufferedStream(TLMStream* AStream, bool AOwnsStream);
  // Flushes without raising (a failure is lost: call Close to see it), then frees an
  // owned inner stream.
  ~TLMBufferedStream() override;

  void SetSize(int64_t NewSize) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;

  virtual int64_t GetStreamSize();
  virtual bool FillBuffer();
  // Writes the modified part of the window back; EWriteError on failure (the window
  // keeps its modified part).
  virtual void Flush();

  // Flush, then free an owned inner stream (an owned file stream closes and reports
  // a failing close). Raises the stream error; afterwards there is no inner stream.
  void Close();

 private:
  std::vector<uint8_t> FBuffer;
  int32_t FBufferCurrentSize = 0;
  int32_t FBufferMaxModifiedPos = 0;
  int64_t FBufferStart = 0;
  int64_t FPosition = 0;

  bool InBuffer() const { return FBufferStart <= FPosition && FPosition < FBufferStart + FBufferCurrentSize; }
  int32_t ReadFromBuffer(void* Buffer, int32_t Count, int32_t Offset);
  int32_t WriteToBuffer(const void* Buffer, int32_t Count, int32_t Offset);
};

}  // namespace lumo
