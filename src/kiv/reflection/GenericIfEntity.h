// The wrappers of objects. They serve what every entity has; a model derives from them.
#pragma once

#include <kiv/reflection/GenericIf.h>

namespace Kiv {

/// Holds an object of one type, or none, as its notifier. It is never among the object's reactors.
class GenericIfPtrInterface : public GenericIf {
 public:
  GenericIfPtrInterface(KivType const* type, PtrInterface const* object, bool isConst);

  /// Moves the wrapper to another object. One that is not of the wrapper's type counts as null.
  void notifierIs(Ptr<PtrInterface const> const& notifier) override;

  /// Accepts the wrapper's type and its bases.
  void* voidPtrIs(Ptr<KivType const> const& type) const override;
  /// Only an entity has a name, so this gives the type's, or `null`.
  String8 strRep() const override;
  using GenericIf::clone;
  Ptr<GenericIf> clone() override;

 protected:
  PtrInterface* object() const { return const_cast<PtrInterface*>(rawNotifier()); }
};

/// Reads "name", "parent", "kivHasAttrLogInterface" and, where the type has it, "fwkKey". None of
/// them has a hook, so by itself it reports no changes.
class GenericIfEntity : public GenericIfPtrInterface {
 public:
  using GenericIfPtrInterface::GenericIfPtrInterface;

  String8 attributeString(AttributeId id) const override;
  /// Finds what is registered on the wrapper's type or on `Entity`.
  AttributeId attributeId(String8 name) const override;
  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                             Ptr<GenericIf> const& value) override;
  String8 strRep() const override;

  /// The entity or null, without a reference.
  virtual Entity const* obj() const { return static_cast<Entity const*>(object()); }
  virtual Entity* obj() { return static_cast<Entity*>(object()); }

 protected:
  /// Raises a `TypeException` if there is none.
  Entity& entity() const {
    if (!object()) refuseType();
    return static_cast<Entity&>(*object());
  }

  void refuseIfConst(AttributeOp const& op) const {
    if (op.isMutating() && isConst()) refuseConst();
  }

 private:
  [[noreturn]] void refuseConst() const;
  /// Null for an attribute that is not the framework's, or that this type lacks.
  char const* frameworkAttribute(AttributeId id) const;
};

}  // namespace Kiv
