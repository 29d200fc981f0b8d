// The bytes of every kind of record, spelled out by hand. A failure here breaks existing peers.
#include <gtest/gtest.h>
#include <kiv/log/EntityAdapter.h>
#include <morlex/Morlex.h>
#include <support/Cable.h>
#include <support/Records.h>
#include <support/Smbus.h>

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;

/// Pairs of hexadecimal digits are bytes, and so is whatever stands between single quotes.
std::string bytes(std::string_view spelled) {
  std::string all;
  for (std::size_t i = 0; i < spelled.size(); ++i) {
    if (spelled[i] == '\'') {
      while (spelled[++i] != '\'') all += spelled[i];
    } else if (spelled[i] != ' ') {
      all += static_cast<char>(std::stoi(std::string(spelled.substr(i++, 2)), nullptr, 16));
    }
  }
  return all;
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

TEST_F(WireBytes, HelloRequestsAndGoodbye) {
  std::string greeting = plug.drain();
  ASSERT_EQ(greeting.size(), 40U);
  greeting.replace(31, 8, "nonce...");
  EXPECT_EQ(greeting, bytes("00000024 00000001 00000000 00000080 01 00000000 00000000 00 01"
                            "  00000001 'nonce...' 03"));

  plug.link->mirror("a", cellConfigFactory(""));
  plug.link->mirror("bc", cellStatusFactory(""));
  EXPECT_EQ(plug.drain(), bytes("0000001e 00000001 00000000 00000081 01 00000000 00000000 00 01"
                                "  00000001 'a' 01 03"
                                "0000001f 00000001 00000000 00000081 01 00000000 00000000 00 01"
                                "  00000002 'bc' 00 03"));

  plug.give(bytes("00000001"));
  EXPECT_EQ(plug.drain(), bytes("00000053 00000001 00000000 00000084 01 00000000 00000000 00 01"
                                "  00000037 'refused the input: a record is too short for its "
                                "header' 03"));
}

TEST_F(WireBytes, MountAndWholeEntityWithMarkers) {
  auto const group = Kiv::make<PymGroupControllerConfig>("g");
  group->linkIs(7, "up");
  group->operationalModeIs(modeDiagnostic);
  group->generationIdIs(0x01020304);
  EXPECT_EQ(publish(group, Link::Access::readWrite),
            bytes("00000053 00000001 00000000 00000082 01 00000000 00000000 00 01  00000001 'r'"
                  "  0000002a 'Hardware::Morlex::PymGroupControllerConfig' 00000003 00000000 03"
                  // The whole entity follows.
                  "0000001c 00000003 00000000 00000087 00 00000004 00000000 00 01  00000002 03"
                  // The notice of copies, since the peer may write.
                  "0000001c 00000003 00000000 0000008a 01 00000000 00000000 00 01  0000000e 03"
                  "00000021 00000003 00000000 00000089 01 00000000 00000000 00 01"
                  "  00000102 00 00000000 03"
                  "00000022 00000003 00000000 00000102 01 00000000 00000000 00 01"
                  "  00000007 00000002 'up' 03"
                  "00000021 00000003 00000000 00000089 01 00000000 00000000 00 01"
                  "  00000102 02 00000000 03"
                  "0000001c 00000003 00000000 00000103 01 00000000 00000000 00 01  00000001 03"
                  "0000001c 00000003 00000000 00000104 00 00000004 00000000 00 01  01020304 03"
                  // And it is all there.
                  "0000001c 00000003 00000000 00000087 00 00000004 00000000 00 01  00000001 03"));
}

TEST_F(WireBytes, BoolChildBitRemovalAndRelease) {
  auto const cell = cellStatusFactory("c");
  publish(cell);
  cell->mboPresentIs(true);
  EXPECT_EQ(plug.drain(),
            bytes("00000019 00000003 00000000 00000107 00 00000001 00000000 00 01  01 03"));

  auto port = cell->sfpPlusControllerStatusIs("p7");
  EXPECT_EQ(plug.drain(), bytes("00000026 00000003 00000000 00000102 01 00000000 00000097 00 01"
                                "  00000002 'p7' 00000005 00000000 03"));
  port->as0Is(1);
  EXPECT_EQ(plug.drain(),
            bytes("00000019 00000005 00000000 00000104 01 00000000 00000000 00 01  01 03"));
  cell->sfpPlusControllerStatusDel("p7");
  EXPECT_EQ(plug.drain(), bytes("0000001e 00000003 00000000 fffffefe 01 00000000 00000000 00 01"
                                "  00000002 'p7' 03"));
  port = nullptr;
  EXPECT_EQ(plug.drain(), bytes("00000020 00000001 00000000 00000083 01 00000000 00000000 00 01"
                                "  00000005 00000000 03"));
}

TEST_F(WireBytes, OrphanAndReferenceOrderTheWordsOfAnIdDifferently) {
  auto const port = Kiv::make<Cfp2ControllerConfig>("p");
  plug.link->publish("r", port);
  // The greatest nonce leaves the upper ids to the link.
  plug.give(bytes("00000024 00000001 00000000 00000080 01 00000000 00000000 00 01"
                  "  00000001 ffffffffffffffff 03") +
            mountRequest("r"));
  plug.drain();

  auto const descriptor = Kiv::make<Hardware::OmekDesc>("d");
  port->omekDescIs(descriptor);
  port->omekDescIs(nullptr);
  EXPECT_EQ(plug.drain(), bytes("0000003b 00000001 00000000 00000088 01 00000000 00000000 00 01"
                                "  00000012 'Hardware::OmekDesc' 00000001 'd' 00000005 80000000 03"
                                "00000020 00000003 80000000 00000102 01 00000000 00000000 00 01"
                                "  8000000000000005 03"
                                "00000020 00000003 80000000 00000102 01 00000000 00000000 00 01"
                                "  0000000000000000 03"));
}

TEST_F(WireBytes, OrphanMemberNamesNoGroup) {
  auto const cell = cellStatusFactory("c");
  publish(cell);
  auto const group = pymGroupControllerStatusFactory("g");
  auto const out = findAdapter(*cell, [](auto const&) { return true; })->nboAttrLogOut();
  auto const member = group->pymControllerStatusIs("m");
  member->entityId(out, false, true, true);
  EXPECT_EQ(next(), bytes("00000056 00000001 00000000 00000088 01 00000000 00000000 00 01"
                          "  00000025 'Hardware::Morlex::PymControllerStatus' 00000001 'm'"
                          "  0000000000000000 00000005 00000000 03"));
}

TEST_F(WireBytes, DescriptorWithItsDeviceAndAParameter) {
  auto const cell = cellConfigFactory("c");
  publish(cell);
  auto const descriptor = Support::descriptorIs(*cell, "d", Kiv::make<Hardware::SmbusDevice>("v"));
  auto const written = records(plug.drain());
  ASSERT_GE(written.size(), 2U);
  EXPECT_EQ(written[0].bytes,
            bytes("0000003e 00000001 00000000 00000088 01 00000000 00000000 00 01"
                  "  00000015 'Hardware::SmbusDevice' 00000001 'v' 00000007 00000000 03"));
  EXPECT_EQ(written[1].bytes,
            bytes("00000043 00000003 00000000 00000107 01 00000000 00000097 00 01  00000001 'd'"
                  "  0000000000000007 01 02 03 00000001 01 00000002 00000003 00 00000001 0a"
                  "  00000005 00000000 03"));

  descriptor->busIdIs(Hardware::SmbusId(0x55));
  EXPECT_EQ(plug.drain(),
            bytes("00000019 00000005 00000000 00000104 01 00000000 00000000 00 01  55 03"));
}

TEST_F(WireBytes, DirectoryEntryAndItsRemoval) {
  auto const directory = allConfigDirFactory("all");
  publish(directory);
  auto const port = sfpPlusControllerConfigFactory("p");
  directory->sfpPlusControllerConfigIs(port);
  EXPECT_EQ(records(plug.drain()).at(1).bytes,
            bytes("00000020 00000003 00000000 00000102 01 00000000 00000000 00 01"
                  "  0000000000000005 03"));
  directory->sfpPlusControllerConfigDel("p");
  EXPECT_EQ(plug.drain(), bytes("0000001d 00000003 00000000 fffffefe 01 00000000 00000000 00 01"
                                "  00000001 'p' 03"));
}

TEST_F(WireBytes, PinAndItsRemoval) {
  auto const port = Kiv::make<Cfp2ControllerConfig>("p");
  publish(port);
  auto const gpo = Kiv::make<Fru::Gpo>("g");
  port->programmableGpoPinsIs("k", gpo);
  EXPECT_EQ(records(plug.drain()).at(1).bytes,
            bytes("00000025 00000003 00000000 00000109 01 00000000 00000000 00 01"
                  "  00000001 'k' 0000000000000005 03"));
  port->programmableGpoPinsDel("k");
  EXPECT_EQ(plug.drain(), bytes("0000001d 00000003 00000000 fffffef7 01 00000000 00000000 00 01"
                                "  00000001 'k' 03"));
}

TEST_F(WireBytes, TextInPiecesItsAbortAndItsRemoval) {
  auto const port = Kiv::make<QsfpPlusControllerConfig>("p");
  publish(port);
  std::string const piece(32731, 'x');
  std::string const first = bytes(
      "00007ffb 00000003 00000000 00000103 01 00000000 00000000 00 01"
      "  00000009 00007fde '" +
      piece + "' 03");
  port->linkIs(9, piece + "end");
  EXPECT_EQ(plug.drain(),
            first + bytes("00000023 00000003 00000000 00000103 01 00000000 00000000 00 01"
                          "  00000009 00000003 'end' 03"));

  port->linkIs(9, piece + "new");
  port->linkDel(9);
  EXPECT_EQ(plug.drain(),
            first + bytes("00000021 00000003 00000000 00000089 01 00000000 00000000 00 01"
                          "  00000103 01 00000000 03"
                          "0000001c 00000003 00000000 fffffefd 01 00000000 00000000 00 01"
                          "  00000009 03"));
}

TEST_F(WireBytes, SyncModeAndIdListAreUnderstood) {
  auto const cell = cellStatusFactory("c");
  cell->mboControllerStatusIs("stale");
  plug.link->mirror("r", cell);
  plug.give(hello() + mount("r", "Hardware::Morlex::CellStatus", peerId(0)) +
            bytes("0000001c 00000003 80000000 00000087 00 00000004 00000000 00 01  00000002 03"
                  "00000035 00000003 80000000 00000090 01 00000000 00000097 00 01"
                  "  000c 0015 000003e7 00000106 00000000 00000001 'm' 00000005 80000000 03"
                  "0000001c 00000003 80000000 00000087 00 00000004 00000000 00 01  00000001 03"));
  plug.drain();
  EXPECT_EQ(plug.link->error(), "");
  EXPECT_TRUE(cell->mboControllerStatus("m"));
  EXPECT_FALSE(cell->mboControllerStatus("stale"));
}

}  // namespace
}  // namespace TestSupport
