// Keeps two ends equal when a change crosses with a copy.
//
// Where both ends write, what arrives is a change or a copy. A copy is sent again rather than
// because it changed: an entity sent whole, at first and on every resynchronization, the references
// sent again after an orphan is adopted, a group's values after a member's presence, and the
// arguments that restate a present child. A copy may be older than a change of ours that is on its
// way, and applying both would leave each end with the other's value. So the sender says which
// records are copies, and the receiver lets none of them undo what it wrote itself.
#pragma once

#include <kiv/log/FlowOut.h>

#include <memory>
#include <set>
#include <utility>
#include <variant>
#include <vector>

namespace Kiv::NboAttrLog {

/// What one end remembers of its own changes to an entity on one link, whoever announced it.
class Authorship {
 public:
  using Key = std::variant<unsigned, String8>;

  void writtenHere(AttributeId id) { ours_ |= attributeBit(id); }
  /// Only the end that did not announce the entity receives its passes, which may cross any number
  /// of changes of ours. The announcer receives copies of single members, which the peer passes on
  /// from another link, and keeps only as many keys as it can afford.
  void writtenHere(AttributeId id, Key key, bool receivesPasses);
  /// This end has passed on to the peer a copy that it received on another link. Until the peer
  /// has it, what the peer sends of the value as a copy is older, and must not undo it either.
  /// Which values are held so, `AttrCodec::isHeldWhenPassedOn` says.
  void relayedHere(AttributeId id) { relayed_ |= attributeBit(id); }
  void relayedHere(AttributeId id, Key key);

  /// This end has sent the peer a copy of the member, and receives the peer's passes of the
  /// collection. The peer's next pass may have left before the copy arrived, and lack the member,
  /// while the peer takes the copy: the end of that pass must not sweep the member away here.
  void copiedOut(AttributeId id, Key key);
  /// Whether this end has sent a copy of the member since the last end of the peer's pass.
  bool crossesPass(AttributeId id, Key key) const {
    return (copiedOut_ & attributeBit(id)) != 0 && sets_ &&
           sets_->copied.contains({id, std::move(key)});
  }

  /// The next value, or the next full pass, of each of these is a copy. Raises if this end has
  /// changed more members of one than it can tell any longer.
  void expectCopies(AttributeMask attributes);
  /// The next member of each of these collections that arrives whole, or its removal, is a copy.
  void expectMemberCopies(AttributeMask collections) { memberCopies_ |= collections; }

  /// What a member that has arrived whole, or its removal, may do.
  struct Arrival {
    /// Whether it is a copy, which goes on to other links as a copy too.
    bool isCopy;
    /// Whether it may be older than our own change of the member, and must not undo it.
    bool isContested;
  };
  /// Uses up the notice of a member's copy.
  Arrival memberArrived(AttributeId id, Key key);

  /// Whether what arrives now for the attribute, or for its member, may be older than our change.
  bool isContested(AttributeId id) const {
    return ((ours_ | relayed_) & (copies_ | memberCopies_) & attributeBit(id)) != 0;
  }
  bool isContested(AttributeId id, Key key) const {
    if (!isCopy(id)) return false;
    std::pair<AttributeId, Key> const member{id, std::move(key)};
    return (isOurs(id) && keys_ && keys_->contains(member)) ||
           ((relayed_ & attributeBit(id)) != 0 && sets_ && sets_->relayed.contains(member));
  }
  /// Whether what arrives next for the attribute is a copy.
  bool isCopy(AttributeId id) const { return ((copies_ | memberCopies_) & attributeBit(id)) != 0; }
  /// Whether this end made the attribute's last change.
  bool isOurs(AttributeId id) const { return (ours_ & attributeBit(id)) != 0; }
  /// The same for a member, as far as this end keeps its keys.
  bool isOurs(AttributeId id, Key key) const {
    return isOurs(id) && keys_ && keys_->contains({id, std::move(key)});
  }
  /// For an argument that an announcement of a present child restates, which is always a copy:
  /// whether it may be older than what this end wrote or passed on, as for a single value.
  bool keepsOwnArgument(AttributeId id) const {
    return ((ours_ | relayed_) & attributeBit(id)) != 0;
  }

  /// A record for another entity has changed our value, and the result goes to the peer. It may
  /// cross with the peer's own next value, which must then be confirmed.
  void disturbed(AttributeId id) { disturbed_ |= attributeBit(id); }
  bool isDisturbed(AttributeId id) const { return (disturbed_ & attributeBit(id)) != 0; }
  /// Whether what arrives now for the attribute is a plain change: neither a copy nor the answer to
  /// a disturbed value, so that there is nothing to weigh.
  bool isPlainChange(AttributeId id) const {
    return ((copies_ | memberCopies_ | disturbed_) & attributeBit(id)) == 0;
  }

  /// What this end has written or passed on: the single values and the collections, and the
  /// members.
  struct Claims {
    AttributeMask attributes = 0;
    std::vector<std::pair<AttributeId, Key>> members;
  };
  Claims claims() const;
  /// The entity is made anew from the peer's answer, in place of one that this end took out, and
  /// these attributes are those that the one taken out claimed. What this end sent of that one
  /// after the removal may have reached the peer's entity after its answer left, and never ours.
  /// So once the peer's copy of each has arrived, this end sends it back, as a copy, for the peer
  /// to take: a single value, which is answered as a disturbed one is, or the claimed members of a
  /// collection, which the link keeps.
  void echoAfterCopies(AttributeMask attributes) {
    echoes_ = attributes;
    disturbed_ |= attributes;
  }
  /// Uses up the echo of a single value, or of a collection once its pass has arrived.
  bool takeEcho(AttributeId id) {
    if ((echoes_ & attributeBit(id)) == 0) return false;
    echoes_ &= ~attributeBit(id);
    return true;
  }

  /// A value of the attribute has arrived.
  void valueReceived(AttributeId id) {
    if ((copies_ & attributeBit(id)) == 0) changeReceived(id);
    copies_ &= ~attributeBit(id);
    disturbed_ &= ~attributeBit(id);
  }
  /// A change, not a copy, has arrived: the value is the peer's now. For a plain change that is all
  /// that `valueReceived` does.
  void changeReceived(AttributeId id) {
    ours_ &= ~attributeBit(id);
    relayed_ &= ~attributeBit(id);
  }
  /// For a record that was not applied, because it named what this end no longer knows.
  void recordDropped(AttributeId id, bool isCollection) {
    (isCollection ? memberCopies_ : copies_) &= ~attributeBit(id);
  }
  void passReceived(AttributeId id);

 private:
  AttributeMask ours_ = 0;
  AttributeMask copies_ = 0;
  AttributeMask memberCopies_ = 0;
  AttributeMask disturbed_ = 0;
  /// The collections whose first full pass has arrived.
  AttributeMask synced_ = 0;
  /// Those of which `keys_` does not hold every key that we wrote.
  AttributeMask forgotten_ = 0;
  std::unique_ptr<std::set<std::pair<AttributeId, Key>>> keys_;
  /// The attributes, and the members, whose last value this end passed on as a copy.
  AttributeMask relayed_ = 0;
  /// See `echoAfterCopies`.
  AttributeMask echoes_ = 0;
  /// See `copiedOut`.
  AttributeMask copiedOut_ = 0;
  /// The members that this end passed on, and those that it copied to the peer. Few adapters need
  /// either, so they are made on first use.
  struct MemberSets {
    std::set<std::pair<AttributeId, Key>> relayed;
    std::set<std::pair<AttributeId, Key>> copied;
  };
  std::unique_ptr<MemberSets> sets_;
  MemberSets& sets();
};

}  // namespace Kiv::NboAttrLog
