// What one end keeps of a link that fell, for the next link between the same roots.
//
// The upstream end, which publishes the roots, keeps how many records it received on the link.
// The downstream end, which mirrors them, keeps its adapters there: their notes of the writes that
// the upstream end had not acknowledged, and of every change made while no link stands. A new
// link names the old one by the upstream end's nonce on it. Its mount carries the upstream end's
// count, and the downstream end sends again every write that the count does not cover, as each
// entity comes onto the new link. See `Arbiter`.
#pragma once

#include <kiv/log/StreamAdapter.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Kiv::NboAttrLog {

/// The adapters of a link that fell: the downstream end's, and the upstream end's of the orphans
/// that it announced there, so that a new link can name each orphan by its former id. They stay
/// on their entities, switched to noting what changes, until a new link takes the entity over or
/// the lineage is let go.
class Lineage : public PtrInterface {
 public:
  Lineage(std::uint64_t token, bool isUpstream) : token_(token), isUpstream_(isUpstream) {}

  /// The upstream end's nonce on the link that fell.
  std::uint64_t token() const { return token_; }
  /// Whether it is the upstream end's. Both ends of a link may run on one thread, and name their
  /// lineages of it alike.
  bool isUpstream() const { return isUpstream_; }
  void keep(Ptr<StreamAdapter> adapter) {
    kept_.insert(adapter.get());
    adapters_.push_back(std::move(adapter));
  }
  std::vector<Ptr<StreamAdapter>> const& adapters() const { return adapters_; }
  bool isEmpty() const { return adapters_.empty() && childIds_.empty(); }
  /// The upstream end names a child by its id on the link that fell, by which a new link names the
  /// child to the peer, and finds it when the peer names it so: the peer may no longer hold it in
  /// its owner. Its adapter, which it keeps too, is found by no id.
  void childIdIs(LoggedEntity const& entity, EntityId id);
  /// The id that `entity` had as a child there, or an invalid one.
  EntityId childIdOf(LoggedEntity const& entity) const;
  /// The entity that had `id` as a child there, if it lives; or null.
  LoggedEntity* childWithId(EntityId id) const;
  /// Forgets the id of `entity`, which is dying. Whether there was one.
  bool childGone(LoggedEntity const& entity);
  /// All its adapters have come. Until then it stays, though the entity of the first may die
  /// before the next comes.
  void sealed() { isSealed_ = true; }
  bool isSealed() const { return isSealed_; }
  /// Lets go of one that a new link has taken over.
  void drop(StreamAdapter const& adapter);
  /// Whether `adapter` is one of its own.
  bool keeps(StreamAdapter const& adapter) const;
  /// A lineage keeps the roots that its end mirrored or published there: a new link takes the
  /// lineage over only from one of them, so once none lives, nothing waits for it.
  void rootIs(LoggedEntity const& root) { roots_.push_back(root.presence()); }
  /// Whether a root of it lives other than `entity`.
  bool hasRootBesides(LoggedEntity const& entity) const {
    return !isLetGo_ && std::ranges::any_of(roots_, [&](Ptr<LoggedEntity::Presence> const& each) {
      return each->entity() && each->entity() != &entity;
    });
  }
  bool isRoot(LoggedEntity const& entity) const {
    return std::ranges::any_of(
        roots_, [&](Ptr<LoggedEntity::Presence> const& each) { return each->entity() == &entity; });
  }
  /// Adds to `found` its adapters that keep their entities for it.
  void lingering(std::vector<Ptr<StreamAdapter>>& found) const;
  /// It is let go of: the entities that lingered for it go too, and those that it kept for the
  /// peer.
  void lettingGo();
  bool isLetGo() const { return isLetGo_; }
  /// The adapter of the orphan that had `id` on the link that fell, or null.
  StreamAdapter* formerOrphan(EntityId id) const;
  /// The adapter of the entity, orphan or child, that had `id` on the link that fell, or null.
  StreamAdapter* formerEntity(EntityId id) const;
  /// The lineages that the link's requests named, and those that theirs named, and so on: what
  /// the link stood for, since it may have fallen before it took all of theirs over.
  std::vector<std::uint64_t> const& predecessors() const { return predecessors_; }
  void predecessorsAre(std::vector<std::uint64_t> tokens) { predecessors_ = std::move(tokens); }
  /// By lineage, the counts that mounts on the link brought of the links that fell before it. A
  /// next link that resumes this lineage resumes those too: the link may have fallen before it had
  /// taken over all that they kept.
  std::map<std::uint64_t, std::uint64_t> const& counts() const { return counts_; }
  void countsAre(std::map<std::uint64_t, std::uint64_t> counts) { counts_ = std::move(counts); }

 private:
  /// Whether a new link may find `adapter`'s entity by its id on the link that fell. The upstream
  /// end's children are found by `childIds_`, and their adapters only note what the host writes.
  bool isNamedByItsId(StreamAdapter const& adapter) const {
    return !isUpstream_ || adapter.formerOrphanId().isValid();
  }

  std::uint64_t token_;
  bool isUpstream_;
  std::vector<std::uint64_t> predecessors_;
  std::map<std::uint64_t, std::uint64_t> counts_;
  bool isSealed_ = false;
  bool isLetGo_ = false;
  std::vector<Ptr<StreamAdapter>> adapters_;
  /// The same, to ask whether it keeps one without going through them all: a link that falls
  /// may leave many, and each asks as its entity goes.
  std::unordered_set<StreamAdapter const*> kept_;
  std::vector<Ptr<LoggedEntity::Presence>> roots_;
  std::unordered_map<LoggedEntity const*, EntityId> childIds_;
  /// By id, the presence of each entity in `childIds_`, which tells whether it is still the one.
  std::map<std::uint64_t, Ptr<LoggedEntity::Presence>> children_;
};

/// The registry of what outlives links, one for each thread: the links of one graph run on one.
class Resumption {
 public:
  /// How many lineages a thread keeps. The oldest goes, with its adapters, when another comes.
  static constexpr std::size_t mostLineages = 16;
  /// How many counts of fallen links the upstream end keeps.
  static constexpr std::size_t mostCounts = 1024;

  static void lineageIs(Ptr<Lineage> lineage);
  /// Lets go of a dormant adapter, whose entity has gone or has come onto a new link, and of its
  /// lineage once it is empty. The adapter owes no link anything from then on: it keeps no notes,
  /// and notes nothing more (see `StreamAdapter::notesHandedOver`).
  static void forget(StreamAdapter& adapter);
  /// All the adapters of `lineage` have come; lets go of it if it has none.
  static void sealed(Lineage& lineage);
  /// `entity`, which has a presence, is dying: the lineages of the upstream end forget its id, and
  /// let go of themselves once they keep nothing. Where it was the last root of a lineage of the
  /// downstream end, what lingered for that goes.
  static void entityGone(LoggedEntity const& entity);
  /// The upstream end lets go of the entity that had `id` on the fallen link of its lineage
  /// `token`: its dormant adapter there leaves it, or it dies. Where a link that resumes the
  /// lineage carried the entity too, that link's own release tells the peer the same, and the
  /// peer takes either. The peer may hold an image of it under that id still, and only a
  /// release ends that belief; so this end owes one, which every later link that names the fallen
  /// one, by its mount or by a count, names as lost (`lostReleasesOn`), and a link that has named
  /// them already names as it comes (`Demuxer::lostReleaseOwed`). Where this end keeps no count
  /// of the link, the peer takes nothing that the link brought for held, and the entity is news
  /// to it anyway.
  static void releaseOwed(std::uint64_t token, EntityId id);
  /// The same for every id that `entity`, which is dying, had on the fallen links of this end's
  /// lineages: the one that a dormant adapter of it keeps, the one that a lineage keeps of it as a
  /// child, and one that a later link took over (`formerNamesOf`). Called before its adapters let
  /// go.
  static void releasesOwedBy(LoggedEntity const& entity);
  /// The peer of the lineages that `isNamed` names has released the owner of `entity`, which this
  /// end keeps with `entity` in it: the ids that `entity` had on those links name it no more (see
  /// `StreamAdapter::ownerReleasedIs`).
  static void ownerReleased(
      LoggedEntity& entity,
      std::function<bool(std::uint64_t token, bool isUpstream)> const& isNamed);

  /// The demultiplexer whose own nonce is `nonce` is open, or has closed, having received
  /// `received` records.
  static void openIs(std::uint64_t nonce, Demuxer& demuxer);
  static void closedIs(std::uint64_t nonce, std::uint64_t received,
                       std::vector<std::uint64_t> dropped = {},
                       std::vector<EntityId> lostReleases = {});
  /// How many records the upstream end received on the link on which its nonce was `token`; 0 if
  /// it does not know the link, which then counts for nothing.
  static std::uint64_t receivedOn(std::uint64_t token);
  /// The numbers of the records that the upstream end received there and dropped, for naming an id
  /// that it had released, and that the count covers (see `Arbiter::droppedForARelease`).
  static std::vector<std::uint64_t> droppedOn(std::uint64_t token);
  /// The ids that the upstream end released on the link on which its nonce was `token`, and whose
  /// releases the peer had not acknowledged when the link fell: the peer may not have had them, and
  /// a new link names them to it again, as any record that the peer's count does not cover.
  static std::vector<EntityId> lostReleasesOn(std::uint64_t token);
  /// Whether `test` holds for a demultiplexer of this thread that is open.
  template <class Test>
  static bool anyOpen(Test const& test) {
    return firstOpen(test) != nullptr;
  }
  /// The first demultiplexer of this thread that is open and for which `test` holds, or null.
  template <class Test>
  static Demuxer* firstOpen(Test const& test) {
    for (auto const& [nonce, demuxer] : openDemuxers()) {
      if (test(*demuxer)) return demuxer;
    }
    return nullptr;
  }

  /// Whether a lineage keeps the dormant `adapter`, and a root of it lives besides its entity,
  /// from which a new link may take the lineage over.
  static bool mayBeResumed(StreamAdapter const& adapter);
  /// The dormant adapters that keep their entities until a link takes their lineages over.
  static std::vector<Ptr<StreamAdapter>> lingering();
  /// The dormant adapters that owe the next link their entities whole, upstream, or what they
  /// noted.
  static std::vector<Ptr<StreamAdapter>> owing();
  /// Whether a lineage keeps the dormant `adapter` still. One that none keeps any more has handed
  /// over what it kept to the link that took its entity over, and owes no link anything.
  static bool isKept(StreamAdapter const& adapter);
  /// Whether a lineage that is not let go of keeps `adapter`, so that a new link may still find
  /// its entity by its id on the link that fell.
  static bool keepsForANewLink(StreamAdapter const& adapter);
  /// Whether the lineage that keeps the dormant `adapter` has its entity for a root.
  static bool keepsAsRoot(StreamAdapter const& adapter);
  /// Whether the lineage that keeps the dormant `adapter` is the upstream end's.
  static bool keptUpstream(StreamAdapter const& adapter);
  /// The token of the lineage that has an adapter of `entity`, or 0.
  static std::uint64_t tokenOf(LoggedEntity& entity);
  /// Whether this thread keeps the lineage `token` of the upstream end, or of the downstream one.
  static bool hasLineage(std::uint64_t token, bool isUpstream);
  /// The tokens of `named`, each with the predecessors of its lineage of this end's.
  static std::vector<std::uint64_t> withPredecessors(std::vector<std::uint64_t> named,
                                                     bool isUpstream);
  /// Whether `isNamed` holds for this end's lineage `token` or for one that it stood for: a later
  /// link that resumed a lineage that a request names stands for it too.
  template <class IsNamed>
  static bool standsForNamed(std::uint64_t token, bool isUpstream, IsNamed const& isNamed) {
    return token != 0 && std::ranges::any_of(withPredecessors({token}, isUpstream), isNamed);
  }
  /// The counts that this end's downstream lineage `token` knows of earlier links, and those
  /// that the lineages so named know in turn; the nearer lineage's first.
  static std::map<std::uint64_t, std::uint64_t> countsKnownBy(std::uint64_t token);
  /// The tokens of the downstream end's lineages that keep a note of a write, or an adapter that
  /// may still note one, the latest first: what the peer's count of those links does not cover
  /// goes again.
  static std::vector<std::uint64_t> downstreamTokensThatMayNote();
  /// The dormant adapters of this end's downstream lineage `token`.
  static std::vector<Ptr<StreamAdapter>> dormantOf(std::uint64_t token);
  /// The dormant adapter of that lineage whose entity was an orphan under `id`, or null.
  static Ptr<StreamAdapter> formerOrphan(std::uint64_t token, bool isUpstream, EntityId id);
  /// The dormant adapter of that lineage whose entity had `id`, orphan or child, or null.
  static Ptr<StreamAdapter> formerEntity(std::uint64_t token, bool isUpstream, EntityId id);
  /// For `entity`, as it comes onto a link of the upstream end: each lineage of that end for which
  /// `isNamed` holds and in which it was a child, the latest first, with its id there.
  template <class IsNamed>
  static std::vector<std::pair<std::uint64_t, EntityId>> formerChildIdsOf(
      LoggedEntity const& entity, IsNamed const& isNamed) {
    std::vector<std::pair<std::uint64_t, EntityId>> ids;
    for (Lineage const* lineage : upstreamLineages()) {
      EntityId const id = lineage->childIdOf(entity);
      if (id.isValid() && isNamed(lineage->token())) ids.emplace_back(lineage->token(), id);
    }
    return ids;
  }
  /// The ids that `entity` had on fallen links whose adapters of it a new link took over, with
  /// their lineages, the latest first: the peer may not have had what named it on the new link,
  /// and names it by one of these.
  struct FormerName {
    std::uint64_t token;
    bool isUpstream;
    EntityId id;
    /// The id was this end's, which it gave the entity as its own orphan there.
    bool wasOwnOrphan;
  };
  static std::vector<FormerName> formerNamesOf(LoggedEntity const& entity);
  /// The entity that had `id` on the link of this end's lineage `token` before a new link took its
  /// adapter over, if it lives; or null.
  static LoggedEntity* formerlyNamed(std::uint64_t token, bool isUpstream, EntityId id);
  /// The entity that had `id` as a child on the link of the upstream end's lineage `token`, or
  /// null.
  static LoggedEntity* formerChildWithId(std::uint64_t token, EntityId id);
  /// The names of the roots that the upstream end published on the link on which its nonce was
  /// `token`, and that the peer had mounted there; as many links as the lineages kept.
  static void mountedRootsWere(std::uint64_t token, std::vector<String8> names);
  static std::vector<String8> mountedRootsOn(std::uint64_t token);

 private:
  static std::map<std::uint64_t, Demuxer*> const& openDemuxers();
  static void nameKept(Lineage const& lineage, LoggedEntity const& entity, EntityId id,
                       bool wasOwnOrphan);
  static std::vector<Lineage const*> upstreamLineages();
};

}  // namespace Kiv::NboAttrLog
