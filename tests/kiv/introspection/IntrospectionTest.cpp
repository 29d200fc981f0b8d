/*
 * Pins down how attributes and types are named, found and changed, and how declarations reach them
 * through the reactor. An attribute name is unique within its scope and a full type name within
 * the registry behind typeNode; a clash throws and leaves the holder in place. The reactor takes
 * attributes between handleType and handleScopeExit, and only for the type that is open.
 */
#include <gtest/gtest.h>
#include <kiv/introspection/IntrospectionReactor.h>
#include <kiv/introspection/TypeOf.h>

namespace Kiv {
namespace {

Ptr<KivType> newType(Name const& name) {
  return make<KivType>(name, nullptr, Entity::_fwkType(), KivType::KivTypeFlags());
}

TEST(KivAttr, LookupCountsTwoAccessesAndFindsOnlyAttributes) {
  struct Special : KivAttr {
    using KivAttr::KivAttr;
  };
  auto const scope = make<KivAttr>("scope");
  KivAttr const& constScope = *scope;
  auto const plain = scope->attrIs("plain", typeOf<bool>(), nullptr, nullptr, {}, 300);
  auto const special = make<Special>("special");
  scope->constraintIs(special);
  scope->constraintIs(make<KivConstraint>("limit"));

  // "special" is found although it came in through constraintIs, as its class derives from
  // KivAttr; "limit" sits in the same scope but is a plain constraint. "Plain" shows that case
  // matters.
  std::pair<char const*, KivAttr*> const cases[] = {
      {"plain", plain.get()}, {"special", special.get()}, {"limit", nullptr}, {"Plain", nullptr}};
  for (auto const& [name, expected] : cases) {
    auto const before = scope->accessCount();
    EXPECT_EQ(scope->attr(name), expected) << name;
    EXPECT_EQ(constScope.attr(name), expected) << name;
    // Two lookups at two accesses each make 4, for a miss as for a hit, and through the const
    // overload too.
    EXPECT_EQ(scope->accessCount() - before, 4U) << name;
  }
}

TEST(KivAttr, NameIsTakenUntilItsAttributeIsRemoved) {
  auto const scope = make<KivAttr>("scope");
  auto const define = [&](AttributeId id) {
    return scope->attrIs("a", typeOf<bool>(), nullptr, nullptr, {}, id);
  };
  auto const first = define(1);
  EXPECT_THROW(define(2), NameInUseException);
  // Getting the first attribute back shows that the refused define(2) did not replace it.
  EXPECT_EQ(scope->attrDel("a"), first);
  EXPECT_FALSE(scope->attrDel("a"));
  define(3);
  EXPECT_EQ(scope->attr("a")->attributeId(), 3);
}

TEST(KivType, FullNameBelongsToOneType) {
  // Static, so that a repeated run in one process reuses the type instead of registering its full
  // name again.
  static KivType* const type = KivType::keep(newType("Thing"), "Demo::Thing");
  EXPECT_EQ(KivType::typeNode("Demo::Thing"), type);
  EXPECT_EQ(KivType::typeNode("Thing"), nullptr);
  EXPECT_EQ(type->fullName(), "Demo::Thing");
  EXPECT_EQ(type->name(), "Thing");
  EXPECT_THROW(KivType::typeNodeIs(newType("Thing").get(), "Demo::Thing"), NameInUseException);
  EXPECT_EQ(KivType::typeNode("Demo::Thing"), type);
}

TEST(KivType, OnlyAChangedFlagRunsTheConstraints) {
  struct Counting : KivType {
    Counting() : KivType("Counting", nullptr, nullptr, {}) {}
    void typeFlagsDoEmbeddedWriteConstraints() override { ++calls; }
    int calls = 0;
  };
  auto const type = make<Counting>();
  type->isEntityIs(true);
  type->hasGenericIfSupportIs(true);
  type->hasGenericIfSupportIs(true);
  EXPECT_EQ(type->calls, 2);
  type->hasGenericIfSupportIs(false);
  EXPECT_EQ(type->calls, 3);
  // The generic flag was set and cleared again, so the one bit left is that of isEntityIs.
  EXPECT_EQ(type->typeFlags().high, 1U << 27);
}

TEST(IntrospectionReactor, MisplacedDeclarationIsRefusedAndLeavesNoTrace) {
  auto const reactor = make<IntrospectionReactor>();
  auto const type = newType("Open");
  auto const other = newType("Other");
  auto const define = [&](Ptr<KivType> const& owner) {
    reactor->defNoninstantiatingAttr(owner, "a", typeOf<bool>(), nullptr, {}, KivAttr::byModel,
                                     258);
  };

  EXPECT_THROW(reactor->handleScopeExit(), RangeException);
  EXPECT_THROW(define(type), RangeException);
  EXPECT_THROW(reactor->handleType(type, nullptr), RangeException);
  reactor->handleType(type, Entity::_fwkType());
  EXPECT_THROW(reactor->handleNameSpace("Inner"), RangeException);
  EXPECT_THROW(define(other), RangeException);
  define(type);
  EXPECT_THROW(define(type), NameInUseException);
  reactor->handleScopeExit();

  // Two handleType and four define calls leave one entry and one attribute: the refused ones added
  // nothing.
  EXPECT_EQ(reactor->registered().size(), 1U);
  EXPECT_EQ(type->attributeQ().size(), 1U);
  EXPECT_TRUE(other->attributeQ().empty());
}

}  // namespace
}  // namespace Kiv
