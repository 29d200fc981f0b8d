// One attribute with its C++ types erased, so that each operation is written and compiled once.
#pragma once

#include <kiv/containers/HashMapGeneric.h>
#include <kiv/reflection/List.h>
#include <morlex/model/Descriptors.h>

#include <span>

#pragma GCC visibility push(hidden)
namespace Hardware::Morlex::Reflection {

class EntityWrapper;

/// Keys and values are passed by the addresses that `voidPtrIs` gives, and are already checked.
struct Access {
  Kiv::AttributeId id;
  char const* name;
  Model::Kind kind;
  Kiv::TypeGetter valueType;
  /// Call the accessor and `<attr>Is`, and wrap the result if there is one.
  Kiv::Ptr<Kiv::GenericIf> (*read)(Kiv::Entity const& owner, void* key, bool isConst);
  Kiv::Ptr<Kiv::GenericIf> (*write)(Kiv::Entity& owner, void* const* arguments);
  /// For a scalar: `write` from the wrapper of its value, which it checks. `idle`, if not null, is
  /// a reactor whose hook would do nothing: a change that would tell it alone tells nobody.
  Kiv::Ptr<Kiv::GenericIf> (*assign)(Kiv::Entity& owner, Kiv::GenericIf const* value,
                                     Kiv::EntityReactor const* idle) = nullptr;

  // The rest is for collections.

  Kiv::TypeGetter keyType = nullptr;
  /// Those of `<attr>Is`, if the collection is owned.
  // Aggregate initialization that leaves it out would have g++ warn without this.
  std::span<Kiv::Parameter const> parameters = {};  // NOLINT(readability-redundant-member-init)
  Kiv::Ptr<Kiv::GenericIf> (*remove)(Kiv::Entity& owner, void* key) = nullptr;
  Kiv::HashMapGeneric const& (*members)(Kiv::Entity const& owner) = nullptr;
  /// The member with `key`, or null. Counts no access.
  Kiv::PtrInterface* (*find)(Kiv::Entity const& owner, void const* key) = nullptr;
  Kiv::Ptr<Kiv::GenericIf> (*keyOf)(Kiv::PtrInterface const& member) = nullptr;
  Kiv::Ptr<Kiv::GenericIf> (*valueOf)(Kiv::PtrInterface& member, bool isConst) = nullptr;
  /// Hands the adapter's record of this collection to `EntityWrapper::replay`.
  void (*replay)(EntityWrapper& wrapper, Kiv::PtrInterface& adapter, bool whole) = nullptr;

  bool isCollection() const { return keyType != nullptr; }
  /// Whether the members are entities whose names are the keys.
  bool isKeyedByName() const {
    return kind == Model::Kind::owned || kind == Model::Kind::directory;
  }

  /// The address of a collection's key. Raises a `Kiv::TypeException` if `key` holds none.
  void* keyIn(Kiv::GenericIf const* key) const {
    return Kiv::GenericIf::require(key, keyType(), isKeyedByName() ? "name" : "kiv_index");
  }
};

/// What `KivType::child` gives for an entity with these attributes.
Kiv::Ptr<Kiv::Entity> child(std::span<Access const> attributes, Kiv::Entity const& owner,
                            Kiv::Name const& collection, Kiv::Name const& name);

}  // namespace Hardware::Morlex::Reflection
#pragma GCC visibility pop
