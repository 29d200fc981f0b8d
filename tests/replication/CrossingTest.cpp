// Writes of both ends that cross on a link. The end that announced an entity applies every record
// for it as it arrives; the other holds off what crossed its own write until the first has
// acknowledged it. Both then end with the announcer's last, and the exchange ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/Cable.h>
#include <support/Records.h>
#include <support/Smbus.h>
#include <support/World.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;
using Access = Kiv::NboAttrLog::Access;

/// A world that the source publishes for the mirror to write too.
struct Ends {
  explicit Ends(Access access = Access::readWrite) {
    source.publishOn(*cable.a.link, access);
    mirror.mirrorOn(*cable.b.link);
    cable.settle();
  }

  /// Pumps both ends, but carries bytes from the source to the mirror only, or the other way.
  void carryToMirror() { carry(true); }
  void carryToSource() { carry(false); }

  /// Settles, and expects the links whole and the worlds equal.
  void expectEqual() {
    cable.settle();
    EXPECT_EQ(cable.a.link->error() + cable.b.link->error(), "");
    EXPECT_EQ(source.differences(mirror), "");
  }

  World source;
  World mirror;
  Cable cable;

 private:
  void carry(bool toMirror) {
    for (int steps = 0; steps < 1000; ++steps) {
      if (!(toMirror ? cable.step(Plug::everything, 0) : cable.step(0, Plug::everything))) return;
    }
  }
};

Kiv::Ptr<QsfpPlusControllerConfig> port(World const& world, char const* name = "x") {
  return world.config->qsfpPlusControllerConfig(name);
}

/// Which end made the port "x", and so announced it: its arbiter.
enum class Maker { source, mirror };

/// The records that an end wrote, in order, without the bytes.
std::vector<Record> written(std::string const& bytes) { return records(bytes); }

/// The acks among the records of `bytes` that begin at `from` or later.
std::size_t acksIn(std::string const& bytes, std::size_t from = 0) {
  std::size_t count = 0;
  std::size_t at = 0;
  for (Record const& each : records(bytes)) {
    count += at >= from && isAck(each);
    at += each.bytes.size();
  }
  return count;
}

/// Makes the port "x" at `maker`'s end, and lets the link bring it to the other.
void makePort(Ends& ends, Maker maker) {
  World& at = maker == Maker::source ? ends.source : ends.mirror;
  at.config->qsfpPlusControllerConfigIs("x")->linkIs(1, "old");
  ends.cable.settle();
  ASSERT_TRUE(port(ends.source) && port(ends.mirror));
}

// The arbiter applies the other end's write after its own; the other end holds off the arbiter's,
// which crossed it. So both end with the non-arbiter's, whichever reaches its peer first and
// whichever end announced the entity.
TEST(Crossing, WritesToOneAttributeEndWithTheNonArbitersWrite) {
  struct Case {
    char const* name;
    Maker maker;
    bool sourceWritesFirst;
    bool carriedToMirrorFirst;
  };
  std::vector<Case> const cases{
      {"source's entity, source's write reaches first", Maker::source, true, true},
      {"source's entity, mirror's write reaches first", Maker::source, true, false},
      {"source's entity, mirror writes first", Maker::source, false, true},
      {"mirror's entity, source's write reaches first", Maker::mirror, true, true},
      {"mirror's entity, mirror's write reaches first", Maker::mirror, false, false},
  };
  for (Case const& each : cases) {
    SCOPED_TRACE(each.name);
    Ends ends;
    makePort(ends, each.maker);
    auto const ours = port(ends.source);
    auto const theirs = port(ends.mirror);
    std::size_t const toA = ends.cable.toA.size();
    std::size_t const toB = ends.cable.toB.size();
    if (each.sourceWritesFirst) {
      ours->generationIdIs(10);
      theirs->generationIdIs(20);
    } else {
      theirs->generationIdIs(20);
      ours->generationIdIs(10);
    }
    each.carriedToMirrorFirst ? ends.carryToMirror() : ends.carryToSource();
    ends.expectEqual();
    EXPECT_EQ(ours->generationId(), each.maker == Maker::source ? 20U : 10U);
    // Each end acknowledges the other's write: the source, which publishes, every write of the
    // mirror's, which the mirror keeps until then for a new link; the mirror, on a link where it
    // may write, every record of the source's, which so learns what of its own has arrived.
    std::string const fromSource = ends.cable.toB.substr(toB);
    std::string const fromMirror = ends.cable.toA.substr(toA);
    EXPECT_GE(acksIn(fromSource), 1U);
    EXPECT_GE(acksIn(fromMirror), 1U);
  }
}

// Once the arbiter has applied the other end's write, its own later write goes out behind an
// acknowledgement that covers it, and the other end takes it.
TEST(Crossing, WriteAfterTheAckIsTakenByTheOtherEnd) {
  for (Maker const maker : {Maker::source, Maker::mirror}) {
    SCOPED_TRACE(maker == Maker::source ? "the source arbitrates" : "the mirror arbitrates");
    Ends ends;
    makePort(ends, maker);
    bool const sourceArbitrates = maker == Maker::source;
    auto const arbiter = port(sourceArbitrates ? ends.source : ends.mirror);
    auto const other = port(sourceArbitrates ? ends.mirror : ends.source);
    std::string& toOther = sourceArbitrates ? ends.cable.toB : ends.cable.toA;
    std::string const& toArbiter = sourceArbitrates ? ends.cable.toA : ends.cable.toB;
    toOther.clear();
    other->generationIdIs(20);
    sourceArbitrates ? ends.carryToSource() : ends.carryToMirror();
    ASSERT_EQ(arbiter->generationId(), 20U);
    arbiter->generationIdIs(30);
    ends.expectEqual();
    EXPECT_EQ(other->generationId(), 30U);

    std::vector<Record> const back = written(toOther);
    ASSERT_GE(back.size(), 2U);
    EXPECT_TRUE(isAck(back[0])) << "an ack goes before the arbiter's next record";
    // It counts every record that the other end wrote, and none of the acks.
    auto const others =
        std::ranges::count_if(written(toArbiter), [](Record const& each) { return !isAck(each); });
    EXPECT_EQ(back[0].payload, u64(others));
    EXPECT_EQ(back[1].attribute, 263) << "then the arbiter's write";
  }
}

/// A crossing of writes, and what both ends hold after it.
struct Crossing {
  char const* name;
  std::function<void(World& source, World& mirror)> write;
  std::function<void(World const& world)> expect;
};

/// Runs each crossing twice: once with the source's bytes carried first, once the mirror's.
void runCrossings(std::vector<Crossing> const& cases, Maker maker = Maker::source) {
  for (Crossing const& each : cases) {
    for (bool const toMirrorFirst : {true, false}) {
      SCOPED_TRACE(std::string(each.name) +
                   (toMirrorFirst ? ", the source's first" : ", the mirror's first"));
      Ends ends;
      makePort(ends, maker);
      each.write(ends.source, ends.mirror);
      toMirrorFirst ? ends.carryToMirror() : ends.carryToSource();
      ends.expectEqual();
      each.expect(ends.source);
    }
  }
}

std::string const longText(std::size_t size, char letter) { return std::string(size, letter); }

// Making or removing a member is a write to its owner's slot for the key, which the owner's
// arbiter, the source here, applies in arrival order.
TEST(Crossing, MembersEndWithTheArbitersLastApplied) {
  auto const linkOf = [](World const& world) { return std::string(port(world)->link(1).view()); };
  std::vector<Crossing> const cases{
      {"the arbiter removes a text that the other end writes",
       [](World& source, World& mirror) {
         port(source)->linkDel(1);
         port(mirror)->linkIs(1, "mirror's");
       },
       [&](World const& world) { EXPECT_EQ(linkOf(world), "mirror's"); }},
      {"the other end removes a text that the arbiter writes",
       [](World& source, World& mirror) {
         port(source)->linkIs(1, "source's");
         port(mirror)->linkDel(1);
       },
       [](World const& world) { EXPECT_EQ(port(world)->linkColl().count(), 0U); }},
      {"the arbiter removes a text and writes it anew",
       [](World& source, World& mirror) {
         port(source)->linkDel(1);
         port(source)->linkIs(1, "anew");
         port(mirror)->linkIs(1, "mirror's");
       },
       [&](World const& world) { EXPECT_EQ(linkOf(world), "mirror's"); }},
      {"the other end removes a text and writes it anew",
       [](World& source, World& mirror) {
         port(source)->linkIs(1, "source's");
         port(mirror)->linkDel(1);
         port(mirror)->linkIs(1, "anew");
       },
       [&](World const& world) { EXPECT_EQ(linkOf(world), "anew"); }},
      {"the arbiter removes a child that the other end writes to",
       [](World& source, World& mirror) {
         source.config->qsfpPlusControllerConfigDel("x");
         port(mirror)->generationIdIs(5);
       },
       [](World const& world) { EXPECT_FALSE(port(world)); }},
      {"the other end removes a child that the arbiter writes to",
       [](World& source, World& mirror) {
         port(source)->generationIdIs(5);
         mirror.config->qsfpPlusControllerConfigDel("x");
       },
       [](World const& world) { EXPECT_FALSE(port(world)); }},
      {"the arbiter makes a child anew under the key of one that the other end writes to",
       [](World& source, World& mirror) {
         source.config->qsfpPlusControllerConfigDel("x");
         source.config->qsfpPlusControllerConfigIs("x")->lpModeIs(1);
         port(mirror)->generationIdIs(5);
       },
       [](World const& world) {
         ASSERT_TRUE(port(world));
         EXPECT_EQ(port(world)->lpMode(), U1(1));
         EXPECT_EQ(port(world)->generationId(), 0U);
       }},
      {"the other end makes a child anew under the key of one that the arbiter writes to",
       [](World& source, World& mirror) {
         port(source)->generationIdIs(5);
         mirror.config->qsfpPlusControllerConfigDel("x");
         mirror.config->qsfpPlusControllerConfigIs("x")->lpModeIs(1);
       },
       [](World const& world) {
         ASSERT_TRUE(port(world));
         EXPECT_EQ(port(world)->lpMode(), U1(1));
         EXPECT_EQ(port(world)->generationId(), 0U);
       }},
      {"both make a child anew under one key",
       [](World& source, World& mirror) {
         source.config->qsfpPlusControllerConfigDel("x");
         source.config->qsfpPlusControllerConfigIs("x")->generationIdIs(1);
         mirror.config->qsfpPlusControllerConfigDel("x");
         mirror.config->qsfpPlusControllerConfigIs("x")->generationIdIs(2);
       },
       [](World const& world) {
         ASSERT_TRUE(port(world));
         EXPECT_EQ(port(world)->generationId(), 2U);
         EXPECT_EQ(port(world)->linkColl().count(), 0U);
       }},
  };
  runCrossings(cases);
}

// A text longer than a piece goes out in several, and is one write: judged once it is whole, or
// given up when a change overtakes it before it has all gone.
TEST(Crossing, TextInPiecesAgainstAWholeOneEndsWithTheArbitersLastApplied) {
  std::string const longest = longText(100'000, 'l');
  std::string const other = longText(70'000, 'o');
  auto const linkOf = [](World const& world) { return std::string(port(world)->link(1).view()); };
  std::vector<Crossing> const cases{
      {"the arbiter's text in pieces",
       [&](World& source, World& mirror) {
         port(source)->linkIs(1, longest);
         port(mirror)->linkIs(1, "short");
       },
       [&](World const& world) { EXPECT_EQ(linkOf(world), "short"); }},
      {"the other end's text in pieces",
       [&](World& source, World& mirror) {
         port(source)->linkIs(1, "short");
         port(mirror)->linkIs(1, longest);
       },
       [&](World const& world) { EXPECT_TRUE(linkOf(world) == longest); }},
      {"both in pieces",
       [&](World& source, World& mirror) {
         port(source)->linkIs(1, longest);
         port(mirror)->linkIs(1, other);
       },
       [&](World const& world) { EXPECT_TRUE(linkOf(world) == other); }},
  };
  runCrossings(cases);
}

// In a chain A-B-C the middle arbitrates on its link to C, and A on its link to the middle. C and
// A write one attribute at once: the middle holds off A's write, or has passed it on to C, which
// holds it off; either way C's write is the last that each arbiter applies.
TEST(Crossing, EndsOfAChainWritingAtOnceEndWithTheFarEndsWrite) {
  for (bool const nearFirst : {true, false}) {
    SCOPED_TRACE(nearFirst ? "the first end's write reaches the middle first"
                           : "the last end's write reaches the middle first");
    auto const first = Kiv::make<QsfpPlusControllerConfig>("port");
    auto const middle = Kiv::make<QsfpPlusControllerConfig>("port");
    auto const last = Kiv::make<QsfpPlusControllerConfig>("port");
    Cable near;
    Cable far;
    near.a.link->publish("port", first, Link::Access::readWrite);
    near.b.link->mirror("port", middle);
    far.a.link->publish("port", middle, Link::Access::readWrite);
    far.b.link->mirror("port", last);
    auto const settle = [&] {
      for (int rounds = 0; rounds < 100; ++rounds) {
        near.settle();
        far.settle();
        if (!near.step() && !far.step()) return;
      }
      FAIL() << "the chain never comes to rest";
    };
    settle();

    first->generationIdIs(10);
    last->generationIdIs(20);
    for (int steps = 0; steps < 100; ++steps) {
      nearFirst ? near.step(Plug::everything, 0) : far.step(0, Plug::everything);
    }
    settle();

    EXPECT_EQ(
        near.a.link->error() + near.b.link->error() + far.a.link->error() + far.b.link->error(),
        "");
    EXPECT_EQ(first->generationId(), 20U);
    EXPECT_EQ(middle->generationId(), 20U);
    EXPECT_EQ(last->generationId(), 20U);
  }
}

// The arbiter resynchronizes while the other end's writes are on their way to it: the pass, which
// left before it applied them, must take out none of the members that the other end made, nor bring
// back those that it removed, wherever in the pass the other end wrote.
TEST(Crossing, ResyncByTheArbiterLeavesTheOtherEndsUnacknowledgedWrites) {
  std::size_t boundaries = 0;
  for (std::size_t cut = 0;; ++cut) {
    Ends ends;
    makePort(ends, Maker::source);
    port(ends.source)->linkIs(2, "two");
    ends.source.config->qsfpPlusControllerConfigIs("y")->generationIdIs(3);
    ends.source.allConfig->qsfpPlusControllerConfigIs(port(ends.source, "y"));
    ends.cable.settle();

    ends.cable.a.link->resync();
    std::string const pass = ends.cable.a.drain();
    std::vector<Record> const all = records(pass);
    ASSERT_FALSE(all.empty());
    boundaries = all.size();
    if (cut > boundaries) break;
    std::size_t at = 0;
    for (std::size_t i = 0; i < cut; ++i) at += all[i].bytes.size();
    SCOPED_TRACE("the mirror writes after " + std::to_string(cut) + " of the pass's " +
                 std::to_string(boundaries) + " records");
    ends.cable.b.give(pass.substr(0, at));
    ends.cable.b.pump();

    World& mirror = ends.mirror;
    port(mirror)->linkIs(1, "changed");
    port(mirror)->linkDel(2);
    port(mirror)->linkIs(3, "added");
    mirror.allConfig->qsfpPlusControllerConfigDel("y");
    mirror.config->qsfpPlusControllerConfigDel("y");
    mirror.config->qsfpPlusControllerConfigIs("m")->linkIs(1, "mirror's");
    mirror.allConfig->qsfpPlusControllerConfigIs(port(mirror, "m"));
    ends.cable.b.give(pass.substr(at));
    ends.expectEqual();

    World const& source = ends.source;
    ASSERT_TRUE(port(source));
    EXPECT_EQ(std::string(port(source)->link(1).view()), "changed");
    EXPECT_EQ(port(source)->linkColl().count(), 2U);
    EXPECT_EQ(std::string(port(source)->link(3).view()), "added");
    EXPECT_FALSE(port(source, "y"));
    EXPECT_FALSE(source.allConfig->qsfpPlusControllerConfig("y"));
    ASSERT_TRUE(port(source, "m"));
    EXPECT_EQ(std::string(port(source, "m")->link(1).view()), "mirror's");
    EXPECT_EQ(source.allConfig->qsfpPlusControllerConfig("m"), port(source, "m"));
  }
  EXPECT_GT(boundaries, 5U) << "the pass is cut at every record";
}

// A pass long enough to go out over many rounds: the arbiter's ack of the other end's writes
// reaches it while the pass is still open, and its next write must not forget the notes of those
// that it made before the pass began, or the pass's end would take out the members that it did not
// bring.
TEST(Crossing, NotesOutliveAnAckThatArrivesWhileAPassIsOpen) {
  Ends ends;
  makePort(ends, Maker::source);
  constexpr unsigned theirs = 300;
  for (unsigned key = 0; key < theirs; ++key) port(ends.source)->linkIs(key, longText(1000, 's'));
  ends.cable.settle();
  Cable& cable = ends.cable;
  auto const textsCarried = [&] {
    return std::ranges::count_if(records(cable.toB), [](Record const& each) {
      return each.attribute == 259 && each.payload.size() > 1000;
    });
  };
  cable.toB.clear();

  // The mirror makes members while the pass is under way to it: its begin marks them, though they
  // are not in it. A pass walks the keys in the order of their bits reversed: these come right
  // after key 0, which the source has written before it reads the mirror's writes.
  cable.a.link->resync();
  for (int steps = 0; steps < 3; ++steps) cable.a.pump();
  constexpr unsigned made = 20;
  auto const keyMade = [](unsigned index) { return 1U << (9 + index); };
  for (unsigned key = 0; key < made; ++key) port(ends.mirror)->linkIs(keyMade(key), "mirror's");
  for (int steps = 0; steps < 3; ++steps) cable.step(8192, Plug::everything);
  ASSERT_GT(textsCarried(), 0);
  std::size_t const before = cable.toB.size();
  while (acksIn(cable.toB, before) == 0) {
    ASSERT_TRUE(cable.step(8192, 0)) << "no ack";
  }
  ASSERT_LT(textsCarried(), theirs) << "the pass is still open";
  port(ends.mirror)->linkIs(1000, "mirror's");
  ends.expectEqual();

  for (unsigned key = 0; key < made; ++key) {
    EXPECT_EQ(std::string(port(ends.source)->link(keyMade(key)).view()), "mirror's") << key;
  }
  EXPECT_EQ(std::string(port(ends.source)->link(1000).view()), "mirror's");
}

// What names a child by its id still resolves at the end that the other end's removal of the child
// crossed: the child lives on apart from its owner, on both ends.
TEST(Crossing, WhatNamesAChildThatTheOtherEndRemovesStillResolves) {
  auto const descriptorOf = [](World const& world) {
    return world.config->sfpPlusControllerConfig("s")->omekDesc();
  };
  struct Case {
    char const* name;
    std::function<void(World& source, World& mirror)> write;
    std::function<void(World const& world)> expect;
  };
  std::vector<Case> const cases{
      {"the arbiter names a descriptor that the other end removes",
       [&](World& source, World& mirror) {
         source.config->sfpPlusControllerConfig("s")->omekDescIs(source.config->omekDesc("d"));
         mirror.config->omekDescDel("d");
       },
       [&](World const& world) {
         EXPECT_FALSE(world.config->omekDesc("d"));
         EXPECT_TRUE(descriptorOf(world));
       }},
      {"the other end names a descriptor that the arbiter removes",
       [&](World& source, World& mirror) {
         source.config->omekDescDel("d");
         mirror.config->sfpPlusControllerConfig("s")->omekDescIs(mirror.config->omekDesc("d"));
       },
       [&](World const& world) {
         EXPECT_FALSE(world.config->omekDesc("d"));
         EXPECT_TRUE(descriptorOf(world));
       }},
      {"the other end removes a child that the arbiter's directory names and writes to",
       [](World& source, World& mirror) {
         port(source)->generationIdIs(7);
         mirror.config->qsfpPlusControllerConfigDel("x");
       },
       [](World const& world) {
         EXPECT_FALSE(port(world));
         auto const entry = world.allConfig->qsfpPlusControllerConfig("x");
         ASSERT_TRUE(entry);
         EXPECT_EQ(entry->generationId(), 7U);
       }},
      {"the arbiter makes anew, and enters in a directory, a child that the other end removes",
       [](World& source, World& mirror) {
         source.config->qsfpPlusControllerConfigDel("x");
         auto const renewed = source.config->qsfpPlusControllerConfigIs("x");
         renewed->generationIdIs(8);
         source.allConfig->qsfpPlusControllerConfigIs(renewed);
         mirror.config->qsfpPlusControllerConfigDel("x");
       },
       [](World const& world) {
         EXPECT_FALSE(port(world));
         auto const entry = world.allConfig->qsfpPlusControllerConfig("x");
         ASSERT_TRUE(entry);
         EXPECT_EQ(entry->generationId(), 8U);
       }},
  };
  for (Case const& each : cases) {
    for (bool const toMirrorFirst : {true, false}) {
      SCOPED_TRACE(std::string(each.name) +
                   (toMirrorFirst ? ", the source's first" : ", the mirror's first"));
      Ends ends;
      makePort(ends, Maker::source);
      ends.source.allConfig->qsfpPlusControllerConfigIs(port(ends.source));
      Support::descriptorIs(*ends.source.config, "d");
      ends.source.config->sfpPlusControllerConfigIs("s");
      ends.cable.settle();
      each.write(ends.source, ends.mirror);
      toMirrorFirst ? ends.carryToMirror() : ends.carryToSource();
      ends.expectEqual();
      each.expect(ends.source);
    }
  }
}

// Where the mirror may not write, not one ack goes either way. Where it may and writes nothing,
// none goes to it, and those that go to the publisher are one a round, each covering every record
// since the last, not one a record.
TEST(Crossing,
     LinkThatOneEndAloneWritesCarriesAcksToThePublisherAloneAndOnlyWhereTheMirrorMayWrite) {
  for (Access const access : {Access::readOnly, Access::readWrite}) {
    SCOPED_TRACE(access == Access::readOnly ? "read-only" : "read-write");
    Ends ends(access);
    Churn churn(ends.source, 7, 40'000);
    constexpr int batches = 20;
    for (int batch = 0; batch < batches; ++batch) {
      churn.change(20);
      ends.cable.step(4096, 4096);
    }
    ends.expectEqual();
    EXPECT_GT(records(ends.cable.toB).size(), 100U);
    EXPECT_EQ(acksIn(ends.cable.toB), 0U);
    if (access == Access::readOnly) {
      EXPECT_EQ(acksIn(ends.cable.toA), 0U);
    } else {
      EXPECT_GE(acksIn(ends.cable.toA), 1U);
      EXPECT_LE(acksIn(ends.cable.toA) * 10, records(ends.cable.toB).size());
    }
  }
}

// An end takes out a descriptor, and the device that only the descriptor held goes with it. The
// end then writes nothing more. What it let go of waits until the peer has acknowledged all that
// went of it, the descriptor's release included, and that acknowledgement must come without a
// later write of this end's. Until the device is released, the peer keeps its image.
TEST(Crossing, WhatAnEndLetsGoOfGoesOverALinkThatThenFallsQuiet) {
  struct Case {
    char const* name;
    Access access;
    bool byMirror;
  };
  for (Case const& each : {Case{"the publisher, read-only", Access::readOnly, false},
                           Case{"the publisher", Access::readWrite, false},
                           Case{"the mirror", Access::readWrite, true}}) {
    SCOPED_TRACE(each.name);
    Ends ends(each.access);
    World const& maker = each.byMirror ? ends.mirror : ends.source;
    World const& peer = each.byMirror ? ends.source : ends.mirror;
    Support::descriptorIs(*maker.config, "d", Kiv::make<Hardware::SmbusDevice>("v"));
    ends.expectEqual();
    auto const image = peer.config->omekDesc("d")->device();
    maker.config->omekDescDel("d");
    ends.expectEqual();
    EXPECT_EQ(image->references(), 1U) << "the device was not released";
  }
}

}  // namespace
}  // namespace TestSupport
