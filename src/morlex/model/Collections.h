// The operations of owned collections, directories and value collections.
//
// Hooks run last, when the collection is whole and the change is counted. Keys are taken by value
// because a hook may destroy whatever the caller's key was part of.
#pragma once

#include <kiv/containers/Exception.h>
#include <morlex/model/Descriptors.h>
#include <morlex/model/Reconcile.h>

#include <type_traits>
#include <utility>

namespace Hardware::Morlex::Model {

struct EntryAccess {
  /// Returns the value that the entry had.
  template <class Entry, class Value>
  static Value replace(Entry& entry, Value value) {
    return std::exchange(entry.value_, std::move(value));
  }
};

template <CollectionAttribute A>
void announce(typename A::Owner& owner, typename A::Key const& key) {
  owner.notify(A::id, A::hook, key);
}

/// Builds a member and inserts it, without counting or telling anyone.
template <CollectionAttribute A, class... Arguments>
Kiv::Ptr<typename A::Member> create(typename A::Owner& owner, Arguments const&... arguments) {
  using Member = typename A::Member;
  Kiv::Ptr<Member> member;
  if constexpr (std::is_constructible_v<Member, Arguments..., typename A::Owner*>) {
    member = Kiv::make<Member>(arguments..., &owner);
  } else {
    member = Kiv::make<Member>(arguments...);
  }
  if constexpr (A::kind == Kind::owned) member->parentAttrIdIs(A::id);
  (owner.*A::field).newMember(member);
  if constexpr (A::kind == Kind::owned) member->parentIs(&owner);
  return member;
}

/// Takes `member` out and returns what it held. Does nothing if it is not in the collection.
template <CollectionAttribute A>
typename A::Value remove(typename A::Owner& owner, Kiv::Ptr<typename A::Member> member) {
  if (!member || !(owner.*A::field).deleteMember(member)) return {};
  owner.countMutation();
  if constexpr (A::kind == Kind::owned) member->parentIs(nullptr);
  announce<A>(owner, member->fwkKey());
  return valueOf(member.get());
}

template <CollectionAttribute A>
typename A::Value removeKey(typename A::Owner& owner, typename A::Key const& key) {
  return remove<A>(owner, (owner.*A::field)[key]);
}

template <CollectionAttribute A>
void removeAll(typename A::Owner& owner) {
  Kiv::Ptr<Kiv::Entity> const alive = &owner;
  for (auto const& member : owner.*A::field) remove<A>(owner, member);
}

/// Counts a change even if the child exists, but tells the reactors only of a new one.
template <AttributeOfKind<Kind::owned> A, class... Given>
typename A::Value findOrCreate(typename A::Owner& owner, Kiv::Name const& name,
                               Given const&... arguments) {
  Kiv::Ptr<Kiv::Entity> const alive = &owner;
  if (typename A::Value child = (owner.*A::field)[name]) {
    if constexpr (sizeof...(Given) != 0) {
      reconcile(*child, typename A::Member::Arguments{arguments...});
    }
    owner.countMutation();
    return child;
  }
  auto child = create<A>(owner, name, arguments...);
  owner.countMutation();
  announce<A>(owner, name);
  return child;
}

/// Inserts `child`, which lies in no owner, under its name, where nothing stands, and tells the
/// reactors of a new child. The entity is the same object before and after: what holds it, and
/// what its adapters noted of it, stay. Returns false, and changes nothing, where the name is taken
/// or the child has an owner.
template <AttributeOfKind<Kind::owned> A>
bool adopt(typename A::Owner& owner, Kiv::Ptr<typename A::Member> const& child) {
  Kiv::Ptr<Kiv::Entity> const alive = &owner;
  if (!child || child->parent() || (owner.*A::field)[child->fwkKey()]) return false;
  child->parentAttrIdIs(A::id);
  (owner.*A::field).newMember(child);
  child->parentIs(&owner);
  owner.countMutation();
  announce<A>(owner, child->fwkKey());
  return true;
}

/// Makes the entry of `key` hold `value`. A new entry is built from `arguments`, and its hooks are
/// told that it is new: a link that owes the key then knows that its peer holds nothing under it.
template <CollectionAttribute A, class... Arguments>
void put(typename A::Owner& owner, typename A::Key const& key, typename A::Value const& value,
         Arguments const&... arguments) {
  Kiv::Ptr<Kiv::Entity> const alive = &owner;
  bool isNew = false;
  if (Kiv::Ptr<typename A::Member> const entry = (owner.*A::field)[key]) {
    if (entry->value() == value) return;
    EntryAccess::replace(*entry, value);
  } else {
    create<A>(owner, arguments...);
    isNew = true;
  }
  owner.countMutation();
  if (isNew) {
    owner.notifyNewMember(A::id, A::hook, key);
  } else {
    announce<A>(owner, key);
  }
}

/// A null pin stands for no entry; an empty text is a value like any other.
template <AttributeOfKind<Kind::textMap, Kind::pinMap> A>
void store(typename A::Owner& owner, typename A::Key const& key, typename A::Value const& value) {
  if constexpr (A::kind == Kind::pinMap) {
    if (!value) {
      auto* const entry = (owner.*A::field)[key];
      if (entry && entry->value()) remove<A>(owner, entry);
      return;
    }
  }
  put<A>(owner, key, value, key, value);
}

template <AttributeOfKind<Kind::directory> A>
typename A::Value const& refuseNull(typename A::Value const& entity) {
  if (!entity) {
    // Callers match this text, down to the quote at its end that nothing opens.
    Kiv::throwRangeException(Kiv::format("null _%s parameter to mutator for %s::%s not allowed\"",
                                         A::name, A::Owner::Attr::typeName, A::name)
                                 .charPtr());
  }
  return entity;
}

/// Enters `entity` under its name, in place of any other that has the name.
template <AttributeOfKind<Kind::directory> A>
void enter(typename A::Owner& owner, typename A::Value const& entity) {
  put<A>(owner, refuseNull<A>(entity)->name(), entity, entity);
}

}  // namespace Hardware::Morlex::Model
