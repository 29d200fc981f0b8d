// Hand-built records of collections, on the link's own input and on a given one.
#include <kiv/log/Bounds.h>
#include <morlex/attrlog/AllConfigDirAdapter.h>
#include <morlex/attrlog/CellConfigAdapter.h>
#include <morlex/attrlog/Cfp2ControllerConfigAdapter.h>
#include <morlex/attrlog/MboControllerConfigAdapter.h>
#include <support/Heap.h>
#include <support/Reactors.h>
#include <support/Smbus.h>

#include "CollectionFixture.h"

#include <string>
#include <utility>

namespace TestSupport::Collections {
namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

template <class T>
class Receiving : public testing::Test {
 protected:
  explicit Receiving(std::uint32_t flags = 0) : adapter(end.stream(entity, flags)) {}

  void receive(std::int32_t attribute, std::string const& payload) const {
    end.receive(record(adapter->entityId().value(), attribute, payload));
  }
  void receive(std::int32_t collection, Marker type) const {
    end.receive(marker(adapter->entityId().value(), collection, type));
  }

  void TearDown() override {
    EXPECT_THAT(end.flush(), IsEmpty()) << "something was written back";
    EXPECT_FALSE(adapter->has(Adapter::reactorActive));
  }

  End const end;
  Ptr<T> const entity = Kiv::make<T>("mirror");
  Ptr<typename T::KivNboAttrLogSa> const adapter;
};

using ReceivedText = Receiving<MboControllerConfig>;
using ReceivedPin = Receiving<Cfp2ControllerConfig>;
using ReceivedMember = Receiving<AllConfigDir>;
using ReceivedChild = Receiving<CellConfig>;

std::string piece(unsigned key, std::uint32_t toCome, std::string const& bytes) {
  return u32(key) + u32(toCome) + bytes;
}

TEST_F(ReceivedText, PiecesJoinOnlyWithThoseOfTheirOwnCollectionAndKey) {
  receive(259, piece(1, 4, "li"));
  receive(264, piece(1, 4, "xc"));
  receive(259, piece(2, 4, "tw"));
  receive(264, piece(2, 2, "ok"));
  EXPECT_EQ(entity->mutationCount(), 1U);

  receive(264, piece(1, 2, "vr"));
  receive(259, piece(1, 2, "nk"));
  receive(259, piece(2, 2, "o!"));
  EXPECT_EQ(entity->link(1), "link");
  EXPECT_EQ(entity->link(2), "two!");
  EXPECT_EQ(entity->xcvrName(1), "xcvr");
  EXPECT_EQ(entity->xcvrName(2), "ok");
  EXPECT_FALSE(end.demuxer->flowIn(adapter->entityId()));
}

TEST_F(ReceivedText, StartingOverTakesAnAbort) {
  receive(259, piece(1, 6, "old"));
  EXPECT_THROW(receive(259, piece(1, 5, "fresh")), Kiv::InternalException);
  EXPECT_THROW(receive(259, piece(1, 3, "too long")), Kiv::InternalException);
  EXPECT_EQ(entity->mutationCount(), 0U);

  receive(259, Marker::abort);
  receive(259, piece(1, 3, "new"));
  EXPECT_EQ(entity->link(1), "new");
}

// A later piece cannot tell a receiver that its beginning was dropped: it stands alone.
TEST_F(ReceivedText, AbortOfEitherTextMapDropsEveryUnfinishedTextAndOfAnyOtherIdNone) {
  receive(259, piece(1, 6, "abc"));
  receive(264, piece(2, 6, "xyz"));
  receive(999, Marker::abort);
  receive(259, piece(1, 3, "def"));
  EXPECT_EQ(entity->link(1), "abcdef");

  receive(259, piece(1, 6, "abc"));
  receive(264, Marker::abort);
  receive(259, piece(1, 3, "def"));
  receive(264, piece(2, 3, "uvw"));
  EXPECT_EQ(entity->link(1), "def");
  EXPECT_EQ(entity->xcvrName(2), "uvw");
}

TEST_F(ReceivedText, ClaimedLengthReservesNothing) {
  // The claim counts in full against what unfinished texts may hold, but memory is taken only
  // for the bytes that have come.
  constexpr auto longest = static_cast<std::uint32_t>(Kiv::NboAttrLog::Bounds::longestText);
  std::size_t const before = heapInUse();
  receive(259, piece(1, longest, "x"));
  receive(264, piece(1, longest - 1024, "y"));
  EXPECT_LT(heapInUse() - before, std::size_t{64} << 10);
  EXPECT_EQ(entity->mutationCount(), 0U);

  EXPECT_THAT([&] { receive(259, piece(2, 1024, "z")); },
              ThrowsMessage<std::exception>(HasSubstr("unfinished texts that would count")));
}

TEST_F(ReceivedText, TransactionKeepsExactlyWhatArrivesWithinIt) {
  for (unsigned key : {1, 2, 3}) receive(259, piece(key, 3, "old"));
  receive(264, piece(3, 4, "name"));
  receive(259, Marker::end);
  ASSERT_EQ(entity->linkColl().count(), 3U);

  auto const reads = entity->accessCount();
  receive(259, Marker::begin);
  EXPECT_EQ(entity->accessCount(), reads + 2);
  receive(259, piece(1, 3, "old"));
  receive(259, piece(2, 3, "ne"));
  receive(259, piece(2, 1, "w"));
  receive(259, piece(3, 9, "never"));
  receive(259, Marker::abort);
  receive(259, Marker::end);
  EXPECT_EQ(entity->linkColl().count(), 2U);
  EXPECT_EQ(entity->link(1), "old");
  EXPECT_EQ(entity->link(2), "new");
  EXPECT_EQ(entity->xcvrName(3), "name");
}

TEST_F(ReceivedText, UnmarksNothingOnceAReactorHasRemovedIt) {
  struct Remover : MboControllerConfig::Notifiee {
    using Notifiee::onLink;
    void onLink(unsigned key) override { notifier()->linkDel(key); }
  };
  // Key 1 is the last in the order of iteration, so it is what a search for key 0 runs into.
  receive(259, piece(1, 5, "stale"));
  auto const remover = Support::attach<Remover>(entity);

  receive(259, Marker::begin);
  receive(259, piece(0, 3, "new"));
  receive(259, Marker::end);
  EXPECT_TRUE(entity->linkColl().empty());
  EXPECT_THAT(trace(end.flush(), *adapter, Keys::numbers), ElementsAre("-259 0"));
}

TEST_F(ReceivedText, OnAGivenInputIsAnsweredWithTheEntitysOwn) {
  receive(259, piece(1, 3, "own"));
  end.offer(*adapter, 259, piece(1, 9, "other"));
  end.offer(*adapter, -259, u32(1));
  end.offer(*adapter, 264, piece(1, 5, "other"));
  auto const sent = end.written();
  ASSERT_THAT(trace(sent, *adapter, Keys::numbers), ElementsAre("259 1", "259 1", "-264 1"));
  EXPECT_EQ(sent[0].payload, piece(1, 3, "own"));
  EXPECT_EQ(entity->mutationCount(), 1U);
  EXPECT_FALSE(end.demuxer->flowIn(adapter->entityId()));
}

TEST_F(ReceivedPin, NullRemovesItsOwnEntryAndUnmarksNoOther) {
  end.receive(orphan("Fru::Gpo", "gpo", peerId(0)));
  for (char const* name : {"a", "b", "c"}) receive(265, text(name) + u64(peerId(0)));

  receive(265, Marker::begin);
  for (char const* name : {"a", "d", "e", "f", "g"}) receive(265, text(name) + u64(0));
  EXPECT_EQ(entity->programmableGpoPinsColl().count(), 2U);
  receive(265, Marker::end);
  EXPECT_TRUE(entity->programmableGpoPinsColl().empty());
}

TEST_F(ReceivedPin, AbortOfThePinMapKeepsAnUnfinishedText) {
  receive(259, piece(1, 6, "abc"));
  receive(265, Marker::abort);
  receive(259, piece(1, 3, "def"));
  EXPECT_EQ(entity->link(1), "abcdef");
}

TEST_F(ReceivedMember, NullOrOfAnotherTypeIsRefusedOnEitherInput) {
  end.receive(orphan("Fru::Gpo", "gpo", peerId(0)));
  for (auto const& [id, message] :
       {std::pair{std::uint64_t{0}, "null _sfpPlusControllerConfig parameter to mutator"},
        std::pair{peerId(0), "Entity is the wrong type"}}) {
    std::string const payload = u64(id);
    auto const isRefused = ThrowsMessage<Kiv::Exception>(HasSubstr(message));
    EXPECT_THAT([&] { receive(258, payload); }, isRefused);
    EXPECT_THAT([&] { end.offer(*adapter, 258, payload); }, isRefused);
  }
  EXPECT_EQ(entity->mutationCount(), 0U);
}

TEST_F(ReceivedMember, OnAGivenInputIsAnsweredWithTheDirectorysOwn) {
  for (unsigned i : {0, 1}) {
    end.receive(orphan("Hardware::Morlex::SfpPlusControllerConfig", "port", peerId(i)));
  }
  end.offer(*adapter, 258, u64(peerId(0)));
  receive(258, u64(peerId(1)));
  end.offer(*adapter, 258, u64(peerId(0)));
  end.offer(*adapter, -258, text("port"));

  auto const sent = end.written();
  ASSERT_EQ(sent.size(), 3U);
  EXPECT_EQ(sent[0].bytes, record(adapter->entityId().value(), -258, text("port")));
  EXPECT_EQ(sent[1].payload, u64(peerId(1)));
  EXPECT_EQ(sent[2].payload, u64(peerId(1)));
  EXPECT_EQ(entity->mutationCount(), 1U);
}

std::string announcement(std::string const& name, unsigned index) {
  return text(name) + entityId(peerId(index));
}

/// Each bus parameter is zero but `busId`, which may be out of its range.
std::string descriptor(std::uint64_t device, unsigned busId, unsigned index) {
  std::string bytes = text("desc") + u64(device);
  Support::forEachParameter(
      [&]<class Parameter>(Parameter const& parameter, auto const& /*sample*/) {
        unsigned const number = parameter.id == SmbusOmek::OmekDesc::busIdAttrId ? busId : 0;
        // Enumerations go as four bytes; flags and one-byte ids as one.
        bytes += sizeof(Support::ParameterValue<Parameter>) == 1 ? u8(number) : u32(number);
      });
  return bytes + entityId(peerId(index));
}

TEST_F(ReceivedChild, StaysUnderItsIdAndIsReplacedUnderAnother) {
  receive(258, announcement("port", 0));
  auto const first = entity->sfpPlusControllerConfig("port");
  receive(258, announcement("port", 0));
  EXPECT_EQ(entity->sfpPlusControllerConfig("port"), first);
  EXPECT_EQ(entity->mutationCount(), 2U);

  receive(258, announcement("port", 1));
  end.receive(record(peerId(0), 263, u32(10)) + record(peerId(1), 263, u32(11)));
  EXPECT_EQ(first->generationId(), 10U);
  EXPECT_EQ(entity->sfpPlusControllerConfig("port")->generationId(), 11U);
  EXPECT_THROW(receive(258, announcement("other", 1)), Kiv::AttrLogEntityException);
}

TEST_F(ReceivedChild, DescriptorTakesNewParametersButIsRebuiltForAnotherDevice) {
  receive(263, descriptor(0, 5, 0));
  auto const first = entity->omekDesc("desc");
  receive(263, descriptor(0, 6, 0));
  EXPECT_EQ(first->busId().value(), 6);
  EXPECT_THAT([&] { receive(263, descriptor(0, 0x80, 0)); },
              ThrowsMessage<Kiv::RangeException>(HasSubstr("SmbusId::value > 0x7f not allowed")));

  receive(258, announcement("port", 1));
  auto const port = entity->sfpPlusControllerConfig("port");
  end.receive(record(peerId(1), 258, u64(peerId(0))));
  ASSERT_EQ(port->omekDesc(), first);

  end.receive(orphan("Hardware::SmbusDevice", "device", peerId(2)));
  receive(263, descriptor(peerId(2), 7, 0));
  auto const second = entity->omekDesc("desc");
  ASSERT_NE(second, first);
  EXPECT_EQ(second->device()->name(), "device");
  EXPECT_EQ(end.demuxer->reactor(Kiv::EntityId(peerId(0)))->kivNotifierEntity(), second.get());
  // The peer names the new one by the id that the reference came with.
  EXPECT_EQ(port->omekDesc(), second);
}

TEST_F(ReceivedChild, RemovedChildCannotComeBackUnderItsId) {
  receive(258, announcement("port", 0));
  receive(-258, text("port"));
  EXPECT_THAT([&] { receive(258, announcement("port", 0)); },
              ThrowsMessage<Kiv::AttrLogEntityException>(HasSubstr(
                  "port is announced again under id 0x8000000000000003, which it kept when the "
                  "peer removed it")));
  EXPECT_FALSE(entity->sfpPlusControllerConfig("port"));
}

TEST_F(ReceivedChild, IdFromThisEndsHalfIsRefusedUnlessThisEndIssuedIt) {
  auto const isRefused = ThrowsMessage<Kiv::Exception>(
      HasSubstr("the peer may not issue id 0x101, which is from this end's half"));
  EXPECT_THAT([&] { receive(258, text("port") + entityId(0x101)); }, isRefused);
  EXPECT_THAT(
      [&] { end.receive(orphan("Hardware::Morlex::SfpPlusControllerConfig", "port", 0x101)); },
      isRefused);
  EXPECT_EQ(entity->mutationCount(), 0U);

  // One that this end has issued and let go of may come from a record that crossed with that.
  Kiv::EntityId const released = end.demuxer->newEntityId();
  receive(258, text("port") + entityId(released.value()));
  EXPECT_FALSE(entity->sfpPlusControllerConfig("port"));
}

TEST_F(ReceivedChild, OnAGivenInputIsAnsweredWithTheOwnersOwn) {
  receive(258, announcement("port", 0));
  end.offer(*adapter, 258, announcement("port", 1));
  end.offer(*adapter, -258, text("port"));
  end.offer(*adapter, 258, announcement("other", 2));
  auto const sent = end.written();
  ASSERT_THAT(trace(sent, *adapter, Keys::names),
              ElementsAre("258 port", "258 port", "-258 other"));
  EXPECT_EQ(sent[0].payload, announcement("port", 0));
  EXPECT_EQ(entity->mutationCount(), 1U);
}

TEST_F(ReceivedChild, IdListChoosesTheFirstCollectionThatTheOwnerHas) {
  std::string const ignored = u32(0xdeadbeef);
  receive(144, u16(16) + u16(0) + i32(300) + i32(260) + i32(258) + ignored + announcement("a", 0));
  receive(144, u16(8) + u16(20) + i32(260) + ignored + text("c") + "new" + entityId(peerId(2)));
  EXPECT_EQ(entity->mboControllerConfigColl().count(), 2U);
  EXPECT_EQ(end.demuxer->reactor(Kiv::EntityId(peerId(2)))->kivNotifierEntity()->name(), "c");

  receive(-144, u16(8) + u16(0) + i32(-260) + text("a"));
  EXPECT_FALSE(entity->mboControllerConfig("a"));

  // A collection that the owner does not have is one that a newer peer knows of.
  receive(144, u16(8) + u16(0) + i32(300) + ignored + announcement("unchosen", 3));
  receive(-144, u16(4) + u16(0) + text("c"));
  // A list that ends before its first id holds none, and chooses nothing.
  for (unsigned const listEnd : {0, 2, 3}) {
    receive(144, u16(listEnd) + u16(0) + ignored + announcement("unlisted", 4));
    receive(-144, u16(listEnd) + u16(0) + text("c"));
  }
  EXPECT_EQ(entity->mutationCount(), 3U);
  EXPECT_TRUE(entity->mboControllerConfig("c"));
}

TEST_F(ReceivedChild, IdListThatContradictsItselfIsRefused) {
  receive(260, announcement("a", 0));
  std::string const ignored = u32(0);
  struct Case {
    std::int32_t wrapper;
    std::string payload;
    char const* told;
  };
  std::array const cases{
      Case{-144, u16(8) + u16(0) + i32(260) + ignored + announcement("b", 1),
           "record -144 that chooses 260"},
      Case{144, u16(8) + u16(0) + i32(-260) + text("a"), "record 144 that chooses -260"},
      Case{144, u16(6) + u16(0) + i32(260) + ignored + announcement("b", 1), "inside an id"},
      Case{-144, u16(10) + u16(0) + i32(-260) + text("a"), "inside an id"},
      Case{-144, u16(8) + u16(12) + i32(-260) + text("a"), "removal with an offset of 12"},
      // The name ends at offset 17, after the list and the ignored word.
      Case{144, u16(8) + u16(16) + i32(260) + ignored + announcement("b", 1),
           "lies inside b's name or arguments"},
  };
  for (Case const& each : cases) {
    SCOPED_TRACE(each.told);
    auto const isRefused = ThrowsMessage<Kiv::InternalException>(HasSubstr(each.told));
    EXPECT_THAT([&] { receive(each.wrapper, each.payload); }, isRefused);
  }
  EXPECT_EQ(entity->mutationCount(), 1U);
  EXPECT_TRUE(entity->mboControllerConfig("a"));
}

TEST_F(ReceivedChild, OffsetOutsideThePayloadIsMalformed) {
  receive(258, announcement("a", 0));
  for (std::string const& payload : {
           u16(14) + u16(0) + i32(-258) + text("a"),
           u16(8) + u16(14) + i32(-258) + text("a"),
           u16(8) + u16(0xffff) + i32(258) + u32(0) + announcement("b", 1),
           u16(0xffff) + u16(0) + i32(300),
       }) {
    auto const isRefused = ThrowsMessage<Kiv::InternalException>(HasSubstr("outside the payload"));
    EXPECT_THAT([&] { receive(144, payload); }, isRefused);
    EXPECT_THAT([&] { end.offer(*adapter, 144, payload); }, isRefused);
  }
  EXPECT_EQ(entity->mutationCount(), 1U);
}

TEST_F(ReceivedChild, ReactorsLearnWhichAnnouncementItIsCreatedFor) {
  struct Onlooker : CellConfig::Notifiee {
    using Notifiee::onSfpPlusControllerConfig;
    void onSfpPlusControllerConfig(Kiv::Name /*key*/) override {
      id = Kiv::MsgChannel::constrainer()->deserializingEid();
      parent = Kiv::MsgChannel::constrainer()->deserializingInParent();
    }
    Kiv::EntityId id;
    Kiv::Entity* parent = nullptr;
  };
  auto const onlooker = Support::attach<Onlooker>(entity);
  auto const constrainer = Kiv::make<Kiv::MsgChannel::Constrainer>();
  Kiv::MsgChannel::constrainerIs(constrainer);
  receive(258, announcement("port", 0));
  Kiv::MsgChannel::constrainerIs(nullptr);

  EXPECT_EQ(onlooker->id.value(), peerId(0));
  EXPECT_EQ(onlooker->parent, entity.get());
  EXPECT_EQ(constrainer->deserializingInParent(), nullptr);
}

TEST_F(ReceivedChild, SyncModesBracketEveryCollection) {
  receive(258, announcement("kept", 0));
  receive(258, announcement("stale", 1));
  receive(260, announcement("stale", 2));
  receive(135, u32(Adapter::syncModeResync));
  receive(258, announcement("kept", 0));
  receive(135, u32(Adapter::syncModeInSync));
  EXPECT_TRUE(entity->sfpPlusControllerConfig("kept"));
  EXPECT_FALSE(entity->sfpPlusControllerConfig("stale"));
  EXPECT_FALSE(entity->mboControllerConfig("stale"));
}

// The peer cannot have dropped a child that it has not heard of yet, and once the link has closed
// nothing tells it of one: an end marker removes neither.
TEST_F(ReceivedChild, EndMarkerSparesAChildThatThePeerHasNotHeardOf) {
  end.demuxer->createFlowOut(*adapter, flowOutStartId);
  entity->sfpPlusControllerConfigIs("owed");
  ASSERT_FALSE(entity->sfpPlusControllerConfig("owed")->kivNboAttrLogSa(end.out()));
  receive(258, Marker::begin);
  receive(258, Marker::end);
  EXPECT_TRUE(entity->sfpPlusControllerConfig("owed"));
  EXPECT_THAT(trace(end.flush(), *adapter, Keys::names), ElementsAre("258 owed"));

  receive(258, Marker::begin);
  end.demuxer->fail("the peer went away");
  end.out()->close();
  entity->sfpPlusControllerConfigIs("late");
  ASSERT_FALSE(entity->sfpPlusControllerConfig("late")->kivNboAttrLogSa(end.out()));
  receive(258, Marker::end);
  EXPECT_TRUE(entity->sfpPlusControllerConfig("late"));
}

/// A cell whose end marker has removed a child that the test still holds, on a link that only the
/// peer writes to, or that both ends write to.
template <std::uint32_t flags>
class SweptChild : public Receiving<CellConfig> {
 protected:
  SweptChild() : Receiving(flags) {
    receive(258, announcement("kept", 0));
    receive(258, announcement("gone", 1));
    gone = entity->sfpPlusControllerConfig("gone");
    receive(258, Marker::begin);
    receive(258, announcement("kept", 0));
    receive(258, Marker::end);
  }

  void SetUp() override {
    ASSERT_FALSE(entity->sfpPlusControllerConfig("gone"));
    ASSERT_TRUE(entity->sfpPlusControllerConfig("kept"));
    ASSERT_TRUE(gone->kivNboAttrLogSa(end.out()));
  }

  Ptr<SfpPlusControllerConfig> gone;
};
using SweptChildOfOneWriter = SweptChild<0>;
using SweptChildOfTwoWriters = SweptChild<Adapter::sharedWriting>;

// The end marker leaves the mark of the child that it removes: a child that lives on here after
// the sweep says nothing of itself to a peer that writes alone.
TEST_F(SweptChildOfOneWriter, KeepsItsMarkAndSaysNothing) {
  EXPECT_TRUE(gone->kivNboAttrLogSa(end.out())->has(Adapter::resyncMark));
  gone->txDisableIs(U1(1));
  EXPECT_THAT(end.flush(), IsEmpty());
}

// Where both ends write, the mark does not silence the host's change of the child that it still
// holds: nothing that the peer sends would make up for it.
TEST_F(SweptChildOfTwoWriters, StillSendsWhatItsHostChanges) {
  EXPECT_TRUE(gone->kivNboAttrLogSa(end.out())->has(Adapter::resyncMark));
  gone->txDisableIs(U1(1));
  std::vector<Record> const sent = end.flush();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].id, gone->kivNboAttrLogSa(end.out())->entityId().value());
  EXPECT_EQ(sent[0].attribute, 259);
}

// A begin opens the entity's record of what is under way, and only its own end closes it.
TEST_F(ReceivedChild, RecordOfAnOpenPassLastsUntilItsOwnEnd) {
  auto const record = [&] { return end.demuxer->flowIn(adapter->entityId()); };
  receive(258, Marker::begin);
  ASSERT_TRUE(record());
  EXPECT_EQ(record()->aid(), 258);
  receive(260, Marker::end);
  ASSERT_TRUE(record());
  EXPECT_FALSE(record()->handlingTransaction());
  receive(258, Marker::end);
  EXPECT_FALSE(record());
}

// An answer to a record from another input goes through the adapter's hooks, as every write but
// the entity's own does, so that a derived adapter hears of it.
TEST(Answer, GoesThroughTheHooksOfADerivedAdapter) {
  struct Mbo : MboControllerConfig::KivNboAttrLogSa {
    using KivNboAttrLogSa::KivNboAttrLogSa;
    void onLink(unsigned const& key) override {
      heard.push_back("link " + std::to_string(key));
      KivNboAttrLogSa::onLink(key);
    }
    void onGenerationId() override {
      heard.emplace_back("generationId");
      KivNboAttrLogSa::onGenerationId();
    }
    Lines heard;
  };
  struct Cell : CellConfig::KivNboAttrLogSa {
    using KivNboAttrLogSa::KivNboAttrLogSa;
    void onSfpPlusControllerConfig(Kiv::Name const& key) override {
      heard.push_back("port " + key.str());
      KivNboAttrLogSa::onSfpPlusControllerConfig(key);
    }
    Lines heard;
  };
  End const end;
  auto const module = Kiv::make<MboControllerConfig>("m");
  auto const owner = cellConfigFactory("c");
  auto const start = [&](auto const& adapter) {
    adapter->kivOnInit();
    adapter->announcedAs(Adapter::Role::root);
    return adapter;
  };
  auto const mbo = start(
      Kiv::make<Mbo>(Adapter::weakNotifier, module, Adapter::defaultBaseArg, end.out(), nullptr));
  auto const cell = start(
      Kiv::make<Cell>(Adapter::weakNotifier, owner, Adapter::defaultBaseArg, end.out(), nullptr));
  end.offer(*mbo, 263, u32(5));
  end.offer(*mbo, 259, piece(1, 3, "one"));
  end.offer(*mbo, -259, u32(2));
  end.offer(*cell, 258, announcement("port", 0));
  end.offer(*cell, -258, text("port"));
  EXPECT_THAT(mbo->heard, ElementsAre("generationId", "link 1", "link 2"));
  EXPECT_THAT(cell->heard, ElementsAre("port port", "port port"));
  EXPECT_EQ(end.written().size(), 5U);
}

/// A cell's adapter of the derived type `Cell` on `end`, announced as a root, and the bytes of the
/// peer's announcement of its port "port".
template <class Cell>
std::pair<Kiv::Ptr<Cell>, std::string> derivedRoot(End const& end,
                                                   Kiv::Ptr<CellConfig> const& owner) {
  auto const cell =
      Kiv::make<Cell>(Adapter::weakNotifier, owner, Adapter::defaultBaseArg, end.out(), nullptr);
  cell->kivOnInit();
  cell->announcedAs(Adapter::Role::root);
  return {cell, record(cell->entityId().value(), 258, announcement("port", 0))};
}

// A child that is there already changes nothing in its owner, so no reactor is told. The decoder
// then calls the hook itself, through the adapter's virtual table, and only then.
TEST(ReceivedChildAgain, ReachesTheHookOfADerivedAdapterOnce) {
  struct Cell : CellConfig::KivNboAttrLogSa {
    using KivNboAttrLogSa::KivNboAttrLogSa;
    void onSfpPlusControllerConfig(Kiv::Name const& key) override {
      heard.push_back(key.str());
      KivNboAttrLogSa::onSfpPlusControllerConfig(key);
    }
    Lines heard;
  };
  End const end;
  auto const owner = cellConfigFactory("c");
  auto const [cell, bytes] = derivedRoot<Cell>(end, owner);
  end.receive(bytes);
  EXPECT_THAT(cell->heard, IsEmpty());
  end.receive(bytes);
  EXPECT_THAT(cell->heard, ElementsAre("port"));
  auto const child = owner->sfpPlusControllerConfig("port")->kivNboAttrLogSa(end.out());
  EXPECT_EQ(child->entityId().value(), peerId(0));
  EXPECT_FALSE(cell->has(Adapter::reactorActive));
  EXPECT_THAT(end.flush(), IsEmpty());
}

// The type object may be asked for a child's adapter while the owner's adapter applies a received
// change. The child's adapter takes nothing of what the owner's is doing then: its next change is
// the host's, and goes out.
TEST(ChildAdapterOfTheTypeObject, MadeWhileTheOwnersHookRunsSendsItsFirstChange) {
  struct Cell : CellConfig::KivNboAttrLogSa {
    using KivNboAttrLogSa::KivNboAttrLogSa;
    void onSfpPlusControllerConfig(Kiv::Name const& key) override {
      if (key == "port" && has(reactorActive)) {
        notifier()->fwkType()->childAttrLogIs(Kiv::make<Kiv::KivAttr>("qsfpPlusControllerConfig"),
                                              notifier()->qsfpPlusControllerConfig("local"),
                                              nboAttrLogOut());
      }
      KivNboAttrLogSa::onSfpPlusControllerConfig(key);
    }
  };
  End const end;
  auto const owner = cellConfigFactory("c");
  auto const local = owner->qsfpPlusControllerConfigIs("local");
  auto const [cell, bytes] = derivedRoot<Cell>(end, owner);
  // Again, so that the decoder reaches the derived hook.
  end.receive(bytes);
  end.receive(bytes);
  auto const child = local->kivNboAttrLogSa(end.out());
  ASSERT_TRUE(child);
  EXPECT_FALSE(child->has(Adapter::reactorActive));
  EXPECT_THAT(trace(end.flush(), *cell, Keys::names), ElementsAre("259 local"));

  local->generationIdIs(5);
  auto const sent = end.flush();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].id, child->entityId().value());
  EXPECT_EQ(sent[0].payload, u32(5));
}

TEST(ReceivedChildId, IsOverwrittenInTheRingOnlyIfTheOwnerHasNone) {
  std::string const bytes = record(0, 258, announcement("port", 0));
  for (bool const ownerHasId : {false, true}) {
    End const end;
    auto const cell = cellConfigFactory("cell");
    auto const adapter = ownerHasId ? end.stream(cell) : end.attach(cell);

    // Three bytes of the child's id come to lie before the end of the ring.
    In& in = *end.demuxer->in();
    std::size_t const filler = In::ringSize - 3 - (bytes.size() - 9);
    for (std::size_t const size : {filler / 2, filler - filler / 2}) {
      end.receive(record(99, 258, std::string(size - recordOverhead, 'f')));
    }
    load(in, bytes);
    adapter->handleAttrDeserialization(258, {}, static_cast<unsigned>(in.remaining()), nullptr);

    auto const child = cell->sfpPlusControllerConfig("port")->kivNboAttrLogSa(end.out());
    EXPECT_EQ(child->entityId().value(), peerId(0));
    ASSERT_EQ(in.position(), In::ringSize + 5);
    in.positionIs(In::ringSize - 3);
    EXPECT_EQ(in.nextEntityId().value(), ownerHasId ? peerId(0) : 0);
  }
}

}  // namespace
}  // namespace TestSupport::Collections
