// A wrapper's life, which its adapter follows step by step.
#include <morlex/reflection/Wrapper.h>

namespace Hardware::Morlex::Reflection {

Kiv::Ptr<Wrapper> AdapterBase::kivReactorAdapter() const { return kivReactorAdapter_; }

Wrapper::Wrapper(Kiv::KivType const* type, std::span<Access const> attributes,
                 Kiv::AttributeId lastId, Kiv::EntityReactor& adapter, AdapterBase& adapterBase,
                 Kiv::Entity const* entity, bool isConst)
    : GenericIfEntity(type, nullptr, isConst),
      attributes_(attributes),
      lastId_(lastId),
      genericIfAdapter_(&adapter),
      adapterBase_(&adapterBase) {
  adapterBase.kivReactorAdapterIs(this);
  adapter.isRegisteredNotifieeIs(true);
  adapter.isWeakReferenceIs(true);
  Wrapper::notifierIs(entity);
}

Wrapper::~Wrapper() {
  genericIfAdapter_->notifierIs(nullptr);
  adapterBase_->kivReactorAdapterIs(nullptr);
}

void Wrapper::notifierIs(Kiv::Ptr<Kiv::PtrInterface const> const& notifier) {
  // The adapter leaves the old entity while we still hold it, and tests the new one's type for us.
  genericIfAdapter_->notifierIs(notifier);
  isRegisteredNotifieeIs(false);
  GenericIf::notifierIs(genericIfAdapter_->notifier());
}

void Wrapper::hasNotificationActiveIs(bool active) {
  if (active == hasNotificationActive()) return;
  GenericIfEntity::hasNotificationActiveIs(active);
  genericIfAdapter_->hasNotificationActiveIs(active);
}

void Wrapper::kivDoZombieReactors(bool zombie) {
  if (zombie == kivMarkedForDeletion()) return;
  adapterBase_->kivDoZombieReactors(zombie);
  kivMarkedForDeletionIs(zombie);
}

}  // namespace Hardware::Morlex::Reflection
