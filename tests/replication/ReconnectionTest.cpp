// Where both ends write, what an end made stays its own after its link is replaced: its
// references to what it made reach the peer, even when the peer has just let go of its copy.
#include <gtest/gtest.h>
#include <kiv/log/EntityAdapter.h>
#include <kiv/log/Resumption.h>
#include <support/Cable.h>
#include <support/Records.h>
#include <support/Smbus.h>
#include <support/World.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;

/// End 0 publishes its world to end 1, which publishes it on to end 2. Every end may write.
struct Chain {
  std::array<World, 3> ends;
  std::array<std::unique_ptr<Cable>, 2> hops;

  Chain() {
    connect(0);
    connect(1);
    settle();
  }

  /// Replaces the link from end `i` to end `i + 1`, and whatever was in flight on it.
  void connect(std::size_t i) {
    hops.at(i) = std::make_unique<Cable>();
    ends.at(i).publishOn(*hops[i]->a.link, Link::Access::readWrite);
    ends.at(i + 1).mirrorOn(*hops[i]->b.link);
  }

  void settle() const {
    for (int steps = 0;; ++steps) {
      bool moved = false;
      for (auto const& hop : hops) moved |= hop->step();
      if (!moved) return;
      if (steps > 1'000'000) throw std::runtime_error("the links never come to rest");
    }
  }

  std::string errors() const {
    std::string all;
    for (auto const& hop : hops) all += hop->a.link->error() + hop->b.link->error();
    return all;
  }

  /// Empty if no link has failed and each end equals the next.
  std::string disagreements() const {
    return errors() + ends[0].differences(ends[1]) + ends[1].differences(ends[2]);
  }

  /// The last end resynchronizes its link to the middle, and the middle takes in the first round
  /// of the copy before anything else moves. Then all settles.
  void lastEndResyncsAtOnce() const {
    Cable& far = *hops[1];
    far.b.link->resync();
    far.b.pump();
    far.a.give(far.b.take(Plug::everything));
    far.a.pump();
    settle();
  }
};

/// Changes `entity` until its end's output is full, so that what the end writes next waits for a
/// turn of the flow-out.
void fillOutput(auto& entity) {
  for (std::size_t i = 0; i < Cable::smallest.outputBytes / 32; ++i) entity.generationIdInc(1);
}

/// Whether a whole record that the cable has carried to its second end names `name`: the end has
/// taken it in.
bool hasBrought(Cable const& cable, std::string const& name) {
  auto const all = records(cable.toB);
  return std::any_of(all.begin(), all.end(), [&](Record const& each) {
    return each.payload.find(name) != std::string::npos;
  });
}

/// Two ends, whose link is replaced on demand.
struct Pair {
  World source;
  World mirror;
  std::unique_ptr<Cable> cable;

  Pair() { connect(); }

  void connect() {
    replaceLink();
    cable->settle();
  }

  /// A new link, on which nothing has moved yet.
  void replaceLink() {
    cable = std::make_unique<Cable>();
    source.publishOn(*cable->a.link, Link::Access::readWrite);
    mirror.mirrorOn(*cable->b.link);
  }

  /// A new link, and what the publisher sends first on it, once it has the mirror's greeting and
  /// mount requests.
  std::vector<Record> replaceLinkAndTakeFirstRecords() {
    replaceLink();
    cable->a.give(cable->b.drain());
    return records(cable->a.drain());
  }

  /// A new link, whose bytes move `steps` times, `piece` at a time each way. False if its first
  /// transfer ended before that.
  bool replaceLinkAndCut(int steps, std::size_t piece) {
    replaceLink();
    return cut(steps, piece);
  }

  /// Moves the link's bytes `steps` times, `piece` at a time each way. False if the link came to
  /// rest before that, and so was not cut.
  bool cut(int steps, std::size_t piece) const {
    bool moved = true;
    for (int step = 0; step < steps && moved; ++step) moved = cable->step(piece, piece);
    return moved;
  }

  std::string errors() const { return cable->a.link->error() + cable->b.link->error(); }
};

/// The mirror asks on its link for the roots at `asked`, by their place in `World::rootNames`.
void askFor(Pair& ends, std::vector<std::size_t> const& asked) {
  for (std::size_t const root : asked) {
    ends.cable->b.link->mirror(World::rootNames.at(root), ends.mirror.roots().at(root));
  }
}

/// A new link on which the mirror asks for the roots at `asked`, and no others yet.
void replaceLinkAskingFor(Pair& ends, std::vector<std::size_t> const& asked) {
  ends.cable = std::make_unique<Cable>();
  ends.source.publishOn(*ends.cable->a.link, Link::Access::readWrite);
  askFor(ends, asked);
}

/// A child "Bk" that the publisher makes in its cell, and names in its directory too where
/// `inDirectory`, and the mirror's copy of it once the link rests.
std::pair<Kiv::Ptr<QsfpPlusControllerConfig>, Kiv::Ptr<QsfpPlusControllerConfig>> childAtBothEnds(
    Pair& ends, bool inDirectory) {
  auto child = ends.source.config->qsfpPlusControllerConfigIs("Bk");
  if (inDirectory) ends.source.allConfig->qsfpPlusControllerConfigIs(child);
  ends.cable->settle();
  return {child, ends.mirror.config->qsfpPlusControllerConfig("Bk")};
}

/// The places of the roots in `World::rootNames`.
constexpr std::size_t configRoot = 0;
constexpr std::size_t statusRoot = 1;
constexpr std::size_t allConfigRoot = 2;
constexpr std::size_t allStatusRoot = 3;

// The mirror takes a child out of its cell while no link stands, and its host keeps it. The next
// link's first send announces the child again, and crosses the removal: the mirror takes the
// announcement for the child that it took out, which the fallen link had brought it, and so the
// two ends keep one entity. What the publisher writes to it then reaches the mirror's host.
TEST(Reconnection, ChildThatTheMirrorTookOutWhileNoLinkStoodStaysThePublishersChild) {
  Pair pair;
  auto const own = pair.source.config->qsfpPlusControllerConfigIs("Aq");
  pair.cable->settle();
  auto const kept = pair.mirror.config->qsfpPlusControllerConfig("Aq");
  ASSERT_TRUE(kept);
  pair.replaceLink();
  pair.mirror.config->qsfpPlusControllerConfigDel("Aq");
  pair.cable->settle();
  EXPECT_EQ(pair.errors(), "");
  EXPECT_FALSE(pair.source.config->qsfpPlusControllerConfig("Aq"))
      << "the publisher applies the removal after its own send";

  own->generationIdIs(4242);
  pair.cable->settle();
  EXPECT_EQ(kept->generationId(), 4242U);
  EXPECT_EQ(pair.source.differences(pair.mirror), "");
}

// The publisher writes a child of its cell and then lets go of it, while the mirror enters its
// object for the child in its directory: the entity lives on at the mirror alone. The write is made
// as the link falls, so that it never leaves, or while no link stands; the child is the
// publisher's, or the mirror made it. The publisher keeps the entity until the next link has
// brought the write to the mirror's object, which the directory entry then brings back to it.
TEST(Reconnection,
     WriteToAChildThatThePublisherLetsGoOfWhileNoLinkStandsReachesTheMirrorThatKeepsIt) {
  for (bool const mirrorMadeIt : {false, true}) {
    for (bool const asTheLinkFalls : {true, false}) {
      SCOPED_TRACE(std::string(mirrorMadeIt ? "the mirror's child, " : "the publisher's child, ") +
                   (asTheLinkFalls ? "written as the link falls" : "written while no link stands"));
      Pair ends;
      if (mirrorMadeIt) {
        ends.mirror.config->qsfpPlusControllerConfigIs("Aq");
      } else {
        ends.source.config->qsfpPlusControllerConfigIs("Aq");
      }
      ends.cable->settle();
      auto written = ends.source.config->qsfpPlusControllerConfig("Aq");
      auto const kept = ends.mirror.config->qsfpPlusControllerConfig("Aq");
      ASSERT_TRUE(written && kept);

      if (asTheLinkFalls) written->generationIdIs(4242);
      ends.cable->a.link.reset();
      ends.cable.reset();
      if (!asTheLinkFalls) written->generationIdIs(4242);
      written = nullptr;
      ends.source.config->qsfpPlusControllerConfigDel("Aq");
      ends.mirror.allConfig->qsfpPlusControllerConfigIs(kept);
      ends.connect();

      EXPECT_EQ(ends.errors(), "");
      EXPECT_EQ(kept->generationId(), 4242U);
      auto const entered = ends.source.allConfig->qsfpPlusControllerConfig("Aq");
      ASSERT_TRUE(entered);
      EXPECT_EQ(entered->generationId(), 4242U);
      EXPECT_EQ(ends.source.differences(ends.mirror), "");
    }
  }
}

// The mirror takes a child that it made out of its cell and enters it in a directory while no link
// stands. The next link falls too, perhaps after the mirror has announced the orphan on it but
// before the publisher has had that: the mirror still names the orphan by its id on the first
// link, which the publisher knows, and so the link after takes it for the publisher's own entity,
// however far the link between got. Where the publisher had the mirror's write when that link
// fell, it writes over it while no link stands, and that later write stands: the mirror does not
// send its own again, which the publisher took under the mirror's id.
TEST(Reconnection, OrphanThatALinkBetweenAnnouncedKeepsItsIdentityOnTheNextLink) {
  bool rested = false;
  for (int steps = 1; !rested; ++steps) {
    SCOPED_TRACE("the link between cut after " + std::to_string(steps) + " steps");
    Pair ends;
    ends.mirror.config->qsfpPlusControllerConfigIs("Aq");
    ends.cable->settle();
    auto const own = ends.source.config->qsfpPlusControllerConfig("Aq");
    auto const kept = ends.mirror.config->qsfpPlusControllerConfig("Aq");
    ASSERT_TRUE(own && kept);

    ends.cable.reset();
    ends.mirror.config->qsfpPlusControllerConfigDel("Aq");
    ends.mirror.allConfig->qsfpPlusControllerConfigIs(kept);
    kept->generationIdIs(4242);
    rested = !ends.replaceLinkAndCut(steps, 16);
    ends.cable.reset();
    bool const hadIt = own->generationId() == 4242;
    if (hadIt) own->generationIdIs(5151);
    ends.connect();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.allConfig->qsfpPlusControllerConfig("Aq"), own)
        << "the publisher's entity and the mirror's are one";
    EXPECT_EQ(own->generationId(), hadIt ? 5151U : 4242U);
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
  }
}

// The mirror enters the publisher's child in a directory as the publisher lets go of the child and
// releases its id: the mirror has heard of the removal, and its host keeps its image. The
// publisher keeps the child until the mirror's acknowledgement of the removal, which comes ahead
// of the entry, and then drops the entry, which names what it released. The link falls at any
// point, perhaps before the release reaches the mirror, which would have it send the entry again:
// the next link's mount then says that the publisher dropped that record, and the entry arrives
// all the same.
TEST(Reconnection, EntryThatCrossedTheReleaseOfWhatItNamesReachesThePublisherOnTheNextLink) {
  bool rested = false;
  int dropsNamed = 0;
  for (int steps = 1; !rested; ++steps) {
    SCOPED_TRACE("the link cut after " + std::to_string(steps) + " steps");
    Pair ends;
    ends.source.config->cfp2ControllerConfigIs("Ck");
    ends.cable->settle();
    auto const kept = ends.mirror.config->cfp2ControllerConfig("Ck");
    ASSERT_TRUE(kept);

    ends.source.config->cfp2ControllerConfigDel("Ck");
    ends.cable->step(Plug::everything, 0);
    ends.mirror.allConfig->cfp2ControllerConfigIs(kept);
    rested = !ends.cut(steps, 16);
    ends.cable.reset();
    ends.connect();
    auto const mount = records(ends.cable->toB);
    dropsNamed += static_cast<int>(std::ranges::any_of(
        mount, [](Record const& each) { return each.id == 1 && each.attribute == 140; }));

    EXPECT_EQ(ends.errors(), "");
    EXPECT_FALSE(ends.mirror.config->cfp2ControllerConfig("Ck"));
    EXPECT_EQ(ends.mirror.allConfig->cfp2ControllerConfig("Ck"), kept);
    EXPECT_TRUE(ends.source.allConfig->cfp2ControllerConfig("Ck")) << "the mirror's entry arrived";
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
  }
  EXPECT_GT(dropsNamed, 0) << "no link fell after the publisher dropped the entry";
}

/// The publisher lets go of an entity with `letGo`, and keeps it until the mirror has acknowledged
/// that. The mirror's host, which keeps its image, makes a write that names it with `write` just
/// after that acknowledgement, and fills the output. The publisher releases the entity as the
/// acknowledgement arrives, and drops the write that comes behind it. The mirror has the release
/// and owes the write again, but its full output gives it no turn; then it has the publisher's
/// acknowledgement, which covers the dropped record, and the link falls. The next link comes.
void writeAcrossAReleaseAndFall(Pair& ends, QsfpPlusControllerConfig& ballast,
                                std::function<void()> const& letGo,
                                std::function<void()> const& write) {
  Cable& cable = *ends.cable;
  letGo();
  cable.step(Plug::everything, 0);
  write();
  fillOutput(ballast);
  cable.step(0, record(1, 133, u64(0)).size());
  cable.step(0, 4096);
  cable.step(Plug::everything, 0);

  ends.replaceLink();
  ends.cable->a.give(ends.cable->b.drain());
  std::string const first = ends.cable->a.drain();
  EXPECT_TRUE(std::ranges::any_of(records(first), [](Record const& each) {
    return each.id == 1 && each.attribute == 140;
  })) << "the publisher names no record that it dropped";
  ends.cable->b.give(first);
  ends.cable->settle();
  EXPECT_EQ(ends.errors(), "");
}

/// The publisher's children "Ck" and "Fk", and the mirror's copies of them once the link rests: the
/// first for a write, the second to fill the mirror's output.
std::pair<Kiv::Ptr<QsfpPlusControllerConfig>, Kiv::Ptr<QsfpPlusControllerConfig>> childAndBallast(
    Pair& ends) {
  ends.source.config->qsfpPlusControllerConfigIs("Ck");
  ends.source.config->qsfpPlusControllerConfigIs("Fk");
  ends.cable->settle();
  return {ends.mirror.config->qsfpPlusControllerConfig("Ck"),
          ends.mirror.config->qsfpPlusControllerConfig("Fk")};
}

// The mirror's write that crossed the release of what it names, and that it owes again, is noted
// as owed: only that note keeps it for the next link, which brings it to the publisher. The write
// is an entry of a directory that names a child of the publisher's, or a controller's reference
// to an orphan of the publisher's.
TEST(Reconnection, WriteOwedAgainAfterAReleaseSurvivesTheFallOfItsLink) {
  {
    SCOPED_TRACE("an entry naming a child");
    Pair ends;
    auto const [kept, ballast] = childAndBallast(ends);
    ASSERT_TRUE(kept && ballast);
    writeAcrossAReleaseAndFall(
        ends, *ballast, [&] { ends.source.config->qsfpPlusControllerConfigDel("Ck"); },
        [&] { ends.mirror.allConfig->qsfpPlusControllerConfigIs(kept); });

    EXPECT_EQ(ends.mirror.allConfig->qsfpPlusControllerConfig("Ck"), kept);
    EXPECT_TRUE(ends.source.allConfig->qsfpPlusControllerConfig("Ck")) << "the entry is lost";
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
  }
  // The controller that writes the reference is the publisher's, or one that the mirror made,
  // which the mirror announced and the publisher took as it stands.
  for (bool const mirrorMadeIt : {false, true}) {
    SCOPED_TRACE(mirrorMadeIt ? "a reference of the mirror's controller naming an orphan"
                              : "a reference naming an orphan");
    Pair ends;
    ends.source.config->cfp2ControllerConfigIs("Cr")->omekDescIs(
        Kiv::make<Hardware::OmekDesc>(Kiv::Name("Do")));
    (mirrorMadeIt ? ends.mirror : ends.source).config->cfp2ControllerConfigIs("Cs");
    ends.source.config->qsfpPlusControllerConfigIs("Fk");
    ends.cable->settle();
    auto const kept = ends.mirror.config->cfp2ControllerConfig("Cr")->omekDesc();
    auto const writer = ends.mirror.config->cfp2ControllerConfig("Cs");
    auto const ballast = ends.mirror.config->qsfpPlusControllerConfig("Fk");
    ASSERT_TRUE(kept && writer && ballast);
    writeAcrossAReleaseAndFall(
        ends, *ballast,
        [&] {
          // The publisher has written what the mirror is still to acknowledge, and so keeps the
          // orphan until it does.
          auto const holder = ends.source.config->cfp2ControllerConfig("Cr");
          holder->generationIdInc(1);
          holder->omekDescIs(nullptr);
        },
        [&] { writer->omekDescIs(kept); });

    EXPECT_EQ(writer->omekDesc(), kept);
    auto const there = ends.source.config->cfp2ControllerConfig("Cs")->omekDesc();
    EXPECT_TRUE(there && there->name() == Kiv::Name("Do")) << "the reference is lost";
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
  }
}

// The publisher points its controller away from the orphan descriptor that alone held a device,
// and releases the descriptor; as the mirror's acknowledgement of that arrives, it releases the
// device too. Just after that acknowledgement the mirror makes a descriptor of the device, points
// a controller at it and writes one of its parameters: the publisher drops the announcement, which
// names the device, and everything that names the descriptor. The mirror, once it has the release,
// announces the descriptor again, but its full output gives it no turn before the link falls. The
// next link brings the descriptor with the device, the parameter and the reference to it. The
// descriptor lies in the mirror's cell or in none; the controller is the publisher's or the
// mirror's.
TEST(Reconnection, DescriptorThatCrossedTheReleaseOfItsDeviceSurvivesTheFallOfItsLink) {
  for (bool const owned : {false, true}) {
    for (bool const mirrorMadeIt : {false, true}) {
      SCOPED_TRACE(std::string(owned ? "a descriptor of the cell" : "a descriptor of no cell") +
                   (mirrorMadeIt ? ", the mirror's controller" : ", the publisher's controller"));
      Pair ends;
      auto const holder = ends.source.config->qsfpPlusControllerConfigIs("Ap");
      holder->omekDescIs(Support::makeDescriptor("Ad", Kiv::make<Hardware::SmbusDevice>("Adev")));
      (mirrorMadeIt ? ends.mirror : ends.source).config->qsfpPlusControllerConfigIs("Bp");
      ends.source.config->qsfpPlusControllerConfigIs("Fk");
      ends.cable->settle();
      auto const device = ends.mirror.config->qsfpPlusControllerConfig("Ap")->omekDesc()->device();
      auto const port = ends.mirror.config->qsfpPlusControllerConfig("Bp");
      auto const ballast = ends.mirror.config->qsfpPlusControllerConfig("Fk");
      ASSERT_TRUE(device && port && ballast);
      Kiv::Ptr<Support::Descriptor> descriptor;
      writeAcrossAReleaseAndFall(
          ends, *ballast, [&] { holder->omekDescIs(nullptr); },
          [&] {
            descriptor = owned ? Support::descriptorIs(*ends.mirror.config, "Bd", device)
                               : Support::makeDescriptor("Bd", device);
            port->omekDescIs(descriptor);
            descriptor->addrSizeIs(Hardware::SmbusAddrSize(3));
          });

      EXPECT_EQ(port->omekDesc(), descriptor);
      auto const there = ends.source.config->qsfpPlusControllerConfig("Bp")->omekDesc();
      ASSERT_TRUE(there) << "the reference is lost";
      EXPECT_TRUE(there->device() && there->device()->name() == "Adev");
      EXPECT_EQ(there->addrSize(), Hardware::SmbusAddrSize(3));
      EXPECT_EQ(ends.source.differences(ends.mirror), "");
    }
  }
}

// The mirror writes to a child that the publisher lets go of, and so releases, just after its
// acknowledgement of the removal: the publisher drops the write. The mirror's host keeps the child
// and enters it in the directory, across the release or once the next link stands; the link falls
// after the publisher's acknowledgement that covers the dropped write. The child's announcement as
// the mirror's orphan carries the write.
TEST(Reconnection, WriteToAChildThatCrossedItsReleaseReachesThePublisherAfterTheFallOfItsLink) {
  for (bool const acrossTheRelease : {true, false}) {
    SCOPED_TRACE(acrossTheRelease ? "entered across the release" : "entered on the next link");
    Pair ends;
    auto const [kept, ballast] = childAndBallast(ends);
    ASSERT_TRUE(kept && ballast);
    writeAcrossAReleaseAndFall(
        ends, *ballast, [&] { ends.source.config->qsfpPlusControllerConfigDel("Ck"); },
        [&] {
          kept->generationIdIs(4242);
          if (acrossTheRelease) ends.mirror.allConfig->qsfpPlusControllerConfigIs(kept);
        });
    if (!acrossTheRelease) {
      ends.mirror.allConfig->qsfpPlusControllerConfigIs(kept);
      ends.cable->settle();
    }

    EXPECT_EQ(ends.errors(), "");
    auto const there = ends.source.allConfig->qsfpPlusControllerConfig("Ck");
    ASSERT_TRUE(there) << "the entry is lost";
    EXPECT_EQ(there->generationId(), 4242U) << "the write is lost";
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
  }
}

// A peer that plays the mirror mounts the directory, which brings the cell's controller as an
// orphan, and writes the controller just as the publisher lets go of it and releases the orphan's
// id: the publisher drops the write, and the link falls before the mirror hears of the release. On
// the next link, the publisher's answer to a count request that names the fallen link, and its
// mount for a request that names it, each come behind a record that names the write dropped, and
// count it as received: without that record, the count would say that the publisher took the
// write, and the mirror would not send it again. The same list comes before each: a real mirror
// asks for the count first, and either list alone would hide the lack of the other.
TEST(Reconnection, PublisherNamesTheWriteThatItDroppedBeforeItsCountAndItsMount) {
  constexpr std::int32_t operationalMode = 262;
  World source;
  source.allConfig->qsfpPlusControllerConfigIs(source.config->qsfpPlusControllerConfigIs("X"));
  std::uint64_t token = 0;
  {
    Plug fallen(Cable::smallest);
    source.publishOn(*fallen.link, Link::Access::readWrite);
    fallen.give(hello() + mountRequest("allConfig"));
    std::optional<std::uint64_t> controller;
    std::string const sent = fallen.drain();
    for (Record const& each : records(sent)) {
      if (each.id == 1 && each.attribute == 128) token = numberAt(each.payload, 4, 8);
      if (each.id == 1 && each.attribute == 136) {
        controller = entityIdAt(each.payload, each.payload.size() - 8);
      }
    }
    ASSERT_NE(token, 0U);
    ASSERT_TRUE(controller) << "the publisher did not announce the controller as an orphan";
    source.allConfig->qsfpPlusControllerConfigDel("X");
    source.config->qsfpPlusControllerConfigDel("X");
    // The mirror acknowledges all that it had, and the release follows.
    std::string const removal = fallen.drain();
    fallen.give(ack(recordsBesidesAcks(sent + removal).size()));
    ASSERT_TRUE(std::ranges::any_of(records(fallen.drain()), [&](Record const& each) {
      return each.id == 1 && each.attribute == 131 && each.payload == entityId(*controller);
    })) << "the publisher did not release the orphan";
    // The mirror's third record, behind its greeting and its request.
    fallen.give(record(*controller, operationalMode, u32(7)));
    fallen.drain();
    EXPECT_EQ(fallen.link->error(), "");
  }
  constexpr std::uint64_t written = 3;

  // The count request first, as a mirror sends it, and then the request for the directory.
  Plug next(Cable::smallest);
  source.publishOn(*next.link, Link::Access::readWrite);
  next.give(hello() + record(1, 141, u64(token)) +
            record(1, 129, text("allConfig") + u8(0) + u64(token)));
  std::vector<Record> const answered = records(next.drain());
  EXPECT_EQ(next.link->error(), "");
  auto const find = [&](auto from, std::int32_t attribute) {
    return std::find_if(from, answered.end(), [&](Record const& sent) {
      return sent.id == 1 && sent.attribute == attribute;
    });
  };
  auto const count = find(answered.begin(), 142);
  ASSERT_NE(count, answered.end()) << "no count";
  auto const mounted = find(count, 130);
  ASSERT_NE(mounted, answered.end()) << "no mount";
  EXPECT_EQ(count->payload, u64(token) + u64(written)) << "the count does not cover the write";
  EXPECT_TRUE(mounted->payload.ends_with(u64(written) + u8(1))) << "the mount does not count it";
  auto const namesTheWrite = [&](Record const& sent) {
    return sent.id == 1 && sent.attribute == 140 && sent.payload == u64(token) + u64(written);
  };
  EXPECT_TRUE(std::any_of(answered.begin(), count, namesTheWrite)) << "not named before the count";
  EXPECT_TRUE(std::any_of(count, mounted, namesTheWrite)) << "not named before the mount";
}

/// Watches a controller without keeping it alive: a dying entity detaches it.
struct Watch : QsfpPlusControllerConfig::Notifiee {};

// The directory brings a controller as the publisher's orphan. The link falls, and each end takes
// the controller out of its directory: the mirror's object of the fallen link keeps it alive for
// the publisher, which may still name it by its id there. The mirror's host enters it in the
// directory again, and the next link, which resumes the fallen one, brings it as the mirror's own
// orphan: that link has the controller now, and the object of the fallen link keeps it no more.
// Once the mirror's host lets go of it again, the mirror releases it, and it dies; kept, it would
// live on for as long as the thread keeps the fallen link.
TEST(Reconnection, OrphanThatTheMirrorAnnouncesOnTheNextLinkIsKeptForThePublisherNoLonger) {
  World source;
  World mirror;
  auto const connect = [&] {
    auto cable = std::make_unique<Cable>();
    source.publishOn(*cable->a.link, Link::Access::readWrite);
    cable->b.link->mirror("allConfig", mirror.allConfig);
    cable->settle();
    EXPECT_EQ(cable->a.link->error() + cable->b.link->error(), "");
    return cable;
  };
  source.allConfig->qsfpPlusControllerConfigIs(Kiv::make<QsfpPlusControllerConfig>(Kiv::Name("X")));
  auto cable = connect();
  auto const watch = Kiv::make<Watch>();
  watch->isWeakReferenceIs(true);
  watch->isRegisteredNotifieeIs(true);
  watch->notifierIs(mirror.allConfig->qsfpPlusControllerConfig("X"));
  ASSERT_TRUE(watch->notifier());
  cable.reset();
  source.allConfig->qsfpPlusControllerConfigDel("X");
  mirror.allConfig->qsfpPlusControllerConfigDel("X");
  ASSERT_TRUE(watch->notifier()) << "not kept for the publisher while no link stands";
  mirror.allConfig->qsfpPlusControllerConfigIs(watch->notifier());

  cable = connect();
  ASSERT_TRUE(source.allConfig->qsfpPlusControllerConfig("X")) << "the mirror's entry did not go";
  mirror.allConfig->qsfpPlusControllerConfigDel("X");
  cable->settle();
  EXPECT_FALSE(source.allConfig->qsfpPlusControllerConfig("X"));
  EXPECT_FALSE(watch->notifier()) << "the mirror still keeps the controller";
}

// The publisher takes a child that its directory lists out of its cell, and a new link on which
// the mirror asks for the directory alone, cut at each point in turn, brings the mirror the
// child's announcement as an orphan, and not the cell that no longer holds it. The mirror writes to
// its child, and the publisher makes a new child under the key. On the next link the key alone does
// not make the mirror's entity the new child: the fallen link named it as the publisher's orphan.
// The mirror's write reaches that orphan.
TEST(Reconnection, ChildThatAFallenLinkNamedAsThePeersOrphanIsNotTheNewChildUnderItsKey) {
  bool rested = false;
  for (int steps = 1; !rested; ++steps) {
    SCOPED_TRACE("the link cut after " + std::to_string(steps) + " steps");
    Pair ends;
    auto const [child, image] = childAtBothEnds(ends, true);
    ASSERT_TRUE(image);

    // The new link's mirror asks for the directory alone, and has not had the cell when it falls.
    replaceLinkAskingFor(ends, {allConfigRoot});
    ends.source.config->qsfpPlusControllerConfigDel("Bk");
    rested = !ends.cut(steps, 24);
    image->generationIdIs(4242);
    ends.replaceLink();
    auto const fresh = ends.source.config->qsfpPlusControllerConfigIs("Bk");
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
    EXPECT_NE(ends.mirror.config->qsfpPlusControllerConfig("Bk"), image);
    EXPECT_EQ(child->generationId(), 4242U);
    EXPECT_EQ(fresh->generationId(), 0U);
  }
}

/// The mirror writes to a child, and a link that asks for the directory alone replaces the one
/// that carried it. The mirror's host takes the child out of its cell, the publisher names the
/// child in its directory, and the mirror then asks for the cell too, each after some steps. For
/// every timing, `finish` brings the ends to rest and says whether the timing counts; where it
/// does, the write must have reached the publisher. Returns how many counted.
int forEachTimingOfACellAskedForLater(auto const& finish) {
  int counted = 0;
  for (int before = 0; before < 12; ++before) {
    for (int steps = 0; steps < 24; ++steps) {
      SCOPED_TRACE("the directory entry after " + std::to_string(before) +
                   " steps, and the cell asked for after " + std::to_string(steps) + " more");
      Pair ends;
      auto const child = ends.source.config->qsfpPlusControllerConfigIs("Bk");
      ends.cable->settle();
      // Nothing but the config holds the mirror's copy.
      ends.mirror.config->qsfpPlusControllerConfig("Bk")->generationIdIs(4242);

      replaceLinkAskingFor(ends, {allConfigRoot});
      ends.mirror.config->qsfpPlusControllerConfigDel("Bk");
      ends.cut(before, 16);
      ends.source.allConfig->qsfpPlusControllerConfigIs(child);
      ends.cut(steps, 16);
      askFor(ends, {configRoot, statusRoot, allStatusRoot});
      if (!finish(ends)) continue;
      ++counted;

      EXPECT_EQ(ends.errors(), "");
      EXPECT_EQ(ends.source.differences(ends.mirror), "");
      EXPECT_EQ(child->generationId(), 4242U) << "the write is lost";
    }
  }
  return counted;
}

// The mirror's write to a child is lost with its link, and its host lets go of the child, which
// lingers for the write. The next link asks for the directory first, which the publisher has made
// name the child: the publisher announces it as an orphan, and the mirror sends the write again
// under that id. Then the cell comes: the publisher announces the entity as the cell's child under
// the orphan's id, which crosses the mirror's removal of the child from its cell. The mirror keeps
// its object apart under that id, with the write, which the publisher took under the id.
TEST(Reconnection, WriteToAnOrphanThatComesIntoItsCellUnderItsIdReachesThePublisher) {
  forEachTimingOfACellAskedForLater([](Pair& ends) {
    ends.cable->settle();
    return true;
  });
}

/// Moves the link's bytes 16 at a time each way until the mirror has had the cell's mount and,
/// after it, the announcement of the child "Bk". False if the link came to rest first.
bool cutOnceTheCellAnnouncedTheChild(Pair& ends) {
  ends.cable->toB.clear();
  for (bool moved = true; moved; moved = ends.cable->step(16, 16)) {
    bool mounted = false;
    for (Record const& each : records(ends.cable->toB)) {
      if (each.id == 1 && each.attribute == 130 && each.payload.find("config") != std::string::npos)
        mounted = true;
      if (mounted && each.id != 1 && each.payload.find("Bk") != std::string::npos) return true;
    }
  }
  return false;
}

// The same, but the link falls as soon as the cell's announcement of the child, under the
// orphan's id, has reached the mirror: what the mirror noted under that id stays noted for the
// entity, and the next link, whose count says what the publisher took, sends again what it did
// not.
TEST(Reconnection, WriteToAnOrphanOutlivesALinkThatFallsOnceTheCellAnnouncedIt) {
  int const fell = forEachTimingOfACellAskedForLater([](Pair& ends) {
    if (!cutOnceTheCellAnnouncedTheChild(ends)) return false;
    ends.connect();
    return true;
  });
  EXPECT_GT(fell, 0) << "no link fell once the cell had announced the child";
}

// While no link stands, the mirror's host takes a child out of its cell and names it in the
// directory. The next link, which brings the directory alone, falls after the mirror has announced
// the child there as its orphan. The link after that brings the child in the cell again, named by
// its id on the first link, whose adapter the second took over, and crosses the child's removal:
// the mirror finds its entity by that id, and the two ends keep one.
TEST(Reconnection, ChildIsFoundByAnIdOfALinkWhoseAdapterALaterLinkTookOver) {
  bool rested = false;
  for (int steps = 1; !rested; ++steps) {
    SCOPED_TRACE("the second link cut after " + std::to_string(steps) + " steps");
    Pair ends;
    auto const [child, image] = childAtBothEnds(ends, false);
    ASSERT_TRUE(image);

    ends.cable.reset();
    ends.mirror.config->qsfpPlusControllerConfigDel("Bk");
    ends.mirror.allConfig->qsfpPlusControllerConfigIs(image);
    // The second link's mirror asks for the directory alone.
    replaceLinkAskingFor(ends, {allConfigRoot});
    rested = !ends.cut(steps, 24);
    ends.connect();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
    EXPECT_EQ(ends.mirror.allConfig->qsfpPlusControllerConfig("Bk"), image);
    EXPECT_EQ(ends.source.allConfig->qsfpPlusControllerConfig("Bk"), child);
    EXPECT_FALSE(ends.source.config->qsfpPlusControllerConfig("Bk"));
  }
}

// On a new link the publisher announces the mirror's children too. When the mirror takes one out of
// its cell and enters it in a directory, the publisher's copy dies and its id is released before
// the directory entry arrives. The publisher drops the entry, and the mirror sends it again, with
// the child as an orphan, once the release has reached it.
TEST(Reconnection, MirrorEntersAChildThatItMadeAndRemovedInADirectory) {
  for (bool const reconnect : {false, true}) {
    SCOPED_TRACE(reconnect ? "after a reconnection" : "on the first link");
    Pair ends;
    auto const group = ends.mirror.config->pymGroupControllerConfigIs("Bk");
    ends.cable->settle();
    if (reconnect) ends.connect();

    ends.mirror.config->pymGroupControllerConfigDel("Bk");
    ends.mirror.allConfig->pymGroupControllerConfigIs(group);
    ends.cable->settle();
    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
  }
}

// An orphan's adapter of a fallen link stays after a new link takes the orphan over, by its id
// there. The second link brings the directory alone, in which the mirror names a descriptor that
// a port of the cell names too, and so announces it; what the mirror then writes to it reaches the
// publisher there. The third link brings the cell alone, whose request names the first link, and
// the descriptor through the port, as the publisher writes over the mirror's value: the first
// link's adapter has nothing to send again, and the publisher's last write stands at both ends.
TEST(Reconnection, WriteOnTheLinkThatTookAnOrphanOverIsNotSentAgainForTheLinkBefore) {
  for (int steps = 0; steps < 40; ++steps) {
    SCOPED_TRACE("the publisher's write after " + std::to_string(steps) + " steps");
    Pair ends;
    auto const descriptor = Support::makeDescriptor("d");
    ends.source.config->sfpPlusControllerConfigIs("p1")->omekDescIs(descriptor);
    ends.cable->settle();
    auto const mirrored = ends.mirror.config->sfpPlusControllerConfig("p1")->omekDesc();
    ASSERT_TRUE(mirrored);

    replaceLinkAskingFor(ends, {allConfigRoot});
    ends.cable->settle();
    auto const entry = Kiv::make<QsfpPlusControllerConfig>(Kiv::Name("Bport"));
    entry->omekDescIs(mirrored);
    ends.mirror.allConfig->qsfpPlusControllerConfigIs(entry);
    ends.cable->settle();
    mirrored->readDelayIs(Hardware::delayShort);
    ends.cable->settle();
    ASSERT_EQ(ends.errors(), "");
    ASSERT_EQ(descriptor->readDelay(), Hardware::delayShort);

    replaceLinkAskingFor(ends, {configRoot});
    ends.cut(steps, 16);
    descriptor->readDelayIs(Hardware::delayLong);
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(descriptor->readDelay(), Hardware::delayLong);
    EXPECT_EQ(mirrored->readDelay(), Hardware::delayLong);
  }
}

// A new link names each orphan that the old one had by its id there, and the mirror keeps the
// entity it holds: what the host holds stays the mirror's, two orphans of one name stay two, and a
// change that the mirror made to one while no link stood reaches the publisher.
TEST(Reconnection, OrphansStayTheEntitiesThatTheMirrorHolds) {
  Pair ends;
  auto const& source = ends.source;
  for (char const* port : {"p1", "p2"}) {
    source.config->cfp2ControllerConfigIs(port)->omekDescIs(
        Kiv::make<Hardware::OmekDesc>(Kiv::Name("d")));
  }
  auto const entry = Kiv::make<QsfpPlusControllerConfig>(Kiv::Name("Bport"));
  entry->generationIdIs(1001);
  source.allConfig->qsfpPlusControllerConfigIs(entry);
  ends.cable->settle();
  auto const& mirror = ends.mirror;
  auto const first = mirror.config->cfp2ControllerConfig("p1")->omekDesc();
  auto const second = mirror.config->cfp2ControllerConfig("p2")->omekDesc();
  auto const mirrored = mirror.allConfig->qsfpPlusControllerConfig("Bport");
  ASSERT_TRUE(first && second && mirrored);
  ASSERT_NE(first, second);

  ends.replaceLink();
  mirrored->generationIdIs(2002);
  ends.cable->settle();

  EXPECT_EQ(ends.errors(), "");
  EXPECT_EQ(source.differences(mirror), "");
  EXPECT_EQ(mirror.config->cfp2ControllerConfig("p1")->omekDesc(), first);
  EXPECT_EQ(mirror.config->cfp2ControllerConfig("p2")->omekDesc(), second);
  EXPECT_EQ(mirror.allConfig->qsfpPlusControllerConfig("Bport"), mirrored);
  EXPECT_EQ(entry->generationId(), 2002U);
}

// On a new link both ends may announce one orphan at once: the publisher as its cell's first
// transfer brings a descriptor of a device that no collection owns, the mirror as it makes a
// descriptor of its own of that device. Wherever the first transfer stands when the mirror does,
// there stays one device at each end, the one that each held: where the announcements cross, the
// publisher's stands at both ends.
TEST(Reconnection, AnOrphanThatBothEndsAnnounceAtOnceStaysTheirs) {
  constexpr std::size_t piece = 48;
  for (int steps = 0; steps < 40; ++steps) {
    SCOPED_TRACE("the mirror writes after " + std::to_string(steps) + " steps");
    Pair ends;
    auto const& source = ends.source;
    auto const device = Kiv::make<Hardware::SmbusDevice>(Kiv::Name("dev"));
    Support::descriptorIs(*source.config, "Bd", device);
    ends.cable->settle();
    auto const mirrored = ends.mirror.config->omekDesc("Bd");
    ASSERT_TRUE(mirrored && mirrored->device());
    auto const itsDevice = mirrored->device();

    ends.replaceLink();
    for (int step = 0; step < steps; ++step) ends.cable->step(piece, piece);
    Support::descriptorIs(*ends.mirror.config, "Md", itsDevice);
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(source.differences(ends.mirror), "");
    auto const made = source.config->omekDesc("Md");
    EXPECT_TRUE(made && made->device() == device);
    EXPECT_EQ(ends.mirror.config->omekDesc("Bd")->device(), itsDevice);
  }
}

// A descriptor's device has no owner, and reaches the mirror as an orphan. Two links bring a
// descriptor of it through a port of the cell, the second by its id on the first. The third asks
// for the directory first, whose entry names another descriptor of the device: no request there
// has named a fallen link yet, so the device comes without its ids there, and the mirror makes it
// anew. Then the cell's request names both links, and the port's descriptor comes by its ids on
// them. What the mirror held under those ids was built from the device that it held before, not
// from the one that this link names, and no descriptor changes its device: the announcement makes
// another, whichever of the ids names the old one, or the two descriptors that share one device at
// the publisher would have two at the mirror.
TEST(Reconnection, DescriptorThatAFallenLinkBuiltFromAnotherDeviceIsNotTakenOver) {
  for (Link::Access const access : {Link::Access::readOnly, Link::Access::readWrite}) {
    SCOPED_TRACE(access == Link::Access::readOnly ? "read-only" : "read-write");
    World source;
    World mirror;
    auto const device = Kiv::make<Hardware::SmbusDevice>(Kiv::Name("dev"));
    source.config->sfpPlusControllerConfigIs("p")->omekDescIs(Support::makeDescriptor("d", device));
    auto const entry = Kiv::make<QsfpPlusControllerConfig>(Kiv::Name("q"));
    entry->omekDescIs(Support::makeDescriptor("e", device));
    source.allConfig->qsfpPlusControllerConfigIs(entry);

    std::unique_ptr<Cable> cable;
    auto const ask = [&](std::size_t root) {
      cable->b.link->mirror(World::rootNames.at(root), mirror.roots().at(root));
      cable->settle();
    };
    auto const replaceLink = [&] {
      cable = std::make_unique<Cable>();
      source.publishOn(*cable->a.link, access);
    };
    for (int link = 0; link < 2; ++link) {
      replaceLink();
      ask(configRoot);
    }
    auto const before = mirror.config->sfpPlusControllerConfig("p")->omekDesc();
    ASSERT_TRUE(before && before->device());
    replaceLink();
    ask(allConfigRoot);
    ask(configRoot);

    EXPECT_EQ(cable->a.link->error() + cable->b.link->error(), "");
    EXPECT_EQ(source.differences(mirror), "");
    auto const port = mirror.config->sfpPlusControllerConfig("p")->omekDesc();
    auto const listed = mirror.allConfig->qsfpPlusControllerConfig("q")->omekDesc();
    ASSERT_TRUE(port && listed);
    EXPECT_EQ(port->device(), listed->device());
  }
}

// The publisher writes an orphan that both ends hold and takes it out of its directory, and the
// link falls with both. On the next link only the mirror lists the orphan, and so only the mirror
// announces it. The publisher stays the arbiter of what both held, as it is of all that it sends
// on a new link: it announces the orphan itself, whole, and its write reaches the mirror, while the
// mirror's own writes reach the publisher.
TEST(Reconnection, PublishersWriteToAnOrphanThatOnlyTheMirrorAnnouncesOnTheNextLinkStays) {
  constexpr std::size_t piece = 48;
  for (int steps = 0; steps < 40; ++steps) {
    SCOPED_TRACE("the mirror writes after " + std::to_string(steps) + " steps");
    Pair ends;
    auto const& source = ends.source;
    auto const entry = Kiv::make<QsfpPlusControllerConfig>(Kiv::Name("Bport"));
    source.allConfig->qsfpPlusControllerConfigIs(entry);
    ends.cable->settle();
    auto const& mirror = ends.mirror;
    auto const mirrored = mirror.allConfig->qsfpPlusControllerConfig("Bport");
    ASSERT_TRUE(mirrored);

    entry->generationIdIs(5);
    source.allConfig->qsfpPlusControllerConfigDel("Bport");
    ends.replaceLink();
    for (int step = 0; step < steps; ++step) ends.cable->step(piece, piece);
    mirror.allConfig->qsfpPlusControllerConfigDel("Bport");
    mirror.allConfig->qsfpPlusControllerConfigIs(mirrored);
    mirrored->lpModeIs(1);
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(source.differences(mirror), "");
    EXPECT_EQ(mirror.allConfig->qsfpPlusControllerConfig("Bport"), mirrored);
    EXPECT_EQ(source.allConfig->qsfpPlusControllerConfig("Bport"), entry);
    EXPECT_EQ(mirrored->generationId(), 5U);
    EXPECT_EQ(entry->lpMode(), U1(1));
  }
}

// One end writes to an orphan that the other made and lists in its directory, and the link falls
// with the write. While no link stands, the maker takes the orphan out of its directory, and its
// host keeps it. On the next link the writer has the entry taken out too, and so lets go of the
// orphan, which the maker does not announce again: the writer announces it itself, and its write
// reaches the maker's object, wherever in the new link's first transfer the removal arrives.
TEST(Reconnection, WriteToAnOrphanThatTheWriterLetsGoOfOnTheNextLinkReachesTheMakerThatKeepsIt) {
  constexpr std::size_t piece = 48;
  for (bool const mirrorWrites : {false, true}) {
    for (int steps = 0; steps < 40; ++steps) {
      SCOPED_TRACE(std::string(mirrorWrites ? "the mirror" : "the publisher") +
                   " writes, and the new link moves " + std::to_string(steps) + " steps first");
      Pair ends;
      World const& maker = mirrorWrites ? ends.source : ends.mirror;
      World const& writer = mirrorWrites ? ends.mirror : ends.source;
      auto const own = Kiv::make<QsfpPlusControllerConfig>(Kiv::Name("Bport"));
      maker.allConfig->qsfpPlusControllerConfigIs(own);
      ends.cable->settle();
      auto image = writer.allConfig->qsfpPlusControllerConfig("Bport");
      ASSERT_TRUE(image);

      image->generationIdIs(4242);
      image = nullptr;
      ends.replaceLink();
      maker.allConfig->qsfpPlusControllerConfigDel("Bport");
      ends.cut(steps, piece);
      ends.cable->settle();

      EXPECT_EQ(ends.errors(), "");
      EXPECT_EQ(ends.source.differences(ends.mirror), "");
      EXPECT_FALSE(writer.allConfig->qsfpPlusControllerConfig("Bport"));
      EXPECT_EQ(own->generationId(), 4242U);
    }
  }
}

// The same, where the writer takes the orphan out of its directory and lets go of it at once,
// while the link stands: its write and the removal are written out, and the link falls before
// they arrive. The peer acknowledges what the writer writes of the orphan, so the writer keeps it
// until the peer has, and the link that fell leaves the write noted, and the writer announces the
// orphan on the next link with it; so it is where the peer's orphan is left only to the link,
// which lets go of it as it falls. The publisher notes nothing of its own orphan, which a new link
// would restate, but it is not there to restate: it announces it whole instead.
TEST(Reconnection, WriteToAnOrphanThatTheWriterLetsGoOfAsTheLinkFallsReachesTheEndThatKeepsIt) {
  struct Case {
    char const* name;
    bool mirrorMakes;
    bool mirrorWrites;
  };
  for (Case const& each : {Case{"the publisher writes the mirror's orphan", true, false},
                           Case{"the mirror writes the publisher's orphan", false, true},
                           Case{"the mirror writes its own orphan", true, true},
                           Case{"the publisher writes its own orphan", false, false}}) {
    SCOPED_TRACE(each.name);
    Pair ends;
    World const& maker = each.mirrorMakes ? ends.mirror : ends.source;
    World const& writer = each.mirrorWrites ? ends.mirror : ends.source;
    World const& keeper = each.mirrorMakes != each.mirrorWrites ? maker
                          : each.mirrorWrites                   ? ends.source
                                                                : ends.mirror;
    auto made = Kiv::make<QsfpPlusControllerConfig>(Kiv::Name("Bport"));
    maker.allConfig->qsfpPlusControllerConfigIs(made);
    ends.cable->settle();
    made = nullptr;
    auto written = writer.allConfig->qsfpPlusControllerConfig("Bport");
    auto const kept = keeper.allConfig->qsfpPlusControllerConfig("Bport");
    ASSERT_TRUE(written && kept);

    written->generationIdIs(4242);
    writer.allConfig->qsfpPlusControllerConfigDel("Bport");
    written = nullptr;
    ends.replaceLink();
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
    EXPECT_FALSE(keeper.allConfig->qsfpPlusControllerConfig("Bport"));
    EXPECT_EQ(kept->generationId(), 4242U);
  }
}

/// When an end writes to an orphan that nothing on the next link brings: as the link falls, so
/// that the write is out but unacknowledged; while no link stands; or once the next link mounts.
enum class Timing { asTheLinkFalls, beforeTheMount, afterTheMount };
struct OrphanWriteCase {
  char const* name;
  bool mirrorWrites;
  Timing timing;
};
OrphanWriteCase const writesToAnOrphanThatNothingBrings[] = {
    {"the mirror writes as the link falls", true, Timing::asTheLinkFalls},
    {"the publisher writes as the link falls", false, Timing::asTheLinkFalls},
    {"the mirror writes before the mount", true, Timing::beforeTheMount},
    {"the publisher writes before the mount", false, Timing::beforeTheMount},
    {"the mirror writes after the mount", true, Timing::afterTheMount},
    {"the publisher writes after the mount", false, Timing::afterTheMount},
};

// The publisher names a descriptor that no cell owns from a controller, and the descriptor comes
// to the mirror as the publisher's orphan. Then the controller names it no more, while both hosts
// hold it still: the link falls, and the next link, which resumes the fallen one's lineage, has
// nothing that brings the orphan. One end writes to the descriptor as the link falls, before the
// new link's mount or after it. The end notes the write for the fallen link and announces the
// orphan on the new link at once, with what it owes, so the write reaches the other end's object
// before the links rest.
TEST(Reconnection, WriteToAnOrphanThatNothingOnTheNewLinkNamesReachesThePeerBeforeTheLinksRest) {
  for (OrphanWriteCase const& each : writesToAnOrphanThatNothingBrings) {
    SCOPED_TRACE(each.name);
    Pair ends;
    auto const descriptor = Support::makeDescriptor("d");
    auto const port = ends.source.config->sfpPlusControllerConfigIs("p1");
    port->omekDescIs(descriptor);
    ends.cable->settle();
    auto const mirrored = ends.mirror.config->sfpPlusControllerConfig("p1")->omekDesc();
    ASSERT_TRUE(mirrored);
    port->omekDescIs(nullptr);
    ends.cable->settle();
    ASSERT_FALSE(ends.mirror.config->sfpPlusControllerConfig("p1")->omekDesc());

    auto const& written = each.mirrorWrites ? mirrored : descriptor;
    auto const& other = each.mirrorWrites ? descriptor : mirrored;
    ASSERT_NE(other->readDelay(), Hardware::delayShort);
    if (each.timing == Timing::asTheLinkFalls) written->readDelayIs(Hardware::delayShort);
    ends.replaceLink();
    if (each.timing == Timing::beforeTheMount) written->readDelayIs(Hardware::delayShort);
    ends.cable->settle();
    if (each.timing == Timing::afterTheMount) {
      written->readDelayIs(Hardware::delayShort);
      ends.cable->settle();
    }

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
    EXPECT_EQ(other->readDelay(), Hardware::delayShort);
  }
}

// So too where the write is to a member of the orphan alone. The publisher lists a group that no
// cell owns, with a member, in its directory, and takes it out again while both hosts hold it:
// the group is the publisher's orphan, and the member came over the fallen link with it. The next
// link resumes the fallen one's lineage and has nothing that brings the group. One end writes to
// the member and to nothing else, as the link falls, before the new link's mount or after it. The
// member's notes go with the group: as the link falls or before the mount, the end finds them
// under the group as the new link takes the fallen one's over; after it, the write itself brings
// the group onto the new link at once. Either way the write reaches the other end's member before
// the links rest.
TEST(Reconnection,
     WriteToAMemberOfAnOrphanThatNothingOnTheNewLinkNamesReachesThePeerBeforeTheLinksRest) {
  for (OrphanWriteCase const& each : writesToAnOrphanThatNothingBrings) {
    SCOPED_TRACE(each.name);
    Pair ends;
    auto const group = pymGroupControllerStatusFactory("g");
    auto const member = group->pymControllerStatusIs("m");
    ends.source.allStatus->pymGroupControllerStatusIs(group);
    ends.cable->settle();
    auto const mirroredGroup = ends.mirror.allStatus->pymGroupControllerStatus("g");
    ASSERT_TRUE(mirroredGroup);
    auto const mirrored = mirroredGroup->pymControllerStatus("m");
    ASSERT_TRUE(mirrored);
    ends.source.allStatus->pymGroupControllerStatusDel("g");
    ends.cable->settle();
    ASSERT_FALSE(ends.mirror.allStatus->pymGroupControllerStatus("g"));
    ASSERT_EQ(mirroredGroup->pymControllerStatus("m"), mirrored);

    auto const& written = each.mirrorWrites ? mirrored : member;
    auto const& other = each.mirrorWrites ? member : mirrored;
    ASSERT_NE(other->id1(), U1(1));
    if (each.timing == Timing::asTheLinkFalls) written->id1Is(1);
    ends.replaceLink();
    if (each.timing == Timing::beforeTheMount) written->id1Is(1);
    ends.cable->settle();
    if (each.timing == Timing::afterTheMount) {
      written->id1Is(1);
      ends.cable->settle();
    }

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
    EXPECT_EQ(other->id1(), U1(1));
  }
}

// On a new link the publisher's first transfer brings an orphan that both ends held, and the mirror
// lists it again and writes it meanwhile. Where the two announcements cross, the publisher drops
// what came under the mirror's id, and the link falls before the mirror hears of the crossing: the
// publisher's count names those records as dropped, and the next link brings the write.
TEST(Reconnection, WriteThatThePublisherDroppedUnderTheMirrorsIdOfACrossedOrphanGoesAgain) {
  constexpr std::size_t piece = 48;
  for (int steps = 0; steps < 40; ++steps) {
    SCOPED_TRACE("the mirror writes after " + std::to_string(steps) + " steps");
    Pair ends;
    World const& source = ends.source;
    World const& mirror = ends.mirror;
    auto const entry = Kiv::make<QsfpPlusControllerConfig>(Kiv::Name("Bport"));
    source.allConfig->qsfpPlusControllerConfigIs(entry);
    ends.cable->settle();
    auto const mirrored = mirror.allConfig->qsfpPlusControllerConfig("Bport");
    ASSERT_TRUE(mirrored);

    ends.replaceLink();
    for (int step = 0; step < steps; ++step) ends.cable->step(piece, piece);
    mirror.allConfig->qsfpPlusControllerConfigDel("Bport");
    mirror.allConfig->qsfpPlusControllerConfigIs(mirrored);
    mirrored->generationIdIs(4242);
    while (ends.cable->step(0, Plug::everything)) {
    }
    ends.replaceLink();
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(source.differences(mirror), "");
    EXPECT_EQ(entry->generationId(), 4242U);
  }
}

// The publisher writes to a child and takes it out of its owner, as the link falls with both or
// once the next link has begun, and lets go of it or keeps it. The mirror's host holds the child:
// the next link, which no longer brings it with its cell, announces it as an orphan, whole, by its
// id on the fallen link, and the write reaches the mirror's object. The next link's requests may
// have named the fallen link's lineage before the last of them lets the publisher mount anything,
// and so write: the child waits for that, wherever in the first steps the publisher takes it out.
TEST(Reconnection, WriteToAChildThatThePublisherTakesOutAroundAFallReachesTheMirrorsObject) {
  constexpr std::size_t piece = 16;
  for (bool const keeps : {false, true}) {
    for (int steps = -1; steps < 24; ++steps) {
      SCOPED_TRACE(std::string(keeps ? "the publisher keeps the child; " : "") +
                   (steps < 0 ? std::string("taken out as the link falls")
                              : "the new link moves " + std::to_string(steps) + " steps first"));
      Pair ends;
      auto child = ends.source.config->sfpPlusControllerConfigIs("p");
      ends.cable->settle();
      auto const kept = ends.mirror.config->sfpPlusControllerConfig("p");
      ASSERT_TRUE(kept);

      child->generationIdIs(4242);
      auto const takeOut = [&] {
        ends.source.config->sfpPlusControllerConfigDel("p");
        if (!keeps) child = nullptr;
      };
      if (steps < 0) takeOut();
      ends.replaceLinkAndCut(std::max(steps, 0), piece);
      if (steps >= 0) takeOut();
      ends.cable->settle();

      EXPECT_EQ(ends.errors(), "");
      EXPECT_EQ(ends.source.differences(ends.mirror), "");
      EXPECT_FALSE(ends.mirror.config->sfpPlusControllerConfig("p"));
      EXPECT_EQ(kept->generationId(), 4242U);
    }
  }
}

// The same along a chain, where the end that writes the child and takes it out mirrors it from the
// first end and publishes it to the last, and the far link falls: the middle end keeps what it
// wrote to the child for the last end as the first end does for its mirror, though it mirrors the
// child itself too.
TEST(Reconnection, WriteToAChildThatTheMiddleEndTakesOutAroundAFarFallReachesTheLastEndsObject) {
  constexpr std::size_t piece = 16;
  for (bool const keeps : {false, true}) {
    for (int steps = -1; steps < 24; ++steps) {
      SCOPED_TRACE(std::string(keeps ? "the middle end keeps the child; " : "") +
                   (steps < 0
                        ? std::string("taken out as the far link falls")
                        : "the new far link moves " + std::to_string(steps) + " steps first"));
      Chain chain;
      auto const first = chain.ends[0].config->sfpPlusControllerConfigIs("p");
      chain.settle();
      auto child = chain.ends[1].config->sfpPlusControllerConfig("p");
      auto const kept = chain.ends[2].config->sfpPlusControllerConfig("p");
      ASSERT_TRUE(child && kept);

      child->generationIdIs(4242);
      auto const takeOut = [&] {
        chain.ends[1].config->sfpPlusControllerConfigDel("p");
        if (!keeps) child = nullptr;
      };
      if (steps < 0) takeOut();
      chain.connect(1);
      for (int step = 0; step < steps; ++step) chain.hops[1]->step(piece, piece);
      if (steps >= 0) takeOut();
      chain.settle();

      EXPECT_EQ(chain.disagreements(), "");
      EXPECT_EQ(first->generationId(), 4242U);
      EXPECT_EQ(kept->generationId(), 4242U);
    }
  }
}

// The mirror makes an entity and names it in its directory: the entity is news to the publisher,
// and the mirror owes every member of its text map until the first send of the entity is done. The
// link falls while that send is under way, in a long text, once members of the map have gone and
// the publisher may have acknowledged them. Then the publisher writes one of those, with no link
// standing. A member that went out is no news still to go, though its note is forgotten once
// acknowledged, and the mirror does not send it again over the publisher's write; one that did not
// go is, and the next link brings it.
TEST(Reconnection, MemberThatTheFirstSendOfTheMirrorsEntityCarriedDoesNotGoAgainOverALaterWrite) {
  constexpr std::size_t piece = 4096;
  constexpr std::size_t longText = 200'000;
  for (int steps = 0; steps < 60; ++steps) {
    SCOPED_TRACE("the link falls after " + std::to_string(steps) + " steps");
    Pair ends;
    auto const own = Kiv::make<MboControllerConfig>(Kiv::Name("Bm"));
    for (unsigned key = 0; key < 4; ++key) own->linkIs(key, Kiv::String8(std::string(key, 'x')));
    // A text in pieces, during which the publisher acknowledges what came before it.
    own->linkIs(4, Kiv::String8(std::string(longText, 'y')));
    ends.mirror.allConfig->mboControllerConfigIs(own);
    if (!ends.cut(steps, piece)) continue;
    auto const image = ends.source.allConfig->mboControllerConfig("Bm");
    bool const hasFirst = image && image->linkColl()[0U];
    ends.replaceLink();
    if (hasFirst) image->linkIs(0, Kiv::String8("later"));
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
    if (hasFirst) {
      EXPECT_EQ(own->link(0), Kiv::String8("later"));
    }
    EXPECT_EQ(own->link(3), Kiv::String8("xxx"));
  }
}

// The mirror makes a child in the publisher's cell, untouched, while the first send of another,
// which holds a long text, keeps its output busy. The untouched child is news to the publisher,
// and the mirror announced it, so its first send restates what the publisher has. The publisher
// writes a member of its map before that send begins; the mirror takes the value, which is the
// publisher's, and the send carries it on. The link falls before the publisher has had the send,
// and the publisher writes the member again. The mirror has nothing of its own to send again for
// that member, and the publisher's later write stands.
TEST(Reconnection,
     MemberThatThePublisherSetBeforeTheFirstSendOfTheMirrorsChildIsNotTheMirrorsWrite) {
  constexpr std::size_t piece = 4096;
  constexpr std::size_t longText = 200'000;
  for (int steps = 0; steps < 80; ++steps) {
    SCOPED_TRACE("the link falls after " + std::to_string(steps) + " steps");
    Pair ends;
    ends.mirror.config->pymGroupControllerConfigIs("Ba")->linkIs(
        0, Kiv::String8(std::string(longText, 'y')));
    ends.mirror.config->pymGroupControllerConfigIs("Bg");
    Kiv::Ptr<PymGroupControllerConfig> image;
    bool moved = true;
    for (int step = 0; step < steps && moved; ++step) {
      moved = ends.cable->step(piece, piece);
      if (!image && (image = ends.source.config->pymGroupControllerConfig("Bg"))) {
        image->linkIs(3, Kiv::String8("theirs"));
      }
    }
    if (!moved || !image) continue;
    ends.replaceLink();
    image->linkIs(3, Kiv::String8("later"));
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
    EXPECT_EQ(image->link(3), Kiv::String8("later"));
  }
}

// The publisher writes to the mirror's orphan, and the link falls with the write. The next link
// brings the orphan whole, and with it the write. Then the mirror writes the orphan while the
// publisher lets go of it: the publisher releases it, and announces nothing again, since the new
// link has had all that the fallen one left. The mirror keeps its write.
TEST(Reconnection, OrphanThatTheNextLinkBroughtWholeIsNotAnnouncedAgainWhenTheWriterLetsGoOfIt) {
  Pair ends;
  auto const own = Kiv::make<QsfpPlusControllerConfig>(Kiv::Name("Bport"));
  ends.mirror.allConfig->qsfpPlusControllerConfigIs(own);
  ends.cable->settle();
  auto image = ends.source.allConfig->qsfpPlusControllerConfig("Bport");
  ASSERT_TRUE(image);
  image->generationIdIs(5);
  ends.replaceLink();
  ends.cable->settle();
  ASSERT_EQ(own->generationId(), 5U);

  own->lpModeIs(1);
  image = nullptr;
  ends.source.allConfig->qsfpPlusControllerConfigDel("Bport");
  ends.cable->settle();

  EXPECT_EQ(ends.errors(), "");
  EXPECT_EQ(ends.source.differences(ends.mirror), "");
  EXPECT_EQ(own->lpMode(), U1(1));
}

// The publisher takes a child out of its cell while its directory keeps it, and the mirror, which
// still has it in its cell, writes to it; the link falls with both. On the next link the publisher
// announces the orphan with its id on the fallen link, and the mirror, whose cell the new link
// empties, finds its own object by that id rather than make another. The write reaches the
// publisher's orphan, and the mirror keeps one object for the entity, wherever in the new link's
// first transfer the removal arrives. So too where the publisher has made another child under the
// key meanwhile: its announcement names no id that the fallen link had, so the mirror's object is
// not that one, and the write does not land on it by its key.
TEST(Reconnection, ChildThatThePublisherLetGoOfWhileTheLinkFellStaysOneEntityWithItsOrphan) {
  constexpr std::size_t piece = 48;
  for (bool const makesAnother : {false, true}) {
    for (int steps = 0; steps < 40; ++steps) {
      SCOPED_TRACE(std::string(makesAnother ? "another child under the key; " : "") +
                   "the new link moves " + std::to_string(steps) + " steps first");
      Pair ends;
      auto const kept = ends.source.config->sfpPlusControllerConfigIs("Sport");
      ends.source.allConfig->sfpPlusControllerConfigIs(kept);
      ends.cable->settle();
      auto const written = ends.mirror.config->sfpPlusControllerConfig("Sport");
      ASSERT_TRUE(written);

      written->generationIdIs(4242);
      ends.source.config->sfpPlusControllerConfigDel("Sport");
      auto const another =
          makesAnother ? ends.source.config->sfpPlusControllerConfigIs("Sport") : nullptr;
      ends.replaceLink();
      ends.cut(steps, piece);
      ends.cable->settle();

      EXPECT_EQ(ends.errors(), "");
      EXPECT_EQ(ends.source.differences(ends.mirror), "");
      EXPECT_EQ(kept->generationId(), 4242U);
      EXPECT_EQ(ends.mirror.allConfig->sfpPlusControllerConfig("Sport"), written);
      if (another) {
        EXPECT_NE(another->generationId(), 4242U);
        EXPECT_NE(ends.mirror.config->sfpPlusControllerConfig("Sport"), written);
      }
    }
  }
}

// Where the publisher has let go of the lineage of a fallen link, as it does of the oldest once
// others come, its mount says that it knows the link no more, and its child's announcement names no
// id there: the mirror's child under the key is taken for the announced one, by its key, as before
// the publisher kept any ids. The mirror's write reaches the publisher's child. Each row lets other
// links come and go first, some carrying a child and some nothing, as far as the mirror still keeps
// the fallen link's lineage itself.
TEST(Reconnection, ChildOfALineageThatThePublisherLetGoOfIsStillFoundByItsKey) {
  struct Case {
    int withChild;
    int empty;
  };
  for (Case const row : {Case{3, 0}, Case{5, 3}, Case{6, 2}, Case{7, 0}}) {
    SCOPED_TRACE(std::to_string(row.withChild) + " other links with a child and " +
                 std::to_string(row.empty) + " with nothing come and go first");
    Pair ends;
    auto const kept = ends.source.config->sfpPlusControllerConfigIs("Sport");
    ends.cable->settle();
    auto const written = ends.mirror.config->sfpPlusControllerConfig("Sport");
    ASSERT_TRUE(written);
    written->generationIdIs(4242);
    ends.cable->a.link.reset();
    ends.cable.reset();
    std::vector<std::unique_ptr<Pair>> more;
    for (int i = 0; i < row.withChild + row.empty; ++i) {
      more.push_back(std::make_unique<Pair>());
      if (i < row.withChild) {
        more.back()->source.config->sfpPlusControllerConfigIs("X");
        more.back()->cable->settle();
      }
      more.back()->cable.reset();
    }
    ends.connect();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(kept->generationId(), 4242U);
    EXPECT_EQ(ends.mirror.config->sfpPlusControllerConfig("Sport"), written);
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
  }
}

// The mirror's child was its own orphan on another fallen link, where only its directory lay:
// what the publisher names of the child is its id as a child, so an announcement that names
// nothing of that other link says nothing of it. The child stays the mirror's object in its cell.
TEST(Reconnection, ChildThatWasTheMirrorsOrphanOnAnotherFallenLinkStaysItsChild) {
  World source;
  World mirror;
  auto one = std::make_unique<Cable>();
  auto two = std::make_unique<Cable>();
  one->a.link->publish("config", source.config, Link::Access::readWrite);
  one->b.link->mirror("config", mirror.config);
  two->a.link->publish("allConfig", source.allConfig, Link::Access::readWrite);
  two->b.link->mirror("allConfig", mirror.allConfig);
  auto const kept = source.config->sfpPlusControllerConfigIs("Sport");
  one->settle();
  two->settle();
  auto const written = mirror.config->sfpPlusControllerConfig("Sport");
  ASSERT_TRUE(written);
  mirror.allConfig->sfpPlusControllerConfigIs(written);
  one->settle();
  two->settle();
  written->generationIdIs(4242);
  two.reset();
  one.reset();
  auto const three = std::make_unique<Cable>();
  source.publishOn(*three->a.link, Link::Access::readWrite);
  mirror.mirrorOn(*three->b.link);
  three->settle();

  EXPECT_EQ(three->a.link->error() + three->b.link->error(), "");
  EXPECT_EQ(kept->generationId(), 4242U);
  EXPECT_EQ(mirror.config->sfpPlusControllerConfig("Sport"), written);
  EXPECT_EQ(source.differences(mirror), "");
}

// While no link stands, the publisher takes its child out of the cell, keeps it in its directory,
// and makes another under the same key. Links that carry the directory alone bring the old child
// as the publisher's orphan, which the mirror takes for its child by the id that the first link
// gave it; the mirror's child stays in its cell, since the cell is not on those links. The next
// link brings the cell, whose lineage is the first link's, and the new child there, which names
// no id of it. The mirror's child had one on that link, which the publisher knows: the new child
// is another entity, not the old one under its key, and each of the mirror's writes reaches the
// publisher's object that it wrote to.
TEST(Reconnection, NewChildUnderTheKeyOfOneThatThePublisherKeptApartIsAnotherEntityAtTheMirror) {
  for (bool const madeFirst : {true, false}) {
    for (int const directoryLinks : {1, 2}) {
      SCOPED_TRACE(std::string(madeFirst ? "made before" : "made after") + " " +
                   std::to_string(directoryLinks) + " links with the directory alone");
      Pair ends;
      auto const kept = ends.source.config->qsfpPlusControllerConfigIs("k");
      ends.cable->settle();
      auto const mirrors = ends.mirror.config->qsfpPlusControllerConfig("k");
      ASSERT_TRUE(mirrors);
      ends.cable.reset();
      ends.source.config->qsfpPlusControllerConfigDel("k");
      ends.source.allConfig->qsfpPlusControllerConfigIs(kept);
      Kiv::Ptr<QsfpPlusControllerConfig> made;
      if (madeFirst) made = ends.source.config->qsfpPlusControllerConfigIs("k");
      for (int link = 0; link < directoryLinks; ++link) {
        replaceLinkAskingFor(ends, {allConfigRoot});
        ends.cable->settle();
        ends.cable.reset();
      }
      if (!madeFirst) made = ends.source.config->qsfpPlusControllerConfigIs("k");
      replaceLinkAskingFor(ends, {configRoot});
      ends.cable->settle();
      askFor(ends, {statusRoot, allConfigRoot, allStatusRoot});
      ends.cable->settle();

      EXPECT_EQ(ends.errors(), "");
      auto const underTheKey = ends.mirror.config->qsfpPlusControllerConfig("k");
      ASSERT_TRUE(underTheKey);
      EXPECT_NE(underTheKey, mirrors) << "the mirror took its old child for the new one";
      EXPECT_EQ(ends.mirror.allConfig->qsfpPlusControllerConfig("k"), mirrors);
      underTheKey->generationIdIs(7);
      mirrors->generationIdIs(9);
      ends.cable->settle();
      EXPECT_EQ(ends.errors(), "");
      EXPECT_EQ(made->generationId(), 7U);
      EXPECT_EQ(kept->generationId(), 9U);
      EXPECT_EQ(ends.source.differences(ends.mirror), "");
    }
  }
}

// The publisher lists a group in its directory, with a member, and lets go of the group while
// its host keeps the member; the mirror's host keeps its image of the group, member and all. Once
// the release has come, the group is the mirror's own, with the member in it, while the
// publisher's member lies in no group. The mirror's host lists its group again, and the group
// keeps its member at both ends: the publisher makes another under the key, since its own cannot
// enter an owner. So it is on the link that stands, where the member's id still joins the two
// members until then. And so it must be where that link falls with a write of the publisher's to
// the member unacknowledged, so that the next link has the member as the publisher's orphan, named
// by its id on the fallen link: that orphan is another entity than the mirror's member, and does
// not take it out of the group, whether the mirror lists the group before the next link comes or
// once it has brought the orphan.
TEST(Reconnection, MemberOfAGroupThatThePublisherReleasedStaysInTheMirrorsGroup) {
  enum class Listed { onTheSameLink, whileNoLinkStands, onceTheOrphanCame };
  for (Listed const listed :
       {Listed::onTheSameLink, Listed::whileNoLinkStands, Listed::onceTheOrphanCame}) {
    SCOPED_TRACE(listed == Listed::onTheSameLink       ? "listed on the same link"
                 : listed == Listed::whileNoLinkStands ? "listed while no link stands"
                                                       : "listed once the orphan came");
    Pair ends;
    auto group = pymGroupControllerStatusFactory("g");
    ends.source.allStatus->pymGroupControllerStatusIs(group);
    auto const member = group->pymControllerStatusIs("m");
    ends.cable->settle();
    auto const image = ends.mirror.allStatus->pymGroupControllerStatus("g");
    ASSERT_TRUE(image);
    auto const imagesMember = image->pymControllerStatus("m");
    ASSERT_TRUE(imagesMember);

    ends.source.allStatus->pymGroupControllerStatusDel("g");
    group = nullptr;
    ends.cable->settle();
    ASSERT_EQ(ends.errors(), "");
    ASSERT_EQ(ends.mirror.allStatus->pymGroupControllerStatus("g"), nullptr);
    ASSERT_EQ(image->pymControllerStatus("m"), imagesMember);
    member->id0Is(U1(1));
    if (listed == Listed::onTheSameLink) {
      ends.cable->settle();
      EXPECT_EQ(imagesMember->id0(), U1(1));
      ends.mirror.allStatus->pymGroupControllerStatusIs(image);
      ends.cable->settle();
    } else {
      ends.cable->a.pump();
      ends.cable.reset();
      if (listed == Listed::whileNoLinkStands)
        ends.mirror.allStatus->pymGroupControllerStatusIs(image);
      ends.connect();
      if (listed == Listed::onceTheOrphanCame) {
        ends.mirror.allStatus->pymGroupControllerStatusIs(image);
        ends.cable->settle();
      }
    }

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(image->pymControllerStatus("m"), imagesMember) << "the mirror's listing was undone";
    auto const published = ends.source.allStatus->pymGroupControllerStatus("g");
    ASSERT_TRUE(published);
    EXPECT_TRUE(published->pymControllerStatus("m"));
    EXPECT_NE(published->pymControllerStatus("m"), member);
    EXPECT_EQ(member->pymGroupControllerStatus(), nullptr);
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
  }
}

// A mirror that may only read has nothing of its own to send again. Its host writes to a child
// while no link stands, which nothing refuses then; the next link lets it only read too, and brings
// the publisher's value, which stands at both ends, without the mirror refusing its own link.
TEST(Reconnection, WhatAMirrorThatOnlyReadsWroteWhileNoLinkStoodIsNotSentAgain) {
  World source;
  World mirror;
  auto cable = std::make_unique<Cable>();
  source.publishOn(*cable->a.link);
  mirror.mirrorOn(*cable->b.link);
  auto const publishers = source.config->sfpPlusControllerConfigIs("Sport");
  publishers->generationIdIs(3);
  cable->settle();
  auto const mirrors = mirror.config->sfpPlusControllerConfig("Sport");
  ASSERT_TRUE(mirrors);

  cable.reset();
  mirrors->generationIdIs(7);
  cable = std::make_unique<Cable>();
  source.publishOn(*cable->a.link);
  mirror.mirrorOn(*cable->b.link);
  cable->settle();

  EXPECT_EQ(cable->a.link->error() + cable->b.link->error(), "");
  EXPECT_EQ(source.differences(mirror), "");
  EXPECT_EQ(mirrors->generationId(), 3U);
}

/// The publisher's descriptor "Bd" in its cell, which its controller "Bsfp" names, and the mirror's
/// of it, once the link has brought it there.
struct DescriptorInTheCell {
  explicit DescriptorInTheCell(Pair& ends)
      : publishers(Support::descriptorIs(*ends.source.config, "Bd",
                                         Kiv::make<Hardware::SmbusDevice>(Kiv::Name("dev")))) {
    ends.source.config->sfpPlusControllerConfigIs("Bsfp")->omekDescIs(publishers);
    ends.cable->settle();
    mirrors = ends.mirror.config->omekDesc("Bd");
  }
  Kiv::Ptr<SmbusOmek::OmekDesc> publishers;
  Kiv::Ptr<SmbusOmek::OmekDesc> mirrors;
};

// The same for a descriptor that the publisher takes out of its cell while a controller still
// names it: the publisher announces it as an orphan for the controller's reference, and the mirror
// keeps its own descriptor, which no longer lies in its cell.
TEST(Reconnection, DescriptorThatThePublisherLetGoOfWhileTheLinkFellStaysOneEntityWithItsOrphan) {
  constexpr std::size_t piece = 48;
  for (int steps = 0; steps < 40; ++steps) {
    SCOPED_TRACE("the new link moves " + std::to_string(steps) + " steps first");
    Pair ends;
    DescriptorInTheCell const descriptor(ends);
    auto const& kept = descriptor.publishers;
    auto const& written = descriptor.mirrors;
    ASSERT_TRUE(written);

    written->writeDelayIs(Hardware::delayLong);
    ends.source.config->omekDescDel("Bd");
    ends.replaceLink();
    ends.cut(steps, piece);
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
    EXPECT_EQ(kept->writeDelay(), Hardware::delayLong);
    EXPECT_FALSE(ends.mirror.config->omekDesc("Bd"));
    EXPECT_EQ(ends.mirror.config->sfpPlusControllerConfig("Bsfp")->omekDesc(), written);
  }
}

// The publisher writes to a controller and takes it out of its cell as the link falls, and the
// mirror's host keeps its copy. The next link announces the controller as an orphan, whose send
// whole alone carries that write; its reference to a descriptor in the cell waits for the cell,
// which the mirror asks for later. The publisher's host lets go of the controller meanwhile: the
// orphan lives on until its send has gone and the mirror has acknowledged it, and the write
// reaches the mirror's copy.
TEST(Reconnection,
     WriteToAnOrphanThatTheNextLinkAnnouncesReachesTheMirrorThoughTheWriterLetsGoOfIt) {
  Pair ends;
  auto const descriptor = Support::descriptorIs(*ends.source.config, "Bd",
                                                Kiv::make<Hardware::SmbusDevice>(Kiv::Name("dev")));
  auto controller = ends.source.config->qsfpPlusControllerConfigIs("Bq");
  controller->omekDescIs(descriptor);
  ends.cable->settle();
  auto const kept = ends.mirror.config->qsfpPlusControllerConfig("Bq");
  ASSERT_TRUE(kept);

  controller->linkIs(0, "lost");
  ends.source.config->qsfpPlusControllerConfigDel("Bq");
  replaceLinkAskingFor(ends, {statusRoot, allConfigRoot});
  ends.cable->settle();
  controller = nullptr;
  ends.cable->settle();
  askFor(ends, {configRoot, allStatusRoot});
  ends.cable->settle();

  EXPECT_EQ(ends.errors(), "");
  EXPECT_EQ(std::string(kept->link(0).view()), "lost");
  EXPECT_FALSE(ends.mirror.config->qsfpPlusControllerConfig("Bq"));
}

// The other way round: the mirror takes the descriptor out of its cell and, while no link stands,
// names it from a new controller of its own, and the publisher, which still has it in its cell,
// writes to it. On the next link the mirror announces the orphan before the publisher has the
// removal, and the publisher takes the announcement for its own descriptor, which the removal
// then takes out of its cell; or the publisher's cell comes first, and the mirror, which holds off
// the descriptor that crossed its removal, takes it for its orphan by its earlier id. Either way
// the publisher's write reaches the mirror's orphan, and the mirror's, made on the new link, the
// publisher's descriptor.
TEST(Reconnection, DescriptorThatTheMirrorLetGoOfIsThePublishersOwnWhileItStillOwnsIt) {
  constexpr std::size_t piece = 48;
  for (int steps = 0; steps < 40; ++steps) {
    SCOPED_TRACE("the new link moves " + std::to_string(steps) + " steps first");
    Pair ends;
    DescriptorInTheCell const descriptor(ends);
    auto const& written = descriptor.publishers;
    auto const& kept = descriptor.mirrors;
    ASSERT_TRUE(kept);

    written->writeDelayIs(Hardware::delayLong);
    ends.mirror.config->omekDescDel("Bd");
    ends.replaceLink();
    ends.mirror.config->sfpPlusControllerConfigIs("Bnew")->omekDescIs(kept);
    kept->readDelayIs(Hardware::delayMedium);
    ends.cut(steps, piece);
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
    EXPECT_EQ(kept->writeDelay(), Hardware::delayLong);
    EXPECT_EQ(written->readDelay(), Hardware::delayMedium);
    EXPECT_FALSE(ends.source.config->omekDesc("Bd"));
    EXPECT_EQ(ends.source.config->sfpPlusControllerConfig("Bnew")->omekDesc(), written);
  }
}

// The mirror takes the descriptor out of its cell while no link stands, writes one of its
// parameters, and names it from a new controller as the next link begins; its orphan record carries
// the parameter as an argument. The publisher, which still holds its own descriptor, announces that
// over the mirror's, and the link falls once the publisher has all that the mirror sent, before the
// mirror hears of it: the publisher's count lists the mirror's orphan record as dropped, and the
// link after brings the write.
TEST(Reconnection, ParameterThatTheMirrorsCrossedOrphanRecordCarriedGoesAgain) {
  constexpr std::size_t piece = 48;
  for (int steps = 0; steps < 40; ++steps) {
    SCOPED_TRACE("the new link moves " + std::to_string(steps) + " steps first");
    Pair ends;
    DescriptorInTheCell const descriptor(ends);
    auto const& kept = descriptor.publishers;
    auto const& written = descriptor.mirrors;
    ASSERT_TRUE(written);

    ends.mirror.config->omekDescDel("Bd");
    ends.cable->a.link.reset();
    written->writeDelayIs(Hardware::delayLong);
    ends.replaceLink();
    ends.mirror.config->sfpPlusControllerConfigIs("Bnew")->omekDescIs(written);
    ends.cut(steps, piece);
    while (ends.cable->step(0, Plug::everything)) {
    }
    ends.replaceLink();
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
    EXPECT_EQ(kept->writeDelay(), Hardware::delayLong);
  }
}

// The mirror makes a descriptor in its cell and takes it out again, and each host keeps its own.
// While no link stands the mirror writes to it; on the next link it names it from a new entry,
// and announces it as an orphan with the parameter in its record. The publisher, which had the
// descriptor as a child of the fallen link, keeps its own announcement and drops the mirror's
// record. The long name has the publisher's orphan record reach the mirror in many pieces, after
// the acknowledgement that goes before it, and the mirror writes another parameter at points along
// the way: that acknowledgement must not cover the dropped record, or the mirror takes the first
// parameter for applied, forgets it as it notes the second, and gives way without sending it.
TEST(Reconnection, ParameterThatTheMirrorsCrossedOrphanRecordCarriedGoesAgainAsTheMirrorWritesOn) {
  constexpr std::size_t piece = 64;
  Kiv::Name const name(std::string(4000, 'd'));
  for (int steps = 0; steps < 800; steps += 20) {
    SCOPED_TRACE("the mirror writes again after " + std::to_string(steps) + " steps");
    Pair ends;
    auto const written = Support::descriptorIs(*ends.mirror.config, name,
                                               Kiv::make<Hardware::SmbusDevice>(Kiv::Name("dev")));
    ends.cable->settle();
    auto const kept = ends.source.config->omekDesc(name);
    ASSERT_TRUE(kept);
    ends.mirror.config->omekDescDel(name);
    ends.cable->settle();

    ends.cable->a.link.reset();
    written->writeDelayIs(Hardware::delayLong);
    ends.replaceLink();
    ends.mirror.config->sfpPlusControllerConfigIs("Bnew")->omekDescIs(written);
    ends.cut(steps, piece);
    written->readDelayIs(Hardware::delayShort);
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
    EXPECT_EQ(kept->writeDelay(), Hardware::delayLong);
    EXPECT_EQ(kept->readDelay(), Hardware::delayShort);
  }
}

// The mirror writes to the descriptor and takes it out of its cell, and the link falls with both
// on the way. The mirror's host lets go of the descriptor before or after the new link has come up
// as far as the mount; the publisher's host still holds its own. The mirror's write reaches it
// all the same, and the removal its cell.
TEST(Reconnection, MirrorsWriteToADescriptorThatItLetGoOfWhileNoLinkStoodReachesThePublisher) {
  constexpr std::size_t piece = 48;
  for (int steps = 0; steps < 40; ++steps) {
    SCOPED_TRACE("the new link moves " + std::to_string(steps) + " steps first");
    Pair ends;
    DescriptorInTheCell descriptor(ends);
    ASSERT_TRUE(descriptor.mirrors);
    ends.mirror.config->sfpPlusControllerConfig("Bsfp")->omekDescIs(nullptr);
    ends.cable->settle();

    descriptor.mirrors->writeDelayIs(Hardware::delayLong);
    ends.mirror.config->omekDescDel("Bd");
    ends.replaceLink();
    ends.cut(steps, piece);
    descriptor.mirrors = nullptr;
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
    EXPECT_EQ(descriptor.publishers->writeDelay(), Hardware::delayLong);
    EXPECT_FALSE(ends.source.config->omekDesc("Bd"));
  }
}

// The mirror makes a descriptor in the publisher's cell, and later writes to it while the publisher
// takes it out of the cell; the link falls with both on the way. Each host still holds its
// descriptor, and nothing names it. The new link's copy of the cell takes it out of the mirror's,
// and the mirror's write, which the fallen link left unacknowledged, reaches the publisher's
// descriptor before the links rest, though the mirror's host still holds it: not later, once the
// publisher names the descriptor again, over what the publisher wrote to it meanwhile.
TEST(Reconnection, MirrorsWriteToADescriptorThatThePublisherTookOutReachesItBeforeTheLinksRest) {
  constexpr std::size_t piece = 48;
  for (int steps = 0; steps < 40; ++steps) {
    SCOPED_TRACE("the new link moves " + std::to_string(steps) + " steps first");
    Pair ends;
    auto const written = Support::descriptorIs(*ends.mirror.config, "Md",
                                               Kiv::make<Hardware::SmbusDevice>(Kiv::Name("dev")));
    ends.cable->settle();
    auto const kept = ends.source.config->omekDesc("Md");
    ASSERT_TRUE(kept);

    ends.source.config->omekDescDel("Md");
    written->writeDelayIs(Hardware::delayLong);
    ends.replaceLink();
    ends.cut(steps, piece);
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(kept->writeDelay(), Hardware::delayLong);
    EXPECT_FALSE(ends.mirror.config->omekDesc("Md"));

    kept->writeDelayIs(Hardware::delayShort);
    ends.source.config->sfpPlusControllerConfigIs("Bnew")->omekDescIs(kept);
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
    EXPECT_EQ(kept->writeDelay(), Hardware::delayShort);
    EXPECT_EQ(ends.mirror.config->sfpPlusControllerConfig("Bnew")->omekDesc(), written);
  }
}

// The same, where the mirror names the descriptor from a directory, the one root that it asks for
// first: the publisher answers the mirror's orphan with its own, since the descriptor is not on the
// link yet, and releases that when the cell brings the descriptor in its place. What the mirror
// writes to the descriptor as the release comes goes again with the descriptor's next id.
TEST(Reconnection, MirrorsWriteToADescriptorThatThePublisherAnnouncesAgainInItsCellReachesIt) {
  constexpr std::size_t piece = 48;
  for (int steps = 0; steps < 40; ++steps) {
    SCOPED_TRACE("the link moves " + std::to_string(steps) + " steps before the write");
    Pair ends;
    DescriptorInTheCell const descriptor(ends);
    auto const& written = descriptor.publishers;
    auto const& kept = descriptor.mirrors;
    ASSERT_TRUE(kept);

    ends.mirror.config->omekDescDel("Bd");
    replaceLinkAskingFor(ends, {allConfigRoot});
    auto const entry = Kiv::make<SfpPlusControllerConfig>(Kiv::Name("Bnew"));
    ends.mirror.allConfig->sfpPlusControllerConfigIs(entry);
    entry->omekDescIs(kept);
    ends.cable->settle();
    askFor(ends, {configRoot, statusRoot, allStatusRoot});
    ends.cut(steps, piece);
    kept->readDelayIs(Hardware::delayMedium);
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
    EXPECT_EQ(written->readDelay(), Hardware::delayMedium);
    EXPECT_FALSE(ends.source.config->omekDesc("Bd"));
    EXPECT_EQ(ends.source.allConfig->sfpPlusControllerConfig("Bnew")->omekDesc(), written);
  }
}

// The mirror asks for its roots again one at a time. The cell's status it mirrored on the link
// before last, and not on the last, so the newest link does not resume the link that it last had
// its children on until the mirror asks for it. A directory that the newest link carries already
// names one of them meanwhile, and the mirror writes it: the reference waits for the status, which
// brings the child in its place, and the write reaches the publisher's child rather than an
// orphan that the publisher would make anew.
TEST(Reconnection, MirrorsWriteToAChildOfARootThatItHasNotAskedForAgainReachesThePublishersChild) {
  Pair ends;
  auto const& source = ends.source;
  auto const& mirror = ends.mirror;
  source.status->cfp2ControllerStatusIs("Cport");
  ends.cable->settle();
  auto const child = mirror.status->cfp2ControllerStatus("Cport");
  ASSERT_TRUE(child);

  replaceLinkAskingFor(ends, {statusRoot});
  ends.cable->settle();
  replaceLinkAskingFor(ends, {allStatusRoot});
  ends.cable->settle();
  mirror.allStatus->cfp2ControllerStatusIs(child);
  child->generationIdIs(7);
  ends.cable->settle();
  askFor(ends, {configRoot, statusRoot, allConfigRoot});
  ends.cable->settle();

  EXPECT_EQ(ends.errors(), "");
  EXPECT_EQ(source.differences(mirror), "");
  auto const original = source.status->cfp2ControllerStatus("Cport");
  ASSERT_TRUE(original);
  EXPECT_EQ(original->generationId(), 7U);
  EXPECT_EQ(source.allStatus->cfp2ControllerStatus("Cport"), original);
  EXPECT_EQ(mirror.status->cfp2ControllerStatus("Cport"), child);
}

// A descriptor that no collection owns comes to the mirror as an orphan on a link on which the
// mirror asked for the cell's configuration alone, a link that resumed the one before it. On the
// next link the mirror asks for the directory alone, which it last had on the link before, and an
// entry there names the descriptor: the publisher names it by its id on the link that stood for
// that one, and the mirror keeps the descriptor that it holds rather than take another.
TEST(Reconnection, OrphanThatALaterLinkBroughtStaysTheMirrorsObjectOnALinkThatResumesAnEarlierOne) {
  Pair ends;
  auto const& source = ends.source;
  auto const& mirror = ends.mirror;
  auto const entry = Kiv::make<Cfp2ControllerConfig>(Kiv::Name("Eport"));
  source.allConfig->cfp2ControllerConfigIs(entry);
  ends.cable->settle();

  replaceLinkAskingFor(ends, {configRoot});
  ends.cable->settle();
  auto const descriptor = Kiv::make<Hardware::OmekDesc>(Kiv::Name("D"));
  source.config->cfp2ControllerConfigIs("Cport")->omekDescIs(descriptor);
  entry->omekDescIs(descriptor);
  ends.cable->settle();
  auto const held = mirror.config->cfp2ControllerConfig("Cport")->omekDesc();
  ASSERT_TRUE(held);

  replaceLinkAskingFor(ends, {allConfigRoot});
  ends.cable->settle();
  askFor(ends, {configRoot, statusRoot, allStatusRoot});
  ends.cable->settle();

  EXPECT_EQ(ends.errors(), "");
  EXPECT_EQ(source.differences(mirror), "");
  auto const listed = mirror.allConfig->cfp2ControllerConfig("Eport");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->omekDesc(), held);
  EXPECT_EQ(mirror.config->cfp2ControllerConfig("Cport")->omekDesc(), held);
}

// The mirror makes a controller that it lists in a directory, which reaches the publisher, and
// writes it again before the publisher's acknowledgement comes back. The publisher writes it, and
// the mirror resends all that it holds before that write arrives; the link falls with all of it.
// The mirror's copy restated what the publisher already had, and wrote nothing: the next link
// brings the mirror the publisher's write rather than take the restated value back to the
// publisher.
TEST(Reconnection, WhatTheMirrorsCopyRestatedDoesNotUndoThePublishersLaterWrite) {
  Pair ends;
  auto const& mirror = ends.mirror;
  auto const made = Kiv::make<QsfpPlusControllerConfig>(Kiv::Name("Mport"));
  made->generationIdIs(1);
  mirror.allConfig->qsfpPlusControllerConfigIs(made);
  Cable& cable = *ends.cable;
  cable.b.pump();
  cable.a.give(cable.b.take(Plug::everything));
  cable.a.pump();
  auto const& source = ends.source;
  auto const copy = source.allConfig->qsfpPlusControllerConfig("Mport");
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->generationId(), 1U);

  made->lpModeIs(1);
  copy->generationIdIs(7);
  cable.b.link->resync();
  // The copy goes out over a few rounds; none of it arrives.
  for (int round = 0; round < 8; ++round) cable.b.pump();
  ends.connect();

  EXPECT_EQ(ends.errors(), "");
  EXPECT_EQ(source.differences(mirror), "");
  EXPECT_EQ(made->generationId(), 7U);
  EXPECT_EQ(copy->lpMode(), U1(1));
}

// What no collection owns stays the object that the mirror holds across reconnections: a child
// that its owner let go of while a directory still lists it, and a descriptor let go of while a
// controller still refers to it, with its device. So it does where a link falls at any point of
// its first transfer, before it has brought them again: the next link takes over what the one
// before it held.
TEST(Reconnection, WhatNoCollectionOwnsStaysTheMirrorsObject) {
  constexpr std::size_t piece = 64;
  int tried = 0;
  for (int steps = 0; steps < 400; ++steps) {
    SCOPED_TRACE("a link falls after " + std::to_string(steps) + " steps");
    Pair ends;
    auto const& source = ends.source;
    auto const let = source.config->qsfpPlusControllerConfigIs("Bport");
    let->generationIdIs(1001);
    source.allConfig->qsfpPlusControllerConfigIs(let);
    auto const device = Kiv::make<Hardware::SmbusDevice>(Kiv::Name("dev"));
    auto const descriptor = Support::descriptorIs(*source.config, "Bd", device);
    source.config->sfpPlusControllerConfigIs("Bsfp")->omekDescIs(descriptor);
    ends.cable->settle();
    source.config->qsfpPlusControllerConfigDel("Bport");
    source.config->omekDescDel("Bd");
    ends.cable->settle();
    auto const& mirror = ends.mirror;
    auto const listed = mirror.allConfig->qsfpPlusControllerConfig("Bport");
    auto const referred = mirror.config->sfpPlusControllerConfig("Bsfp")->omekDesc();
    ASSERT_TRUE(listed && referred && referred->device());
    auto const itsDevice = referred->device();
    ASSERT_EQ(source.differences(mirror), "");

    if (!ends.replaceLinkAndCut(steps, piece) && steps != 0) break;
    ++tried;
    if (steps != 0) ends.replaceLink();
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(source.differences(mirror), "");
    EXPECT_EQ(mirror.allConfig->qsfpPlusControllerConfig("Bport"), listed);
    EXPECT_EQ(mirror.config->sfpPlusControllerConfig("Bsfp")->omekDesc(), referred);
    EXPECT_EQ(referred->device(), itsDevice);
  }
  EXPECT_GT(tried, 10) << "the first transfer was seldom cut";
}

// The mirror writes a controller, and the link falls before the write gets through. The next link
// falls too, after its mount has brought the cell, and with it how much of the first link the
// publisher received, but before it has brought the controller. The write reaches the publisher on
// the third link all the same, at whatever point the second fell: the second link's mount had
// counted for the first link, and the third resumes both.
TEST(Reconnection, AWriteThatTwoFallenLinksLeftUnsentReachesThePublisher) {
  constexpr std::size_t piece = 48;
  int tried = 0;
  for (int steps = 1; steps < 200; ++steps) {
    SCOPED_TRACE("the second link falls after " + std::to_string(steps) + " steps");
    Pair ends;
    for (char const* const name : {"Ca", "Cb", "Cc"}) {
      ends.source.config->sfpPlusControllerConfigIs(name)->generationIdIs(1);
    }
    ends.cable->settle();
    auto const controller = ends.mirror.config->sfpPlusControllerConfig("Cc");
    ASSERT_TRUE(controller);
    controller->generationIdIs(2);

    if (!ends.replaceLinkAndCut(steps, piece)) break;
    ++tried;
    ends.replaceLink();
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.config->sfpPlusControllerConfig("Cc")->generationId(), 2U);
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
  }
  EXPECT_GT(tried, 10) << "the second link's first transfer was seldom cut";
}

// While its link is replaced, the mirror makes a controller and writes it, so that what it wrote
// rides on the controller's first send on the new link. That link falls at every point of the
// send. What the mirror wrote reaches the publisher on the next link all the same. What the
// controller holds as a new one holds it, the publisher had from the announcement: where the
// publisher has written over it since, its write stands, and is not undone by the mirror.
TEST(Reconnection, WhatANewChildsFirstSendCarriedReachesThePublisherAndNoMore) {
  constexpr std::size_t piece = 40;
  int withChild = 0;
  for (int steps = 0; steps < 400; ++steps) {
    SCOPED_TRACE("the new link falls after " + std::to_string(steps) + " steps");
    Pair ends;
    ends.replaceLink();
    auto const made = ends.mirror.config->cfp2ControllerConfigIs("Cn");
    made->generationIdIs(7);
    ASSERT_EQ(made->txDisable(), 1) << "a new controller's own value";
    if (!ends.cut(steps, piece)) break;
    auto const there = ends.source.config->cfp2ControllerConfig("Cn");
    if (there) {
      ++withChild;
      there->txDisableIs(0);
    }
    ends.replaceLink();
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    auto const arrived = ends.source.config->cfp2ControllerConfig("Cn");
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->generationId(), 7U);
    EXPECT_EQ(arrived->txDisable(), there ? 0 : 1);
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
  }
  EXPECT_GT(withChild, 3) << "the link seldom fell after the announcement";
}

// While no link stands, the mirror makes many controllers and writes to each. The new link
// announces them all in their owner's turn, and then gives each a turn of its own for its first
// send, which carries what the host wrote before it came onto the link. The output fills before the
// last of these turns, and the link falls. What the sends that had not gone were to carry is a
// change of the mirror's that is owed, and it reaches the publisher on the link after.
TEST(Reconnection, WhatNewChildrensFirstSendsWereToCarryReachesThePublisherThoughTheLinkFellFirst) {
  constexpr unsigned made = 600;
  auto const name = [](unsigned i) { return "C" + std::to_string(i); };
  unsigned announcedAlone = 0;
  for (unsigned const rounds : {4U, 40U, 200U}) {
    SCOPED_TRACE(std::to_string(rounds) + " rounds of 1 KiB");
    Pair ends;
    ends.replaceLink();
    for (unsigned i = 0; i < made; ++i)
      ends.mirror.config->cfp2ControllerConfigIs(name(i))->generationIdIs(7);
    for (unsigned round = 0; round < rounds; ++round) ends.cable->step(1024, 1024);
    for (unsigned i = 0; i < made; ++i) {
      auto const there = ends.source.config->cfp2ControllerConfig(name(i));
      announcedAlone += there && there->generationId() != 7 ? 1 : 0;
    }
    ends.replaceLink();
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    for (unsigned i = 0; i < made; ++i) {
      auto const arrived = ends.source.config->cfp2ControllerConfig(name(i));
      ASSERT_TRUE(arrived) << name(i);
      EXPECT_EQ(arrived->generationId(), 7U) << name(i);
    }
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
  }
  EXPECT_GT(announcedAlone, 0U) << "the link never fell between an announcement and its first send";
}

// While no link stands, the mirror makes many controllers and writes to each, so that on the new
// link their first sends wait behind one another. The publisher writes to each controller that
// it has from its announcement, a value or a member, and some of those writes reach the mirror
// before the controller's first send has brought that slot. The link falls; the publisher writes
// the slot again, and a new link comes. What the publisher wrote is its own and not news from the
// mirror, which had it from the publisher, neither for that send nor for what the fallen link
// leaves owed: the mirror does not send it on the next link over the publisher's later write.
TEST(Reconnection, WhatThePeerWroteBeforeANewChildsFirstSendIsNotTheMirrorsToSendAgain) {
  using Controller = Cfp2ControllerConfig;
  struct Slot {
    char const* what;
    std::function<bool(Controller const&)> holdsFirst;
    std::function<void(Controller&)> writeFirst;
    std::function<void(Controller&)> writeLater;
    std::function<bool(Controller const&)> holdsLater;
  };
  std::vector<Slot> const slots{
      {"a value", [](Controller const& c) { return c.txDisable() == 0; },
       [](Controller& c) { c.txDisableIs(0); }, [](Controller& c) { c.txDisableIs(1); },
       [](Controller const& c) { return c.txDisable() == 1; }},
      {"a member", [](Controller const& c) { return c.link(0) == "added"; },
       [](Controller& c) { c.linkIs(0, "added"); }, [](Controller& c) { c.linkIs(0, "later"); },
       [](Controller const& c) { return c.link(0) == "later"; }},
  };
  constexpr unsigned made = 600;
  auto const name = [](unsigned i) { return "C" + std::to_string(i); };
  for (Slot const& slot : slots) {
    unsigned writtenBeforeFirstSend = 0;
    for (unsigned const rounds : {4U, 40U, 200U}) {
      SCOPED_TRACE(std::string(slot.what) + ", " + std::to_string(rounds) + " rounds of 1 KiB");
      Pair ends;
      ends.replaceLink();
      for (unsigned i = 0; i < made; ++i)
        ends.mirror.config->cfp2ControllerConfigIs(name(i))->generationIdIs(7);
      for (unsigned round = 0; round < rounds; ++round) {
        ends.cable->step(1024, 1024);
        for (unsigned i = 0; i < made; ++i) {
          auto const there = ends.source.config->cfp2ControllerConfig(name(i));
          if (there && !slot.holdsFirst(*there)) slot.writeFirst(*there);
        }
      }
      std::vector<bool> written(made);
      for (unsigned i = 0; i < made; ++i) {
        auto const here = ends.mirror.config->cfp2ControllerConfig(name(i));
        auto const there = ends.source.config->cfp2ControllerConfig(name(i));
        writtenBeforeFirstSend += slot.holdsFirst(*here) && there && there->generationId() != 7;
        if (there) slot.writeLater(*there);
        written[i] = there != nullptr;
      }
      ends.replaceLink();
      ends.cable->settle();

      EXPECT_EQ(ends.errors(), "");
      for (unsigned i = 0; i < made; ++i) {
        auto const arrived = ends.source.config->cfp2ControllerConfig(name(i));
        ASSERT_TRUE(arrived) << name(i);
        EXPECT_EQ(arrived->generationId(), 7U) << name(i);
        if (written[i]) {
          EXPECT_TRUE(slot.holdsLater(*arrived)) << name(i);
        }
      }
      EXPECT_EQ(ends.source.differences(ends.mirror), "");
    }
    EXPECT_GT(writtenBeforeFirstSend, 0U)
        << slot.what << ": no write of the publisher's reached the mirror before a first send";
  }
}

/// A controller's operational mode on the wire.
constexpr std::int32_t operationalMode = 262;

/// A played publisher's announcement, as its orphan `orphanId`, of the controller "X" that the link
/// with token `token` named `formerId`, with the publisher's operational mode, 0.
std::string controllerByItsEarlierId(std::uint64_t token, std::uint64_t formerId,
                                     std::uint64_t orphanId) {
  return record(1, 134, u64(token) + entityId(formerId)) +
         orphan("Hardware::Morlex::QsfpPlusControllerConfig", "X", orphanId) +
         record(orphanId, operationalMode, u32(0));
}

/// The mirror took the announcement above over into `made`, and its answer wrote its 7 again, or
/// the publisher's 0 stands.
void expectWrittenAgainOrNot(World const& mirror, Kiv::Ptr<QsfpPlusControllerConfig> const& made,
                             std::vector<Record> const& answer, std::uint64_t orphanId,
                             bool goesAgain) {
  EXPECT_EQ(mirror.allConfig->qsfpPlusControllerConfig("X"), made) << "the orphan was made anew";
  EXPECT_EQ(std::ranges::any_of(answer,
                                [&](Record const& each) {
                                  return each.id == orphanId && each.attribute == operationalMode &&
                                         each.payload == u32(7);
                                }),
            goesAgain)
      << "the mirror's write did not go as it should";
  EXPECT_EQ(made->operationalMode(), static_cast<OperationalMode>(goesAgain ? 7 : 0));
}

/// A controller in the cell, on a link that mounts the cell alone and then falls, and the
/// mirror's next link, whose publisher the test plays. The mirror's requests on it name two
/// lineages: the directory's, from the link before, and the cell's.
struct CellAloneThenPlayedPublisher {
  static constexpr std::int32_t controllers = 259;
  static constexpr std::int32_t operationalMode = 262;

  World source;
  World mirror;
  Kiv::Ptr<QsfpPlusControllerConfig> made;
  std::optional<std::uint64_t> formerId;
  std::optional<std::uint64_t> token;
  std::unique_ptr<Plug> plug;

  /// `mirrorMakes` says which end makes the controller; `beforeTheFall` runs as the link falls.
  CellAloneThenPlayedPublisher(
      Link::Access access, bool mirrorMakes,
      std::function<void(CellAloneThenPlayedPublisher&)> const& beforeTheFall) {
    auto const connect = [&](std::vector<std::size_t> const& roots) {
      auto cable = std::make_unique<Cable>();
      source.publishOn(*cable->a.link, access);
      for (std::size_t const each : roots) {
        cable->b.link->mirror(World::rootNames.at(each), mirror.roots().at(each));
      }
      return cable;
    };
    auto cable = connect({0, 1, 2, 3});
    cable->settle();
    (mirrorMakes ? mirror : source).config->qsfpPlusControllerConfigIs("X");
    cable->settle();
    made = mirror.config->qsfpPlusControllerConfig("X");
    cable = connect({0});
    cable->settle();
    for (std::string const* bytes : {&cable->toA, &cable->toB}) {
      for (Record const& each : records(*bytes)) {
        if (each.attribute == controllers && each.payload.starts_with(text("X"))) {
          formerId = entityIdAt(each.payload, 5);
        }
      }
    }
    beforeTheFall(*this);
    cable.reset();
    plug = std::make_unique<Plug>(Cable::smallest);
    plug->link->mirror("allConfig", mirror.allConfig);
    plug->link->mirror("config", mirror.config);
    for (Record const& each : records(plug->drain())) {
      if (each.attribute == 129 && each.payload.starts_with(text("config"))) {
        token = numberAt(each.payload, text("config").size() + 1, 8);
      }
    }
  }

  /// The played publisher's greeting, its mount of the directory, and its announcement of the
  /// controller as an orphan by its id on the fallen link.
  std::string mountsTheDirectoryAndAnnounces(std::uint64_t orphanId, bool mayWrite) const {
    return hello() + mount("allConfig", "Hardware::Morlex::AllConfigDir", peerId(0), mayWrite) +
           record(1, 134, u64(*token) + entityId(*formerId)) +
           orphan("Hardware::Morlex::QsfpPlusControllerConfig", "X", orphanId);
  }
};

// The mirror writes the controller, and the link falls before the write arrives. The next link's
// publisher announces the controller as an orphan before the cell's mount, which then counts
// nothing that it received there. The mirror takes its controller for the orphan, and once the
// cell's count has come, sends the write again.
TEST(Reconnection, WriteThatAFallenLinkLostGoesAgainWhereThePeerAnnouncesTheEntityBeforeTheCount) {
  CellAloneThenPlayedPublisher ends(Link::Access::readWrite, true, [](auto& at) {
    at.made->operationalModeIs(static_cast<OperationalMode>(7));
  });
  ASSERT_TRUE(ends.formerId) << "no end named the controller on the link that mounted the cell";
  ASSERT_TRUE(ends.token) << "the mirror did not ask for the cell";
  constexpr std::uint64_t orphanId = peerId(1);
  ends.plug->give(ends.mountsTheDirectoryAndAnnounces(orphanId, true) +
                  mount("config", "Hardware::Morlex::CellConfig", peerId(2)));
  std::vector<Record> const answer = records(ends.plug->drain());

  EXPECT_EQ(ends.plug->link->error(), "");
  EXPECT_TRUE(std::ranges::any_of(answer, [&](Record const& each) {
    return each.id == orphanId && each.attribute == CellAloneThenPlayedPublisher::operationalMode &&
           each.payload == u32(7);
  })) << "the write did not go again";
}

// A mirror that may only read: what the publisher writes to the controller there, before the
// cell's mount, is the publisher's. The mirror's object of the fallen link notes none of it as a
// change of the mirror's, and the mount that brings the count has nothing for the mirror to send,
// which a link that lets it only read would refuse.
TEST(Reconnection, WhatThePublisherSendsBeforeTheCountIsNoChangeOfAMirrorThatOnlyReads) {
  CellAloneThenPlayedPublisher ends(Link::Access::readOnly, false, [](auto&) {});
  ASSERT_TRUE(ends.formerId) << "no end named the controller on the link that mounted the cell";
  ASSERT_TRUE(ends.token) << "the mirror did not ask for the cell";
  constexpr std::uint64_t orphanId = peerId(1);
  ends.plug->give(ends.mountsTheDirectoryAndAnnounces(orphanId, false) +
                  record(orphanId, CellAloneThenPlayedPublisher::operationalMode, u32(5)) +
                  mount("config", "Hardware::Morlex::CellConfig", peerId(2), false));
  std::vector<Record> const answer = records(ends.plug->drain());

  EXPECT_EQ(ends.plug->link->error(), "");
  EXPECT_EQ(ends.made->operationalMode(), static_cast<OperationalMode>(5));
  EXPECT_FALSE(std::ranges::any_of(answer, [&](Record const& each) { return each.id == orphanId; }))
      << "the mirror sent something of the controller";
}

// A controller that no root holds on the links below comes onto each as an orphan, through the
// directory. The first link mirrors the directory and the cell's status; the second the directory
// alone, and takes the orphan over from the first. The mirror writes the controller, either there,
// the link falling before the write arrives, or once no link stands, after the next link has asked
// for its counts: no note was there to ask for then. The next link asks for the status alone,
// whose request names the first link, and its publisher announces the controller as an orphan by
// its id there: no request names the link where the write was noted. The mirror has asked for that
// link's count before anything else, and sends the write again over the publisher's value where
// the count does not cover it, or covers it but comes behind a record that names it dropped.
// Without the count, the publisher's value would stand, and the write would be lost. A count that
// covers the write leaves the publisher's value, and so does a count of 0: the publisher does not
// know the link, which was another peer's, and what the mirror noted there waits for that peer.
TEST(Reconnection, WriteOnALinkThatNoRequestNamesGoesAgainByTheCountAskedFirst) {
  enum class Count { greetingAlone, all, none };
  struct Case {
    char const* what;
    bool writesOnceAsked;
    Count count;
    bool namesItDropped;
    bool goesAgain;
  };
  for (Case const& each : {
           Case{"written on the link that fell", false, Count::greetingAlone, false, true},
           Case{"written after the counts were asked for", true, Count::greetingAlone, false, true},
           Case{"counted, and dropped", false, Count::all, true, true},
           Case{"counted", false, Count::all, false, false},
           Case{"on a link that the publisher does not know", false, Count::none, false, false},
       }) {
    SCOPED_TRACE(each.what);
    bool const writesOnceAsked = each.writesOnceAsked;
    World source;
    World mirror;
    auto const connect = [&](std::vector<std::size_t> const& roots) {
      auto cable = std::make_unique<Cable>();
      source.publishOn(*cable->a.link, Link::Access::readWrite);
      for (std::size_t const each : roots) {
        cable->b.link->mirror(World::rootNames.at(each), mirror.roots().at(each));
      }
      cable->settle();
      return cable;
    };
    auto const controller = source.config->qsfpPlusControllerConfigIs("X");
    source.allConfig->qsfpPlusControllerConfigIs(controller);
    auto cable = connect({2, 3});
    std::optional<std::uint64_t> formerId;
    for (Record const& each : records(cable->toB)) {
      if (each.attribute == 136 && each.payload.find(text("X")) != std::string::npos) {
        formerId = entityIdAt(each.payload, each.payload.size() - 8);
      }
    }
    ASSERT_TRUE(formerId) << "the publisher did not announce the controller as an orphan";
    cable.reset();
    cable = connect({2});
    std::uint64_t const secondToken = numberAt(records(cable->toB).at(0).payload, 4, 8);
    Kiv::Ptr<QsfpPlusControllerConfig> const made = mirror.allConfig->qsfpPlusControllerConfig("X");
    ASSERT_TRUE(made);
    auto const write = [&] { made->operationalModeIs(static_cast<OperationalMode>(7)); };
    // The write is the mirror's next record there.
    std::uint64_t const written = recordsBesidesAcks(cable->toA).size() + 1;
    if (!writesOnceAsked) write();
    cable.reset();

    Plug plug(Cable::smallest);
    plug.link->mirror("allStatus", mirror.allStatus);
    std::vector<Record> const asked = records(plug.drain());
    if (writesOnceAsked) write();
    // The greeting, the counts asked for, and the request.
    ASSERT_GE(asked.size(), 3U);
    ASSERT_EQ(asked.back().attribute, 129);
    EXPECT_TRUE(std::ranges::all_of(asked.begin() + 1, asked.end() - 1,
                                    [](Record const& each) { return each.attribute == 141; }));
    EXPECT_TRUE(std::ranges::any_of(asked, [&](Record const& each) {
      return each.attribute == 141 && each.payload == u64(secondToken);
    })) << "the count of the link where the write was noted was not asked for";
    std::uint64_t const firstToken =
        numberAt(asked.back().payload, text("allStatus").size() + 1, 8);
    // A count for every link asked for: the first's counts for nothing. The second's covers the
    // greeting alone, or the write too, or nothing.
    std::uint64_t const secondCount = each.count == Count::greetingAlone ? 1
                                      : each.count == Count::all         ? written
                                                                         : 0;
    std::string counts;
    for (Record const& asking : asked) {
      if (asking.attribute != 141) continue;
      bool const isSecond = asking.payload == u64(secondToken);
      if (isSecond && each.namesItDropped) counts += record(1, 140, asking.payload + u64(written));
      counts += record(1, 142, asking.payload + u64(isSecond ? secondCount : 0));
    }

    constexpr std::uint64_t orphanId = peerId(1);
    // The count covers the greeting alone.
    plug.give(hello() + counts + mount("allStatus", "Hardware::Morlex::AllStatusDir", peerId(0)) +
              controllerByItsEarlierId(firstToken, *formerId, orphanId));
    std::vector<Record> const answer = records(plug.drain());

    EXPECT_EQ(plug.link->error(), "");
    expectWrittenAgainOrNot(mirror, made, answer, orphanId, each.goesAgain);
  }
}

// The directory brings a controller as the publisher's orphan, and the mirror writes it as the link
// falls; the publisher had the write. A peer plays the publisher from then on. The next link mounts
// the directory and falls before it brings the controller. On the link after, the mirror asks
// first for the status, which no fallen link mirrored, and so for the counts of both fallen links,
// before any request names the first. The publisher's count of the first covers the write, and
// comes behind a record that names the write dropped, as for a write that named what it had
// released; so does each mount that names that link. The mirror then asks for the directory, whose
// request names the second link, and the publisher announces the controller by its id on the
// first: the mirror sends the write again over the publisher's value, where the record named it
// dropped, and lets the publisher's value stand where none did.
TEST(Reconnection, WriteThatThePeerDroppedGoesAgainByACountThatCameBeforeAnyRequestNamedItsLink) {
  for (bool const namesItDropped : {true, false}) {
    SCOPED_TRACE(namesItDropped ? "named dropped" : "not named dropped");
    World source;
    World mirror;
    source.allConfig->qsfpPlusControllerConfigIs(
        Kiv::make<QsfpPlusControllerConfig>(Kiv::Name("X")));
    std::optional<std::uint64_t> formerId;
    std::uint64_t written = 0;
    std::uint64_t firstToken = 0;
    Kiv::Ptr<QsfpPlusControllerConfig> made;
    {
      Cable cable;
      source.publishOn(*cable.a.link, Link::Access::readWrite);
      cable.b.link->mirror("allConfig", mirror.allConfig);
      cable.settle();
      for (Record const& each : records(cable.toB)) {
        if (each.id == 1 && each.attribute == 128) firstToken = numberAt(each.payload, 4, 8);
        if (each.id == 1 && each.attribute == 136) {
          formerId = entityIdAt(each.payload, each.payload.size() - 8);
        }
      }
      ASSERT_TRUE(formerId) << "the publisher did not announce the controller as an orphan";
      made = mirror.allConfig->qsfpPlusControllerConfig("X");
      ASSERT_TRUE(made);
      // The write is the mirror's next record. It reaches the publisher, which never acknowledges
      // it.
      written = recordsBesidesAcks(cable.toA).size() + 1;
      made->operationalModeIs(static_cast<OperationalMode>(7));
      cable.b.pump();
      cable.a.give(cable.b.take());
      cable.a.pump();
    }
    // What the publisher says of the first link before a count or a mount that names it.
    std::string const dropped =
        namesItDropped ? record(1, 140, u64(firstToken) + u64(written)) : "";
    // The first link's count covers the write, any other's the greeting alone.
    auto const answerCounts = [&](std::vector<Record> const& asked) {
      std::string answers;
      for (Record const& each : asked) {
        if (each.id != 1 || each.attribute != 141) continue;
        bool const isFirst = each.payload == u64(firstToken);
        answers +=
            (isFirst ? dropped : "") + record(1, 142, each.payload + u64(isFirst ? written : 1));
      }
      return answers;
    };
    auto const mountOfTheDirectory = [](std::uint64_t id, std::uint64_t count) {
      return record(1, 130,
                    text("allConfig") + text("Hardware::Morlex::AllConfigDir") + entityId(id) +
                        u64(count) + u8(1));
    };
    constexpr std::uint64_t secondToken = 77;
    {
      Plug second(Cable::smallest);
      second.link->mirror("allConfig", mirror.allConfig);
      std::vector<Record> const asked = records(second.drain());
      ASSERT_EQ(asked.back().payload, text("allConfig") + u8(0) + u64(firstToken));
      second.give(record(1, 128, u32(wireVersion) + u64(secondToken)) + answerCounts(asked) +
                  dropped + mountOfTheDirectory(peerId(0), written));
      second.drain();
      ASSERT_EQ(second.link->error(), "");
    }

    Plug last(Cable::smallest);
    last.link->mirror("status", mirror.status);
    std::vector<Record> const asked = records(last.drain());
    ASSERT_TRUE(std::ranges::any_of(asked, [&](Record const& each) {
      return each.attribute == 141 && each.payload == u64(firstToken);
    })) << "the count of the link where the write went was not asked for";
    last.give(hello() + answerCounts(asked) +
              mount("status", "Hardware::Morlex::CellStatus", peerId(0)));
    last.drain();
    last.link->mirror("allConfig", mirror.allConfig);
    std::vector<Record> const requested = records(last.drain());
    ASSERT_FALSE(requested.empty());
    ASSERT_EQ(requested.back().payload, text("allConfig") + u8(0) + u64(secondToken));
    constexpr std::uint64_t orphanId = peerId(2);
    last.give(mountOfTheDirectory(peerId(1), 1) +
              controllerByItsEarlierId(firstToken, *formerId, orphanId));
    std::vector<Record> const answer = records(last.drain());

    EXPECT_EQ(last.link->error(), "");
    expectWrittenAgainOrNot(mirror, made, answer, orphanId, namesItDropped);
  }
}

// The mirror resynchronizes, and its copy of a controller that it made, which no collection owns,
// holds a text longer than the output: what the copy cannot fit waits. That waiting copy restates
// what the publisher has, and is no change of the mirror's. The publisher writes the text while
// the link falls, before the copy has reached it. On the next link the mirror does not send its
// copy again over that write.
TEST(Reconnection, WhatTheMirrorsCopyCouldNotFitIsNoChangeToSendAgain) {
  for (std::size_t const length : {std::size_t{100'000}, std::size_t{300'000}}) {
    SCOPED_TRACE("a text of " + std::to_string(length) + " bytes");
    Pair ends;
    auto const made = Kiv::make<QsfpPlusControllerConfig>("Oq");
    made->linkIs(3, std::string(length, 'm'));
    ends.mirror.allConfig->qsfpPlusControllerConfigIs(made);
    ends.cable->settle();
    ends.cable->b.link->resync();
    ends.cable->b.pump();
    auto const there = ends.source.allConfig->qsfpPlusControllerConfig("Oq");
    ASSERT_TRUE(there);
    there->linkIs(3, "p");
    ends.replaceLink();
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_TRUE(there->link(3) == "p") << "a text of " << there->link(3).length() << " bytes";
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
  }
}

// On a new link the mirror asks for the directory first, and for the cell later. It writes a
// controller of the cell, and lists it in the directory again, before the cell's mount comes:
// once it has asked for the cell, or before it asks. The listing waits for the mount, which brings
// the controller in its place, where the link that fell had it: the mirror keeps its object, and
// the publisher has the write and lists its own controller.
TEST(Reconnection, WhatTheMirrorListsBeforeItsCellComesWaitsForTheCell) {
  for (bool const asksFirst : {true, false}) {
    SCOPED_TRACE(asksFirst ? "asked for before the write" : "asked for once the listing went");
    Pair ends;
    auto const& source = ends.source;
    auto const& mirror = ends.mirror;
    auto const controller = source.config->sfpPlusControllerConfigIs("Cc");
    controller->generationIdIs(1);
    source.allConfig->sfpPlusControllerConfigIs(controller);
    ends.cable->settle();
    auto const mirrored = mirror.config->sfpPlusControllerConfig("Cc");
    ASSERT_TRUE(mirrored);

    replaceLinkAskingFor(ends, {allConfigRoot});
    ends.cable->settle();
    if (asksFirst) ends.cable->b.link->mirror("config", mirror.config);
    mirrored->generationIdIs(5);
    mirror.allConfig->sfpPlusControllerConfigDel("Cc");
    mirror.allConfig->sfpPlusControllerConfigIs(mirrored);
    ends.cable->settle();
    if (!asksFirst) {
      ends.cable->b.link->mirror("config", mirror.config);
      ends.cable->settle();
    }

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(controller->generationId(), 5U);
    EXPECT_EQ(source.allConfig->sfpPlusControllerConfig("Cc"), controller);
    EXPECT_EQ(source.differences(mirror), "");
    EXPECT_EQ(mirror.config->sfpPlusControllerConfig("Cc"), mirrored);
    EXPECT_EQ(mirror.allConfig->sfpPlusControllerConfig("Cc"), mirrored);
  }
}

// On a new link the mirror asks for the directory first, and for the cell only later. The
// publisher's directory lists a controller that the link that fell had in the cell. The listing
// waits for the cell's mount, which brings the controller in its place: the mirror's directory
// lists the mirror's own object all along, rather than a new one that an orphan would make.
TEST(Reconnection, WhatThePublishersDirectoryListsWaitsForTheCellThatTheMirrorAsksForLater) {
  Pair ends;
  auto const& source = ends.source;
  auto const& mirror = ends.mirror;
  auto const controller = source.config->sfpPlusControllerConfigIs("Cc");
  source.allConfig->sfpPlusControllerConfigIs(controller);
  ends.cable->settle();
  auto const mirrored = mirror.config->sfpPlusControllerConfig("Cc");
  ASSERT_TRUE(mirrored);

  ends.cable = std::make_unique<Cable>();
  controller->generationIdIs(5);
  source.publishOn(*ends.cable->a.link, Link::Access::readWrite);
  ends.cable->b.link->mirror("allConfig", mirror.allConfig);
  ends.cable->settle();
  EXPECT_EQ(mirror.allConfig->sfpPlusControllerConfig("Cc"), mirrored);
  EXPECT_FALSE(ends.cable->b.link->isComplete("allConfig")) << "the listing went ahead of the cell";
  ends.cable->b.link->mirror("config", mirror.config);
  ends.cable->settle();

  EXPECT_EQ(ends.errors(), "");
  EXPECT_EQ(mirror.config->sfpPlusControllerConfig("Cc"), mirrored);
  EXPECT_EQ(mirror.allConfig->sfpPlusControllerConfig("Cc"), mirrored);
  EXPECT_EQ(mirrored->generationId(), 5U);
  EXPECT_TRUE(ends.cable->b.link->isComplete("allConfig"));
  EXPECT_EQ(source.differences(mirror), "");
}

// A descriptor's parameters travel in its announcement. One that the mirror writes while its link
// is replaced reaches the publisher all the same, though the new link's first transfer restates
// the publisher's value before the mirror's goes out again.
TEST(Reconnection, ADescriptorsParameterWrittenWhileNoLinkStandsReachesThePublisher) {
  Pair ends;
  auto const device = Kiv::make<Hardware::SmbusDevice>(Kiv::Name("dev"));
  auto const descriptor = Support::descriptorIs(*ends.source.config, "Bd", device);
  ends.cable->settle();
  auto const mirrored = ends.mirror.config->omekDesc("Bd");
  ASSERT_TRUE(mirrored);

  ends.replaceLink();
  mirrored->addrSizeIs(Hardware::SmbusAddrSize(3));
  ends.cable->settle();

  EXPECT_EQ(ends.errors(), "");
  EXPECT_EQ(descriptor->addrSize(), Hardware::SmbusAddrSize(3));
  EXPECT_EQ(ends.source.differences(ends.mirror), "");
}

// The mirror makes a descriptor and writes one of its parameters while its output is full, and its
// link is replaced before either has gone. The new link falls at every point of its first
// transfer. Where the publisher has the descriptor by then, from its announcement, which carried
// the parameter, the publisher writes the parameter anew. The announcement was the record that
// carried the mirror's write: once the publisher has it, the mirror's own record of the parameter
// only restated it, and the next link does not send it again over the publisher's write.
TEST(Reconnection, ADescriptorsAnnouncementCarriesTheMirrorsWriteOfAParameter) {
  constexpr std::size_t piece = 40;
  int announced = 0;
  for (int steps = 0; steps < 400; ++steps) {
    SCOPED_TRACE("the new link falls after " + std::to_string(steps) + " steps");
    Pair ends;
    fillOutput(*ends.mirror.config->cfp2ControllerConfigIs("Cf"));
    Support::descriptorIs(*ends.mirror.config, "Md")->addrSizeIs(Hardware::SmbusAddrSize(3));
    ends.replaceLink();
    if (!ends.cut(steps, piece)) break;
    auto const there = ends.source.config->omekDesc("Md");
    if (there) {
      ++announced;
      there->addrSizeIs(Hardware::SmbusAddrSize(1));
    }
    ends.replaceLink();
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    auto const arrived = ends.source.config->omekDesc("Md");
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->addrSize(), Hardware::SmbusAddrSize(there ? 1 : 3));
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
  }
  EXPECT_GT(announced, 3) << "the link seldom fell after the announcement";
}

// The publisher points a controller that the mirror made at a descriptor of its own, and then at
// another, so that the first dies and its id is released. The link falls at every point of that.
// Where the release has reached the mirror and the new reference has not, the mirror owes its
// reference again, under the id that the publisher gives it next: that restates what the
// publisher wrote, and is no change of the mirror's. On the next link the publisher's second
// descriptor stands.
TEST(Reconnection, AReferenceThatTheMirrorOwesAgainAfterAReleaseIsNoChangeOfItsOwn) {
  constexpr std::size_t piece = 40;
  int released = 0;
  for (int steps = 0; steps < 200; ++steps) {
    SCOPED_TRACE("the link falls after " + std::to_string(steps) + " steps");
    Pair ends;
    ends.mirror.config->cfp2ControllerConfigIs("Cm");
    ends.cable->settle();
    auto const there = ends.source.config->cfp2ControllerConfig("Cm");
    ASSERT_TRUE(there);
    there->omekDescIs(Kiv::make<Hardware::OmekDesc>(Kiv::Name("D1")));
    ends.cable->settle();
    auto const second = Kiv::make<Hardware::OmekDesc>(Kiv::Name("D2"));
    there->omekDescIs(second);
    if (!ends.cut(steps, piece)) break;
    auto const here = ends.mirror.config->cfp2ControllerConfig("Cm")->omekDesc();
    released += here && here->name() == Kiv::Name("D1") ? 1 : 0;
    ends.replaceLink();
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(there->omekDesc(), second);
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
  }
  EXPECT_GT(released, 0) << "the link never fell between the release and the new reference";
}

// The same with a descriptor that the mirror made, took out of its cell, and then gave to a
// controller that it made.
TEST(Reconnection, MirrorPointsAtADescriptorThatItMadeAndRemoved) {
  for (bool const reconnect : {false, true}) {
    SCOPED_TRACE(reconnect ? "after a reconnection" : "on the first link");
    Pair ends;
    auto const descriptor = Support::descriptorIs(*ends.mirror.config, "Bd");
    auto const port = ends.mirror.config->sfpPlusControllerConfigIs("Bp");
    ends.cable->settle();
    if (reconnect) ends.connect();

    ends.mirror.config->omekDescDel("Bd");
    port->omekDescIs(descriptor);
    ends.cable->settle();
    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
  }
}

// After a reconnection the mirror points a controller that it made, which no cell owns and which
// the publisher's directory lists, at a descriptor of its own: one made before the reconnection,
// one made after it, or one made before and taken out of its cell just now, whose id the publisher
// releases. The new link names the controller by its id on the old one, so the mirror keeps it, and
// points it at each point of the first transfer: what it writes before the link has brought the
// controller is noted, and goes out once it has. No link closes, and the ends agree.
TEST(Reconnection, MirrorPointsAControllerInTheDirectoryAtItsOwnDescriptor) {
  enum class Descriptor { madeBefore, madeAfter, takenOut };
  constexpr std::size_t piece = 64;
  for (Descriptor const which :
       {Descriptor::madeBefore, Descriptor::madeAfter, Descriptor::takenOut}) {
    SCOPED_TRACE(static_cast<int>(which));
    int tried = 0;
    for (int steps = 1; steps < 200; ++steps) {
      SCOPED_TRACE("after " + std::to_string(steps) + " steps");
      Pair ends;
      auto const made = sfpPlusControllerConfigFactory("Bp");
      ends.mirror.allConfig->sfpPlusControllerConfigIs(made);
      auto descriptor = which == Descriptor::madeAfter
                            ? nullptr
                            : Support::descriptorIs(*ends.mirror.config, "Bd");
      ends.cable->settle();

      ends.replaceLink();
      for (int i = 0; i < steps; ++i) ends.cable->step(piece);
      auto const port = ends.mirror.allConfig->sfpPlusControllerConfig("Bp");
      // The new link names the controller by its id on the old one, and the mirror keeps it.
      ASSERT_EQ(port, made);
      bool const complete = ends.cable->b.link->isComplete("allConfig");
      ++tried;
      if (which == Descriptor::madeAfter) {
        descriptor = Support::descriptorIs(*ends.mirror.config, "Bd");
      } else if (which == Descriptor::takenOut) {
        ends.mirror.config->omekDescDel("Bd");
      }
      port->omekDescIs(descriptor);
      ends.cable->settle();
      EXPECT_EQ(ends.errors(), "");
      EXPECT_EQ(ends.source.differences(ends.mirror), "");
      EXPECT_EQ(port->omekDesc(), descriptor);
      if (complete) break;
    }
    EXPECT_GT(tried, 1);
  }
}

// A new link sends whole a group that the mirror owns, with a member, and the mirror increments
// the group's counter while the rest of the transfer is in flight: the copy does not undo it,
// whether the group is a child of the publisher's cell or is listed only in its directory. The
// transfer comes in small pieces, and the increment follows each piece: in the cell, from the one
// that brings the group (before that the mirror's write is overwritten, as the README says); in the
// directory, from the first, since the mirror keeps the group that no cell owns as it is.
TEST(Reconnection, GroupCounterThatTheMirrorIncrementsDuringANewLinksCopySurvives) {
  constexpr std::size_t piece = 64;
  for (bool const inCell : {true, false}) {
    SCOPED_TRACE(inCell ? "in the cell" : "in the directory");
    char const* const root = inCell ? "status" : "allStatus";
    int tried = 0;
    for (int steps = 1; steps < 200; ++steps) {
      SCOPED_TRACE("after " + std::to_string(steps) + " steps");
      Pair ends;
      auto const made = inCell ? ends.mirror.status->pymGroupControllerStatusIs("Bg")
                               : pymGroupControllerStatusFactory("Bg");
      if (!inCell) ends.mirror.allStatus->pymGroupControllerStatusIs(made);
      made->pymControllerStatusIs("m")->modulePresentIs(1);
      ends.cable->settle();

      ends.replaceLink();
      for (int i = 0; i < steps; ++i) ends.cable->step(piece);
      // One in the cell is taken in place once the link has brought its announcement.
      auto const group = inCell ? ends.mirror.status->pymGroupControllerStatus("Bg")
                                : ends.mirror.allStatus->pymGroupControllerStatus("Bg");
      ASSERT_TRUE(group);
      if (inCell && !hasBrought(*ends.cable, "Bg")) continue;
      // The new link names the group that no cell owns by its id on the old one, and the mirror
      // keeps it, and what the mirror writes to it while the link is still on its way.
      if (!inCell) {
        ASSERT_EQ(group, made);
      }
      bool const complete = ends.cable->b.link->isComplete(root);
      ++tried;
      // A group made anew may not have its values yet: the increment is of what the mirror has.
      auto const written = group->generationId() + 1;
      group->generationIdInc(1);
      ends.cable->settle();
      EXPECT_EQ(ends.errors(), "");
      EXPECT_EQ(ends.source.differences(ends.mirror), "");
      EXPECT_EQ(group->generationId(), written);
      EXPECT_EQ((inCell ? ends.source.status->pymGroupControllerStatus("Bg")
                        : ends.source.allStatus->pymGroupControllerStatus("Bg"))
                    ->generationId(),
                written);
      if (complete) break;
    }
    EXPECT_GT(tried, 1);
  }
}

// With no link between them, the publisher takes a member out of its group and keeps it, and the
// mirror takes the group out of the cell and keeps it, writing to it. The next link mirrors the
// status directory alone, and the publisher announces the member there as its orphan. The mirror
// then lists its group in the directory, and so announces it as its own orphan, whole: the member
// that it still holds is on the link as the peer's orphan, which the peer took out, since a child
// only ever comes to be in its owner. The mirror takes it out too, rather than announce it a second
// time in another place, which closed the link; and its write to the group stands.
// So too where the mirror took the group out while the link stood, and the link fell before the
// publisher had the removal: the publisher's image of the group held the member until its host
// took it out.
TEST(Reconnection, MemberThatThePublisherTookOutOfAGroupThatTheMirrorTookOutLeavesTheMirrorsGroup) {
  for (bool const removalWentOut : {false, true}) {
    SCOPED_TRACE(removalWentOut ? "the mirror's removal was lost with the link" : "no link stood");
    Pair ends;
    auto const group = ends.source.status->pymGroupControllerStatusIs("g");
    group->pymControllerStatusIs("m")->modulePresentIs(1);
    ends.cable->settle();
    auto const mirrorsGroup = ends.mirror.status->pymGroupControllerStatus("g");
    ASSERT_TRUE(mirrorsGroup);
    ASSERT_TRUE(mirrorsGroup->pymControllerStatus("m"));
    auto const member = group->pymControllerStatus("m");
    if (removalWentOut) {
      ends.mirror.status->pymGroupControllerStatusDel("g");
      ends.cable->b.pump();
    }
    ends.cable.reset();
    group->pymControllerStatusDel("m");
    if (!removalWentOut) ends.mirror.status->pymGroupControllerStatusDel("g");
    mirrorsGroup->generationIdIs(5);

    replaceLinkAskingFor(ends, {allStatusRoot});
    ends.cable->settle();
    ends.mirror.allStatus->pymGroupControllerStatusIs(mirrorsGroup);
    ends.cable->settle();
    EXPECT_EQ(ends.errors(), "");
    EXPECT_FALSE(mirrorsGroup->pymControllerStatus("m"))
        << "the member stayed in the mirror's group";
    EXPECT_EQ(ends.source.allStatus->pymGroupControllerStatus("g"), group)
        << "the publisher made the group anew";
    askFor(ends, {configRoot, statusRoot, allConfigRoot});
    ends.cable->settle();
    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
    EXPECT_FALSE(ends.source.status->pymGroupControllerStatus("g"));
    EXPECT_EQ(group->generationId(), 5U) << "the write to the group did not reach the publisher";
    EXPECT_FALSE(group->pymControllerStatus("m"));
  }
}

// The mirror's group, with a member, is listed in the status directory, and so the mirror's orphan
// on the link. With no link between them, the publisher writes to the member, takes the group out
// of its directory, and lets go of it; the mirror keeps it. The group owes nothing of its own, but
// the member that goes with it owes the write: the publisher keeps the group until the next link,
// and announces it there, whole, so that the write reaches the mirror's member.
TEST(Reconnection,
     WriteToAMemberOfAGroupThatThePublisherLetsGoOfWhileNoLinkStandsReachesTheMirror) {
  Pair ends;
  auto const made = pymGroupControllerStatusFactory("g");
  made->pymControllerStatusIs("m");
  ends.mirror.allStatus->pymGroupControllerStatusIs(made);
  ends.cable->settle();
  ASSERT_EQ(ends.errors(), "");
  {
    auto const group = ends.source.allStatus->pymGroupControllerStatus("g");
    ASSERT_TRUE(group);
    auto const member = group->pymControllerStatus("m");
    ASSERT_TRUE(member);
    ends.cable.reset();
    member->id1Is(1);
    ends.source.allStatus->pymGroupControllerStatusDel("g");
  }
  ends.connect();

  EXPECT_EQ(ends.errors(), "");
  EXPECT_FALSE(ends.mirror.allStatus->pymGroupControllerStatus("g"));
  ASSERT_TRUE(made->pymControllerStatus("m"));
  EXPECT_EQ(made->pymControllerStatus("m")->id1(), 1) << "the write to the member was lost";
  EXPECT_EQ(ends.source.differences(ends.mirror), "");
}

// The mirror takes the publisher's group out of the cell and keeps it; the publisher applies the
// removal and drops its image of the group, while its host keeps the member, which so lies in no
// owner there. It writes to the member, and the link falls before anything comes back: the next
// link brings the member as the publisher's orphan, by its id on the fallen link, which named the
// mirror's member there. The mirror writes to the member, and lists the group in the directory,
// and so announces it as its own orphan, whole. The publisher's orphan does not say that the
// publisher took the member out of the group: it lost the group itself, by the mirror's removal. So
// the member stays in the mirror's group, whether the mirror lists the group once the orphan came,
// or while no link stands, and the mirror's write reaches the publisher. So too where the
// publisher's host keeps its group, which then comes whole with the member in it; where the mirror
// made the group; and where the publisher's host took the group out and let go of it, while the
// mirror's host keeps it, whether the removal reached the mirror or the link lost it, and with it
// the release of a group that the publisher made.
TEST(Reconnection, MemberOfAGroupThatTheMirrorTookOutStaysInItThoughThePublisherHoldsItApart) {
  struct Row {
    bool mirrorMadeGroup;
    bool publisherTookItOut;
    bool removalArrived;
    bool publisherKeepsGroup;
  };
  std::vector<Row> rows;
  for (bool const mirrorMadeGroup : {false, true}) {
    for (bool const publisherKeepsGroup : {false, true}) {
      rows.push_back({mirrorMadeGroup, false, true, publisherKeepsGroup});
    }
    for (bool const removalArrived : {true, false}) {
      rows.push_back({mirrorMadeGroup, true, removalArrived, false});
    }
  }
  for (Row const& row : rows) {
    for (bool const whileNoLinkStands : {false, true}) {
      SCOPED_TRACE(row.mirrorMadeGroup ? "the mirror made the group"
                                       : "the publisher made the group");
      SCOPED_TRACE(row.publisherTookItOut ? "the publisher took the group out"
                                          : "the mirror took the group out");
      SCOPED_TRACE(row.removalArrived ? "" : "the link lost the removal");
      SCOPED_TRACE(row.publisherKeepsGroup ? "the publisher's host keeps its group" : "");
      SCOPED_TRACE(whileNoLinkStands ? "listed while no link stands"
                                     : "listed once the orphan came");
      Pair ends;
      if (row.mirrorMadeGroup) {
        ends.mirror.status->pymGroupControllerStatusIs("g")->pymControllerStatusIs("m");
      } else {
        ends.source.status->pymGroupControllerStatusIs("g")->pymControllerStatusIs("m");
      }
      ends.cable->settle();
      auto kept = ends.source.status->pymGroupControllerStatus("g");
      ASSERT_TRUE(kept);
      auto const member = kept->pymControllerStatus("m");
      ASSERT_TRUE(member);
      if (!row.publisherKeepsGroup) kept = nullptr;
      auto const mirrorsGroup = ends.mirror.status->pymGroupControllerStatus("g");
      ASSERT_TRUE(mirrorsGroup);
      auto const mirrorsMember = mirrorsGroup->pymControllerStatus("m");
      ASSERT_TRUE(mirrorsMember);

      if (row.publisherTookItOut) {
        ends.source.status->pymGroupControllerStatusDel("g");
        ends.cable->a.pump();
        if (row.removalArrived) {
          ends.cable->b.give(ends.cable->a.drain());
          ends.cable->b.pump();
          ASSERT_FALSE(ends.mirror.status->pymGroupControllerStatus("g"));
        }
      } else {
        ends.mirror.status->pymGroupControllerStatusDel("g");
        ends.cable->a.give(ends.cable->b.drain());
        ends.cable->a.pump();
      }
      ASSERT_EQ(ends.errors(), "");
      ASSERT_FALSE(ends.source.status->pymGroupControllerStatus("g"));
      member->id0Is(U1(1));
      ends.cable->a.pump();
      ends.cable.reset();
      ends.connect();
      ASSERT_EQ(ends.errors(), "");
      ASSERT_FALSE(ends.mirror.status->pymGroupControllerStatus("g"));
      mirrorsMember->id1Is(U1(1));
      if (whileNoLinkStands) {
        member->id0Is(U1(0));
        ends.cable->a.pump();
        ends.cable.reset();
        ends.mirror.allStatus->pymGroupControllerStatusIs(mirrorsGroup);
        ends.connect();
      } else {
        ends.mirror.allStatus->pymGroupControllerStatusIs(mirrorsGroup);
        ends.cable->settle();
      }

      EXPECT_EQ(ends.errors(), "");
      EXPECT_EQ(mirrorsGroup->pymControllerStatus("m"), mirrorsMember)
          << "the member left the mirror's group, which no host wrote";
      auto const published = ends.source.allStatus->pymGroupControllerStatus("g");
      auto const publishedMember = published ? published->pymControllerStatus("m") : nullptr;
      EXPECT_TRUE(publishedMember && publishedMember->id1() == U1(1))
          << "the mirror's write to the member was lost";
      EXPECT_EQ(ends.source.differences(ends.mirror), "");
    }
  }
}

// The mirror makes a member in the publisher's group and writes to it; it writes to the member
// again and takes the group out of the directory, keeping it, and the link falls before either
// goes. The next link carries both, and the publisher's host keeps its group, with the member in
// it, apart. On the link after, the publisher lists the group again and so announces it whole,
// naming the member by the mirror's id on the first link: nothing ended either end's image of it,
// so the two are one, and the mirror's last write reaches the publisher. So too where the removal
// arrived on the first link, and the write was made while no link stood; and where, besides, a
// link came between that brought the mirror the publisher's first transfer and fell before the
// mirror's answer went: the mirror announced the member there under an id of its own, which the
// publisher never heard, and only the id of the first link tells that the two are one.
TEST(Reconnection, MemberOfAGroupThatTheMirrorTookOutJoinsThePublishersGroupThatLivesOn) {
  struct Row {
    bool removalArrived;
    bool answerLost;
  };
  for (Row const row : {Row{false, false}, Row{true, false}, Row{true, true}}) {
    SCOPED_TRACE(row.removalArrived ? "the removal arrived" : "the next link carried the removal");
    SCOPED_TRACE(row.answerLost ? "a link lost the mirror's answer" : "");
    Pair ends;
    ends.source.status->pymGroupControllerStatusIs("g");
    ends.cable->settle();
    auto const group = ends.source.status->pymGroupControllerStatus("g");
    auto const mirrorsGroup = ends.mirror.status->pymGroupControllerStatus("g");
    ASSERT_TRUE(group && mirrorsGroup);
    auto const mirrorsMember = mirrorsGroup->pymControllerStatusIs("m");
    mirrorsMember->modulePresentIs(0);
    ends.cable->settle();
    ASSERT_EQ(ends.errors(), "");
    ASSERT_TRUE(group->pymControllerStatus("m"));

    if (row.removalArrived) {
      ends.mirror.status->pymGroupControllerStatusDel("g");
      ends.cable->settle();
      ends.cable.reset();
      mirrorsMember->modulePresentIs(1);
      if (row.answerLost) {
        ends.replaceLink();
        ends.cable->a.give(ends.cable->b.drain());
        ends.cable->b.give(ends.cable->a.drain());
        ends.cable->b.pump();
        ASSERT_EQ(ends.errors(), "");
        ends.cable.reset();
      }
    } else {
      mirrorsMember->modulePresentIs(1);
      ends.mirror.status->pymGroupControllerStatusDel("g");
      ends.cable.reset();
      ends.connect();
      ASSERT_EQ(ends.errors(), "");
      ends.cable.reset();
    }
    ASSERT_FALSE(ends.source.status->pymGroupControllerStatus("g"));
    ends.connect();
    ends.source.allStatus->pymGroupControllerStatusIs(group);
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.mirror.allStatus->pymGroupControllerStatus("g"), mirrorsGroup)
        << "the mirror made the group anew";
    EXPECT_EQ(mirrorsGroup->pymControllerStatus("m"), mirrorsMember)
        << "the member left the mirror's group, which no host wrote";
    auto const member = group->pymControllerStatus("m");
    EXPECT_TRUE(member && member->modulePresent() == 1)
        << "the mirror's write to the member was lost";
    EXPECT_EQ(mirrorsMember->modulePresent(), 1);
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
  }
}

// The mirror's host takes the publisher's group out of the cell and keeps it, and the removal is
// acknowledged; the publisher keeps the group too, and lists it again, or the mirror does. The
// publisher's host then takes the member out of the group, and the link falls before the removal
// arrives: the next link brings the member as the publisher's orphan, by its id on the fallen link,
// while the member still lies in the group at the mirror. The orphan is the mirror's member, whose
// removal the fallen link lost: it leaves the group, and the mirror's write to it meanwhile
// reaches the publisher. Where instead the publisher's host lets go of the group, which dies there
// while its member lives on apart, and the link loses the release, the next link names the release
// as lost before it brings the member, which the publisher wrote to meanwhile, as its orphan: the
// member's ids name the mirror's member no more, the orphan is another entity, and the mirror's
// member stays in its group, which the mirror lists again, with the mirror's write.
TEST(Reconnection,
     MemberOfAGroupThatTheMirrorTookOutJoinsThePublishersOrphanOfItUnlessTheGroupDied) {
  struct Row {
    bool groupDies;
    bool mirrorListsIt;
  };
  for (Row const row : {Row{false, false}, Row{false, true}, Row{true, true}}) {
    SCOPED_TRACE(row.groupDies ? "the publisher's group dies" : "the publisher keeps its group");
    SCOPED_TRACE(row.mirrorListsIt ? "the mirror lists the group" : "the publisher lists it");
    Pair ends;
    ends.source.status->pymGroupControllerStatusIs("g")->pymControllerStatusIs("m");
    ends.cable->settle();
    auto group = ends.source.status->pymGroupControllerStatus("g");
    ASSERT_TRUE(group);
    auto const member = group->pymControllerStatus("m");
    auto const mirrorsGroup = ends.mirror.status->pymGroupControllerStatus("g");
    ASSERT_TRUE(member && mirrorsGroup);
    auto const mirrorsMember = mirrorsGroup->pymControllerStatus("m");
    ASSERT_TRUE(mirrorsMember);
    ends.mirror.status->pymGroupControllerStatusDel("g");
    ends.cable->settle();
    ASSERT_EQ(ends.errors(), "");
    ASSERT_FALSE(ends.source.status->pymGroupControllerStatus("g"));

    if (row.groupDies) {
      group = nullptr;
      ends.cable->a.pump();
    } else {
      if (row.mirrorListsIt) {
        ends.mirror.allStatus->pymGroupControllerStatusIs(mirrorsGroup);
      } else {
        ends.source.allStatus->pymGroupControllerStatusIs(group);
      }
      ends.cable->settle();
      ASSERT_EQ(ends.errors(), "");
      ASSERT_EQ(ends.source.allStatus->pymGroupControllerStatus("g"), group);
      group->pymControllerStatusDel("m");
      ends.cable->a.pump();
    }
    ends.cable.reset();
    mirrorsMember->modulePresentIs(1);
    if (row.groupDies) {
      member->id0Is(U1(1));
      ends.mirror.allStatus->pymGroupControllerStatusIs(mirrorsGroup);
    }
    ends.connect();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(member->modulePresent(), row.groupDies ? 0 : 1)
        << "the mirror's write to the member was lost, or went to another entity";
    EXPECT_EQ(mirrorsGroup->pymControllerStatus("m") == mirrorsMember, row.groupDies)
        << "the member stayed where the publisher's removal took it out, or left the mirror's "
           "group, which no host wrote";
    EXPECT_EQ(mirrorsMember->id0(), U1(0)) << "the publisher's orphan was taken for the member";
    if (row.groupDies) {
      auto const published = ends.source.allStatus->pymGroupControllerStatus("g");
      auto const publishedMember = published ? published->pymControllerStatus("m") : nullptr;
      EXPECT_TRUE(publishedMember && publishedMember->modulePresent() == 1)
          << "the mirror's write to its member was lost";
    }
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
  }
}

// The last end makes a device, which has no owner, a descriptor of it and a controller, and both
// links are replaced in turn. The middle end then makes the device anew, replaces its descriptor,
// and releases the old one's id while the last end gives its controller the descriptor by that id.
// The reference comes again once the release has reached the last end.
TEST(Reconnection, MakerPointsAtItsDescriptorWhileTheRelayReplacesIt) {
  Chain chain;
  World const& maker = chain.ends[2];
  Support::descriptorIs(*maker.config, "Cd", Kiv::make<Hardware::SmbusDevice>("Cdev"));
  auto const port = maker.config->sfpPlusControllerConfigIs("Cp");
  chain.settle();
  chain.connect(1);
  chain.settle();

  chain.connect(0);
  chain.hops[0]->settle();
  port->omekDescIs(maker.config->omekDesc("Cd"));
  chain.settle();
  EXPECT_EQ(chain.disagreements(), "");
}

// The middle end takes the first end's descriptor out of its cell; the first and the last end's
// hosts keep theirs. The last end writes to its descriptor, and both links fall before the write
// gets through, in either order. The middle end, whose host never held the descriptor, keeps it
// all the same while either link may come back: it alone can tell that what each end names by
// its id on the link that fell on its side is one entity. So when the last end names its
// descriptor from a new controller, the write and the reference reach the first end's own.
TEST(Reconnection, WriteToAnOrphanThatTheMiddleEndHoldsOnlyForItsLinksReachesTheFirstEnd) {
  for (bool const firstHopFallsFirst : {false, true}) {
    SCOPED_TRACE(firstHopFallsFirst ? "the first link falls first" : "the last link falls first");
    Chain chain;
    auto const firsts = Support::descriptorIs(*chain.ends[0].config, "Ad",
                                              Kiv::make<Hardware::SmbusDevice>("Adev"));
    chain.settle();
    auto const lasts = chain.ends[2].config->omekDesc("Ad");
    ASSERT_TRUE(lasts);
    chain.ends[1].config->omekDescDel("Ad");
    chain.settle();

    lasts->writeDelayIs(Hardware::delayLong);
    chain.connect(firstHopFallsFirst ? 0 : 1);
    chain.connect(firstHopFallsFirst ? 1 : 0);
    chain.settle();
    chain.ends[2].config->sfpPlusControllerConfigIs("Cp")->omekDescIs(lasts);
    chain.settle();

    EXPECT_EQ(chain.disagreements(), "");
    EXPECT_EQ(firsts->writeDelay(), Hardware::delayLong);
    auto const port = chain.ends[0].config->sfpPlusControllerConfig("Cp");
    ASSERT_TRUE(port);
    EXPECT_EQ(port->omekDesc(), firsts);
  }
}

// The first link falls, and the middle end takes the first end's descriptor out of its cell while
// no link toward the first end carries the removal; the last end's host keeps its image. The first
// end then writes to its descriptor, which no link carries either, since the first end publishes it
// and sends it whole on the next link. The middle end's host never held the descriptor, and once
// the last end has taken the removal, nothing holds it there but the dormant adapter of the fallen
// link, which names it by its id there: the first end holds an image under that id until a release
// ends it. So when the last end names its image from a new controller, that image is the first
// end's entity, and the first end's write reaches it.
TEST(Reconnection, WriteOfTheFirstEndToADescriptorThatTheMiddleEndTookOutReachesTheLastEndsImage) {
  // Which link moves first once the middle end has taken the descriptor out: the far one, which
  // brings the last end the removal and the middle end its acknowledgement; the first end's next
  // one, which brings it the removal and the middle end the first end's cell; or both at once.
  enum class First { farLink, nextLink, both };
  for (bool const firstKeeps : {false, true}) {
    for (First const first : {First::farLink, First::nextLink, First::both}) {
      SCOPED_TRACE(std::string(firstKeeps ? "the first end keeps its descriptor; " : "") +
                   (first == First::farLink    ? "the far link moves first"
                    : first == First::nextLink ? "the first end's next link moves first"
                                               : "both links move at once"));
      Chain chain;
      auto firsts = Support::descriptorIs(*chain.ends[0].config, "Ad");
      firsts->busTimeoutIs(Hardware::timeoutLong);
      chain.settle();
      auto const lasts = chain.ends[2].config->omekDesc("Ad");
      ASSERT_TRUE(lasts);
      ASSERT_EQ(lasts->busTimeout(), Hardware::timeoutLong);
      if (!firstKeeps) firsts = nullptr;

      chain.connect(0);
      chain.ends[1].config->omekDescDel("Ad");
      if (first == First::farLink) chain.hops[1]->settle();
      chain.ends[0].config->omekDesc("Ad")->busTimeoutIs(Hardware::timeoutShort);
      chain.connect(0);
      if (first == First::nextLink) chain.hops[0]->settle();
      chain.settle();
      chain.ends[2].config->sfpPlusControllerConfigIs("Cp")->omekDescIs(lasts);
      chain.settle();

      EXPECT_EQ(chain.disagreements(), "");
      EXPECT_EQ(lasts->busTimeout(), Hardware::timeoutShort);
      for (World const& end : chain.ends) {
        auto const port = end.config->sfpPlusControllerConfig("Cp");
        ASSERT_TRUE(port);
        ASSERT_TRUE(port->omekDesc());
        EXPECT_EQ(port->omekDesc()->busTimeout(), Hardware::timeoutShort);
      }
      if (firstKeeps) {
        EXPECT_EQ(chain.ends[0].config->sfpPlusControllerConfig("Cp")->omekDesc(), firsts)
            << "the first end made another entity of the last end's image";
      }
    }
  }
}

// The last end removes a child that it made, and the link before the middle end is replaced before
// the removal gets through. The middle end sends the removal again on the new link, against the
// first end's cell that still holds the child, and the first end takes it. The last end then makes
// a new child by that name, which it keeps, and which reaches the first end.
TEST(Reconnection, RemovalThatTheOldLinkLeftUnacknowledgedReachesTheFirstEnd) {
  Chain chain;
  World const& maker = chain.ends[2];
  maker.config->pymGroupControllerConfigIs("Cg");
  chain.settle();

  maker.config->pymGroupControllerConfigDel("Cg");
  chain.hops[1]->settle();
  chain.connect(0);
  chain.hops[0]->settle();
  EXPECT_FALSE(chain.ends[1].config->pymGroupControllerConfig("Cg"))
      << "the middle end took back what the last end removed";
  EXPECT_FALSE(chain.ends[0].config->pymGroupControllerConfig("Cg"))
      << "the removal never reached the first end";
  auto const remade = maker.config->pymGroupControllerConfigIs("Cg");
  chain.settle();

  EXPECT_EQ(chain.disagreements(), "");
  EXPECT_EQ(maker.config->pymGroupControllerConfig("Cg"), remade);
}

// The last end makes a descriptor and a controller that points at it, and the link before the
// middle end is replaced before they get through. The first end's cell, sent whole on the new link,
// lacks them, and the middle end removes them and passes the removal on as a copy. The last end
// keeps what it made and sends it again, and the middle end takes the two back under their ids,
// though a host there still holds what it removed.
TEST(Reconnection, RelayTakesBackWhatACopyRemovedAndTheLastEndKept) {
  Chain chain;
  World const& maker = chain.ends[2];
  auto const descriptor = Support::descriptorIs(*maker.config, "Cd");
  auto const port = maker.config->sfpPlusControllerConfigIs("Cp");
  port->omekDescIs(descriptor);
  chain.hops[1]->settle();
  auto const held = chain.ends[1].config->sfpPlusControllerConfig("Cp");
  ASSERT_TRUE(held);
  chain.connect(0);
  chain.settle();

  EXPECT_EQ(chain.disagreements(), "");
  EXPECT_EQ(maker.config->sfpPlusControllerConfig("Cp"), port);
  EXPECT_EQ(port->omekDesc(), descriptor);
}

// After the first link is replaced, the first end announces on it a descriptor that the last end
// made: its parameters go with the announcement, which restates them and is no write of the first
// end's. The last end then changes them while it sends its world whole, and the middle passes the
// changes on. The first end takes them: it must not keep the parameters as its own and send its
// older values back, which would undo the last end's changes everywhere.
TEST(Reconnection, FirstEndTakesCopiesOfTheParametersOfADescriptorThatTheLastEndMade) {
  Chain chain;
  auto const made = Support::descriptorIs(*chain.ends[2].config, "Cd");
  chain.settle();
  chain.connect(0);
  chain.settle();

  chain.hops[1]->b.link->resync();
  Support::forEachParameter(
      [&](auto const& parameter, auto const& sample) { ((*made).*parameter.set)(sample(2)); });
  chain.settle();
  EXPECT_EQ(chain.disagreements(), "");
  Support::forEachParameter([&](auto const& parameter, auto const& sample) {
    EXPECT_EQ(((*made).*parameter.get)(), sample(2))
        << Support::Descriptor::attributeName(parameter.id);
  });
}

// The last end makes a controller, and the middle end has it, but the link before the middle end is
// replaced before the first end does. The last end enters the controller in a directory while the
// middle end sends its world whole to it. The middle end keeps the controller, and sends it again
// on the new link: every end ends with the controller in its cell, and the directory naming it.
TEST(Reconnection, ChildThatTheOldLinkLeftUnacknowledgedReachesTheFirstEndWithItsDirectoryEntry) {
  Chain chain;
  World const& maker = chain.ends[2];
  World const& relay = chain.ends[1];
  auto const port = maker.config->qsfpPlusControllerConfigIs("Cq");
  Cable& far = *chain.hops[1];
  far.settle();
  maker.allConfig->qsfpPlusControllerConfigIs(port);
  far.a.link->resync();
  far.a.pump();
  chain.connect(0);
  chain.hops[0]->settle();
  ASSERT_TRUE(relay.config->qsfpPlusControllerConfig("Cq"));
  EXPECT_TRUE(chain.ends[0].config->qsfpPlusControllerConfig("Cq"));
  chain.settle();

  EXPECT_EQ(chain.disagreements(), "");
  EXPECT_EQ(maker.allConfig->qsfpPlusControllerConfig("Cq"), port);
  for (World const& end : chain.ends) {
    EXPECT_TRUE(end.allConfig->qsfpPlusControllerConfig("Cq"));
    EXPECT_EQ(end.allConfig->qsfpPlusControllerConfig("Cq"),
              end.config->qsfpPlusControllerConfig("Cq"));
  }
}

// The last end changes the parameters of a descriptor that it made, on the first end's new link,
// while it sends its world whole, and the middle end passes them on. Before the first end has them
// it resyncs, and announces the descriptor again with the older parameters. The middle end keeps
// what it passed on against that, as it would a single value: the first two ends agree before the
// last end says anything more.
TEST(Reconnection, MiddleEndHoldsTheParametersThatItPassedOnAgainstTheFirstEndsCopy) {
  Chain chain;
  auto const made = Support::descriptorIs(*chain.ends[2].config, "Cd");
  chain.settle();
  chain.connect(0);
  chain.settle();

  chain.hops[1]->b.link->resync();
  Support::forEachParameter(
      [&](auto const& parameter, auto const& sample) { ((*made).*parameter.set)(sample(2)); });
  chain.hops[1]->settle();
  Cable& near = *chain.hops[0];
  near.a.link->resync();
  near.a.pump();
  near.settle();
  EXPECT_EQ(chain.errors() + chain.ends[0].differences(chain.ends[1]), "");
  chain.settle();
  EXPECT_EQ(chain.disagreements(), "");
  for (World const& end : chain.ends) {
    auto const& descriptor = *end.config->omekDesc("Cd");
    Support::forEachParameter([&](auto const& parameter, auto const& sample) {
      EXPECT_EQ((descriptor.*parameter.get)(), sample(2))
          << Support::Descriptor::attributeName(parameter.id);
    });
  }
}

// The relay writes a member of a collection of a controller that the last end made, which the link
// before the relay leaves unacknowledged when it is replaced: the relay keeps the controller and
// sends it again on the new link, member and all. Or the relay writes once the new link has done
// so. Either way, the member reaches both other ends.
TEST(Reconnection, RelayWritesToAChildThatTheOldLinkLeftUnacknowledged) {
  struct Case {
    char const* what;
    std::function<void(CellConfig&)> make;
    std::function<void(CellConfig&)> write;
    /// Empty if the controller in the cell holds what `write` wrote.
    std::function<std::string(CellConfig const&)> missing;
  };
  auto const pin = Kiv::make<Fru::Gpo>("Bpin");
  std::array const cases{
      Case{"a text", [](CellConfig& cell) { cell.qsfpPlusControllerConfigIs("Cq"); },
           [](CellConfig& cell) { cell.qsfpPlusControllerConfig("Cq")->linkIs(1, "relay's"); },
           [](CellConfig const& cell) -> std::string {
             auto const port = cell.qsfpPlusControllerConfig("Cq");
             return !port ? "no controller" : port->link(1) == "relay's" ? "" : "no text";
           }},
      Case{"a pin", [](CellConfig& cell) { cell.cfp2ControllerConfigIs("Cq"); },
           [&](CellConfig& cell) {
             cell.cfp2ControllerConfig("Cq")->programmableGpoPinsIs("B1", pin);
           },
           [](CellConfig const& cell) -> std::string {
             auto const port = cell.cfp2ControllerConfig("Cq");
             if (!port) return "no controller";
             auto const entry = port->programmableGpoPins("B1");
             return entry && entry->name() == "Bpin" ? "" : "no pin";
           }},
  };
  for (bool const onTheNewLink : {false, true}) {
    for (Case const& each : cases) {
      SCOPED_TRACE(std::string(each.what) + (onTheNewLink ? ", on the new link" : ", before it"));
      Chain chain;
      CellConfig& relay = *chain.ends[1].config;
      each.make(*chain.ends[2].config);
      chain.hops[1]->settle();
      if (!onTheNewLink) each.write(relay);
      chain.connect(0);
      chain.hops[0]->settle();
      ASSERT_NE(each.missing(relay), "no controller");
      ASSERT_NE(each.missing(*chain.ends[0].config), "no controller");
      if (onTheNewLink) each.write(relay);
      chain.settle();

      EXPECT_EQ(chain.disagreements(), "");
      for (World const& end : chain.ends) EXPECT_EQ(each.missing(*end.config), "");
    }
  }
}

// The last end writes a text of its own to a controller that the first end made, while the relay's
// pass towards it, after a resynchronization, waits for room, and while the link before the relay
// is being replaced. The relay takes the text in, and its pass comes to it with too little room
// left, so the text waits in the flow-out. Then the first end's new link brings the relay the
// controller without the text: the relay keeps the text that it owes again against that, and
// the text reaches both other ends, whatever the relay's pass to the last end had sent of the
// collection.
TEST(Reconnection, TextThatTheLastEndWritesAcrossTheRelaysPassAndANewFirstLinkStays) {
  // Our pieces hold 32,731 bytes, and the output has room for about that much when it waits.
  std::string const text(40000, 'c');
  // How much the relay's output has drained, in rounds of 4 KiB, when the new link brings the copy.
  for (unsigned const rounds : {4U, 7U, 10U}) {
    SCOPED_TRACE(std::to_string(rounds) + " rounds");
    Chain chain;
    chain.ends[0].config->qsfpPlusControllerConfigIs("Aq");
    auto const ballast = chain.ends[1].config->qsfpPlusControllerConfigIs("Bq");
    chain.settle();
    auto const last = chain.ends[2].config->qsfpPlusControllerConfig("Aq");
    ASSERT_TRUE(last);
    Cable& far = *chain.hops[1];
    fillOutput(*ballast);
    far.a.link->resync();
    chain.connect(0);

    last->linkIs(5, text);
    far.a.give(far.b.drain());
    far.a.pump();
    std::string held;
    for (unsigned round = 0; round < rounds; ++round) {
      held += far.a.take(4096);
      far.a.pump();
    }
    chain.hops[0]->settle();
    EXPECT_TRUE(chain.ends[1].config->qsfpPlusControllerConfig("Aq")->link(5) == text)
        << "the first end's transfer swept the text away at the relay";
    far.b.give(held);
    chain.settle();
    EXPECT_EQ(chain.disagreements(), "");
    EXPECT_TRUE(last->link(5) == text) << "a text of " << last->link(5).length();
    auto const first = chain.ends[0].config->qsfpPlusControllerConfig("Aq");
    EXPECT_TRUE(first->link(5) == text) << "a text of " << first->link(5).length();
  }
}

// A new link from the first end brings the relay a copy of a text that the last end made, and the
// relay has the copy under way to the maker when the maker writes the text anew: from its start,
// since the relay's output was full, or after its first piece. The relay applies the maker's change
// first, and must send it in place of the rest of the copy, which the maker would take.
TEST(Reconnection, MakerKeepsATextThatOvertakesACopyUnderWayToIt) {
  struct Case {
    std::size_t size;
    bool isFull;
  };
  // Our pieces hold 32,731 bytes.
  std::array const cases{Case{32730, true},  Case{32731, true},  Case{32732, true},
                         Case{32732, false}, Case{65462, false}, Case{65463, false}};
  constexpr unsigned key = 1;
  for (Case const& each : cases) {
    SCOPED_TRACE("a copy of " + std::to_string(each.size) + " bytes, " +
                 (each.isFull ? "from its start" : "after its first piece"));
    Chain chain;
    auto const group = chain.ends[2].config->pymGroupControllerConfigIs("Cg");
    auto const own = chain.ends[1].config->pymGroupControllerConfigIs("Bg");
    group->linkIs(key, std::string(each.size, 'c'));
    chain.settle();
    // It reaches the relay, but not the first end, whose new link brings the text above back.
    group->linkIs(key, "lost");
    chain.hops[1]->settle();
    if (each.isFull) {
      // Texts of the relay's own, which leave too little room for another.
      for (unsigned filler = 0; filler < 3; ++filler) own->linkIs(filler, std::string(30000, 'b'));
    }
    chain.connect(0);
    chain.hops[0]->settle();

    // The maker's change reaches the relay before the relay's next turn sends anything.
    group->linkIs(key, "kept");
    Cable& far = *chain.hops[1];
    far.b.pump();
    far.a.give(far.b.take());
    chain.settle();
    EXPECT_EQ(chain.disagreements(), "");
    EXPECT_TRUE(group->link(key) == "kept") << "a text of " << group->link(key).length();
  }
}

// The relay has put a copy of a text that the last end made on the wire to it when the last end
// writes the text anew. The end that made an entity receives no passes of it, but a copy that a
// relay passes on can still cross its change, and must not undo it.
TEST(Reconnection, MakerKeepsATextThatACopyOnTheWireCrosses) {
  Chain chain;
  auto const group = chain.ends[2].config->pymGroupControllerConfigIs("Cg");
  group->linkIs(1, "old");
  chain.settle();
  group->linkIs(1, "lost");
  chain.hops[1]->settle();
  chain.connect(0);
  chain.hops[0]->settle();

  group->linkIs(1, "kept");
  chain.settle();
  EXPECT_EQ(chain.disagreements(), "");
  EXPECT_TRUE(group->link(1) == "kept");
}

// The first end has a controller that the last end made, which the first end's new link brought it
// with the last end's latest text. Then the first end removes the controller while no link stands.
// The new link after that sends the first end's cell without it, and the removal is the latest
// write of the key, which nothing crossed: it reaches the other ends.
TEST(Reconnection, ChildThatTheFirstEndRemovesWhileNoLinkStandsGoesEverywhere) {
  Chain chain;
  auto const port = chain.ends[2].config->qsfpPlusControllerConfigIs("Cq");
  port->linkIs(1, "old");
  chain.settle();
  port->linkIs(1, "new");
  chain.hops[1]->settle();
  chain.connect(0);
  chain.settle();
  ASSERT_TRUE(chain.ends[0].config->qsfpPlusControllerConfig("Cq")->link(1) == "new");

  chain.hops[0].reset();
  chain.ends[0].config->qsfpPlusControllerConfigDel("Cq");
  chain.connect(0);
  chain.settle();
  EXPECT_EQ(chain.disagreements(), "");
  for (World const& end : chain.ends) EXPECT_FALSE(end.config->qsfpPlusControllerConfig("Cq"));
}

// The first end's new link brings the middle, as a copy, what the first end wrote to an entity that
// the last end made, and the middle passes it on, again as a copy. The last end sends the entity
// whole before that has reached it. Its copy is older than what the middle passed on, and must
// undo it neither there nor, through the middle, at the first end, whose new link knows nothing of
// its earlier write. The middle answers with what it passed on.
TEST(Reconnection, CopyFromTheLastEndLeavesWhatTheMiddlePassedOnToIt) {
  using Port = QsfpPlusControllerConfig;
  struct Case {
    char const* what;
    std::function<void(Port&)> write;
    std::function<bool(Port const&)> holds;
  };
  // Our pieces hold 32,731 bytes.
  std::string const longText(32732, 'a');
  std::array const cases{
      Case{"a text", [](Port& port) { port.linkIs(3, "first's"); },
           [](Port const& port) { return port.link(3) == "first's"; }},
      Case{"a text of two pieces", [&](Port& port) { port.linkIs(3, longText); },
           [&](Port const& port) { return port.link(3) == longText; }},
      Case{"a scalar", [](Port& port) { port.resetIs(1); },
           [](Port const& port) { return port.reset() == U1(1); }},
      Case{"a reference",
           [](Port& port) {
             port.omekDescIs(
                 Support::descriptorIs(*dynamicPtrCast<CellConfig>(port.parent()), "Ad"));
           },
           [](Port const& port) { return port.omekDesc() && port.omekDesc()->name() == "Ad"; }},
  };
  for (Case const& each : cases) {
    SCOPED_TRACE(each.what);
    Chain chain;
    auto const made = chain.ends[2].config->qsfpPlusControllerConfigIs("Cq");
    chain.settle();
    auto const first = chain.ends[0].config->qsfpPlusControllerConfig("Cq");
    ASSERT_TRUE(first);
    each.write(*first);  // It leaves with the old link.
    chain.connect(0);
    chain.hops[0]->settle();

    chain.lastEndResyncsAtOnce();
    EXPECT_EQ(chain.disagreements(), "");
    EXPECT_TRUE(each.holds(*first)) << "the first end lost its write";
    EXPECT_TRUE(each.holds(*made)) << "the last end never got it";
  }
}

// The last end has written more texts than it keeps the keys of, and so takes a copy of the last
// one: its passes of the collection cross the copy that the middle passes on of the first end's
// write, which its new link brought. The middle holds what it passed on against each of the passes,
// not against the first alone.
TEST(Reconnection, EveryCopyFromTheLastEndLeavesWhatTheMiddlePassedOnToIt) {
  Chain chain;
  auto const made = chain.ends[2].config->qsfpPlusControllerConfigIs("Cq");
  constexpr unsigned keys = 1100;  // Past the most that an end keeps outside a crossing.
  for (unsigned key = 0; key < keys; ++key) made->linkIs(key, "last's");
  chain.settle();
  auto const first = chain.ends[0].config->qsfpPlusControllerConfig("Cq");
  ASSERT_TRUE(first);
  constexpr unsigned key = keys - 1;
  first->linkIs(key, "first's");  // It leaves with the old link.
  chain.connect(0);
  chain.hops[0]->settle();

  Cable& far = *chain.hops[1];
  std::string copies;
  for (int copy = 0; copy < 2; ++copy) {
    far.b.link->resync();
    copies += far.b.drain();
  }
  far.a.give(copies);
  chain.settle();
  EXPECT_EQ(chain.disagreements(), "");
  EXPECT_TRUE(first->link(key) == "first's") << "the first end lost its write";
  EXPECT_TRUE(made->link(key) == "first's") << "the last end never got it";
}

// The last end writes a value anew, and the middle's change towards the first end is lost with its
// link. The middle sends it again on the new link, against the older value that the first end's
// copy brings, and the last end then sends the entity whole: the newer value stands everywhere.
TEST(Reconnection, ValueThatTheOldLinkLeftUnacknowledgedStandsAgainstTheCopiesOfBothEnds) {
  using Port = QsfpPlusControllerConfig;
  struct Case {
    char const* what;
    std::function<void(Port&, int)> set;
    std::function<int(Port const&)> get;
  };
  std::array const cases{
      Case{"a text", [](Port& port, int value) { port.linkIs(5, std::to_string(value)); },
           [](Port const& port) { return std::stoi(port.link(5).charPtr()); }},
      Case{"a scalar", [](Port& port, int value) { port.resetIs(value); },
           [](Port const& port) { return port.reset() == U1(1) ? 1 : 0; }},
  };
  constexpr int older = 1;
  constexpr int newer = 0;
  for (Case const& each : cases) {
    SCOPED_TRACE(each.what);
    Chain chain;
    auto const made = chain.ends[2].config->qsfpPlusControllerConfigIs("Cq");
    each.set(*made, older);
    chain.settle();
    each.set(*made, newer);
    chain.hops[1]->settle();
    chain.connect(0);
    chain.hops[0]->settle();
    EXPECT_EQ(each.get(*chain.ends[1].config->qsfpPlusControllerConfig("Cq")), newer);
    EXPECT_EQ(each.get(*chain.ends[0].config->qsfpPlusControllerConfig("Cq")), newer);

    chain.lastEndResyncsAtOnce();
    EXPECT_EQ(chain.disagreements(), "");
    for (World const& end : chain.ends) {
      EXPECT_EQ(each.get(*end.config->qsfpPlusControllerConfig("Cq")), newer);
    }
  }
}

// The last end removes a child that it made, in which the first end has written a text, and makes
// it anew. The removal reaches the middle end, but the link before it is replaced before the first
// end has it. The middle end then gets the new child, and announces it as a change, while the first
// end, its output full with the copy of its own children, has not yet announced its old child on
// the new link. The first end must take the new child in place of the old one, as it would if it
// had announced it already: keeping the old one in place would let the new child's copy sweep away
// what the first end wrote there, as if someone had undone it.
TEST(Reconnection, FirstEndTakesAChildThatTheLastEndMadeAnewWhileItsLinkWasReplaced) {
  Chain chain;
  World const& first = chain.ends[0];
  World const& maker = chain.ends[2];
  maker.config->qsfpPlusControllerConfigIs("Cq");
  // Announcements enough to fill the first end's output before it reaches the maker's child.
  for (int i = 0; i < 5000; ++i) first.config->sfpPlusControllerConfigIs("A" + std::to_string(i));
  chain.settle();
  auto const old = first.config->qsfpPlusControllerConfig("Cq");
  ASSERT_TRUE(old);
  old->linkIs(0, "first's");
  chain.settle();

  maker.config->qsfpPlusControllerConfigDel("Cq");
  chain.hops[1]->settle();
  auto const remade = maker.config->qsfpPlusControllerConfigIs("Cq");
  chain.connect(0);
  Cable& near = *chain.hops[0];
  for (int steps = 0; steps < 3; ++steps) near.step();
  chain.hops[1]->settle();
  chain.settle();

  EXPECT_EQ(chain.disagreements(), "");
  EXPECT_EQ(maker.config->qsfpPlusControllerConfig("Cq"), remade);
  EXPECT_NE(first.config->qsfpPlusControllerConfig("Cq"), old)
      << "the first end kept the removed child, and lost what it wrote there";
}

// The last end's controller "Cp", made while its output is full, points at its descriptor "Cd",
// and the chain has settled.
struct MadeDescriptor {
  explicit MadeDescriptor(Chain& chain) : maker(chain.ends[2]) {
    auto const ballast = maker.config->qsfpPlusControllerConfigIs("Cq");
    chain.settle();
    fillOutput(*ballast);
    port = maker.config->sfpPlusControllerConfigIs("Cp");
    descriptor =
        Support::descriptorIs(*maker.config, "Cd", Kiv::make<Hardware::SmbusDevice>("Cdev"));
    port->omekDescIs(descriptor);
    chain.settle();
  }

  World const& maker;
  Kiv::Ptr<Hardware::Morlex::SfpPlusControllerConfig> port;
  Kiv::Ptr<Support::Descriptor> descriptor;
};

// Whether each end's controller "Cp" names that end's descriptor "Cd".
std::string namesOfTheDescriptor(Chain const& chain) {
  std::string wrong;
  for (std::size_t i = 0; i < chain.ends.size(); ++i) {
    CellConfig const& cell = *chain.ends[i].config;
    auto const controller = cell.sfpPlusControllerConfig("Cp");
    if (!controller || !controller->omekDesc() || controller->omekDesc() != cell.omekDesc("Cd")) {
      wrong += "end " + std::to_string(i) + " names another descriptor\n";
    }
  }
  return wrong;
}

// The last end makes a descriptor of a device and, while its output is full, a controller that
// points at it, which then goes out whole. On the new link before the middle end, the first end's
// cell brings the middle end the descriptor with a device that the new link makes anew, as it does
// every orphan: another descriptor, which takes the last one's place under its name, since the
// first end arbitrates the cell there, and which the middle end passes on. A copy of the controller
// from a resynchronization that crosses all this names the descriptor by the first end's id, and
// leaves every end naming its descriptor by that name.
TEST(Reconnection, CopyThatNamesAReplacedChildNamesTheOneUnderItsName) {
  Chain chain;
  MadeDescriptor const made(chain);

  chain.connect(0);
  Cable& near = *chain.hops[0];
  near.settle();
  near.a.link->resync();
  std::string const copy = near.a.drain();
  chain.hops[1]->settle();
  near.b.give(copy);
  chain.settle();

  EXPECT_EQ(chain.disagreements(), "");
  EXPECT_EQ(namesOfTheDescriptor(chain), "");
  EXPECT_EQ(made.port->omekDesc(), made.maker.config->omekDesc("Cd"));
}

// The same, but instead of the copy the first end clears the controller's reference and points it
// at its descriptor again, as changes, and then perhaps clears it once more, at any point on the
// way. The first end's last write stands everywhere, and where it names the descriptor, each end
// names its own.
TEST(Reconnection, ChangeThatNamesAReplacedChildNamesTheOneUnderItsName) {
  constexpr int neverAgain = -1;
  for (int const stepsBeforeNext : {neverAgain, 0, 1, 2, 3}) {
    SCOPED_TRACE("the first end writes again after " + std::to_string(stepsBeforeNext) + " steps");
    Chain chain;
    MadeDescriptor const made(chain);
    auto const& port = made.port;

    chain.connect(0);
    Cable& near = *chain.hops[0];
    near.settle();
    chain.hops[1]->settle();
    auto const first = chain.ends[0].config->sfpPlusControllerConfig("Cp");
    auto const theirs = first->omekDesc();
    ASSERT_TRUE(theirs);
    first->omekDescIs(nullptr);
    first->omekDescIs(theirs);
    if (stepsBeforeNext != neverAgain) {
      for (int steps = 0; steps < stepsBeforeNext; ++steps) near.step();
      first->omekDescIs(nullptr);
    }
    chain.settle();

    EXPECT_EQ(chain.disagreements(), "");
    if (stepsBeforeNext == neverAgain) {
      EXPECT_EQ(namesOfTheDescriptor(chain), "");
    } else {
      EXPECT_EQ(first->omekDesc(), nullptr) << "the first end's last write was undone";
      EXPECT_EQ(port->omekDesc(), nullptr);
    }
  }
}

// The first end gives a pin to a controller of its own and, under its own key, to one of the last
// end's, and the link before the middle end is replaced twice before the second entry gets through.
// Each new link announces the pin by its id on the link before, so the middle end keeps the pin
// that it has, lets go of nothing, and passes on no release: the last end, which has the pin only
// from the middle end, keeps it too, and ends with the first end's entry.
TEST(Reconnection, OrphanThatEachNewLinkAnnouncesAgainStaysOneAlongTheChain) {
  Chain chain;
  World const& first = chain.ends[0];
  auto const pin = Kiv::make<Fru::Gpo>("Apin");
  auto const own = first.config->cfp2ControllerConfigIs("Ak");
  own->programmableGpoPinsIs("Ak1", pin);
  chain.ends[2].config->cfp2ControllerConfigIs("Cp");
  chain.settle();
  auto const theirs = first.config->cfp2ControllerConfig("Cp");
  theirs->programmableGpoPinsIs("Ak4", pin);
  chain.connect(0);
  chain.settle();
  fillOutput(*own);
  chain.hops[0]->settle();
  chain.connect(0);
  chain.hops[0]->settle();

  auto const middlesPin =
      chain.ends[1].config->cfp2ControllerConfig("Ak")->programmableGpoPins("Ak1");
  auto const lastPin = chain.ends[2].config->cfp2ControllerConfig("Ak")->programmableGpoPins("Ak1");
  Cable& far = *chain.hops[1];
  std::string const passedOn = far.a.drain();
  constexpr std::int32_t releaseId = 131;
  for (Record const& each : records(passedOn)) {
    EXPECT_FALSE(each.id == 1 && each.attribute == releaseId) << "the middle end let go of a pin";
  }
  far.b.give(passedOn);
  chain.settle();

  EXPECT_EQ(chain.disagreements(), "");
  EXPECT_EQ(theirs->programmableGpoPins("Ak4"), pin);
  EXPECT_EQ(chain.ends[1].config->cfp2ControllerConfig("Ak")->programmableGpoPins("Ak1"),
            middlesPin);
  EXPECT_EQ(chain.ends[2].config->cfp2ControllerConfig("Ak")->programmableGpoPins("Ak1"), lastPin);
}

// The first end gives a pin to a controller, the last end's host takes the pin, and the first end
// takes it out of the map again: the middle end now has the pin only from its link to the first
// end, and the last end from its link to the middle. That first link is replaced. The middle end
// keeps the pin, for the last end still has it under the middle's id, and the new link names the
// pin by its id on the link that fell. So the middle end passes on no release, the last end does
// not announce the pin anew as its own, and when the first end gives the pin back to the
// controller, the last end's map holds the pin that its host has.
TEST(Reconnection, OrphanThatOnlyTheLinksBeyondHoldStaysOneAlongTheChainWhenTheFirstLinkFalls) {
  Chain chain;
  World const& first = chain.ends[0];
  auto const pin = Kiv::make<Fru::Gpo>("Apin");
  auto const own = first.config->cfp2ControllerConfigIs("Ak");
  own->programmableGpoPinsIs("Ak1", pin);
  chain.settle();
  auto const lastPin = chain.ends[2].config->cfp2ControllerConfig("Ak")->programmableGpoPins("Ak1");
  ASSERT_TRUE(lastPin);
  own->programmableGpoPinsDel("Ak1");
  chain.settle();
  chain.connect(0);
  chain.settle();
  own->programmableGpoPinsIs("Ak1", pin);
  chain.settle();

  EXPECT_EQ(chain.disagreements(), "");
  EXPECT_EQ(chain.ends[2].config->cfp2ControllerConfig("Ak")->programmableGpoPins("Ak1"), lastPin);
}

// The first end lets go of a device of its own, which only its descriptor held, while the middle
// end makes a descriptor of that device, in its cell or owned by none, and points a controller at
// it. The descriptor's announcement names the device by the id that the first end releases as the
// middle end's acknowledgement of the removal arrives, just before the announcement: the first end
// drops it and what names it, and the middle end, once the release reaches it, announces the
// descriptor again with the device, so that the first end gets both. So it does where the middle
// end has taken the descriptor out of its cell before the release comes: it announces it as an
// orphan with what names it.
TEST(Reconnection, DescriptorThatNamesADeviceWhoseIdThePeerReleasedComesAgain) {
  struct Case {
    char const* name;
    bool owned;
    bool takenOut;
  };
  for (Case const& each : {Case{"a descriptor that no cell owns", false, false},
                           Case{"a descriptor of the cell", true, false},
                           Case{"a descriptor taken out of the cell meanwhile", true, true}}) {
    SCOPED_TRACE(each.name);
    bool const owned = each.owned;
    Chain chain;
    World const& first = chain.ends[0];
    World const& relay = chain.ends[1];
    Support::descriptorIs(*first.config, "Ad", Kiv::make<Hardware::SmbusDevice>("Adev"));
    chain.settle();
    auto const device = relay.config->omekDesc("Ad")->device();
    auto const port = relay.config->sfpPlusControllerConfigIs("Bp");
    first.config->sfpPlusControllerConfigIs("Ap");
    chain.settle();

    first.config->omekDescDel("Ad");
    // The middle end has the removal and acknowledges it, and the first end, which kept the
    // descriptor until then, lets go of it and releases it. The device, which only the descriptor
    // held, waits in turn until the middle end has acknowledged that release, which it does ahead
    // of its next record once a write of the first end's has come after the release. The first end
    // lets go of the device as that acknowledgement arrives, just ahead of the announcement.
    Cable& near = *chain.hops[0];
    near.b.give(near.a.drain());
    near.b.pump();
    near.a.give(near.b.drain());
    near.a.pump();
    first.config->sfpPlusControllerConfig("Ap")->generationIdInc(1);
    near.b.give(near.a.drain());
    near.b.pump();
    auto const descriptor = owned ? Support::descriptorIs(*relay.config, "Bd", device)
                                  : Support::makeDescriptor("Bd", device);
    port->omekDescIs(descriptor);
    std::string const announcement = near.b.drain();
    ASSERT_TRUE(std::ranges::any_of(records(announcement), isAck));
    near.a.give(announcement);
    near.a.pump();
    std::string const release = near.a.drain();
    constexpr std::int32_t releaseId = 131;
    EXPECT_TRUE(std::ranges::any_of(records(release), [](Record const& each) {
      return each.id == 1 && each.attribute == releaseId;
    })) << "the first end lets go of the device";
    if (each.takenOut) relay.config->omekDescDel("Bd");
    near.b.give(release);
    chain.settle();

    EXPECT_EQ(chain.disagreements(), "");
    auto const theirs = first.config->sfpPlusControllerConfig("Bp");
    auto const there = theirs ? theirs->omekDesc() : nullptr;
    EXPECT_TRUE(there && there->device() && there->device()->name() == "Adev");
  }
}

// The last end makes a device, two descriptors of it and a controller that points at the second;
// its link to the middle end is replaced, whose copy of the reference ends the last end's claim on
// it. The last end takes the second descriptor out. The removal reaches the middle end, but the
// link before it is replaced before the first end has it, and the last end makes a new descriptor
// by that name. The first end's cell brings the middle end the device as a new orphan, and with it
// the removed descriptor and the controller's reference to it, copies that the middle end passes
// on. The last end refuses the descriptor, as its own stands there, and drops the reference that
// names it: it must answer with its own value, or the middle end keeps pointing at a descriptor
// that the last end never had.
TEST(Reconnection, CopyThatNamesARefusedChildIsAnsweredWithTheReceiversValue) {
  Chain chain;
  World const& maker = chain.ends[2];
  auto const device = Kiv::make<Hardware::SmbusDevice>("Cdev");
  Support::descriptorIs(*maker.config, "Ck4", device);
  auto const removed = Support::descriptorIs(*maker.config, "Ck2", device);
  auto const port = maker.config->qsfpPlusControllerConfigIs("Ck4");
  port->omekDescIs(removed);
  chain.settle();
  chain.connect(1);  // The middle end's copy of the reference ends the last end's claim on it.
  chain.settle();

  maker.config->omekDescDel("Ck2");
  chain.hops[1]->settle();
  chain.connect(0);
  auto const remade = Support::descriptorIs(*maker.config, "Ck2", device);
  chain.hops[0]->settle();
  chain.settle();

  EXPECT_EQ(chain.disagreements(), "");
  EXPECT_EQ(maker.config->omekDesc("Ck2"), remade);
}

// As above, but the last end takes the second descriptor out while the first end's new link brings
// the middle end its copy, after another record in each case, and makes a new one by that name once
// the middle end has the removal. Where the middle end passed the removal on before the first end's
// copy of the descriptor arrived, it takes that copy out again, and passes on the controller's
// reference to it, which it holds on the link to the last end. The last end refuses the descriptor,
// whose place its new one has taken, and answers with its own value, as a copy. The middle end must
// take that rather than answer it: the last end can never take what names the refused descriptor,
// and the two would answer each other without end.
TEST(Reconnection, MiddleTakesTheLastEndsAnswerToAReferenceThatNamesARefusedChild) {
  for (std::size_t cut = 0;; ++cut) {
    SCOPED_TRACE("the last end takes the descriptor out after record " + std::to_string(cut));
    Chain chain;
    World const& maker = chain.ends[2];
    auto const device = Kiv::make<Hardware::SmbusDevice>("Cdev");
    Support::descriptorIs(*maker.config, "Ck4", device);
    auto const removed = Support::descriptorIs(*maker.config, "Ck2", device);
    maker.config->qsfpPlusControllerConfigIs("Ck4")->omekDescIs(removed);
    chain.settle();
    chain.connect(1);
    chain.settle();

    chain.connect(0);
    Cable& near = *chain.hops[0];
    near.a.give(near.b.drain());
    std::vector<Record> const first = records(near.a.drain());
    if (cut > first.size()) break;
    Kiv::Ptr<Support::Descriptor> remade;
    for (std::size_t i = 0; i <= first.size(); ++i) {
      if (i == cut) {
        maker.config->omekDescDel("Ck2");
        chain.hops[1]->settle();
        remade = Support::descriptorIs(*maker.config, "Ck2", device);
      }
      if (i < first.size()) {
        near.b.give(first[i].bytes);
        near.b.pump();
      }
    }
    ASSERT_NO_THROW(chain.settle());
    EXPECT_EQ(chain.disagreements(), "");
    EXPECT_EQ(maker.config->omekDesc("Ck2"), remade);
  }
}

// The mirror makes a child of its cell and enters it in a directory. On a new link, once the cell's
// announcement has arrived and before its copy of the child does, the mirror replaces the child by
// one of the same name. The publisher's copy of the cell names the old child by the publisher's new
// id, which the mirror refuses, since its own new child stands there; the copy of the directory
// then names that id for the entry. The mirror must answer with its own entry, or the publisher
// keeps the old child there as an orphan that it believes the mirror knows, while the mirror's pass
// of the directory has swept the entry away. The entry was written on the old link, so on the new
// one the answer is a copy: if the publisher takes the entry out while the answer is on its way,
// its removal stands on both ends. Each case cuts the publisher's first bytes after another record.
TEST(Reconnection, CopyOfADirectoryEntryThatNamesARefusedChildIsAnsweredWithTheReceiversEntry) {
  for (bool const publisherTakesItOut : {false, true}) {
    for (std::size_t cut = 1;; ++cut) {
      SCOPED_TRACE("the mirror writes after record " + std::to_string(cut) +
                   (publisherTakesItOut ? ", and the publisher takes the entry out" : ""));
      Pair ends;
      World const& mirror = ends.mirror;
      mirror.allConfig->mboControllerConfigIs(mirror.config->mboControllerConfigIs("Bk4"));
      ends.cable->settle();

      std::vector<Record> const first = ends.replaceLinkAndTakeFirstRecords();
      Cable& cable = *ends.cable;
      if (cut >= first.size()) break;
      std::string before;
      std::string after;
      for (std::size_t i = 0; i < first.size(); ++i) (i < cut ? before : after) += first[i].bytes;
      cable.b.give(before);
      cable.b.pump();
      mirror.config->mboControllerConfigDel("Bk4");
      mirror.config->mboControllerConfigIs("Bk4");
      cable.b.give(after);
      if (publisherTakesItOut) {
        std::string const answer = cable.b.drain();
        ASSERT_TRUE(ends.source.allConfig->mboControllerConfig("Bk4"));
        ends.source.allConfig->mboControllerConfigDel("Bk4");
        cable.a.give(answer);
      }
      cable.settle();

      EXPECT_EQ(ends.errors(), "");
      EXPECT_EQ(ends.source.differences(mirror), "");
      if (publisherTakesItOut) {
        EXPECT_FALSE(mirror.allConfig->mboControllerConfig("Bk4"));
      }
    }
  }
}

// On a new link that brings the cell first, the mirror makes a child of its cell, while the cell's
// copy is under way, and enters it in a directory whose copy has not begun. The cell's copy leaves
// the child out, and the mirror keeps it and sends again what names it, the directory's entry as a
// copy, since the directory was not yet on the link when the mirror wrote it. The directory's copy
// has left without the entry, and the peer takes the mirror's copy: the end of the directory's copy
// must not sweep the entry away at the mirror. Each case cuts the publisher's first bytes after
// another record.
TEST(Reconnection, EntryThatTheMirrorCopiesAcrossTheDirectorysCopyStays) {
  for (std::size_t cut = 1;; ++cut) {
    SCOPED_TRACE("the mirror writes after record " + std::to_string(cut));
    Pair ends;
    World const& mirror = ends.mirror;
    std::vector<Record> const first = ends.replaceLinkAndTakeFirstRecords();
    Cable& cable = *ends.cable;
    if (cut >= first.size()) break;
    // The mirror takes in one record at a time, and sends what it owes between them.
    std::string answers;
    for (std::size_t i = 0; i < first.size(); ++i) {
      if (i == cut) {
        auto const child = mirror.config->pymGroupControllerConfigIs("Bk2");
        mirror.allConfig->pymGroupControllerConfigIs(child);
      }
      cable.b.give(first[i].bytes);
      answers += cable.b.drain();
    }
    cable.a.give(answers);
    cable.settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(mirror), "");
  }
}

// The last end enters its child "Ck2" in a directory, and both links are replaced. While the
// middle's copy of the cell is under way to it, the last end replaces the child by one of the same
// name; the middle applies that before it mirrors anything on its new link to the first end, so it
// passes on nothing. The middle's copy then names the old child, which the last end refuses, and
// the last end answers the copy of the directory with its own entry, which names the old child as
// an orphan. The middle applies that copy and passes it on to the first end, as a copy. Meanwhile
// the first end's copy of the directory names its own old child, which the middle has taken for
// the new one, by its name, as the new link restated the cell. The middle must hold what it passed
// on against that copy, as it holds a scalar, or the two copies cross: the first end ends naming
// the orphan, the middle and the last end the new child. Each case lets the middle take the last
// end's answers after another record of the first end's copy.
TEST(Reconnection, MiddleHoldsADirectoryEntryThatItPassedOnAgainstTheFirstEndsCopy) {
  for (std::size_t cut = 0;; ++cut) {
    SCOPED_TRACE("the middle takes the answers after record " + std::to_string(cut));
    Chain chain;
    World const& middle = chain.ends[1];
    World const& last = chain.ends[2];
    last.allConfig->mboControllerConfigIs(last.config->mboControllerConfigIs("Ck2"));
    chain.settle();

    chain.hops[0] = std::make_unique<Cable>();
    Cable& near = *chain.hops[0];
    chain.ends[0].publishOn(*near.a.link, Link::Access::readWrite);

    chain.connect(1);
    Cable& far = *chain.hops[1];
    far.a.give(far.b.drain());
    std::vector<Record> const copy = records(far.a.drain());
    auto const named = std::find_if(copy.begin(), copy.end(), [](Record const& record) {
      return record.payload.find("Ck2") != std::string::npos;
    });
    ASSERT_NE(named, copy.end());
    for (auto at = copy.begin(); at != copy.end(); ++at) {
      if (at == named) {
        last.config->mboControllerConfigDel("Ck2");
        last.config->mboControllerConfigIs("Ck2");
        far.a.give(far.b.drain());
        far.a.pump();
      }
      far.b.give(at->bytes);
      far.b.pump();
    }
    std::string const answers = far.b.drain();

    middle.mirrorOn(*near.b.link);
    near.a.give(near.b.drain());
    std::vector<Record> const first = records(near.a.drain());
    if (cut > first.size()) break;
    for (std::size_t i = 0; i <= first.size(); ++i) {
      if (i == cut) {
        far.a.give(answers);
        far.a.pump();
      }
      if (i < first.size()) {
        near.b.give(first[i].bytes);
        near.b.pump();
      }
    }
    chain.settle();

    EXPECT_EQ(chain.errors(), "");
    EXPECT_EQ(chain.disagreements(), "");
  }
}

// The middle of a chain learns a text of the last end while the first end's link to it is being
// replaced, before the new link has brought the middle the collection, so the first end never hears
// of it on the old link. The new link's first transfer lacks the text: it must not take it out of
// the middle, which passed it on unacknowledged, and the text must reach the first end.
TEST(Reconnection, TextThatTheLastEndWritesWhileTheFirstLinkIsReplacedReachesTheFirstEnd) {
  Chain chain;
  chain.ends[0].config->qsfpPlusControllerConfigIs("x");
  chain.settle();
  auto const portAt = [&](std::size_t end) {
    return chain.ends[end].config->qsfpPlusControllerConfig("x");
  };

  chain.connect(0);
  portAt(2)->linkIs(5, "last's");
  chain.hops[1]->settle();
  ASSERT_EQ(portAt(1)->link(5), "last's");
  chain.settle();

  EXPECT_EQ(chain.disagreements(), "");
  EXPECT_EQ(portAt(0)->link(5), "last's");
}

/// A group that no cell owns, with a member, which the publisher listed in its directory and took
/// out again: both hosts hold it, as the publisher's orphan that a fallen link brought. The
/// publisher's group and member, and the mirror's.
struct OrphanGroup {
  Kiv::Ptr<PymGroupControllerStatus> group;
  Kiv::Ptr<PymControllerStatus> member;
  Kiv::Ptr<PymGroupControllerStatus> mirroredGroup;
  Kiv::Ptr<PymControllerStatus> mirrored;

  explicit OrphanGroup(Pair& ends)
      : group(pymGroupControllerStatusFactory("g")), member(group->pymControllerStatusIs("m")) {
    ends.source.allStatus->pymGroupControllerStatusIs(group);
    ends.cable->settle();
    mirroredGroup = ends.mirror.allStatus->pymGroupControllerStatus("g");
    if (mirroredGroup) mirrored = mirroredGroup->pymControllerStatus("m");
    ends.source.allStatus->pymGroupControllerStatusDel("g");
    ends.cable->settle();
  }
};

/// A new link, whose first transfer is in; then both ends enter the group in their directories
/// again at once, so that each sends its announcement of the orphan before it has the other's. What
/// each sent.
std::pair<std::string, std::string> bothAnnounce(Pair& ends, OrphanGroup const& orphan,
                                                 std::function<void()> const& meanwhile = {}) {
  ends.replaceLink();
  ends.cable->settle();
  if (meanwhile) meanwhile();
  ends.source.allStatus->pymGroupControllerStatusIs(orphan.group);
  ends.mirror.allStatus->pymGroupControllerStatusIs(orphan.mirroredGroup);
  ends.cable->a.pump();
  ends.cable->b.pump();
  return {ends.cable->a.take(), ends.cable->b.take()};
}

// Both ends announce the orphan group, and the announcements cross: the mirror gives way, and the
// group's member leaves the link with it until the publisher's announcement brings it back. The
// mirror's host writes to the member in between, and the link falls before the member is back, or
// after, or stands. The mirror notes the write all the same: it goes after what the publisher sent
// of the member, or onto the next link, and reaches the publisher's member.
TEST(Reconnection, WriteToAMemberOfACrossedOrphanBeforeThePeerBringsItBackReachesThePublisher) {
  constexpr std::int32_t orphanId = 136;
  constexpr std::int32_t releaseId = 131;
  for (int taken = 0;; ++taken) {
    Pair ends;
    OrphanGroup const orphan(ends);
    ASSERT_TRUE(orphan.mirrored);
    ASSERT_FALSE(ends.mirror.allStatus->pymGroupControllerStatus("g"));
    auto const [fromSource, fromMirror] = bothAnnounce(ends, orphan);
    std::vector<Record> const all = records(fromSource);
    auto const announcement =
        std::ranges::find_if(all, [](Record const& each) { return each.attribute == orphanId; });
    ASSERT_NE(announcement, all.end());
    std::size_t const before = static_cast<std::size_t>(announcement - all.begin()) + 1;
    bool const falls = before + taken <= all.size();
    SCOPED_TRACE(falls ? "the mirror takes " + std::to_string(taken) +
                             " of the publisher's records after the group's, and the link falls"
                       : std::string("the link stands"));
    std::string given;
    for (std::size_t i = 0; i < std::min(before + taken, all.size()); ++i) given += all[i].bytes;
    ends.cable->b.give(given);
    ends.cable->b.pump();
    std::string const answer = ends.cable->b.take();
    // The mirror has given way: it releases the ids that it announced the group by.
    ASSERT_TRUE(std::ranges::any_of(
        records(answer), [](Record const& each) { return each.attribute == releaseId; }));

    ASSERT_NE(orphan.member->id1(), U1(1));
    orphan.mirrored->id1Is(1);
    if (falls) {
      ends.replaceLink();
    } else {
      ends.cable->a.give(fromMirror + answer);
      ends.cable->b.give(fromSource.substr(given.size()));
    }
    ends.cable->settle();

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
    EXPECT_EQ(orphan.member->id1(), U1(1));
    if (!falls) break;
  }
}

// The mirror writes to the member as it announces the orphan group, and its announcement, which
// names the member by an id of its own, crosses the publisher's: the publisher drops what came
// under the group's id and under the member's. The link falls before the mirror has the
// publisher's announcement. The publisher's count lists the member's records among the dropped
// ones, and the next link brings the write.
TEST(Reconnection, WriteToAMemberThatTheMirrorsCrossedOrphanRecordAnnouncedGoesAgain) {
  Pair ends;
  OrphanGroup const orphan(ends);
  ASSERT_TRUE(orphan.mirrored);
  ASSERT_NE(orphan.member->id1(), U1(1));
  std::string const fromMirror =
      bothAnnounce(ends, orphan, [&] { orphan.mirrored->id1Is(1); }).second;
  ends.cable->a.give(fromMirror);
  while (ends.cable->a.pump()) {
  }
  ASSERT_NE(orphan.member->id1(), U1(1));
  ends.replaceLink();
  ends.cable->settle();

  EXPECT_EQ(ends.errors(), "");
  EXPECT_EQ(ends.source.differences(ends.mirror), "");
  EXPECT_EQ(orphan.member->id1(), U1(1));
}

// The mirror makes a controller in its cell and writes to it, and the publisher takes it out of the
// cell while the mirror's host keeps it; the publisher's host lets go of it, and only the link
// keeps it there, until the mirror releases it. The mirror then enters it in a directory, and the
// link falls before that goes out. The next link brings the entry, and the controller with it as
// the mirror's orphan named by its id on the fallen link, but falls once the publisher has the
// controller. What the mirror sends of it whole restates what the publisher held, so the publisher
// must still hold it: were it made anew from the announcement, the third link would bring the
// publisher's defaults over the mirror's values. Each case moves the second link's bytes another
// piece at a time.
TEST(Reconnection, ChildThatThePeerTookOutAndThisEndKeptBringsItsValuesBackAcrossLinksThatFall) {
  std::string const text(20'000, 't');
  for (std::size_t const piece : {64, 512, 4096}) {
    SCOPED_TRACE(piece);
    Pair ends;
    auto const kept = ends.mirror.config->qsfpPlusControllerConfigIs("k3");
    kept->linkIs(0, Kiv::String8(text));
    kept->generationIdIs(4242);
    ends.cable->settle();
    ASSERT_TRUE(ends.source.config->qsfpPlusControllerConfig("k3"));
    ends.source.config->qsfpPlusControllerConfigDel("k3");
    ends.cable->settle();
    ASSERT_FALSE(ends.mirror.config->qsfpPlusControllerConfig("k3"));

    ends.mirror.allConfig->qsfpPlusControllerConfigIs(kept);
    ends.replaceLink();
    Kiv::Ptr<QsfpPlusControllerConfig> made;
    for (int steps = 0; !made && steps < 100'000 && ends.cable->step(piece, piece); ++steps) {
      ends.cable->a.pump();
      made = ends.source.allConfig->qsfpPlusControllerConfig("k3");
    }
    ASSERT_TRUE(made);

    ends.replaceLink();
    ends.cable->settle();
    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
    EXPECT_EQ(kept->link(0).str().size(), text.size());
    EXPECT_EQ(kept->generationId(), 4242U);
    auto const there = ends.source.allConfig->qsfpPlusControllerConfig("k3");
    ASSERT_TRUE(there);
    EXPECT_EQ(there->link(0).str().size(), text.size());
    EXPECT_EQ(there->generationId(), 4242U);
  }
}

// The same orphan, which the publisher's host let go of, lives on at the publisher while the
// publisher keeps the fallen link's orphans, and the next link's announcement finds it. It goes
// with them, whether the mirror let go of it or holds it still, once so many more fallen links
// have each left another such orphan that the first ones are forgotten.
TEST(Reconnection, OrphanThatThePeerAnnouncedLivesOnWhileTheFallenLinkIsKept) {
  for (bool const mirrorEntersIt : {true, false}) {
    SCOPED_TRACE(mirrorEntersIt ? "the mirror enters it in a directory, then lets go of it"
                                : "the mirror keeps it, and more links fall");
    Pair ends;
    std::vector<Kiv::Ptr<QsfpPlusControllerConfig>> held{
        ends.mirror.config->qsfpPlusControllerConfigIs("k3")};
    held.front()->generationIdIs(4242);
    ends.cable->settle();
    Kiv::Ptr<Kiv::LoggedEntity::Presence> const there =
        ends.source.config->qsfpPlusControllerConfig("k3")->presence();
    ends.source.config->qsfpPlusControllerConfigDel("k3");
    ends.cable->settle();
    ASSERT_TRUE(there->entity()) << "the link keeps what the peer announced";

    ends.replaceLink();
    ends.cable->settle();
    ASSERT_TRUE(there->entity()) << "a fallen link's orphan is kept for the peer";
    if (mirrorEntersIt) {
      ends.mirror.allConfig->qsfpPlusControllerConfigIs(held.front());
      ends.cable->settle();
      auto const entry = ends.source.allConfig->qsfpPlusControllerConfig("k3");
      EXPECT_EQ(entry.get(), there->entity()) << "the announcement finds what the publisher kept";
      EXPECT_EQ(entry ? entry->generationId() : 0U, 4242U);
      ends.mirror.allConfig->qsfpPlusControllerConfigDel("k3");
      held.clear();
      ends.cable->settle();
      EXPECT_FALSE(ends.source.allConfig->qsfpPlusControllerConfig("k3"));
    }
    for (int falls = 0; falls < 40 && there->entity(); ++falls) {
      std::string const name = "n" + std::to_string(falls);
      held.push_back(ends.mirror.config->qsfpPlusControllerConfigIs(Kiv::Name(name)));
      ends.cable->settle();
      ends.source.config->qsfpPlusControllerConfigDel(Kiv::Name(name));
      ends.cable->settle();
      ends.replaceLink();
      ends.cable->settle();
    }
    EXPECT_FALSE(there->entity());
    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
  }
}

/// The publisher lists an entry of its own, and the mirror writes `text` to its image of it; both
/// ends hold the text.
void listTheMirrorsText(Pair& ends, Kiv::Ptr<QsfpPlusControllerConfig>& entry,
                        Kiv::Ptr<QsfpPlusControllerConfig>& image, std::string const& text) {
  entry = Kiv::make<QsfpPlusControllerConfig>(Kiv::Name("Bport"));
  ends.source.allConfig->qsfpPlusControllerConfigIs(entry);
  ends.cable->settle();
  image = ends.mirror.allConfig->qsfpPlusControllerConfig("Bport");
  ASSERT_TRUE(image);
  image->linkIs(2, text);
  ends.cable->settle();
  ASSERT_TRUE(entry->link(2).view() == text);
}

/// The ends agree once the link is back, and the text that the mirror wrote to its image of the
/// publisher's listed entry stands at both ends.
void expectTheMirrorsTextAtBoth(Pair const& ends, Kiv::Ptr<QsfpPlusControllerConfig> const& image,
                                std::string const& text) {
  EXPECT_EQ(ends.errors(), "");
  EXPECT_EQ(ends.source.differences(ends.mirror), "");
  auto const listed = ends.source.allConfig->qsfpPlusControllerConfig("Bport");
  ASSERT_TRUE(listed);
  EXPECT_TRUE(image->link(2).view() == text && listed->link(2).view() == text)
      << "the mirror's text is lost";
}

/// Moves the link's bytes, the publisher's 16 at a time, until the publisher has written a release,
/// which never arrives: the link falls with it. False if the link came to rest first.
bool fallsWithARelease(Pair& ends) {
  Cable& cable = *ends.cable;
  std::string written;
  for (bool moved = true; moved;) {
    moved = cable.a.pump();
    std::string const bytes = cable.a.take(16);
    written += bytes;
    if (std::ranges::any_of(records(written), [](Record const& each) {
          return each.id == 1 && each.attribute == 131;
        })) {
      return true;
    }
    cable.b.give(bytes);
    moved |= !bytes.empty();
    moved |= cable.b.pump();
    std::string const back = cable.b.take();
    cable.a.give(back);
    moved |= !back.empty();
  }
  return false;
}

// The mirror writes a long text to an orphan that the publisher lists, and the publisher takes it
// out of its directory and lets go of it: the link falls with the release on its way. The mirror,
// whose host keeps its image, lists it again on the next link, and announces it itself as its
// orphan by the id that the fallen link gave it; the publisher, which released that id, makes it
// anew. The mirror took the publisher for a holder of its image, and would send the text as a
// restatement that it keeps no note of; the new link tells it of the release that it did not have,
// so the entity is news to the publisher, and the text goes again on the link after it, however
// much of it the second link had carried when it fell.
TEST(Reconnection, TextOfAnOrphanWhoseReleaseTheLinkLostSurvivesTheFallOfTheNextLink) {
  std::string const text(9700, 't');
  int cuts = 0;
  for (int steps = 0;; ++steps) {
    SCOPED_TRACE("the second link cut after " + std::to_string(steps) + " steps");
    Pair ends;
    Kiv::Ptr<QsfpPlusControllerConfig> entry;
    Kiv::Ptr<QsfpPlusControllerConfig> image;
    listTheMirrorsText(ends, entry, image, text);
    if (HasFatalFailure()) return;

    ends.source.allConfig->qsfpPlusControllerConfigDel("Bport");
    entry = nullptr;
    ASSERT_TRUE(fallsWithARelease(ends));

    ends.replaceLink();
    ends.cable->settle();
    ends.mirror.allConfig->qsfpPlusControllerConfigIs(image);
    if (!ends.cut(steps, 1024)) break;
    ++cuts;
    ends.connect();
    expectTheMirrorsTextAtBoth(ends, image, text);
  }
  EXPECT_GT(cuts, 0);
}

// Both hosts hold an orphan group from a fallen link, and their announcements of it cross on the
// next: the publisher's stands, and the mirror's adapter of the group on the fallen link stays, as
// one of an orphan of its own there. The mirror writes the group's mode, and the publisher takes
// the group out of its directory and lets go of it. Its release tells that it holds no image of the
// group under any id, whether it arrives or the link falls with it on its way and the next link
// names it as lost. The mirror then enters the group in its directory again and announces it
// itself; the publisher makes it anew, so the mode is news to it, and goes again on the link after
// the one that announces it, wherever that link cut the group's records short.
TEST(Reconnection,
     ValueOfAnOrphanWhoseReleaseArrivedOrWasLostSurvivesTheFallOfTheLinkThatAnnouncesIt) {
  auto const mode = static_cast<OperationalMode>(7);
  for (bool const arrives : {true, false}) {
    SCOPED_TRACE(arrives ? "the release arrives" : "the link falls with the release");
    int cuts = 0;
    for (int steps = 0;; ++steps) {
      SCOPED_TRACE("the announcing link cut after " + std::to_string(steps) + " steps");
      Pair ends;
      OrphanGroup orphan(ends);
      ASSERT_TRUE(orphan.mirroredGroup);
      auto const [fromSource, fromMirror] = bothAnnounce(ends, orphan);
      ends.cable->b.give(fromSource);
      ends.cable->a.give(fromMirror);
      ends.cable->settle();
      ASSERT_TRUE(ends.source.allStatus->pymGroupControllerStatus("g") == orphan.group);
      orphan.mirroredGroup->operationalModeIs(mode);
      ends.cable->settle();
      ASSERT_EQ(orphan.group->operationalMode(), mode);

      ends.source.allStatus->pymGroupControllerStatusDel("g");
      orphan.group = nullptr;
      orphan.member = nullptr;
      if (arrives) {
        ends.cable->settle();
        ASSERT_FALSE(ends.mirror.allStatus->pymGroupControllerStatus("g"));
        ends.replaceLink();
      } else {
        ASSERT_TRUE(fallsWithARelease(ends));
        ends.replaceLink();
        ends.cable->settle();
      }
      ends.mirror.allStatus->pymGroupControllerStatusIs(orphan.mirroredGroup);
      if (!ends.cut(steps, 16)) break;
      ++cuts;
      ends.connect();

      EXPECT_EQ(ends.errors(), "");
      EXPECT_EQ(ends.source.differences(ends.mirror), "");
      auto const listed = ends.source.allStatus->pymGroupControllerStatus("g");
      ASSERT_TRUE(listed);
      EXPECT_TRUE(orphan.mirroredGroup->operationalMode() == mode &&
                  listed->operationalMode() == mode)
          << "the mirror's mode is lost";
    }
    EXPECT_GT(cuts, 0);
  }
}

// The middle end takes a child out of the first end's cell, and their link falls before the
// removal arrives. The next link takes the cell over with its notes and sends the removal again,
// and the first end applies it; then the first end makes another child under the same key, which
// the link that falls next does not bring. Meanwhile the last end's new link has had its first
// transfer while its output was full, and so holds the middle's dormant adapter of the cell from
// the first fallen link, as one that may owe something, until that output has room. The third link
// knows the counts of both fallen links. The removal went over to the second link, whose count
// covers it, and goes no more: the new child reaches the middle and stays at the first end.
TEST(Reconnection, WriteThatALaterLinkTookOverGoesNoMoreForTheLinkWhereItWasLost) {
  int cuts = 0;
  for (int steps = 0;; ++steps) {
    SCOPED_TRACE("the last end's output full after " + std::to_string(steps) + " steps");
    Chain chain;
    World& first = chain.ends[0];
    World& middle = chain.ends[1];
    first.config->sfpPlusControllerConfigIs("k2");
    first.config->sfpPlusControllerConfigIs("k3");
    chain.settle();
    middle.config->sfpPlusControllerConfigDel("k2");
    chain.hops[1]->settle();
    chain.connect(0);

    chain.connect(1);
    Cable& far = *chain.hops[1];
    far.a.give(far.b.drain());
    bool moved = true;
    for (int step = 0; step < steps && moved; ++step) moved = far.step(16, 0);
    if (!moved) break;
    fillOutput(*chain.ends[2].config->sfpPlusControllerConfig("k3"));
    while (far.step(Plug::everything, 0)) {
    }
    chain.hops[0]->settle();
    ASSERT_EQ(chain.errors(), "");
    ASSERT_FALSE(first.config->sfpPlusControllerConfig("k2"));

    auto const made = first.config->sfpPlusControllerConfigIs("k2");
    chain.connect(0);
    chain.hops[0]->settle();
    chain.settle();
    ++cuts;

    EXPECT_EQ(chain.disagreements(), "");
    EXPECT_TRUE(first.config->sfpPlusControllerConfig("k2") == made)
        << "the removal went again on the third link";
  }
  EXPECT_GT(cuts, 0);
}

// What a dormant adapter kept, once a new link has taken its entity over: nothing, whatever still
// holds it, and nothing that the host writes later either. The link that took it over owes the
// peer those writes, and only that link.
TEST(Reconnection, DormantAdapterThatANewLinkTookOverKeepsNoNotes) {
  Pair ends;
  ends.source.config->sfpPlusControllerConfigIs("k2");
  ends.source.config->sfpPlusControllerConfigIs("k3");
  ends.cable->settle();
  ends.mirror.config->sfpPlusControllerConfigDel("k2");
  ends.replaceLink();
  Kiv::Ptr<Kiv::StreamAdapter> const dormant(ends.mirror.config->firstStreamAdapter());
  ASSERT_TRUE(dormant && dormant->has(Kiv::StreamAdapter::dormant) && dormant->slotNotes());

  ends.cable->settle();
  ASSERT_EQ(ends.errors(), "");
  ASSERT_FALSE(ends.source.config->sfpPlusControllerConfig("k2"));
  EXPECT_FALSE(dormant->slotNotes()) << "the notes stayed behind";
  ends.mirror.config->sfpPlusControllerConfigDel("k3");
  EXPECT_FALSE(dormant->slotNotes()) << "a later write was noted for the fallen link";
  ends.cable->settle();
  EXPECT_EQ(ends.source.differences(ends.mirror), "");
}

// The mirror writes a long text to an orphan that the publisher lists, and the link falls at
// rest. The publisher takes the orphan out of its directory and lets go of it while its one
// adapter of it is the fallen link's, dormant: no link carries a release, yet the peer's image
// under the fallen link's id is gone. The mirror, whose host keeps its image, lists it again and
// announces it by that id, and the publisher makes it anew. The release is owed: the link that
// resumes the fallen one names it as lost before its mount, or as it comes where the host lets go
// of the orphan once that link stands; and where the mirror's announcement crossed it, the mirror
// sends what it holds again. So the entity is news to the publisher, and the text goes again on
// the link after, however much of it the announcing link carried when it fell.
TEST(Reconnection,
     TextOfAnOrphanThatThePublisherLetGoOfWhileItsAdapterWasDormantSurvivesTheNextFall) {
  enum class LetGo { whileNoLinkStands, onceTheNextLinkStands, asTheAnnouncementIsOnItsWay };
  std::string const text(9700, 't');
  for (LetGo const when : {LetGo::whileNoLinkStands, LetGo::onceTheNextLinkStands,
                           LetGo::asTheAnnouncementIsOnItsWay}) {
    SCOPED_TRACE(when == LetGo::whileNoLinkStands       ? "let go of while no link stands"
                 : when == LetGo::onceTheNextLinkStands ? "let go of once the next link stands"
                                                        : "let go of as the mirror's announcement "
                                                          "is on its way");
    int cuts = 0;
    for (int steps = 0;; ++steps) {
      SCOPED_TRACE("the announcing link cut after " + std::to_string(steps) + " steps");
      Pair ends;
      Kiv::Ptr<QsfpPlusControllerConfig> entry;
      Kiv::Ptr<QsfpPlusControllerConfig> image;
      listTheMirrorsText(ends, entry, image, text);
      if (HasFatalFailure()) return;

      ends.cable.reset();
      ends.source.allConfig->qsfpPlusControllerConfigDel("Bport");
      if (when == LetGo::whileNoLinkStands) entry = nullptr;
      ends.replaceLink();
      ends.cable->settle();
      ASSERT_FALSE(ends.mirror.allConfig->qsfpPlusControllerConfig("Bport"));
      if (when == LetGo::asTheAnnouncementIsOnItsWay) {
        ends.mirror.allConfig->qsfpPlusControllerConfigIs(image);
        ends.cable->b.pump();
        entry = nullptr;
      } else {
        entry = nullptr;
        ends.cable->settle();
        ends.mirror.allConfig->qsfpPlusControllerConfigIs(image);
      }
      if (!ends.cut(steps, 1024)) break;
      ++cuts;
      ends.connect();
      expectTheMirrorsTextAtBoth(ends, image, text);
    }
    EXPECT_GT(cuts, 0);
  }
}

// The mirror's announcement of its image crosses the lost release of an orphan that the publisher
// let go of while its one adapter was the fallen link's, and the mirror sends what it holds again,
// as news. The same lost release goes again where a root that the mirror asks for later on the
// link names the fallen link too, as each mount and count of it may name it: the mirror takes it
// once on a link, has sent its image once, and owes nothing more.
TEST(Reconnection, LostReleaseNamedAgainForALaterRootSendsTheMirrorsImageNoMore) {
  std::string const text(9700, 't');
  Pair ends;
  Kiv::Ptr<QsfpPlusControllerConfig> entry;
  Kiv::Ptr<QsfpPlusControllerConfig> image;
  listTheMirrorsText(ends, entry, image, text);
  if (HasFatalFailure()) return;

  ends.cable.reset();
  ends.source.allConfig->qsfpPlusControllerConfigDel("Bport");
  replaceLinkAskingFor(ends, {allConfigRoot});
  ends.cable->settle();
  ASSERT_FALSE(ends.mirror.allConfig->qsfpPlusControllerConfig("Bport"));
  ends.mirror.allConfig->qsfpPlusControllerConfigIs(image);
  ends.cable->b.pump();
  entry = nullptr;
  ends.cable->settle();
  auto const listed = ends.source.allConfig->qsfpPlusControllerConfig("Bport");
  ASSERT_TRUE(listed);
  ASSERT_TRUE(listed->link(2).view() == text);
  std::size_t const before = ends.cable->toA.size();
  std::size_t const publishersBefore = ends.cable->toB.size();
  auto const lostReleases = [](std::string const& bytes) {
    auto const all = records(bytes);
    return std::ranges::count_if(all, [](Record const& each) {
      return each.attribute == Kiv::NboAttrLog::lostReleaseAttrId;
    });
  };
  ASSERT_EQ(lostReleases(ends.cable->toB), 1);

  askFor(ends, {configRoot});
  ends.cable->settle();
  EXPECT_EQ(ends.errors(), "");
  EXPECT_EQ(ends.source.differences(ends.mirror), "");
  ASSERT_EQ(lostReleases(ends.cable->toB.substr(publishersBefore)), 1)
      << "the publisher's mount did not name the lost release again, as each mount may";
  EXPECT_LT(std::ranges::count(ends.cable->toA.substr(before), 't'), 9700)
      << "the mirror sent its image again for a lost release that it had had";
}

// How the group that one end's host lets go of dies around a link's fall, in the two sweeps below.
enum class GroupDies { onTheLinkThatFalls, whileNoLinkStands, afterALinkBetweenFell };
struct GroupDeath {
  GroupDies dies;
  bool memberTakenOutFirst;
  int stepsOfTheLinkBetween;  // -1: no link between
};

/// Every way of the sweeps: the group dies on the link that falls, while no link stands, or after a
/// link between fell, which moves so many steps, as a link between may in the first two too; its
/// host took the member out of it first or not.
std::vector<GroupDeath> groupDeaths() {
  std::vector<GroupDeath> all;
  for (bool const memberTakenOutFirst : {false, true}) {
    for (GroupDies const dies : {GroupDies::onTheLinkThatFalls, GroupDies::whileNoLinkStands,
                                 GroupDies::afterALinkBetweenFell}) {
      for (int steps = -1; steps < 150; ++steps) {
        if (dies == GroupDies::afterALinkBetweenFell && steps < 0) continue;
        all.push_back({dies, memberTakenOutFirst, steps});
      }
    }
  }
  return all;
}

std::string describe(GroupDeath const& death, std::string const& end) {
  std::string text =
      death.dies == GroupDies::onTheLinkThatFalls  ? "the group dies on the link that falls"
      : death.dies == GroupDies::whileNoLinkStands ? "the group dies while no link stands"
                                                   : "the group dies after a link between fell";
  if (death.memberTakenOutFirst) text += ", the " + end + "'s host took the member out first";
  return text + ", the link between moved " + std::to_string(death.stepsOfTheLinkBetween) +
         " steps";
}

/// The host of the publisher, where `publisherLetsGo`, or of the mirror lets go of `dying`, keeping
/// its member, as `death` says, and the link falls. False where the link between came to rest
/// before it had moved so many steps.
bool letGroupDie(Pair& ends, Kiv::Ptr<PymGroupControllerStatus>& dying, GroupDeath const& death,
                 bool publisherLetsGo) {
  auto const letGo = [&] {
    if (death.memberTakenOutFirst) dying->pymControllerStatusDel("m");
    dying = nullptr;
  };
  if (death.dies == GroupDies::onTheLinkThatFalls) {
    letGo();
    if (publisherLetsGo) {
      ends.cable->a.pump();
    } else {
      ends.cable->b.pump();
    }
  }
  ends.cable.reset();
  if (death.dies == GroupDies::whileNoLinkStands) letGo();
  if (death.stepsOfTheLinkBetween >= 0) {
    ends.replaceLink();
    if (!ends.cut(death.stepsOfTheLinkBetween, 32)) return false;
    EXPECT_EQ(ends.errors(), "");
    ends.cable.reset();
  }
  if (death.dies == GroupDies::afterALinkBetweenFell) letGo();
  return true;
}

/// With no link standing, the other end writes the first id of `member`, the member of its group
/// that died, and the keeper writes the presence of `keptMember`, in `kept`, the group that its
/// host took out of its place and kept, and lists the group again; then the next link stands.
void writeBothAndConnect(Pair& ends, World& keeper, Kiv::Ptr<PymGroupControllerStatus> const& kept,
                         Kiv::Ptr<PymControllerStatus> const& keptMember,
                         Kiv::Ptr<PymControllerStatus> const& member) {
  member->id0Is(U1(1));
  keptMember->modulePresentIs(1);
  keeper.allStatus->pymGroupControllerStatusIs(kept);
  ends.connect();
}

/// Once the next link stands: `kept` is the group that the keeper's host took out of its place,
/// kept, and listed again, with `keptMember`, whose presence it wrote; `member` is the member of
/// the other end's group that died, which lives on apart there, and whose first id the other end
/// wrote. Each write reaches the image that the other end holds of the member that it was made to,
/// the keeper's member stays in its group unless the other end's host took it out, and the ends
/// agree.
void expectEachWriteReachedTheOtherEnd(Pair const& ends, World const& other,
                                       Kiv::Ptr<PymGroupControllerStatus> const& kept,
                                       Kiv::Ptr<PymControllerStatus> const& keptMember,
                                       Kiv::Ptr<PymControllerStatus> const& member,
                                       bool memberTakenOut, std::string const& keeper,
                                       std::string const& otherEnd) {
  EXPECT_EQ(ends.errors(), "");
  EXPECT_EQ(ends.source.differences(ends.mirror), "");
  bool const stays = kept->pymControllerStatus("m") == keptMember;
  if (!memberTakenOut) {
    EXPECT_TRUE(stays) << "the member left the " << keeper << "'s group, which no host wrote";
  }
  // The other end's image of the keeper's member: the member of the group that the keeper listed,
  // or, where the keeper's member left that group, the other end's own member.
  auto const listed = other.allStatus->pymGroupControllerStatus("g");
  auto const image = stays ? (listed ? listed->pymControllerStatus("m") : nullptr) : member;
  EXPECT_TRUE(image && image->modulePresent() == 1)
      << "the " << keeper << "'s write to its member was lost";
  bool const isOne = member->modulePresent() == 1;
  EXPECT_EQ(keptMember->id0(), isOne ? U1(1) : U1(0))
      << "the " << otherEnd
      << (isOne ? "'s write to the member that both took for one was lost"
                : "'s write reached a member that it took for another");
}

// The mirror's host takes the publisher's group out of its place, the cell or the directory, and
// keeps it with its member; the removal is acknowledged. The publisher's host then lets go of the
// group, on the link that falls, while no link stands, or after a link between fell, having taken
// the member out of it first or not; a group let go of while no link stands lives on until a link
// takes its lineage over, and that link may fall at any point. The publisher's host keeps the
// member, and writes to it while no link stands, as the mirror's host writes to its own member and
// lists the group in the directory again.
// Whatever the publisher's group did, each end ends with one image of the other's member: the
// mirror's member stays in its group unless the publisher's host took it out there, each write
// reaches the image that the other end holds of the member that it was made to, and the two ends
// agree.
TEST(Reconnection, MemberOfAGroupThatTheMirrorTookOutKeepsItsWritesWheneverThePublishersGroupDies) {
  for (bool const inCell : {true, false}) {
    for (GroupDeath const& death : groupDeaths()) {
      SCOPED_TRACE(inCell ? "the group was in the cell" : "the group was in the directory");
      SCOPED_TRACE(describe(death, "publisher"));
      Pair ends;
      Kiv::Ptr<PymGroupControllerStatus> group;
      Kiv::Ptr<PymGroupControllerStatus> mirrorsGroup;
      if (inCell) {
        ends.source.status->pymGroupControllerStatusIs("g")->pymControllerStatusIs("m");
        ends.cable->settle();
        group = ends.source.status->pymGroupControllerStatus("g");
        mirrorsGroup = ends.mirror.status->pymGroupControllerStatus("g");
      } else {
        group = pymGroupControllerStatusFactory("g");
        group->pymControllerStatusIs("m");
        ends.source.allStatus->pymGroupControllerStatusIs(group);
        ends.cable->settle();
        mirrorsGroup = ends.mirror.allStatus->pymGroupControllerStatus("g");
      }
      ASSERT_TRUE(group && mirrorsGroup);
      auto const member = group->pymControllerStatus("m");
      auto const mirrorsMember = mirrorsGroup->pymControllerStatus("m");
      ASSERT_TRUE(member && mirrorsMember);
      if (inCell) {
        ends.mirror.status->pymGroupControllerStatusDel("g");
      } else {
        ends.mirror.allStatus->pymGroupControllerStatusDel("g");
      }
      ends.cable->settle();
      ASSERT_EQ(ends.errors(), "");
      ASSERT_FALSE(ends.source.status->pymGroupControllerStatus("g"));
      ASSERT_FALSE(ends.source.allStatus->pymGroupControllerStatus("g"));

      if (!letGroupDie(ends, group, death, true)) continue;
      writeBothAndConnect(ends, ends.mirror, mirrorsGroup, mirrorsMember, member);

      expectEachWriteReachedTheOtherEnd(ends, ends.source, mirrorsGroup, mirrorsMember, member,
                                        death.memberTakenOutFirst, "mirror", "publisher");
      // Each end holds one image of the other's member: a write to the publisher's own member
      // afterwards reaches the mirror's member only where that is its one image.
      member->id1Is(U1(1));
      ends.cable->settle();
      EXPECT_EQ(ends.errors(), "");
      EXPECT_EQ(ends.source.differences(ends.mirror), "")
          << "the mirror's member is the image of two entities at the publisher";
    }
  }
}

// The same with the ends' parts turned round: the mirror's group, listed in the directory, is its
// orphan on the link, and the publisher's host takes its image of the group out of the directory
// and keeps it; the removal reaches the mirror. The mirror's host then lets go of its group, on the
// link that falls, while no link stands, or after a link between fell, having taken the member out
// of it first or not, and keeps the member, writing to it, as the publisher's host writes to its
// own member and lists its group again.
TEST(Reconnection, MemberOfAGroupThatThePublisherTookOutKeepsItsWritesWheneverTheMirrorsGroupDies) {
  for (GroupDeath const& death : groupDeaths()) {
    SCOPED_TRACE(describe(death, "mirror"));
    Pair ends;
    auto group = pymGroupControllerStatusFactory("g");
    auto const member = group->pymControllerStatusIs("m");
    ends.mirror.allStatus->pymGroupControllerStatusIs(group);
    ends.cable->settle();
    auto const publishersGroup = ends.source.allStatus->pymGroupControllerStatus("g");
    ASSERT_TRUE(publishersGroup);
    auto const publishersMember = publishersGroup->pymControllerStatus("m");
    ASSERT_TRUE(publishersMember);
    ends.source.allStatus->pymGroupControllerStatusDel("g");
    ends.cable->settle();
    ASSERT_EQ(ends.errors(), "");
    ASSERT_FALSE(ends.mirror.allStatus->pymGroupControllerStatus("g"));

    if (!letGroupDie(ends, group, death, false)) continue;
    writeBothAndConnect(ends, ends.source, publishersGroup, publishersMember, member);

    expectEachWriteReachedTheOtherEnd(ends, ends.mirror, publishersGroup, publishersMember, member,
                                      death.memberTakenOutFirst, "publisher", "mirror");
  }
}

// The mirror's host takes the publisher's group out of the cell and keeps it with its member, and
// the link falls. Links between other ends on the thread fall after it, until this thread lets go
// of one or both of the fallen link's lineages, the oldest that it keeps; the publisher's host lets
// go of its group before that or after, and so no release of it can be named. The member lives on
// apart at the publisher and is written to; once the next link stands, the mirror writes to its own
// member and lists its group again. (What the mirror wrote while no link stood would go with its
// lineage.) Each end ends with one image of the other's member, and the two agree.
TEST(Reconnection, MemberOfAGroupThatTheMirrorTookOutKeepsItsWritesOnceTheFallenLinkIsLetGo) {
  using Kiv::NboAttrLog::Resumption;
  struct Row {
    bool bothLetGo;
    bool groupLetGoFirst;
    bool publisherClosesFirst;
  };
  std::vector<Row> rows;
  for (bool const bothLetGo : {false, true}) {
    for (bool const groupLetGoFirst : {true, false}) {
      for (bool const publisherClosesFirst : {false, true}) {
        rows.push_back({bothLetGo, groupLetGoFirst, publisherClosesFirst});
      }
    }
  }
  for (Row const row : rows) {
    SCOPED_TRACE(row.bothLetGo ? "both lineages are let go" : "one lineage is let go");
    SCOPED_TRACE(row.publisherClosesFirst ? "the publisher's end closes first" : "");
    SCOPED_TRACE(row.groupLetGoFirst ? "the group is let go of first" : "the group goes after");
    Pair ends;
    ends.source.status->pymGroupControllerStatusIs("g")->pymControllerStatusIs("m");
    ends.cable->settle();
    auto group = ends.source.status->pymGroupControllerStatus("g");
    auto const mirrorsGroup = ends.mirror.status->pymGroupControllerStatus("g");
    ASSERT_TRUE(group && mirrorsGroup);
    auto const member = group->pymControllerStatus("m");
    auto const mirrorsMember = mirrorsGroup->pymControllerStatus("m");
    ASSERT_TRUE(member && mirrorsMember);
    ends.mirror.status->pymGroupControllerStatusDel("g");
    ends.cable->settle();
    ASSERT_EQ(ends.errors(), "");
    (row.publisherClosesFirst ? ends.cable->a : ends.cable->b).link.reset();
    ends.cable.reset();
    std::uint64_t const token = Resumption::tokenOf(*mirrorsMember);
    ASSERT_NE(token, 0U);
    ASSERT_TRUE(Resumption::hasLineage(token, true));
    ASSERT_TRUE(Resumption::hasLineage(token, false));
    if (row.groupLetGoFirst) group = nullptr;
    mirrorsMember->id1Is(U1(1));

    std::deque<Pair> others;
    auto const kept = [&] {
      return int{Resumption::hasLineage(token, true)} + int{Resumption::hasLineage(token, false)};
    };
    while (kept() > (row.bothLetGo ? 0 : 1)) {
      ASSERT_LT(others.size(), 4 * Resumption::mostLineages);
      others.emplace_back().cable.reset();
    }
    bool const mirrorsKept = Resumption::hasLineage(token, false);
    group = nullptr;
    member->id0Is(U1(1));
    ends.connect();
    ASSERT_EQ(ends.errors(), "");
    mirrorsMember->modulePresentIs(1);
    ends.mirror.allStatus->pymGroupControllerStatusIs(mirrorsGroup);
    ends.cable->settle();

    expectEachWriteReachedTheOtherEnd(ends, ends.source, mirrorsGroup, mirrorsMember, member, false,
                                      "mirror", "publisher");
    // What the mirror wrote while no link stood goes with its lineage, if the lineage goes.
    if (mirrorsKept) {
      auto const published = ends.source.allStatus->pymGroupControllerStatus("g");
      auto const image = published ? published->pymControllerStatus("m") : nullptr;
      EXPECT_TRUE(image && image->id1() == U1(1))
          << "the mirror's write while no link stood was lost";
    }
  }
}

// Along a chain, the middle end's host takes the first end's group out of the cell and keeps it
// with its member; the first end's host then lets go of its group, keeping the member apart and
// writing to it, and the middle end writes to its member and lists its group in the directory. The
// link before the middle end, the one after it, or both fall once each has moved so many steps
// from the removal on. Each end ends with one image of the middle end's member, which stays in
// the middle end's group, and every end agrees. So too where the last end's host keeps its group,
// which the middle end's removal took out there, and writes to its member.
TEST(Reconnection, MemberOfAGroupThatTheMiddleEndTookOutKeepsItsWritesWhereverTheLinksFall) {
  constexpr std::size_t piece = 32;
  enum class Falls { first, last, both };
  for (bool const lastKeeps : {false, true}) {
    for (Falls const falls : {Falls::first, Falls::last, Falls::both}) {
      for (int steps = 0; steps < 40; ++steps) {
        SCOPED_TRACE(lastKeeps ? "the last end's host keeps its group" : "");
        SCOPED_TRACE(falls == Falls::first  ? "the link before the middle falls"
                     : falls == Falls::last ? "the link after the middle falls"
                                            : "both links fall");
        SCOPED_TRACE("after " + std::to_string(steps) + " steps");
        Chain chain;
        chain.ends[0].status->pymGroupControllerStatusIs("g")->pymControllerStatusIs("m");
        chain.settle();
        auto group = chain.ends[0].status->pymGroupControllerStatus("g");
        auto const middlesGroup = chain.ends[1].status->pymGroupControllerStatus("g");
        ASSERT_TRUE(group && middlesGroup && chain.ends[2].status->pymGroupControllerStatus("g"));
        auto const member = group->pymControllerStatus("m");
        auto const middlesMember = middlesGroup->pymControllerStatus("m");
        ASSERT_TRUE(member && middlesMember);
        auto const lastsGroup =
            lastKeeps ? chain.ends[2].status->pymGroupControllerStatus("g") : nullptr;
        auto const lastsMember = lastKeeps ? lastsGroup->pymControllerStatus("m") : nullptr;

        chain.ends[1].status->pymGroupControllerStatusDel("g");
        bool moved = true;
        for (int step = 0; step < steps; ++step) {
          moved = chain.hops[0]->step(piece, piece);
          moved |= chain.hops[1]->step(piece, piece);
          if (step == steps / 2) group = nullptr;
        }
        group = nullptr;
        for (auto const& hop : chain.hops) {
          hop->a.pump();
          hop->b.pump();
        }
        if (falls != Falls::last) chain.hops[0].reset();
        if (falls != Falls::first) chain.hops[1].reset();
        member->id0Is(U1(1));
        middlesMember->modulePresentIs(1);
        if (lastKeeps) lastsMember->id1Is(U1(1));
        chain.ends[1].allStatus->pymGroupControllerStatusIs(middlesGroup);
        if (falls != Falls::last) chain.connect(0);
        if (falls != Falls::first) chain.connect(1);
        chain.settle();

        EXPECT_EQ(chain.disagreements(), "");
        EXPECT_EQ(middlesGroup->pymControllerStatus("m"), middlesMember)
            << "the member left the middle end's group, which no host wrote";
        for (std::size_t const end : {0U, 2U}) {
          SCOPED_TRACE("at end " + std::to_string(end));
          auto const listed = chain.ends.at(end).allStatus->pymGroupControllerStatus("g");
          auto const image = listed ? listed->pymControllerStatus("m") : nullptr;
          EXPECT_TRUE(image && image->modulePresent() == 1)
              << "the middle end's write to its member was lost";
        }
        bool const isOne = member->modulePresent() == 1;
        EXPECT_EQ(middlesMember->id0(), isOne ? U1(1) : U1(0))
            << (isOne ? "the first end's write to the member that both took for one was lost"
                      : "the first end's write reached a member that it took for another");
        if (lastKeeps) {
          // The last end's group is the middle end's, if it took the middle end's orphan for it.
          bool const isLastsOne =
              chain.ends[2].allStatus->pymGroupControllerStatus("g") == lastsGroup;
          EXPECT_EQ(middlesMember->id1(), isLastsOne ? U1(1) : U1(0))
              << (isLastsOne ? "the last end's write to the member that both took for one was lost"
                             : "the last end's write reached a member that it took for another");
          if (isLastsOne) {
            EXPECT_EQ(lastsGroup->pymControllerStatus("m"), lastsMember)
                << "the member left the last end's group, which no host wrote";
          }
        }
        if (!moved) break;
      }
    }
  }
}

// The publisher's host takes its group out of the cell and keeps it, with its member; the mirror's
// host keeps only its member, so that the removal lets the mirror's group die there while the
// member lives on apart. The link falls once it has moved so many steps from the removal on, with
// or without the mirror's release of the group. The mirror writes to its member while no link
// stands, and the publisher writes to its own and lists its group in the directory, before the
// next link or once it stands. The publisher's member stays in its group, each write reaches the
// image that the other end holds of the member, and the two ends agree.
TEST(Reconnection, MemberOfAGroupThatThePublisherTookOutKeepsItsWritesWhereTheMirrorsGroupDied) {
  constexpr std::size_t piece = 16;
  for (bool const listedOnTheNextLink : {false, true}) {
    for (int steps = 0; steps < 60; ++steps) {
      SCOPED_TRACE(listedOnTheNextLink ? "listed once the next link stands"
                                       : "listed while no link stands");
      SCOPED_TRACE("the link falls after " + std::to_string(steps) + " steps");
      Pair ends;
      ends.source.status->pymGroupControllerStatusIs("g")->pymControllerStatusIs("m");
      ends.cable->settle();
      auto const group = ends.source.status->pymGroupControllerStatus("g");
      ASSERT_TRUE(group);
      auto const member = group->pymControllerStatus("m");
      auto const mirrorsMember =
          ends.mirror.status->pymGroupControllerStatus("g")->pymControllerStatus("m");
      ASSERT_TRUE(member && mirrorsMember);

      ends.source.status->pymGroupControllerStatusDel("g");
      bool const moved = ends.cut(steps, piece);
      ASSERT_EQ(ends.errors(), "");
      ends.cable.reset();
      mirrorsMember->id0Is(U1(1));
      member->modulePresentIs(1);
      if (!listedOnTheNextLink) ends.source.allStatus->pymGroupControllerStatusIs(group);
      ends.connect();
      if (listedOnTheNextLink) {
        ends.source.allStatus->pymGroupControllerStatusIs(group);
        ends.cable->settle();
      }

      expectEachWriteReachedTheOtherEnd(ends, ends.mirror, group, member, mirrorsMember, false,
                                        "publisher", "mirror");
      if (!moved) break;
    }
  }
}

// The mirror's group, listed in the directory, is its orphan on the link. The mirror's host takes
// it out of the directory and lets go of it, on the link that falls or while no link stands, after
// a link between fell or not, keeping the member apart or not; the publisher writes to its image of
// the member meanwhile. The mirror's removal stands at both ends, whatever the publisher holds, and
// the two agree.
TEST(Reconnection, OrphanThatTheMirrorLetsGoOfAroundAFallStaysOutOfTheDirectory) {
  for (bool const keepsMember : {false, true}) {
    for (bool const onTheLinkThatFalls : {true, false}) {
      for (int steps = -1; steps < 150; ++steps) {
        SCOPED_TRACE(keepsMember ? "the mirror's host keeps the member" : "");
        SCOPED_TRACE(onTheLinkThatFalls ? "let go of on the link that falls"
                                        : "let go of while no link stands");
        SCOPED_TRACE("the link between moved " + std::to_string(steps) + " steps");
        Pair ends;
        auto group = pymGroupControllerStatusFactory("g");
        auto member = group->pymControllerStatusIs("m");
        ends.mirror.allStatus->pymGroupControllerStatusIs(group);
        ends.cable->settle();
        auto const image = ends.source.allStatus->pymGroupControllerStatus("g");
        ASSERT_TRUE(image && image->pymControllerStatus("m"));
        auto const imagesMember = image->pymControllerStatus("m");
        auto const letGo = [&] {
          ends.mirror.allStatus->pymGroupControllerStatusDel("g");
          group = nullptr;
          if (!keepsMember) member = nullptr;
        };
        if (onTheLinkThatFalls) {
          letGo();
          ends.cable->b.pump();
        }
        ends.cable.reset();
        if (!onTheLinkThatFalls) letGo();
        if (steps >= 0) {
          ends.replaceLink();
          if (!ends.cut(steps, 32)) break;
          ASSERT_EQ(ends.errors(), "");
          ends.cable.reset();
        }
        imagesMember->id0Is(U1(1));
        ends.connect();

        EXPECT_EQ(ends.errors(), "");
        EXPECT_FALSE(ends.mirror.allStatus->pymGroupControllerStatus("g"));
        EXPECT_FALSE(ends.source.allStatus->pymGroupControllerStatus("g"))
            << "the mirror's removal was lost";
        EXPECT_EQ(ends.source.differences(ends.mirror), "");
      }
    }
  }
}

// With no link standing, the mirror's host takes a member out of the publisher's group and keeps
// it, writing to it, and then takes the group out of the cell and lets go of it; the group lives on
// for its note of the member's removal. The next link brings the mirror's removals; the
// publisher's host keeps its group, and lists it in the directory, at once or once the link
// stands, or lets it go. Both removals stand at both ends: the mirror's member stays apart, and the
// two ends agree.
TEST(Reconnection, MemberThatTheMirrorTookOutOfAGroupThatItLetGoOfStaysApart) {
  enum class Publisher { letsGoOfTheGroup, listsItAtOnce, listsItOnceTheLinkStands };
  for (Publisher const publisher : {Publisher::letsGoOfTheGroup, Publisher::listsItAtOnce,
                                    Publisher::listsItOnceTheLinkStands}) {
    SCOPED_TRACE(publisher == Publisher::letsGoOfTheGroup ? "the publisher lets go of its group"
                 : publisher == Publisher::listsItAtOnce  ? "the publisher lists it at once"
                                                          : "the publisher lists it once the link "
                                                            "stands");
    Pair ends;
    ends.source.status->pymGroupControllerStatusIs("g")->pymControllerStatusIs("m");
    ends.cable->settle();
    auto group = ends.source.status->pymGroupControllerStatus("g");
    ASSERT_TRUE(group);
    auto const member = group->pymControllerStatus("m");
    auto mirrorsGroup = ends.mirror.status->pymGroupControllerStatus("g");
    ASSERT_TRUE(member && mirrorsGroup);
    auto const mirrorsMember = mirrorsGroup->pymControllerStatus("m");
    ASSERT_TRUE(mirrorsMember);

    ends.cable.reset();
    mirrorsGroup->pymControllerStatusDel("m");
    mirrorsMember->id0Is(U1(1));
    ends.mirror.status->pymGroupControllerStatusDel("g");
    mirrorsGroup = nullptr;
    if (publisher == Publisher::letsGoOfTheGroup) group = nullptr;
    ends.replaceLink();
    if (publisher == Publisher::listsItAtOnce) {
      ends.cable->step();
      ends.source.allStatus->pymGroupControllerStatusIs(group);
    }
    ends.cable->settle();
    if (publisher == Publisher::listsItOnceTheLinkStands) {
      ends.source.allStatus->pymGroupControllerStatusIs(group);
      ends.cable->settle();
    }

    EXPECT_EQ(ends.errors(), "");
    EXPECT_EQ(ends.source.differences(ends.mirror), "");
    EXPECT_FALSE(ends.mirror.status->pymGroupControllerStatus("g"));
    EXPECT_FALSE(ends.source.status->pymGroupControllerStatus("g"));
    auto const listed = ends.mirror.allStatus->pymGroupControllerStatus("g");
    EXPECT_FALSE(listed && listed->pymControllerStatus("m") == mirrorsMember)
        << "the mirror's member came into the publisher's group, which no host wrote";
    if (group) {
      EXPECT_FALSE(group->pymControllerStatus("m"))
          << "the mirror's removal of the member was lost";
    }
  }
}

}  // namespace
}  // namespace TestSupport
