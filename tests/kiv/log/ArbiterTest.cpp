// The counting, acknowledging and noting of the two-writer rule, without a link.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kiv/log/Arbiter.h>
#include <kiv/log/LogExceptions.h>
#include <support/Raises.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace TestSupport {
namespace {

using namespace Kiv::NboAttrLog;
using Kiv::AttributeId;

constexpr AttributeId reset = 260;
constexpr AttributeId lpMode = 261;
constexpr AttributeId link = 259;

/// An attribute, or one member of a collection.
struct Slot {
  AttributeId id;
  std::optional<MemberKey> key;
};

Slot single(AttributeId id) { return {id, std::nullopt}; }
Slot member(AttributeId id, unsigned key) { return {id, MemberKey(key)}; }
Slot member(AttributeId id, char const* key) { return {id, MemberKey(Kiv::String8(key))}; }

/// Our record `number` wrote `slot`; `forgettable` is the acknowledgement up to which the notes
/// may be forgotten, which an open pass holds back to the ack that it began with.
struct Note {
  Slot slot;
  std::uint64_t number;
  std::uint64_t forgettable;
};

/// Whether a record for `slot` is held off once the peer has acknowledged `acknowledged`, and, for
/// a member, the number that a pass's end compares with the ack that the pass began with.
struct Query {
  Slot slot;
  std::uint64_t acknowledged;
  bool pending;
  std::uint64_t number = 0;
};

void note(SlotNotes& notes, Note const& each) {
  if (each.slot.key) {
    notes.note(each.slot.id, *each.slot.key, each.number, each.forgettable);
  } else {
    notes.note(each.slot.id, each.number, each.forgettable);
  }
}

bool isPending(SlotNotes const& notes, Slot const& slot, std::uint64_t acknowledged) {
  return slot.key ? notes.isPending(slot.id, *slot.key, acknowledged)
                  : notes.isPending(slot.id, acknowledged);
}

TEST(SlotNotes, HoldEachSlotUntilItsLastRecordIsAcknowledged) {
  struct Case {
    char const* name;
    std::vector<Note> notes;
    std::vector<Query> queries;
    std::size_t kept;
  };
  std::vector<Case> const cases{
      {"a note is pending until its record is acknowledged",
       {{single(reset), 1, 0}},
       {{single(reset), 0, true}, {single(reset), 1, false}, {single(lpMode), 0, false}},
       1},
      {"a later write of the slot renumbers it",
       {{single(reset), 1, 0}, {single(reset), 3, 0}},
       {{single(reset), 2, true}, {single(reset), 3, false}},
       1},
      {"each slot has its own number",
       {{single(reset), 1, 0}, {single(lpMode), 3, 0}},
       {{single(reset), 2, false}, {single(lpMode), 2, true}},
       2},
      {"a member is a slot of its own, apart from the attribute and the other keys",
       {{member(link, 1), 1, 0}, {member(link, "x"), 2, 0}, {single(reset), 3, 0}},
       {{member(link, 1), 1, false, 1},
        {member(link, "x"), 1, true, 2},
        {member(link, 2), 0, false, 0},
        {member(link, "y"), 0, false, 0},
        {single(link), 0, false},
        {member(reset, 1), 0, false, 0}},
       3},
      {"once the last is covered the notes are forgotten as a whole",
       {{single(reset), 1, 0}, {member(link, "x"), 2, 0}, {single(lpMode), 5, 2}},
       {{single(lpMode), 4, true}, {member(link, "x"), 0, false, 0}, {single(reset), 0, false}},
       1},
      {"while the last is uncovered a few notes are all kept",
       {{single(reset), 1, 0}, {member(link, "x"), 2, 0}, {single(lpMode), 5, 1}},
       {{single(reset), 0, true}, {member(link, "x"), 1, true, 2}, {single(lpMode), 4, true}},
       3},
      // The peer has acknowledged 2, but a pass of its that began at 0 is still open: the number
      // of key "x" must outlive the ack, for the pass's end to spare it.
      {"an open pass's begin ack keeps what the peer has acknowledged since",
       {{member(link, "x"), 1, 0}, {member(link, "y"), 3, 0}},
       {{member(link, "x"), 2, false, 1}, {member(link, "y"), 2, true, 3}},
       2},
  };
  for (Case const& each : cases) {
    SCOPED_TRACE(each.name);
    SlotNotes notes;
    for (Note const& written : each.notes) note(notes, written);
    for (Query const& query : each.queries) {
      EXPECT_EQ(isPending(notes, query.slot, query.acknowledged), query.pending)
          << "slot " << query.slot.id << " after an ack of " << query.acknowledged;
      if (query.slot.key) {
        EXPECT_EQ(notes.numberOf(query.slot.id, *query.slot.key), query.number)
            << "slot " << query.slot.id;
      }
    }
    EXPECT_EQ(notes.size(), each.kept);
    std::uint64_t const last = each.notes.back().number;
    EXPECT_TRUE(notes.anyPending(last - 1));
    EXPECT_FALSE(notes.anyPending(last));
  }
}

// A change that is owed has no record yet, so no acknowledgement covers it, not even one that
// covers every record written after it.
TEST(SlotNotes, KeepAnOwedChangeUntilItIsWrittenAndAcknowledged) {
  constexpr std::uint64_t owed = SlotNotes::changedMeanwhile;
  SlotNotes notes;
  notes.note(reset, owed, 0);
  notes.note(link, MemberKey(7U), owed, 0);
  notes.note(lpMode, 2, 0);
  notes.note(link, MemberKey(8U), 3, 2);
  EXPECT_FALSE(notes.isPending(lpMode, 2)) << "its record is acknowledged";
  EXPECT_TRUE(notes.owes(reset));
  EXPECT_TRUE(notes.owes(link, MemberKey(7U)));
  EXPECT_FALSE(notes.owes(lpMode)) << "a record carried it";
  EXPECT_FALSE(notes.owes(link, MemberKey(8U)));
  EXPECT_FALSE(notes.owes(link, MemberKey(9U))) << "no note";
  for (std::uint64_t const acknowledged : {3U, 100U}) {
    EXPECT_TRUE(notes.anyPending(acknowledged));
    EXPECT_TRUE(notes.isPending(reset, acknowledged));
    EXPECT_TRUE(notes.isPending(link, MemberKey(7U), acknowledged));
  }

  notes.note(reset, 4, 3);
  EXPECT_EQ(notes.size(), 2U) << "member 7 is still owed, reset has its record";
  EXPECT_FALSE(notes.owes(reset)) << "its first record carries an owed change";
  notes.note(link, MemberKey(7U), 5, 4);
  notes.note(lpMode, 6, 5);
  EXPECT_TRUE(notes.isPending(lpMode, 5));
  notes.note(lpMode, 7, 7);
  EXPECT_EQ(notes.size(), 1U);
  EXPECT_FALSE(notes.anyPending(7)) << "once written and acknowledged, an owed change is done";
}

// A link's notes are kept for the next in the order of their slots, not of their records: a note
// entered after one with a higher number leaves that one unacknowledged all the same.
TEST(SlotNotes, HoldWhatIsUnacknowledgedInWhateverOrderTheNotesCame) {
  constexpr std::uint64_t owed = SlotNotes::changedMeanwhile;
  SlotNotes kept;
  kept.note(lpMode, 26, 0);
  kept.note(reset, 19, 0);
  kept.note(link, MemberKey(3U), 12, 0);
  kept.note(link, MemberKey(5U), 14, 0);
  EXPECT_TRUE(kept.anyPending(20));
  EXPECT_TRUE(kept.isPending(lpMode, 20));
  EXPECT_FALSE(kept.isPending(reset, 20));
  EXPECT_FALSE(kept.isPending(link, MemberKey(5U), 20));
  std::vector<std::uint64_t> above;
  kept.forEachAbove(
      20, [&](AttributeId, MemberKey const*, std::uint64_t number) { above.push_back(number); });
  EXPECT_THAT(above, testing::ElementsAre(26U));

  kept.note(link, MemberKey(4U), owed, 0);
  kept.note(reset, 27, 26);
  EXPECT_FALSE(kept.isPending(lpMode, 26)) << "acknowledged at last";
  EXPECT_TRUE(kept.isPending(reset, 26));
  EXPECT_TRUE(kept.isPending(link, MemberKey(4U), 26)) << "owed, and still unwritten";
  kept.note(lpMode, 28, 27);
  EXPECT_TRUE(kept.anyPending(28)) << "the owed member";
  EXPECT_FALSE(kept.isPending(reset, 28));
}

// A link falls with notes that its peer had not acknowledged. The next link's mount counts the
// records that the peer received on the fallen one: what goes again is each slot whose last record
// the count does not cover, and each slot written while no link stood, whatever the count.
TEST(SlotNotes, SendAgainWhatTheNextLinksCountLeavesUncovered) {
  constexpr std::uint64_t owed = SlotNotes::changedMeanwhile;
  struct Case {
    char const* name;
    std::vector<Note> notes;
    std::uint64_t count;
    std::vector<std::uint64_t> again;
  };
  std::vector<Case> const cases{
      {"the count covers every record", {{single(reset), 3, 0}, {member(link, 1), 5, 0}}, 5, {}},
      {"the count covers some",
       {{single(reset), 3, 0}, {member(link, 1), 5, 0}, {single(lpMode), 7, 0}},
       5,
       {7}},
      {"a link that received nothing counts 0, and everything goes again",
       {{single(reset), 3, 0}, {member(link, 1), 5, 0}},
       0,
       {3, 5}},
      {"a slot written again while no link stood goes again, though its record was received",
       {{single(reset), 3, 0}, {single(lpMode), 4, 0}, {single(reset), owed, 0}},
       9,
       {owed}},
      {"a member made or removed while no link stood goes again",
       {{member(link, 1), 2, 0}, {member(link, 2), owed, 0}, {member(link, "x"), 6, 0}},
       2,
       {owed, 6}},
      {"what the fallen link's peer acknowledged is forgotten before it falls",
       {{single(reset), 1, 0}, {single(lpMode), 4, 3}, {single(reset), owed, 4}},
       0,
       {owed}},
  };
  for (Case const& each : cases) {
    SCOPED_TRACE(each.name);
    SlotNotes notes;
    for (Note const& written : each.notes) note(notes, written);
    std::vector<std::uint64_t> again;
    notes.forEachAbove(each.count, [&](AttributeId, MemberKey const*, std::uint64_t number) {
      again.push_back(number);
    });
    EXPECT_THAT(again, testing::UnorderedElementsAreArray(each.again));
  }
}

// A new link takes over what changed while no link stood before the fallen link's count comes:
// those notes are owed there, and only there. What the count leaves uncovered of the fallen link's
// records still goes when the count comes.
TEST(SlotNotes, LeaveOnlyTheRecordsForTheCountOnceANewLinkTookOverWhatChangedMeanwhile) {
  constexpr std::uint64_t owed = SlotNotes::changedMeanwhile;
  SlotNotes notes;
  notes.note(reset, 3, 0);
  notes.note(lpMode, owed, 0);
  notes.note(link, MemberKey(1U), 5, 0);
  notes.note(link, MemberKey(2U), owed, 0);
  notes.forgetMeanwhile();
  std::vector<std::uint64_t> again;
  notes.forEachAbove(
      4, [&](AttributeId, MemberKey const*, std::uint64_t number) { again.push_back(number); });
  EXPECT_THAT(again, testing::ElementsAre(5U));
  EXPECT_FALSE(notes.has(lpMode));
  EXPECT_FALSE(notes.has(link, MemberKey(2U)));
  EXPECT_FALSE(notes.anyPending(5)) << "nothing owed is left";
}

// Writes that never pause leave the last note always unacknowledged, with a peer that keeps up.
TEST(SlotNotes, KeepWhatIsUnacknowledgedAndNotEveryKeyEverWritten) {
  SlotNotes notes;
  constexpr std::uint64_t behind = 3;
  std::size_t most = 0;
  for (std::uint64_t number = 1; number <= 100'000; ++number) {
    notes.note(link, MemberKey(static_cast<unsigned>(number)), number,
               number > behind ? number - behind : 0);
    most = std::max(most, notes.size());
  }
  EXPECT_LE(most, 64U + behind);
  for (std::uint64_t number = 100'000 - behind + 1; number <= 100'000; ++number) {
    MemberKey const key(static_cast<unsigned>(number));
    EXPECT_TRUE(notes.isPending(link, key, 100'000 - behind)) << number;
    EXPECT_EQ(notes.numberOf(link, key), number);
  }
  EXPECT_FALSE(notes.isPending(link, MemberKey(1U), 0)) << "acknowledged long ago";
}

TEST(Arbiter, HoldsOffWhatCrossedANoteUntilThePeersAckCoversIt) {
  Arbiter arbiter;
  SlotNotes notes;
  notes.note(reset, 2, arbiter.acknowledged());
  notes.note(link, MemberKey(7U), 3, arbiter.acknowledged());
  EXPECT_TRUE(arbiter.holdsOff(notes, reset));
  EXPECT_TRUE(arbiter.holdsOff(notes, link, MemberKey(7U)));
  EXPECT_FALSE(arbiter.holdsOff(notes, link, MemberKey(8U)));

  arbiter.acknowledgementReceived(2, 3);
  EXPECT_FALSE(arbiter.holdsOff(notes, reset));
  EXPECT_TRUE(arbiter.holdsOff(notes, link, MemberKey(7U)));
  arbiter.acknowledgementReceived(3, 3);
  EXPECT_FALSE(arbiter.holdsOff(notes, link, MemberKey(7U)));
}

TEST(Arbiter, RefusesAnAckOfMoreThanWasSentOrOfLessThanBefore) {
  struct Ack {
    std::uint64_t count;
    std::uint64_t sent;
  };
  struct Case {
    char const* name;
    std::vector<Ack> accepted;
    Ack refused;
    char const* message;
  };
  std::vector<Case> const cases{
      {"more than sent",
       {},
       {3, 2},
       "an acknowledgement of 3 records, after one of 0, when this end has written 2"},
      {"more than sent after an earlier one",
       {{1, 1}, {1, 4}},
       {5, 4},
       "an acknowledgement of 5 records, after one of 1, when this end has written 4"},
      {"less than before",
       {{2, 2}, {2, 3}},
       {1, 3},
       "an acknowledgement of 1 records, after one of 2, when this end has written 3"},
  };
  for (Case const& each : cases) {
    SCOPED_TRACE(each.name);
    Arbiter arbiter;
    for (Ack const& ack : each.accepted) arbiter.acknowledgementReceived(ack.count, ack.sent);
    std::uint64_t const before = arbiter.acknowledged();
    EXPECT_THAT([&] { arbiter.acknowledgementReceived(each.refused.count, each.refused.sent); },
                Support::raises<Kiv::InternalException>(each.message));
    EXPECT_EQ(arbiter.acknowledged(), before);
  }
}

/// One step of an end's life on a link, for the acks that it writes, and whether an ack is due
/// after it.
struct Step {
  enum Kind {
    /// A record for an entity of the peer's.
    theirs,
    /// A record for an entity that this end arbitrates.
    ours,
    /// A record for an id that this end does not hold.
    unheld,
    /// A record of the link's that announces an orphan or releases an id.
    ofAnEntity,
    /// Any other record of the link's, as a mount.
    ofTheLink,
    /// An id is released, and its release waits to be written.
    hold,
    /// Every release is written.
    release,
    /// The output takes the ack to write: `count`, or 0 for none.
    take,
  };
  Kind kind;
  std::uint64_t count;
  bool due;
};

/// Takes the step, and returns the ack that it wrote, if any.
std::uint64_t run(Arbiter& arbiter, Step const& step) {
  switch (step.kind) {
    case Step::theirs:
    case Step::ours:
    case Step::unheld:
      arbiter.entityRecordReceived(step.kind != Step::unheld, step.kind == Step::ours);
      return 0;
    case Step::ofAnEntity:
    case Step::ofTheLink:
      arbiter.linkRecordReceived(step.kind == Step::ofAnEntity);
      return 0;
    case Step::hold:
      arbiter.holdAcks();
      return 0;
    case Step::release:
      arbiter.releaseAcks();
      return 0;
    case Step::take:
      return arbiter.takeAck();
  }
  return 0;
}

TEST(Arbiter, AcknowledgesWritesToItsEntitiesAndNotPastAWaitingRelease) {
  using enum Step::Kind;
  struct Case {
    char const* name;
    std::vector<Step> steps;
    /// Whether this end publishes a root on the link, or the link lets its mirror write.
    bool acksEvery = false;
  };
  std::vector<Case> const cases{
      {"records for the peer's entities make none due",
       {{theirs, 0, false}, {theirs, 0, false}, {ofAnEntity, 0, false}, {unheld, 0, false}}},
      {"where every record is acknowledged, one for any entity held is, and so is an orphan or a "
       "release",
       {{ofTheLink, 0, false},
        {unheld, 0, false},
        {theirs, 0, true},
        {take, 3, false},
        {ofTheLink, 0, false},
        {ofAnEntity, 0, true},
        {take, 5, false},
        {unheld, 0, false}},
       true},
      {"one write to ours acknowledges all received, and then nothing new",
       {{theirs, 0, false},
        {ours, 0, true},
        {theirs, 0, true},
        {take, 3, false},
        {take, 0, false},
        {theirs, 0, false}}},
      {"a later write is acknowledged anew",
       {{ours, 0, true}, {take, 1, false}, {theirs, 0, false}, {ours, 0, true}, {take, 3, false}}},
      {"a waiting release caps the count, and the rest is due once it has gone",
       {{ours, 0, true},
        {ours, 0, true},
        {hold, 0, true},
        {ours, 0, true},
        {ours, 0, true},
        {take, 2, false},
        {take, 0, false},
        {release, 0, true},
        {take, 4, false}}},
      {"a release that waited for nothing new leaves nothing due",
       {{ours, 0, true}, {hold, 0, true}, {take, 1, false}, {release, 0, false}}},
      {"a second release keeps the first cap",
       {{ours, 0, true},
        {hold, 0, true},
        {ours, 0, true},
        {hold, 0, true},
        {ours, 0, true},
        {take, 1, false},
        {release, 0, true},
        {take, 3, false}}},
      {"a cap at the ack already written writes none",
       {{ours, 0, true},
        {take, 1, false},
        {hold, 0, false},
        {ours, 0, true},
        {take, 0, false},
        {release, 0, true},
        {take, 2, false}}},
  };
  for (Case const& each : cases) {
    SCOPED_TRACE(each.name);
    // On the heap, as in an output: on the stack the compiler wrongly warns that the unset cap
    // may be read uninitialized.
    auto const owned = std::make_unique<Arbiter>();
    Arbiter& arbiter = *owned;
    if (each.acksEvery) arbiter.sharedIs();
    std::uint64_t received = 0;
    std::uint64_t written = 0;
    for (std::size_t at = 0; at < each.steps.size(); ++at) {
      Step const& step = each.steps[at];
      std::uint64_t const taken = run(arbiter, step);
      if (step.kind == take) {
        EXPECT_EQ(taken, step.count) << "step " << at;
      }
      received += step.kind != take && step.kind != hold && step.kind != release;
      written += taken != 0;
      EXPECT_EQ(arbiter.isAckDue(), step.due) << "after step " << at;
    }
    EXPECT_EQ(arbiter.received(), received);
    EXPECT_EQ(arbiter.acksWritten(), written);
  }
}

// A new link's mount names each record of a fallen link that was dropped for naming a released id,
// for the peer to send again what it wrote; it counts all that came. Past as many as a mount may
// name, the count stops before the first that it cannot name.
TEST(Arbiter, NamesTheRecordsDroppedForAReleaseForTheNextLinksMount) {
  struct Case {
    char const* name;
    /// How many records arrive, and which of them are dropped for a release, from 1.
    std::uint64_t records;
    std::vector<std::uint64_t> dropped;
    std::uint64_t covered;
    std::size_t named;
  };
  std::uint64_t const most = Bounds::mostDroppedRecords;
  std::vector<std::uint64_t> pastTheBound;
  for (std::uint64_t number = 1; number <= most + 2; ++number) pastTheBound.push_back(2 * number);
  std::vector<Case> const cases{
      {"nothing dropped: all counted, none named", 3, {}, 3, 0},
      {"dropped records are named and still counted", 5, {2, 4}, 5, 2},
      {"past the bound the count stops before the first unnamed", 2 * most + 10, pastTheBound,
       2 * (most + 1) - 1, most},
  };
  for (Case const& each : cases) {
    SCOPED_TRACE(each.name);
    auto const owned = std::make_unique<Arbiter>();
    Arbiter& arbiter = *owned;
    for (std::uint64_t number = 1; number <= each.records; ++number) {
      arbiter.linkRecordReceived(false);
      if (std::ranges::find(each.dropped, number) != each.dropped.end()) {
        arbiter.droppedForARelease();
      }
    }
    EXPECT_EQ(arbiter.received(), each.records);
    EXPECT_EQ(arbiter.covered(), each.covered);
    ASSERT_EQ(arbiter.dropped().size(), each.named);
    EXPECT_TRUE(std::ranges::equal(arbiter.dropped(), std::span(each.dropped).first(each.named)));
  }
}

TEST(Arbiter, KeepsTheReleasesThatNoAcknowledgementCoversForTheNextLink) {
  struct Case {
    char const* name;
    /// How many releases go out, as the records numbered 2, 4, 6 and on, of ids 3, 5, 7 and on.
    std::uint64_t releases;
    std::uint64_t acknowledged;
    /// The first of those that stay, from 0, and how many.
    std::uint64_t firstKept;
    std::size_t kept;
  };
  std::uint64_t const most = Bounds::mostUnacknowledgedReleases;
  std::vector<Case> const cases{
      {"none acknowledged: all stay", 3, 0, 0, 3},
      {"an acknowledgement between two releases covers the first", 3, 3, 1, 2},
      {"one of a release's own number covers it", 3, 4, 2, 1},
      {"all acknowledged: none stays", 3, 6, 0, 0},
      {"past the bound the oldest go first", most + 2, 0, 2, most},
  };
  for (Case const& each : cases) {
    SCOPED_TRACE(each.name);
    auto const owned = std::make_unique<Arbiter>();
    Arbiter& arbiter = *owned;
    for (std::uint64_t i = 0; i < each.releases; ++i) {
      arbiter.releaseWritten(Kiv::EntityId(3 + 2 * i), 2 * (i + 1));
    }
    if (each.acknowledged != 0) {
      arbiter.acknowledgementReceived(each.acknowledged, 2 * each.releases);
    }
    std::vector<Kiv::EntityId> expected;
    for (std::uint64_t i = each.firstKept; i < each.firstKept + each.kept; ++i) {
      expected.emplace_back(3 + 2 * i);
    }
    EXPECT_EQ(arbiter.unacknowledgedReleases(), expected);
  }
}

}  // namespace
}  // namespace TestSupport
