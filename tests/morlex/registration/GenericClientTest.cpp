// A client that has no header of the model, and learns everything from the registry.
#include <dlfcn.h>
#include <support/Generic.h>
#include <support/Reactors.h>

#include <map>

namespace Kiv {
namespace {

using namespace Support;
using Flags = KivAttr::AttrFlags;
using testing::ElementsAre;

struct GenericClient : testing::Test {
  void SetUp() override { ASSERT_TRUE(dlopen(MODEL_LIBRARY, RTLD_NOW)) << dlerror(); }

  static auto const& registered() { return IntrospectionReactor::global()->registered(); }

  /// A value of `type` that is not its default.
  static Wrapped sample(KivType const* type) {
    if (type->isA(Entity::_fwkType())) return build(type);
    std::map<String8, char const*> const forms = {{"bool", "true"},
                                                  {"OperationalMode", "modeDiagnostic"},
                                                  {"SmbusAddrSize", "addrSizeTwoBytes"},
                                                  {"SmbusDelay", "delayLong"},
                                                  {"SmbusTimeout", "timeoutShort"}};
    return type->genericIf(forms.contains(type->name()) ? forms.at(type->name()) : "1", false);
  }

  static Wrapped argumentsOf(KivAttr const& collection) {
    GenericIf::List arguments;
    for (Name const& type : collection.constructorArgTypeQ())
      arguments.enq(sample(KivType::typeNode(type)));
    return list(arguments);
  }

  /// A new entity named "1": built by an owner if any type can own it, or else by its own type.
  static Wrapped build(KivType const* type) {
    for (auto const& owner : registered()) {
      for (auto const& a : owner.type->attributeQ()) {
        if (!a->attrFlags().has(Flags::owning) || a->valueType() != type) continue;
        return run(build(owner.type), a->attributeId(), opWrite, nullptr, argumentsOf(*a));
      }
    }
    return type->genericIf(list({name("1")}).get(), false);
  }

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
    std::string state;
    for (auto const& a : entity->type()->attributeQ()) {
      if (a->attributeId() == id || !a->attrFlags().has(Flags::writable)) continue;
      state += shown(run(entity, a->attributeId(), a->keyType() ? opCount : opRead)) + ' ';
    }
    return state;
  }

  void exerciseSingle(Wrapped const& entity, KivAttr const& a) {
    AttributeId const id = a.attributeId();
    Wrapped value = sample(a.valueType());
    if (shown(run(entity, id, opRead)) == shown(value))
      value = a.valueType()->genericIf("0", false);
    EXPECT_FALSE(run(entity, id, opWrite, nullptr, value));
    expectSame(run(entity, id, opRead), value);

    // A member's presence is the one value whose mutator tells only the member's group.
    bool const silent =
        entity->type()->name() == "PymControllerStatus" && a.name() == "modulePresent";
    EXPECT_EQ(take(log), silent ? Log() : Log{std::to_string(id)});
  }

  void exerciseCollection(Wrapped const& entity, KivAttr const& a) {
    AttributeId const id = a.attributeId();
    auto const state = [&](Wrapped const& key) {
      return shown(run(entity, id, opCount)) + " " + shown(run(entity, id, opContains, key));
    };
    Wrapped const key = sample(a.keyType());
    std::string const change = std::to_string(id) + "[" + shown(key) + "]";
    std::string const version = shown(run(entity, id, opVersion));
    EXPECT_EQ(state(key), "0 false");

    Wrapped value;
    if (a.attrFlags().has(Flags::owning)) {
      value = run(entity, id, opWrite, nullptr, argumentsOf(a));
      EXPECT_EQ(unwrap<Ptr<Entity>>(value)->parent(), unwrap<Ptr<Entity>>(entity));
    } else {
      value = sample(a.valueType());
      EXPECT_FALSE(run(entity, id, opWrite, a.keyAttrName().empty() ? key : nullptr, value));
    }
    EXPECT_EQ(value->type(), a.valueType());
    EXPECT_EQ(state(key), "1 true");
    EXPECT_NE(shown(run(entity, id, opVersion)), version);
    expectSame(run(entity, id, opRead, key), value);
    for (auto at :
         {entity->attributeIteratorConst(id), entity->attributeIteratorKeyConst(id, key)}) {
      expectSame(at.key(), key);
      expectSame(at.value(), value);
      EXPECT_FALSE(++at);
    }

    expectSame(run(entity, id, opDelete, key), value);
    EXPECT_EQ(state(key), "0 false");
    EXPECT_THAT(take(log), ElementsAre(change, change));
  }

  Log log;
};

TEST_F(GenericClient, FindsTheRegisteredTotals) {
  std::map<std::string, int> totals;
  for (auto const& [nameSpace, type] : registered()) {
    EXPECT_EQ(nameSpace, "Hardware::Morlex");
    EXPECT_EQ(KivType::typeNode(nameSpace + "::" + type->name()), type);
    ++totals["types"];
    for (auto const& a : type->attributeQ()) {
      EXPECT_EQ(type->scope()->attr(a->name()), a);
      EXPECT_EQ(a->ownerType(), type);
      if (a->attrFlags().has(Flags::ofModel)) ++totals["of the model"];
      if (Entity::_fwkType()->scope()->attr(a->name())) {
        ++totals["inherited"];
      } else if (a->introspectionFlags()) {
        ++totals["non-instantiating"];
      } else {
        ++totals[a->attrFlags().has(Flags::owning) ? "owned" : "directories"];
      }
    }
  }
  EXPECT_EQ(totals, (std::map<std::string, int>{{"types", 16},
                                                {"of the model", 99},
                                                {"inherited", 30},
                                                {"non-instantiating", 105},
                                                {"owned", 12},
                                                {"directories", 10}}));
  EXPECT_EQ(IntrospectionReactor::global()->openScopes(), 0U);
}

TEST_F(GenericClient, WorksEveryAttributeOfEveryTypeAtOnceAndDeferred) {
  int exercised = 0;
  for (auto const& each : registered()) {
    for (auto const& a : each.type->attributeQ()) {
      if (!a->attrFlags().has(Flags::writable)) continue;
      SCOPED_TRACE((each.type->name() + "." + a->name()).str());
      AttributeId const id = a->attributeId();
      Wrapped const entity = build(each.type);
      ASSERT_EQ(entity->type(), each.type);
      EXPECT_EQ(entity->attributeId(a->name()), id);
      EXPECT_EQ(entity->attributeString(id), a->name());
      record(entity, log);

      Log deferredLog;
      auto const activity = make<ActivityConfig>();
      Wrapped const deferred = entity->clone();
      deferred->activityIs(activity);
      record(deferred, deferredLog);

      std::string const others = othersOf(entity, id);
      a->keyType() ? exerciseCollection(entity, *a) : exerciseSingle(entity, *a);
      EXPECT_EQ(othersOf(entity, id), others);

      EXPECT_TRUE(deferredLog.empty());
      if (activity->run() != 0) {
        EXPECT_THAT(deferredLog, ElementsAre(std::to_string(id)));
        ++exercised;
      }
    }
  }
  EXPECT_EQ(exercised, 97);  // All but the back-pointer, and the member's silent presence.
}

}  // namespace
}  // namespace Kiv
