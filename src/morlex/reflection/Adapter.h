// The reactor that stands for a wrapper among its entity's reactors.
#pragma once

#include <morlex/reflection/Wrapper.h>

#pragma GCC visibility push(hidden)
namespace Hardware::Morlex::Reflection {

/// All of `T::GenericIf_::GenericIf_Adapter_` but the names of its hooks. It holds its entity
/// weakly. A notification that is under way can keep it alive beyond its wrapper; it then relays
/// nothing.
template <class T>
class Adapter : public T::Notifiee, public AdapterBase {
  using Reactor = Kiv::PtrInterface::NotifieeConst;

 public:
  void hasNotificationActiveIs(bool active) final {
    if (active == this->hasNotificationActive()) return;
    Reactor::hasNotificationActiveIs(active);
    if (kivReactorAdapter_ && !this->kivMarkedForDeletion()) {
      kivReactorAdapter_->hasNotificationActiveIs(active);
    }
  }

  Kiv::Ptr<Reactor const> kivReactor() const final { return kivRawReactor(); }
  Reactor const* kivRawReactor() const final { return kivReactorAdapter_; }

  using Reactor::onNotificationException;
  void onNotificationException(Kiv::AttributeId id) final {
    if (kivReactorAdapter_) kivReactorAdapter_->onNotificationException(id);
  }

  /// Only a wrapper that was made weak sees its entity die. It is left without one.
  void onZeroReferences() final {
    if (kivReactorAdapter_) kivReactorAdapter_->onZeroReferences();
    hasNotificationActiveIs(false);
    if (kivReactorAdapter_) kivReactorAdapter_->notifierIs(nullptr);
  }

  void kivDoZombieReactors(bool zombie) final {
    if (zombie == this->kivMarkedForDeletion()) return;
    if (this->entity()) hasNotificationActiveIs(!zombie);
    this->kivMarkedForDeletionIs(zombie);
  }

 protected:
  template <Model::SingleAttribute A>
  void relay() {
    if (kivReactorAdapter_ && kivReactorAdapter_->hasClient()) kivReactorAdapter_->onChange(A::id);
  }

  template <Model::CollectionAttribute A>
  void relay(typename A::Key const& key) {
    if (kivReactorAdapter_) kivReactorAdapter_->onChange(A::id, this->*A::pending, key);
  }

  /// A change of a whole collection is never deferred.
  template <Model::CollectionAttribute A>
  void relay() {
    if (kivReactorAdapter_) kivReactorAdapter_->onAttribute(A::id);
  }
};

}  // namespace Hardware::Morlex::Reflection
#pragma GCC visibility pop
