/*
 * Checks the type objects that the model registers, first as descriptions and then as factories.
 * The Registration tests compare order, flags, argument lists and keys with fixed expectations, so
 * a change of schema shows up here. The TypeObject tests make entities from names and argument
 * lists, and read values back from their text forms. Entities are found by their path from the
 * root directory, which the tests share, so a test that enters something there must also remove
 * it.
 */
#include <morlex/Morlex.h>
#include <morlex/model/AllAttr.h>
#include <support/Generic.h>
#include <support/Raises.h>

#include <set>

namespace Hardware::Morlex {
namespace {

using namespace Support;
using Kiv::KivType;
using testing::ElementsAre;

KivType const* typeNamed(Kiv::String8 const& name) {
  return KivType::typeNode("Hardware::Morlex::" + name);
}

// A space follows every name, the last included, so the expected strings end in one as well.
std::string joined(auto const& items, auto const& nameOf) {
  std::string all;
  for (auto const& item : items) all += nameOf(item).str() + " ";
  return all;
}

// Takes a type or an attribute, since both list their constructor arguments this way. One argument
// gives "Kiv::Name name; ". If there are fewer types than names, at() throws.
std::string argumentsOf(auto const& target) {
  std::string all;
  for (std::size_t i = 0; i < target.constructorArgNameQ().size(); ++i) {
    all +=
        (target.constructorArgTypeQ().at(i) + " " + target.constructorArgNameQ()[i] + "; ").str();
  }
  return all;
}

TEST(Registration, TypesAreDeclaredInOneOrderAndCreatedInAnother) {
  // Registered as declared: the enumerations, then the entity types.
  std::string declared = "OperationalMode ";
  Model::Entities::forEach(
      [&]<class T>(std::type_identity<T>) { declared += T::Attr::shortName + std::string(" "); });
  EXPECT_EQ(joined(Kiv::IntrospectionReactor::global()->registered(),
                   [](auto const& each) { return each.type->name(); }),
            declared);

  // Created in a fixed order, which is that of the entity's derived types; any other type after.
  std::string const first =
      "AllConfigDir AllStatusDir CellConfig CellStatus Cfp2ControllerConfig Cfp2ControllerStatus "
      "MboControllerConfig MboControllerStatus QsfpPlusControllerConfig QsfpPlusControllerStatus "
      "PymControllerStatus PymGroupControllerConfig PymGroupControllerStatus "
      "SfpPlusControllerConfig SfpPlusControllerStatus ";
  std::string rest;
  Model::Entities::forEach([&]<class T>(std::type_identity<T>) {
    std::string const name = T::Attr::shortName + std::string(" ");
    // The leading space in the search makes it match whole names, and the first name in the list,
    // which has no space before it, needs the separate test.
    if (!first.starts_with(name) && first.find(" " + name) == std::string::npos) rest += name;
  });
  auto derived = Kiv::Entity::_fwkType()->derivedTypeQ();
  // Entity has derived types outside this model too. A type stays if looking up its short name in
  // the model's namespace gives the very same object, so a namesake from elsewhere is dropped. The
  // list is a copy, so erasing leaves the type object as it was.
  std::erase_if(derived, [](auto const& type) { return type != typeNamed(type->name()); });
  EXPECT_EQ(joined(derived, [](auto const& type) { return type->name(); }), first + rest);
}

TEST(Registration, EachKindOfAttributeHasItsFlagsAndTypes) {
  struct Case {
    char const *type, *name, *expected;
  };
  // id, flag words, introspection kind, value type, key type
  Case const cases[] = {
      {"OperationalMode", "modeDiagnostic",
       "1 00020001 40200400 0 Hardware::Morlex::OperationalMode -"},
      {"CellConfig", "kivHasAttrLogInterface", "154 00022001 00000400 8 bool -"},
      {"MboControllerStatus", "fwkKey", "0 00200001 00000400 0 Kiv::Name -"},
      {"SfpPlusControllerConfig", "txDisable", "259 00220143 01000400 2 U1 -"},
      {"SfpPlusControllerConfig", "omekDesc", "258 08220143 01000400 2 SmbusOmek::OmekDesc -"},
      {"Cfp2ControllerConfig", "omekDesc", "258 08220143 01000400 2 Hardware::OmekDesc -"},
      {"PymControllerStatus", "pymGroupControllerStatus",
       "262 18200149 01000400 2 Hardware::Morlex::PymGroupControllerStatus -"},
      {"MboControllerConfig", "xcvrName", "264 01a20143 01000400 2 Kiv::String8 unsigned int"},
      {"Cfp2ControllerConfig", "programmableGpoPins",
       "265 09a20143 01000400 2 Fru::Gpo Kiv::String8"},
      {"CellConfig", "omekDesc", "263 09a20143 11000400 -1 SmbusOmek::OmekDesc Kiv::Name"},
      {"AllStatusDir", "mboControllerStatus",
       "260 09a20143 01000400 -1 Hardware::Morlex::MboControllerStatus Kiv::Name"},
  };
  for (auto const& [type, name, expected] : cases) {
    auto const a = typeNamed(type)->scope()->attr(name);
    ASSERT_TRUE(a) << name;
    // Missing introspection flags print as -1, which differs from flags that are present and 0,
    // and a missing key type prints as "-". The character pointers stay valid because the strings
    // they come from live until the whole expression ends.
    EXPECT_EQ(Kiv::format("%d %08x %08x %d %s %s", a->attributeId(), a->attrFlags().first,
                          a->attrFlags().second,
                          a->introspectionFlags() ? static_cast<int>(*a->introspectionFlags()) : -1,
                          a->valueType()->fullName().charPtr(),
                          a->keyType() ? a->keyType()->fullName().charPtr() : "-"),
              expected);
  }
}

TEST(Registration, TypeHasItsSizeFlagsArgumentsAndAttributesInOrder) {
  auto const attributesOf = [](KivType const* type) {
    return joined(type->attributeQ(), [](auto const& a) { return a->name(); });
  };
  KivType const* const member = PymControllerStatus::_fwkType();
  EXPECT_EQ(member->size(), sizeof(PymControllerStatus));
  EXPECT_EQ(member->typeFlags(), (KivType::KivTypeFlags{0, 0x28000000}));
  EXPECT_EQ(
      argumentsOf(*member),
      "Kiv::Name name; Hardware::Morlex::PymGroupControllerStatus pymGroupControllerStatus; ");
  // The order is not that of the ids: id1 stands before id0, and fwkKey comes last, though its id
  // is 0 in the table above.
  EXPECT_EQ(attributesOf(member),
            "name parent kivHasAttrLogInterface modulePresent modulePresentChanged id1 id0 "
            "pymGroupControllerStatus fwkKey ");
  EXPECT_EQ(argumentsOf(*CellConfig::_fwkType()), "Kiv::Name name; ");
  // A cell is made by name and not as a member of a collection, and its type has no such
  // attribute.
  EXPECT_FALSE(CellConfig::_fwkType()->scope()->attr("fwkKey"));

  KivType const* const mode = _fwkType_OperationalMode();
  EXPECT_EQ(mode->size(), 4U);
  EXPECT_EQ(mode->typeFlags(), (KivType::KivTypeFlags{0x11, 0x20000000}));
  EXPECT_EQ(attributesOf(mode), "modeNormal modeDiagnostic ");
  EXPECT_EQ(mode->valAttr()->name(), "value");
}

TEST(Registration, EntityCollectionSaysHowItsMembersAreMadeAndKeyed) {
  auto const owned = CellConfig::_fwkType()->scope()->attr("omekDesc");
  auto const directory = AllConfigDir::_fwkType()->scope()->attr("mboControllerConfig");
  // The descriptor's own attributes, which its arguments set, in the order of their ids.
  std::string descriptorArguments = "Kiv::Name name; ";
  KivType const* const descriptor = SmbusOmek::OmekDesc::_fwkType();
  // Argument i sets the attribute whose id is deviceAttrId + i, so those ids must be consecutive
  // and in argument order. The count comes from the tuple, so an added argument is checked without
  // a change here.
  for (std::size_t i = 0; i < std::tuple_size_v<SmbusOmek::OmekDesc::Arguments>; ++i) {
    auto const a = descriptor->attribute(SmbusOmek::OmekDesc::deviceAttrId + static_cast<int>(i));
    ASSERT_TRUE(a) << i;
    descriptorArguments += a->valueType()->fullName().str() + " " + a->name().str() + "; ";
  }
  EXPECT_EQ(argumentsOf(*owned), descriptorArguments);
  EXPECT_EQ(argumentsOf(*PymGroupControllerStatus::_fwkType()->attribute(258)), "Kiv::Name name; ");
  EXPECT_EQ(argumentsOf(*directory), "");
  EXPECT_EQ(owned->instantiation(), 0U);
  EXPECT_FALSE(directory->instantiation());
  for (auto const& a : {owned, directory}) {
    EXPECT_EQ(a->keyAttrName(), "name");
    // The key attribute belongs to the type that holds the collection here, and is found there
    // under the same name as in the members.
    EXPECT_EQ(a->keyAttr(), a->ownerType()->scope()->attr("name"));
    EXPECT_EQ(a->collectionKind(), 34U);
  }
}

// Tries both ways of making an entity on every registered type and notes which succeed. The two
// refuse with different exceptions, and a refusal is a normal result here. An exception of another
// type is not caught and fails the test.
TEST(TypeObject, RootsAreMadeByNameAndSixTypesFromAList) {
  auto const dir = Kiv::make<Kiv::Dir>("dir");
  std::set<std::string> byName, fromList;
  for (auto const& each : Kiv::IntrospectionReactor::global()->registered()) {
    try {
      // The directory is passed along, but the new entity is not entered in it, as the check after
      // the loop shows.
      auto const entity = each.type->newEntity("a", dir.get());
      EXPECT_EQ(entity->fullName(), "a");
      byName.insert(entity->fwkType()->name().str());
    } catch (Kiv::RangeException const&) {
    }
    try {
      auto const wrapper = each.type->genericIf(list({name("b")}).get(), true);
      EXPECT_EQ(shown(wrapper), "'b'");
      EXPECT_FALSE(wrapper->isConst());
      fromList.insert(wrapper->type()->name().str());
    } catch (Kiv::OpNotSupportedException const&) {
    }
  }
  EXPECT_TRUE(dir->entryColl().empty());
  // The sets are sorted, so the expected names are in alphabetical order.
  EXPECT_THAT(byName, ElementsAre("AllConfigDir", "AllStatusDir", "CellConfig", "CellStatus"));
  // The last two types can be made from a list but not by name.
  EXPECT_THAT(fromList, ElementsAre("AllConfigDir", "AllStatusDir", "CellConfig", "CellStatus",
                                    "PymGroupControllerStatus", "SfpPlusControllerConfig"));
}

TEST(TypeObject, ArgumentIsJudgedBeforeTheLengthOfTheList) {
  auto const building = [](Wrapped const& arguments) {
    // The list is captured by value, so it is still alive when the matcher calls the function.
    return [=] { CellConfig::_fwkType()->genericIf(arguments.get(), false); };
  };
  using Kiv::TypeException;
  EXPECT_THAT(building(nullptr), refuses<TypeException>("Kiv::GenericIf::List_"));
  EXPECT_THAT(building(name("a")), refuses<TypeException>("Kiv::GenericIf::List_"));
  // An empty list is refused like one whose first item is null: the error names the argument that
  // is lacking.
  EXPECT_THAT(building(list({})), refuses<TypeException>("name"));
  // One item too many, yet the complaint is about the null in first place.
  EXPECT_THAT(building(list({nullptr, nullptr})), refuses<TypeException>("name"));
  EXPECT_THAT(building(list({Kiv::wrap(modeNormal), nullptr})),
              refuses<TypeException>("OperationalMode"));
  // The surplus item is reported now that the first one fits.
  EXPECT_THAT(building(list({name("a"), nullptr})),
              refuses<Kiv::UnknownArgException>("CellConfig"));
}

TEST(TypeObject, ReferenceBelowTheRootReadsBackAsItsEntity) {
  auto const cell = cellStatusFactory("cell");
  auto const member =
      cell->pymGroupControllerStatusIs("Ethernet1/1")->pymControllerStatusIs("it's");
  KivType const* const type = member->fwkType();
  auto const read = [&](Kiv::String8 const& form) {
    return Kiv::unwrap<Kiv::Ptr<PymControllerStatus>>(type->genericIf(form, true));
  };
  // The cell is not in the root directory yet, so the text form leads nowhere and reads as null.
  EXPECT_FALSE(read(Kiv::wrap(member)->strRep()));

  Kiv::Dir::root()->entryIs(cell);
  Kiv::String8 const form = Kiv::wrap(member)->strRep();
  // A slash or an apostrophe within a name is escaped with a backslash. Without that, Ethernet1/1
  // would read as two steps of the path.
  EXPECT_EQ(form, R"('/cell/pymGroupControllerStatus/Ethernet1\/1/pymControllerStatus/it\'s')");
  EXPECT_EQ(read(form), member);
  // Besides the word null, a path that stops at a collection or leads to no entity reads as null
  // and does not throw.
  for (char const* nothing : {"null", "/cell/pymGroupControllerStatus", "/cell/pymPresent/x",
                              "/cell/sfpPlusControllerStatus/x"}) {
    EXPECT_FALSE(read(nothing)) << nothing;
  }
  // This path does lead to an entity, but to one of another type, and that throws.
  EXPECT_THAT([&] { read("/cell"); },
              refuses<Kiv::ConversionException>("Hardware::Morlex::PymControllerStatus"));
  // The word null takes four characters, so the leftover text begins at column 4.
  EXPECT_THAT([&] { read("null x"); },
              raises<Kiv::RangeException>("junk at column 4 deserializing null x"));
  // The root directory outlives the test, and a cell left there could be found by later ones.
  Kiv::Dir::root()->entryDel("cell");
}

TEST(TypeObject, DeviceValueReadsBackAndKeepsItsRange) {
  for (Wrapped const& value :
       {Kiv::wrap(SmbusId(0x7f)), Kiv::wrap(OrlimAgentId(0xff)), Kiv::wrap(delayMedium)}) {
    EXPECT_EQ(shown(value->type()->genericIf(value->strRep(), false)), shown(value));
  }
  EXPECT_EQ(shown(Kiv::wrap(timeoutLong)), "'timeoutLong'");
  // One above the 0x7f, or 127, that was read back in the loop.
  EXPECT_THROW(SmbusId::_fwkType()->genericIf("128", false), Kiv::RangeException);
}

}  // namespace
}  // namespace Hardware::Morlex
