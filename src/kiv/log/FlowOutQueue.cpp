#include <kiv/log/FlowOutQueue.h>

#include <utility>

namespace Kiv::NboAttrLog {

Ptr<StreamAdapter> FlowOutQueue::next(std::uint64_t progress) {
  if (mayWake(progress) && isLull(parked_.size())) {
    for (auto& adapter : std::exchange(parked_, {})) enqueue(std::move(adapter));
    progressAtWake_ = progress;
    lullUsed();
  }
  if (ready_.empty()) return nullptr;

  ++turnsSinceLull_;
  Ptr<StreamAdapter> adapter = std::move(ready_.front());
  ready_.pop_front();
  return adapter;
}

void FlowOutQueue::clear() {
  // Taken out first: an adapter's death can run a host's code.
  auto const ready = std::exchange(ready_, {});
  auto const parked = std::exchange(parked_, {});
}

}  // namespace Kiv::NboAttrLog
