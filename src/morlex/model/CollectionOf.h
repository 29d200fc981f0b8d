// How the algorithms that know an entity only as a `Kiv::Entity` reach one of its collections.
#pragma once

#include <morlex/model/Descriptors.h>

namespace Hardware::Morlex::Model {

/// The collection `A`, for reflection and for the attribute log alike.
template <CollectionAttribute A>
struct CollectionOf {
  using Owner = typename A::Owner;
  using Key = typename A::Key;
  using Member = typename A::Member;

  static Owner& typed(Kiv::Entity& owner) { return static_cast<Owner&>(owner); }
  static Owner const& typed(Kiv::Entity const& owner) { return static_cast<Owner const&>(owner); }
  static Member const& typed(Kiv::PtrInterface const& member) {
    return static_cast<Member const&>(member);
  }

  static Kiv::HashMapGeneric const& members(Kiv::Entity const& owner) {
    return typed(owner).*A::field;
  }
  /// Null if there is none. Counts no read.
  static Member* find(Kiv::Entity const& owner, Key const& key) {
    return (typed(owner).*A::field)[key];
  }
  static Key const& keyOf(Kiv::PtrInterface const& member) { return typed(member).fwkKey(); }
  /// What `<attr>Del` returns: the old value.
  static auto remove(Kiv::Entity& owner, Key const& key) { return (typed(owner).*A::del)(key); }
};

}  // namespace Hardware::Morlex::Model
