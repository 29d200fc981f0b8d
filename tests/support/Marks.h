// What a publisher keeps for a peer that lags behind a churn of members: the keys that it owes,
// and every counted object, adapters and marks among them.
#pragma once

#include <kiv/containers/PtrTrack.h>
#include <kiv/log/EntityAdapter.h>
#include <kiv/log/FlowOut.h>

#include <cstddef>

namespace TestSupport {

/// The keys of collection `id` of the adapter's entity that the adapter owes the peer. `Key` is
/// `unsigned` for a map of texts, and `Kiv::String8` for one whose keys are texts or names.
template <class Key = Kiv::String8>
std::size_t marksOf(Kiv::StreamAdapter const& owner, Kiv::AttributeId id) {
  auto const& flowOut = owner.flowOut();
  return flowOut ? std::size_t{flowOut->dirtyKeys<Key>(id).count()} : 0;
}

/// Counts every object born while it lives, until the object dies (`Kiv::PtrTrack::ptrifs()`).
struct Census {
  Census() { Kiv::ptrifTrackOn_ = true; }
  Census(Census const&) = delete;
  Census& operator=(Census const&) = delete;
  ~Census() { Kiv::ptrifTrackOn_ = false; }
};

}  // namespace TestSupport
