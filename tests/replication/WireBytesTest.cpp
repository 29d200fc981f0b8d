// The bytes of every kind of record, as the wire document spells them out for the writers of other
// peers. A failure here means that the library no longer writes what the document says, which
// breaks existing peers, or that the document has drifted.
#include <gtest/gtest.h>
#include <kiv/log/EntityAdapter.h>
#include <morlex/Morlex.h>
#include <support/Cable.h>
#include <support/Records.h>
#include <support/Smbus.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;

/// Pairs of hexadecimal digits are bytes, and so is whatever stands between single quotes; `*N`
/// after the closing quote repeats those bytes N times. A `#` begins a comment to the end of its
/// line.
std::string bytes(std::string_view spelled) {
  std::string all;
  for (std::size_t i = 0; i < spelled.size(); ++i) {
    char const c = spelled[i];
    if (c == '#') {
      i = std::min(spelled.find('\n', i), spelled.size());
    } else if (c == '\'') {
      std::size_t const end = spelled.find('\'', i + 1);
      if (end == std::string_view::npos) throw std::invalid_argument("a quote is not closed");
      std::string_view const quoted = spelled.substr(i + 1, end - i - 1);
      i = end;
      std::size_t times = 1;
      if (i + 1 < spelled.size() && spelled[i + 1] == '*') {
        std::size_t digits = 0;
        times = std::stoul(std::string(spelled.substr(i + 2)), &digits);
        i += 1 + digits;
      }
      while (times-- > 0) all += quoted;
    } else if (std::isxdigit(static_cast<unsigned char>(c)) && i + 1 < spelled.size() &&
               std::isxdigit(static_cast<unsigned char>(spelled[i + 1]))) {
      all += static_cast<char>(std::stoi(std::string(spelled.substr(i++, 2)), nullptr, 16));
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      throw std::invalid_argument("not a byte: " + std::string(spelled.substr(i, 16)));
    }
  }
  return all;
}

/// The blocks of the wire document that open with "```hex NAME", by name, as they were spelled.
std::map<std::string, std::string> const& spelledExamples() {
  static std::map<std::string, std::string> const all = [] {
    std::ifstream document(HWMORLEX_WIRE_DOCUMENT);
    if (!document) throw std::runtime_error("cannot read " HWMORLEX_WIRE_DOCUMENT);
    std::map<std::string, std::string> found;
    std::string line;
    std::string* block = nullptr;
    while (std::getline(document, line)) {
      if (block && line == "```") {
        block = nullptr;
      } else if (block) {
        *block += line + "\n";
      } else if (line.starts_with("```hex ")) {
        block = &found[line.substr(7)];
      }
    }
    return found;
  }();
  return all;
}

/// The bytes of the document's example `name`.
std::string example(std::string const& name) {
  auto const found = spelledExamples().find(name);
  if (found == spelledExamples().end()) throw std::invalid_argument("no example " + name);
  return bytes(found->second);
}

/// The records of `bytes`, one hexadecimal string each, so that a failure shows which differs.
std::vector<std::string> hexRecords(std::string const& bytes) {
  std::vector<std::string> all;
  std::size_t whole = 0;
  for (Record const& record : records(bytes)) {
    std::ostringstream hex;
    for (char const byte : record.bytes) {
      hex << "0123456789abcdef"[static_cast<std::uint8_t>(byte) >> 4]
          << "0123456789abcdef"[byte & 0xf];
    }
    all.push_back(record.bytes.size() > 256 ? hex.str().substr(0, 128) + "... " +
                                                  std::to_string(record.bytes.size()) + " bytes"
                                            : hex.str());
    whole += record.bytes.size();
  }
  if (whole != bytes.size())
    all.push_back("and " + std::to_string(bytes.size() - whole) + " bytes");
  return all;
}

/// Expects `written` to be the document's example `name`, byte for byte.
void expectExample(std::string const& written, std::string const& name) {
  std::string const expected = example(name);
  EXPECT_EQ(hexRecords(written), hexRecords(expected)) << "the example " << name;
  EXPECT_TRUE(written == expected) << "the bytes of the example " << name << " differ";
}

class WireBytes : public testing::Test {
 protected:
  /// Publishes `root`, which gets the id 3, and returns all that follows the greeting.
  std::string publish(Kiv::Ptr<Kiv::Entity> const& root,
                      Link::Access access = Link::Access::readOnly) {
    plug.drain();
    plug.link->publish("r", root, access);
    plug.give(hello() + mountRequest("r"));
    return plug.drain();
  }

  /// The first of the records that the link writes now.
  std::string next() { return records(plug.drain()).at(0).bytes; }

  Plug plug{Cable::smallest};
};

TEST_F(WireBytes, DocumentHasTheseExamples) {
  std::vector<std::string> names;
  for (auto const& [name, spelled] : spelledExamples()) names.push_back(name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"accepted", "accepted-removal", "child", "descriptor",
                                      "directory", "link", "orphan-and-reference", "orphan-member",
                                      "pin", "text", "u32-scalar", "whole-entity", "writers"}));
}

TEST_F(WireBytes, Scalar) {
  auto const port = sfpPlusControllerConfigFactory("p");
  publish(port);
  port->generationIdIs(0x01020304);
  expectExample(plug.drain(), "u32-scalar");
}

TEST_F(WireBytes, HelloRequestsAndGoodbye) {
  std::string written = plug.drain();
  ASSERT_EQ(written.size(), 40U);
  // The nonce is random: the document's stands in for it.
  written.replace(31, 8, example("link").substr(31, 8));

  plug.link->mirror("a", cellConfigFactory(""));
  plug.link->mirror("bc", cellStatusFactory(""));
  written += plug.drain();
  plug.give(bytes("00000001"));
  expectExample(written + plug.drain(), "link");
}

TEST_F(WireBytes, MountAndWholeEntityWithMarkers) {
  auto const group = Kiv::make<PymGroupControllerConfig>("g");
  group->linkIs(7, "up");
  group->operationalModeIs(modeDiagnostic);
  group->generationIdIs(0x01020304);
  expectExample(publish(group, Link::Access::readWrite), "whole-entity");
}

TEST_F(WireBytes, BoolChildBitEnumerationRemovalAndRelease) {
  auto const cell = cellStatusFactory("c");
  publish(cell);
  cell->mboPresentIs(true);
  auto port = cell->sfpPlusControllerStatusIs("p7");
  port->as0Is(1);
  port->operationalModeIs(modeDiagnostic);
  std::string written = plug.drain();
  cell->sfpPlusControllerStatusDel("p7");
  written += plug.drain();
  port = nullptr;
  expectExample(written + plug.drain(), "child");
}

TEST_F(WireBytes, OrphanAndReferenceOrderTheWordsOfAnIdDifferently) {
  auto const port = Kiv::make<Cfp2ControllerConfig>("p");
  plug.link->publish("r", port);
  // The greatest nonce leaves the upper ids to the link.
  plug.give(bytes("00000024 00000001 00000000 00000080 01 00000000 00000000 00 01"
                  "  00000009 ffffffffffffffff 03") +
            mountRequest("r"));
  plug.drain();

  auto const descriptor = Kiv::make<Hardware::OmekDesc>("d");
  port->omekDescIs(descriptor);
  port->omekDescIs(nullptr);
  expectExample(plug.drain(), "orphan-and-reference");
}

TEST_F(WireBytes, OrphanMemberNamesNoGroup) {
  auto const cell = cellStatusFactory("c");
  publish(cell);
  auto const group = pymGroupControllerStatusFactory("g");
  auto const out = findAdapter(*cell, [](auto const&) { return true; })->nboAttrLogOut();
  auto const member = group->pymControllerStatusIs("m");
  member->entityId(out, false, true, true);
  expectExample(next(), "orphan-member");
}

TEST_F(WireBytes, DescriptorWithItsDeviceAndAParameter) {
  auto const cell = cellConfigFactory("c");
  publish(cell);
  auto const descriptor = Support::descriptorIs(*cell, "d", Kiv::make<Hardware::SmbusDevice>("v"));
  std::string const written = plug.drain();
  descriptor->busIdIs(Hardware::SmbusId(0x55));
  expectExample(written + plug.drain(), "descriptor");
}

TEST_F(WireBytes, DirectoryEntryAndItsRemoval) {
  auto const directory = allConfigDirFactory("all");
  publish(directory);
  auto const port = sfpPlusControllerConfigFactory("p");
  directory->sfpPlusControllerConfigIs(port);
  std::string const entry = records(plug.drain()).at(1).bytes;
  directory->sfpPlusControllerConfigDel("p");
  expectExample(entry + plug.drain(), "directory");
}

TEST_F(WireBytes, PinAndItsRemoval) {
  auto const port = Kiv::make<Cfp2ControllerConfig>("p");
  publish(port);
  auto const gpo = Kiv::make<Fru::Gpo>("g");
  port->programmableGpoPinsIs("k", gpo);
  std::string const pin = records(plug.drain()).at(1).bytes;
  port->programmableGpoPinsDel("k");
  expectExample(pin + plug.drain(), "pin");
}

TEST_F(WireBytes, TextInPiecesItsAbortAndItsRemoval) {
  auto const port = Kiv::make<QsfpPlusControllerConfig>("p");
  publish(port);
  std::string const piece(32731, 'x');
  port->linkIs(9, piece + "end");
  std::string const written = plug.drain();
  port->linkIs(9, piece + "new");
  port->linkDel(9);
  expectExample(written + plug.drain(), "text");
}

TEST_F(WireBytes, SyncModeAndIdListAreUnderstood) {
  auto const cell = cellStatusFactory("c");
  cell->mboControllerStatusIs("stale");
  plug.link->mirror("r", cell);
  plug.give(hello() + mount("r", "Hardware::Morlex::CellStatus", peerId(0)) + example("accepted"));
  plug.drain();
  EXPECT_EQ(plug.link->error(), "");
  EXPECT_TRUE(cell->mboControllerStatus("m"));
  EXPECT_FALSE(cell->mboControllerStatus("stale"));

  plug.give(example("accepted-removal"));
  plug.drain();
  EXPECT_EQ(plug.link->error(), "");
  EXPECT_FALSE(cell->mboControllerStatus("m"));
}

// Two writes of one slot cross: the arbiter applies the peer's after its own, and acknowledges it
// before its next write.
TEST_F(WireBytes, WritesThatCrossAndTheAcknowledgementThatSettlesThem) {
  auto const port = sfpPlusControllerConfigFactory("p");
  publish(port, Link::Access::readWrite);
  port->generationIdIs(6);
  // The peer's change of the same attribute crosses ours, and we arbitrate: we apply it last.
  plug.give(record(3, 263, u32(5)));
  std::string written = plug.drain();
  EXPECT_EQ(port->generationId(), 5U);
  port->generationIdIs(7);
  written += plug.drain();
  expectExample(written, "writers");
}

// Ids are issued as children are announced, so the order in which entities first appear is that
// of their announcements only if every level comes whole before the level below it.
TEST_F(WireBytes, WholeTransferSendsChildrenLevelByLevel) {
  auto const cell = cellStatusFactory("c");
  for (char const* group : {"g1", "g2"}) {
    auto const owner = cell->pymGroupControllerStatusIs(group);
    for (char const* member : {"m1", "m2"}) owner->pymControllerStatusIs(member);
  }
  cell->sfpPlusControllerStatusIs("s");
  std::vector<std::uint64_t> firstSeen;
  for (Record const& each : records(publish(cell))) {
    if (each.id != 1 && std::ranges::find(firstSeen, each.id) == firstSeen.end()) {
      firstSeen.push_back(each.id);
    }
  }
  EXPECT_EQ(firstSeen, (std::vector<std::uint64_t>{3, 5, 7, 9, 11, 13, 15, 17}));
}

// Mode 2 opens a pass of each collection of the entity that it names, and a later 0 or 1 ends it.
// A child's collections are its own: the root's modes leave them alone.
TEST_F(WireBytes, SyncModesSweepOnlyTheCollectionsOfTheEntityThatTheyName) {
  auto const cell = cellStatusFactory("c");
  auto const group = cell->pymGroupControllerStatusIs("g");
  group->pymControllerStatusIs("m");
  cell->sfpPlusControllerStatusIs("s");
  plug.link->mirror("r", cell);
  plug.drain();
  std::uint64_t const root = peerId(0);
  std::uint64_t const child = peerId(1);
  plug.give(hello() + mount("r", "Hardware::Morlex::CellStatus", root) + record(root, 135, u32(2)) +
            record(root, 266, text("g") + entityId(child)) + record(root, 135, u32(1)));
  plug.drain();
  EXPECT_TRUE(plug.link->isComplete("r"));
  EXPECT_FALSE(cell->sfpPlusControllerStatus("s"));
  EXPECT_EQ(cell->pymGroupControllerStatus("g"), group);
  EXPECT_TRUE(group->pymControllerStatus("m"));

  plug.give(record(child, 135, u32(2)) + record(child, 135, u32(0)) + record(root, 135, u32(0)));
  plug.drain();
  EXPECT_EQ(plug.link->error(), "");
  EXPECT_FALSE(group->pymControllerStatus("m"));
  EXPECT_FALSE(plug.link->isComplete("r"));
}

// An end acknowledges where it receives records for entities that it announced, or publishes a
// root and receives records for any entity, or the link lets the mirror write, where the publisher
// learns so what of its own writes arrived. A read-only link carries none from its mirror.
TEST(WireRules,
     AcknowledgementsGoFromAnEndThatAnnouncedOrPublishesAndBothWaysWhereTheMirrorMayWrite) {
  struct Case {
    char const* what;
    Link::Access access;
    bool mirrorPublishes;
    bool mirrorWrites;
    bool fromPublisher;
    bool fromMirror;
  };
  using enum Link::Access;
  for (auto const& each : {Case{"read-only", readOnly, false, false, false, false},
                           Case{"writable, unwritten", readWrite, false, false, false, true},
                           Case{"writable, written", readWrite, false, true, true, true},
                           Case{"both publish", readOnly, true, false, true, true}}) {
    SCOPED_TRACE(each.what);
    Cable cable;
    auto const source = cellConfigFactory("source");
    auto const copy = cellConfigFactory("copy");
    auto const status = cellStatusFactory("status");
    cable.a.link->publish("config", source, each.access);
    cable.b.link->mirror("config", copy);
    if (each.mirrorPublishes) {
      cable.b.link->publish("status", status);
      cable.a.link->mirror("status", cellStatusFactory("statusCopy"));
    }
    cable.settle();
    source->sfpPlusControllerConfigIs("p")->txDisableIs(1);
    if (each.mirrorPublishes) status->mboPresentIs(true);
    cable.settle();
    if (each.mirrorWrites) copy->sfpPlusControllerConfig("p")->as0Is(1);
    cable.settle();
    ASSERT_EQ(cable.a.link->error() + cable.b.link->error(), "");
    EXPECT_EQ(std::ranges::any_of(records(cable.toB), isAck), each.fromPublisher);
    EXPECT_EQ(std::ranges::any_of(records(cable.toA), isAck), each.fromMirror);
  }
}

}  // namespace
}  // namespace TestSupport
