/*
 * Settles a link's bookkeeping: an acknowledgement prunes slot notes and written releases, while
 * dropped records are listed up to a bound.
 */
#include <kiv/log/Arbiter.h>
#include <kiv/log/LogExceptions.h>

namespace Kiv::NboAttrLog {

void SlotNotes::forgetCovered(std::uint64_t acknowledged) {
  if (last_ <= acknowledged) {
    // No acknowledgement covers a change that is owed and not written yet.
    if (!owes_) {
      singles_.clear();
      members_.clear();
    } else {
      // Owed changes carry the highest possible number, so they outlast every count; with `last_`
      // at 0, `owes_` alone keeps them pending.
      std::erase_if(singles_, [](Single const& each) { return each.number != changedMeanwhile; });
      std::erase_if(members_, [](auto const& each) { return each.second != changedMeanwhile; });
      owes_ = !singles_.empty() || !members_.empty();
      last_ = 0;
    }
  } else {
    std::erase_if(members_,
                  [acknowledged](auto const& each) { return each.second <= acknowledged; });
  }
  // With 40 members left, `forgetIfCovered` sweeps again at 80, or once `last_` is acknowledged.
  membersAfterSweep_ = members_.size();
}

void Arbiter::acknowledgementReceived(std::uint64_t count, std::uint64_t sent) {
  // Repeating the previous count is accepted.
  if (count > sent || count < acknowledged_) {
    throwInternalException(format(
        "an acknowledgement of %llu records, after one of %llu, when this "
        "end has written %llu",
        static_cast<unsigned long long>(count), static_cast<unsigned long long>(acknowledged_),
        static_cast<unsigned long long>(sent)));
  }
  acknowledged_ = count;
  // Numbers ascend, so a count of 6 drops release 4 and stops at 9.
  while (!unacknowledgedReleases_.empty() && unacknowledgedReleases_.front().first <= count) {
    unacknowledgedReleases_.pop_front();
  }
}

void Arbiter::droppedForARelease() {
  if (dropped_.size() < Bounds::mostDroppedRecords) {
    dropped_.push_back(received_);
  } else if (!firstUnlisted_) {
    // Kept once: if record 21 finds the list full, `covered()` stays at 20.
    firstUnlisted_ = received_;
  }
}

}  // namespace Kiv::NboAttrLog
