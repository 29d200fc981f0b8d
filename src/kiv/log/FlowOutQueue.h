// Whose turn it is among the stream adapters that owe something.
#pragma once

#include <kiv/log/StreamAdapter.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace Kiv::NboAttrLog {

/// Turns go round. An adapter that cannot get on is parked, and is tried again only after something
/// has happened on the link, which the callers measure with a counter: `progress`.
class FlowOutQueue {
 public:
  void enqueue(Ptr<StreamAdapter> adapter) { ready_.push_back(std::move(adapter)); }
  void park(Ptr<StreamAdapter> adapter) { parked_.push_back(std::move(adapter)); }

  /// Whether this is a good moment for work that costs up to `size` steps and can wait: when nobody
  /// is ready, or when so many turns have passed that the cost is lost among them.
  bool isLull(std::size_t size) const { return ready_.empty() || turnsSinceLull_ > 2 * size + 64; }

  bool hasWork(std::uint64_t progress) const { return !ready_.empty() || mayWake(progress); }

  /// Null if nobody has a turn.
  Ptr<StreamAdapter> next(std::uint64_t progress);

  void lullUsed() { turnsSinceLull_ = 0; }
  void clear();

 private:
  bool mayWake(std::uint64_t progress) const {
    return !parked_.empty() && progress != progressAtWake_;
  }

  std::deque<Ptr<StreamAdapter>> ready_;
  std::vector<Ptr<StreamAdapter>> parked_;
  std::uint64_t progressAtWake_ = 0;
  std::size_t turnsSinceLull_ = 0;
};

}  // namespace Kiv::NboAttrLog
