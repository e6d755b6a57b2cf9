#include "model/base/zirkhugepages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace zirk {

namespace {

size_t WholeBlocks(size_t Bytes) {
  if (Bytes > SIZE_MAX - HugeBlockSize) throw std::bad_alloc();
  return (Bytes + HugeBlockSize - 1) / HugeBlockSize * HugeBlockSize;
}

size_t PageBytes(size_t Bytes) {
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  if (Bytes > SIZE_MAX - HugeBlockSize) throw std::bad_alloc();
  return std::max<size_t>((Bytes + page - 1) / page * page, page);
}

// Size bytes (whole pages) from a block boundary on, the first Huge of them advised for huge pages.
void* MapAligned(size_t Size, size_t Huge) {
  // One block more than asked for, so that an aligned stretch can be cut out of it.
  void* raw = ::mmap(nullptr, Size + HugeBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + HugeBlockSize - 1) & ~(uintptr_t{HugeBlockSize} - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  if (const uintptr_t tail = start + Size + HugeBlockSize - (aligned + Size); tail > 0)
    ::munmap(reinterpret_cast<void*>(aligned + Size), tail);
#ifdef MADV_HUGEPAGE
  if (Huge > 0) ::madvise(reinterpret_cast<void*>(aligned), Huge, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

// Below this a buffer comes from the general allocator: most of a block would be zeroed
// for nothing.
constexpr size_t HugeBufferMinimum = HugeBlockSize;

}  // namespace

void* MapHugeBlocks(size_t Bytes) {
  const size_t size = WholeBlocks(Bytes);
  return MapAligned(size, size);
}

void UnmapHugeBlocks(void* Memory, size_t Bytes) {
  if (Memory) ::munmap(Memory, WholeBlocks(Bytes));
}

void* MapPages(size_t Bytes) {
  // Whole blocks only: the tail stays in small pages.
  const size_t size = PageBytes(Bytes);
  return MapAligned(size, size / HugeBlockSize * HugeBlockSize);
}

void UnmapPages(void* Memory, size_t Bytes) {
  if (Memory) ::munmap(Memory, PageBytes(Bytes));
}

THugeBuffer::THugeBuffer(size_t Size) {
  if (Size >= HugeBufferMinimum) {
    FData = static_cast<char*>(MapHugeBlocks(Size));
    FMapped = Size;
  } else {
    FData = new char[Size > 0 ? Size : 1];
  }
}

THugeBuffer::~THugeBuffer() {
  if (FMapped > 0)
    UnmapHugeBlocks(FData, FMapped);
  else
    delete[] FData;
}

}  // namespace zirk
