// Memory in whole 2 MB blocks, aligned and advised for huge pages: a block is then first
// touched with one fault instead of 512, which is what building a large document or
// reading a large file costs most.
#pragma once

#include <cstddef>

namespace zirk {

inline constexpr size_t HugeBlockSize = size_t{2} << 20;

// Bytes rounded up to whole blocks, zero-filled on first touch. Raises std::bad_alloc
// when the system has no room. The advice may be ignored; the memory works either way.
void* MapHugeBlocks(size_t Bytes);
// Gives back what MapHugeBlocks(Bytes) returned.
void UnmapHugeBlocks(void* Memory, size_t Bytes);

// Bytes in whole pages of the system's own size, zero-filled on first touch, the whole 2 MB
// blocks among them advised for huge pages: memory a program fills itself holds what it
// asked for, where whole blocks would hold up to 2 MB more.
void* MapPages(size_t Bytes);
// Gives back what MapPages(Bytes) returned.
void UnmapPages(void* Memory, size_t Bytes);

// A buffer of at least Size bytes, not zeroed by the program: large ones in huge blocks,
// small ones from the general allocator.
class THugeBuffer {
 public:
  explicit THugeBuffer(size_t Size);
  ~THugeBuffer();
  THugeBuffer(const THugeBuffer&) = delete;
  THugeBuffer& operator=(const THugeBuffer&) = delete;

  char* Data() const { return FData; }

 private:
  char* FData = nullptr;
  size_t FMapped = 0;  // 0: FData came from new[]
};

}  // namespace zirk
