// Storage for value wrappers. Nearly every reflective operation makes one and drops it at once, so
// each thread keeps a few blocks back from the heap.
#pragma once

#include <cstddef>
#include <new>

namespace Kiv {

class SpareBlocks {
 public:
  static constexpr std::size_t blockSize = 80;

  /// Whether `take` has a block at hand, without going to the heap.
  static bool hasSpare() { return spares_.count != 0; }

  static void* take() {
    if (spares_.count == 0) [[unlikely]]
      return allocate();
    return spares_.blocks[--spares_.count];
  }

  /// `block` may have been taken by another thread.
  static void give(void* block) noexcept {
    if (spares_.count >= spares_.limit) [[unlikely]]
      return ::operator delete(block);
    spares_.blocks[spares_.count++] = block;
  }

 private:
  static constexpr unsigned capacity = 4;

  struct Spares {
    void* blocks[capacity];
    unsigned count;
    /// Zero except while the thread's end is sure to free the blocks.
    unsigned limit;
  };

  static void* allocate();

  [[gnu::tls_model("initial-exec")]] static constinit thread_local Spares spares_;
};

}  // namespace Kiv
