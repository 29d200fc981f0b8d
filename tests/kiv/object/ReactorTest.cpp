/*
 * Pins down who is told, in what order and for how long, when an entity notifies its reactors. A
 * test attaches labelled listeners to one bell and rings it, and each hook writes its label to a
 * shared log that is then compared whole. Actions planted in a listener run inside its hook, where
 * they detach, drop or add reactors, ring again, throw or destroy the bell in the middle of a
 * walk. Destructors write to the same log, so the expected lists also fix the moment at which a
 * dropped listener dies.
 */
#include <gtest/gtest.h>
#include <kiv/containers/Exception.h>
#include <kiv/object/Dir.h>
#include <kiv/object/ObservedEntity.h>
#include <support/Reactors.h>

#include <functional>
#include <stdexcept>

namespace Kiv {
namespace {

using Support::Log;
using Support::take;

struct Bell : ObservedEntity {
  Bell() : ObservedEntity("bell") {}
  void ring() { notify(300, &EntityReactor::onAttribute, 300); }
};

struct Listener : ReactorOf<Bell> {
  Listener(Log& sink, std::string text) : log(sink), label(std::move(text)) {}
  // The log is held by reference and written even here, so it has to outlive every listener. The
  // fixture declares it before the bell for that reason.
  ~Listener() override { log.push_back("~" + label); }

  void onAttribute(AttributeId /*id*/) override { hear(label); }
  void onZeroReferences() override { hear(label + " zero"); }
  void onNotificationException(AttributeId id) override {
    log.push_back(label + " failed " + std::to_string(id));
    // The action is moved out before it runs, so it fires once, and a nested ring that reaches the
    // same hook does not run it again. The local copy also survives an action that destroys this
    // listener.
    if (auto const action = std::exchange(failing, nullptr)) action();
    // A bare throw passes on the exception being handled, so this hook must be called from within
    // a catch block.
    if (rethrows) throw;
  }
  bool isStreamAdapter() const override { return label.starts_with("stream"); }

  void hear(std::string const& what) {
    log.push_back(what);
    if (auto const action = std::exchange(once, nullptr)) action();
  }

  Log& log;
  std::string label;
  /// Runs in the next hook.
  std::function<void()> once;
  /// Runs when the next failure is reported.
  std::function<void()> failing;
  bool rethrows = false;
};

struct Reactor : testing::Test {
  Ptr<Listener> listen(std::string const& label) {
    return Support::attach<Listener>(bell, log, label);
  }
  // Takes the log as well as ringing, so that each call returns only what was written since the
  // last take.
  Log ring() {
    bell->ring();
    return take(log);
  }

  Log log;
  Ptr<Bell> bell = make<Bell>();
};

TEST_F(Reactor, StreamAdaptersHearFirstNewestInFrontThenTheRestInOrder) {
  std::vector const all{listen("a"), listen("stream1"), listen("b"), listen("stream2")};
  EXPECT_EQ(ring(), (Log{"stream2", "stream1", "a", "b"}));
}

// A host walks a copy of the list through its own reactor interface, and may change the list as
// it goes.
TEST_F(Reactor, HostWalksACopyOfTheListThroughItsOwnInterface) {
  std::vector const all{listen("a"), listen("stream"), listen("b")};
  std::vector<std::string> seen;
  SnapshotIterator<ListRaw<Listener>> it(&bell->notifieeList());
  for (; it.current(); it.advance()) {
    seen.push_back(it.current()->label);
    // Detaches "b" on the first step, before its turn. It is seen all the same, because the
    // iterator walks its copy.
    all[2]->notifierIs(nullptr);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"stream", "a", "b"}));
  EXPECT_EQ(it.current(), nullptr);
  it.advance();
  EXPECT_EQ(it.current(), nullptr);
}

TEST_F(Reactor, AdapterIsPlacedByWhatItActsFor) {
  struct Adapter : Listener {
    using Listener::Listener;
    Ptr<PtrInterface::NotifieeConst const> kivReactor() const override { return principal; }
    Ptr<Listener> principal;
  };
  auto const first = listen("first");
  auto const forNobody = Support::attach<Adapter>(bell, log, "for nobody");
  // Built by hand rather than attached in one go, because the principal must be known when
  // registration places the adapter. Its own label begins with "for", so only the principal's
  // "stream" can bring it to the front.
  auto const forStream = make<Adapter>(log, "for stream");
  forStream->principal = make<Listener>(log, "stream");
  forStream->notifierIs(bell);
  forStream->isRegisteredNotifieeIs(true);
  EXPECT_EQ(ring(), (Log{"for stream", "first", "for nobody"}));
}

TEST_F(Reactor, HearsExactlyWhileAttachedAndRegistered) {
  auto a = make<Listener>(log, "a");
  EXPECT_EQ(a->kiv_bitSet().word(), 0x4000000U);
  a->notifierIs(bell);
  EXPECT_EQ(a->name(), "bell");
  // Having a notifier is not enough: until it is registered, the listener hears nothing.
  EXPECT_EQ(ring(), Log{});

  a->isRegisteredNotifieeIs(true);
  a->isRegisteredNotifieeIs(true);
  a->notifierIs(bell);
  // Registering twice and setting the same notifier again change nothing, so the list has been
  // altered just once.
  EXPECT_EQ(bell->notifieeList().version(), 1U);
  EXPECT_EQ(ring(), Log{"a"});

  auto const other = make<Bell>();
  a->notifierIs(other);
  EXPECT_EQ(ring(), Log{});
  EXPECT_EQ(other->notifieeList().count(), 1U);
  // One reference is the variable here, the other is held by the attached reactor.
  EXPECT_EQ(other->references(), 2U);

  // An entity of a type that the listener cannot observe leaves it with no notifier at all, and
  // takes it off the old one's list.
  a->notifierIs(make<Dir>("not a bell"));
  EXPECT_FALSE(a->notifier());
  EXPECT_EQ(a->name(), "");
  EXPECT_EQ(other->notifieeList().count(), 0U);

  a->notifierIs(bell);
  a->kivMarkedForDeletionIs(true);
  a = nullptr;
  EXPECT_EQ(ring(), Log{"~a"});
  EXPECT_EQ(bell->references(), 1U);
}

TEST_F(Reactor, SwitchingOffAndOnRestoresTheRegistration) {
  auto const a = listen("a");
  a->hasNotificationActiveIs(false);
  // Switching off is a state and not a count: off twice is undone by on once.
  a->hasNotificationActiveIs(false);
  EXPECT_EQ(ring(), Log{});
  a->hasNotificationActiveIs(true);
  EXPECT_EQ(ring(), Log{"a"});

  a->isRegisteredNotifieeIs(false);
  a->hasNotificationActiveIs(false);
  a->hasNotificationActiveIs(true);
  EXPECT_EQ(ring(), Log{});
}

TEST_F(Reactor, NotificationFlagsLeaveTheFrameworkBitsAlone) {
  Listener::Kiv_BitSet flags;
  flags.notificationFlagsIs(0xffffffff);
  // The two results are complements: 0xfa8fffff holds the bits a caller may change, and 0x05700000
  // those that stay as they were, whether clear here or set below.
  EXPECT_EQ(flags.word(), 0xfa8fffff);
  flags = 0xffffffff;
  flags.notificationFlagsIs(0);
  EXPECT_EQ(flags.word(), 0x05700000U);
}

TEST_F(Reactor, WeakOneNeverHoldsItsEntityAndHearsOfItsEnd) {
  auto const a = listen("a");
  auto const b = listen("b");
  a->isWeakReferenceIs(true);
  b->isWeakReferenceIs(true);
  b->notifierIs(nullptr);
  b->notifierIs(bell);
  // The one reference is the fixture's. Going through null and back to the bell has not made b a
  // strong reactor.
  EXPECT_EQ(bell->references(), 1U);

  // The name is read inside the hook, so the notifier must still be reachable while the entity is
  // ending. The exception is reported under id 5, and b is told regardless.
  a->once = [&] { throw std::runtime_error(a->notifier()->name().str()); };
  bell = nullptr;
  EXPECT_EQ(take(log), (Log{"a zero", "a failed 5", "b zero"}));
  EXPECT_FALSE(a->notifier() || b->notifier());
}

TEST_F(Reactor, WalkTellsThoseListedAtItsStartThatSomebodyStillHolds) {
  auto a = listen("a");
  auto const detached = listen("detached");
  auto dropped = listen("dropped");
  auto const z = listen("z");
  Ptr<Listener> late;
  a->once = [&] {
    detached->notifierIs(nullptr);
    dropped = nullptr;
    late = listen("late");
    a = nullptr;
  };
  // By its turn "detached" has left the list but is still held by the test, so it hears. "dropped"
  // has no holder but the walk and dies unheard. "late" was not listed at the start and waits for
  // the next ring.
  EXPECT_EQ(ring(), (Log{"a", "~a", "detached", "~dropped", "z"}));
  EXPECT_EQ(ring(), (Log{"z", "late"}));
}

// Nothing but the loss of a holder says that a reactor still to be told must be kept.
TEST_F(Reactor, OneDroppedWhileTheListStaysAsItWasDiesAtItsTurn) {
  auto const a = listen("a");
  auto b = listen("b");
  auto c = listen("c");
  a->once = [&] { c = nullptr; };
  EXPECT_EQ(ring(), (Log{"a", "b", "~c"}));
  b->once = [&] { b = nullptr; };
  EXPECT_EQ(ring(), (Log{"a", "b", "~b"}));
}

TEST_F(Reactor, EveryWalkUnderWayKeepsWhatItHasStillToTell) {
  auto const a = listen("a");
  auto const b = listen("b");
  auto z = listen("z");
  a->once = [&] { bell->ring(); };
  b->once = [&] { z = nullptr; };
  // The inner walk tells z although the test has let go of it, because the outer walk still holds
  // it. At z's turn in the outer walk nobody else does, so it dies there without hearing.
  EXPECT_EQ(ring(), (Log{"a", "a", "b", "z", "b", "~z"}));
}

TEST_F(Reactor, OneThatIsBeingDestroyedHearsNothing) {
  struct Parting : Listener {
    using Listener::Listener;
    // Rings while the object is still attached but already being destroyed. This runs before the
    // base destructor, so what the others hear is logged ahead of the "~" line.
    ~Parting() override { const_cast<Bell&>(*notifier()).ring(); }
  };
  auto first = Support::attach<Parting>(bell, log, "first");
  auto second = Support::attach<Parting>(bell, log, "second");
  auto const z = listen("z");
  second = nullptr;
  EXPECT_EQ(take(log), (Log{"first", "z", "~second"}));
  first = nullptr;
  EXPECT_EQ(take(log), (Log{"z", "~first"}));
}

TEST_F(Reactor, NestedWalkEndsBeforeTheOuterOneGoesOn) {
  auto const a = listen("a");
  auto const b = listen("b");
  a->once = [&] {
    bell->ring();
    log.push_back("returned");
  };
  EXPECT_EQ(ring(), (Log{"a", "a", "b", "returned", "b"}));
}

TEST_F(Reactor, WalkOutlivesItsEntity) {
  auto const a = listen("a");
  auto const b = listen("b");
  a->once = [&] {
    a->notifierIs(nullptr);
    b->notifierIs(nullptr);
    bell = nullptr;
  };
  EXPECT_EQ(ring(), (Log{"a", "b"}));
}

TEST_F(Reactor, FailureOfAHookConcernsThatReactorAlone) {
  auto const a = listen("a");
  auto const b = listen("b");
  a->once = [] { throw 7; };
  // An exception made inside a hook counts as expected. One made while the failure is being
  // reported, or after the walk, does not.
  a->failing = [] { EXPECT_FALSE(RangeException("").wasExpected()); };
  b->once = [] { EXPECT_TRUE(RangeException("").wasExpected()); };
  EXPECT_EQ(ring(), (Log{"a", "a failed 300", "b"}));
  EXPECT_FALSE(RangeException("").wasExpected());
}

TEST_F(Reactor, FailureOfTheFailureHookEndsTheWalkAndReleasesTheRest) {
  auto const a = listen("a");
  auto const b = listen("b");
  a->once = [] { throw 7; };
  a->rethrows = true;
  EXPECT_THROW(bell->ring(), int);
  EXPECT_EQ(take(log), (Log{"a", "a failed 300"}));
  // One reference each, the test's own: a walk that ends by an exception must not keep hold of
  // those it never reached.
  EXPECT_EQ(a->references() + b->references(), 2U);
}

// A lone reactor is walked without a copy of the list, and must fare as in a copy all the same.
TEST_F(Reactor, LoneOneFaresAsInACopy) {
  struct Parting : Listener {
    using Listener::Listener;
    ~Parting() override { const_cast<Bell&>(*notifier()).ring(); }
  };
  auto parting = Support::attach<Parting>(bell, log, "parting");
  parting = nullptr;
  EXPECT_EQ(take(log), (Log{"~parting"}));

  auto a = listen("a");
  Ptr<Listener> late;
  a->once = [&] {
    late = listen("late");
    a = nullptr;
  };
  EXPECT_EQ(ring(), (Log{"a", "~a"}));
  late->once = [] { throw 7; };
  EXPECT_EQ(ring(), (Log{"late", "late failed 300"}));
  late->once = [] { throw 7; };
  late->rethrows = true;
  EXPECT_THROW(bell->ring(), int);
  EXPECT_EQ(take(log), (Log{"late", "late failed 300"}));
  EXPECT_EQ(late->references(), 1U);
  late->once = [&] {
    late->notifierIs(nullptr);
    bell = nullptr;
  };
  EXPECT_EQ(ring(), (Log{"late"}));
}

TEST_F(Reactor, AnyNumberOfThemIsToldInOrder) {
  std::vector<Ptr<Listener>> all;
  Log expected;
  // The ring is repeated at each size from 1 to 20, so any size at which the walk might change its
  // way of working is crossed.
  while (all.size() < 20) {
    expected.push_back(std::to_string(all.size()));
    all.push_back(listen(expected.back()));
    EXPECT_EQ(ring(), expected);
  }
}

}  // namespace
}  // namespace Kiv
