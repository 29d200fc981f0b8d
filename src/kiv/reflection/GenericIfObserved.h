// The base of the wrappers that report their entity's changes, and of their reactors.
#pragma once

#include <kiv/object/StandInReactor.h>
#include <kiv/reflection/GenericIfEntity.h>

namespace Kiv {

class GenericIfObserved;

/// The share of a wrapper's reactor that the wrapper reaches without knowing the entity's type.
class GenericIfReactorBase {
 public:
  /// The pointer is uncounted: the wrapper owns its reactor, and clears this before it goes.
  void kivReactorAdapterIs(GenericIfObserved* wrapper) { kivReactorAdapter_ = wrapper; }
  Ptr<GenericIfObserved> kivReactorAdapter() const;

  virtual void kivDoZombieReactors(bool zombie) = 0;

 protected:
  ~GenericIfReactorBase() = default;
  GenericIfObserved* principal() const { return kivReactorAdapter_; }
  void beforeActivation(bool /*active*/) const {}

  GenericIfObserved* kivReactorAdapter_ = nullptr;
};

/// Holds the entity, and a reactor of its own (`genericIfAdapter`) that stands among the entity's
/// reactors in its place.
class GenericIfObserved : public GenericIfEntity {
 public:
  void hasNotificationActiveIs(bool active) override;
  ~GenericIfObserved() override;
  void notifierIs(Ptr<PtrInterface const> const& notifier) override;
  void handleNotification(ActivityConfig* activity) override;
  void kivDoZombieReactors(bool zombie) override;

 protected:
  /// The type's own ids end with `lastId`. `reactor` and `reactorBase` are one new object.
  GenericIfObserved(KivType const* type, AttributeId lastId, EntityReactor& reactor,
                    GenericIfReactorBase& reactorBase, Entity const* entity, bool isConst);

  EntityReactor& genericIfAdapter() const { return *genericIfAdapter_; }

 private:
  /// Delivers what waits of one attribute. With `whole`, a collection counts as changed throughout.
  virtual void replayStep(AttributeId id, bool whole) = 0;

  AttributeId lastId_;
  /// Two views of the same object.
  Ptr<EntityReactor> genericIfAdapter_;
  GenericIfReactorBase* reactorBase_;
};

/// The reactor of the wrapper of a `T`, without its hooks. It holds its entity weakly. A
/// notification that is under way can keep it alive beyond its wrapper; it then relays nothing.
template <class T>
class GenericIfReactor : public StandInReactor<typename T::Notifiee, GenericIfReactorBase> {
 public:
  /// Switches the wrapper off. Only a wrapper that was made weak can see its entity die, and that
  /// one is left without it; any other keeps the entity that it holds.
  void onZeroReferences() final {
    if (this->kivReactorAdapter_) this->kivReactorAdapter_->onZeroReferences();
    this->hasNotificationActiveIs(false);
    if (this->kivReactorAdapter_ && this->kivReactorAdapter_->isWeakReference()) {
      this->kivReactorAdapter_->notifierIs(nullptr);
    }
  }
};

}  // namespace Kiv
