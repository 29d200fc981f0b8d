// Type objects, and the registry that finds them by full name.
#pragma once

#include <kiv/introspection/KivAttr.h>
#include <kiv/object/Entity.h>

#include <cstdint>
#include <vector>

namespace Kiv {

class Dir;
class GenericIf;

namespace NboAttrLog {
class In;
class Out;
}  // namespace NboAttrLog

/// Stands for one type: says what was registered about it, and makes its instances and wrappers.
/// `name()` is the name without the namespace.
///
/// Type objects are made and registered while their library loads, and live as long as the process.
/// The registry takes no lock, so no other thread may use it during a load.
class KivType : public Entity {
 public:
  struct KivTypeFlags {
    enum Low : std::uint32_t { enumeration = 1U << 0, passedByValue = 1U << 4 };
    enum High : std::uint32_t { entity = 1U << 27, genericIfSupport = 1U << 29 };

    bool operator==(KivTypeFlags const&) const = default;

    std::uint32_t low = 0;
    std::uint32_t high = 0;
  };

  KivType(Name name, KivType* enclosingType, KivType* baseType, KivTypeFlags const& flags);

  /// Keeps a new type object for good, and enters it among its base's derived types.
  static KivType* keep(Ptr<KivType> const& type);
  /// The same, and gives it its full name.
  static KivType* keep(Ptr<KivType> const& type, Name const& fullName);
  /// Gives `type` its full name. Raises a `NameInUseException` if another type has it.
  static void typeNodeIs(KivType const* type, Name const& fullName);
  /// The type of that full name, or null.
  static KivType const* typeNode(Name const& fullName);
  /// Every type that has a full name, in the order of those names.
  static std::vector<KivType const*> typeNodes();

  /// Such as "Kiv::Entity". The short name until `typeNodeIs` has been called.
  String8 fullName() const override { return fullName_; }

  /// Builds an entity without a parent; `dir` is not changed. Raises a `RangeException` for a type
  /// whose instances cannot stand at the top of a model.
  virtual Ptr<Entity> newEntity(Name const& name, Dir* dir) const;
  /// Builds an entity from the constructor arguments of an orphan record. Null for a type that does
  /// not travel.
  virtual Ptr<Entity> newEntity(Ptr<NboAttrLog::In> const& /*in*/,
                                PtrInterface::NotifieeConst::Kiv_BitSet /*flags*/,
                                unsigned /*baseArg*/, PtrInterface* /*msgChannelEntry*/) const {
    return nullptr;
  }
  /// Gives `child`, a member of the owned collection `attr`, a stream adapter on `out`, and has its
  /// owner announce it. Does nothing for any other attribute, or if the owner is not on `out`.
  virtual void childAttrLogIs(Ptr<KivAttr const> const& attr, Ptr<PtrInterface> const& child,
                              Ptr<NboAttrLog::Out> const& out) const {
    if (KivType const* const base = baseType()) base->childAttrLogIs(attr, child, out);
  }
  /// The entity that `owner`, an instance of this type, owns in the named collection, or null.
  virtual Ptr<Entity> child(Entity const& owner, Name const& collection, Name const& name) const;

  /// A new wrapper of `object`, made by the object's own type; null for null.
  static Ptr<GenericIf> genericIf(PtrInterface* object, bool isConst);

  // A type that does not offer one of the next four raises an `OpNotSupportedException`.

  /// Wraps a copy of the value at that address, or without one the type's default.
  virtual Ptr<GenericIf> genericIf(void const* value, bool isConst) const;
  /// Builds an entity from a `GenericIf::List_`. Its wrapper is never const.
  virtual Ptr<GenericIf> genericIf(GenericIf const* arguments, bool isConst) const;
  /// Wraps what a text form stands for. If it names no entity, the wrapper has none.
  virtual Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const;
  /// Takes a literal for a text, and not for the address of a value.
  Ptr<GenericIf> genericIf(char const* text, bool isConst) const;
  /// Wraps `object`. If that is null or of another type, the wrapper has none.
  virtual Ptr<GenericIf> genericIf_(PtrInterface* object, bool isConst) const;

  /// Whether this is `type` or derives from it.
  bool isA(KivType const* type) const {
    return this == type || (baseType_ && baseType_->isA(type));
  }
  KivType* enclosingType() const { return enclosingType_; }
  KivType* baseType() const { return readShared(baseType_); }
  std::vector<Ptr<KivType>> const& derivedTypeQ() const { return derivedTypes_; }
  void derivedTypeQEnq(Ptr<KivType> const& type) { derivedTypes_.push_back(type); }

  KivTypeFlags typeFlags() const { return flags_; }
  void typeFlagsIs(KivTypeFlags flags);
  /// Called after each change of the flags.
  virtual void typeFlagsDoEmbeddedWriteConstraints() { countMutation(); }
  bool isEntity() const { return (flags_.high & KivTypeFlags::entity) != 0; }
  void isEntityIs(bool on) { highFlagIs(KivTypeFlags::entity, on); }
  bool hasGenericIfSupport() const { return (flags_.high & KivTypeFlags::genericIfSupport) != 0; }
  void hasGenericIfSupportIs(bool on) { highFlagIs(KivTypeFlags::genericIfSupport, on); }

  /// The bytes that an instance takes; zero if the type is not registered.
  unsigned size() const { return size_; }
  void sizeIs(unsigned size) { size_ = size; }

  /// The constructor's argument names, and the full names of their types.
  std::vector<Name> const& constructorArgNameQ() const { return argumentNames_; }
  std::vector<Name> const& constructorArgTypeQ() const { return argumentTypes_; }
  void constructorArgNameQEnq(Name name) { argumentNames_.push_back(std::move(name)); }
  void constructorArgTypeQEnq(Name type) { argumentTypes_.push_back(std::move(type)); }

  /// Finds the type's attributes by name, as in `type->scope()->attr("name")`. Never null.
  KivAttr const* scope() const { return readShared(scope_).get(); }
  KivAttr* scope() { return readShared(scope_).get(); }
  /// The attributes in the order of their registration, those that reflection does not serve
  /// among them: a walk skips each that lacks `KivAttr::AttrFlags::visible`.
  std::vector<Ptr<KivAttr>> const& attributeQ() const { return attributes_; }
  void attributeQEnq(Ptr<KivAttr> const& attribute) { attributes_.push_back(attribute); }
  /// The attribute with that id, or null.
  KivAttr const* attribute(AttributeId id) const;

  /// The attribute that holds an instance's whole value, or null.
  KivAttr const* valAttr() const { return valAttr_.get(); }
  void valAttrIs(KivAttr* attribute) { valAttr_ = attribute; }

 private:
  void highFlagIs(KivTypeFlags::High flag, bool on);

  mutable Name fullName_;
  KivType* enclosingType_;
  KivType* baseType_;
  KivTypeFlags flags_;
  unsigned size_ = 0;
  Ptr<KivAttr> scope_;
  Ptr<KivAttr> valAttr_;
  std::vector<Ptr<KivAttr>> attributes_;
  std::vector<Ptr<KivType>> derivedTypes_;
  std::vector<Name> argumentNames_;
  std::vector<Name> argumentTypes_;
};

}  // namespace Kiv
