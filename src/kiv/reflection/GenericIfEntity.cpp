/*
 * Implements the wrappers that hold a single object, or none, and answers for the attributes that
 * entities have in common. An operation first passes the const check, then goes by its id either
 * to the framework's attributes, which are read here, or to the base class. What a read returns is
 * wrapped with this wrapper's own constness, so a const wrapper does not hand out a mutable
 * parent.
 */
#include <kiv/object/TextForm.h>
#include <kiv/reflection/GenericIfEntity.h>
#include <kiv/reflection/ValueConversions.h>

namespace Kiv {

GenericIfPtrInterface::GenericIfPtrInterface(KivType const* type, PtrInterface const* object,
                                             bool isConst)
    : GenericIf(type, nullptr, isConst) {
  // The base starts out with null so that the object has to pass the type test below. One that
  // fails it leaves the wrapper empty.
  GenericIfPtrInterface::notifierIs(object);
}

void GenericIfPtrInterface::notifierIs(Ptr<PtrInterface const> const& notifier) {
  // This comes before the new notifier is set, so that the wrapper does not join that object's
  // reactors.
  isRegisteredNotifieeIs(false);
  GenericIf::notifierIs(notifier && notifier->fwkType()->isA(type()) ? notifier : nullptr);
}

void* GenericIfPtrInterface::voidPtrIs(Ptr<KivType const> const& type) const {
  // Only the types are compared. An empty wrapper therefore passes as well and yields null, which
  // callers must expect.
  if (!this->type()->isA(type.get())) refuseType();
  return object();
}

String8 GenericIfPtrInterface::strRep() const { return object() ? type()->fullName() : "null"; }

Ptr<GenericIf> GenericIfPtrInterface::clone() { return type()->genericIf_(object(), isConst()); }

char const* GenericIfEntity::frameworkAttribute(AttributeId id) const {
  return id == fwkKeyAttrId && !type()->attribute(id) ? nullptr : frameworkAttributeName(id);
}

String8 GenericIfEntity::attributeString(AttributeId id) const {
  if (char const* const name = frameworkAttribute(id)) return name;
  if (KivAttr const* const attribute = type()->attribute(id)) return attribute->name();
  return GenericIf::attributeString(id);
}

AttributeId GenericIfEntity::attributeId(String8 name) const {
  Name const key = std::move(name);
  // The type's own scope goes first, so its attribute wins over one of the same name on `Entity`.
  KivAttr const* found = type()->scope()->rawAttr(key);
  if (!found) found = Entity::_fwkType()->scope()->rawAttr(key);
  return found ? found->attributeId() : GenericIf::attributeId(key);
}

Ptr<GenericIf> GenericIfEntity::attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                                            Ptr<GenericIf> const& value) {
  // Constness is judged before the attribute or key, so a write through a const wrapper gets a
  // `ConstException` even if the id is unknown.
  refuseIfConst(op);
  char const* const name = frameworkAttribute(op.attributeId);
  if (!name) return GenericIf::attributeOp(op, key, value);
  if (key) throwBadIndexAttrException(name);
  if (op.opId != AttributeOp::opRead) throwOpNotSupportedException(name, op.opId, false);

  switch (op.attributeId) {
    case entityParentAttrId:
      return wrap(entity().parent(), isConst());
    case kivHasAttrLogInterfaceAttrId:
      return wrap(entity().kivHasAttrLogInterface(), isConst());
    // What is left are the name and `fwkKey`, and both read the entity's name.
    default:
      return wrap(entity().name(), isConst());
  }
}

String8 GenericIfEntity::strRep() const { return valueToStrepOfRawPtr(obj(), typeid(Entity)); }

void GenericIfEntity::refuseConst() const {
  throwConstException("attempting to modify a const instance", type()->name().charPtr());
}

}  // namespace Kiv
