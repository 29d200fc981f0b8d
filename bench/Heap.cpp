/*
 * Replaces the global `operator new` and `operator delete` to keep two plain counters, one of
 * allocations and one of live bytes, which the readings return.
 */
#include "Heap.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

std::int64_t allocationCount = 0;
std::int64_t liveBytes = 0;

std::int64_t sizeOf(void* block) { return static_cast<std::int64_t>(malloc_usable_size(block)); }

}  // namespace

std::int64_t Bench::allocations() { return allocationCount; }
std::int64_t Bench::heapBytes() { return liveBytes; }

// The standard library's array and no-throw forms call these.
void* operator new(std::size_t size) {
  void* const block = std::malloc(size);
  if (!block) throw std::bad_alloc();
  ++allocationCount;
  liveBytes += sizeOf(block);
  return block;
}

void operator delete(void* block) noexcept {
  // The size must be read before the block is freed. A null block counts as 0 bytes.
  liveBytes -= sizeOf(block);
  std::free(block);
}

void operator delete(void* block, std::size_t /*size*/) noexcept { operator delete(block); }
