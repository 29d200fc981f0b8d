// What the process's heap holds, so that a test can tell what a step made it keep.
#pragma once

#include <malloc.h>

#include <cstddef>

namespace TestSupport {

/// The bytes of the heap that are in use, those of large blocks mapped on their own included.
inline std::size_t heapInUse() {
  struct mallinfo2 const info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace TestSupport
