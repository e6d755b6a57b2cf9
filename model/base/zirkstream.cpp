/*
 * Implements the byte streams declared in the header. The base class derives Size, exact reads and
 * writes, and chunked copying from the virtual Read, Write and Seek. The memory stream keeps its
 * content in one realloc'd heap block, with a size, a capacity and a position that may lie past
 * the end; a write beyond the end zero-fills any gap. The file stream wraps a C stream opened from
 * a POSIX descriptor and records its last direction, so that switching between reading and writing
 * inserts the seek that C streams require. Failures raise EStreamError.
 */
#include "model/base/zirkstream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "model/base/zirkfileio.h"

namespace zirk {

// ---- TStream ----

int64_t TStream::Size() {
  // Seeks to the end to learn the size, then back to the saved position, so the caller's position
  // is unchanged.
  const int64_t pos = Position();
  const int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return end;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  // A Count of zero or less transfers nothing and never raises.
  if (Count > 0 && Read(Buffer, Count) != Count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count > 0 && Write(Buffer, Count) != Count) throw EStreamError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  // Count 0 rewinds the source first, so a source sitting at 5 of 100 bytes copies all 100, not
  // 95.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  // The copy goes through a 64 KB stack buffer; 150000 bytes are copied as chunks of 65536, 65536
  // and 18928.
  char buf[65536];
  int64_t done = 0;
  while (done < Count) {
    const int64_t n = std::min<int64_t>(Count - done, sizeof buf);
    // ReadBuffer raises when the source ends early, so on return done equals Count.
    Source.ReadBuffer(buf, n);
    WriteBuffer(buf, n);
    done += n;
  }
  return done;
}

// ---- TMemoryStream ----

namespace {
// Sizes the memory stream refuses: beyond what one allocation can hold.
constexpr uint64_t MaxMemorySize = std::numeric_limits<int64_t>::max() / 2;
}  // namespace

void TMemoryStream::TFree::operator()(uint8_t* P) const noexcept { std::free(P); }

void TMemoryStream::Reserve(size_t Capacity) {
  if (Capacity <= FCapacity) return;
  // Capacity at least doubles, so many small growths cost linear copying overall: a capacity of
  // 100 asked for 101 becomes 200.
  const size_t grown = std::max(Capacity, FCapacity * 2);
  void* data = std::realloc(FData.get(), grown);
  if (!data) throw std::bad_alloc();
  (void)FData.release();
  FData.reset(static_cast<uint8_t*>(data));
  FCapacity = grown;
#ifdef MADV_HUGEPAGE
  // A large stream is first touched page by page, which is what writing it costs most;
  // huge pages take one fault per 2 MB. Only advice: the system may ignore it.
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (grown >= 2 * kHuge) {
    const auto start = reinterpret_cast<uintptr_t>(data);
    // The range is rounded inward to 2 MB boundaries: a start of 0x1100000 with 5 MB grown gives
    // from 0x1200000 and to 0x1600000, so 4 MB are advised.
    const uintptr_t from = (start + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t to = (start + grown) & ~(kHuge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
#endif
}

void TMemoryStream::Grow(size_t Count) {
  // Comparing by subtraction avoids the overflow that FSize + Count could cause.
  if (Count > MaxMemorySize - FSize) throw EStreamError("Memory stream too large");
  Reserve(FSize + Count);
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  // After a seek past the end, avail is negative and the read returns 0.
  const int64_t avail = Size() - FPosition;
  if (Count <= 0 || avail <= 0) return 0;
  const int64_t n = std::min(Count, avail);
  std::memcpy(Buffer, FData.get() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  if (static_cast<uint64_t>(Count) > MaxMemorySize - static_cast<uint64_t>(FPosition))
    throw EStreamError("Memory stream too large");
  const auto end = static_cast<size_t>(FPosition + Count);
  if (end > FSize) {
    // Reserve leaves the new bytes uninitialised; only the gap before the position is zeroed, and
    // the memcpy below fills the rest.
    Reserve(end);
    const auto pos = static_cast<size_t>(FPosition);
    if (pos > FSize) std::memset(FData.get() + FSize, 0, pos - FSize);  // a gap reads as zeros
    FSize = end;
  }
  std::memcpy(FData.get() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = static_cast<int64_t>(end);
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = 0;
  if (Origin == TSeekOrigin::soCurrent) base = FPosition;
  else if (Origin == TSeekOrigin::soEnd) base = Size();
  // Only a target before 0 or beyond the int64 range fails; seeking past the end is allowed.
  if ((Offset < 0 && base + Offset < 0) ||
      (Offset > 0 && Offset > std::numeric_limits<int64_t>::max() - base))
    throw EStreamError("Seek outside the stream");
  FPosition = base + Offset;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Negative stream size");
  if (static_cast<uint64_t>(NewSize) > MaxMemorySize) throw EStreamError("Memory stream too large");
  const auto size = static_cast<size_t>(NewSize);
  if (size > FSize) {
    Reserve(size);
    // Growing zero-fills the new bytes, so SetSize(10) on an empty stream reads back ten zeros.
    std::memset(FData.get() + FSize, 0, size - FSize);
  }
  FSize = size;
  // A position of 50 after SetSize(20) becomes 20; a position inside the new size is kept.
  FPosition = std::min(FPosition, NewSize);
}

void TMemoryStream::Clear() {
  // Frees the block, unlike SetSize(0), which keeps the capacity.
  FData.reset();
  FSize = FCapacity = 0;
  FPosition = 0;
}

void TMemoryStream::Swap(TMemoryStream& Other) noexcept {
  std::swap(FData, Other.FData);
  std::swap(FSize, Other.FSize);
  std::swap(FCapacity, Other.FCapacity);
  std::swap(FPosition, Other.FPosition);
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, TFileMode::fmOpenRead);
  const int64_t n = f.Size();
  // SetSize provides exactly n bytes; ReadBuffer raises if the file delivers fewer.
  SetSize(n);
  FPosition = 0;
  f.ReadBuffer(FData.get(), n);
}

void TMemoryStream::SaveToFile(const std::string& FileName) const {
  // The whole content from offset 0 to FSize is saved, whatever the position.
  SaveFileAtomically(FileName, FData.get(), FSize);
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& FileName, TFileMode Mode) : FFileName(FileName) {
  int flags = O_RDONLY;
  const char* how = "rb";
  switch (Mode) {
    // Each fopen mode string matches its descriptor flags so that fdopen accepts the descriptor.
    case TFileMode::fmCreate: flags = O_RDWR | O_CREAT | O_TRUNC; how = "w+b"; break;
    case TFileMode::fmOpenRead: break;
    // Opening for writing keeps the content and needs the file to exist.
    case TFileMode::fmOpenWrite:
    case TFileMode::fmOpenReadWrite: flags = O_RDWR; how = "r+b"; break;
  }
  const std::string failed = std::string(Mode == TFileMode::fmCreate ? "Unable to create file \""
                                                                     : "Unable to open file \"") +
                             FileName + "\"";
  // Without O_NONBLOCK, opening a FIFO waits for the other end; only regular files are
  // streamed (a directory or a device would fail obscurely or never end).
  const int fd = ::open(FileName.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) throw EStreamError(failed + ": " + std::strerror(errno));
  struct stat st {};
  // F_SETFL with only the access bits clears O_NONBLOCK again, so later reads and writes block
  // normally.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, flags & O_ACCMODE) != 0) {
    ::close(fd);
    throw EStreamError(failed + ": not a regular file");
  }
  FHandle = ::fdopen(fd, how);
  if (!FHandle) {
    // errno is saved because close may change it.
    const int err = errno;
    ::close(fd);
    throw EStreamError(failed + ": " + std::strerror(err));
  }
}

TFileStream::~TFileStream() {
  if (FHandle) std::fclose(FHandle);
}

void TFileStream::Close() {
  if (!FHandle) return;
  std::FILE* f = FHandle;
  // The handle is cleared before fclose so that, even after a failed close, the destructor never
  // closes it a second time.
  FHandle = nullptr;
  if (std::fclose(f) != 0) throw EStreamError("Unable to write file \"" + FFileName + "\"");
}

std::FILE* TFileStream::Handle() const {
  if (!FHandle) throw EStreamError("File \"" + FFileName + "\" is closed");
  return FHandle;
}

// C streams need a seek between a write and a following read, and the other way round.
void TFileStream::Switch(TLastOp Op) {
  // A zero seek from the current position moves nothing but lets the C stream change direction.
  if (FLastOp != TLastOp::None && FLastOp != Op) fseeko(Handle(), 0, SEEK_CUR);
  FLastOp = Op;
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  Switch(TLastOp::Read);
  return static_cast<int64_t>(std::fread(Buffer, 1, static_cast<size_t>(Count), Handle()));
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  Switch(TLastOp::Write);
  return static_cast<int64_t>(std::fwrite(Buffer, 1, static_cast<size_t>(Count), Handle()));
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  std::FILE* f = Handle();
  const int whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : Origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                        : SEEK_END;
  // A zero move from the current position only reports ftello and keeps FLastOp, so Position()
  // between writes does not count as a switch.
  if (!(Origin == TSeekOrigin::soCurrent && Offset == 0)) {
    if (fseeko(f, static_cast<off_t>(Offset), whence) != 0)
      throw EStreamError("Seek outside the file \"" + FFileName + "\"");
    // Any real seek already satisfies the C rule, so the next read or write needs no extra seek.
    FLastOp = TLastOp::None;
  }
  return static_cast<int64_t>(ftello(f));
}

void TFileStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Negative stream size");
  std::FILE* f = Handle();
  const int64_t pos = Position();
  // Buffered writes are flushed first so that they reach the file before the truncation rather
  // than landing past the new end afterwards.
  if (std::fflush(f) != 0 || ftruncate(fileno(f), static_cast<off_t>(NewSize)) != 0)
    throw EStreamError("Unable to resize file \"" + FFileName + "\"");
  // The old position is restored, or moved back to the new end when it lay beyond it.
  Seek(std::min(pos, NewSize), TSeekOrigin::soBeginning);
}

}  // namespace zirk
