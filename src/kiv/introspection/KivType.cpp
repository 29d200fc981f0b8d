#include <kiv/containers/Exception.h>
#include <kiv/introspection/KivType.h>

#include <map>

namespace Kiv {
namespace {

/// Never destroyed, so that destructors of static objects can still look a type up.
std::map<Name, KivType const*>& registry() {
  static auto* const types = new std::map<Name, KivType const*>;
  return *types;
}

}  // namespace

KivType::KivType(Name name, KivType* enclosingType, KivType* baseType, KivTypeFlags const& flags)
    : Entity(name),
      fullName_(name),
      enclosingType_(enclosingType),
      baseType_(baseType),
      flags_(flags),
      scope_(make<KivAttr>(name, this, this, KivAttr::AttrFlags(), 0)) {}

KivType* KivType::keep(Ptr<KivType> const& type) {
  type->referencesLeak();
  if (KivType* const base = type->baseType()) base->derivedTypeQEnq(type);
  return type.get();
}

KivType* KivType::keep(Ptr<KivType> const& type, Name const& fullName) {
  typeNodeIs(type.get(), fullName);
  return keep(type);
}

void KivType::typeNodeIs(KivType const* type, Name const& fullName) {
  if (registry().try_emplace(fullName, type).first->second != type) {
    throwNameInUseException("there already is a type " + fullName);
  }
  type->fullName_ = fullName;
}

KivType const* KivType::typeNode(Name const& fullName) {
  auto const found = registry().find(fullName);
  return found == registry().end() ? nullptr : found->second;
}

std::vector<KivType const*> KivType::typeNodes() {
  std::vector<KivType const*> types;
  for (auto const& [name, type] : registry()) types.push_back(type);
  return types;
}

Ptr<Entity> KivType::newEntity(Name const& /*name*/, Dir* /*dir*/) const {
  throw RangeException(fullName() + " cannot be created by name");
}

Ptr<Entity> KivType::child(Entity const& /*owner*/, Name const& /*collection*/,
                           Name const& /*name*/) const {
  return nullptr;
}

void KivType::typeFlagsIs(KivTypeFlags flags) {
  if (flags == flags_) return;
  flags_ = flags;
  typeFlagsDoEmbeddedWriteConstraints();
}

void KivType::highFlagIs(KivTypeFlags::High flag, bool on) {
  typeFlagsIs({flags_.low, on ? flags_.high | flag : flags_.high & ~flag});
}

KivAttr const* KivType::attribute(AttributeId id) const {
  for (auto const& each : attributes_) {
    if (each->attributeId() == id) return each.get();
  }
  return nullptr;
}

}  // namespace Kiv
