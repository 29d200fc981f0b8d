#include <kiv/object/TextForm.h>
#include <kiv/reflection/GenericIfEntity.h>
#include <kiv/reflection/Wrap.h>

namespace Kiv {

GenericIfPtrInterface::GenericIfPtrInterface(KivType const* type, PtrInterface const* object,
                                             bool isConst)
    : GenericIf(isConst), type_(type) {
  GenericIfPtrInterface::notifierIs(object);
}

void GenericIfPtrInterface::notifierIs(Ptr<PtrInterface const> const& notifier) {
  isRegisteredNotifieeIs(false);
  GenericIf::notifierIs(notifier && notifier->fwkType()->isA(type_) ? notifier : nullptr);
}

void* GenericIfPtrInterface::voidPtrIs(Ptr<KivType const> const& type) const {
  if (!type_->isA(type.get())) refuseType();
  return object();
}

String8 GenericIfPtrInterface::strRep() const { return object() ? type_->fullName() : "null"; }

Ptr<GenericIf> GenericIfPtrInterface::clone() { return type_->genericIf_(object(), isConst()); }

char const* GenericIfEntity::frameworkAttribute(AttributeId id) const {
  return id == fwkKeyAttrId && !type()->attribute(id) ? nullptr : frameworkAttributeName(id);
}

String8 GenericIfEntity::attributeString(AttributeId id) const {
  if (char const* const name = frameworkAttribute(id)) return name;
  if (KivAttr const* const attribute = type()->attribute(id)) return attribute->name();
  return GenericIf::attributeString(id);
}

AttributeId GenericIfEntity::attributeId(String8 name) const {
  if (auto const own = type()->scope()->attr(name)) return own->attributeId();
  if (auto const inherited = Entity::_fwkType()->scope()->attr(name))
    return inherited->attributeId();
  return GenericIf::attributeId(name);
}

Ptr<GenericIf> GenericIfEntity::attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                                            Ptr<GenericIf> const& value) {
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
    default:
      return wrap(entity().name(), isConst());
  }
}

String8 GenericIfEntity::strRep() const { return valueToStrepOfRawPtr(obj(), typeid(Entity)); }

void GenericIfEntity::refuseConst() const {
  throwConstException("attempting to modify a const instance", type()->name().charPtr());
}

}  // namespace Kiv
