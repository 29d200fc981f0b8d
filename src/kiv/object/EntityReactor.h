// What the reactor interfaces of all entity types share: attaching, registering and leaving.
#pragma once

#include <kiv/containers/ListRaw.h>
#include <kiv/containers/SnapshotIterator.h>
#include <kiv/object/Entity.h>

#include <concepts>

namespace Kiv {

class ObservedEntity;

/// Stands in its notifier's list exactly while it is both attached and registered. The list does
/// not keep it alive. Reactors that act for a stream adapter stand first, the newest in front; all
/// others follow in the order of their arrival.
class EntityReactor : public Entity::NotifieeConst {
 public:
  ~EntityReactor() override;

  /// A walk still to tell this reactor keeps it alive until its turn, and then lets it go
  /// untold.
  void zeroReferencesIs(bool zero) final;
  void isRegisteredNotifieeIs(bool registered) const override;
  Name name() const override;
  /// An object of another type than the reactor's counts as null.
  void notifierIs(Ptr<PtrInterface const> const& notifier) override;

 protected:
  EntityReactor() { flags_ = Kiv_BitSet::notifyOn; }

  ObservedEntity const* entity() const;

 private:
  friend ListRaw<EntityReactor>;

  /// `object` if it is of the type that this reactor watches, or else null.
  virtual ObservedEntity const* watchable(PtrInterface const* object) const = 0;

  void link(ObservedEntity const& entity) const;

  EntityReactor* notifieeNext = nullptr;
};

/// The reactor of a `T`.
template <class T>
class ReactorOf : public EntityReactor {
 public:
  Ptr<T const> notifier() const { return static_cast<T const*>(entity()); }

 private:
  ObservedEntity const* watchable(PtrInterface const* object) const final {
    return dynamic_cast<T const*>(object);
  }
};

/// A host's walk over a counted copy of an entity's reactors, seen through the reactor interface
/// `Member` of the entity's type, which every reactor of such an entity has. The copy lives in the
/// iterator, so that up to eight reactors cost no allocation.
// clang-format off
template <class Member>
requires(std::derived_from<Member, EntityReactor> && !std::same_as<Member, EntityReactor>)
class SnapshotIterator<ListRaw<Member>> {
  // clang-format on
 public:
  explicit SnapshotIterator(ListRaw<EntityReactor> const* list) : walk_(list, storage_) {}
  SnapshotIterator(SnapshotIterator const&) = delete;
  SnapshotIterator& operator=(SnapshotIterator const&) = delete;

  bool done() const { return walk_.done(); }
  /// Null at or past the end.
  Member* current() const {
    return walk_.done() ? nullptr : static_cast<Member*>(&walk_.current());
  }
  void advance() { walk_.advance(); }

 private:
  SnapshotIterator<ListRaw<EntityReactor>>::Storage storage_;
  SnapshotIterator<ListRaw<EntityReactor>> walk_;
};

/// Turns the reactor interface of a `T` into one whose `notifier` can be changed.
template <class T, class Interface>
class MutatingReactorOf : public Interface {
 public:
  Ptr<T> notifier() const { return const_cast<T*>(static_cast<T const*>(this->entity())); }
};

}  // namespace Kiv
