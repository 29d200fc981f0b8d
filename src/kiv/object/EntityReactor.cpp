#include <kiv/object/EntityReactor.h>
#include <kiv/object/ObservedEntity.h>

namespace Kiv {

EntityReactor::~EntityReactor() {
  // Even if it is marked for deletion: the mark is anyone's to set, and a dead reactor must not
  // stay listed.
  if (entity() && isRegisteredNotifiee()) entity()->notifieeList_.remove(*this);
}

ObservedEntity const* EntityReactor::entity() const {
  return static_cast<ObservedEntity const*>(rawNotifier());
}

void EntityReactor::link(ObservedEntity const& entity) const {
  auto& self = const_cast<EntityReactor&>(*this);
  auto const principal = kivReactor();
  if (principal && principal->isStreamAdapter()) {
    entity.notifieeList_.pushFront(self);
  } else {
    entity.notifieeList_.pushBack(self);
  }
}

void EntityReactor::isRegisteredNotifieeIs(bool registered) const {
  if (registered == isRegisteredNotifiee()) return;
  Entity::NotifieeConst::isRegisteredNotifieeIs(registered);
  if (!entity()) return;
  if (registered) {
    link(*entity());
  } else {
    entity()->notifieeList_.remove(*this);
  }
}

Name EntityReactor::name() const { return entity() ? entity()->name() : Name(); }

void EntityReactor::notifierIs(Ptr<PtrInterface const> const& notifier) {
  ObservedEntity const* const next = watchable(notifier.get());
  if (next == entity()) return;

  Ptr<ObservedEntity const> const previous = entity();
  Entity::NotifieeConst::notifierIs(next);
  if (!isRegisteredNotifiee()) return;
  if (previous) previous->notifieeList_.remove(*this);
  if (next) link(*next);
}

}  // namespace Kiv
