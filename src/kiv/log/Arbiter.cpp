#include <kiv/log/Arbiter.h>
#include <kiv/log/LogExceptions.h>

namespace Kiv::NboAttrLog {

void Arbiter::acknowledgementReceived(std::uint64_t count, std::uint64_t sent) {
  if (count > sent || count < acknowledged_) {
    throwInternalException(format(
        "an acknowledgement of %llu records, after one of %llu, when this "
        "end has written %llu",
        static_cast<unsigned long long>(count), static_cast<unsigned long long>(acknowledged_),
        static_cast<unsigned long long>(sent)));
  }
  acknowledged_ = count;
}

void Arbiter::droppedForARelease() {
  if (dropped_.size() < Bounds::mostDroppedRecords) {
    dropped_.push_back(received_);
  } else if (!firstUnlisted_) {
    firstUnlisted_ = received_;
  }
}

}  // namespace Kiv::NboAttrLog
