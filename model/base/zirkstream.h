// Byte streams: an abstract base, a growable memory stream and a file stream.
// Threads: a stream has no lock and is used by one thread at a time; streams share nothing,
// so threads may each read and write their own at once (a document's load or save on a
// worker thread, through a memory stream of its own, say).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/zirktypes.h"

namespace zirk {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;

  // Reads or writes up to Count bytes at the position and moves past them;
  // returns how many were transferred.
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Returns the new position; a position before the start raises EStreamError.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t NewSize) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }

  // As Read and Write, but a short transfer raises EStreamError.
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  // Copies Count bytes from Source's position (Count 0: all of Source from its start).
  int64_t CopyFrom(TStream& Source, int64_t Count);

 protected:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return static_cast<int64_t>(FSize); }
  // Shrinking moves a position past the new end back to it.
  void SetSize(int64_t NewSize) override;

  void Clear();
  // Exchanges content, memory and position with Other.
  void Swap(TMemoryStream& Other) noexcept;
  // Adds Count bytes at the end for the caller to fill, moves the position past them and
  // returns where they start; valid until the stream's size next changes. Writers of many
  // small pieces fill them in place.
  uint8_t* Extend(size_t Count) {
    if (Count > FCapacity - FSize) Grow(Count);
    uint8_t* at = FData.get() + FSize;
    FSize += Count;
    FPosition = static_cast<int64_t>(FSize);
    return at;
  }
  // Bytes that can be added before the memory must grow.
  size_t Spare() const { return FCapacity - FSize; }
  // The Count bytes at the position, which moves past them; nullptr, and no move, when
  // fewer are left. Readers of many small pieces take them in place, without a virtual
  // call; valid until the stream's size next changes.
  const uint8_t* TakeInPlace(size_t Count) {
    const size_t at = static_cast<size_t>(FPosition);
    if (Count > Left()) return nullptr;
    FPosition += static_cast<int64_t>(Count);
    return FData.get() + at;
  }
  // The bytes at the position without moving it, of which Left() are there.
  const uint8_t* Here() const { return FData.get() + FPosition; }
  // The position, without a virtual call.
  int64_t Offset() const { return FPosition; }
  // Bytes from the position to the end; 0 at or past the end.
  size_t Left() const {
    return static_cast<uint64_t>(FPosition) < FSize ? FSize - static_cast<size_t>(FPosition) : 0;
  }
  const uint8_t* Memory() const { return FData.get(); }
  uint8_t* Memory() { return FData.get(); }
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;

 private:
  // Grows geometrically, by reallocation: the system moves a large block by remapping its
  // pages rather than copying them. Bytes that a write is about to fill are not zeroed first.
  void Reserve(size_t Capacity);
  // Room for Count more bytes after the content.
  void Grow(size_t Count);
  struct TFree {
    void operator()(uint8_t* P) const noexcept;
  };
  std::unique_ptr<uint8_t, TFree> FData;
  size_t FSize = 0;
  size_t FCapacity = 0;
  int64_t FPosition = 0;
};

enum class TFileMode { fmCreate, fmOpenRead, fmOpenWrite, fmOpenReadWrite };

class TFileStream : public TStream {
 public:
  // fmCreate creates or empties the file; the others open an existing one.
  // Raises EStreamError when the file cannot be opened.
  TFileStream(const std::string& FileName, TFileMode Mode);
  // Takes over Handle, an open C stream for reading and writing; FileName is for messages.
  TFileStream(std::FILE* Handle, const std::string& FileName) : FFileName(FileName), FHandle(Handle) {}
  ~TFileStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;

  const std::string& FileName() const { return FFileName; }
  // Flushes and closes, raising EStreamError when buffered data cannot be written
  // (the destructor closes too, but cannot report).
  void Close();

 private:
  enum class TLastOp { None, Read, Write };
  void Switch(TLastOp Op);
  std::FILE* Handle() const;

  std::string FFileName;
  std::FILE* FHandle = nullptr;
  TLastOp FLastOp = TLastOp::None;
};

}  // namespace zirk
