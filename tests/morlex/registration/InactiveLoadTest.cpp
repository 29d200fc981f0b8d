#include <dlfcn.h>
#include <support/Generic.h>

namespace Kiv {
namespace {

using namespace Support;

TEST(InactiveLoad, TypesExistAndWorkByIdButAreNeverRegistered) {
  auto const reactor = IntrospectionReactor::global();
  reactor->activeIs(false);
  ASSERT_TRUE(dlopen(MODEL_LIBRARY, RTLD_NOW)) << dlerror();
  reactor->activeIs(true);

  // Wrapping calls the type getters again, now with the reactor active.
  auto const cell = KivType::typeNode("Hardware::Morlex::CellStatus")
                        ->genericIf(list({name("cell")}).get(), false);
  auto const port = run(cell, 258, opWrite, nullptr, list({name("port")}));
  run(port, 268, opWrite, nullptr, wrap(5U));
  EXPECT_EQ(shown(run(port, 268, opRead)), "5");
  EXPECT_EQ(shown(run(port, 267, opRead)), "'modeNormal'");
  EXPECT_THROW(port->attributeId("generationId"), UnknownAttrException);
  EXPECT_THAT([&] { port->attributeIteratorConst(268); },
              refuses<OpNotSupportedException>("generationId"));

  Dir::root()->entryIs(unwrap<Ptr<Entity>>(cell));
  EXPECT_EQ(unwrap<Ptr<Entity>>(port->type()->genericIf(port->strRep(), false)),
            unwrap<Ptr<Entity>>(port));
  Dir::root()->entryDel("cell");

  EXPECT_TRUE(reactor->registered().empty());
  int types = 0;
  for (KivType const* type : KivType::typeNodes()) {
    if (type->fullName() != "Hardware::Morlex::" + type->name()) continue;
    ++types;
    EXPECT_EQ(type->baseType(), type->name() == "OperationalMode" ? nullptr : Entity::_fwkType());
    EXPECT_TRUE(type->attributeQ().empty());
    EXPECT_EQ(type->typeFlags(), KivType::KivTypeFlags());
    EXPECT_EQ(type->size(), 0U);
  }
  EXPECT_EQ(types, 16);
}

}  // namespace
}  // namespace Kiv
