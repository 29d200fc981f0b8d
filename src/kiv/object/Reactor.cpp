/*
 * Maintains a reactor's link to its notifier and the record of changes that must wait. A strong
 * link counts one reference, which a change of notifier or strength adjusts. Waiting changes merge
 * into one attribute id, which handleNotification takes out and replays.
 */
#include <kiv/object/Activity.h>
#include <kiv/object/Reactor.h>

#include <limits>
#include <utility>

namespace Kiv {

void PtrInterface::NotifieeConst::hasNotificationActiveIs(bool active) {
  if (active == hasNotificationActive()) return;
  PtrInterface::hasNotificationActiveIs(active);
  if (!active) {
    flags_.set(Kiv_BitSet::reregisterOnActivate, isRegisteredNotifiee_);
    isRegisteredNotifieeIs(false);
  } else if (flags_.has(Kiv_BitSet::reregisterOnActivate)) {
    isRegisteredNotifieeIs(true);
  }
}

void PtrInterface::NotifieeConst::notifierIs(Ptr<PtrInterface const> const& notifier) {
  if (notifier == notifier_) return;
  PtrInterface const* const old = std::exchange(notifier_, notifier.get());
  if (isWeakReference_) return;
  // The new reference is taken before the old one is dropped, because that drop may be the last
  // and set off destruction.
  if (notifier_) notifier_->referencesInc();
  if (old) old->referencesDec();
}

void PtrInterface::NotifieeConst::isWeakReferenceIs(bool weak) {
  if (std::exchange(isWeakReference_, weak) == weak || !notifier_) return;
  if (weak) {
    notifier_->referencesDec();
  } else {
    notifier_->referencesInc();
  }
}

bool PtrInterface::NotifieeConst::defer(ActivitySm& state, AttributeId id,
                                        std::uint8_t* pendingCount) {
  if (!state.defer()) return false;
  if (pendingAttributeId_ == 0 || id == allAttributesWhole) {
    // Waiting 3 stays 3 after another 3, becomes -1 after a 5, and -2 replaces either for good.
    pendingAttributeId_ = id;
  } else if (pendingAttributeId_ != id && pendingAttributeId_ != allAttributesWhole) {
    pendingAttributeId_ = allAttributes;
  }
  if (pendingCount && *pendingCount != std::numeric_limits<std::uint8_t>::max()) ++*pendingCount;
  return true;
}

void PtrInterface::NotifieeConst::handleNotification(ActivityConfig* /*activity*/) {
  // Cleared before the hook runs, so that a change deferred meanwhile is recorded afresh.
  AttributeId const id = std::exchange(pendingAttributeId_, 0);
  if (id > 0) onAttribute(id);
}

void PtrInterface::NotifieeConst::redispatch(ActivitySm* state) {
  if (state) state->passIs(true);
}

}  // namespace Kiv
