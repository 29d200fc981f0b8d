// Passes, bookmarks, dirty keys, split texts and the adapters of children, record by record.
#include <kiv/introspection/KivType.h>
#include <morlex/attrlog/AllConfigDirAdapter.h>
#include <morlex/attrlog/CellConfigAdapter.h>
#include <morlex/attrlog/CellStatusAdapter.h>
#include <morlex/attrlog/MboControllerConfigAdapter.h>
#include <morlex/attrlog/PymGroupControllerStatusAdapter.h>
#include <morlex/attrlog/SfpPlusControllerStatusAdapter.h>

#include "CollectionFixture.h"

namespace TestSupport::Collections {
namespace {

// One character more than two full pieces, so the text travels as three records, the last of which
// carries a single character.
std::string const threePieces(2 * pieceBytes + 1, 't');

/// Gives `group` three members, and returns their names in the order of a pass.
Lines populate(PymGroupControllerStatus& group) {
  for (char const* name : {"a", "b", "c"}) group.pymControllerStatusIs(name);
  Lines names;
  // The names are read back from the collection because a pass goes by hash and not by insertion.
  // `names[1]` is thus the second member of a pass, whichever letter it has.
  for (auto const& member : group.pymControllerStatusColl()) names.push_back(member->name().str());
  return names;
}

// The tight output takes the begin marker and one member, so the first turn stops with the
// bookmark at the second name. The deletion then hits exactly that place. A pass that lost its
// place would repeat the first member or leave out the third.
TEST(CollectionPass, ResumesAtItsBookmarkEvenIfThatMemberIsGone) {
  End const end(tight);
  auto const group = pymGroupControllerStatusFactory("group");
  Lines const names = populate(*group);
  auto const adapter = end.stream(group);
  adapter->doThis();
  EXPECT_THAT(trace(end.turn(), *adapter, Keys::names),
              ElementsAre("begin 258", "258 " + names[0]));

  group->pymControllerStatusDel(Kiv::Name(names[1]));
  // The pass goes on at `names[2]` without a new begin marker. The deletion is a change of its
  // own, and its record follows the end marker.
  EXPECT_THAT(trace(end.flush(), *adapter, Keys::names),
              ElementsAre("258 " + names[2], "end 258", "-258 " + names[1]));
  EXPECT_FALSE(adapter->flowOut());
}

// The pass of 259 may not end before the last piece of its text is out, although the walk itself
// can be done earlier. What remains must still come in order: pieces, end marker, then the next
// collection.
TEST(CollectionPass, NextCollectionIsWalkedAfterOneThatEndedInALongText) {
  End const end(tight);
  auto const mbo = Kiv::make<MboControllerConfig>("mbo");
  mbo->linkIs(1, threePieces);
  mbo->xcvrNameIs(2, "name");
  auto const adapter = end.stream(mbo);
  // Turns are taken until the walk is done. A turn that writes nothing before that fails the test,
  // where the loop could otherwise run forever.
  adapter->doThis();
  while (!adapter->flowOut()->has(FlowOut::walkDone)) ASSERT_FALSE(end.turn().empty());

  // The begin marker of 259 went out in one of the turns before, so it is not in the list. All
  // three pieces are, which shows that the walk was done before the first of them was written.
  EXPECT_THAT(trace(end.flush(), *adapter, Keys::numbers),
              ElementsAre("259 1", "259 1", "259 1", "end 259", "begin 264", "264 2", "end 264"));
}

TEST(CollectionPass, GoesOnFromItsOwnBookmarkAfterThePassOfAnotherCollection) {
  // A little more than `tight`, so that one turn takes the begin marker and one text of 200
  // characters, but not a second text.
  End const end(tight + 100);
  auto const mbo = Kiv::make<MboControllerConfig>("mbo");
  for (unsigned key : {0, 1, 2}) mbo->linkIs(key, std::string(200, 'l'));
  mbo->xcvrNameIs(0, "name");
  auto const adapter = end.stream(mbo);
  adapter->doThis();
  ASSERT_THAT(trace(end.turn(), *adapter, Keys::numbers), ElementsAre("begin 259", "259 0"));

  // Walks by hand from 264 on, past the unfinished pass of 259. The result is the id of the
  // attribute at which the walk stopped, or 0 if it got through.
  EXPECT_EQ(adapter->handleAttrFlowOut(264), 0);
  EXPECT_THAT(trace(end.written(), *adapter, Keys::numbers),
              ElementsAre("begin 264", "264 0", "end 264"));
  // Key 0 is not repeated and 264 is not walked again, so the bookmark of 259 outlived the other
  // pass. Taken together the keys come as 0, 2, 1, which is the order of the set and not of the
  // numbers.
  EXPECT_THAT(trace(end.flush(), *adapter, Keys::numbers),
              ElementsAre("259 2", "259 1", "end 259"));
}

// A deferred change is kept as a flag on its key, and the flag must outlast an attempt that writes
// nothing. Where a full pass is owed too, the two debts have to merge into one record.
TEST(CollectionPass, KeyStaysDirtyUntilItsRecordIsWritten) {
  for (bool const isFullPass : {false, true}) {
    End const end;
    auto const group = pymGroupControllerStatusFactory("group");
    auto const adapter = end.stream(group, Adapter::alwaysFlowOut);
    group->pymControllerStatusIs("a");
    if (isFullPass) adapter->doThis();

    // Outside its turn the adapter may only mark the key again.
    EXPECT_FALSE(adapter->kivHandlePymControllerStatusSerializeColl());
    EXPECT_TRUE(adapter->flowOut()->dirtyKeys<Kiv::String8>(258)["a"]);
    Lines const whole{"begin 258", "258 a", "end 258"};
    // With a pass pending, the member goes out inside the markers and is not sent a second time
    // for its flag. Without one, the flagged key travels alone and no marker is written.
    EXPECT_EQ(trace(end.flush(), *adapter, Keys::names), isFullPass ? whole : Lines{"258 a"});
  }
}

TEST(CollectionPass, ManyDeferredChangesOfAKeyCostOneRecordAndOneRead) {
  End const end;
  auto const mbo = Kiv::make<MboControllerConfig>("mbo");
  auto const adapter = end.stream(mbo);
  // `flowOutStartId` gives a flow-out that owes nothing yet. While it exists, the changes below
  // wait for its turn instead of being written by the mutators.
  end.demuxer->createFlowOut(*adapter, flowOutStartId);
  for (char const* value : {"one", "two", "three"}) mbo->linkIs(0, value);
  mbo->linkIs(1, "short-lived");
  mbo->linkDel(1);
  // Marking a key does not read its value. The value is read when the record is written, which is
  // why the last of the three texts is the one that arrives.
  EXPECT_EQ(mbo->accessCount(), 0U);

  // The key that came and went before its turn leaves nothing to send.
  auto const sent = end.flush();
  ASSERT_THAT(trace(sent, *adapter, Keys::numbers), ElementsAre("259 0"));
  EXPECT_EQ(sent[0].payload, u32(0) + text("three"));
  EXPECT_EQ(mbo->accessCount(), 1U);
}

// The directory can send its reference only once the port has an id on this output, and the port
// gets none while its owner is muted. The directory's flow-out has to park until then, and the one
// behind it must still get its turn.
TEST(CollectionPass, WaitForAnIdNeitherSpinsNorBlocksOthers) {
  End const end;
  auto const cell = cellConfigFactory("cell");
  auto const directory = allConfigDirFactory("all");
  auto const other = Kiv::make<MboControllerConfig>("other");
  auto const cellAdapter = end.stream(cell, Adapter::streamMuted);
  auto const directoryAdapter = end.stream(directory);
  auto const otherAdapter = end.stream(other);

  auto const port = cell->sfpPlusControllerConfigIs("port");
  directory->sfpPlusControllerConfigIs(port);
  other->linkIs(1, threePieces);
  // These are the three pieces of the long text on `other`. The directory's reference was owed
  // before them and held none of them back.
  EXPECT_EQ(end.flush().size(), 3U);
  ASSERT_TRUE(directoryAdapter->flowOut());
  EXPECT_TRUE(directoryAdapter->flowOut()->has(FlowOut::entityIdUnavailable));

  // With the mute gone, the notification announces the port and so gives it the id that the
  // directory is waiting for.
  cellAdapter->set(Adapter::streamMuted, false);
  cell->sfpPlusControllerConfigNotify("port");
  auto const sent = end.flush();
  ASSERT_TRUE(port->kivNboAttrLogSa(end.out()));
  std::uint64_t const portId = port->kivNboAttrLogSa(end.out())->entityId().value();
  // A reference travels as the 64-bit id of the port's adapter on this output, hence the lookup by
  // `end.out()`. The flush holds other records as well, so this one is searched for.
  EXPECT_THAT(sent,
              testing::Contains(testing::Field(
                  &Record::bytes, record(directoryAdapter->entityId().value(), 258, u64(portId)))));
  EXPECT_FALSE(directoryAdapter->flowOut());
}

// The lengths lie on both sides of the limits. An empty text still costs a record, a text of
// exactly `pieceBytes` needs no flow-out, and one character more does.
TEST(SplitText, MutatorWritesOnePieceAndTheFlowOutTheRest) {
  for (std::size_t const length : {std::size_t{0}, pieceBytes, pieceBytes + 1, 3 * pieceBytes}) {
    SCOPED_TRACE(length);
    End const end;
    auto const mbo = Kiv::make<MboControllerConfig>("mbo");
    auto const adapter = end.stream(mbo);
    mbo->xcvrNameIs(7, std::string(length, 'x'));
    EXPECT_EQ(end.out()->records(), 1U);
    EXPECT_EQ(adapter->flowOut() != nullptr, length > pieceBytes);

    std::size_t rest = length;
    for (Record const& piece : end.flush()) {
      std::size_t const size = std::min(rest, pieceBytes);
      // The length field counts what is left of the text, not what the record holds. For
      // `pieceBytes + 1` the first record says `pieceBytes + 1` and carries `pieceBytes`
      // characters, and the second says 1 and carries 1. In the last piece the two numbers agree.
      EXPECT_TRUE(piece.payload == u32(7) + bigEndian(rest, 4) + std::string(size, 'x'));
      rest -= size;
    }
    EXPECT_EQ(rest, 0U);
    // The division rounds up: `pieceBytes + 1` gives 2 and `3 * pieceBytes` gives 3. The empty
    // text would give 0 and is therefore a case apart.
    EXPECT_EQ(end.out()->records(), length == 0 ? 1 : (length + pieceBytes - 1) / pieceBytes);
  }
}

TEST(SplitText, MutatorLeavesTheReserveOfTheFlowOutsAlone) {
  struct Case {
    std::size_t room;
    bool deletes;
    bool isWritten;
  };
  // The cases stand in pairs, one byte apart. A new value is written with 0xc000 of room and
  // deferred with 0xbfff; a deletion is written with 0xc021 and deferred with 0xc020.
  for (auto const [room, deletes, isWritten] :
       {Case{0xc000, false, true}, Case{0xbfff, false, false}, Case{0xc021, true, true},
        Case{0xc020, true, false}}) {
    SCOPED_TRACE(room);
    End const end(room);
    auto const mbo = Kiv::make<MboControllerConfig>("mbo");
    // Set before the adapter exists, so it is not written, and there is something to delete.
    mbo->linkIs(1, "old");
    auto const adapter = end.stream(mbo);
    // `linkDel` returns a value and `linkIs` returns none. The cast makes both branches void,
    // without which the conditional would not compile.
    deletes ? void(mbo->linkDel(1)) : mbo->linkIs(1, "new");
    EXPECT_EQ(end.written().size(), isWritten ? 1U : 0U);
    EXPECT_EQ(!adapter->flowOut(), isWritten);
  }
}

// Leaves each test with a text of which the first piece has been sent and two are outstanding. The
// members are initialised before the constructor's body runs, so the adapter is already listening
// when the body sets the text.
class PendingText : public testing::Test {
 protected:
  PendingText() {
    mbo->linkIs(1, threePieces);
    // Takes the first piece away, so that a test sees just the records that follow it.
    end.written();
  }

  // The order of these members matters: `adapter` is made from both `end` and `mbo`, so it has to
  // come last.
  End const end;
  Ptr<MboControllerConfig> const mbo = Kiv::make<MboControllerConfig>("mbo");
  Ptr<Adapter> const adapter = end.stream(mbo);
};

TEST_F(PendingText, DeletionAbortsItAndTravelsAsADeletion) {
  mbo->linkDel(1);
  // The outstanding pieces are dropped. The abort precedes the deletion, so that the peer gives up
  // the half-received text before it hears of the key again.
  EXPECT_THAT(trace(end.flush(), *adapter, Keys::numbers), ElementsAre("abort 259", "-259 1"));
}

TEST_F(PendingText, NewValueAbortsItAndIsSentOnce) {
  mbo->linkIs(1, "new");
  auto const sent = end.flush();
  // The new text fits one record, and neither of the two old pieces is written after the abort.
  ASSERT_THAT(trace(sent, *adapter, Keys::numbers), ElementsAre("abort 259", "259 1"));
  EXPECT_EQ(sent[1].payload, u32(1) + text("new"));
}

// Both maps have the key 1 here, so a pending text must be told apart by its attribute and its key
// together. Otherwise the name would be taken for a new value of the link and abort it.
TEST_F(PendingText, SameKeyOfAnotherCollectionWaitsForIt) {
  mbo->xcvrNameIs(1, "name");
  EXPECT_THAT(trace(end.flush(), *adapter, Keys::numbers), ElementsAre("259 1", "259 1", "264 1"));
}

TEST_F(PendingText, IsAbortedBeforeItStartsOverOnceTheResyncStateIsFreed) {
  adapter->freeResyncState(adapter->flowOut());
  // Three pieces and not two: with its state gone the text cannot go on from the second piece. The
  // abort keeps the peer from joining the new first piece to the old one.
  EXPECT_THAT(trace(end.flush(), *adapter, Keys::numbers),
              ElementsAre("abort 259", "259 1", "259 1", "259 1"));
}

TEST(Instantiation, WithoutAFlowOutAnnouncesEveryChildAndNoMarker) {
  End const end;
  auto const cell = cellStatusFactory("cell");
  cell->pymGroupControllerStatusIs("group");
  cell->sfpPlusControllerStatusIs("port");
  cell->sfpPresentIs(true);
  auto const adapter = end.stream(cell);
  adapter->kivInstantiateSerialize();

  auto const sent = end.written();
  // `trace` leaves single values out, so the size is checked as well. It shows that `sfpPresent`,
  // though true, was not written.
  EXPECT_EQ(sent.size(), 2U);
  EXPECT_THAT(trace(sent, *adapter, Keys::names), ElementsAre("258 port", "266 group"));
}

// With a flow-out, every pass writes its begin marker and its members, as far as the output lets
// it, and keeps its own place. Only the pass of the flow-out's own attribute ends there; the
// flow-out goes on from each pass's place, and walks again a pass that ran through out of its turn.
// Members come in the order of their hashes.
TEST(Instantiation, RunsEveryPassEvenAfterOneThatStopped) {
  struct Case {
    std::size_t capacity;
    Lines instantiation;
    Lines flowOut;
  };
  // The cell has no members in these four collections, so a pass of theirs consists of its markers
  // alone.
  Lines const othersOpen{"begin 260", "begin 261", "begin 262", "begin 263"};
  Lines const othersWhole{"begin 260", "end 260", "begin 261", "end 261",
                          "begin 262", "end 262", "begin 263", "end 263"};
  auto const join = [](Lines lines, Lines const& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  };
  // With ample room, 258 runs through and ends, while 259 writes both members but no end marker
  // and is therefore walked again by the flow-out. With a tight output, 258 stops after `b` and
  // 259 after `d`. The flow-out then sends `a` and `c`, followed by the end markers, and repeats
  // neither `b` nor `d`.
  for (auto const& [capacity, instantiation, flowOut] :
       {Case{1 << 20,
             join({"begin 258", "258 b", "258 a", "end 258", "begin 259", "259 d", "259 c"},
                  othersOpen),
             join({"begin 259", "259 d", "259 c", "end 259"}, othersWhole)},
        Case{tight, join({"begin 258", "258 b", "begin 259", "259 d"}, othersOpen),
             join({"258 a", "end 258", "259 c", "end 259"}, othersWhole)}}) {
    SCOPED_TRACE(capacity);
    End const end(capacity);
    auto const cell = cellConfigFactory("cell");
    for (char const* name : {"a", "b"}) cell->sfpPlusControllerConfigIs(name);
    for (char const* name : {"c", "d"}) cell->qsfpPlusControllerConfigIs(name);
    auto const adapter = end.stream(cell);
    adapter->doThis();
    adapter->kivInstantiateSerialize();
    EXPECT_EQ(trace(end.written(), *adapter, Keys::names), instantiation);
    EXPECT_EQ(trace(end.flush(), *adapter, Keys::names), flowOut);
  }
}

TEST(Remount, DetachesTheChildrenOfTheOutputThatIsLeftAndNoOthers) {
  for (bool const movesToOther : {false, true}) {
    End const left;
    End const other;
    auto const cell = cellStatusFactory("cell");
    auto const adapter = left.stream(cell);
    auto const port = cell->sfpPlusControllerStatusIs("port");
    auto const member = cell->pymGroupControllerStatusIs("group")->pymControllerStatusIs("member");
    auto const portOnOther = other.stream(port);
    // The adapters of the cell, the port, the group and its member. The port's second adapter
    // counts on `other`.
    ASSERT_EQ(left.demuxer->reactors(), 4U);

    auto const reads = cell->accessCount();
    // A null output takes the adapter off its link without putting it on another. The children on
    // the left output must go in both cases, down to the member two levels below.
    adapter->doRemountSelf(movesToOther ? other.out() : nullptr);
    EXPECT_EQ(cell->accessCount(), reads + 2);
    EXPECT_EQ(left.demuxer->reactors(), 0U);
    EXPECT_FALSE(member->kivNboAttrLogSa(left.out()));

    // Discards what was written before the move, so that the next flush shows the effect of the
    // port's change alone.
    left.flush();
    port->generationIdIs(1);
    EXPECT_THAT(left.flush(), IsEmpty());
    EXPECT_EQ(other.flush().size(), 1U);
  }
}

TEST(ChildAdapter, IsAnnouncedAgainUnderItsIdUnlessTheOwnerSaysNoReannounce) {
  for (bool const reannounces : {true, false}) {
    End const end;
    auto const cell = cellConfigFactory("cell");
    auto const adapter = end.stream(cell, reannounces ? 0U : Adapter::noReannounce);
    cell->sfpPlusControllerConfigIs("port");
    auto const first = end.written();
    ASSERT_EQ(first.size(), 1U);

    adapter->onSfpPlusControllerConfig("port");
    auto const again = end.written();
    ASSERT_EQ(again.size(), reannounces ? 1U : 0U);
    // The same bytes mean the same id: the child keeps its adapter and is not given a new one.
    for (Record const& each : again) EXPECT_EQ(each.bytes, first[0].bytes);

    // A whole pass announces every child all the same: the peer's end marker would sweep the rest.
    adapter->doThis();
    auto const whole = trace(end.flush(), *adapter, Keys::names);
    // Guards the range taken below, which would otherwise reach past the end of a shorter list.
    ASSERT_GE(whole.size(), 3U);
    EXPECT_THAT(Lines(whole.begin(), whole.begin() + 3),
                ElementsAre("begin 258", "258 port", "end 258"));
  }
}

// An adapter that the child already had, but whose id the peer has never learnt, is announced all
// the same: nothing else would ever tell the peer of it.
TEST(ChildAdapter, OneThePeerHasNotHeardOfIsAnnouncedDespiteNoReannounce) {
  End const end;
  auto const cell = cellConfigFactory("cell");
  auto const adapter = end.stream(cell, Adapter::noReannounce | Adapter::streamMuted);
  auto const port = cell->sfpPlusControllerConfigIs("port");
  // Gives the port an adapter without a word to the peer, since the owner is muted.
  auto const child = end.attach(port);
  ASSERT_FALSE(child->peerKnowsId());
  adapter->set(Adapter::streamMuted, false);

  adapter->onSfpPlusControllerConfig("port");
  EXPECT_THAT(trace(end.written(), *adapter, Keys::names), ElementsAre("258 port"));
  EXPECT_EQ(port->kivNboAttrLogSa(end.out()), child);
  EXPECT_TRUE(child->peerKnowsId());
  // The announcement has made the id known, so from here on `noReannounce` applies and the same
  // call stays silent.
  adapter->onSfpPlusControllerConfig("port");
  EXPECT_THAT(end.written(), IsEmpty());
}

TEST(ChildAdapter, NamedOperationsAttachOnTheOwnersOutputAndDetachFromIt) {
  End const end;
  End const other;
  auto const cell = cellConfigFactory("cell");
  auto const adapter = end.stream(cell, Adapter::streamMuted);
  auto const port = cell->sfpPlusControllerConfigIs("port");
  // The output passed here is that of `other`, yet the child lands on the owner's. The call also
  // announces the child, although the owner is muted.
  Ptr<SfpPlusControllerConfig::KivNboAttrLogSa> const child =
      adapter->sfpPlusControllerConfigNboAttrLogAdapterIs(
          adapter->childFlags(), port, Adapter::defaultBaseArg, other.out(), nullptr);
  ASSERT_TRUE(child);
  EXPECT_EQ(port->kivNboAttrLogSa(end.out()), child);
  EXPECT_FALSE(port->kivNboAttrLogSa(other.out()));
  EXPECT_THAT(trace(end.written(), *adapter, Keys::names), ElementsAre("258 port"));

  EXPECT_FALSE(adapter->sfpPlusControllerConfigNboAttrLogAdapter(port));
  EXPECT_FALSE(adapter->qsfpPlusControllerConfigNboAttrLogAdapterDel(nullptr));
  // Detaching hands back the adapter that was removed. A null child or one that is already
  // detached yields null.
  EXPECT_EQ(adapter->sfpPlusControllerConfigNboAttrLogAdapterDel(port), child);
  EXPECT_FALSE(port->kivNboAttrLogSa(end.out()));
  EXPECT_FALSE(adapter->sfpPlusControllerConfigNboAttrLogAdapterDel(port));
}

TEST(ChildAdapter, TypeObjectAttachesOnlyAMemberOfTheNamedCollection) {
  End const end;
  End const unrelated;
  auto const cell = cellStatusFactory("cell");
  auto const port = cell->qsfpPlusControllerStatusIs("port");
  auto const adapter = end.stream(cell, Adapter::readOnlyProxy | 0x400);
  // Attaches through the cell's type object, which finds the collection by its name, and returns
  // what that wrote to the given output.
  auto const attach = [&](char const* attribute, Ptr<Kiv::Entity> const& child, End const& on) {
    cell->fwkType()->childAttrLogIs(Kiv::make<Kiv::KivAttr>(attribute), child, on.out());
    return trace(on.written(), *adapter, Keys::names);
  };

  // Four refusals, each with one thing wrong: a single value instead of a collection, a collection
  // that the port is not in, an entity that is no member, and an output on which the owner has no
  // adapter. The fifth call has everything right.
  EXPECT_THAT(attach("qsfpPresent", port, end), IsEmpty());
  EXPECT_THAT(attach("sfpPlusControllerStatus", port, end), IsEmpty());
  EXPECT_THAT(attach("qsfpPlusControllerStatus", cell, end), IsEmpty());
  EXPECT_THAT(attach("qsfpPlusControllerStatus", port, unrelated), IsEmpty());
  EXPECT_THAT(attach("qsfpPlusControllerStatus", port, end), ElementsAre("260 port"));

  auto const child = port->kivNboAttrLogSa(end.out());
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->has(Adapter::readOnlyProxy));
  EXPECT_FALSE(child->has(0x400));
  // Lets the child finish what it owes, so that the next change is written directly by the
  // mutator.
  end.flush();
  port->generationIdIs(1);
  EXPECT_EQ(end.written().size(), 1U);

  // What the owner is doing at the moment is not handed on: a child that took reactorActive
  // would swallow its first change, and one that took syncModeChanging would stay mute.
  for (std::uint32_t const momentary :
       {Adapter::reactorActive, Adapter::resyncMark, Adapter::syncModeChanging}) {
    adapter->set(momentary, true);
    EXPECT_FALSE(adapter->childFlags().has(momentary)) << std::hex << momentary;
    EXPECT_TRUE(adapter->childFlags().has(Adapter::readOnlyProxy));
    // Cleared again, so that the next round tests its flag alone.
    adapter->set(momentary, false);
  }
}

TEST(DoNotification, SendsThePresentStateOfTheKeyWhateverTheSignOfTheId) {
  End const end;
  auto const cell = cellConfigFactory("cell");
  cell->mboControllerConfigIs("here");
  auto const adapter = end.stream(cell);
  Kiv::Name const here = "here";
  Kiv::Name const gone = "gone";
  adapter->doNotification(-260, &here);
  adapter->doNotification(260, &gone);
  adapter->doNotification(264, &here);
  adapter->doNotification(260, nullptr);
  // The sign is ignored and the collection is asked instead: -260 sends the member that exists,
  // and 260 a deletion for the one that does not. 264 is no attribute of this type, and a null key
  // names no member, so both do nothing and cost no read.
  EXPECT_THAT(trace(end.written(), *adapter, Keys::names), ElementsAre("260 here", "-260 gone"));
  EXPECT_EQ(cell->accessCount(), 2U);
}

// A host that drives a flow-out by hand finds each bit of the word under its attribute's name.
TEST(FlowOutWord, SetterOfEachAttributeOwesItOrItsPass) {
  End const end;
  auto const mbo = Kiv::make<MboControllerConfig>("mbo");
  auto const adapter = end.stream(mbo);
  end.demuxer->createFlowOut(*adapter, flowOutStartId);
  MboControllerConfig::KivNboAttrLogSa::FlowOut::KivDirtyBitSet0& bits =
      adapter->flowOut()->kivDirtyBitSet0();
  // Nothing is owed, and yet two bits are set. A collection's bit means that its pass is done, a
  // single value's that the value is dirty.
  EXPECT_EQ(bits.word(), attributeBit(259) | attributeBit(264));

  bits.kivIsGenerationIdDirtyIs(true);
  // Saying that the links have not synced clears their bit and so makes a whole pass due.
  bits.kivLinkHasSyncedIs(false);
  EXPECT_EQ(bits.word(), attributeBit(263) | attributeBit(264));
  auto const sent = end.flush();
  // The map is empty, so the pass is two markers. The single value is counted separately because
  // `trace` does not list it.
  EXPECT_THAT(trace(sent, *adapter, Keys::numbers), ElementsAre("begin 259", "end 259"));
  EXPECT_EQ(std::ranges::count(sent, 263, &Record::attribute), 1);

  // The keys of a collection of names are names.
  using CellFlowOut = CellConfig::KivNboAttrLogSa::FlowOut;
  static_assert(std::is_same_v<decltype(&CellFlowOut::kivIsOmekDescDirtyIs),
                               void (CellFlowOut::*)(Kiv::Name const&, bool)>);
}

// Only a text's writer tells its caller whether the member went out; the others leave that to the
// flow-out's marks.
TEST(Sing, WritesTheMemberAndReturnsNothingButForATextMap) {
  End const end;
  auto const cell = cellConfigFactory("cell");
  auto const adapter = end.stream(cell);
  auto const port = cell->sfpPlusControllerConfigIs("port");
  end.flush();
  static_assert(std::is_void_v<decltype(adapter->kivHandleSfpPlusControllerConfigSerializeSing(
                    "port", port))>);
  // Given a member, the writer announces it; given null, it writes a deletion of the key.
  adapter->kivHandleSfpPlusControllerConfigSerializeSing("port", port);
  adapter->kivHandleMboControllerConfigSerializeSing("gone", nullptr);
  EXPECT_THAT(trace(end.written(), *adapter, Keys::names), ElementsAre("258 port", "-260 gone"));

  auto const mbo = Kiv::make<MboControllerConfig>("mbo");
  auto const texts = end.stream(mbo);
  // Key 1 was not put into the map. The writer sends the text it is handed, and true says that it
  // went out.
  EXPECT_TRUE(texts->kivHandleLinkSerializeSing(1, "one", false));
  EXPECT_THAT(trace(end.written(), *texts, Keys::numbers), ElementsAre("259 1"));
}

TEST(DirtyKeySet, RemovalYieldsTheFlagAndAnIteratorGoesOnBehindIt) {
  End const end;
  auto const adapter = end.stream(Kiv::make<MboControllerConfig>("mbo"));
  end.demuxer->createFlowOut(*adapter, flowOutStartId);
  auto const flowOut = adapter->flowOut();
  ASSERT_TRUE(flowOut);
  auto& set = flowOut->dirtyKeys<unsigned>(259);
  for (unsigned key : {0, 1}) flowOut->kivIsLinkDirtyIs(key, true);
  Ptr<MboControllerConfig::KivNboAttrLogSa::FlowOut::KivKivIsLinkDirty> const last =
      flowOut->newKivIsLinkDirty(2, true);
  auto const version = set.version();
  // Clearing a flag keeps its entry, and deleting an unknown key does nothing. Neither changes the
  // version or the count.
  flowOut->kivIsLinkDirtyIs(1, false);
  EXPECT_FALSE(flowOut->kivIsLinkDirtyDel(9));
  EXPECT_EQ(set.version(), version);
  // Each collection has a set of its own.
  flowOut->newKivIsXcvrNameDirty(1, true);
  EXPECT_EQ(set.count(), 3U);

  std::vector<bool> flags;
  DirtyKeySet<unsigned>::Iterator at(&set);
  // Each step deletes the entry at the iterator and then advances from it, so the iterator must
  // survive the loss of its own entry. The flags come in the order of keys 0, 2, 1, which puts the
  // cleared one last.
  for (; at.current(); at.advance()) flags.push_back(flowOut->kivIsLinkDirtyDel(at));
  EXPECT_THAT(flags, ElementsAre(true, true, false));
  // An iterator that has run out deletes nothing and yields false.
  EXPECT_FALSE(flowOut->kivIsLinkDirtyDel(at));
  EXPECT_TRUE(set.empty());
  EXPECT_TRUE(flowOut->kivIsXcvrNameDirtyDel(1));
}

}  // namespace
}  // namespace TestSupport::Collections
