// An entity that tells reactors of its changes.
#pragma once

#include <kiv/containers/ListRaw.h>
#include <kiv/containers/Scoped.h>
#include <kiv/object/Entity.h>
#include <kiv/object/EntityReactor.h>

#include <type_traits>

namespace Kiv {

class ObservedEntity : public Entity {
 public:
  using NotifieeList = ListRaw<EntityReactor>;

  /// Tells every reactor, whatever the argument.
  void zeroReferencesIs(bool zero) override;
  /// Weak reactors that are still listed are detached without being told.
  ~ObservedEntity() override;

  NotifieeList const& notifieeList() const { return notifieeList_; }

  /// Calls `hook` on each reactor that is listed now, for a change of attribute `id`. `Reactor`
  /// must be this entity's reactor interface.
  ///
  /// Hooks may do anything, even destroy the entity, so callers must not touch it afterwards unless
  /// they hold it. A reactor whose hook throws gets `onNotificationException(id)`, and the walk
  /// goes on; if that throws too, the walk ends and the exception reaches the caller.
  template <class Reactor, class... Key>
  void notify(AttributeId id, void (Reactor::*hook)(Key...),
              std::type_identity_t<Key> const&... key) const {
    auto const count = notifieeList_.count();
    if (count == 1) [[likely]] {
      tellOnly<Key...>(id, static_cast<Hook<Key...>>(hook), key...);
    } else if (count != 0) {
      walk<Key...>(id, static_cast<Hook<Key...>>(hook), key...);
    }
  }

  /// The same for a change that puts a member under a key that had none. While the hooks that it
  /// calls run, `bringsNewMember` says so to those that ask, and no other hook hears it.
  template <class Reactor, class Key>
  void notifyNewMember(AttributeId id, void (Reactor::*hook)(Key),
                       std::type_identity_t<Key> const& key) const {
    Scoped<NewMember*> const told(&walks_.newMember, {this, id, walks_.depth + 1});
    notify(id, hook, key);
  }
  /// Whether the hook that asks is told that collection `id` of `entity` has a new member, with
  /// `notifyNewMember`, and not of another change that the walk has led to.
  static bool bringsNewMember(Entity const& entity, AttributeId id) {
    NewMember const& told = walks_.newMember;
    return told.entity == &entity && told.id == id && told.depth == walks_.depth;
  }

  /// What a mutator of one value does: stores `value` if it differs from `stored`, counts the
  /// change, and calls `hook` with `key` on each reactor.
  template <class Stored, class Value, class Reactor, class... Key>
  void storeAndNotify(Stored& stored, Value const& value, AttributeId id,
                      void (Reactor::*hook)(Key...), std::type_identity_t<Key> const&... key) {
    if (storeUntold(stored, value)) notify(id, hook, key...);
  }

  /// The same, but nobody is told. Only for a caller that has just found, with `wouldTellOnly`,
  /// that the walk would reach one reactor, and knows what its hook would do: the caller does that
  /// in the walk's place. True if the value changed.
  template <class Stored, class Value>
  bool storeUntold(Stored& stored, Value const& value) {
    if (stored == value) return false;
    storeChangeUntold(stored, value);
    return true;
  }
  /// The same for a value that the caller knows to differ from `stored`.
  template <class Stored, class Value>
  void storeChangeUntold(Stored& stored, Value const& value) {
    stored = value;
    countMutation();
  }

  /// Whether a walk that began now would tell `reactor`, and nobody else: it is the only one
  /// listed, and not being destroyed, which would leave it untold.
  bool wouldTellOnly(EntityReactor const* reactor) const {
    return notifieeList_.count() == 1 && notifieeList_.head() == reactor &&
           reactor->references() != 0;
  }

  /// The same for the reactors of stream adapters alone, which stand first in the list: the links
  /// hear of a change that the entity's other reactors are not told of.
  template <class Reactor>
  void notifyLinks(AttributeId id, void (Reactor::*hook)()) const {
    if (notifieeList_.count() != 0) walkLinks(id, static_cast<Hook<>>(hook));
  }

  /// How many of these walks are under way on this thread, one inside the other.
  static unsigned walkDepth() { return walks_.depth; }

 protected:
  using Entity::Entity;

 private:
  friend EntityReactor;

  template <class... Key>
  using Hook = void (EntityReactor::*)(Key...);

  // Each exists for no key, and for each type of key that a hook can take.
  /// The walk of a list of one reactor, which most entities have: their link's or a host's.
  template <class... Key>
  void tellOnly(AttributeId id, Hook<Key...> hook, Key... key) const;
  /// The walk of a longer list.
  template <class... Key>
  void walk(AttributeId id, Hook<Key...> hook, Key... key) const;
  void walkLinks(AttributeId id, Hook<> hook) const;

  /// Every change of the list goes through these, so that no walk follows a list that changes.
  void enlist(EntityReactor& reactor, bool first) const;
  void delist(EntityReactor const& reactor) const;
  /// Makes each walk of this entity that follows the list in place take its copy now, before the
  /// list changes or a reactor that such a walk has yet to reach loses its last holder.
  void reactorsChanging() const {
    if (walks_.inPlace) [[unlikely]]
      copyForWalks();
  }
  void copyForWalks() const;

  mutable NotifieeList notifieeList_;

  struct WalkStep;
  struct WalkScope;
  struct InPlaceWalk;

  /// The collection whose new member the walk at `depth` tells of.
  struct NewMember {
    Entity const* entity = nullptr;
    AttributeId id = 0;
    unsigned depth = 0;
  };

  struct Walks {
    unsigned depth = 0;
    NewMember newMember;
    /// The innermost walk that began in place; each links to the one it runs inside.
    InPlaceWalk* inPlace = nullptr;
  };
  // Every change of a stream adapter's entity asks for the depth, so reaching it must not cost a
  // call.
  [[gnu::tls_model("initial-exec")]] static constinit thread_local Walks walks_;
};

}  // namespace Kiv
