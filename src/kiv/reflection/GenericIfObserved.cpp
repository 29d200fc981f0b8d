// A wrapper's life, which its reactor follows step by step.
#include <kiv/reflection/GenericIfObserved.h>

namespace Kiv {

Ptr<GenericIfObserved> GenericIfReactorBase::kivReactorAdapter() const {
  return kivReactorAdapter_;
}

GenericIfObserved::GenericIfObserved(KivType const* type, AttributeId lastId,
                                     EntityReactor& reactor, GenericIfReactorBase& reactorBase,
                                     Entity const* entity, bool isConst)
    : GenericIfEntity(type, nullptr, isConst),
      lastId_(lastId),
      genericIfAdapter_(&reactor),
      reactorBase_(&reactorBase) {
  reactorBase.kivReactorAdapterIs(this);
  reactor.isRegisteredNotifieeIs(true);
  reactor.isWeakReferenceIs(true);
  GenericIfObserved::notifierIs(entity);
}

GenericIfObserved::~GenericIfObserved() {
  genericIfAdapter_->notifierIs(nullptr);
  reactorBase_->kivReactorAdapterIs(nullptr);
}

void GenericIfObserved::notifierIs(Ptr<PtrInterface const> const& notifier) {
  // The reactor leaves the old entity while we still hold it, and tests the new one's type for us.
  genericIfAdapter_->notifierIs(notifier);
  GenericIfEntity::notifierIs(genericIfAdapter_->notifier());
}

void GenericIfObserved::hasNotificationActiveIs(bool active) {
  if (active == hasNotificationActive()) return;
  GenericIfEntity::hasNotificationActiveIs(active);
  genericIfAdapter_->hasNotificationActiveIs(active);
}

void GenericIfObserved::kivDoZombieReactors(bool zombie) {
  if (zombie == kivMarkedForDeletion()) return;
  reactorBase_->kivDoZombieReactors(zombie);
  kivMarkedForDeletionIs(zombie);
}

void GenericIfObserved::handleNotification(ActivityConfig* activity) {
  Ptr<GenericIfObserved> const alive = this;
  AttributeId const pending = pendingAttributeId();
  if (pending >= firstOwnAttrId && pending <= lastId_) {
    pendingAttributeIdIs(0);
    return replayStep(pending, false);
  }

  GenericIfEntity::handleNotification(activity);
  if (pending != allAttributes && pending != allAttributesWhole) return;
  // Once the client has dropped the wrapper, its callback must not be called again.
  for (AttributeId id = firstOwnAttrId; id <= lastId_ && references() > 1; ++id) {
    redispatch(actsm());
    replayStep(id, pending == allAttributesWhole);
  }
}

}  // namespace Kiv
