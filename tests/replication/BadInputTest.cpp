// What a link does with a peer that is wrong, newer, read-only or dead.
#include <gmock/gmock.h>
#include <morlex/Morlex.h>
#include <support/Cable.h>
#include <support/Records.h>
#include <support/Smbus.h>

#include <functional>
#include <stdexcept>
#include <typeinfo>

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;
using testing::AllOf;
using testing::HasSubstr;

// Type names travel as text in mount and orphan records, so these must match the model's names
// letter for letter.
std::string const cellType = "Hardware::Morlex::CellStatus";
std::string const portType = "Hardware::Morlex::SfpPlusControllerConfig";
constexpr std::uint64_t portId = peerId(0);
constexpr std::uint64_t cellId = peerId(1);
constexpr std::uint64_t gpoId = peerId(2);
// The constructor never announces this id. A reference to it is therefore an unknown id, while a
// case that needs a new entity can still claim it.
constexpr std::uint64_t freeId = peerId(3);
/// The receiver mirrors alone, so issues no id of its own.
constexpr std::uint64_t nextOwnId = 3;
// These numbers hold for the port's type alone. On a cell, 258 is the collection
// sfpPlusControllerStatus and 259 is sfpPresent, so the entity id of a record decides what its
// attribute means.
constexpr int omekDesc = 258, txDisable = 259, operationalMode = 262, generationId = 263;

/// Mirrors a port and a cell of a scripted peer, and waits for a third root.
struct Receiver {
  Receiver() {
    plug.link->mirror("port", port);
    plug.link->mirror("cell", cell);
    // The constructor leaves this request unanswered, because the cases that mount "spare" with a
    // taken id or a wrong type need a name that is still open. Mounting "cell" a second time fails
    // differently, as not asked for.
    plug.link->mirror("spare", cellStatusFactory("spare"));
    // The orphan gives the tests an id that is known but names a Fru::Gpo, which sets a reference
    // of the wrong type apart from one to an unknown id.
    feed(hello() + mount("port", portType, portId) + mount("cell", cellType, cellId) +
         orphan("Fru::Gpo", "pin", gpoId));
  }

  // Returns what the link wrote in answer. The constructor drains its own answer here too, so a
  // test's first call does not see the acknowledgement of the greeting and the mounts.
  std::string feed(std::string const& bytes) {
    plug.give(bytes);
    return plug.drain();
  }

  // The entity's own name differs from the name "port" that it is mounted under. Errors speak of
  // port7, which shows that they name the entity.
  Kiv::Ptr<SfpPlusControllerConfig> port = sfpPlusControllerConfigFactory("port7");
  Kiv::Ptr<CellStatus> cell = cellStatusFactory("cell1");
  Plug plug{Cable::smallest};
};

// Takes the bytes by value, so the caller's record stays intact. An offset past the end throws
// instead of writing out of bounds.
std::string withByte(std::string bytes, std::size_t offset, char byte) {
  bytes.at(offset) = byte;
  return bytes;
}

TEST(BadInput, ClosesTheLinkSaysWhyAndChangesNothing) {
  struct Case {
    std::string bytes;
    char const* what;
    char const* where;
  };
  // Valid by itself and sent behind each bad input. Had the link read on after the fault,
  // generationId would change and the mutation count below would not be zero.
  std::string const good = record(portId, generationId, u32(9));
  // The bare u32 values are length fields, which do not count their own 4 bytes. A record has 28
  // bytes besides its payload, so 24 is the least length and 23 is too short. The largest record
  // has 65536 bytes, hence length 65532, and 65533 is one too many. The text length 0xffffffff
  // with one byte behind it must fail as too short, without wrapping a sum.
  std::vector<Case> const cases{
      {record(portId, generationId, u16(9)), "too short", "generationId of port7"},
      {record(portId, generationId, u32(9) + u8(0)), "too long", "generationId of port7"},
      {record(portId, omekDesc, u32(0)), "too short", "omekDesc of port7"},
      {record(cellId, 258, u32(0xffffffff) + "p"), "too short", "cell1"},
      {record(cellId, 258, text("p") + entityId(freeId) + u8(0)), "too long", "cell1"},
      {u32(23), "too short", "the input"},
      {u32(65533), "too long", "the input"},
      {u32(0xffffffff), "too long", "the input"},
      {withByte(good, 26, 2), "wrongly framed", "port7"},
      {withByte(good, 31, 1), "wrongly framed", "port7"},
      {record(portId, txDisable, u8(2)), "U1::value < 0 or > 0x01 not allowed", "port7"},
      {record(cellId, 259, u8(2)), "0 or 1", "sfpPresent of cell1"},
      {record(portId, 135, u32(3)), "a sync mode of 3", "port7"},
      {record(portId, omekDesc, u64(gpoId)),
       "Entity is the wrong type: the reference names pin, a Fru::Gpo, where a "
       "SmbusOmek::OmekDesc belongs",
       "port7"},
      {record(portId, omekDesc, u64(freeId)), "unknown id 0x8000000000000009", "port7"},
      // The next id that this end issues, which it has not issued yet, so cannot have released.
      {record(portId, omekDesc, u64(nextOwnId)), "unknown id 0x3", "port7"},
      {orphan("No::Such", "x", freeId), "unknown type name", "No::Such"},
      {orphan("Hardware::Morlex::OperationalMode", "x", freeId), "can be created",
       "OperationalMode"},
      {orphan("Hardware::Morlex::PymControllerStatus", "lost", freeId, u64(gpoId)),
       "Entity is the wrong type: the reference names pin, a Fru::Gpo, where a "
       "Hardware::Morlex::PymGroupControllerStatus belongs",
       "PymControllerStatus"},
      {orphan("Fru::Gpo", "x", freeId, u8(0)), "too long", "Fru::Gpo"},
      {orphan("Fru::Gpo", "x", portId), "already taken", "port7"},
      {orphan("Fru::Gpo", "x", 4), "no entity can have", "id 0x4"},
      {record(cellId, 258, text("p") + entityId(portId)), "already taken by port7", "cell1"},
      {mount("spare", cellType, gpoId), "already taken", "pin"},
      {mount("spare", portType, freeId), "wrong type", "spare"},
      {mount("cell", cellType, freeId), "not asked for", "cell"},
      {release(portId), "may not release", "port7"},
      {mountRequest("x") + mountRequest("x"), "second request", "x"},
      {record(1, 142, u64(5) + u64(1)), "a count that was not asked for", "the link"},
      {hello(), "one greeting", "the link"},
  };
  for (Case const& each : cases) {
    SCOPED_TRACE(std::string(each.what) + ", " + each.where);
    // A new pair for each case, since the first fault closes the link for good.
    Receiver receiver;
    ASSERT_TRUE(receiver.plug.link->isOpen());
    // Besides the acknowledgement of what came before, the one record that says why.
    auto const answer = recordsBesidesAcks(receiver.feed(each.bytes + good));

    Link const& link = *receiver.plug.link;
    EXPECT_FALSE(link.isOpen());
    // Closing gives up the descriptor at once, while the Link object lives on to report its error.
    EXPECT_EQ(link.fd(), -1);
    EXPECT_THAT(link.error(), AllOf(HasSubstr(each.what), HasSubstr(each.where)));
    EXPECT_EQ(receiver.port->mutationCount() + receiver.cell->mutationCount(), 0U);
    ASSERT_EQ(answer.size(), 1U);
    // The peer is told the same words that the host reads from error(). These reasons are short
    // enough to be sent uncut.
    EXPECT_EQ(answer[0].payload, text(link.error()));
    // A closed link takes no more roots, and says nothing more of why it closed.
    std::string const why = link.error();
    EXPECT_NO_THROW(receiver.plug.link->mirror("late", cellStatusFactory("late")));
    EXPECT_NO_THROW(receiver.plug.link->publish("later", cellStatusFactory("later")));
    EXPECT_EQ(link.error(), why);
  }
}

TEST(BadInput, GoodbyeIsCutToItsLimitBothWhenSentAndWhenReceived) {
  Receiver receiver;
  // With 2000 characters the name alone exceeds the 1024 bytes that a goodbye may carry. The local
  // error keeps the whole name, and what is sent is its first 1024 bytes.
  std::string const name(2000, 'n');
  auto const answer = records(receiver.feed(mount(name, cellType, freeId)));
  std::string const error = receiver.plug.link->error();
  EXPECT_THAT(error, HasSubstr(name));
  ASSERT_EQ(answer.size(), 1U);
  EXPECT_EQ(answer[0].payload, text(error.substr(0, 1024)));

  Receiver told;
  // The r's fill the limit exactly and the 3976 x's lie beyond it, so a single x in the error
  // would show a cut in the wrong place. The link's own prefix does not count towards the limit.
  std::string const reason = std::string(1024, 'r') + std::string(5000 - 1024, 'x');
  told.feed(record(1, 132, text(reason)));
  EXPECT_EQ(told.plug.link->error(), "the peer closed the link: " + reason.substr(0, 1024));
}

TEST(BadInput, LinkMustBeginWithAGreetingOfOurVersion) {
  Plug greeted(Cable::smallest);
  // A request that would be fine after a greeting is refused as the first record, with the same
  // error that a second greeting gets.
  greeted.give(mountRequest("x"));
  greeted.drain();
  EXPECT_THAT(greeted.link->error(), HasSubstr("one greeting"));
  // Every earlier version, and the next.
  for (std::uint32_t version = 1; version <= wireVersion + 1; ++version) {
    if (version == wireVersion) continue;
    Plug plug(Cable::smallest);
    // Versions must be equal, and neither end falls back to an older one. If wireVersion were 3,
    // the loop would try 1, 2 and 4.
    plug.give(record(1, 128, u32(version) + u64(0)));
    plug.drain();
    EXPECT_THAT(plug.link->error(),
                HasSubstr("version " + std::to_string(version) + " of the wire, and this end " +
                          std::to_string(wireVersion)));
  }
}

TEST(BadInput, UnknownAttributesEnumeratorsAndReleasedIdsAreNoError) {
  Receiver receiver;
  // Writing to a released id and releasing it again are both tolerated, as such records may have
  // been under way. An id that was never announced closes the link instead.
  std::string bytes = release(gpoId) + record(gpoId, 258, "late") + release(gpoId);
  // A negative attribute stands for a removal from a collection, and generationId is no
  // collection. The smallest int is here because its negation does not fit an int.
  for (int const id : {0, 154, 257, 300, -generationId, std::numeric_limits<int>::min()}) {
    bytes += record(portId, id, "whatever") + record(1, id, "whatever");
  }
  // With its 28 other bytes this makes a record of 65536, the largest allowed, so an unknown
  // attribute is skipped even at full size.
  bytes += record(portId, 999, std::string(65536 - 28, 'x'));
  // A reference of 0 means no entity, so the member is created without a group.
  bytes += orphan("Hardware::Morlex::PymControllerStatus", "m", freeId, u64(0));
  bytes += record(freeId, 262, u64(gpoId)) + record(freeId, 258, u8(1));

  // Sent last, so its arrival proves that the link got past all the records before it. The mirror
  // keeps the unknown enumerator as 7 and counts it in unknownEnums.
  bytes += record(portId, operationalMode, u32(7));
  std::string const written = receiver.feed(bytes);
  EXPECT_THAT(recordsBesidesAcks(written), testing::IsEmpty());
  EXPECT_EQ(receiver.plug.link->error(), "");
  // Each counts once, skipped or not, the link's own among them: the hello, two mounts and an
  // orphan came before.
  std::vector<Record> const said = records(written);
  ASSERT_FALSE(said.empty());
  // The acknowledgement carries a running total for the whole link, not for one batch. Here bytes
  // holds 3 + 12 + 1 + 1 + 2 + 1 = 20 records, so the last one says 24.
  EXPECT_EQ(said.back().payload, u64(4 + records(bytes).size()));
  EXPECT_EQ(static_cast<unsigned>(receiver.port->operationalMode()), 7U);
  EXPECT_EQ(receiver.port->mutationCount(), 1U);
  EXPECT_EQ(receiver.plug.link->unknownEnums(), 1U);
}

// A newer peer may bracket a pass with markers that we do not know.
TEST(BadInput, MarkerOfAnUnknownKindChangesNothing) {
  auto const child = [](char const* name, std::uint64_t id) {
    return record(cellId, 258, text(name) + entityId(id));
  };
  for (unsigned const type : {3U, 7U, 255U}) {
    SCOPED_TRACE("a marker of kind " + std::to_string(type));
    // The payload names the collection, then the kind of marker, then a number. Only the kind is
    // unknown here, so the record is otherwise well formed.
    std::string const unknown = record(cellId, 137, i32(258) + u8(type) + u32(0));
    Receiver receiver;
    receiver.feed(child("old", peerId(5)));
    auto const before = receiver.cell->mutationCount();
    // First outside any pass, where the marker must not start one; the child "old" would be at
    // stake.
    receiver.feed(unknown);
    EXPECT_EQ(receiver.cell->mutationCount(), before);

    // A pass replaces the collection: what is not announced between begin and end is removed, so
    // "old" goes and "new" stays. The unknown markers on both sides of "new" must neither end nor
    // restart the pass.
    receiver.feed(marker(cellId, 258, Marker::begin) + unknown + child("new", peerId(6)) + unknown +
                  marker(cellId, 258, Marker::end));
    EXPECT_EQ(receiver.plug.link->error(), "");
    EXPECT_FALSE(receiver.cell->sfpPlusControllerStatus("old"));
    EXPECT_TRUE(receiver.cell->sfpPlusControllerStatus("new"));
  }
}

// The mirror takes out a child that the peer announced and entered in a directory, and the peer
// announces it again under its id, but in a collection of another type. What named the old child
// follows the new one only where the new one fits: the directory must not be left naming an
// entity of another type than its own.
TEST(BadInput, ChildAnnouncedAgainAsAnotherTypeLeavesNoDirectoryEntryOfTheWrongType) {
  constexpr std::uint64_t configId = peerId(0), directoryId = peerId(1), childId = peerId(2);
  constexpr int sfpPlus = 258, qsfpPlus = 259;
  auto const config = cellConfigFactory("cell");
  auto const directory = allConfigDirFactory("all");
  Plug plug(Cable::smallest);
  plug.link->mirror("cell", config);
  plug.link->mirror("all", directory);
  plug.give(hello() + mount("cell", "Hardware::Morlex::CellConfig", configId) +
            mount("all", "Hardware::Morlex::AllConfigDir", directoryId) +
            record(configId, qsfpPlus, text("X") + entityId(childId)) +
            record(directoryId, qsfpPlus, u64(childId)));
  plug.drain();
  auto const old = config->qsfpPlusControllerConfig("X");
  ASSERT_TRUE(old);
  ASSERT_EQ(directory->qsfpPlusControllerConfig("X"), old);
  config->qsfpPlusControllerConfigDel("X");
  plug.drain();

  plug.give(record(configId, sfpPlus, text("X") + entityId(childId)));
  plug.drain();
  ASSERT_EQ(plug.link->error(), "");
  ASSERT_TRUE(config->sfpPlusControllerConfig("X"));
  auto const entry = directory->qsfpPlusControllerConfig("X");
  EXPECT_TRUE(!entry || typeid(*entry) == typeid(QsfpPlusControllerConfig))
      << "the directory names a " << typeid(*entry).name();
}

TEST(BadInput, OrphanMemberSurvivesTheGroupThatItNamed) {
  Receiver receiver;
  receiver.feed(orphan("Hardware::Morlex::PymGroupControllerStatus", "g", peerId(3)) +
                orphan("Hardware::Morlex::PymControllerStatus", "m", peerId(4), u64(peerId(3))) +
                release(peerId(3)) + record(peerId(4), 258, u8(1)));
  EXPECT_EQ(receiver.plug.link->error(), "");
}

TEST(BadInput, ReadOnlyPeerCanNeitherWriteNorEmptyNorCreate) {
  constexpr std::uint64_t root = 3, child = 5;
  struct Case {
    std::string bytes;
    std::string entity;
    std::string written;
  };
  std::vector<Case> const cases{
      {record(root, 259, u8(1)), "cell1", "sfpPresent of cell1"},
      {record(child, 258, u8(1)), "cell1/sfpPlusControllerStatus/p",
       "rxLos of cell1/sfpPlusControllerStatus/p"},
      {record(root, -258, text("p")), "cell1", "a removal from sfpPlusControllerStatus of cell1"},
      {marker(root, 258, Marker::begin) + marker(root, 258, Marker::end), "cell1",
       "a collection marker of cell1"},
      {record(root, 135, u32(2)) + record(root, 135, u32(1)), "cell1", "the sync mode of cell1"},
  };
  auto const refusal = [](Case const& each) {
    return AllOf(
        HasSubstr("write-update from readonly proxy: " + each.entity + " peerName: socket "),
        HasSubstr(": the peer wrote " + each.written +
                  ", which this end lets it read but not write"));
  };
  for (Case const& each : cases) {
    SCOPED_TRACE(each.written);
    auto const cell = cellStatusFactory("cell1");
    auto const port = cell->sfpPlusControllerStatusIs("p");
    auto const before = cell->mutationCount() + port->mutationCount();
    Plug plug(Cable::smallest);
    plug.link->publish("cell", cell);
    plug.give(hello() + mountRequest("cell"));
    plug.drain();
    plug.give(each.bytes);
    plug.drain();
    EXPECT_THAT(plug.link->error(), refusal(each));
    EXPECT_EQ(cell->mutationCount() + port->mutationCount(), before);
  }

  Plug plug(Cable::smallest);
  plug.link->publish("cell", cellStatusFactory("cell1"));
  plug.give(hello() + mountRequest("cell") + orphan("Fru::Gpo", "x", freeId));
  plug.drain();
  EXPECT_THAT(
      plug.link->error(),
      AllOf(HasSubstr("write-update from readonly proxy: a new Fru::Gpo peerName: socket "),
            HasSubstr(": the peer announced an orphan, and this end lets it write nothing")));
}

TEST(BadInput, PeerThatDiesAtAnyByteLeavesWholeRecordsAndRaisesNoSignal) {
  std::string const first = record(portId, generationId, u32(0x11111111));
  std::string const both = first + record(portId, generationId, u32(0x22222222));
  for (std::size_t cut = 0; cut <= both.size(); ++cut) {
    SCOPED_TRACE(cut);
    Receiver receiver;
    std::string const sent = both.substr(0, cut);
    receiver.feed(sent.substr(0, cut - cut % 5));
    // The last bytes are still unread, and the link has something to write, when the peer goes.
    Plug& plug = receiver.plug;
    auto link = std::move(plug.link);
    plug.give(sent.substr(cut - cut % 5));
    plug.pump();
    plug.hangUp();
    receiver.port->as0Is(1);
    while (link->pump()) {
    }
    EXPECT_EQ(link->error(), "the peer closed the connection");
    EXPECT_EQ(receiver.port->generationId(), cut / first.size() * 0x11111111);
  }
}

}  // namespace
}  // namespace TestSupport

namespace TestSupport {
namespace {

/// A cell whose every adapter fails to be made, as when memory runs out.
struct Unadaptable : CellConfig {
  Unadaptable() : CellConfig("cell") {}
  Kiv::ValidPtr<Adapter> kivNboAttrLogSaIs(AdapterFlags /*flags*/, unsigned /*baseArg*/,
                                           Kiv::Ptr<Kiv::NboAttrLog::Out> const& /*out*/,
                                           Kiv::PtrInterface* /*msgChannelEntry*/) override {
    throw std::runtime_error("no room for an adapter");
  }
};

// A root is mounted in a round of its own once the peer has asked for it, away from any record.
TEST(Round, ThatFailsClosesTheLinkAndSaysWhy) {
  struct Case {
    char const* why;
    std::function<void(Link&)> publish;
    std::string error;
  };
  auto const cell = cellConfigFactory("cell");
  for (Case const& each : std::vector<Case>{
           {"one entity under two names",
            [&](Link& link) {
              link.publish("one", cell);
              link.publish("two", cell);
            },
            "cell is on this link already, in another place"},
           {"an exception of the host's",
            [](Link& link) { link.publish("one", Kiv::make<Unadaptable>()); },
            "no room for an adapter"},
       }) {
    SCOPED_TRACE(each.why);
    Cable cable;
    cable.b.link->mirror("one", cellConfigFactory("one"));
    cable.b.link->mirror("two", cellConfigFactory("two"));
    cable.settle();
    each.publish(*cable.a.link);
    cable.settle();
    EXPECT_FALSE(cable.a.link->isOpen());
    EXPECT_THAT(cable.a.link->error(), HasSubstr(each.error));
    EXPECT_THAT(cable.b.link->error(), HasSubstr(each.error)) << "the goodbye says why";
  }
}

// An announcement names the device as an argument, which holds it for the entity's life, so the
// device can take no other place on the link.
TEST(Round, ThatMountsWhatAnArgumentNamesClosesTheLink) {
  auto const cell = cellConfigFactory("one");
  auto const device = Kiv::make<Hardware::SmbusDevice>("dev");
  Support::descriptorIs(*cell, "d", device);
  Cable cable;
  cable.b.link->mirror("one", cellConfigFactory("one"));
  cable.b.link->mirror("two", Kiv::make<Hardware::SmbusDevice>("dev"));
  cable.a.link->publish("one", cell);
  cable.settle();
  cable.a.link->publish("two", device);
  cable.settle();
  EXPECT_FALSE(cable.a.link->isOpen());
  EXPECT_THAT(cable.a.link->error(), HasSubstr("dev is on this link already, in another place"));
}

}  // namespace
}  // namespace TestSupport
