#include <kiv/reflection/SpareBlocks.h>

namespace Kiv {

[[gnu::tls_model(
    "initial-exec")]] constinit thread_local SpareBlocks::Spares SpareBlocks::spares_{};

void* SpareBlocks::allocate() {
  // Reuse would hide a dangling wrapper from the sanitizer.
#ifndef __SANITIZE_ADDRESS__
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
