// A client that has no header of the model, and learns everything from the registry.
#include <Tree.h>
#include <dlfcn.h>
#include <support/Generic.h>
#include <support/Reactors.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace Kiv {
namespace {

using namespace Support;
using Flags = KivAttr::AttrFlags;
using testing::ElementsAre;

// Every step here goes through type objects, attribute ids and operation codes found at run time,
// so no model class is named in C++. The helpers are static and public because the free functions
// modelDump() and fill() call them without a running test.
struct GenericClient : testing::Test {
  // Loading runs the library's static initializers, and those fill the registry. A later test that
  // loads it again gets the same library without a second initialization. RTLD_NOW makes an
  // unresolved function fail here, with the text of dlerror(), and not at some later call.
  void SetUp() override { ASSERT_TRUE(dlopen(MODEL_LIBRARY, RTLD_NOW)) << dlerror(); }

  static auto const& registered() { return IntrospectionReactor::global()->registered(); }

  /// A value of `type` that is not its default.
  static Wrapped sample(KivType const* type) {
    // An entity has no simple text to be made from, so it is built. sample(), build() and
    // argumentsOf() call one another, since a constructor argument may itself be an entity.
    if (type->isA(Entity::_fwkType())) return build(type);
    // The text "1" serves the types that are not listed here. It also gives a name of "1", which
    // is the name that build() uses.
    std::map<String8, char const*> const forms = {{"bool", "true"},
                                                  {"OperationalMode", "modeDiagnostic"},
                                                  {"SmbusAddrSize", "addrSizeTwoBytes"},
                                                  {"SmbusDelay", "delayLong"},
                                                  {"SmbusTimeout", "timeoutShort"}};
    return type->genericIf(forms.contains(type->name()) ? forms.at(type->name()) : "1", false);
  }

  /// A member's presence is the one value whose mutator tells only the member's group.
  static bool isSilent(KivAttr const& a) {
    return a.ownerType()->name() == "PymControllerStatus" && a.name() == "modulePresent";
  }

  // Makes one argument for each constructor type, in the declared order. Written to an owning
  // collection, the list creates a member whose name is the "1" of sample(), so sample() of the
  // key type finds that member again.
  static Wrapped argumentsOf(KivAttr const& collection) {
    GenericIf::List arguments;
    for (Name const& type : collection.constructorArgTypeQ())
      arguments.enq(sample(KivType::typeNode(type)));
    return list(arguments);
  }

  /// A new entity named "1": built by an owner if any type can own it, or else by its own type.
  static Wrapped build(KivType const* type) {
    // The owner is built the same way first, so the recursion climbs until it meets a type that
    // nothing owns. A PymControllerStatus needs a PymGroupControllerStatus, and that needs a
    // CellStatus. An ownership cycle among the types would never end.
    for (auto const& owner : registered()) {
      for (auto const& a : owner.type->attributeQ()) {
        // The value type is compared by address, so an attribute that owns a base type of `type`
        // does not count.
        if (!a->attrFlags().has(Flags::owning) || a->valueType() != type) continue;
        // The key is null because the arguments hold the name. The result of such a write is the
        // new member.
        return run(build(owner.type), a->attributeId(), opWrite, nullptr, argumentsOf(*a));
      }
    }
    return type->genericIf(list({name("1")}).get(), false);
  }

  // Equal text does not prove that two entities are one, so for entities the pointers are compared
  // too. A failed ASSERT leaves this function alone, and the caller carries on.
  static void expectSame(Ptr<GenericIf const> const& a, Ptr<GenericIf const> const& b) {
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->type(), b->type());
    EXPECT_EQ(shown(a), shown(b));
    if (a->type()->isA(Entity::_fwkType())) {
      EXPECT_EQ(unwrap<Ptr<Entity>>(a), unwrap<Ptr<Entity>>(b));
    }
  }

  /// Everything about `entity` but attribute `id`.
  static std::string othersOf(Wrapped const& entity, AttributeId id) {
    // Callers take this text before and after a change, and equal texts show that the change
    // touched no other writable attribute. A collection is represented by its count, since reading
    // it would need a key.
    std::string state;
    for (auto const& a : entity->type()->attributeQ()) {
      if (a->attributeId() == id || !a->attrFlags().has(Flags::writable)) continue;
      state += shown(run(entity, a->attributeId(), a->keyType() ? opCount : opRead)) + ' ';
    }
    return state;
  }

  // Expects a write to return nothing, to be readable at once and to be logged once, as the bare
  // id.
  void exerciseSingle(Wrapped const& entity, KivAttr const& a) {
    AttributeId const id = a.attributeId();
    Wrapped value = sample(a.valueType());
    // Writing the value already held would prove nothing when read back. An attribute that starts
    // at 1 is therefore set to 0.
    if (shown(run(entity, id, opRead)) == shown(value))
      value = a.valueType()->genericIf("0", false);
    EXPECT_FALSE(run(entity, id, opWrite, nullptr, value));
    expectSame(run(entity, id, opRead), value);

    EXPECT_EQ(take(log), isSilent(a) ? Log() : Log{std::to_string(id)});
  }

  // Takes the collection from empty to one member and back. The attribute must be empty on entry,
  // which a freshly built entity provides.
  void exerciseCollection(Wrapped const& entity, KivAttr const& a) {
    AttributeId const id = a.attributeId();
    auto const state = [&](Wrapped const& key) {
      return shown(run(entity, id, opCount)) + " " + shown(run(entity, id, opContains, key));
    };
    Wrapped const key = sample(a.keyType());
    // The log entry for a member is the id with the key in brackets. For id 264 and an unsigned
    // key of 1 it is 264[1].
    std::string const change = std::to_string(id) + "[" + shown(key) + "]";
    std::string const version = shown(run(entity, id, opVersion));
    EXPECT_EQ(state(key), "0 false");

    Wrapped value;
    if (a.attrFlags().has(Flags::owning)) {
      value = run(entity, id, opWrite, nullptr, argumentsOf(a));
      EXPECT_EQ(unwrap<Ptr<Entity>>(value)->parent(), unwrap<Ptr<Entity>>(entity));
    } else {
      value = sample(a.valueType());
      // If the members carry their key in an attribute, the write gets a null key and the
      // collection takes it from the value. Otherwise the key must be passed.
      EXPECT_FALSE(run(entity, id, opWrite, a.keyAttrName().empty() ? key : nullptr, value));
    }
    EXPECT_EQ(value->type(), a.valueType());
    EXPECT_EQ(state(key), "1 true");
    EXPECT_NE(shown(run(entity, id, opVersion)), version);
    expectSame(run(entity, id, opRead, key), value);
    // One iterator starts at the beginning and one at the key. With a single member both stand on
    // it, and one step exhausts them. They are copied by value because the elements of an
    // initializer list are const and could not be advanced.
    for (auto at :
         {entity->attributeIteratorConst(id), entity->attributeIteratorKeyConst(id, key)}) {
      expectSame(at.key(), key);
      expectSame(at.value(), value);
      EXPECT_FALSE(++at);
    }

    expectSame(run(entity, id, opDelete, key), value);
    EXPECT_EQ(state(key), "0 false");
    // Insertion and deletion leave the same entry, which tells the key that changed but not how.
    EXPECT_THAT(take(log), ElementsAre(change, change));
  }

  // Receives what record() reports for the entity under test. The exercise functions take the
  // entries out, so the next attribute starts with an empty log.
  Log log;
};

/// The names of the flags that are set, and any other bits in hexadecimal.
template <class Flag>
std::string flagNames(std::uint32_t bits,
                      std::initializer_list<std::pair<Flag, char const*>> names) {
  std::ostringstream out;
  char const* separator = "";
  for (auto const& [flag, name] : names) {
    if ((bits & flag) == 0) continue;
    out << std::exchange(separator, ",") << name;
    // Named bits are cleared as they are printed, so what remains is unknown. With names a and b
    // for 1 and 2, the bits 7 give "a,b,0x4", and an unnamed flag still alters the golden text.
    bits &= ~std::uint32_t{flag};
  }
  if (bits != 0) out << separator << "0x" << std::hex << bits;
  return out.str().empty() ? "-" : out.str();
}

// Joins the two flag words with a space. A word without flags becomes "-", so a line has both
// fields in any case.
std::string flagsOf(KivAttr const& a) {
  using enum Flags::First;
  using enum Flags::Second;
  return flagNames<Flags::First>(a.attrFlags().first, {{readable, "readable"},
                                                       {writable, "writable"},
                                                       {setByOwner, "setByOwner"},
                                                       {notifying, "notifying"},
                                                       {stored, "stored"},
                                                       {computed, "computed"},
                                                       {visible, "visible"},
                                                       {perInstance, "perInstance"},
                                                       {collection, "collection"},
                                                       {keyed, "keyed"},
                                                       {entityValued, "entityValued"},
                                                       {uncounted, "uncounted"}}) +
         " " +
         flagNames<Flags::Second>(a.attrFlags().second, {{declared, "declared"},
                                                         {constant, "constant"},
                                                         {ofModel, "ofModel"},
                                                         {owning, "owning"},
                                                         {enumerator, "enumerator"}});
}

// The two lists run in parallel, and `types` must be at least as long as `names`. A single name
// argument gives " arguments=name:Kiv::Name", and no arguments give no text.
void listArguments(std::ostream& out, std::vector<Name> const& names,
                   std::vector<Name> const& types) {
  for (std::size_t i = 0; i < names.size(); ++i)
    out << (i == 0 ? " arguments=" : ",") << names[i] << ':' << types[i];
}

/// A line for the type and one for each of its attributes. `instance` gives the defaults.
std::string dumpOf(KivType const& type, Wrapped const& instance) {
  std::ostringstream out;
  // The hexadecimal mode of a stream persists, so it is switched back before the ids are written.
  out << type.fullName() << " flags=" << std::hex << type.typeFlags().low << ','
      << type.typeFlags().high << std::dec;
  listArguments(out, type.constructorArgNameQ(), type.constructorArgTypeQ());
  out << '\n';
  for (auto const& a : type.attributeQ()) {
    out << "  " << a->attributeId() << ' ' << a->name() << ": "
        << (a->valueType() ? a->valueType()->fullName() : String8("none"));
    if (a->keyType()) out << " by " << a->keyType()->fullName();
    out << ' ' << flagsOf(*a);
    // Absent introspection flags drop the field, which keeps them apart from flags that are
    // present and 0.
    if (auto const introspection = a->introspectionFlags())
      out << " introspection=" << static_cast<unsigned>(*introspection);
    if (!a->keyAttrName().empty()) out << " key=" << a->keyAttrName();
    listArguments(out, a->constructorArgNameQ(), a->constructorArgTypeQ());
    // A default is shown just for the model's own plain values. A collection cannot be read
    // without a key, and an entity-valued attribute has no plain value to print.
    bool const single = !a->keyType() && a->attrFlags().has(Flags::readable) &&
                        !a->attrFlags().has(Flags::entityValued) &&
                        a->attributeId() >= firstOwnAttrId;
    if (instance && single) out << " default=" << shown(run(instance, a->attributeId(), opRead));
    out << '\n';
  }
  return out.str();
}

/// The registered model, and the types outside it that it refers to.
std::string modelDump() {
  auto const& registered = GenericClient::registered();
  auto const isRegistered = [&](KivType const* type) {
    return std::ranges::any_of(registered, [&](auto const& each) { return each.type == type; });
  };
  std::string dump;
  // Kept in the order of first reference, without duplicates. A set of pointers would sort by
  // address, and the dump could then change from run to run.
  std::vector<KivType const*> outside;
  for (auto const& each : registered) {
    bool const isEntity = each.type->isA(Entity::_fwkType());
    dump += dumpOf(*each.type, isEntity ? GenericClient::build(each.type) : nullptr);
    for (auto const& a : each.type->attributeQ()) {
      KivType const* const value = a->valueType();
      if (!value || !value->isA(Entity::_fwkType()) || a->attributeId() < firstOwnAttrId) continue;
      if (!isRegistered(value) && std::ranges::find(outside, value) == outside.end())
        outside.push_back(value);
    }
  }
  // These types get no instance, so their lines show no defaults. The types that they refer to in
  // turn are not followed.
  for (KivType const* type : outside) dump += dumpOf(*type, nullptr);
  return dump;
}

TEST_F(GenericClient, RegistersTheModelThatTheGoldenFileHolds) {
  for (auto const& [nameSpace, type] : registered()) {
    EXPECT_EQ(nameSpace, "Hardware::Morlex");
    EXPECT_EQ(KivType::typeNode(nameSpace + "::" + type->name()), type);
    for (auto const& a : type->attributeQ()) {
      // Looking up by name must lead back to the same attribute object. If two attributes of a
      // type shared a name, one of them would fail here.
      EXPECT_EQ(type->scope()->attr(a->name()), a);
      EXPECT_EQ(a->ownerType(), type);
    }
  }
  EXPECT_EQ(IntrospectionReactor::global()->openScopes(), 0U);

  std::string const dump = modelDump();
  // The temporary stream is closed at the end of this statement, so the new text is on disk before
  // the file is read below.
  if (std::getenv("HWMORLEX_UPDATE_GOLDEN")) std::ofstream(GOLDEN_MODEL) << dump;
  std::stringstream golden;
  // A missing file leaves `golden` empty, and the comparison then fails with the message below.
  golden << std::ifstream(GOLDEN_MODEL).rdbuf();
  EXPECT_EQ(dump, golden.str())
      << "The registered model differs from " GOLDEN_MODEL
         ". If the schema changed on purpose, "
         "write the file again with HWMORLEX_UPDATE_GOLDEN=1 ctest --preset release -R Golden "
         "and review the diff: an id that moved breaks the wire.";
}

TEST_F(GenericClient, WorksEveryAttributeOfEveryTypeAtOnceAndDeferred) {
  int exercised = 0;
  for (auto const& each : registered()) {
    for (auto const& a : each.type->attributeQ()) {
      if (!a->attrFlags().has(Flags::writable)) continue;
      SCOPED_TRACE((each.type->name() + "." + a->name()).str());
      AttributeId const id = a->attributeId();
      // A new entity for each attribute keeps the changes made for one from showing in the checks
      // of the next.
      Wrapped const entity = build(each.type);
      ASSERT_EQ(entity->type(), each.type);
      EXPECT_EQ(entity->attributeId(a->name()), id);
      EXPECT_EQ(entity->attributeString(id), a->name());
      record(entity, log);

      Log deferredLog;
      auto const activity = make<ActivityConfig>();
      // The clone stands for the same entity but reports through the activity. Changes are made
      // through `entity`, and `deferredLog` must stay empty until the activity runs.
      Wrapped const deferred = entity->clone();
      deferred->activityIs(activity);
      record(deferred, deferredLog);

      std::string const others = othersOf(entity, id);
      a->keyType() ? exerciseCollection(entity, *a) : exerciseSingle(entity, *a);
      EXPECT_EQ(othersOf(entity, id), others);

      EXPECT_TRUE(deferredLog.empty());
      EXPECT_EQ(activity->run() != 0, !isSilent(*a));
      // A collection has changed twice by now, yet one entry is expected, and it holds the id
      // without a key. Deferred changes to one attribute are merged.
      EXPECT_THAT(deferredLog, isSilent(*a) ? Log() : Log{std::to_string(id)});
      // Counts the model's own attributes, so that an empty registry cannot pass the test by doing
      // nothing.
      exercised += a->attributeId() >= firstOwnAttrId;
    }
  }
  EXPECT_GT(exercised, 0);
}

/// Gives each collection of `entity` a member, and each member that it owns the same, down to the
/// leaves. Notes the type of each entity that it fills.
void fill(Wrapped const& entity, std::set<String8>& filled) {
  filled.insert(entity->type()->fullName());
  for (auto const& a : entity->type()->attributeQ()) {
    if (!a->keyType() || a->attributeId() < firstOwnAttrId) continue;
    if (a->attrFlags().has(Flags::owning)) {
      // The write returns the new member, which is filled in turn. The recursion ends at types
      // that own no collection.
      fill(run(entity, a->attributeId(), opWrite, nullptr, GenericClient::argumentsOf(*a)), filled);
    } else {
      // A member that is merely referred to is built apart, under an owner of its own, and is not
      // filled.
      Wrapped const key = a->keyAttrName().empty() ? GenericClient::sample(a->keyType()) : nullptr;
      run(entity, a->attributeId(), opWrite, key, GenericClient::sample(a->valueType()));
    }
  }
}

// The example walks what the schema lists, as a generic client would, and must show all that is
// visible of every type without tripping over what is not.
TEST_F(GenericClient, ExampleWalksATreeOfEveryTypeAndShowsAllThatIsVisible) {
  std::vector<KivType const*> all;
  std::set<String8> filled;
  std::ostringstream shownTrees;
  for (auto const& each : registered()) {
    if (!each.type->isA(Entity::_fwkType())) continue;
    all.push_back(each.type);
    // The same condition by which build() finds an owner. Owned types are skipped as roots because
    // fill() reaches them from their owners.
    bool const isOwned = std::ranges::any_of(registered(), [&](auto const& owner) {
      return std::ranges::any_of(owner.type->attributeQ(), [&](auto const& a) {
        return a->attrFlags().has(Flags::owning) && a->valueType() == each.type;
      });
    });
    if (isOwned) continue;
    Wrapped const root = build(each.type);
    fill(root, filled);
    // printTree() writes to std::cout, so its buffer is swapped for the call. EXPECT_NO_THROW
    // catches exceptions, so the buffer is put back even after a throw. Otherwise std::cout would
    // keep a pointer to a destroyed buffer.
    std::streambuf* const console = std::cout.rdbuf(shownTrees.rdbuf());
    EXPECT_NO_THROW(printTree(*unwrap<Ptr<Entity>>(root))) << each.type->name();
    std::cout.rdbuf(console);
  }
  // Fails for a type that is owned by another but that no root leads to.
  for (KivType const* type : all) EXPECT_TRUE(filled.contains(type->fullName())) << type->name();

  std::string const shown = shownTrees.str();
  for (KivType const* type : all) {
    for (auto const& a : type->attributeQ()) {
      if (a->attributeId() < firstOwnAttrId) continue;
      bool const isVisible = a->attrFlags().has(Flags::visible);
      // The two leading spaces keep the end of a longer name from matching. The text holds the
      // trees of all roots, where a hidden attribute may share its name with a visible one, so
      // finding a hidden name is no failure.
      bool const isShown =
          shown.find("  " + a->name().str() + (a->keyType() ? "[" : " = ")) != std::string::npos;
      EXPECT_TRUE(isShown || !isVisible) << type->name() << "." << a->name();
    }
  }
}

}  // namespace
}  // namespace Kiv
