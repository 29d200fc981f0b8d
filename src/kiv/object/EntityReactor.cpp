#include <kiv/object/EntityReactor.h>
#include <kiv/object/ObservedEntity.h>

namespace Kiv {

EntityReactor::~EntityReactor() {
  // Even if it is marked for deletion: the mark is anyone's to set, and a dead reactor must not
  // stay listed.
  if (entity() && isRegisteredNotifiee()) entity()->delist(*this);
}

void EntityReactor::zeroReferencesIs(bool /*zero*/) {
  if (!entity() || !isRegisteredNotifiee()) return;
  // While the walks copy the list this reference makes the reactor one that somebody holds, so
  // that each copy keeps it; once it is gone, the copies are its only holders.
  referencesInc();
  entity()->reactorsChanging();
  countDown();
}

ObservedEntity const* EntityReactor::entity() const {
  return static_cast<ObservedEntity const*>(rawNotifier());
}

void EntityReactor::link(ObservedEntity const& entity) const {
  auto& self = const_cast<EntityReactor&>(*this);
  auto const principal = kivReactor();
  entity.enlist(self, principal && principal->isStreamAdapter());
}

void EntityReactor::isRegisteredNotifieeIs(bool registered) const {
  if (registered == isRegisteredNotifiee()) return;
  Entity::NotifieeConst::isRegisteredNotifieeIs(registered);
  if (!entity()) return;
  if (registered) {
    link(*entity());
  } else {
    entity()->delist(*this);
  }
}

Name EntityReactor::name() const { return entity() ? entity()->name() : Name(); }

void EntityReactor::notifierIs(Ptr<PtrInterface const> const& notifier) {
  ObservedEntity const* const next = watchable(notifier.get());
  if (next == entity()) return;

  Ptr<ObservedEntity const> const previous = entity();
  Entity::NotifieeConst::notifierIs(next);
  if (!isRegisteredNotifiee()) return;
  if (previous) previous->delist(*this);
  if (next) link(*next);
}

}  // namespace Kiv
