/*
 * Supplies the base behaviour for an entity's type, parent, path and attribute names.
 */
#include <kiv/object/Entity.h>
#include <kiv/object/TextForm.h>

namespace Kiv {

KivType const* Entity::fwkType() const { return _fwkType(); }

void Entity::parentIs(Ptr<Entity> const& parent) {
  if (parent == parent_) return;
  // Stored before the hook runs, so handleParent already sees the new parent.
  parent_ = parent.get();
  handleParent(parent);
}

String8 Entity::fullName() const { return pathOf(*this, ""); }

String8 Entity::attributeString(AttributeId id) const {
  char const* const name = frameworkAttributeName(id);
  return name ? name : format("attribute %d", id);
}

}  // namespace Kiv
