// The reactor through which a stream adapter watches its entity.
#pragma once

#include <kiv/log/EntityAdapter.h>
#include <kiv/object/StandInReactor.h>

namespace Kiv::NboAttrLog {

/// A reactor's uncounted way back to the adapter that owns it. Once that is null the reactor passes
/// nothing on.
class AdapterTie {
 public:
  using Adapter = Entity::KivNboAttrLogSa;

  Ptr<Adapter> kivReactorAdapter() const { return adapter_; }
  void kivReactorAdapterIs(Ptr<Adapter> const& adapter) { adapter_ = adapter.get(); }

  virtual void kivDoZombieReactors(bool zombie) = 0;

 protected:
  explicit AdapterTie(Adapter* adapter) : adapter_(adapter) {}
  Adapter* principal() const { return adapter_; }
  ~AdapterTie() = default;

  /// Registering again touches the entity, which may have died meanwhile.
  void beforeActivation(bool active) const {
    if (active && adapter_) adapter_->letGoOfDeadEntity();
  }

  /// What every hook does. `key` is null unless the attribute is a collection.
  void relay(AttributeId id, void const* key = nullptr) const {
    if (adapter_) adapter_->Adapter::doNotification(id, key);
  }

  Adapter* adapter_;
};

/// `Interface` is the entity type's `Notifiee`. A derived class relays its hooks.
template <class Interface>
class AdapterReactor : public StandInReactor<Interface, AdapterTie> {
 public:
  AdapterReactor(Ptr<Entity> const& entity, AdapterTie::Adapter* adapter)
      : StandInReactor<Interface, AdapterTie>(adapter) {
    Interface::isRegisteredNotifieeIs(true);
    Interface::notifierIs(entity);
    Interface::isWeakReferenceIs(true);
  }

  void onZeroReferences() override {
    if (Ptr<AdapterTie::Adapter> const adapter = this->adapter_) adapter->onZeroReferences();
    // An entity that an adapter keeps for what it still owes lives on, and is still heard.
    PtrInterface const* const entity = this->rawNotifier();
    if (entity && entity->references() != 0) return;
    this->hasNotificationActiveIs(false);
  }
};

}  // namespace Kiv::NboAttrLog
