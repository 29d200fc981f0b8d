// The guards under which decoders change an entity without sending the change back.
#pragma once

#include <kiv/log/AdapterFlags.h>
#include <kiv/log/Demuxer.h>

namespace Kiv::NboAttrLog {

/// Sets one flag of an adapter for a scope, and leaves it clear.
class FlagAnchor : Scoped<AdapterFlag, false> {
 public:
  FlagAnchor(StreamAdapter& adapter, StreamAdapter::Flag flag)
      : Scoped(std::in_place, true, &adapter, flag) {}
};

/// Within its scope, changes of any entity on the adapter's link count as received, except for
/// those that a host's reactor makes.
class ReceivedChange {
 public:
  explicit ReceivedChange(StreamAdapter& adapter)
      : active_(adapter, StreamAdapter::reactorActive), applying_(adapter.streamDemuxer()) {}

 private:
  FlagAnchor active_;
  Demuxer::Applying applying_;
};

/// The same, while an adapter applies a record that its caller delivers: the caller holds it.
/// `demuxer` is the adapter's, which the caller has at hand.
class ReceivedRecord {
 public:
  ReceivedRecord(StreamAdapter& adapter, Demuxer* demuxer)
      : active_(std::in_place, true, &adapter, StreamAdapter::reactorActive), applying_(demuxer) {}

 private:
  Scoped<HeldAdapterFlag, false> active_;
  Demuxer::Applying applying_;
};

}  // namespace Kiv::NboAttrLog
