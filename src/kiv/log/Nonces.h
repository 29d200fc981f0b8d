// Where a link's nonce comes from. Each link draws its own at random, so that no two links of a
// lineage, nor the links of two processes, share one. A test that must run the same way each time
// it is given the same seed hands the links its own numbers instead.
#pragma once

#include <cstdint>
#include <functional>

namespace Kiv::NboAttrLog {

/// Has the links made on this thread from now on take their nonces from `source`, in place of a
/// random draw, or draw them again if `source` is empty. A nonce is never the least or the greatest
/// number, so that a scripted peer can choose its half of the ids: where `source` gives one of
/// those, the link takes the next that it gives.
void nonceSourceIs(std::function<std::uint64_t()> source);

}  // namespace Kiv::NboAttrLog
