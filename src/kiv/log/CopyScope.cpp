#include <kiv/log/CopyScope.h>

namespace Kiv::NboAttrLog {
namespace {

/// One more than the depth of notification walks at which the copy being applied arrived, or 0.
[[gnu::tls_model("initial-exec")]] constinit thread_local unsigned copyDepth = 0;

}  // namespace

unsigned& CopyScope::depth() { return copyDepth; }

// The mutator that applies the copy walks the reactors once; a reactor's own change walks deeper.
bool CopyScope::isRelaying() { return copyDepth != 0 && ObservedEntity::walkDepth() == copyDepth; }

}  // namespace Kiv::NboAttrLog
