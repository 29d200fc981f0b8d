// What a link holds for a peer that is out to make it hold too much, and what it tolerates of one
// that sends what no peer of ours would.
#include <gmock/gmock.h>
#include <kiv/log/Bounds.h>
#include <kiv/log/Resumption.h>
#include <morlex/Morlex.h>
#include <support/Cable.h>
#include <support/Comparison.h>
#include <support/Heap.h>
#include <support/Records.h>
#include <support/Smbus.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;
namespace Bounds = Kiv::NboAttrLog::Bounds;
using testing::HasSubstr;

constexpr std::uint64_t portId = peerId(0), cellId = peerId(1), groupId = peerId(2),
                        cfpId = peerId(3), childId = peerId(4);
/// The id that the receiver issues first, and that its host's child takes and gives back.
constexpr std::uint64_t releasedId = 3;
constexpr int sfpPlusControllerStatus = 258, sfpPresent = 259, pymGroupControllerStatus = 266,
              pymControllerStatus = 258, generationId = 263, txDisable = 259, link = 258,
              pins = 265, syncMode = 135, markerId = 137, earlierId = 134;
/// What a link holds whatever the peer sends: its buffers, and their growth to the longest record.
constexpr std::size_t fixedHeap = std::size_t{64} << 10;

std::uint64_t fresh(unsigned index) { return peerId(100 + index); }

std::string requestFollowedByMore(std::string const& name) {
  return record(1, 129, text(name) + u8(1) + u64(0));
}

std::string piece(unsigned key, std::uint32_t toCome, std::size_t bytes) {
  return record(groupId, link, u32(key) + u32(toCome) + std::string(bytes, 't'));
}

std::string earlierIdOf(unsigned index) {
  return record(1, earlierId, u64(0x5eed) + entityId(fresh(index)));
}

/// `count` records that `each` makes of their index.
std::string repeated(unsigned count, std::function<std::string(unsigned)> const& each) {
  std::string bytes;
  for (unsigned index = 0; index < count; ++index) bytes += each(index);
  return bytes;
}

auto asTuple(Link::Held const& held) {
  return std::tuple(held.waitingRequests, held.unfinishedTextBytes, held.unreferredOrphans,
                    held.unbornIds, held.earlierIds);
}

/// A peer of either kind, and the link that it talks to.
struct Peer {
  enum Kind {
    /// Mirrors the link's read-only cell.
    reader,
    /// Publishes writable roots to the link, which mirrors them.
    publisher,
  };

  explicit Peer(Kind kind) {
    if (kind == reader) {
      plug.link->publish("cell", cell);
      feed(hello() + mountRequest("cell"));
      return;
    }
    plug.link->mirror("port", port);
    plug.link->mirror("cell", cell);
    plug.link->mirror("group", group);
    plug.link->mirror("cfp", cfp);
    feed(hello() + mount("port", "Hardware::Morlex::SfpPlusControllerConfig", portId) +
         mount("cell", "Hardware::Morlex::CellStatus", cellId) +
         mount("group", "Hardware::Morlex::PymGroupControllerConfig", groupId) +
         mount("cfp", "Hardware::Morlex::Cfp2ControllerConfig", cfpId) +
         record(cellId, sfpPlusControllerStatus, text("p") + entityId(childId)) +
         record(cellId, syncMode, u32(1)));
    // The host makes a child of its own and drops it, so that the link has released an id. It
    // keeps the child until the peer acknowledges the removal: until then, the peer's records may
    // still name it.
    cell->sfpPlusControllerStatusIs("mine");
    cell->sfpPlusControllerStatusDel("mine");
    std::string const removal = feed("");
    bool released = false;
    for (Record const& each : records(removal + feed(ack(received)))) {
      released |= each.bytes == release(releasedId);
    }
    EXPECT_TRUE(released) << "the host's child was not released";
  }

  std::string feed(std::string const& bytes) {
    plug.give(bytes);
    std::string drained = plug.drain();
    for (Record const& each : records(drained)) received += isAck(each) ? 0 : 1;
    return drained;
  }

  /// Where this peer's model differs from that of `other`, of the same kind.
  std::string differences(Peer const& other) const {
    return Comparison()(port, other.port)(cell, other.cell)(group, other.group)(cfp, other.cfp)
        .differences();
  }

  Kiv::Ptr<SfpPlusControllerConfig> port = sfpPlusControllerConfigFactory("port");
  Kiv::Ptr<CellStatus> cell = cellStatusFactory("cell");
  Kiv::Ptr<PymGroupControllerConfig> group = Kiv::make<PymGroupControllerConfig>("group");
  Kiv::Ptr<Cfp2ControllerConfig> cfp = Kiv::make<Cfp2ControllerConfig>("cfp");
  Plug plug{Cable::smallest};
  /// The records that the host has written, but its acknowledgements.
  std::uint64_t received = 0;
};

// Each bound: the peer brings what the link holds up to it and keeps the link, then passes it
// with one more record, and is refused with a goodbye that names the bound, having changed nothing.
// Up to the bound, the heap holds no more for the peer than the bound allows.
TEST(HostilePeer, PassesNoBoundUnrefused) {
  struct Case {
    char const* what;
    Peer::Kind kind;
    std::string upToTheBound;
    Link::Held held;
    /// What the heap may hold for the peer at the bound, besides the link's own buffers.
    std::size_t heap;
    std::string beyond;
    std::string reason;
  };
  using Bounds::unfinishedTextCost;
  constexpr auto longestText = static_cast<std::uint32_t>(Bounds::longestText);
  constexpr std::size_t pieceBytes = 65536 - 28 - 8;
  constexpr unsigned fullPieces = longestText / pieceBytes;
  constexpr std::size_t emptyPieces = Bounds::mostUnfinishedTextBytes / (unfinishedTextCost + 1);
  std::string const longestName(Bounds::longestName, 'n');
  auto const longName = [&](unsigned i) { return std::to_string(i) + longestName.substr(8); };
  std::vector<Case> const cases{
      {"requests that wait",
       Peer::reader,
       repeated(Bounds::mostWaitingRequests,
                [&](unsigned i) { return requestFollowedByMore(longName(i)); }),
       {.waitingRequests = Bounds::mostWaitingRequests},
       Bounds::mostWaitingRequests * 2 * Bounds::longestName,
       // The longest name that may come, which the goodbye cannot hold whole.
       requestFollowedByMore(longestName),
       "64 requests wait already for names that this end does not publish"},
      {"the length of a name",
       Peer::reader,
       mountRequest(longestName),
       {.waitingRequests = 1},
       2 * Bounds::longestName,
       mountRequest(longestName + "n"),
       "a name of 1025 bytes, where a name has 1024 at most"},
      {"a text's announced length",
       Peer::publisher,
       repeated(fullPieces,
                [&](unsigned i) { return piece(1, longestText - i * pieceBytes, pieceBytes); }) +
           piece(1, longestText - fullPieces * pieceBytes, longestText % pieceBytes - 1),
       {.unfinishedTextBytes = longestText + unfinishedTextCost},
       longestText + unfinishedTextCost,
       piece(2, longestText + 1, 1),
       "a text of 16777217 bytes, where a text has 16777216 at most"},
      {"unfinished texts that announce much",
       Peer::publisher,
       piece(1, longestText, 1) + piece(2, longestText - 2 * unfinishedTextCost, 1),
       {.unfinishedTextBytes = Bounds::mostUnfinishedTextBytes},
       // What is held grows with what comes, not with what is announced.
       4 * unfinishedTextCost,
       piece(3, 1, 0),
       "unfinished texts that would count 33554561 bytes, where they count 33554432 at most"},
      {"unfinished texts begun with empty pieces",
       Peer::publisher,
       repeated(emptyPieces, [](unsigned i) { return piece(i, 1, 0); }),
       {.unfinishedTextBytes = emptyPieces * (unfinishedTextCost + 1)},
       Bounds::mostUnfinishedTextBytes,
       piece(emptyPieces, 1, 0),
       "where they count 33554432 at most"},
      {"orphans that nothing refers to",
       Peer::publisher,
       repeated(Bounds::mostUnreferredOrphans,
                [](unsigned i) { return orphan("Fru::Gpo", "g" + std::to_string(i), fresh(i)); }),
       {.unreferredOrphans = Bounds::mostUnreferredOrphans},
       Bounds::mostUnreferredOrphans * 2048,
       orphan("Fru::Gpo", "one more", fresh(5000)),
       "1024 orphans that the peer announced wait already for a record that refers to them"},
      {"ids of entities that were not made",
       Peer::publisher,
       repeated(Bounds::mostUnbornIds,
                [](unsigned i) {
                  return orphan("Hardware::Morlex::PymControllerStatus", "m", fresh(i),
                                u64(releasedId));
                }),
       {.unbornIds = Bounds::mostUnbornIds},
       Bounds::mostUnbornIds * 256,
       orphan("Hardware::Morlex::PymControllerStatus", "m", fresh(5000), u64(releasedId)),
       "1024 such ids are held already"},
      {"earlier ids before an orphan",
       Peer::publisher,
       repeated(Bounds::mostEarlierIds, earlierIdOf),
       {.earlierIds = Bounds::mostEarlierIds},
       Bounds::mostEarlierIds * 256,
       earlierIdOf(Bounds::mostEarlierIds),
       "more than 32 earlier ids before an orphan"},
  };
  for (Case const& each : cases) {
    SCOPED_TRACE(each.what);
    Peer const pristine(each.kind);
    Peer peer(each.kind);
    peer.plug.give(each.upToTheBound);
    std::size_t const heapBefore = heapInUse();
    // Where the peer may write, this end acknowledges what it received, and says nothing else.
    EXPECT_THAT(recordsBesidesAcks(peer.feed("")), testing::IsEmpty());
    std::size_t const heapAfter = heapInUse();
    EXPECT_LE(heapAfter, heapBefore + fixedHeap + each.heap)
        << "the heap grew by " << heapAfter - heapBefore;
    Link const& link = *peer.plug.link;
    ASSERT_EQ(link.error(), "");
    EXPECT_EQ(asTuple(link.held()), asTuple(each.held));

    auto const answer = recordsBesidesAcks(peer.feed(each.beyond));
    EXPECT_FALSE(link.isOpen());
    EXPECT_THAT(link.error(), HasSubstr(each.reason));
    ASSERT_EQ(answer.size(), 1U);
    // What the peer is told, which may be cut short, names the bound too.
    EXPECT_THAT(answer[0].payload, HasSubstr(each.reason));
    EXPECT_EQ(peer.differences(pristine), "");
    EXPECT_EQ(asTuple(link.held()), asTuple({})) << "a closed link lets go of all";
  }
}

// The peer may ask for the count of each fallen link that it kept, as many as a thread keeps: each
// request has its answer at once, 0 for a link that this end does not know, and holds nothing
// here. One more closes the link.
TEST(HostilePeer, CountRequestsHaveAnAnswerEachUpToTheBound) {
  Peer peer(Peer::reader);
  constexpr auto most = static_cast<unsigned>(Kiv::NboAttrLog::Resumption::mostLineages);
  auto const countRequest = [](unsigned i) { return record(1, 141, u64(1000 + i)); };
  std::vector<Record> const answers = recordsBesidesAcks(peer.feed(repeated(most, countRequest)));
  ASSERT_EQ(answers.size(), most);
  for (unsigned i = 0; i < most; ++i) {
    EXPECT_EQ(answers[i].attribute, 142);
    EXPECT_EQ(answers[i].payload, u64(1000 + i) + u64(0));
  }
  Link const& link = *peer.plug.link;
  EXPECT_EQ(link.error(), "");
  EXPECT_EQ(asTuple(link.held()), asTuple({}));

  peer.feed(countRequest(most));
  EXPECT_FALSE(link.isOpen());
  EXPECT_THAT(link.error(), HasSubstr("more than 16 requests for counts"));
}

// Earlier ids name the announcement that comes next. Those that another record follows name
// nothing, and count no more toward the bound.
TEST(HostilePeer, EarlierIdsThatAnotherRecordFollowsCountNoMore) {
  Peer peer(Peer::publisher);
  for (unsigned round = 0; round < 3; ++round) {
    peer.feed(repeated(Bounds::mostEarlierIds, earlierIdOf) +
              record(portId, txDisable, u8(round % 2)));
  }
  Link const& link = *peer.plug.link;
  EXPECT_EQ(link.error(), "");
  EXPECT_TRUE(link.isOpen());
  EXPECT_FALSE(peer.port->txDisable());
  peer.feed(repeated(Bounds::mostEarlierIds, earlierIdOf));
  EXPECT_EQ(link.held().earlierIds, Bounds::mostEarlierIds);
  EXPECT_EQ(link.error(), "");
}

// The ids of entities that were not made, since their arguments named what this end released,
// count no more once the peer releases them: a peer that keeps meeting releases stays within the
// bound.
TEST(HostilePeer, IdsOfEntitiesThatWereNotMadeCountNoMoreOnceReleased) {
  Peer peer(Peer::publisher);
  auto const unborn = [](unsigned i) {
    return orphan("Hardware::Morlex::PymControllerStatus", "m", fresh(i), u64(releasedId));
  };
  for (unsigned round = 0; round < 3; ++round) {
    unsigned const first = round * Bounds::mostUnbornIds;
    peer.feed(repeated(Bounds::mostUnbornIds, [&](unsigned i) { return unborn(first + i); }));
    ASSERT_EQ(peer.plug.link->held().unbornIds, Bounds::mostUnbornIds);
    peer.feed(
        repeated(Bounds::mostUnbornIds, [&](unsigned i) { return release(fresh(first + i)); }));
    EXPECT_EQ(peer.plug.link->held().unbornIds, 0U);
  }
  EXPECT_EQ(peer.plug.link->error(), "");
  EXPECT_TRUE(peer.plug.link->isOpen());
}

// A peer that writes to what it mirrors and never reads has an acknowledgement due after each of
// its records. One that waits unsent takes each new count in its place, so what the link holds for
// the peer does not grow with what it writes.
TEST(HostilePeer, ThatWritesAndNeverReadsFindsOneAcknowledgementWaiting) {
  constexpr unsigned writes = 20'000;
  auto const cell = cellStatusFactory("cell");
  Plug plug{Cable::smallest};
  plug.link->publish("cell", cell, Link::Access::readWrite);
  plug.give(hello() + mountRequest("cell"));
  std::uint64_t cellId = 0;
  for (Record const& each : records(plug.drain())) {
    // The mount: the name, the type's name, then the id.
    if (each.id == 1 && each.attribute == 130) {
      std::size_t const type = 4 + numberAt(each.payload, 0, 4);
      cellId = entityIdAt(each.payload, type + 4 + numberAt(each.payload, type, 4));
    }
  }
  ASSERT_NE(cellId, 0U);

  std::size_t const heapBefore = heapInUse();
  for (unsigned i = 0; i < writes; ++i) {
    plug.give(record(cellId, sfpPresent, u8(i % 2)));
    plug.pump();
  }
  std::size_t const heapAfter = heapInUse();
  EXPECT_LT(heapAfter, heapBefore + fixedHeap) << "the heap grew by " << heapAfter - heapBefore;
  EXPECT_TRUE(plug.link->isOpen()) << plug.link->error();
  EXPECT_EQ(cell->sfpPresent(), (writes - 1) % 2 == 1);

  std::vector<std::uint64_t> acks;
  for (Record const& each : records(plug.drain())) {
    if (isAck(each)) acks.push_back(numberAt(each.payload, 0, 8));
  }
  ASSERT_FALSE(acks.empty());
  EXPECT_LT(acks.size(), writes / 20) << "what the socket held, and one that waited";
  EXPECT_EQ(acks.back(), writes + 2U) << "the last covers every record, the hello on";
  EXPECT_TRUE(std::ranges::is_sorted(acks));
}

// A publisher that follows the wire document alone announces a descriptor that the mirror made
// under the mirror's own id, but with another device: a new descriptor, which takes the old one's
// place under that id. The id is the mirror's, which it issued, and which the new descriptor takes
// over: the link stays open, and the mirror's cell holds the new descriptor of the new device. The
// publisher holds the new one by the id, so the mirror does not release it, and names the new one
// by it.
TEST(HostilePeer, DescriptorOfAnotherDeviceTakesOverTheMirrorsIdForIt) {
  constexpr std::uint64_t configId = peerId(0), deviceId = peerId(1);
  constexpr int omekDesc = 263;
  auto const config = cellConfigFactory("config");
  Plug plug{Cable::smallest};
  plug.link->mirror("config", config);
  plug.give(hello() + mount("config", "Hardware::Morlex::CellConfig", configId) +
            record(configId, syncMode, u32(1)));
  plug.drain();
  auto const own = Kiv::make<Hardware::SmbusDevice>(Kiv::Name("own"));
  auto const made = Support::descriptorIs(*config, "Dk", own);
  std::optional<Record> announced;
  for (Record const& each : records(plug.drain())) {
    if (each.id == configId && each.attribute == omekDesc) announced = each;
  }
  ASSERT_TRUE(announced) << "the mirror did not announce its descriptor";
  // The mirror's own record, with the new device's id after the name: the parameters and the
  // descriptor's id stay.
  std::string again = announced->bytes;
  std::size_t const deviceAt = announced->bytes.size() - announced->payload.size() - 1 + 4 +
                               numberAt(announced->payload, 0, 4);
  again.replace(deviceAt, 8, u64(deviceId));
  std::uint64_t const descriptorId = entityIdAt(announced->payload, announced->payload.size() - 8);
  plug.give(orphan("Hardware::SmbusDevice", "other", deviceId) + again);
  std::string const answer = plug.drain();

  EXPECT_EQ(plug.link->error(), "");
  auto const now = config->omekDesc("Dk");
  ASSERT_TRUE(now);
  EXPECT_NE(now, made);
  ASSERT_TRUE(now->device());
  EXPECT_EQ(now->device()->name(), Kiv::Name("other"));
  for (Record const& each : records(answer)) {
    EXPECT_NE(each.bytes, release(descriptorId)) << "the mirror gave up the id that passed on";
  }

  now->addrSizeIs(Hardware::SmbusAddrSize(3));
  std::vector<std::uint64_t> written;
  for (Record const& each : records(plug.drain())) {
    if (!isAck(each)) written.push_back(each.id);
  }
  EXPECT_EQ(written, std::vector<std::uint64_t>{descriptorId});
}

// A peer announces an orphan by its id on a link that fell, refers to it, and releases its id on
// this link; the orphan lives on here, where the reference holds it. When the peer announces it
// again by the same earlier id, it is the same entity, not a second one. And when this end
// announces it itself, it names it by that earlier id too, for the peer to know it by: one id for
// each lineage, and no more lineages than a thread keeps, however many the peer named.
TEST(HostilePeer, OrphanThatThePeerReleasedKeepsTheEarlierIdThatItWasAnnouncedBy) {
  constexpr unsigned lineages = Kiv::NboAttrLog::Resumption::mostLineages;
  auto const announced = [](unsigned index, unsigned others) {
    return earlierIdOf(0) +
           repeated(others,
                    [](unsigned i) {
                      return record(1, earlierId, u64(0x1000 + i) + entityId(fresh(50 + i)));
                    }) +
           orphan("Fru::Gpo", "g", fresh(index));
  };
  auto const first = [&](Peer& peer, unsigned others) {
    peer.feed(announced(1, others) + record(cfpId, pins, text("a") + u64(fresh(1))) +
              release(fresh(1)));
    ASSERT_EQ(peer.plug.link->error(), "");
    ASSERT_TRUE(peer.cfp->programmableGpoPins("a"));
  };
  {
    SCOPED_TRACE("the peer announces it again");
    Peer peer(Peer::publisher);
    first(peer, 0);
    peer.feed(announced(2, 0) + record(cfpId, pins, text("b") + u64(fresh(2))));
    EXPECT_EQ(peer.plug.link->error(), "");
    EXPECT_EQ(peer.cfp->programmableGpoPins("b"), peer.cfp->programmableGpoPins("a"));
  }
  for (unsigned const others : {0U, lineages + 4}) {
    SCOPED_TRACE("this end announces it, after the peer named " + std::to_string(others + 1) +
                 " lineages");
    Peer peer(Peer::publisher);
    first(peer, others);
    peer.cfp->programmableGpoPinsIs("c", peer.cfp->programmableGpoPins("a"));
    std::vector<std::string> earlier;
    unsigned orphans = 0;
    for (Record const& each : records(peer.feed(""))) {
      if (each.attribute == earlierId) earlier.push_back(each.bytes);
      orphans += each.attribute == 136 ? 1 : 0;
    }
    EXPECT_EQ(orphans, 1U);
    ASSERT_FALSE(earlier.empty());
    EXPECT_EQ(earlier.size(), std::min(others + 1, lineages));
    if (others == 0) {
      EXPECT_EQ(earlier.front(), earlierIdOf(0));
    }
  }
}

// What holds nothing for long, and what a newer peer may send, keeps the link, and does what the
// wire document says.
TEST(HostilePeer, ToleratesWhatTheWireDocumentAllows) {
  struct Case {
    char const* what;
    Peer::Kind kind;
    std::string bytes;
    std::function<void(Peer const&)> check;
  };
  std::vector<Case> const cases{
      {"requests for what is published, beyond the waiting ones", Peer::reader,
       repeated(Bounds::mostWaitingRequests,
                [](unsigned i) { return requestFollowedByMore("w" + std::to_string(i)); }),
       [](Peer const& peer) {
         peer.plug.link->publish("w0", cellStatusFactory("w0"));
         EXPECT_EQ(peer.plug.link->held().waitingRequests, Bounds::mostWaitingRequests - 1);
       }},
      {"orphans each referred to", Peer::publisher,
       repeated(2 * Bounds::mostUnreferredOrphans,
                [](unsigned i) {
                  return orphan("Fru::Gpo", "g", fresh(i)) +
                         record(cfpId, pins, text("k") + u64(fresh(i)));
                }),
       [](Peer const& peer) {
         EXPECT_EQ(peer.plug.link->held().unreferredOrphans, 0U);
         EXPECT_EQ(peer.cfp->programmableGpoPins("k")->name(), "g");
       }},
      {"orphans each released", Peer::publisher,
       repeated(2 * Bounds::mostUnreferredOrphans,
                [](unsigned i) { return orphan("Fru::Gpo", "g", fresh(i)) + release(fresh(i)); }),
       [](Peer const& peer) { EXPECT_EQ(peer.plug.link->held().unreferredOrphans, 0U); }},
      {"a text dropped by an abort marker", Peer::publisher,
       piece(1, 1000, 10) + piece(2, 1000, 10) + marker(groupId, link, Marker::abort) +
           piece(1, 3, 3),
       [](Peer const& peer) {
         EXPECT_EQ(peer.plug.link->held().unfinishedTextBytes, 0U);
         EXPECT_EQ(peer.group->link(1), "ttt");
       }},
      {"an id that the peer released, announced again", Peer::publisher,
       orphan("Fru::Gpo", "first", fresh(0)) + release(fresh(0)) +
           orphan("Fru::Gpo", "second", fresh(0)) + record(cfpId, pins, text("k") + u64(fresh(0))),
       [](Peer const& peer) { EXPECT_EQ(peer.cfp->programmableGpoPins("k")->name(), "second"); }},
      {"the removal of a scalar", Peer::publisher,
       record(portId, -generationId, u32(9)) + record(portId, -txDisable, ""),
       [](Peer const& peer) { EXPECT_EQ(peer.port->mutationCount(), 0U); }},
      {"markers whose last word is not 0", Peer::publisher,
       record(cellId, markerId, i32(sfpPlusControllerStatus) + u8(0) + u32(5)) +
           record(cellId, sfpPlusControllerStatus, text("new") + entityId(fresh(0))) +
           record(cellId, markerId, i32(sfpPlusControllerStatus) + u8(2) + u32(0xffffffff)),
       [](Peer const& peer) {
         EXPECT_FALSE(peer.cell->sfpPlusControllerStatus("p"));
         EXPECT_TRUE(peer.cell->sfpPlusControllerStatus("new"));
       }},
      {"sync modes of a child", Peer::publisher,
       record(cellId, pymGroupControllerStatus, text("g") + entityId(fresh(0))) +
           record(fresh(0), pymControllerStatus, text("stale") + entityId(fresh(1))) +
           record(cellId, syncMode, u32(2)) + record(fresh(0), syncMode, u32(2)) +
           record(cellId, sfpPlusControllerStatus, text("p") + entityId(childId)) +
           record(cellId, pymGroupControllerStatus, text("g") + entityId(fresh(0))) +
           record(fresh(0), syncMode, u32(0)) + record(cellId, syncMode, u32(1)),
       [](Peer const& peer) {
         EXPECT_TRUE(peer.plug.link->isComplete("cell")) << "only the root's mode counts";
         auto const group = peer.cell->pymGroupControllerStatus("g");
         ASSERT_TRUE(group);
         EXPECT_FALSE(group->pymControllerStatus("stale")) << "the child's own pass ends at 0";
         EXPECT_TRUE(peer.cell->sfpPlusControllerStatus("p"));
       }},
  };
  for (Case const& each : cases) {
    SCOPED_TRACE(each.what);
    Peer peer(each.kind);
    if (each.kind == Peer::publisher) {
      ASSERT_TRUE(peer.plug.link->isComplete("cell"));
    }
    peer.feed(each.bytes);
    each.check(peer);
    peer.feed("");
    EXPECT_TRUE(peer.plug.link->isOpen());
    EXPECT_EQ(peer.plug.link->error(), "");
  }
}

}  // namespace
}  // namespace TestSupport
