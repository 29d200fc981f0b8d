// Owned children over real links.
#include <kiv/containers/PtrTrack.h>
#include <kiv/log/EntityAdapter.h>
#include <morlex/model/AllAttr.h>
#include <support/Marks.h>
#include <support/Reactors.h>
#include <support/Smbus.h>

#include "MirroredWorld.h"

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;
using Children = MirroredWorld;

TEST_F(Children, ReferenceToADescriptorThatIsAnnouncedLaterEndsAtTheCellsOwn) {
  // So many controllers that they have their turns before the cell reaches its descriptors.
  auto const descriptor =
      Support::descriptorIs(*source.config, "desc", Kiv::make<Hardware::SmbusDevice>("device"));
  for (int i = 0; i < 4000; ++i) {
    source.config->sfpPlusControllerConfigIs(std::to_string(i))->omekDescIs(descriptor);
  }
  connect();
  expectFollowed();

  stall();
  source.config->sfpPlusControllerConfig("7")->omekDescIs(
      Support::descriptorIs(*source.config, "late"));
  expectFollowed();
  EXPECT_EQ(mirror.config->sfpPlusControllerConfig("7")->omekDesc(),
            mirror.config->omekDesc("late"));
  EXPECT_EQ(std::ranges::count(records(cable->toB), 136, &Record::attribute), 1)
      << "only the device is an orphan";
}

TEST_F(Children, OneThatIsCreatedAgainDuringAStallIsANewOneInTheMirrorToo) {
  auto const old = source.config->sfpPlusControllerConfigIs("port");
  old->generationIdIs(1);
  old->txDisableIs(1);
  source.allConfig->sfpPlusControllerConfigIs(old);
  connect();
  auto const mirroredOld = mirror.config->sfpPlusControllerConfig("port");

  stall();
  source.config->sfpPlusControllerConfigDel("port");
  source.config->sfpPlusControllerConfigIs("port")->generationIdIs(2);
  expectFollowed();
  EXPECT_EQ(std::ranges::count(records(cable->toB), -258, &Record::attribute), 0)
      << "the removal was meant to be overtaken";
  EXPECT_EQ(mirror.config->sfpPlusControllerConfig("port")->generationId(), 2U);
  EXPECT_EQ(mirror.allConfig->sfpPlusControllerConfig("port"), mirroredOld);
}

TEST_F(Children, ReplacementWhosePredecessorIsReleasedFirstIsANewOneToo) {
  source.config->qsfpPlusControllerConfigIs("port")->linkIs(1, "old");
  connect();
  auto const mirroredOld = mirror.config->qsfpPlusControllerConfig("port");

  stall();
  source.config->qsfpPlusControllerConfigDel("port");
  source.config->qsfpPlusControllerConfigIs("port");
  expectFollowed();
  EXPECT_NE(mirror.config->qsfpPlusControllerConfig("port"), mirroredOld);
}

TEST_F(Children, RemovedOneIsMirroredWhileItLivesAndLeavesNothingBehind) {
  connect();
  Kiv::ptrifTrackOn_ = true;
  auto group = source.status->pymGroupControllerStatusIs("group");
  group->pymControllerStatusIs("member");
  settle();
  auto mirrored = mirror.status->pymGroupControllerStatus("group");

  source.status->pymGroupControllerStatusDel("group");
  group->pymControllerStatus("member")->id0Is(1);
  expectFollowed();
  EXPECT_EQ(mirrored->pymControllerStatus("member")->id0(), U1(1));

  group = mirrored = nullptr;
  EXPECT_GT(Kiv::PtrTrack::ptrifs(), 0U);
  settle();
  EXPECT_EQ(Kiv::PtrTrack::ptrifs(), 0U);
  Kiv::ptrifTrackOn_ = false;
}

TEST_F(Children, GroupEndsEqualAlthoughTheMirrorRecomputesIt) {
  auto const group = source.status->pymGroupControllerStatusIs("group");
  auto const member = group->pymControllerStatusIs("member");
  member->modulePresentIs(1);
  // What the mirror computes from the member differs from this.
  group->modulePresentIs(0);
  connect();
  expectFollowed();
  auto const mirrored =
      mirror.status->pymGroupControllerStatus("group")->pymControllerStatus("member");
  EXPECT_EQ(mirrored->modulePresent(), U1(1));

  member->modulePresentIs(0);
  group->pymControllerStatusIs("other")->modulePresentIs(1);
  expectFollowed();
  EXPECT_EQ(mirrored->modulePresent(), U1(0)) << "travels as it changes";

  cable->a.link->resync();
  expectFollowed();
  EXPECT_EQ(mirrored->modulePresent(), U1(0));
}

TEST_F(Children, GroupThatTheMirrorWroteLastEndsEqualThoughItsRecomputationIsSent) {
  auto const group = source.status->pymGroupControllerStatusIs("group");
  connect(Access::readWrite);
  mirror.status->pymGroupControllerStatus("group")->modulePresentIs(1);
  mirror.status->pymGroupControllerStatus("group")->generationIdIs(7);
  settle();

  // In small cuts, so that the mirror answers before the group's own values are in.
  stall();
  group->pymControllerStatusIs("member");
  while (cable->step(28)) {
  }
  expectInSync();
}

TEST_F(Children, WritableMirrorCreatesChangesAndRemovesThem) {
  source.config->sfpPlusControllerConfigIs("theirs");
  connect(Access::readWrite);

  auto const device = Kiv::make<Hardware::SmbusDevice>("device");
  mirror.config->mboControllerConfigIs("ours")->omekDescIs(
      Support::descriptorIs(*mirror.config, "desc", device));
  mirror.config->sfpPlusControllerConfigDel("theirs");
  expectInSync();
  ASSERT_TRUE(source.config->mboControllerConfig("ours"));
  EXPECT_FALSE(source.config->sfpPlusControllerConfig("theirs"));

  // What the mirror has created is the publisher's to change, to send again and to remove.
  auto const ours = mirror.config->mboControllerConfig("ours");
  source.config->mboControllerConfig("ours")->generationIdIs(3);
  cable->a.link->resync();
  expectInSync();
  EXPECT_EQ(mirror.config->mboControllerConfig("ours"), ours);
  source.config->mboControllerConfigDel("ours");
  expectInSync();
}

TEST_F(Children, OneThatAReactorOfTheMirrorCreatesInAnswerReachesThePublisher) {
  struct Companion : CellConfig::Notifiee {
    using Notifiee::onSfpPlusControllerConfig;
    void onSfpPlusControllerConfig(Kiv::Name key) override {
      notifier()->qsfpPlusControllerConfigIs(key)->generationIdIs(5);
    }
  };
  connect(Access::readWrite);
  auto const companion = Support::attach<Companion>(mirror.config);
  source.config->sfpPlusControllerConfigIs("port");
  expectInSync();
  EXPECT_TRUE(source.config->qsfpPlusControllerConfig("port"));
}

/// The name in a child's announcement or removal, which begins with it.
std::string nameIn(Record const& record) {
  return record.payload.substr(4, numberAt(record.payload, 0, 4));
}

TEST_F(Children, ThatComeAndGoWhileThePeerLagsCostMarksOnlyForTheLiveOnes) {
  constexpr int alive = 100;
  constexpr int steps = 60'000;
  constexpr Kiv::AttributeId ports = CellConfig::Attr::SfpPlusControllerConfig::id;
  connect();
  auto* const owner = source.config->firstStreamAdapter();
  auto const marks = [&] { return marksOf(*owner, ports); };

  // Every counted object born from here on, adapters and marks among them, until it dies.
  Census const census;
  std::size_t mostMarks = 0;
  std::size_t mostObjects = 0;
  for (int i = 0; i < steps; ++i) {
    source.config->sfpPlusControllerConfigIs("port" + std::to_string(i));
    if (i >= alive) source.config->sfpPlusControllerConfigDel("port" + std::to_string(i - alive));
    // The peer reads one round now and then.
    if (i % 500 == 0) cable->step(16384);
    if (i < steps / 10) continue;
    mostMarks = std::max(mostMarks, marks());
    mostObjects = std::max(mostObjects, Kiv::PtrTrack::ptrifs());
  }
  // Those that the peer heard of and that have gone since, whose removals are owed, come on top
  // of the live ones; the rest of the history leaves nothing.
  EXPECT_LE(mostMarks, 3 * alive);
  EXPECT_LE(mostObjects, 10 * alive);

  expectFollowed();
  EXPECT_EQ(marks(), 0U);
  std::set<std::string> heard;
  std::size_t removals = 0;
  std::vector<std::string> unheard;
  for (Record const& each : records(cable->toB)) {
    if (each.id != owner->entityId().value()) continue;
    if (each.attribute == ports) heard.insert(nameIn(each));
    if (each.attribute != -ports) continue;
    ++removals;
    if (!heard.contains(nameIn(each))) unheard.push_back(nameIn(each));
  }
  EXPECT_THAT(unheard, testing::IsEmpty()) << "removals of children that the peer never heard of";
  EXPECT_LT(heard.size(), steps / 2) << "most came and went unheard";
  EXPECT_EQ(removals + alive, heard.size()) << "each that the peer heard of and that went";
}

TEST_F(Children, ThatThePeerHeardOfGoFromItAndThoseThatItDidNotNeverReachIt) {
  struct Case {
    /// What happens during the stall, to "port", which the peer holds, and "new", which it does
    /// not: "+" makes a child, and "-" removes it.
    std::vector<std::string> changes;
    bool keepsPort;
    bool hearsOfNew;
  };
  std::vector<Case> const cases{
      {{"-port"}, false, false},
      {{"-port", "+port", "-port"}, false, false},
      {{"-port", "+port"}, true, false},
      {{"+new", "-new"}, true, false},
      {{"+new", "-new", "+new"}, true, true},
      {{"-port", "+new", "-new", "+port", "+new", "-port", "-new"}, false, false},
  };
  constexpr Kiv::AttributeId ports = CellConfig::Attr::SfpPlusControllerConfig::id;
  for (Case const& each : cases) {
    SCOPED_TRACE(testing::PrintToString(each.changes));
    source = World();
    mirror = World();
    // Held, so that it outlives its removal, and the peer learns of that from the removal alone
    // and not from the release of its id.
    auto const port = source.config->sfpPlusControllerConfigIs("port");
    connect();
    cable->toB.clear();

    stall();
    for (std::string const& change : each.changes) {
      std::string const name = change.substr(1);
      if (change[0] == '+') {
        source.config->sfpPlusControllerConfigIs(name);
      } else {
        source.config->sfpPlusControllerConfigDel(name);
      }
    }
    expectFollowed();
    EXPECT_EQ(mirror.config->sfpPlusControllerConfig("port") != nullptr, each.keepsPort);
    auto const records = TestSupport::records(cable->toB);
    bool const named = std::ranges::any_of(records, [&](Record const& record) {
      return std::abs(record.attribute) == ports && nameIn(record) == "new";
    });
    EXPECT_EQ(named, each.hearsOfNew);
  }
}

// While the publisher's output is stalled, it makes a child under a new name, which leaves a mark,
// and the mirror, which may write, makes its own under that name. The mirror's announcement comes
// through and replaces the publisher's child. When the publisher then removes the child, the peer
// holds one under that name: the removal goes out, though the publisher's own child never did.
TEST_F(Children, RemovalOfAChildThatThePeerAnnouncedOverOursReachesThePeer) {
  connect(Access::readWrite);
  stall();
  source.config->sfpPlusControllerConfigIs("new");
  mirror.config->sfpPlusControllerConfigIs("new")->generationIdIs(5);
  for (int i = 0; i < 20; ++i) cable->step(0, Plug::everything);
  auto const arrived = source.config->sfpPlusControllerConfig("new");
  ASSERT_TRUE(arrived);
  ASSERT_EQ(arrived->generationId(), 5U) << "the mirror's child stands";
  source.config->sfpPlusControllerConfigDel("new");
  expectInSync();
  EXPECT_FALSE(mirror.config->sfpPlusControllerConfig("new"));
}

using Entities = std::vector<Kiv::Ptr<Kiv::Entity>>;

/// Adds to `held` every entity that can be reached from `value`.
template <class Value>
void hold(Value const& value, Entities& held) {
  if constexpr (requires { typename Value::Element; }) {
    if (!value) return;
    held.push_back(value);
    if constexpr (requires { typename Value::Element::Attr; }) {
      Value::Element::Attr::Published::forEach([&]<class A>(A) {
        if constexpr (Model::CollectionAttribute<A>) {
          for (auto const& member : *value.*A::field) hold(Model::valueOf(&*member), held);
        } else {
          hold((*value.*A::get)(), held);
        }
      });
    }
  }
}

TEST_F(Children, EndEqualWhenBothSidesTakeTurnsAtRandomChanges) {
  for (unsigned seed = 0; seed < 10 && !HasFailure(); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    source = World();
    mirror = World();
    connect(Access::readWrite);
    std::array sides{Churn(source, seed), Churn(mirror, ~seed)};
    for (unsigned turn = 0; turn < 8 && !HasFailure(); ++turn) {
      Churn& churn = sides.at(turn % 2);
      // A reference that crosses with the end of its target closes the link; see DirectoryTest.cpp.
      World const& follower = turn % 2 == 0 ? mirror : source;
      Entities held;
      hold(follower.config, held);
      hold(follower.status, held);
      hold(follower.allConfig, held);
      hold(follower.allStatus, held);

      for (unsigned bursts = churn.below(10); bursts != 0; --bursts) {
        churn.change(20);
        for (unsigned steps = churn.below(20); steps != 0; --steps) cable->step();
      }
      settle();
      held.clear();
      expectInSync();
    }
  }
}

// A child that the host adds to a read-only mirror stays there, unsent, until the publisher sends
// the collection whole again.
TEST_F(Children, ReadOnlyMirrorRefusesOneItselfAndKeepsTheLink) {
  connect();
  EXPECT_THROW(mirror.config->sfpPlusControllerConfigIs("port"), Kiv::ReadOnlyException);
  settle();
  EXPECT_TRUE(source.config->sfpPlusControllerConfigColl().empty());
  EXPECT_TRUE(mirror.config->sfpPlusControllerConfig("port"));
  cable->a.link->resync();
  expectInSync();
}

TEST_F(Children, ReachAMirrorOfTheMirror) {
  World far;
  Cable onward;
  mirror.publishOn(*onward.a.link);
  far.mirrorOn(*onward.b.link);
  connect();
  Churn churn(source, 1, 200);
  for (int round = 0; round < 10; ++round) {
    churn.change(100);
    expectFollowed();
    onward.settle();
    EXPECT_EQ(source.differences(far), "");
  }
}

}  // namespace
}  // namespace TestSupport
