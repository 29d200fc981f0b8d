// Links on which both ends have something to write.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/Cable.h>
#include <support/Comparison.h>
#include <support/Records.h>
#include <support/Smbus.h>
#include <support/World.h>
#include <sys/socket.h>

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;

/// A root that the mirror may write, on a link that a test may replace.
template <class T>
struct Writable {
  explicit Writable(Kiv::Ptr<T> (*factory)(Kiv::Name))
      : source(factory("root")), mirror(factory("root")) {
    connect();
  }

  /// Replaces the link, and lets the new one come to rest.
  void connect() {
    cable = std::make_unique<Cable>();
    cable->a.link->publish("root", source, Link::Access::readWrite);
    cable->b.link->mirror("root", mirror);
    cable->settle();
  }

  std::string errors() const { return cable->a.link->error() + cable->b.link->error(); }

  Kiv::Ptr<T> source;
  Kiv::Ptr<T> mirror;
  std::unique_ptr<Cable> cable;
};

Kiv::Ptr<QsfpPlusControllerConfig> port(Kiv::Name name) {
  return Kiv::make<QsfpPlusControllerConfig>(name);
}

/// Three ports in a chain, each end writing: the far link stays, the near one a test may replace.
struct PortChain {
  PortChain() {
    far.a.link->publish("port", middle, Link::Access::readWrite);
    far.b.link->mirror("port", last);
  }

  /// Makes the near link anew.
  void connectNear() {
    near.emplace();
    near->a.link->publish("port", first, Link::Access::readWrite);
    near->b.link->mirror("port", middle);
  }

  std::string errors() const {
    return near->a.link->error() + near->b.link->error() + far.a.link->error() +
           far.b.link->error();
  }

  Kiv::Ptr<QsfpPlusControllerConfig> first = port("port");
  Kiv::Ptr<QsfpPlusControllerConfig> middle = port("port");
  Kiv::Ptr<QsfpPlusControllerConfig> last = port("port");
  Cable far;
  std::optional<Cable> near;
};

TEST(TwoWay, OrphanCannotReachAReadOnlyGroupThroughItsBackPointer) {
  auto const group = pymGroupControllerStatusFactory("group");
  group->modulePresentIs(1);
  Plug end({});
  end.link->publish("group", group);
  end.link->mirror("dir", allStatusDirFactory("dir"));

  constexpr std::uint64_t groupId = 3;
  end.give(hello() + mountRequest("group") +
           mount("dir", "Hardware::Morlex::AllStatusDir", peerId(0)) +
           orphan("Hardware::Morlex::PymControllerStatus", "member", peerId(1), u64(groupId)) +
           record(peerId(1), 258, u8(0)));
  end.drain();

  EXPECT_THAT(end.link->error(), testing::HasSubstr("write-update from readonly proxy: group"));
  EXPECT_EQ(group->modulePresent(), U1(1));
}

TEST(TwoWay, ChangesThatCrossACopySurviveOnBothSides) {
  Writable ends(port);
  auto const& source = ends.source;
  auto const& mirror = ends.mirror;
  Cable& cable = *ends.cable;
  source->linkIs(1, "one");
  source->linkIs(2, "two");
  cable.settle();

  cable.a.link->resync();
  cable.a.pump();
  mirror->resetIs(1);
  mirror->linkIs(1, "changed");
  mirror->linkDel(2);
  mirror->linkIs(3, "added");
  cable.settle();

  EXPECT_EQ(differences(source, mirror), "");
  EXPECT_EQ(source->reset(), U1(1));
  EXPECT_EQ(source->link(1) + "," + source->link(2) + "," + source->link(3), "changed,,added");
}

// Only a change of the other end ends this end's claim on what it wrote; a copy does not.
TEST(TwoWay, TwoCopiesThatCrossOneChangeLeaveIt) {
  Writable ends(port);
  for (int copies = 0; copies < 2; ++copies) {
    ends.cable->a.link->resync();
    ends.cable->a.pump();
  }
  ends.mirror->resetIs(1);
  ends.cable->settle();

  EXPECT_EQ(differences(ends.source, ends.mirror), "");
  EXPECT_EQ(ends.mirror->reset(), U1(1));
}

// The far end of a chain writes a member, and the near end then changes it or not. The near end
// writes it anew, but the link to the middle drops that change, and a new link brings the near
// end's root whole, which the middle passes on: the far end's write has long been acknowledged, so
// the near end's latest reaches every end, whoever wrote the member before.
TEST(TwoWay, NewLinkBringsTheNearEndsLatestMemberAlongTheChain) {
  struct Case {
    char const* name;
    bool nearChangesIt;
  };
  for (Case const& each :
       {Case{"the far end's member", false}, Case{"handed over to the near end", true}}) {
    SCOPED_TRACE(each.name);
    PortChain chain;
    auto const& [first, middle, last] = std::tie(chain.first, chain.middle, chain.last);
    auto const settle = [&] {
      for (int rounds = 0; rounds < 3; ++rounds) {
        chain.near->settle();
        chain.far.settle();
      }
    };
    chain.connectNear();
    settle();
    last->linkIs(1, "last's");
    settle();
    if (each.nearChangesIt) {
      first->linkIs(1, "first's");
      settle();
    }
    first->linkIs(1, "first's again");
    chain.connectNear();
    settle();

    EXPECT_EQ(chain.errors(), "");
    EXPECT_EQ(differences(first, middle), "");
    EXPECT_EQ(differences(middle, last), "");
    EXPECT_EQ(first->link(1), "first's again");
  }
}

// The mirror's own value comes back in a copy that left after it arrived, and the source writes
// anew once the copy is under way. The copy holds what the mirror has, so the mirror must let it
// pass without answering: an answer with its own value would reach the source after the newer one
// left, and undo it there.
TEST(TwoWay, CopyThatEqualsTheMirrorsOwnValueIsNotAnswered) {
  Writable ends(port);
  Cable& cable = *ends.cable;
  ends.mirror->resetIs(1);
  cable.settle();
  ASSERT_EQ(ends.source->reset(), U1(1));

  cable.a.link->resync();
  std::string const copy = cable.a.drain();
  ends.source->resetIs(0);
  std::string const change = cable.a.drain();
  cable.b.give(copy);
  cable.a.give(cable.b.drain());
  cable.b.give(change);
  cable.settle();

  EXPECT_EQ(ends.errors(), "");
  EXPECT_EQ(differences(ends.source, ends.mirror), "");
  EXPECT_EQ(ends.source->reset(), U1(0));
}

// The mirror writes many members while the source's resync is under way to it, before the pass
// reaches it or after its begin has: every one survives, with no limit to how many cross.
TEST(TwoWay, ManyChangesThatCrossAResyncSurviveIt) {
  for (bool const afterTheBegin : {false, true}) {
    SCOPED_TRACE(afterTheBegin ? "after the pass's begin" : "before the pass");
    Writable ends(port);
    constexpr unsigned keys = 2000;
    for (unsigned key = 0; key < keys; key += 2) ends.source->linkIs(key, "source's");
    ends.cable->settle();

    ends.cable->a.link->resync();
    std::string const pass = ends.cable->a.drain();
    constexpr std::int32_t marker = 137;
    std::size_t begin = 0;
    for (Record const& each : records(pass)) {
      begin += each.bytes.size();
      if (each.attribute == marker) break;
    }
    ASSERT_LT(begin, pass.size());
    std::size_t const cut = afterTheBegin ? begin : 0;
    ends.cable->b.give(pass.substr(0, cut));
    ends.cable->b.pump();
    for (unsigned key = 0; key < keys; ++key) ends.mirror->linkIs(key, "mirror's");
    ends.cable->b.give(pass.substr(cut));
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(differences(ends.source, ends.mirror), "");
    EXPECT_EQ(ends.source->linkColl().count(), keys);
    for (unsigned key = 0; key < keys; ++key) {
      ASSERT_EQ(ends.source->link(key), "mirror's") << key;
    }
  }
}

// A descriptor that the mirror made is the mirror's: a copy of its parameters must not undo the
// mirror's later change of one, nor must a root that the publisher adds to the link afterwards.
TEST(TwoWay, ParametersOfADescriptorThatTheMirrorMadeSurviveACopy) {
  using Step = void (*)(Link&, Link&);
  struct Case {
    char const* name;
    Step beforeMaking;
    Step afterWriting;
  };
  Step const nothing = [](Link& /*a*/, Link& /*b*/) {};
  std::array const cases{
      Case{"a resynchronization under way",
           [](Link& a, Link& b) {
             a.resync();
             b.pump();
           },
           nothing},
      Case{"another root published later",
           [](Link& /*a*/, Link& b) {
             b.mirror("status", cellStatusFactory("cell"));
             b.pump();
           },
           [](Link& a, Link& /*b*/) {
             a.publish("status", cellStatusFactory("cell"), Link::Access::readWrite);
           }},
  };
  for (Case const& each : cases) {
    SCOPED_TRACE(each.name);
    auto const source = cellConfigFactory("cell");
    auto const mirror = cellConfigFactory("cell");
    std::array<int, 2> fds{};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds.data()), 0);
    Link a(fds[0]);
    Link b(fds[1]);
    auto const settle = [&] {
      while (a.pump() + b.pump()) {
      }
    };
    a.publish("config", source, Link::Access::readWrite);
    b.mirror("config", mirror);
    settle();

    each.beforeMaking(a, b);
    auto const made = Support::descriptorIs(*mirror, "d", Kiv::make<Hardware::SmbusDevice>("dev"));
    b.pump();
    made->writeDelayIs(Hardware::delayLong);
    each.afterWriting(a, b);
    settle();

    EXPECT_EQ(a.error() + b.error(), "");
    EXPECT_EQ(differences(source, mirror), "");
    EXPECT_EQ(mirror->omekDesc("d")->writeDelay(), Hardware::delayLong);
    ASSERT_TRUE(source->omekDesc("d"));
    EXPECT_EQ(source->omekDesc("d")->writeDelay(), Hardware::delayLong);
    if (each.afterWriting != nothing) {
      EXPECT_TRUE(b.isComplete("status"));
    }
  }
}

// The counters of a group that the mirror owns: a copy that crosses the mirror's change, or one
// that follows a reconnection, leaves the mirror's value on both ends.
TEST(TwoWay, CountersOfAGroupThatTheMirrorOwnsSurviveACopy) {
  for (bool const reconnect : {false, true}) {
    SCOPED_TRACE(reconnect ? "after a reconnection" : "on the first link");
    Writable<CellStatus> ends(cellStatusFactory);
    auto const group = ends.mirror->pymGroupControllerStatusIs("g");
    group->pymControllerStatusIs("m")->modulePresentIs(1);
    ends.cable->settle();
    if (reconnect) ends.connect();

    group->generationIdIs(2);
    ends.cable->a.link->resync();
    ends.cable->settle();
    EXPECT_EQ(differences(ends.source, ends.mirror), "");
    EXPECT_EQ(group->generationId(), 2U);

    ends.cable->a.link->resync();
    ends.cable->a.pump();
    group->generationIdInc(1);
    ends.cable->settle();
    EXPECT_EQ(differences(ends.source, ends.mirror), "");
    EXPECT_EQ(group->generationId(), 3U);
  }
}

// Applying the publisher's change of a member's presence makes the mirror recompute the group's
// values. What that makes of its counter goes to the publisher as the mirror's change, which the
// publisher, the group's arbiter, applies after its own counter: both end with the recomputation.
TEST(TwoWay, CounterThatAResyncRecomputesGoesBackAsAChange) {
  Writable<CellStatus> ends(cellStatusFactory);
  auto const group = ends.mirror->pymGroupControllerStatusIs("g");
  group->pymControllerStatusIs("m")->modulePresentIs(1);
  ends.cable->settle();
  ends.connect();  // The publisher now announces the group, and sends it whole.
  // Claimed too, so that the copy of the group's presence does not forestall the recomputation.
  group->modulePresentIs(0);
  group->modulePresentIs(1);
  group->generationIdIs(100);
  ends.cable->settle();

  auto const theirs = ends.source->pymGroupControllerStatus("g");
  ends.cable->a.link->resync();
  theirs->generationIdIs(500);  // It waits in the copy that is owed, as does the member's presence.
  theirs->pymControllerStatus("m")->modulePresentIs(0);
  ends.cable->settle();
  EXPECT_EQ(ends.errors(), "");
  EXPECT_EQ(differences(ends.source, ends.mirror), "");
  EXPECT_EQ(group->modulePresent(), U1(0));
  EXPECT_EQ(group->generationId(), 501U) << "the publisher's counter, raised by the recomputation";
}

// A copy of a member's presence that equals the mirror's own leaves alone the group's values, which
// the mirror, its maker, set itself: where both ends write, recomputing them from a copy that
// changes nothing would undo that write.
TEST(TwoWay, CopyOfAMemberLeavesTheGroupThatItsMakerSet) {
  Writable<CellStatus> ends(cellStatusFactory);
  auto const group = ends.mirror->pymGroupControllerStatusIs("g");
  group->pymControllerStatusIs("m");
  ends.cable->settle();
  ends.connect();

  ends.cable->a.link->resync();
  ends.cable->a.pump();
  group->modulePresentIs(1);
  ends.cable->settle();
  EXPECT_EQ(ends.errors(), "");
  EXPECT_EQ(differences(ends.source, ends.mirror), "");
  EXPECT_EQ(group->modulePresent(), U1(1));
}

// The end that does not arbitrate a group writes one of the group's values, and before the arbiter
// has had that write, applies the changes of a member's presence that the arbiter's host made. Each
// recomputes the group here, but not over the unacknowledged write: the presence crossed it, as do
// the arbiter's values after it, and the arbiter applies the write after its own. So the value
// written ends as this end's host wrote it at both ends, and the other value as the arbiter's,
// which follows. Sent back as this end's, the recomputation would go over the write.
TEST(TwoWay, GroupsValueThatTheOtherEndWroteOutlivesTheMembersPresenceThatCrossedIt) {
  struct Case {
    char const* name;
    /// Whether the other end's host wrote the presence 1 beforehand, and the arbiter has it.
    bool presentBefore;
    /// What the other end's host writes before the arbiter's changes cross it.
    void (*write)(PymGroupControllerStatus& group);
    std::vector<U1> presences;
    U1 present;
    unsigned generation;
  };
  Case const cases[] = {
      {"the presence, which two changes raise and lower",
       false,
       [](PymGroupControllerStatus& group) { group.modulePresentIs(1); },
       {1, 0},
       1,
       2},
      {"the presence, which a change would raise",
       true,
       [](PymGroupControllerStatus& group) { group.modulePresentIs(0); },
       {1},
       0,
       0},
      {"the counter, which a change would raise",
       false,
       [](PymGroupControllerStatus& group) { group.generationIdIs(7); },
       {1},
       1,
       7},
  };
  for (Case const& each : cases) {
    for (bool const mirrorMakes : {false, true}) {
      SCOPED_TRACE(std::string(each.name) +
                   (mirrorMakes ? ", the mirror makes the group" : ", the publisher makes it"));
      Writable<CellStatus> ends(cellStatusFactory);
      auto const& maker = mirrorMakes ? ends.mirror : ends.source;
      auto const& other = mirrorMakes ? ends.source : ends.mirror;
      maker->pymGroupControllerStatusIs("g")->pymControllerStatusIs("m");
      ends.cable->settle();
      auto const arbiters = maker->pymGroupControllerStatus("g");
      auto const others = other->pymGroupControllerStatus("g");
      ASSERT_TRUE(others);
      // Only what the arbiter writes is carried, until the end.
      auto const fromTheArbiter = [&] {
        for (int round = 0; round < 4; ++round) {
          mirrorMakes ? ends.cable->step(0, Plug::everything)
                      : ends.cable->step(Plug::everything, 0);
        }
      };
      if (each.presentBefore) {
        others->modulePresentIs(1);
        ends.cable->settle();
      }

      each.write(*others);
      fromTheArbiter();
      for (U1 const presence : each.presences) {
        arbiters->pymControllerStatus("m")->modulePresentIs(presence);
        fromTheArbiter();
      }
      ends.cable->settle();

      EXPECT_EQ(ends.errors(), "");
      EXPECT_EQ(differences(ends.source, ends.mirror), "");
      EXPECT_EQ(arbiters->modulePresent(), each.present);
      EXPECT_EQ(arbiters->generationId(), each.generation);
    }
  }
}

// An end in the middle passes on what a resync changed, and nothing else: no record that the far
// end did not need, and no ack, since the far end wrote nothing.
TEST(TwoWay, ResyncIsPassedOnAsTheChangeAlone) {
  PortChain chain;
  chain.connectNear();
  Cable& near = *chain.near;
  Cable& far = chain.far;
  near.settle();
  far.settle();

  near.a.link->resync();
  chain.first->resetIs(1);  // It waits in the copy that is owed.
  near.settle();
  far.toB.clear();
  far.settle();

  ASSERT_EQ(chain.last->reset(), U1(1));
  std::vector<std::int32_t> attributes;
  for (Record const& each : records(far.toB)) attributes.push_back(each.attribute);
  constexpr std::int32_t reset = 260;
  EXPECT_THAT(attributes, testing::ElementsAre(reset));
}

// A member of ours that a resync contradicts is held off, not answered: the publisher applies ours
// after the pass, so it goes once.
TEST(TwoWay, MemberThatAResyncContradictsIsNotSentAgain) {
  Writable ends(port);
  Cable& cable = *ends.cable;
  ends.source->linkIs(1, "theirs");
  cable.settle();

  ends.mirror->linkIs(1, "mine");
  cable.a.link->resync();
  cable.a.pump();
  cable.toA.clear();
  cable.settle();

  EXPECT_EQ(differences(ends.source, ends.mirror), "");
  EXPECT_EQ(ends.source->link(1), "mine");
  constexpr std::int32_t link = 259;
  auto const sent = std::ranges::count_if(records(cable.toA), [](Record const& each) {
    return each.attribute == link && each.payload.starts_with(u32(1));
  });
  EXPECT_EQ(sent, 1) << "once, as the change";
}

// The publisher's host writes to an orphan and lets go of the orphan while the write still waits
// to go out: the rest of a long text, or a change that found the output full. The mirror's host
// keeps its image: it has the write, and then the release. The orphan is a child that its cell let
// go of, or a controller that only the directory held.
TEST(TwoWay, WriteThatWaitsToReachAnOrphanThatTheWriterLetsGoOfReachesThePeerThatKeepsIt) {
  std::string const text(100'000, 't');
  struct Case {
    char const* name;
    bool inCell;
    bool fillsOutput;
  };
  for (Case const& each : {Case{"a text to a child that its cell let go of", true, false},
                           Case{"a text to a controller in the directory", false, false},
                           Case{"a change to a child, behind a full output", true, true}}) {
    SCOPED_TRACE(each.name);
    World source;
    World mirror;
    Cable cable;
    source.publishOn(*cable.a.link, Link::Access::readWrite);
    mirror.mirrorOn(*cable.b.link);
    Kiv::Ptr<QsfpPlusControllerConfig> own;
    if (each.inCell) {
      own = source.config->qsfpPlusControllerConfigIs("Aq");
    } else {
      own = Kiv::make<QsfpPlusControllerConfig>("Aq");
      source.allConfig->qsfpPlusControllerConfigIs(own);
    }
    auto const ballast = source.config->qsfpPlusControllerConfigIs("Ab");
    cable.settle();
    auto const kept = each.inCell ? mirror.config->qsfpPlusControllerConfig("Aq")
                                  : mirror.allConfig->qsfpPlusControllerConfig("Aq");
    ASSERT_TRUE(kept);
    if (each.inCell) {
      source.config->qsfpPlusControllerConfigDel("Aq");
    } else {
      source.allConfig->qsfpPlusControllerConfigDel("Aq");
    }
    cable.settle();

    if (each.fillsOutput) {
      for (std::size_t i = 0; i < Cable::smallest.outputBytes / 32; ++i)
        ballast->generationIdInc(1);
      own->generationIdIs(4242);
    } else {
      own->linkIs(5, text);
    }
    own = nullptr;
    cable.settle();
    EXPECT_EQ(cable.a.link->error() + cable.b.link->error(), "");
    if (each.fillsOutput) {
      EXPECT_EQ(kept->generationId(), 4242U);
    } else {
      EXPECT_TRUE(kept->link(5) == text) << "a text of " << kept->link(5).length();
    }
  }
}
// The link mirrors the configuration directory alone. The mirror lists a controller of its own
// there, which it arbitrates, and the publisher points the controller at a descriptor that no cell
// holds, an orphan on the link for good. The publisher then lists a controller of its own that
// points at a descriptor in its cell, which comes as an orphan too until the mirror asks for the
// cell: the cell brings it in its place, under another id, and the publisher sends again what named
// an orphan by an id that may no longer name it. As it does, the mirror points its controller at
// nothing. The publisher's reference to the first descriptor still names it by its id, and goes
// not again: the mirror would apply it over its own write, which the publisher had not had yet.
TEST(TwoWay, ReferenceToAnOrphanWhoseIdStandsIsNotSentAgainOverTheArbitersWrite) {
  World source;
  World mirror;
  Cable cable;
  source.publishOn(*cable.a.link, Link::Access::readWrite);
  cable.b.link->mirror("allConfig", mirror.allConfig);
  cable.settle();
  auto const entry = Kiv::make<SfpPlusControllerConfig>(Kiv::Name("Bh"));
  mirror.allConfig->sfpPlusControllerConfigIs(entry);
  cable.settle();
  auto const theirs = source.allConfig->sfpPlusControllerConfig("Bh");
  ASSERT_TRUE(theirs);
  theirs->omekDescIs(Support::makeDescriptor("alone"));
  auto const own = Kiv::make<SfpPlusControllerConfig>(Kiv::Name("Ah"));
  source.allConfig->sfpPlusControllerConfigIs(own);
  own->omekDescIs(Support::descriptorIs(*source.config, "inCell"));
  cable.settle();
  ASSERT_EQ(cable.a.link->error() + cable.b.link->error(), "");
  ASSERT_TRUE(entry->omekDesc());

  cable.b.link->mirror("config", mirror.config);
  // The request reaches the publisher, which mounts the cell; nothing of that reaches the mirror
  // before its write.
  while (cable.step(0, Plug::everything)) {
  }
  entry->omekDescIs(nullptr);
  cable.settle();

  EXPECT_EQ(cable.a.link->error() + cable.b.link->error(), "");
  EXPECT_FALSE(entry->omekDesc()) << "the publisher's reference went again over the mirror's write";
  EXPECT_FALSE(theirs->omekDesc());
  EXPECT_EQ(own->omekDesc(), source.config->omekDesc("inCell"));
  EXPECT_EQ(mirror.allConfig->sfpPlusControllerConfig("Ah")->omekDesc(),
            mirror.config->omekDesc("inCell"));
}

}  // namespace
}  // namespace TestSupport
