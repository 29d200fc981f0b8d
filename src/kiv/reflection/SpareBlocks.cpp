#include <kiv/reflection/SpareBlocks.h>

// g++ announces AddressSanitizer with a macro, clang only with a feature.
#if defined(__SANITIZE_ADDRESS__)
#define KIV_ADDRESS_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIV_ADDRESS_SANITIZER
#endif
#endif

namespace Kiv {

[[gnu::tls_model(
    "initial-exec")]] constinit thread_local SpareBlocks::Spares SpareBlocks::spares_{};

void* SpareBlocks::allocate() {
  // Reuse would hide a dangling wrapper from the sanitizer.
#ifndef KIV_ADDRESS_SANITIZER
  struct Keeper {
    Keeper() { spares_.limit = capacity; }
    ~Keeper() {
      spares_.limit = 0;
      while (spares_.count != 0) ::operator delete(take());
    }
  };
  thread_local Keeper const keeper;
#endif
  return ::operator new(blockSize);
}

}  // namespace Kiv
