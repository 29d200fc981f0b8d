// What becomes of a change, and how a flow-out catches up on what is owed.
#include <gmock/gmock.h>
#include <morlex/Morlex.h>
#include <morlex/model/CellStatusAttr.h>
#include <morlex/model/QsfpPlusControllerConfigAttr.h>
#include <morlex/model/SfpPlusControllerConfigAttr.h>
#include <support/Raises.h>
#include <support/Smbus.h>

#include "LinkEnd.h"

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;
using Kiv::NboAttrLog::flowOutStartId;
using Kiv::NboAttrLog::Out;
using Support::raises;

// The base is a link end of its own, so that the tests can call `stream` and `sent` directly.
// `port` is created without an adapter, and each test attaches one with the flags it needs.
class Gate : public testing::Test, protected LinkEnd {
 protected:
  Kiv::Ptr<SfpPlusControllerConfig> port = sfpPlusControllerConfigFactory("p");
};

TEST_F(Gate, FlagsAndRoomDecideWhetherAChangeIsWrittenOwedOrDropped) {
  enum Outcome { written, owed, dropped };
  struct Case {
    std::uint32_t set, clear;
    std::size_t free;
    Outcome outcome;
    // Whether `reactorActive` is still set after the change.
    bool staysActive = false;
  };
  // A direct write needs 0x8000 free bytes, and one byte less turns the change into a debt.
  // `alwaysFlowOut` makes it a debt whatever the room, unless the adapter is in its scheduled
  // turn, where even 100 bytes will do. The dropped cases show precedence: a muted or active
  // adapter does not raise for `readOnly`, and a resync mark leaves no debt even when room is
  // short.
  for (Case const& each : std::vector<Case>{
           {0, 0, 0x8000, written},
           {0, 0, 0x7fff, owed},
           {Adapter::alwaysFlowOut, 0, 0x8000, owed},
           {Adapter::alwaysFlowOut | Adapter::handlingScheduledFlowOut, 0, 100, written},
           {Adapter::streamMuted | Adapter::readOnly, 0, 0x8000, dropped},
           {Adapter::resyncMark, 0, 100, dropped},
           {0, Adapter::notifyOn, 0x8000, dropped},
           {Adapter::reactorActive | Adapter::readOnly, 0, 0x8000, dropped},
           {Adapter::reactorActive | Adapter::syncModeChanging, 0, 0x8000, dropped, true},
       }) {
    SCOPED_TRACE(testing::Message() << std::hex << each.set << " " << each.free);
    LinkEnd const end;
    auto const entity = sfpPlusControllerConfigFactory("p");
    auto const adapter = end.stream(entity);
    adapter->set(each.set, true);
    adapter->set(each.clear, false);
    // Comes after the adapter is set up, so that nothing else uses up the room measured here.
    end.leaveFree(each.free);
    entity->as0Is(1);

    EXPECT_EQ(end.demuxer->error(), "");
    EXPECT_EQ(end.sent(), each.outcome == written ? Ids{260} : Ids{});
    // A change that is owed has not been read yet. The flow-out reads the value when it writes it.
    EXPECT_EQ(entity->accessCount(), each.outcome == written ? 1U : 0U);
    // `reactorActive` swallows one change and is cleared by it, except while the sync mode is
    // changing.
    EXPECT_EQ(adapter->has(Adapter::reactorActive), each.staysActive);
    // Direct writing is off just while a flow-out is pending, so that a later change cannot
    // overtake it. Once the flow-out has run it is on again.
    EXPECT_EQ(adapter->has(Adapter::directWrite), each.outcome != owed);
    EXPECT_EQ(end.flowOut(), each.outcome == owed ? Ids{260} : Ids{});
    EXPECT_TRUE(adapter->has(Adapter::directWrite));
  }
}

// Through a mutator the refusal reaches the caller, and the link stays open. Any other failure of
// a hook still closes it.
TEST_F(Gate, ReadOnlyAdapterRaisesAlsoThroughAMutatorAndKeepsTheLink) {
  auto const adapter = stream(port, Adapter::readOnly);
  EXPECT_THROW(adapter->doNotification(260, nullptr), Kiv::ReadOnlyException);
  EXPECT_THAT([&] { port->as0Is(1); },
              raises<Kiv::ReadOnlyException>("p is read-only here: cannot write as0"));
  // The refusal concerns the sending. The entity has taken the new value all the same.
  EXPECT_EQ(port->as0(), U1(1));
  EXPECT_EQ(demuxer->error(), "");
  EXPECT_EQ(sent(), Ids{});

  adapter->set(Adapter::readOnly, false);
  port->as1Is(1);
  EXPECT_EQ(sent(), Ids{261});
  // Calls the hook by hand with no read-only refusal behind it. That counts as a failure of the
  // link, and the error names the attribute and the entity.
  adapter->onNotificationException(261);
  EXPECT_THAT(demuxer->error().str(), testing::StartsWith("could not send as1 of p"));
}

TEST_F(Gate, NotificationByIdServesOwnAttributesAndBothSignsOfACollection) {
  auto const qsfp = Kiv::make<QsfpPlusControllerConfig>("q");
  qsfp->linkIs(7, "up");
  auto const adapter = stream(qsfp);
  unsigned const key = 7;
  Kiv::AttributeId pastTheLast = 0;
  // Each step overwrites the last, so the id of the final attribute plus one remains, which is 264
  // for this type.
  QsfpPlusControllerConfig::Attr::Published::forEach([&]<class A>(A) { pastTheLast = A::id + 1; });
  // Ids outside the type's range are ignored, and so is the negative of a single value. A
  // collection answers to both signs, so 260, 259 and -259 are what is left.
  for (int const id : {0, 135, 257, pastTheLast, -260, 260, 259, -259}) {
    adapter->doNotification(id, &key);
  }
  adapter->doNotification(259, nullptr);
  EXPECT_EQ(sent(), (Ids{260, 259, 259}));
}

TEST_F(Gate, StartIdDecidesWhatANewFlowOutOwes) {
  auto const cell = cellStatusFactory("c");
  auto const adapter = stream(cell);
  // A collection's bit is set while it is not owed, and a single value's while it is.
  auto const expected = [](Kiv::AttributeId start) {
    std::uint32_t word = 0;
    CellStatus::Attr::Published::forEach([&]<class A>(A) {
      // The comparison is unsigned, which makes -1 the largest start: it owes nothing, while 0
      // owes everything.
      bool const owed = static_cast<unsigned>(start) <= static_cast<unsigned>(A::id);
      // From 260 on, for example, the collection 258 is not owed and has its bit set, the value
      // 259 is clear, the collection 260 is owed and clear, and the value 261 is set.
      if (owed != Model::CollectionAttribute<A>) word |= Kiv::NboAttrLog::attributeBit(A::id);
    });
    return word;
  };
  // From before the first, at each and past the last.
  std::vector<Kiv::AttributeId> starts{0, flowOutStartId, -1};
  CellStatus::Attr::Published::forEach([&]<class A>(A) { starts.push_back(A::id); });
  for (Kiv::AttributeId const start : starts) {
    auto const state = adapter->flowOutIs(start);
    EXPECT_EQ(state->kivDirtyBitSet0().word(), expected(start)) << start;
    // The word for -1 is the one in which nothing is owed, so any other word means work.
    EXPECT_EQ(state->hasDirtyAttributes(), expected(start) != expected(-1)) << start;
  }
  // Both rules are at work: the type has single values, and collections.
  EXPECT_NE(expected(0), 0U);
  EXPECT_NE(expected(-1), 0U);
}

TEST_F(Gate, ChangesMergeAndOneBehindTheWalkMakesItStartOver) {
  auto const adapter = stream(port, Adapter::alwaysFlowOut);
  port->generationIdIs(1);
  auto const state = adapter->flowOut();
  port->generationIdIs(2);
  port->txDisableIs(1);
  demuxer->createFlowOut(*adapter, flowOutStartId);
  EXPECT_EQ(adapter->flowOut(), state);
  // The walk stands at 263 and sends that value once for its two changes. 259 lies behind it, so
  // the walk has to start over to reach it.
  EXPECT_EQ(flowOut(), (Ids{263, 259}));
  EXPECT_FALSE(adapter->flowOut());
}

TEST_F(Gate, WalkStopsWhenRoomRunsOutAndResumesThere) {
  Ids ids;
  SfpPlusControllerConfig::Attr::Published::forEach([&]<class A>(A) { ids.push_back(A::id); });
  ASSERT_GT(ids.size(), 3U);
  auto const adapter = stream(port);
  adapter->doThis();
  leaveFree(Out::flowOutReserve - 1);
  // One byte short of the reserve stops the walk before its first record, and the id returned is
  // where to go on. A start past the last attribute finds nothing to do and returns 0.
  EXPECT_EQ(adapter->handleAttrFlowOut(0), ids[0]);
  EXPECT_EQ(adapter->handleAttrFlowOut(ids.back() + 1), 0);
  EXPECT_EQ(sent(), Ids{});

  // Room for the first two records.
  leaveFree(Out::flowOutReserve + 40);
  EXPECT_EQ(adapter->handleAttrFlowOut(0), ids[2]);
  EXPECT_EQ(sent(), (Ids{ids[0], ids[1]}));
  // `sent` has emptied the output in the meantime, so the walk gets through from the third
  // attribute to the last.
  EXPECT_EQ(adapter->handleAttrFlowOut(ids[2]), 0);
  EXPECT_EQ(sent(), Ids(ids.begin() + 2, ids.end()));
  EXPECT_FALSE(adapter->has(Adapter::handlingScheduledFlowOut));
}

TEST_F(Gate, HookThatRaisesLeavesTheWalkAtItsAttribute) {
  auto const adapter = stream(port, Adapter::readOnly);
  demuxer->createFlowOut(*adapter, 261);
  // The walk is called from 258, but nothing before 261 is owed, so that is where it raises. The
  // mark of the running turn must be cleared on this way out too, or later changes would be
  // written as if in turn.
  EXPECT_THROW(adapter->handleAttrFlowOut(258), Kiv::ReadOnlyException);
  EXPECT_FALSE(adapter->has(Adapter::handlingScheduledFlowOut));
  EXPECT_EQ(adapter->flowOut()->attrId(), 261);
}

TEST_F(Gate, ReferenceWithoutAnIdIsParkedAndBlocksNobody) {
  auto const cell = cellConfigFactory("c");
  auto const descriptor = Support::descriptorIs(*cell, "d");
  auto const other = sfpPlusControllerConfigFactory("other");
  auto const owner = stream(cell, Adapter::streamMuted);
  auto const adapter = stream(port);
  stream(other, Adapter::alwaysFlowOut);

  // The descriptor's owner is muted, so the descriptor has no id that the reference could be sent
  // as.
  port->omekDescIs(descriptor);
  ASSERT_TRUE(adapter->flowOut());
  // Parked for the id, and owing the host's change.
  using Kiv::NboAttrLog::FlowOut;
  EXPECT_EQ(adapter->flowOut()->kivDataBits(), FlowOut::entityIdUnavailable | FlowOut::owesChange);
  EXPECT_EQ(adapter->flowOut()->attrId(), 258);
  other->as1Is(1);
  EXPECT_EQ(flowOut(), Ids{261});
  // A parked flow-out does not count as work. If it did, the demuxer would be asked to run it
  // again and again without effect.
  EXPECT_FALSE(demuxer->hasFlowOutWork());

  owner->set(Adapter::streamMuted, false);
  owner->doNotification(263, &descriptor->fwkKey());
  EXPECT_EQ(sent(), Ids{263});
  // Counted and not compared as a whole list, since the flow-outs may write other records along
  // with this one.
  EXPECT_EQ(std::ranges::count(flowOut(), 258), 1);
  EXPECT_FALSE(adapter->flowOut());
}

}  // namespace
}  // namespace TestSupport
