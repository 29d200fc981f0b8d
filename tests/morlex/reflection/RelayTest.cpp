/*
 * Checks how a wrapper passes an entity's changes to a client's callback, either at once or
 * through an activity that replays them later. Relay logs a change as its id, with the key in
 * brackets if there is one, and Deferred sets an activity on the same wrapper, so that changes
 * wait and merge until it runs. A collection changed once is replayed with its key and one changed
 * more often as a whole; when several attributes have changed, the single values are replayed as
 * well. Other tests throw, write or drop objects from inside the callback.
 */
#include <morlex/Morlex.h>
#include <morlex/model/CellConfigAttr.h>
#include <morlex/model/CellStatusAttr.h>
#include <support/Generic.h>
#include <support/Reactors.h>
#include <support/Smbus.h>

#include <functional>
#include <stdexcept>

namespace Hardware::Morlex {
namespace {

using namespace Support;
using namespace Kiv;
using testing::ElementsAre;

// The port's attributes: 258 link, 259 operationalMode, 260 generationId.
struct Relay : testing::Test {
  Relay() {
    react([](AttributeId) {});
  }

  /// Logs each change, and then calls `reaction`.
  void react(std::function<void(AttributeId)> const& reaction) {
    // The reaction is captured by copy, because the callback lives on after this call returns.
    wrapper->callbackIs([this, reaction](AttributeId id, auto const& key) {
      log.push_back(std::to_string(id) + (key ? "[" + shown(key) + "]" : ""));
      reaction(id);
    });
  }

  Log log;
  Ptr<PymGroupControllerConfig> port = make<PymGroupControllerConfig>("port");
  Wrapped wrapper = wrap(port);
};

TEST_F(Relay, KeyIsAsConstAsTheWrapperAndOutlivesTheCall) {
  for (bool const isConst : {false, true}) {
    Ptr<GenericIf const> kept;
    auto const watcher = wrap(port, isConst);
    watcher->callbackIs([&](AttributeId, auto const& key) { kept = key; });
    // Key 0 must arrive as a key and not be taken for the absence of one.
    port->linkNotify(0);
    EXPECT_EQ(shown(kept), "0");
    EXPECT_EQ(kept->isConst(), isConst);
  }
}

TEST_F(Relay, ThrowingCallbackHarmsNeitherTheWriterNorOtherClients) {
  react([](AttributeId) { throw std::runtime_error("client"); });
  auto const second = wrap(port);
  record(second, log);
  port->generationIdIs(1);
  EXPECT_THAT(log, ElementsAre("260", "260"));
}

TEST_F(Relay, CallbackMayReplaceItself) {
  // The callback reads its capture after it has been replaced, so the running one must stay alive
  // until it returns. A hundred characters need memory of their own, which an early destruction
  // would already have released.
  wrapper->callbackIs([this, farewell = std::string(100, 'x')](AttributeId, auto const&) {
    wrapper->callbackIs(nullptr);
    log.push_back(farewell);
  });
  port->generationIdIs(1);
  port->generationIdIs(2);
  EXPECT_THAT(log, ElementsAre(std::string(100, 'x')));
}

TEST_F(Relay, ClientMayDropTheWrapperAndWithItTheEntityDuringItsOwnOperation) {
  auto const drop = [&](Wrapped target, AttributeId id, OpId op, Wrapped const& key,
                        Wrapped const& value) {
    // The fixture's wrapper now holds the entity alone, so the callback releases both while
    // attributeOp is still at work. The operation must finish and deliver its result all the same.
    wrapper = std::move(target);
    react([&](AttributeId) { wrapper = nullptr; });
    Wrapped const result = wrapper->attributeOp({id, op}, key, value);
    EXPECT_FALSE(wrapper);
    return result;
  };
  auto const newPort = [] {
    auto const made = make<PymGroupControllerConfig>("port");
    made->linkIs(1, "old");
    return wrap(made);
  };
  drop(newPort(), 260, opWrite, nullptr, wrap(1U));
  drop(newPort(), 258, opWrite, wrap(2U), text("new"));
  EXPECT_EQ(shown(drop(newPort(), 258, opDelete, wrap(1U), nullptr)), "'old'");
  Wrapped cell = wrap(cellConfigFactory("cell"));
  EXPECT_EQ(shown(drop(std::move(cell), 258, opWrite, nullptr, list({name("a")}))), "'a'");
}

TEST_F(Relay, BackPointerIsNeverReported) {
  auto const member = make<PymControllerStatus>("member", nullptr);
  auto const group = pymGroupControllerStatusFactory("group");
  auto const activity = make<ActivityConfig>();
  record(wrapper = wrap(member), log);
  member->pymGroupControllerStatusIs(group.get());
  wrapper->activityIs(activity);
  member->pymGroupControllerStatusIs(nullptr);
  // The changed back pointer does queue the wrapper, hence the one run, but the replay has nothing
  // to tell the client.
  EXPECT_EQ(activity->run(), 1U);
  EXPECT_EQ(log, Log());

  member->pymGroupControllerStatusIs(group.get());
  // With a second attribute changed, the replay covers the member's published values; the back
  // pointer adds no entry of its own.
  member->id0Is(1);
  activity->run();
  EXPECT_THAT(log, ElementsAre("258", "259", "260", "261"));
}

struct Deferred : Relay {
  Deferred() { wrapper->activityIs(activity); }

  Log replay() {
    EXPECT_EQ(log, Log()) << "delivered before the activity ran";
    activity->run();
    return take(log);
  }

  Ptr<ActivityConfig> activity = make<ActivityConfig>();
};

TEST_F(Deferred, ChangesOfOneAttributeMergeIntoOne) {
  port->generationIdIs(1);
  port->generationIdIs(2);
  // The wrapper is queued once, however many of its changes are waiting.
  EXPECT_EQ(activity->pending(), 1U);
  EXPECT_THAT(replay(), ElementsAre("260"));
  EXPECT_EQ(activity->pending(), 0U);

  port->linkIs(7, "a");
  EXPECT_THAT(replay(), ElementsAre("258[7]"));
  // A count that wrapped at eight bits would fail here: 256 changes would look like none, and 257
  // or 513 like a single one, which would be replayed as "258[7]" and not as the whole collection.
  for (int const changes : {2, 255, 256, 257, 513}) {
    for (int i = 0; i < changes; ++i) port->linkNotify(7);
    EXPECT_THAT(replay(), ElementsAre("258")) << changes;
  }
}

TEST_F(Deferred, SeveralAttributesReplayEveryValueAndEachChangedCollection) {
  using Attr = CellStatus::Attr;
  auto const cell = cellStatusFactory("cell");
  record(wrapper = wrap(cell), log);
  wrapper->activityIs(activity);
  for (char const* name : {"a", "b", "c"}) cell->mboControllerStatusIs(name);
  cell->sfpPlusControllerStatusIs("x");
  // Every single value, one changed key as itself, and several as the whole collection.
  Log expected, whole;
  Attr::Published::forEach([&]<class A>(A) {
    std::string const id = std::to_string(A::id);
    whole.push_back(id);
    if (A::id == Attr::SfpPlusControllerStatus::id) expected.push_back(id + "['x']");
    if (Model::SingleAttribute<A> || A::id == Attr::MboControllerStatus::id) expected.push_back(id);
  });
  EXPECT_EQ(replay(), expected);

  cell->sfpPlusControllerStatusDel("x");
  // The deletion alone would be replayed with its key 'x'. This notice asks for everything as a
  // whole, and the single change that follows must not narrow it again.
  wrapper->kivOnAttribute(GenericIf::allAttributesWhole, nullptr);
  cell->sfpPresentIs(true);
  EXPECT_EQ(replay(), whole);

  cell->sfpPlusControllerStatusIs("y");
  EXPECT_THAT(replay(), ElementsAre("258['y']")) << "the counts must start again from zero";
}

TEST_F(Deferred, WholeCollectionHookIsDeliveredAtOnceAndLeavesWhatWaits) {
  port->linkIs(7, "a");
  // The head of the list is the wrapper's adapter, since nobody else watches this port. This hook
  // carries no key and goes straight to the client, while the keyed change keeps waiting with its
  // key.
  static_cast<PymGroupControllerConfig::NotifieeConst*>(port->notifieeList().head())->onLink();
  EXPECT_THAT(take(log), ElementsAre("258"));
  EXPECT_THAT(replay(), ElementsAre("258[7]"));
}

TEST_F(Deferred, ChangeMadeInAReplayWaitsForTheNextRun) {
  react([&](AttributeId) {
    port->linkNotify(9);
    // A run inside a run does nothing, so replays cannot nest. The callback makes a new change in
    // each replay, which is why one is still pending at the end.
    EXPECT_EQ(activity->run(), 0U);
  });
  port->linkNotify(1);
  port->linkNotify(2);
  EXPECT_THAT(replay(), ElementsAre("258"));
  EXPECT_THAT(replay(), ElementsAre("258[9]"));
  EXPECT_EQ(activity->pending(), 1U);
}

TEST_F(Deferred, ChangeMadeInAReplayDoesNotOverwriteAKeyThatStillWaits) {
  auto const mbo = make<MboControllerConfig>("mbo");
  (wrapper = wrap(mbo))->activityIs(activity);
  // Here 259 is link and 264 is xcvrName. While link is being delivered, a second key arrives for
  // xcvrName, whose key 1 still waits. The collection then counts two changes and comes as a
  // whole, "264", so neither key is lost and nothing is left for the next run.
  react([&](AttributeId id) {
    if (id == 259) mbo->xcvrNameIs(2, "second");
  });
  mbo->linkIs(1, "a");
  mbo->xcvrNameIs(1, "first");
  EXPECT_THAT(replay(), ElementsAre("258", "259[1]", "260", "261", "262", "263", "264"));
  EXPECT_EQ(replay(), Log());
}

TEST_F(Deferred, WrapperKeepsDeferringUntilWhatWaitsHasBeenReplayed) {
  port->linkIs(1, "a");
  wrapper->activityIs(nullptr);
  // Key 1 still waits although the activity has been taken away. Delivering key 2 at once would
  // overtake it, so it joins the queue and both come as the whole collection. Only after that
  // replay is key 3 delivered directly.
  port->linkIs(2, "b");
  EXPECT_THAT(replay(), ElementsAre("258"));
  port->linkIs(3, "c");
  EXPECT_THAT(log, ElementsAre("258[3]"));
}

TEST_F(Deferred, WaitingChangesFollowTheWrapperToAnotherActivity) {
  auto const replaceActivity = [&] { wrapper->activityIs(activity = make<ActivityConfig>()); };
  port->linkIs(1, "a");
  auto const retired = activity;
  replaceActivity();
  EXPECT_EQ(retired->run(), 0U);
  EXPECT_THAT(replay(), ElementsAre("258[1]"));

  // The callback puts the wrapper on a new activity in the middle of the old one's run and then
  // makes a change. That change must wait on the new activity, which the second replay below runs.
  react([&](AttributeId id) {
    if (id != 258) return;
    replaceActivity();
    port->generationIdIs(1);
  });
  port->linkIs(2, "b");
  EXPECT_THAT(replay(), ElementsAre("258[2]"));
  EXPECT_THAT(replay(), ElementsAre("260")) << "replaced in the middle of a replay";
}

TEST_F(Deferred, ThrowingCallbackEndsTheReplayAndWhatFollowsKeepsItsCount) {
  auto const cell = cellConfigFactory("cell");
  (wrapper = wrap(cell))->activityIs(activity);
  react([](AttributeId id) {
    if (id == 260) throw std::runtime_error("client");
  });
  cell->sfpPlusControllerConfigIs("a");
  cell->mboControllerConfigIs("m");
  for (char const* name : {"c", "d"}) cell->cfp2ControllerConfigIs(name);
  Support::descriptorIs(*cell, "o");

  EXPECT_THROW(activity->run(), std::runtime_error);
  EXPECT_THAT(take(log), ElementsAre("258['a']", "260['m']"));
  auto const& adapter = *static_cast<CellConfig::NotifieeConst*>(cell->notifieeList().head());
  std::vector<int> counts;
  CellConfig::Attr::Published::forEach(
      [&]<class A>(A) { counts.push_back((adapter.*A::pending).pendingCount); });
  // The counts stand for ids 258 to 263. The callback threw at 260 after that count had been
  // cleared, so 261 keeps its two additions and 263 its one.
  EXPECT_THAT(counts, ElementsAre(0, 0, 0, 2, 0, 1));

  react([](AttributeId) {});
  // The wrapper is queued again after the exception, and its next replay reports the six
  // attributes without keys.
  EXPECT_EQ(activity->pending(), 1U);
  EXPECT_THAT(replay(), ElementsAre("258", "259", "260", "261", "262", "263"))
      << "the next run cannot tell what the client saw";
}

TEST_F(Deferred, ReplayThatFailsIsRepeatedInFull) {
  struct Failing : GenericIfEntity {
    Failing() : GenericIfEntity(Entity::_fwkType(), nullptr, false) {}
    // Notes what is pending on entry, lets the base do its work, and then fails on the first call
    // only.
    void handleNotification(ActivityConfig* config) override {
      seen.push_back(pendingAttributeId());
      GenericIfEntity::handleNotification(config);
      if (seen.size() == 1) throw std::bad_alloc();
    }
    std::vector<AttributeId> seen;
  };
  auto const failing = make<Failing>();
  failing->activityIs(activity);
  failing->kivOnAttribute(300, nullptr);
  port->generationIdIs(1);
  // The exception ends the run before the fixture's wrapper has had its turn. Its change must not
  // be lost and comes with the next run.
  EXPECT_THROW(activity->run(), std::bad_alloc);
  EXPECT_THAT(replay(), ElementsAre("260"));
  // The second attempt no longer asks for 300 but for everything, since a failed replay does not
  // show how far it got.
  EXPECT_THAT(failing->seen, ElementsAre(300, GenericIf::allAttributesWhole));
}

TEST_F(Deferred, DroppedWrapperHearsNoMoreEvenInTheMiddleOfItsReplay) {
  Wrapped later = wrap(port);
  Wrapped const last = wrap(port);
  for (Wrapped const& each : {later, last}) each->activityIs(activity);
  later->callbackIs([](AttributeId, auto const&) { ADD_FAILURE(); });
  record(last, log);
  // The first delivery drops the running wrapper and also the one queued behind it. Of the four
  // entries expected, the first is from the running wrapper, which then falls silent, and the
  // other three are from the last, which replays link with its key and both single values.
  react([&](AttributeId) {
    port->generationIdInc(1);
    wrapper = later = nullptr;
  });
  port->linkIs(1, "a");
  port->generationIdIs(1);
  EXPECT_THAT(replay(), ElementsAre("258[1]", "258[1]", "259", "260"));
  EXPECT_EQ(activity->pending(), 0U);
}

TEST_F(Deferred, ClientMayDropEverythingInAReplay) {
  port->linkIs(1, "a");
  // The run was started through the member that is cleared here, so it must reach its end without
  // relying on the fixture's pointers.
  react([&](AttributeId) {
    wrapper = nullptr;
    port = nullptr;
    activity = nullptr;
  });
  EXPECT_THAT(replay(), ElementsAre("258[1]"));
}

}  // namespace
}  // namespace Hardware::Morlex
