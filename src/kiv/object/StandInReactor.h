// The reactor through which another object hears of an entity, in that object's place.
#pragma once

#include <kiv/object/EntityReactor.h>

#include <utility>

namespace Kiv {

/// Stands among an entity's reactors for its principal: a wrapper, or a stream adapter. `Interface`
/// is the entity type's `Notifiee`. `Tie` holds the uncounted pointer to the principal, and gives
/// it as `principal()`, and `beforeActivation(active)` runs before the reactor switches; once the
/// principal is null the reactor passes nothing on. A derived class relays the hooks, and says what
/// zero references do.
template <class Interface, class Tie>
class StandInReactor : public Interface, public Tie {
  using Reactor = PtrInterface::NotifieeConst;

 public:
  /// Passes the change on to the principal, unless the reactor is marked for deletion.
  void hasNotificationActiveIs(bool active) final {
    if (active == this->hasNotificationActive()) return;
    this->beforeActivation(active);
    Interface::hasNotificationActiveIs(active);
    if (this->principal() && !this->kivMarkedForDeletion()) {
      this->principal()->hasNotificationActiveIs(active);
    }
  }

  Ptr<Reactor const> kivReactor() const final { return kivRawReactor(); }
  Reactor const* kivRawReactor() const final { return this->principal(); }

  using Interface::onNotificationException;
  void onNotificationException(AttributeId id) final {
    if (this->principal()) this->principal()->onNotificationException(id);
  }

  /// Switches notification off before it marks the reactor, and back on after it unmarks it, so
  /// that the principal follows.
  void kivDoZombieReactors(bool zombie) final {
    if (zombie == this->kivMarkedForDeletion()) return;
    if (this->entity()) hasNotificationActiveIs(!zombie);
    this->kivMarkedForDeletionIs(zombie);
  }

 protected:
  template <class... TieArgument>
  explicit StandInReactor(TieArgument&&... argument)
      : Tie(std::forward<TieArgument>(argument)...) {}
  ~StandInReactor() override = default;
};

}  // namespace Kiv
