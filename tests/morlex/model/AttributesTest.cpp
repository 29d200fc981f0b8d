// Every attribute of every type. Ids, names and defaults are spelled out here, apart from the
// schema, because hosts and peers depend on them.
#include <gtest/gtest.h>
#include <morlex/Morlex.h>
#include <support/Raises.h>
#include <support/Reactors.h>
#include <support/Smbus.h>

#include <functional>
#include <type_traits>

namespace Hardware::Morlex {
namespace {

using Ids = std::vector<Kiv::AttributeId>;

/// One attribute of a new entity, watched by a reactor that overrides that attribute's hook alone.
/// The hook throws, which makes the entity report the attribute's id.
struct Subject {
  // Has to run before the first read or change, because it expects both counters to be zero.
  void expectIdentity() const {
    EXPECT_EQ(entity->mutationCount() + entity->accessCount(), 0U);
    EXPECT_EQ(entity->attributeString(id), name);
  }

  /// Expects that much activity since the last call.
  void expect(char const* step, unsigned hooks, unsigned mutations, unsigned accesses) {
    SCOPED_TRACE(std::string(name) + ", " + step);
    // The exchange empties the list, so each call judges one step. The parentheses matter: `Ids(2,
    // id)` is the id twice, whereas braces would make a list of 2 and the id.
    EXPECT_EQ(std::exchange(heard, {}), Ids(hooks, id));
    // The entity's counters run on and are not reset, so the expected totals grow by the amount of
    // each step.
    EXPECT_EQ(entity->mutationCount(), mutationTotal += mutations);
    EXPECT_EQ(entity->accessCount(), accessTotal += accesses);
  }

  Kiv::AttributeId id;
  char const* name;
  Kiv::Ptr<Kiv::Entity> entity;
  Ids heard = {};
  unsigned mutationTotal = 0;
  unsigned accessTotal = 0;
};

// Turns a throwing hook into an entry in the subject's list. An entry therefore shows that the
// hook ran and that the entity reported the right id for it.
template <class T>
struct Ear : T::Notifiee {
  explicit Ear(Subject& watched) : subject(watched) {}
  void onNotificationException(Kiv::AttributeId id) override { subject.heard.push_back(id); }
  // Held by reference, so the subject has to outlive the reactor. `WATCH` declares it first for
  // that reason.
  Subject& subject;
};

template <class T>
Kiv::Ptr<T> fresh(Kiv::Name const& name = "entity") {
  // This type is constructed with a second argument, which is null here.
  if constexpr (std::is_same_v<T, PymControllerStatus>) {
    return Kiv::make<T>(name, nullptr);
  } else {
    return Kiv::make<T>(name);
  }
}

// The overloads give a value unlike the initial one, which a setter cannot ignore as no change.
// Those for numbers, modes and descriptors disregard their argument and rely on the initial value
// being 0, `modeNormal` or null.
U1 other(U1 value) { return !value; }
bool other(bool value) { return !value; }
unsigned other(unsigned /*value*/) { return 0xffffffff; }
OperationalMode other(OperationalMode /*value*/) { return modeDiagnostic; }
auto other(Kiv::Ptr<SmbusOmek::OmekDesc> const& /*null*/) { return Support::makeDescriptor("d"); }
auto other(Kiv::Ptr<Hardware::OmekDesc> const& /*null*/) { return fresh<Hardware::OmekDesc>(); }

// Checks a single value through its getter and setter. The identity comes first, since the read
// that follows already counts as an access.
template <class Value>
void checkSingle(Subject& subject, Value const& initial, std::function<Value()> const& get,
                 std::function<void(Value const&)> const& set) {
  subject.expectIdentity();
  EXPECT_TRUE(get() == initial) << subject.name;
  set(initial);
  // Setting the value it already has is no change: no hook runs and no mutation is counted. The
  // one access is the read above.
  subject.expect("read, then set to the same", 0, 0, 1);
  // The second round puts the initial value back, on which `COUNTER` relies when it goes on with
  // the same entity.
  for (Value const& value : {other(initial), initial}) {
    set(value);
    EXPECT_TRUE(get() == value) << subject.name;
    subject.expect("changed, then read", 1, 1, 1);
  }
}

// Expects a counter at 0. Adding 0xffffffff gives the largest value, and 3 more wrap around to 2.
void checkInc(Subject& subject, std::function<unsigned(unsigned)> const& inc) {
  EXPECT_EQ(inc(0xffffffff), 0xffffffff);
  EXPECT_EQ(inc(3), 2U);
  // An increment runs the hook but is counted as an access, not as a mutation.
  subject.expect("incremented twice", 2, 0, 2);
  EXPECT_EQ(inc(0), 2U);
  // Adding zero returns the present value and runs no hook.
  subject.expect("incremented by zero", 0, 0, 1);
}

/// The operations of a collection, on one key. Those that give a value say whether there was one.
struct Operations {
  Kiv::HashMapGeneric const& map;
  // `is` accepts a key that is already there, while `create` refuses it with an exception.
  std::function<void()> is, create, delAll, notify;
  std::function<bool()> get, del, delAtIterator;
};

// Takes one key through its whole life and returns to an empty collection before each new way of
// adding it. `isOwned` tells whether the collection makes its members itself, which shows when a
// key is added twice.
void checkCollection(Subject& subject, bool isOwned, Operations const& operations) {
  auto const& [map, is, create, delAll, notify, get, del, delAtIterator] = operations;
  subject.expectIdentity();
  // All three run, because each yields false on an empty collection and `||` goes on. The one
  // access counted below is that of `get`; the two removals count nothing.
  EXPECT_FALSE(get() || del() || delAtIterator()) << subject.name;
  delAll();
  subject.expect("empty", 0, 0, 1);
  notify();
  // A notification runs the hook although the key is not there and nothing has changed.
  subject.expect("notified", 1, 0, 0);

  is();
  subject.expect("added", 1, 1, 0);
  is();
  // Adding an existing key runs no hook in either kind of collection, but an owned one counts a
  // mutation.
  subject.expect("added again", 0, isOwned ? 1 : 0, 0);
  // The order is part of the check: the key is read, then removed, and then the map has to be
  // empty.
  EXPECT_TRUE(get() && del() && map.empty()) << subject.name;
  subject.expect("read, then removed", 1, 1, 1);

  create();
  EXPECT_THROW(create(), Kiv::NameInUseException) << subject.name;
  // Creating a member runs no hook and counts nothing, whether it succeeds or is refused.
  subject.expect("created", 0, 0, 0);
  EXPECT_TRUE(delAtIterator() && map.empty()) << subject.name;
  subject.expect("removed at an iterator", 1, 1, 0);

  create();
  delAll();
  EXPECT_TRUE(map.empty()) << subject.name;
  // One hook for the one key that was there. `delAll` on the empty collection above ran none.
  subject.expect("emptied", 1, 1, 0);
}

template <class Value>
bool isSomething(Value const& value) {
  // Compares with a default value, so a null pointer and an empty text both count as nothing.
  return value != Value();
}

// clang-format off
template <class T>
concept HasGenerationIdInc = requires(T entity) { entity.generationIdInc(1); };
// clang-format on

/// Calls `function` with `arguments`, where a descriptor's whole list of arguments stands for each
/// of them in turn.
template <class... Given>
void callWith(auto const& function, Given const&... arguments) {
  // A descriptor's arguments are a tuple already and pass as they are. Anything else is wrapped as
  // a tuple of one reference, so that the two kinds can be joined into one flat list.
  auto const spread = []<class Argument>(Argument const& argument) {
    if constexpr (std::is_same_v<Argument, SmbusOmek::OmekDesc::Arguments>) {
      return argument;
    } else {
      return std::tie(argument);
    }
  };
  // With 7 and "text" this calls `function(7, "text")`. With "key" and a descriptor's arguments it
  // passes the key, followed by each of those arguments.
  std::apply(function, std::tuple_cat(spread(arguments)...));
}

// A row names members of the type `T`, which only a macro can put together.
// clang-format off
#define WATCH(id, x, ...)          \
  struct Reactor : Ear<T> {        \
    using Ear<T>::Ear;             \
    __VA_ARGS__                    \
  };                               \
  auto const entity = fresh<T>();  \
  Subject subject{id, #x, entity}; \
  auto const reactor = Support::attach<Reactor>(entity, subject)

// Needs an alias `T` in scope, and leaves `entity` and `subject` there for further checks. The
// assertion compares exact types, so the initial value in a row must be spelled as U1(0), 0U or
// false, whichever the getter returns.
#define CHECK_SINGLE(id, x, X, initial)                                    \
  WATCH(id, x, void on##X() override { throw 0; });                        \
  static_assert(std::is_same_v<decltype(entity->x()), decltype(initial)>); \
  checkSingle<decltype(initial)>(                                          \
      subject, initial, [&] { return entity->x(); },                       \
      [&](auto const& value) { entity->x##Is(value); })

// The braces give each row a scope of its own, since the macro inside declares a type and
// variables with fixed names.
#define SINGLE(id, x, X, initial) \
  { CHECK_SINGLE(id, x, X, initial); }

// The increments go on with the entity that the single-value check has left at 0.
#define COUNTER(id, x, X)                                                     \
  {                                                                           \
    CHECK_SINGLE(id, x, X, 0U);                                               \
    checkInc(subject, [&](unsigned delta) { return entity->x##Inc(delta); }); \
  }

// The hook throws for this key alone, and the two overloads without a key fail the test if they
// are called. The iterator is made anew at each call, so it stands at the first entry or, in an
// empty collection, at none.
#define CHECK_COLLECTION(id, x, X, isOwned, key, ...)                                         \
  WATCH(                                                                                      \
      id, x,                                                                                  \
      void on##X(decltype(key) heard) override {                                              \
        if (heard == key) throw 0;                                                            \
      } void on##X##kivImmediate() override { ADD_FAILURE(); } void on##X()                   \
          override { ADD_FAILURE(); });                                                       \
  checkCollection(                                                                            \
      subject, isOwned,                                                                       \
      {entity->x##Coll(),                                                                     \
       [&] { callWith([&](auto const&... each) { entity->x##Is(each...); }, __VA_ARGS__); },  \
       [&] { callWith([&](auto const&... each) { entity->new##X(each...); }, __VA_ARGS__); }, \
       [&] { entity->x##DelAll(); }, [&] { entity->x##Notify(key); },                         \
       [&] { return isSomething(entity->x(key)); },                                           \
       [&] { return isSomething(entity->x##Del(key)); },                                      \
       [&] {                                                                                  \
         T::X##Coll::Iterator at(&entity->x##Coll());                                         \
         return isSomething(entity->x##Del(at));                                              \
       }})

// Texts are keyed by number and belong to no entity, so adding one again with the same value
// counts no mutation.
#define TEXTS(id, x, X) \
  { CHECK_COLLECTION(id, x, X, false, 7U, 7, "text"); }

// After the common checks a child is made once more to see where it hangs. Its full name is built
// from the default name that `fresh` gives, the attribute and the key, as in entity/link/key.
#define OWNED(id, x, X)                                        \
  {                                                            \
    CHECK_COLLECTION(id, x, X, true, Kiv::Name("key"), "key"); \
    Kiv::Ptr<X> const child = entity->x##Is("key");            \
    EXPECT_EQ(child->parentAttrId(), id);                      \
    EXPECT_EQ(child->fullName(), "entity/" #x "/key");         \
  }

// The directory does not make its members, so one named "key" is created beforehand and handed in.
// The type's name is a parameter of its own because the text of the exception contains it. The
// refused null counts nothing, so the totals at the end come from adding the member and reading
// its entry.
#define DIRECTORY(Dir, id, x, X)                                                            \
  {                                                                                         \
    using T = Dir;                                                                          \
    auto const member = fresh<X>("key");                                                    \
    CHECK_COLLECTION(id, x, X, false, Kiv::Name("key"), member);                            \
    EXPECT_THAT([&] { entity->x##Is(nullptr); },                                            \
                Support::raises<Kiv::RangeException>(                                       \
                    "null _" #x " parameter to mutator for Hardware::Morlex::" #Dir "::" #x \
                    " not allowed\""));                                                     \
    entity->x##Is(member);                                                                  \
    Kiv::Ptr<T::Kiv##X> const entry = entity->kiv##X("key");                                \
    EXPECT_EQ(entry->value(), member);                                                      \
    subject.expect("refused, added, then read as an entry", 1, 1, 1);                       \
  }

// clang-format on
TEST(Attributes, OfSfpPlusControllerConfigAreAsPublished) {
  using T = SfpPlusControllerConfig;
  SINGLE(258, omekDesc, OmekDesc, Kiv::Ptr<SmbusOmek::OmekDesc>());
  SINGLE(259, txDisable, TxDisable, U1(0));
  SINGLE(260, as0, As0, U1(0));
  SINGLE(261, as1, As1, U1(0));
  SINGLE(262, operationalMode, OperationalMode, modeNormal);
  COUNTER(263, generationId, GenerationId);
}

TEST(Attributes, OfSfpPlusControllerStatusAreAsPublished) {
  using T = SfpPlusControllerStatus;
  SINGLE(258, rxLos, RxLos, U1(0));
  SINGLE(259, txFault, TxFault, U1(0));
  SINGLE(260, as0, As0, U1(0));
  SINGLE(261, as1, As1, U1(0));
  SINGLE(262, txDisable, TxDisable, U1(0));
  SINGLE(263, modAbs, ModAbs, U1(1));
  COUNTER(264, rxLosStatusChanged, RxLosStatusChanged);
  COUNTER(265, txFaultStatusChanged, TxFaultStatusChanged);
  COUNTER(266, presenceStatusChanged, PresenceStatusChanged);
  SINGLE(267, operationalMode, OperationalMode, modeNormal);
  // Checked as a single value because this type has no increment for it. The assertion below
  // confirms that, and its second half shows that the concept can hold at all.
  SINGLE(268, generationId, GenerationId, 0U);
  static_assert(!HasGenerationIdInc<T> && HasGenerationIdInc<SfpPlusControllerConfig>);
}

TEST(Attributes, OfQsfpPlusControllerConfigAreAsPublished) {
  using T = QsfpPlusControllerConfig;
  SINGLE(258, omekDesc, OmekDesc, Kiv::Ptr<SmbusOmek::OmekDesc>());
  TEXTS(259, link, Link);
  SINGLE(260, reset, Reset, U1(0));
  SINGLE(261, lpMode, LpMode, U1(0));
  SINGLE(262, operationalMode, OperationalMode, modeNormal);
  COUNTER(263, generationId, GenerationId);
}

TEST(Attributes, OfQsfpPlusControllerStatusAreAsPublished) {
  using T = QsfpPlusControllerStatus;
  SINGLE(258, interrupt, Interrupt, U1(0));
  SINGLE(259, modulePresent, ModulePresent, U1(0));
  COUNTER(260, interruptStatusChanged, InterruptStatusChanged);
  COUNTER(261, modulePresentChanged, ModulePresentChanged);
  SINGLE(262, resetStatus, ResetStatus, U1(0));
  SINGLE(263, operationalMode, OperationalMode, modeNormal);
  COUNTER(264, generationId, GenerationId);
  SINGLE(265, as0, As0, U1(0));
  SINGLE(266, as1, As1, U1(0));
  SINGLE(267, txDisable, TxDisable, U1(0));
  SINGLE(268, reset, Reset, U1(0));
}

TEST(Attributes, OfMboControllerConfigAreAsPublished) {
  using T = MboControllerConfig;
  SINGLE(258, omekDesc, OmekDesc, Kiv::Ptr<SmbusOmek::OmekDesc>());
  TEXTS(259, link, Link);
  // Starts at 1 here, while the same attribute of `QsfpPlusControllerConfig` starts at 0.
  SINGLE(260, reset, Reset, U1(1));
  SINGLE(261, lpMode, LpMode, U1(0));
  SINGLE(262, operationalMode, OperationalMode, modeNormal);
  COUNTER(263, generationId, GenerationId);
  TEXTS(264, xcvrName, XcvrName);
}

TEST(Attributes, OfMboControllerStatusAreAsPublished) {
  using T = MboControllerStatus;
  SINGLE(258, interrupt, Interrupt, U1(0));
  COUNTER(259, interruptStatusChanged, InterruptStatusChanged);
  SINGLE(260, resetStatus, ResetStatus, U1(0));
  SINGLE(261, operationalMode, OperationalMode, modeNormal);
  COUNTER(262, generationId, GenerationId);
}

TEST(Attributes, OfCfp2ControllerConfigAreAsPublished) {
  using T = Cfp2ControllerConfig;
  // The descriptor is of another type than in the configurations above, and `other` has an
  // overload for each of the two.
  SINGLE(258, omekDesc, OmekDesc, Kiv::Ptr<Hardware::OmekDesc>());
  TEXTS(259, link, Link);
  SINGLE(260, reset, Reset, U1(1));
  SINGLE(261, lowPower, LowPower, U1(1));
  SINGLE(262, txDisable, TxDisable, U1(1));
  SINGLE(263, operationalMode, OperationalMode, modeNormal);
  COUNTER(264, generationId, GenerationId);
  auto const pin = fresh<Fru::Gpo>();
  // No row macro fits, as the key is a `String8` and the value a ready-made pin. Without braces
  // its names fill the function's scope, so a second unbraced check could not follow.
  CHECK_COLLECTION(265, programmableGpoPins, ProgrammableGpoPins, false, Kiv::String8("key"), "key",
                   pin);
}

TEST(Attributes, OfCfp2ControllerStatusAreAsPublished) {
  using T = Cfp2ControllerStatus;
  SINGLE(258, interrupt, Interrupt, U1(0));
  SINGLE(259, modulePresent, ModulePresent, U1(0));
  COUNTER(260, interruptStatusChanged, InterruptStatusChanged);
  COUNTER(261, modulePresentChanged, ModulePresentChanged);
  SINGLE(262, resetStatus, ResetStatus, U1(0));
  SINGLE(263, operationalMode, OperationalMode, modeNormal);
  COUNTER(264, generationId, GenerationId);
}

TEST(Attributes, OfPymGroupControllerConfigAreAsPublished) {
  using T = PymGroupControllerConfig;
  TEXTS(258, link, Link);
  SINGLE(259, operationalMode, OperationalMode, modeNormal);
  COUNTER(260, generationId, GenerationId);
}

TEST(Attributes, OfPymControllerStatusAreAsPublished) {
  using T = PymControllerStatus;
  // `modulePresent` (258) and the back-pointer (262) have rules, and tests, of their own.
  EXPECT_EQ(fresh<T>()->attributeString(258), "modulePresent");
  EXPECT_EQ(fresh<T>()->modulePresent(), U1(0));
  COUNTER(259, modulePresentChanged, ModulePresentChanged);
  // `id1` comes before `id0` in the order of ids.
  SINGLE(260, id1, Id1, U1(0));
  SINGLE(261, id0, Id0, U1(0));
}

TEST(Attributes, OfPymGroupControllerStatusAreAsPublished) {
  using T = PymGroupControllerStatus;
  OWNED(258, pymControllerStatus, PymControllerStatus);
  SINGLE(259, modulePresent, ModulePresent, U1(0));
  SINGLE(260, operationalMode, OperationalMode, modeNormal);
  COUNTER(261, generationId, GenerationId);
}

TEST(Attributes, OfCellConfigAreAsPublished) {
  using T = CellConfig;
  OWNED(258, sfpPlusControllerConfig, SfpPlusControllerConfig);
  OWNED(259, qsfpPlusControllerConfig, QsfpPlusControllerConfig);
  OWNED(260, mboControllerConfig, MboControllerConfig);
  OWNED(261, cfp2ControllerConfig, Cfp2ControllerConfig);
  OWNED(262, pymGroupControllerConfig, PymGroupControllerConfig);
  // A descriptor is created from more than its name, which `OWNED` cannot express. The further
  // arguments are spread out by `callWith`.
  CHECK_COLLECTION(263, omekDesc, OmekDesc, true, Kiv::Name("key"), "key",
                   Support::descriptorArguments());
}

TEST(Attributes, OfCellStatusAreAsPublished) {
  using T = CellStatus;
  OWNED(258, sfpPlusControllerStatus, SfpPlusControllerStatus);
  // The presence values are of type bool and not U1, and their ids alternate with those of the
  // collections.
  SINGLE(259, sfpPresent, SfpPresent, false);
  OWNED(260, qsfpPlusControllerStatus, QsfpPlusControllerStatus);
  SINGLE(261, qsfpPresent, QsfpPresent, false);
  OWNED(262, mboControllerStatus, MboControllerStatus);
  SINGLE(263, mboPresent, MboPresent, false);
  OWNED(264, cfp2ControllerStatus, Cfp2ControllerStatus);
  SINGLE(265, cfp2Present, Cfp2Present, false);
  OWNED(266, pymGroupControllerStatus, PymGroupControllerStatus);
  SINGLE(267, pymPresent, PymPresent, false);
}

TEST(Attributes, OfAllConfigDirAreAsPublished) {
  // `DIRECTORY` brings its own alias for the type, so these two tests declare none.
  DIRECTORY(AllConfigDir, 258, sfpPlusControllerConfig, SfpPlusControllerConfig);
  DIRECTORY(AllConfigDir, 259, qsfpPlusControllerConfig, QsfpPlusControllerConfig);
  DIRECTORY(AllConfigDir, 260, mboControllerConfig, MboControllerConfig);
  DIRECTORY(AllConfigDir, 261, cfp2ControllerConfig, Cfp2ControllerConfig);
  DIRECTORY(AllConfigDir, 262, pymGroupControllerConfig, PymGroupControllerConfig);
}

TEST(Attributes, OfAllStatusDirAreAsPublished) {
  DIRECTORY(AllStatusDir, 258, sfpPlusControllerStatus, SfpPlusControllerStatus);
  // The directory numbers its collections without gaps, so this one is 259 here but 260 in
  // `CellStatus`.
  DIRECTORY(AllStatusDir, 259, qsfpPlusControllerStatus, QsfpPlusControllerStatus);
  DIRECTORY(AllStatusDir, 260, mboControllerStatus, MboControllerStatus);
  DIRECTORY(AllStatusDir, 261, cfp2ControllerStatus, Cfp2ControllerStatus);
  DIRECTORY(AllStatusDir, 262, pymGroupControllerStatus, PymGroupControllerStatus);
}

}  // namespace
}  // namespace Hardware::Morlex
