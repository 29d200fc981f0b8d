// Owned children over real links.
#include <kiv/containers/PtrTrack.h>
#include <morlex/model/AllAttr.h>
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
