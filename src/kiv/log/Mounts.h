// The pairing of roots by name: what each end publishes and mirrors, and the requests and mounts
// that join the two.
#pragma once

#include <kiv/log/Demuxer.h>
#include <kiv/log/Link.h>

#include <map>
#include <set>
#include <vector>

namespace Kiv::NboAttrLog {

class Mounts {
 public:
  explicit Mounts(Demuxer& demuxer) : demuxer_(demuxer) {}

  void publish(String8 const& name, Ptr<Entity> const& entity, Access access);
  void mirror(String8 const& name, Ptr<Entity> const& entity);

  bool hasWork() const { return !unasked_.empty() || (!granted_.empty() && !moreRequestsFollow_); }
  /// Asks for new mirrors, and mounts what the peer has asked for.
  void work();

  /// Acts on the peer's request for a root, or on its mount of one. Each raises if it is bad.
  void receiveRequest(In& in);
  void receiveMount(In& in);
  /// Answers the peer's question of how many of its records this end received on a fallen link.
  void receiveCountRequest(In& in);
  /// Tells the reactors if a sync mode has made the mirror with `id` complete.
  void syncModeReceived(EntityId id);

  bool isComplete(String8 const& name) const;
  /// How many of the peer's requests wait for a name that this end does not publish.
  std::size_t waitingRequests() const { return waitingRequests_; }
  /// Whether a request on this link named the lineage `token`, or one that it stood for: one of
  /// ours, which this end kept as the downstream end, or one of the peer's, which names what this
  /// end kept as the upstream end.
  bool ourRequestNamed(std::uint64_t token) const;
  bool peersRequestNamed(std::uint64_t token) const;
  /// The lineages that our requests on this link named, or the peer's, with their predecessors.
  std::vector<std::uint64_t> namedLineages(bool ours) const;
  void notifieeIs(Ptr<Link::Notifiee> const& notifiee);
  void notifieeDel(Ptr<Link::Notifiee> const& notifiee);

  /// The names of the roots that this end publishes and that the peer has mounted.
  std::vector<String8> mountedPublished() const;

  /// Lets go of the roots.
  void clear();

 private:
  /// Whether `named` holds the lineage `token` of this end's, upstream or not, or one that it
  /// stood for.
  static bool standsForNamed(std::uint64_t token, std::vector<std::uint64_t> const& named,
                             bool isUpstream);

  struct Root {
    Ptr<LoggedEntity> entity;
    Access access;
    bool isMounted = false;
    /// For a mirror, the lineage that its request named; for a published root, the link that the
    /// peer's request named. See `Resumption`.
    std::uint64_t token = 0;
  };
  using Roots = std::map<String8, Root>;

  void add(Roots& roots, String8 const& name, Ptr<Entity> const& entity, Access access) const;
  void lineageNamed(std::uint64_t token, bool ours);
  void mount(String8 const& name, Root& root);
  void awaitRootsThePeerHadMounted();
  /// Before our first request: asks the peer for its count of each fallen link on which this end
  /// keeps a note of a write, so that every count has come before anything that the peer sends of
  /// its roots.
  void askCounts();
  /// Writes what the count `received` of the link `token` covers and this end dropped.
  void writeDroppedOn(std::uint64_t token, std::uint64_t received) const;

  Demuxer& demuxer_;
  Roots published_;
  Roots mirrored_;
  /// Mirrors that the peer has not been asked for yet.
  std::vector<String8> unasked_;
  /// Every name that the peer has asked for, with the token that its request gave.
  std::map<String8, std::uint64_t> requested_;
  /// How many of those names this end does not publish.
  std::size_t waitingRequests_ = 0;
  /// Names that are both asked for and published, but not mounted yet.
  std::vector<String8> granted_;
  /// Roots that are asked for together are mounted together, however the bytes are cut. Otherwise a
  /// directory could go ahead of its cell, and send the cell's children as orphans first.
  bool moreRequestsFollow_ = false;
  /// The lineages that our requests named, and the peer's, each with those that it stood for.
  std::vector<std::uint64_t> ourLineages_;
  std::vector<std::uint64_t> peersLineages_;
  /// Whether our counts have been asked for on this link.
  bool countsAsked_ = false;
  /// How many counts the peer has asked for.
  std::size_t countRequests_ = 0;
  /// Whether each mirror is complete. Unlike the roots, this outlasts the link.
  std::map<String8, bool> isComplete_;
  std::vector<Ptr<Link::Notifiee>> notifiees_;
};

}  // namespace Kiv::NboAttrLog
