#include <kiv/containers/Exception.h>
#include <kiv/introspection/IntrospectionReactor.h>

namespace Kiv {
namespace {

void require(bool condition, char const* problem) {
  if (!condition) throwRangeException(problem);
}

}  // namespace

Ptr<IntrospectionReactor> IntrospectionReactor::global() {
  static IntrospectionReactor* const reactor = [] {
    auto const made = make<IntrospectionReactor>();
    made->referencesLeak();
    return made.get();
  }();
  return reactor;
}

void IntrospectionReactor::handleNameSpace(char const* name) {
  Scope const outer = innermost();
  require(!outer.type, "a namespace cannot be declared inside a type");
  scopes_.push_back({outer.nameSpace.empty() ? String8(name) : outer.nameSpace + "::" + name});
}

void IntrospectionReactor::handleType(Ptr<KivType const> const& type,
                                      Ptr<KivType const> const& baseType) {
  require(baseType == type->baseType(), "a type must be declared with the base it was made with");
  Name const nameSpace = innermost().nameSpace;
  registered_.push_back({nameSpace, type.get()});
  scopes_.push_back({nameSpace, type.get()});
}

void IntrospectionReactor::handleScopeExit() {
  require(!scopes_.empty(), "no scope is open");
  require(!attributeIsOpen_, "an attribute is still open");
  scopes_.pop_back();
}

Ptr<KivAttr> IntrospectionReactor::defNoninstantiatingAttr(
    Ptr<KivType> const& ownerType, Name name, Ptr<KivType> const& valueType,
    Ptr<KivType> const& keyType, KivAttr::AttrFlags const& flags,
    KivAttr::KivAttrIntrospectionFlags introspectionFlags, AttributeId id) {
  auto attribute = make<KivAttr>(std::move(name), ownerType.get(), valueType.get(), flags, id);
  attribute->keyTypeIs(keyType);
  attribute->introspectionFlagsIs(introspectionFlags);
  handleAttr(attribute);
  ownerType->attributeQEnq(attribute);
  handleAttrContextExit();
  return attribute;
}

void IntrospectionReactor::handleAttr(Ptr<KivAttr> const& attribute) {
  KivType const* const type = innermost().type;
  require(type && type == attribute->ownerType(), "the attribute's type is not the open one");
  require(!attributeIsOpen_, "an attribute is still open");
  KivAttr* const scope = const_cast<KivType*>(type)->scope();
  if (scope->attr(attribute->name()) != attribute) scope->constraintIs(attribute);
  attributeIsOpen_ = true;
}

void IntrospectionReactor::handleAttrContextExit() {
  require(attributeIsOpen_, "no attribute is open");
  attributeIsOpen_ = false;
}

}  // namespace Kiv
