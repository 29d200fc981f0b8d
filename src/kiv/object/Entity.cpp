#include <kiv/object/Entity.h>

namespace Kiv {

KivType const* Entity::fwkType() const { return _fwkType(); }

void Entity::parentIs(Ptr<Entity> const& parent) {
  if (parent == parent_) return;
  parent_ = parent.get();
  handleParent(parent);
}

String8 Entity::fullName() const {
  if (!parent_) return name_;
  String8 const above = parent_->fullName() + "/";
  if (parentAttrId_ == noParentAttrId) return above + name_;
  return above + parent_->attributeString(parentAttrId_) + "/" + name_;
}

String8 Entity::attributeString(AttributeId id) const {
  char const* const name = frameworkAttributeName(id);
  return name ? name : format("attribute %d", id);
}

}  // namespace Kiv
