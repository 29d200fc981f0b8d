// The reactor through which a stream adapter watches its entity.
#pragma once

#include <kiv/log/EntityAdapter.h>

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
  ~AdapterTie() = default;

  /// What every hook does. `key` is null unless the attribute is a collection.
  void relay(AttributeId id, void const* key = nullptr) const {
    if (adapter_) adapter_->Adapter::doNotification(id, key);
  }

  Adapter* adapter_;
};

/// `Interface` is the entity type's `Notifiee`. A derived class relays its hooks.
template <class Interface>
class AdapterReactor : public Interface, public AdapterTie {
 public:
  AdapterReactor(Ptr<Entity> const& entity, Adapter* adapter) : AdapterTie(adapter) {
    Interface::isRegisteredNotifieeIs(true);
    Interface::notifierIs(entity);
    Interface::isWeakReferenceIs(true);
  }

  void hasNotificationActiveIs(bool active) override {
    if (active == this->hasNotificationActive()) return;
    // Registering again touches the entity, which may have died meanwhile.
    if (active && adapter_) adapter_->letGoOfDeadEntity();
    Interface::hasNotificationActiveIs(active);
    if (adapter_ && !this->kivMarkedForDeletion()) adapter_->hasNotificationActiveIs(active);
  }

  Ptr<PtrInterface::NotifieeConst const> kivReactor() const final { return adapter_; }
  PtrInterface::NotifieeConst const* kivRawReactor() const final { return adapter_; }

  using Interface::onNotificationException;
  void onNotificationException(AttributeId id) override {
    if (adapter_) adapter_->onNotificationException(id);
  }

  void onZeroReferences() override {
    if (Ptr<Adapter> const adapter = adapter_) adapter->onZeroReferences();
    hasNotificationActiveIs(false);
  }

  void kivDoZombieReactors(bool zombie) override {
    if (zombie == this->kivMarkedForDeletion()) return;
    if (this->entity()) hasNotificationActiveIs(!zombie);
    this->kivMarkedForDeletionIs(zombie);
  }
};

}  // namespace Kiv::NboAttrLog
