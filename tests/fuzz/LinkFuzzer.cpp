// The libFuzzer target. The sanitizers and libFuzzer's timer watch for crashes and hangs.
#include <fuzz/Trial.h>
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace {

/// A link's buffers, the host's entities and its long texts; and what one byte from the peer may
/// add to that.
constexpr std::int64_t fixedBytes = 1536 * 1024;
constexpr std::int64_t bytesPerInputByte = 48;

thread_local std::int64_t heldBytes = 0;
thread_local std::int64_t peakBytes = 0;

void onAllocation(void const volatile* /*block*/, std::size_t size) {
  heldBytes += static_cast<std::int64_t>(size);
  peakBytes = std::max(peakBytes, heldBytes);
}

void onRelease(void const volatile* block) {
  if (__sanitizer_get_ownership(block) == 0) return;
  heldBytes -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(block));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  if (__sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease) == 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  heldBytes = peakBytes = 0;
  std::string fault =
      TestSupport::Fuzz::tryInput({reinterpret_cast<char const*>(data), size}).fault;
  if (peakBytes > fixedBytes + bytesPerInputByte * static_cast<std::int64_t>(size)) {
    fault += std::to_string(size) + " bytes of input took " + std::to_string(peakBytes) + "\n";
  }
  if (fault.empty()) return 0;
  std::cerr << "FAULT: " << fault;
  std::abort();
}
