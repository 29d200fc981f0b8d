// The vocabulary in which generated code describes attributes to the hand-written algorithms.
//
// `T::Attr` holds one descriptor for each attribute of T, a struct that derives from the kind's
// base below and adds these constants:
//
//   id, name        as in the schema
//   field           the data member
//   get, set        the accessor and `<attr>Is`
//   isAssigned      for one value: whether `set` is `assign`, which only stores a changed value,
//                   counts it and tells the reactors
//   hook            `on<Attr>()`, or for a collection `on<Attr>(key)`
//   del, pending    for a collection: `<attr>Del(key)`, and the reactor's record of deferred
//                   changes
//   create          for a collection: `new<Attr>`
//   handle          where start-up leaves the `Kiv::KivAttr`; a back-pointer has none
//   arguments       for an owned collection: those of `<attr>Is`
//
// `T::Attr::Published` lists the descriptors that reflection and the attribute log know.
#pragma once

#include <kiv/object/Entity.h>
#include <morlex/model/Entries.h>

#include <type_traits>

namespace Hardware::Morlex::Model {

enum class Kind { scalar, reference, backPointer, owned, directory, textMap, pinMap };

/// A constructor's argument, and the full name of its type.
struct Argument {
  char const* name;
  char const* type;
};

template <Kind kindV, class OwnerT, class ValueT>
struct Single {
  static constexpr Kind kind = kindV;
  using Owner = OwnerT;
  /// What the accessor returns.
  using Value = ValueT;
};

template <Kind kindV, class OwnerT, class MapT>
struct Collection {
  static constexpr Kind kind = kindV;
  using Owner = OwnerT;
  using Map = MapT;
  using Member = typename Map::Member;
  using Key = typename Map::Key;
  /// What the accessor returns.
  using Value = decltype(valueOf(static_cast<Member*>(nullptr)));

  // These pick the keyed form out of an overloaded name.
  using Hook = void (Owner::NotifieeConst::*)(Key);
  using Del = Value (Owner::*)(Key);
};

template <class A>
// clang-format off
concept CollectionAttribute = requires { typename A::Map; };
// clang-format on

template <class A>
concept SingleAttribute = !CollectionAttribute<A>;

template <class A, Kind... kinds>
concept AttributeOfKind = ((A::kind == kinds) || ...);

template <class... A>
struct AttributeList {
  /// Calls `visit` with each descriptor, in the order of the ids.
  template <class Visitor>
  static constexpr void forEach(Visitor&& visit) {
    (visit(A{}), ...);
  }

  /// Calls `visit` with the descriptor of `id`. False if there is none.
  template <class Visitor>
  static constexpr bool with(Kiv::AttributeId id, Visitor&& visit) {
    return ((id == A::id && (visit(A{}), true)) || ...);
  }
};

/// Types, as `AttributeList` holds attributes.
template <class... T>
struct TypeList {
  /// Calls `visit` with a `std::type_identity` of each type, in order.
  template <class Visitor>
  static constexpr void forEach(Visitor&& visit) {
    (visit(std::type_identity<T>{}), ...);
  }
};

template <class T>
Kiv::String8 attributeString(T const& entity, Kiv::AttributeId id) {
  char const* name = nullptr;
  T::Attr::Published::with(id, [&]<class A>(A) { name = A::name; });
  return name ? Kiv::String8(name) : entity.Kiv::Entity::attributeString(id);
}

}  // namespace Hardware::Morlex::Model
