// What decoders need in order to change an entity without sending the change back.
#pragma once

#include <kiv/log/Demuxer.h>

namespace Kiv::NboAttrLog {

/// Sets one flag of an adapter for a scope, and leaves it clear.
class FlagAnchor {
 public:
  FlagAnchor(StreamAdapter& adapter, StreamAdapter::Flag flag) : adapter_(&adapter), flag_(flag) {
    adapter.set(flag, true);
  }
  FlagAnchor(FlagAnchor const&) = delete;
  FlagAnchor& operator=(FlagAnchor const&) = delete;
  ~FlagAnchor() { adapter_->set(flag_, false); }

 private:
  Ptr<StreamAdapter> adapter_;
  StreamAdapter::Flag flag_;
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

}  // namespace Kiv::NboAttrLog
