#include <kiv/introspection/KivAttr.h>
#include <kiv/introspection/KivType.h>

#include <typeinfo>

namespace Kiv {

KivAttr::KivAttr(Name name, KivType const* ownerType, KivType const* valueType, AttrFlags flags,
                 AttributeId id)
    : KivConstraint(std::move(name)),
      id_(id),
      ownerType_(ownerType),
      valueType_(valueType),
      flags_(flags) {}

void KivAttr::keyTypeIs(Ptr<KivType const> const& type) { keyType_ = type.get(); }

Ptr<KivAttr> KivAttr::copyFor(Ptr<KivType const> const& ownerType) const {
  auto copy = make<KivAttr>(name(), ownerType.get(), valueType_, flags_, id_);
  copy->keyType_ = keyType_;
  copy->introspection_ = introspection_;
  copy->argumentNames_ = argumentNames_;
  copy->argumentTypes_ = argumentTypes_;
  copy->keyAttr_ = keyAttr_;
  copy->inverseAttr_ = inverseAttr_;
  copy->keyAttrName_ = keyAttrName_;
  copy->instantiation_ = instantiation_;
  copy->collectionKind_ = collectionKind_;
  return copy;
}

KivAttr* KivAttr::find(Name const& name) const {
  KivConstraint* const found = readShared(nested_, /*reads=*/2)[name];
  // The exact test settles nearly every lookup, at a fraction of the cost of the cast.
  if (found && typeid(*found) == typeid(KivAttr)) return static_cast<KivAttr*>(found);
  return dynamic_cast<KivAttr*>(found);
}

Ptr<KivAttr> KivAttr::attrIs(Name name, Ptr<KivType> const& valueType, KivAttr* keyAttr,
                             KivAttr* inverseAttr, AttrFlags const& flags, AttributeId id) {
  auto attribute = make<KivAttr>(std::move(name), ownerType_, valueType.get(), flags, id);
  attribute->keyAttr_ = keyAttr;
  attribute->inverseAttr_ = inverseAttr;
  constraintIs(attribute);
  return attribute;
}

void KivAttr::constraintIs(Ptr<KivConstraint> const& constraint) {
  nested_.newMember(constraint);
  countMutation();
}

Ptr<KivConstraint> KivAttr::attrDel(Name name) {
  Ptr<KivConstraint> removed = nested_[name];
  if (removed && nested_.deleteMember(removed)) countMutation();
  return removed;
}

}  // namespace Kiv
