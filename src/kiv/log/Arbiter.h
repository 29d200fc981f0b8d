// Keeps two writers of one entity equal: acknowledgements, not answers.
//
// On a link, every entity has one arbiter: the end that announced it there. A slot is one
// attribute of an entity, or one key of a collection, and making or removing a member is a write
// to the owner's slot for its key. The rule:
//
//  1. Each end counts the records that it receives on the link, other than acknowledgements:
//     applied, held off and dropped alike. The sender numbers them the same way, from 1.
//  2. Before it writes any record, an end that has received a write to an entity that it
//     arbitrates acknowledges the count it has received so far. It also does so at the end of a
//     round in which it has nothing else to write. An acknowledgement is not counted, and is
//     never acknowledged or passed on.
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
// once. Every crossing ends equal: the arbiter applies both writes, the other end only the one
// that it made, and the arbiter's acknowledgement, which comes before anything that it writes
// after it has applied ours, lets the other end take the arbiter's writes again.
#pragma once

#include <kiv/containers/String8.h>
#include <kiv/log/Wire.h>

#include <cstdint>
#include <map>
#include <utility>
#include <variant>
#include <vector>

namespace Kiv::NboAttrLog {

/// The key of one member of a collection. Names are kept as texts.
using MemberKey = std::variant<unsigned, String8>;

/// The numbers of one end's records, on one link, for the slots of one entity that the peer
/// arbitrates. A note counts until the peer acknowledges its record; the notes are forgotten as a
/// whole once the last of them is acknowledged, so that a link whose peer keeps up keeps one or
/// two of them at a time.
class SlotNotes {
 public:
  /// Notes that record `number` wrote attribute `id`. `acknowledged` is the peer's last
  /// acknowledgement.
  void note(AttributeId id, std::uint64_t number, std::uint64_t acknowledged) {
    forgetIfCovered(acknowledged);
    last_ = number;
    for (Single& each : singles_) {
      if (each.id == id) {
        each.number = number;
        return;
      }
    }
    singles_.push_back({id, number});
  }
  /// The same for the member with `key`, which it made, changed or removed.
  void note(AttributeId id, MemberKey key, std::uint64_t number, std::uint64_t acknowledged) {
    forgetIfCovered(acknowledged);
    last_ = number;
    members_[{id, std::move(key)}] = number;
  }

  /// Whether a record of ours for the slot is still unacknowledged.
  bool isPending(AttributeId id, std::uint64_t acknowledged) const {
    if (last_ <= acknowledged) return false;
    for (Single const& each : singles_) {
      if (each.id == id) return each.number > acknowledged;
    }
    return false;
  }
  bool isPending(AttributeId id, MemberKey const& key, std::uint64_t acknowledged) const {
    if (last_ <= acknowledged) return false;
    auto const found = members_.find({id, key});
    return found != members_.end() && found->second > acknowledged;
  }
  /// Whether any record of ours is still unacknowledged.
  bool anyPending(std::uint64_t acknowledged) const { return last_ > acknowledged; }
  /// How many notes are kept, acknowledged ones included.
  std::size_t size() const { return singles_.size() + members_.size(); }

 private:
  void forgetIfCovered(std::uint64_t acknowledged) {
    if (last_ > acknowledged) return;
    singles_.clear();
    members_.clear();
  }

  struct Single {
    AttributeId id;
    std::uint64_t number;
  };
  std::vector<Single> singles_;
  std::map<std::pair<AttributeId, MemberKey>, std::uint64_t> members_;
  /// The number of the latest note; 0 for none.
  std::uint64_t last_ = 0;
};

/// What one end of a link keeps to follow the rule: the counts of the records that each side has
/// written, and the peer's last acknowledgement. The notes are kept with each entity's adapter.
class Arbiter {
 public:
  /// The number of records received, other than acknowledgements.
  std::uint64_t received() const { return received_; }
  /// What the peer has acknowledged of what we sent.
  std::uint64_t acknowledged() const { return acknowledged_; }
  /// How many acknowledgements this end has written. The output numbers its other records.
  std::uint64_t acksWritten() const { return acksWritten_; }

  /// A record other than an acknowledgement has arrived. `writesOurs` says whether it is for an
  /// entity that this end arbitrates, which the peer then notes until we acknowledge it.
  void recordReceived(bool writesOurs) {
    ++received_;
    ackDue_ |= writesOurs;
  }
  /// The peer's acknowledgement of `count` records, of the `sent` that we have written. Raises if
  /// it acknowledges more than that, or less than before.
  void acknowledgementReceived(std::uint64_t count, std::uint64_t sent);

  /// Whether an acknowledgement is to go before the next record.
  bool isAckDue() const { return ackDue_; }
  /// The count to acknowledge, for an acknowledgement that is being written.
  std::uint64_t takeAck() {
    ackDue_ = false;
    ++acksWritten_;
    return received_;
  }

  /// Whether a record for the slot, of an entity that the peer arbitrates and of which we keep
  /// `notes`, crossed a write of ours and is to be held off.
  bool holdsOff(SlotNotes const& notes, AttributeId id) const {
    return notes.isPending(id, acknowledged_);
  }
  bool holdsOff(SlotNotes const& notes, AttributeId id, MemberKey const& key) const {
    return notes.isPending(id, key, acknowledged_);
  }
  /// Notes that our record `number` wrote the slot, of an entity that the peer arbitrates.
  void wrote(SlotNotes& notes, AttributeId id, std::uint64_t number) const {
    notes.note(id, number, acknowledged_);
  }
  void wrote(SlotNotes& notes, AttributeId id, MemberKey key, std::uint64_t number) const {
    notes.note(id, std::move(key), number, acknowledged_);
  }

 private:
  std::uint64_t received_ = 0;
  std::uint64_t acknowledged_ = 0;
  std::uint64_t acksWritten_ = 0;
  bool ackDue_ = false;
};

}  // namespace Kiv::NboAttrLog
