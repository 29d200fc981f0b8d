/*
 * Tests how a model entity's collections add, replace, refuse, remove and announce members, for
 * owned children, shared directory members, and maps of texts and pins. Most tests change a
 * collection through its entity while an attached watcher logs the hook calls; a one-shot action
 * lets a test look or interfere from inside a hook. Where an entity must die with a watcher still
 * attached, the watcher is first made weak.
 */
#include <gtest/gtest.h>
#include <morlex/Morlex.h>
#include <morlex/model/AllAttr.h>
#include <morlex/model/Collections.h>
#include <support/Raises.h>
#include <support/Reactors.h>
#include <support/Smbus.h>

#include <functional>
#include <set>
#include <string>
#include <tuple>

namespace Hardware::Morlex {
namespace {

using Support::attach;
using Support::Log;
using testing::UnorderedElementsAre;

/// Logs "+name" for a port that it finds in the collection, and "-name" for one that it does not.
template <class Owner>
struct PortsWatcher : Owner::Notifiee {
  void onSfpPlusControllerConfig(Kiv::Name name) override {
    // The entry is logged before the action runs, so changes that the action makes are logged
    // after it. `once` is emptied first: a nested hook logs as usual but does not run the action
    // again.
    log.push_back((this->notifier()->sfpPlusControllerConfig(name) ? "+" : "-") + name.str());
    if (auto const action = std::exchange(once, nullptr)) action();
  }
  void onMboControllerConfig(Kiv::Name name) override { log.push_back("mbo " + name.str()); }
  // Lets what a hook threw escape to the call that made the change; the test that throws 7 counts
  // on it.
  void onNotificationException() override { throw; }

  Log log;
  /// Runs in the next hook.
  std::function<void()> once;
};

struct Owned : testing::Test {
  // `new...` neither calls the hook nor counts as a mutation, so the log and mutationCount() start
  // out empty and 0.
  void fill() {
    for (char const* name : {"a", "b", "c"}) cell->newSfpPlusControllerConfig(name);
  }

  Kiv::Ptr<CellConfig> cell = cellConfigFactory("cell");
  Kiv::Ptr<PortsWatcher<CellConfig>> watcher = attach<PortsWatcher<CellConfig>>(cell);
};

TEST_F(Owned, HookFindsTheArrivalOrDepartureComplete) {
  watcher->once = [&] {
    EXPECT_EQ(cell->sfpPlusControllerConfig("")->parent(), cell);
    EXPECT_EQ(cell->mutationCount(), 1U);
  };
  auto const port = cell->sfpPlusControllerConfigIs("");
  EXPECT_EQ(cell->sfpPlusControllerConfigIs(""), port);

  watcher->once = [&] {
    EXPECT_FALSE(port->parent());
    // The first Is, the repeated Is, which counts although it announces nothing, and this Del make
    // three.
    EXPECT_EQ(cell->mutationCount(), 3U);
  };
  EXPECT_EQ(cell->sfpPlusControllerConfigDel(""), port);
  EXPECT_EQ(port->parentAttrId(), 258);
  // The name is free again, but the old entity does not come back. `port` keeps it alive, so a new
  // one cannot share its address.
  EXPECT_NE(cell->sfpPlusControllerConfigIs(""), port);
  EXPECT_EQ(watcher->log, (Log{"+", "-", "+"}));
}

// An entity that lies in no owner comes in as the same object, and the hook finds it there; one
// with an owner, or under a name that is taken, changes nothing.
TEST_F(Owned, AdoptedEntityIsTheSameObjectAndTakesNoTakenName) {
  using A = CellConfig::Attr::SfpPlusControllerConfig;
  auto const loose = Kiv::make<SfpPlusControllerConfig>("a");
  watcher->once = [&] { EXPECT_EQ(cell->sfpPlusControllerConfig("a"), loose); };
  EXPECT_TRUE(Model::adopt<A>(*cell, loose));
  EXPECT_EQ(loose->parent(), cell);
  EXPECT_EQ(loose->parentAttrId(), A::id);
  EXPECT_EQ(cell->mutationCount(), 1U);

  auto const other = cellConfigFactory("other");
  // Refused for its owner alone, as `other` is empty; the next one is refused for its name alone,
  // as it is loose.
  EXPECT_FALSE(Model::adopt<A>(*other, loose)) << "it has an owner";
  EXPECT_FALSE(Model::adopt<A>(*cell, Kiv::make<SfpPlusControllerConfig>("a"))) << "a is taken";
  EXPECT_EQ(other->sfpPlusControllerConfigColl().count(), 0U);
  EXPECT_EQ(cell->mutationCount(), 1U);
  EXPECT_EQ(watcher->log, (Log{"+a"}));
}

TEST_F(Owned, ChildCountsEachWriteOfItsChainLink) {
  auto const port = cell->sfpPlusControllerConfigIs("a");
  EXPECT_EQ(port->mutationCount(), 1U);
  cell->sfpPlusControllerConfigDel("a");
  EXPECT_EQ(port->mutationCount(), 2U);
}

TEST_F(Owned, IteratorStaysOnTheRemovedChildAndThenGoesOn) {
  fill();
  CellConfig::SfpPlusControllerConfigColl::Iterator at(&cell->sfpPlusControllerConfigColl());
  for (; at.current(); at.advance()) {
    // The iterator still points at the child after the removal, so both sides agree whichever is
    // evaluated first, and advance() can go on from there.
    EXPECT_EQ(cell->sfpPlusControllerConfigDel(at), at.current());
    EXPECT_FALSE(cell->sfpPlusControllerConfigDel(at));
  }
  EXPECT_THAT(watcher->log, UnorderedElementsAre("-a", "-b", "-c"));
}

TEST_F(Owned, HookMayRemoveTheChildThatItIsToldOf) {
  // Runs inside the hook for "+a", so "-a" is logged before the outer Is returns. That call still
  // hands back the entity, whose full name has no owner's path in front.
  watcher->once = [&] { cell->sfpPlusControllerConfigDel("a"); };
  auto const port = cell->sfpPlusControllerConfigIs("a");
  EXPECT_EQ(port->fullName(), "a");
  EXPECT_EQ(watcher->log, (Log{"+a", "-a"}));
}

TEST_F(Owned, HookMayDropTheOtherChildrenAndTheOwnerDuringDelAll) {
  fill();
  watcher->isWeakReferenceIs(true);
  // The outer call removes one child, the nested one removes and announces the other two, and then
  // the fixture lets go of the cell. Three entries show that no child is announced twice.
  watcher->once = [&] {
    cell->sfpPlusControllerConfigDelAll();
    cell = nullptr;
  };
  cell->sfpPlusControllerConfigDelAll();
  EXPECT_THAT(watcher->log, UnorderedElementsAre("-a", "-b", "-c"));
  EXPECT_FALSE(watcher->notifier());
}

TEST_F(Owned, EscapingFailureLeavesTheChangeMadeAndStopsDelAll) {
  fill();
  watcher->once = [] { throw 7; };
  EXPECT_THROW(cell->sfpPlusControllerConfigDelAll(), int);
  // One of three children is gone: it was taken out before the hook ran, and the exception does
  // not put it back. The other two were not reached.
  EXPECT_EQ(cell->sfpPlusControllerConfigColl().count(), 2U);
  EXPECT_EQ(cell->mutationCount(), 1U);
}

TEST_F(Owned, DyingOwnerAnnouncesEachChildCollectionByCollection) {
  auto const mbo = cell->newMboControllerConfig("m");
  cell->newSfpPlusControllerConfig("a");
  watcher->isWeakReferenceIs(true);
  cell = nullptr;
  // The port comes first although `mbo` is older: the order goes by collection, not by age. "-a"
  // shows that the port can no longer be looked up when its hook runs.
  EXPECT_EQ(watcher->log, (Log{"-a", "mbo m"}));
  EXPECT_FALSE(mbo->parent());
}

TEST_F(Owned, ChildAddedToADyingOwnerIsLeftWithoutAParent) {
  struct Meddler : CellConfig::Notifiee {
    void onMboControllerConfig(Kiv::Name /*name*/) override {
      // As the test above shows, the ports have been gone through before this hook runs. The call
      // still returns an entity, not null.
      latecomer = notifier()->sfpPlusControllerConfigIs("late");
    }
    Kiv::Ptr<SfpPlusControllerConfig> latecomer;
  };
  watcher = nullptr;
  cell->newMboControllerConfig("m");
  auto const meddler = attach<Meddler>(cell);
  meddler->isWeakReferenceIs(true);
  cell = nullptr;
  ASSERT_TRUE(meddler->latecomer);
  EXPECT_FALSE(meddler->latecomer->parent());
}

TEST(Descriptors, SameDeviceUpdatesEveryParameterInOrder) {
  struct Watcher : SmbusOmek::OmekDesc::Notifiee {
    void onAttribute(Kiv::AttributeId id) override {
      log.push_back(notifier()->attributeString(id).str());
    }
    Log log;
  };
  auto const cell = cellConfigFactory("cell");
  auto const device = Kiv::make<SmbusDevice>("device");
  auto const descriptor = Support::descriptorIs(*cell, "d", device);
  EXPECT_EQ(descriptor->fullName(), "cell/omekDesc/d");
  auto const watcher = attach<Watcher>(descriptor);

  EXPECT_EQ(Support::descriptorIs(*cell, "d", Support::descriptorArguments(device, 2)), descriptor);
  EXPECT_EQ(descriptor->accessCount(), 1U);
  Log expected;
  // The same walk gives the expected log and checks the stored values, so a parameter that is
  // skipped or announced out of turn fails the comparison below.
  Support::forEachParameter([&](auto const& parameter, auto const& sample) {
    expected.push_back(SmbusOmek::OmekDesc::attributeName(parameter.id));
    EXPECT_EQ(((*descriptor).*parameter.get)(), sample(2)) << expected.back();
  });
  EXPECT_EQ(watcher->log, expected);
}

TEST(Descriptors, AnotherDeviceIsRefusedUntilTheNameIsFree) {
  auto const cell = cellConfigFactory("cell");
  auto const device = Kiv::make<SmbusDevice>("new");
  auto const descriptor = Support::descriptorIs(*cell, "d", Kiv::make<SmbusDevice>("old"));
  // A mark: if parameters were written before the devices are compared, the refused call could
  // replace it.
  descriptor->busIdIs(SmbusId(99));

  EXPECT_THAT([&] { Support::descriptorIs(*cell, "d", device); },
              Support::raises<Kiv::NameInUseException>(
                  "Reinstantiating the entity with name 'd' where constructor parameter attribute "
                  "_device has a different value of 'new' than the current value of 'old' not "
                  "allowed"));
  EXPECT_EQ(cell->mutationCount(), 1U);
  EXPECT_EQ(descriptor->accessCount(), 2U);
  EXPECT_EQ(descriptor->busId(), SmbusId(99));

  cell->omekDescDel("d");
  EXPECT_EQ(Support::descriptorIs(*cell, "d", device)->device(), device);
}

TEST(Directory, NamesakeTakesOverTheEntryInPlace) {
  auto const directory = allConfigDirFactory("all");
  auto const watcher = attach<PortsWatcher<AllConfigDir>>(directory);
  auto const first = sfpPlusControllerConfigFactory("a");
  auto const second = sfpPlusControllerConfigFactory("a");
  directory->sfpPlusControllerConfigIs(first);
  auto const entry = directory->kivSfpPlusControllerConfig("a");
  auto const version = directory->sfpPlusControllerConfigColl().version();

  directory->sfpPlusControllerConfigIs(second);
  // `entry` was fetched before the second call: the value is swapped inside the entry, so the
  // collection's version stays put. The swap is announced like an arrival, with no "-a" for
  // `first`.
  EXPECT_EQ(entry->value(), second);
  EXPECT_EQ(directory->sfpPlusControllerConfigColl().version(), version);
  EXPECT_EQ(directory->mutationCount(), 2U);
  EXPECT_EQ(first->references(), 1U);
  EXPECT_EQ(watcher->log, (Log{"+a", "+a"}));
}

TEST(Directory, HoldsItsMembersUntouchedAndLetsThemGoSilently) {
  auto directory = allConfigDirFactory("all");
  auto const port = sfpPlusControllerConfigFactory("a");
  directory->sfpPlusControllerConfigIs(port);
  EXPECT_EQ(port->references(), 2U);
  EXPECT_FALSE(port->parent());
  EXPECT_EQ(port->mutationCount() + port->accessCount(), 0U);

  auto const watcher = attach<PortsWatcher<AllConfigDir>>(directory);
  watcher->isWeakReferenceIs(true);
  directory = nullptr;
  EXPECT_EQ(port->references(), 1U);
  // No "-a", unlike for a dying cell, which announces the children it owns.
  EXPECT_EQ(watcher->log, Log{});
}

struct Values : testing::Test {
  struct Watcher : Cfp2ControllerConfig::Notifiee {
    void onLink(unsigned key) override {
      // A key without an entry reads as empty text, so "1=" is logged both for a removal and for
      // setting an empty text.
      log.push_back(std::to_string(key) + "=" + notifier()->link(key).str());
    }
    void onProgrammableGpoPins(Kiv::String8 key) override {
      auto const pin = notifier()->programmableGpoPins(key);
      log.push_back(key.str() + "=" + (pin ? pin->name().str() : ""));
    }
    Log log;
  };

  Kiv::Ptr<Cfp2ControllerConfig> config = Kiv::make<Cfp2ControllerConfig>("config");
  Kiv::Ptr<Watcher> watcher = attach<Watcher>(config);
};

TEST_F(Values, EmptyTextIsAValueAndANewTextReusesTheEntry) {
  config->linkIs(1, "");
  // Key 1 is the only one, so this is its entry; keeping it shows that the next linkIs writes into
  // the same one.
  auto const entry = config->linkColl().begin().current();
  ASSERT_TRUE(entry);
  config->linkIs(1, "text");
  EXPECT_EQ(entry->value(), "text");
  EXPECT_EQ(config->linkDel(1), "text");
  EXPECT_EQ(watcher->log, (Log{"1=", "1=text", "1="}));
  EXPECT_EQ(config->mutationCount(), 3U);
}

TEST_F(Values, DelAllGoesByReversedKey) {
  for (unsigned key = 0; key < 6; ++key) config->newLink(key, "text");
  config->linkDelAll();
  // The order is that of the reversed bits. In three bits the keys are 000, 100, 010, 001, 101,
  // 011; read backwards they ascend: 000, 001, 010, 100, 101, 110.
  EXPECT_EQ(watcher->log, (Log{"0=", "4=", "2=", "1=", "5=", "3="}));
}

TEST_F(Values, NullPinRemovesTheEntry) {
  // There is no entry to remove yet, so only the other three calls are announced and counted.
  config->programmableGpoPinsIs("p", nullptr);
  config->programmableGpoPinsIs("p", Kiv::make<Fru::Gpo>("first"));
  config->programmableGpoPinsIs("p", Kiv::make<Fru::Gpo>("second"));
  config->programmableGpoPinsIs("p", nullptr);
  EXPECT_FALSE(config->kivProgrammableGpoPins("p"));
  EXPECT_EQ(watcher->log, (Log{"p=first", "p=second", "p="}));
  EXPECT_EQ(config->mutationCount(), 3U);
}

TEST_F(Values, NullPinIsNoChangeToAnEntryCreatedWithNull) {
  auto const entry = config->newProgrammableGpoPins("p", nullptr);
  // Null equals what the entry already holds, so nothing changes. In the test above the entry held
  // a pin, and the same call removed it.
  config->programmableGpoPinsIs("p", nullptr);
  EXPECT_EQ(config->kivProgrammableGpoPins("p"), entry);
  EXPECT_EQ(watcher->log, Log{});
}

/// Calls `new<Attr>` of `A` with `key`, and with what its kind of member needs besides.
template <class A>
void create(typename A::Owner& owner, typename A::Key const& key) {
  using enum Model::Kind;
  // An owned member takes the key alone, or a longer argument list built from it. A directory
  // files an entity under its own name, so there the key becomes the name of a new entity.
  if constexpr (A::kind == owned) {
    if constexpr (std::size(A::arguments) == 1) {
      (owner.*A::create)(key);
    } else {
      Support::withDescriptorArguments(
          key, nullptr, [&](auto const&... arguments) { (owner.*A::create)(arguments...); });
    }
  } else if constexpr (A::kind == directory) {
    (owner.*A::create)(Kiv::make<typename A::Value::Element>(key));
  } else if constexpr (A::kind == pinMap) {
    (owner.*A::create)(key, Kiv::make<typename A::Value::Element>("pin"));
  } else {
    (owner.*A::create)(key, "text");
  }
}

/// Fills each collection of `T`, and of every type below it, until the next member would grow
/// its table; then offers a member under a key that it has. Returns the kinds it met.
template <class T>
std::set<Model::Kind> expectRefusalsChangeNothing(T& entity) {
  std::set<Model::Kind> kinds;
  T::Attr::Published::forEach([&]<class A>(A) {
    if constexpr (Model::CollectionAttribute<A>) {
      using Key = typename A::Key;
      auto const key = [](unsigned n) {
        if constexpr (std::is_same_v<Key, unsigned>) {
          return n;
        } else {
          return Key(std::to_string(n));
        }
      };
      auto const& members = entity.*A::field;
      // With logBuckets() at 3, adding stops at 8 members, keys 0 to 7; a table that grew before
      // the refusal would then show in the state. empty() makes sure that key 0, offered again
      // below, is in.
      for (unsigned n = 0; members.empty() || members.count() < 1U << members.logBuckets(); ++n) {
        create<A>(entity, key(n));
      }
      auto const state = [&] {
        return std::tuple(members.count(), members.version(), members.logBuckets());
      };
      auto const before = state();
      std::string const attribute = std::string(T::Attr::shortName) + "::" + A::name;
      // For a directory this offers another entity of the same name: `new...` throws where `...Is`
      // would replace the member.
      EXPECT_THROW(create<A>(entity, key(0)), Kiv::NameInUseException) << attribute;
      EXPECT_EQ(state(), before) << attribute;
      kinds.insert(A::kind);

      if constexpr (A::kind == Model::Kind::owned && requires { typename A::Member::Attr; }) {
        // Comes after the checks because "child" is one more member and would alter the state they
        // compare.
        kinds.merge(expectRefusalsChangeNothing(*(entity.*A::set)("child")));
      }
    }
  });
  return kinds;
}

TEST(Collections, RefusedNewMemberChangesNothing) {
  std::set<Model::Kind> kinds;
  kinds.merge(expectRefusalsChangeNothing(*cellConfigFactory("cell")));
  kinds.merge(expectRefusalsChangeNothing(*cellStatusFactory("cell")));
  kinds.merge(expectRefusalsChangeNothing(*allConfigDirFactory("all")));
  kinds.merge(expectRefusalsChangeNothing(*allStatusDirFactory("all")));
  using enum Model::Kind;
  // Fails if the walk missed a kind, whose refusals would otherwise go untested unnoticed.
  EXPECT_EQ(kinds, (std::set{owned, directory, textMap, pinMap}));
}

}  // namespace
}  // namespace Hardware::Morlex
