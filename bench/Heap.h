// The program's use of `operator new`. Take the difference of two readings. For one thread only.
#pragma once

#include <cstdint>

namespace Bench {

/// The number of allocations so far.
std::int64_t allocations();

/// The bytes of the blocks that are allocated now, as the allocator rounded them up.
std::int64_t heapBytes();

}  // namespace Bench
