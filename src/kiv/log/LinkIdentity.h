// How a link knows one adapter: whose id it has, whether the peer has heard of it, and in what
// role.
#pragma once

#include <cstdint>

namespace Kiv::NboAttrLog {

/// The link's view of an adapter's id, which the adapter keeps from the moment it has one until it
/// leaves the link. The id itself is the adapter's; this says what the two ends know of it. It
/// changes only through the operations below, each of which is a step of the link's own.
class LinkIdentity {
 public:
  /// How the peer came to know the entity.
  enum class Role : std::uint8_t { unannounced, root, child, orphan };

  Role role() const { return role_; }
  bool isAnnounced() const { return role_ != Role::unannounced; }
  /// Whether the id is the peer's choice. The link then keeps the entity until the peer releases
  /// it.
  bool hasPeersId() const { return hasPeersId_; }
  /// Whether the peer knows the id, so that the adapter may write.
  bool peerKnowsId() const { return peerKnowsId_; }
  /// Whether a record may name the entity by its id: the peer knows the id, and has not perhaps
  /// dropped the announcement that goes out again.
  bool mayBeNamed() const { return peerKnowsId_ && !isAnnouncedAgain_; }
  /// Whether the id is an orphan's or lies below one. An orphan keeps its id when it comes into its
  /// owner; only a mount of it as a root replaces the id.
  bool isProvisional() const { return isProvisional_; }
  /// Whether a record has named the entity as an argument, which a later announcement cannot undo.
  bool isArgument() const { return isArgument_; }
  /// Whether nothing had touched the entity when it took an id of this end's.
  bool wasPristine() const { return wasPristine_; }
  /// Whether a record from the peer has taken the child out of its owner.
  bool wasRemovedByPeer() const { return wasRemovedByPeer_; }
  /// Whether what this end sends of the entity before its first send whole is done is news to the
  /// peer: values that a host wrote before the entity came onto the link, which ride on that send.
  bool sendsNews() const { return sendsNews_; }

  /// Whether the peer knows the entity by an id that this end issued, and so is to be told when it
  /// is given up.
  bool owesRelease() const { return isAnnounced() && !hasPeersId_ && !passesIdOn_; }
  /// Whether the peer may release the id: it issued it, and not for one of its roots.
  bool peerMayRelease() const { return hasPeersId_ && role_ != Role::root; }
  /// Whether this end announced the entity as an orphan that nothing else holds to, so that it may
  /// be announced in its real place: as its owner's child under the same id, or as a root.
  bool isReplaceable() const { return role_ == Role::orphan && !hasPeersId_ && !isArgument_; }

  /// Takes a new id of this end's issue, for an entity that `pristine` says nothing had touched.
  /// `news` says whether the peer has never had the entity from this end, so that its first send
  /// whole brings it writes (see `sendsNews`).
  void tookNewId(bool pristine, bool news) {
    wasPristine_ = pristine;
    sendsNews_ = news;
  }
  /// The first send whole is done: what is sent whole from now on restates what the peer has.
  void sentWhole() { sendsNews_ = false; }
  /// Takes an id that both ends know, which is the peer's if `isPeers`.
  void tookKnownId(bool isPeers) {
    hasPeersId_ = isPeers;
    peerKnowsId_ = true;
  }
  /// The record that tells the peer of the id is complete. An orphan's id is provisional.
  void announcedAs(Role role) {
    role_ = role;
    isProvisional_ = role == Role::orphan;
    peerKnowsId_ = true;
    isAnnouncedAgain_ = false;
  }
  /// The announcement goes out again, since the peer may have dropped it: until it has gone, what
  /// names the entity waits for it, or the peer would drop that too.
  void announcesAgain() { isAnnouncedAgain_ = true; }
  /// The same for a child of the adapter that `owner` describes, whose id is provisional with the
  /// owner's. Returns whether the child had not been announced before.
  bool announcedAsChildOf(LinkIdentity const& owner) {
    bool const isNew = !isAnnounced();
    announcedAs(Role::child);
    isProvisional_ = owner.isProvisional_;
    return isNew;
  }
  void namedAsArgument() { isArgument_ = true; }
  /// The id passes to another entity, which the peer announced under it to take this one's place:
  /// the peer holds that one by the id, and is not to be told to give it up when this one leaves.
  void passesIdOn() { passesIdOn_ = true; }
  void removedByPeer() { wasRemovedByPeer_ = true; }
  /// The adapter leaves the link, and the id is given up. Whether the entity was pristine stays,
  /// until it takes a new id.
  void released() {
    bool const pristine = wasPristine_;
    *this = {};
    wasPristine_ = pristine;
  }

 private:
  Role role_ = Role::unannounced;
  bool hasPeersId_ = false;
  bool peerKnowsId_ = false;
  bool isProvisional_ = false;
  bool isArgument_ = false;
  bool wasPristine_ = false;
  bool wasRemovedByPeer_ = false;
  bool sendsNews_ = false;
  bool isAnnouncedAgain_ = false;
  bool passesIdOn_ = false;
};

}  // namespace Kiv::NboAttrLog
