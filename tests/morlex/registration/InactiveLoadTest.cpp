/*
 * Loads the model library while the introspection reactor is inactive, then shows that its types
 * can still be found, built, written and read by attribute id. Whatever depends on registered
 * attributes is absent: names do not resolve, attribute lists are empty and a refusal names no
 * attribute. The reactor must be switched off before the load, and the process must not have
 * loaded the library earlier, because the initializers run once.
 */
#include <dlfcn.h>
#include <support/Generic.h>

#include <fstream>
#include <string>

#include "../attrlog/LinkEnd.h"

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
  // The refusal still knows the name of attribute 268, although looking that name up has just
  // failed.
  EXPECT_THAT([&] { port->attributeIteratorConst(268); },
              refuses<OpNotSupportedException>("generationId"));

  // An entity's text form is its path from the root directory, so the cell has to be entered there
  // before the port can be read back.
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
  // As many as the golden file lists.
  std::ifstream golden(GOLDEN_MODEL);
  int listed = 0;
  for (std::string line; std::getline(golden, line);)
    listed += line.starts_with("Hardware::Morlex::");
  EXPECT_EQ(types, listed);

  // Without registered attributes, a refusal to write can name none.
  TestSupport::LinkEnd const end;
  auto const adapter = end.stream(unwrap<Ptr<LoggedEntity>>(port), TestSupport::Adapter::readOnly);
  try {
    adapter->doNotification(268, nullptr);
    ADD_FAILURE() << "a read-only adapter wrote";
  } catch (ReadOnlyException const& refusal) {
    EXPECT_EQ(refusal.attribute(), nullptr);
  }
  // The same kind of write succeeded above. The read-only adapter now bars it.
  EXPECT_THROW(run(port, 268, opWrite, nullptr, wrap(6U)), ReadOnlyException);
  EXPECT_EQ(end.demuxer->error(), "");
}

}  // namespace
}  // namespace Kiv
