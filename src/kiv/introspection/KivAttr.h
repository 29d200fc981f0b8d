// The description of one attribute of a type.
#pragma once

#include <kiv/containers/HashMap.h>
#include <kiv/object/Entity.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace Kiv {

/// Anything that a descriptor can hold by name.
class KivConstraint : public Entity {
 public:
  explicit KivConstraint(Name name) : Entity(std::move(name)) {}

 private:
  friend Chain;
  ChainLink chainLink;
};

/// Keeps what was registered about an attribute. It can hold further descriptors by name: the
/// attributes of a type are nested in one that stands for the type's scope.
///
/// Type objects live as long as the process, so a descriptor refers to them without a count.
class KivAttr : public KivConstraint {
 public:
  struct AttrFlags {
    enum First : std::uint32_t {
      readable = 1U << 0,
      writable = 1U << 1,
      setByOwner = 1U << 3,
      notifying = 1U << 6,
      stored = 1U << 8,
      computed = 1U << 13,
      visible = 1U << 17,
      perInstance = 1U << 21,
      collection = 1U << 23,
      keyed = 1U << 24,
      entityValued = 1U << 27,
      uncounted = 1U << 28,
    };
    enum Second : std::uint32_t {
      declared = 1U << 10,
      constant = 1U << 21,
      ofModel = 1U << 24,
      owning = 1U << 28,
      enumerator = 1U << 30,
    };

    bool has(First flag) const { return (first & flag) != 0; }
    bool has(Second flag) const { return (second & flag) != 0; }
    bool operator==(AttrFlags const&) const = default;

    std::uint32_t first = 0;
    std::uint32_t second = 0;
  };

  /// Who provides an attribute's value.
  enum KivAttrIntrospectionFlags : std::uint32_t { intrinsic = 0, byModel = 2, byFramework = 8 };
  /// What a write does to a collection that builds its own members.
  enum Instantiation : std::uint32_t { findOrCreate = 0 };
  /// How a collection of entities is stored.
  enum CollectionKind : std::uint32_t { hashMap = 34 };

  explicit KivAttr(Name name) : KivConstraint(std::move(name)) {}
  KivAttr(Name name, KivType const* ownerType, KivType const* valueType, AttrFlags flags,
          AttributeId id);

  AttributeId attributeId() const { return readShared(id_); }
  KivType const* ownerType() const { return ownerType_; }
  /// For a collection, the type of its values.
  KivType const* valueType() const { return valueType_; }
  AttrFlags attrFlags() const { return flags_; }

  /// Null unless the attribute is a collection.
  KivType const* keyType() const { return keyType_; }
  void keyTypeIs(Ptr<KivType const> const& type);
  /// A collection of the model's entities has none.
  std::optional<KivAttrIntrospectionFlags> introspectionFlags() const { return introspection_; }
  void introspectionFlagsIs(KivAttrIntrospectionFlags flags) { introspection_ = flags; }

  /// What a client passes to create a member: argument names, and the full names of their types.
  std::vector<Name> const& constructorArgNameQ() const { return argumentNames_; }
  std::vector<Name> const& constructorArgTypeQ() const { return argumentTypes_; }
  void constructorArgNameQEnq(Name name) { argumentNames_.push_back(std::move(name)); }
  void constructorArgTypeQEnq(Name type) { argumentTypes_.push_back(std::move(type)); }

  /// The attribute of a member that is its key.
  KivAttr const* keyAttr() const { return keyAttr_.get(); }
  Name keyAttrName() const { return keyAttrName_; }
  void keyAttrNameIs(Name name) { keyAttrName_ = std::move(name); }
  /// The attribute of a member that leads back to the collection's owner, if one was declared.
  KivAttr const* inverseAttr() const { return inverseAttr_.get(); }

  std::optional<Instantiation> instantiation() const { return instantiation_; }
  void instantiationIs(Instantiation instantiation) { instantiation_ = instantiation; }
  std::optional<CollectionKind> collectionKind() const { return collectionKind_; }
  void collectionKindIs(CollectionKind kind) { collectionKind_ = kind; }

  /// The same attribute as `ownerType` inherits it.
  Ptr<KivAttr> copyFor(Ptr<KivType const> const& ownerType) const;

  /// The nested attribute of that name. Null if there is none, or if the name belongs to another
  /// kind of constraint. Counts two accesses.
  Ptr<KivAttr const> attr(Name name) const { return find(name); }
  Ptr<KivAttr> attr(Name name) { return find(name); }
  /// The same without a reference.
  KivAttr const* rawAttr(Name const& name) const { return find(name); }

  /// Creates a nested attribute. Raises a `NameInUseException` if the name is taken.
  Ptr<KivAttr> attrIs(Name name, Ptr<KivType> const& valueType, KivAttr* keyAttr,
                      KivAttr* inverseAttr, AttrFlags const& flags, AttributeId id);
  /// Nests an existing constraint, under the same rule.
  void constraintIs(Ptr<KivConstraint> const& constraint);
  /// Returns what had the name, or null.
  Ptr<KivConstraint> attrDel(Name name);

 private:
  KivAttr* find(Name const& name) const;

  AttributeId id_ = 0;
  KivType const* ownerType_ = nullptr;
  KivType const* valueType_ = nullptr;
  KivType const* keyType_ = nullptr;
  AttrFlags flags_;
  std::optional<KivAttrIntrospectionFlags> introspection_;
  std::vector<Name> argumentNames_;
  std::vector<Name> argumentTypes_;
  Ptr<KivAttr const> keyAttr_;
  Ptr<KivAttr const> inverseAttr_;
  Name keyAttrName_;
  std::optional<Instantiation> instantiation_;
  std::optional<CollectionKind> collectionKind_;
  HashMap<KivConstraint, Name, KivConstraint> nested_;
};

}  // namespace Kiv
