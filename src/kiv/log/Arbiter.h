// Keeps two writers of one entity equal: acknowledgements, not answers.
//
// On a link, every entity has one arbiter: the end that announced it there. A slot is one
// attribute of an entity, or one key of a collection, and making or removing a member is a write
// to the owner's slot for its key. The rule:
//
//  1. Each end counts the records that it receives on the link, other than acknowledgements:
//     applied, held off and dropped alike. The sender numbers them the same way, from 1.
//  2. Before it writes any record, an end that has received a write to an entity that it
//     arbitrates acknowledges the count it has received so far; so does one that publishes a root
//     on the link, or mirrors one that it may write, for a record of any entity that it holds, or
//     one of the link's that announces an orphan or releases an id. It
//     also does so at the end of a round in which it has nothing else to write. An
//     acknowledgement is not counted, and is never acknowledged or passed on. It covers no record
//     that this end dropped until the record that tells the peer why has gone out, a release or
//     our own announcement of the orphan: the peer holds that against what the acknowledgement
//     before it does not cover, and takes the rest for applied.
//  3. When an end writes a record for a slot of an entity that the peer arbitrates, its own write
//     or one that it passes on from another link, it notes the record's number for that slot.
//     A slot whose change is owed and not yet written counts as noted too.
//  4. The arbiter applies every record in the order in which it arrives.
//  5. The other end applies every record except one for a slot with a note that the peer's last
//     acknowledgement does not cover: that record crossed our write, which the arbiter applies
//     after its own, so that both end where we did.
//  6. Records about a child name the child by its id, and a record for a child that the receiver
//     no longer holds is dropped. Removing a child drops its notes with its adapter.
//  7. Nothing is answered. A record goes out only for a host's write, a change passed on to
//     another link, or an acknowledgement.
//
// Every exchange ends: a record causes no record back on its own link, and a change passed on
// goes to the other links only, so that in a tree of links each change travels along every link
// once. A release is the one record that a write does not cause, but a host that lets go of an
// entity: what it makes the peer send again, the records that it dropped, or an image announced
// across it, goes once, as writes, and causes nothing more. Every crossing ends equal: the arbiter
// applies both writes, the other end only the one that it made, and the arbiter's acknowledgement,
// which comes before anything that it writes after it has applied ours, lets the other end take the
// arbiter's writes again.
#pragma once

#include <kiv/containers/String8.h>
#include <kiv/log/Bounds.h>
#include <kiv/log/Wire.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace Kiv::NboAttrLog {

/// The key of one member of a collection. Names are kept as texts.
using MemberKey = std::variant<unsigned, String8>;

/// The numbers of one end's records, on one link, for the slots of one entity that the peer
/// arbitrates. A note counts until the peer acknowledges its record; the notes are forgotten as a
/// whole once the last of them is acknowledged, but for those of changes that are owed and not
/// written yet, so that a link whose peer keeps up keeps one or two of them at a time. While the
/// last stays unacknowledged, as where writes never pause, those of members that are acknowledged
/// go from time to time, so that what is kept follows what is unacknowledged and not every key that
/// was ever written.
class SlotNotes {
 public:
  /// Notes that record `number` wrote attribute `id`. `acknowledged` is the peer's last
  /// acknowledgement.
  void note(AttributeId id, std::uint64_t number, std::uint64_t acknowledged) {
    forgetIfCovered(acknowledged);
    noteNumber(number);
    for (Single& each : singles_) {
      if (each.id == id) {
        each.number = number;
        return;
      }
    }
    singles_.push_back({id, number});
  }
  /// Whether the slot has a note, acknowledged or not.
  bool has(AttributeId id) const {
    return std::ranges::any_of(singles_, [id](Single const& each) { return each.id == id; });
  }
  bool has(AttributeId id, MemberKey const& key) const { return members_.contains({id, key}); }
  /// Whether the slot's change is owed, and no record has carried it yet.
  bool owes(AttributeId id) const {
    return owes_ && std::ranges::any_of(singles_, [id](Single const& each) {
             return each.id == id && each.number == changedMeanwhile;
           });
  }
  bool owes(AttributeId id, MemberKey const& key) const {
    if (!owes_) return false;
    auto const found = members_.find({id, key});
    return found != members_.end() && found->second == changedMeanwhile;
  }

  /// The same for the member with `key`, which it made, changed or removed.
  void note(AttributeId id, MemberKey key, std::uint64_t number, std::uint64_t acknowledged) {
    forgetIfCovered(acknowledged);
    noteNumber(number);
    members_[{id, std::move(key)}] = number;
  }

  /// Whether a record of ours for the slot is still unacknowledged.
  bool isPending(AttributeId id, std::uint64_t acknowledged) const {
    if (!anyPending(acknowledged)) return false;
    for (Single const& each : singles_) {
      if (each.id == id) return each.number > acknowledged;
    }
    return false;
  }
  bool isPending(AttributeId id, MemberKey const& key, std::uint64_t acknowledged) const {
    if (!anyPending(acknowledged)) return false;
    auto const found = members_.find({id, key});
    return found != members_.end() && found->second > acknowledged;
  }
  /// The number of our last record for attribute `id`, or 0 if none is noted.
  std::uint64_t numberOf(AttributeId id) const {
    for (Single const& each : singles_) {
      if (each.id == id) return each.number;
    }
    return 0;
  }
  /// The number of our last record for the member, or 0 if none is noted.
  std::uint64_t numberOf(AttributeId id, MemberKey const& key) const {
    auto const found = members_.find({id, key});
    return found == members_.end() ? 0 : found->second;
  }
  /// Whether any record of ours is still unacknowledged.
  bool anyPending(std::uint64_t acknowledged) const { return last_ > acknowledged || owes_; }
  /// Forgets the note of a slot whose value the peer's record has just set: it is no longer ours
  /// to send again on a new link.
  void forget(AttributeId id) {
    std::erase_if(singles_, [id](Single const& each) { return each.id == id; });
  }
  void forget(AttributeId id, MemberKey const& key) { members_.erase({id, key}); }
  /// Calls `each(id, key, number)` for every note above `acknowledged`; `key` is null for a single
  /// value.
  template <class Each>
  void forEachAbove(std::uint64_t acknowledged, Each const& each) const {
    for (Single const& single : singles_) {
      if (single.number > acknowledged) {
        each(single.id, static_cast<MemberKey const*>(nullptr), single.number);
      }
    }
    for (auto const& [slot, number] : members_) {
      if (number > acknowledged) each(slot.first, &slot.second, number);
    }
  }

  /// The peer's record has set the member with `key` while the entity's first send whole, as news
  /// to the peer, was still to come or under way: the member is the peer's, and no news of ours,
  /// neither for that send nor for what a link that falls before it ends leaves owed.
  void peersMemberIs(AttributeId id, MemberKey key) { noNews_.insert({id, std::move(key)}); }
  /// Or that send has carried the member in a record of ours: its note says which until the peer
  /// acknowledges it, and the member is no news still to go, even once the note is forgotten. What
  /// the send writes of it again restates it.
  void newsCarriedIs(AttributeId id, MemberKey const& key) { noNews_.insert({id, key}); }
  bool isNoNews(AttributeId id, MemberKey const& key) const {
    return !noNews_.empty() && noNews_.contains({id, key});
  }
  /// Takes over what `notes` knows of the members that are no news.
  void noNewsFrom(SlotNotes const& notes) { noNews_ = notes.noNews_; }
  /// The first send is done: no member is news any more.
  void noNewsForgotten() { noNews_.clear(); }

  /// The number of a note of what changed while no link stood, which no count covers.
  static constexpr std::uint64_t changedMeanwhile = ~std::uint64_t{0};
  /// How many notes are kept, acknowledged ones included.
  std::size_t size() const { return singles_.size() + members_.size(); }
  /// Forgets the notes of what changed while no link stood, which a new link has taken over: they
  /// are owed there, and only there. The notes of records stay.
  void forgetMeanwhile() {
    std::erase_if(singles_, [](Single const& each) { return each.number == changedMeanwhile; });
    std::erase_if(members_, [](auto const& each) { return each.second == changedMeanwhile; });
    owes_ = false;
  }

 private:
  /// Notes come in any order, as where a link's notes are kept for the next: the latest is the
  /// highest number, and a change owed is counted apart.
  void noteNumber(std::uint64_t number) {
    if (number == changedMeanwhile) {
      owes_ = true;
    } else {
      last_ = std::max(last_, number);
    }
  }

  void forgetIfCovered(std::uint64_t acknowledged) {
    // Most often the last note is unacknowledged still, and too few members have come since the
    // last sweep: nothing is forgotten. A sweep waits until the members have doubled since the
    // last, so each note pays for it once.
    if (last_ > acknowledged && members_.size() < 2 * std::max(membersAfterSweep_, leastSwept))
        [[likely]] {
      return;
    }
    forgetCovered(acknowledged);
  }
  /// The rest of `forgetIfCovered`, out of the way of a note.
  void forgetCovered(std::uint64_t acknowledged);

  static constexpr std::size_t leastSwept = 32;

  struct Single {
    AttributeId id;
    std::uint64_t number;
  };
  std::vector<Single> singles_;
  std::map<std::pair<AttributeId, MemberKey>, std::uint64_t> members_;
  std::set<std::pair<AttributeId, MemberKey>> noNews_;
  /// The highest number of a record noted since the notes were last forgotten; 0 for none.
  std::uint64_t last_ = 0;
  std::size_t membersAfterSweep_ = 0;
  /// Whether a note may be of a change that is owed, and that no acknowledgement covers.
  bool owes_ = false;
};

/// What one end of a link keeps to follow the rule: the counts of the records that each side has
/// written, and the peer's last acknowledgement. The notes are kept with each entity's adapter.
class Arbiter {
 public:
  /// The number of records received, other than acknowledgements.
  std::uint64_t received() const { return received_; }
  /// The record just received is dropped: it names an id that this end has released, which the
  /// peer had not heard of when it wrote it, or it came under the peer's id of an orphan whose
  /// announcement crossed ours where ours stands. The peer sends again what it wrote once the
  /// release or our announcement reaches it; should the link fall first, the next link's mount or
  /// count says which records were dropped, for the peer to send again what they wrote.
  void droppedForARelease();

  /// The numbers of the records so dropped, in order.
  std::vector<std::uint64_t> const& dropped() const { return dropped_; }
  /// What a new link's mount counts of this one: every record received, or, where more were
  /// dropped than a mount may name, those before the first that it names no more.
  std::uint64_t covered() const { return firstUnlisted_ ? *firstUnlisted_ - 1 : received_; }
  /// What the peer has acknowledged of what we sent.
  std::uint64_t acknowledged() const { return acknowledged_; }
  /// How many acknowledgements this end has written. The output numbers its other records.
  std::uint64_t acksWritten() const { return acksWritten_; }

  /// Whether this end mirrors a root on the link. It then keeps every write that the peer has not
  /// acknowledged, to send again on a new link.
  bool isDownstream() const { return isDownstream_; }
  void downstreamIs() { isDownstream_ = true; }
  /// Whether this end publishes a root on the link. It then acknowledges every write of the peer.
  bool isUpstream() const { return isUpstream_; }
  void upstreamIs() {
    isUpstream_ = true;
    acksEvery_ = true;
  }
  /// Whether the link lets its mirror write a root: each end then acknowledges every record that
  /// it receives, so that the other knows what arrived of its own writes too.
  bool isShared() const { return isShared_; }
  void sharedIs() {
    isShared_ = true;
    acksEvery_ = true;
  }
  /// Whether this end acknowledges a record for an entity that the peer announced: it does so
  /// upstream, and on a link where the peer may write.
  bool acksEvery() const { return acksEvery_; }

  /// A record for an entity has arrived. `held` says whether this end holds the entity, and
  /// `arbitrates` whether this end announced it here: the peer then notes its write until we
  /// acknowledge it. Where this end acknowledges every record, one for any entity that it holds
  /// makes an acknowledgement due.
  void entityRecordReceived(bool held, bool arbitrates) {
    ++received_;
    ackDue_ |= held && (arbitrates || acksEvery_);
  }
  /// A record of the link's own other than an acknowledgement has arrived. `ofAnEntity` says
  /// whether it announces an orphan or releases an id. Where this end acknowledges every record,
  /// such a one makes an acknowledgement due as a record for an entity does: what the peer let go
  /// of waits for it, and an end that then wrote nothing would keep it waiting for as long as the
  /// link stands. The link's other records make none due.
  void linkRecordReceived(bool ofAnEntity) {
    ++received_;
    ackDue_ |= ofAnEntity && acksEvery_;
  }
  /// The peer's acknowledgement of `count` records, of the `sent` that we have written. Raises if
  /// it acknowledges more than that, or less than before.
  void acknowledgementReceived(std::uint64_t count, std::uint64_t sent);

  /// This end has written the release of `id` as its record `number`. Until the peer acknowledges
  /// it, the release may not have arrived: a peer that still takes this end for a holder of its
  /// image would send it again on a new link as a restatement. So a link that resumes this one,
  /// should it fall first, names the release again (`Resumption::lostReleasesOn`).
  void releaseWritten(EntityId id, std::uint64_t number) {
    if (unacknowledgedReleases_.size() >= Bounds::mostUnacknowledgedReleases) {
      unacknowledgedReleases_.pop_front();
    }
    unacknowledgedReleases_.emplace_back(number, id);
  }
  /// The ids whose releases the peer's last acknowledgement does not cover, in order.
  std::vector<EntityId> unacknowledgedReleases() const {
    std::vector<EntityId> ids;
    for (auto const& [number, id] : unacknowledgedReleases_) ids.push_back(id);
    return ids;
  }

  /// Whether an acknowledgement is to go before the next record.
  bool isAckDue() const { return ackDue_; }
  /// The count to acknowledge, for an acknowledgement that is to be written, or that `replaces`
  /// the last one in place; 0 if there is none to write.
  std::uint64_t takeAck(bool replaces = false) {
    ackDue_ = false;
    std::uint64_t const count = cap_ ? std::min(*cap_, received_) : received_;
    if (cap_ && received_ > *cap_) cappedDue_ = true;
    if (count <= lastAck_) return 0;
    lastAck_ = count;
    if (!replaces) ++acksWritten_;
    return count;
  }

  /// This end has released an id, and will tell the peer. Until then, no acknowledgement covers a
  /// record that arrives from now on, which may name that id and be dropped: the peer holds our
  /// release against its records that it does not cover, and sends them again.
  void holdAcks() { holdAcksFrom(received_ + 1); }
  /// The same from record `number` on, which may have arrived: this end drops it, and tells the
  /// peer so before any acknowledgement covers it.
  void holdAcksFrom(std::uint64_t number) {
    if (!cap_) cap_ = number - 1;
  }
  /// Every release has gone out, and the orphan record that told the peer of a drop.
  void releaseAcks() {
    cap_.reset();
    ackDue_ |= std::exchange(cappedDue_, false);
  }

  /// Whether a record for the slot, of an entity that the peer arbitrates and of which we keep
  /// `notes`, crossed a write of ours and is to be held off.
  bool holdsOff(SlotNotes const& notes, AttributeId id) const {
    return notes.isPending(id, acknowledged_);
  }
  bool holdsOff(SlotNotes const& notes, AttributeId id, MemberKey const& key) const {
    return notes.isPending(id, key, acknowledged_);
  }

 private:
  std::uint64_t received_ = 0;
  std::uint64_t acknowledged_ = 0;
  std::uint64_t acksWritten_ = 0;
  std::uint64_t lastAck_ = 0;
  std::optional<std::uint64_t> cap_;
  std::vector<std::uint64_t> dropped_;
  /// The releases written that no acknowledgement covers yet: each record's number, and the id.
  std::deque<std::pair<std::uint64_t, EntityId>> unacknowledgedReleases_;
  std::optional<std::uint64_t> firstUnlisted_;
  bool ackDue_ = false;
  bool cappedDue_ = false;
  bool isDownstream_ = false;
  bool isUpstream_ = false;
  bool isShared_ = false;
  bool acksEvery_ = false;
};

/// The form in which a member's key is kept: a number, or a text for a name.
template <class Key>
using KeptKey = std::conditional_t<std::is_same_v<Key, unsigned>, unsigned, String8>;

// The rule's questions about one adapter. `Adapter` is `Kiv::StreamAdapter`, whose header
// includes this one; they are templates so that they inline where the adapter is known.

/// The acknowledgement up to which the notes of `adapter` may be forgotten: none that a pass still
/// open may need.
template <class Adapter>
std::uint64_t forgettableUpTo(Adapter const& adapter) {
  std::uint64_t const acknowledged = adapter.nboAttrLogOut()->arbiter().acknowledged();
  return std::min(acknowledged, adapter.openPassAck().value_or(acknowledged));
}

/// Whether a received record for attribute `id` of the adapter's entity crossed a write of ours
/// and is held off. Only where the peer arbitrates the entity; a change that is owed and not yet
/// written counts as a write.
template <class Adapter>
bool isHeldOff(Adapter const& adapter, AttributeId id) {
  if (!adapter.hasUnifiedEntityId()) return false;
  SlotNotes const* const notes = adapter.slotNotes();
  if (notes && adapter.nboAttrLogOut()->arbiter().holdsOff(*notes, id)) return true;
  auto const& flowOut = adapter.flowOut();
  return flowOut && flowOut->kivDirtyBitSet0().has(id);
}
/// The same for the member with `key` of collection `id`.
template <class Adapter, class Key>
bool isHeldOff(Adapter const& adapter, AttributeId id, Key const& key) {
  if (!adapter.hasUnifiedEntityId()) return false;
  SlotNotes const* const notes = adapter.slotNotes();
  KeptKey<Key> const& kept = key;
  if (notes && adapter.nboAttrLogOut()->arbiter().holdsOff(*notes, id, MemberKey(kept))) {
    return true;
  }
  auto const& flowOut = adapter.flowOut();
  return flowOut && flowOut->owes(id, kept);
}

/// Whether the adapter notes what it writes: where the peer arbitrates, and, downstream, to send it
/// again on a new link.
template <class Adapter>
bool notesWrites(Adapter const& adapter) {
  return adapter.hasUnifiedEntityId() || adapter.nboAttrLogOut()->arbiter().isDownstream();
}

/// Whether a received record for attribute `id` is to be applied: it is not held off. Its value is
/// then the peer's, and ours no longer to send again.
template <class Adapter>
[[gnu::noinline]] bool takesReceivedNoted(Adapter& adapter, AttributeId id) {
  if (isHeldOff(adapter, id)) return false;
  if (adapter.slotNotes()) adapter.slotNotesIs().forget(id);
  // Nor is the value news to the peer any more, which gave it.
  adapter.newsSent(id);
  return true;
}
template <class Adapter>
[[gnu::always_inline]] inline bool takesReceived(Adapter& adapter, AttributeId id) {
  // Most often the adapter keeps no note and owes nothing, and the record applies. Nor is any of
  // its first send's news left to take back: that news is set only as the adapter takes an id of
  // its own, and each way by which the peer then learns the id owes the entity whole in the same
  // call (`doFixChildFlags`, `doSerializeOrphan`, the mount's transfer), before any record of the
  // peer's can arrive; the news goes when that flow-out ends, and no flow-out is replaced.
  if (!adapter.slotNotes() && !adapter.flowOut()) [[likely]] {
    return true;
  }
  return takesReceivedNoted(adapter, id);
}
/// Whether the member with `key` of collection `id` is news to the peer where this end writes it:
/// the entity's first send whole is still to come or under way, and no record of the peer's has
/// set the member since the entity came onto the link. Whatever the collection held then, every
/// member that the send writes counts as news until the peer's record makes it the peer's, so a
/// member that this end took from the peer is never noted as a write of ours.
template <class Adapter>
bool isMemberNews(Adapter const& adapter, AttributeId id, MemberKey const& key) {
  SlotNotes const* const notes = adapter.slotNotes();
  return adapter.linkIdentity().sendsNews() && !(notes && notes->isNoNews(id, key));
}

template <class Adapter, class Key>
bool takesReceived(Adapter& adapter, AttributeId id, Key const& key) {
  if (isHeldOff(adapter, id, key)) return false;
  if (adapter.slotNotes()) adapter.slotNotesIs().forget(id, MemberKey(KeptKey<Key>(key)));
  // A value that the peer wrote is the peer's; for a collection, member by member. The question
  // is the one that `isMemberNews` asks, not whether the collection held news when the entity came
  // onto the link: an entity that held none, as a new one untouched, still has its members taken
  // for news by its first send, and one of them that the peer set first would go again on the next
  // link as a write of ours, over the peer's later writes.
  if (adapter.linkIdentity().sendsNews()) [[unlikely]] {
    adapter.slotNotesIs().peersMemberIs(id, MemberKey(KeptKey<Key>(key)));
  }
  return true;
}

/// Whether what the adapter's flow-out turn sends of a slot that it does not owe restates what the
/// peer has: this end announced the entity and sends it whole. Where `isNews` says that the slot
/// is news to the peer, only what `isInitial()` says a new entity holds, which the peer made it
/// with. Asked only then: it reads the value.
template <class Adapter, class IsInitial>
bool restates(Adapter const& adapter, IsInitial const& isInitial, bool isNews) {
  return adapter.has(Adapter::handlingScheduledFlowOut) && !adapter.hasUnifiedEntityId() &&
         (!isNews || isInitial());
}
/// For a slot that never holds what a new entity does.
inline bool neverInitial() { return false; }

/// Notes that the adapter's last record wrote attribute `id`, whose value `isInitial()` says is
/// that of a new entity, and `isNews` whether it is news to the peer (see `StreamAdapter::isNews`).
/// What a flow-out turn sends is a write that was noted as owed, what the first send of an entity
/// that is news to the peer brings, or a restatement of the entity that this end sends whole as
/// its announcer, which is no write. A restatement leaves the slot's note as it was: the note
/// names the record that first carried the value, and a restatement that a fallen link lost does
/// not make a value that had reached the peer ours to send again, over what the peer wrote after
/// it.
template <class Adapter, class IsInitial>
void noteValueWritten(Adapter& adapter, AttributeId id, IsInitial const& isInitial, bool isNews) {
  if (!notesWrites(adapter)) return;
  bool const restates = NboAttrLog::restates(adapter, isInitial, isNews) &&
                        !(adapter.slotNotes() && adapter.slotNotes()->owes(id));
  if (restates) return;
  auto const& out = *adapter.nboAttrLogOut();
  adapter.slotNotesIs().note(id, out.recordNumber(), forgettableUpTo(adapter));
}
template <class Adapter, class Key>
void noteWritten(Adapter& adapter, AttributeId id, Key const& key) {
  if (!notesWrites(adapter)) return;
  MemberKey kept{KeptKey<Key>(key)};
  SlotNotes const* const notes = adapter.slotNotes();
  bool const isNews = isMemberNews(adapter, id, kept);
  bool const restates =
      NboAttrLog::restates(adapter, neverInitial, isNews) && !(notes && notes->owes(id, kept));
  if (restates) return;
  auto const& out = *adapter.nboAttrLogOut();
  adapter.slotNotesIs().note(id, std::move(kept), out.recordNumber(), forgettableUpTo(adapter));
}

/// For a value, or a member, that names an entity whose id the peer has released: whether the
/// peer may have dropped our record of it. Where we arbitrate, the value is ours, and goes again
/// whatever became of it. Where the peer does, it may be the peer's own, which the peer changed
/// before it released the id, or sends again under a new id. Our own is still unacknowledged:
/// the peer acknowledges, before its release, what it had received. That one goes again as the
/// write that it is, owed until it does (`WriteGate::oweAfterRelease`): the peer's next
/// acknowledgement covers the dropped record, and no other note of the write is left.
template <class Adapter>
bool isOursToSendAgain(Adapter const& adapter, AttributeId id) {
  return !adapter.hasUnifiedEntityId() || isHeldOff(adapter, id);
}
template <class Adapter, class Key>
bool isOursToSendAgain(Adapter const& adapter, AttributeId id, Key const& key) {
  return !adapter.hasUnifiedEntityId() || isHeldOff(adapter, id, key);
}

/// Whether the end of a pass that the peer sends of collection `id` leaves the member with `key`
/// alone, though the pass did not bring it: our last write of it had not been acknowledged when
/// the pass began, so the pass may have left before the peer applied it. The peer has applied it
/// since, or will, and then holds what we hold, or sends what it wrote over it as a change.
template <class Adapter, class Key>
bool sparesFromPass(Adapter const& adapter, AttributeId id, Key const& key) {
  if (!adapter.hasUnifiedEntityId()) return false;
  SlotNotes const* const notes = adapter.slotNotes();
  std::uint64_t const began =
      adapter.openPassAck().value_or(adapter.nboAttrLogOut()->arbiter().acknowledged());
  KeptKey<Key> const& kept = key;
  return (notes && notes->numberOf(id, MemberKey(kept)) > began) ||
         (adapter.flowOut() && adapter.flowOut()->owes(id, kept));
}

}  // namespace Kiv::NboAttrLog
