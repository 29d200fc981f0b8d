// One end of an attribute log, without its socket: which id stands for which entity, where each
// record goes, and who sends next. Demuxer.cpp has the ids, DemuxerTurns.cpp the flow-outs, and
// LinkRecords.cpp, with the rest of the link's own records, the incoming orphans and releases.
#pragma once

#include <kiv/containers/Scoped.h>
#include <kiv/log/FlowIn.h>
#include <kiv/log/FlowOutQueue.h>
#include <kiv/log/StreamAdapter.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace Kiv::NboAttrLog {

class Demuxer : public PtrInterface {
 public:
  enum DemuxState : std::uint32_t { stateGreeting = 0, stateOpen = 1, stateClosed = 2 };

  /// What becomes of an owner's present child when the peer announces one under its name.
  enum class ChildFate {
    /// It is the announced one, or there is none.
    stays,
    /// The announced one is another entity.
    isReplaced,
    /// The announcement names an id that this end has released, and is to be dropped.
    isOutdated,
    /// The id is that of a child that this end has removed, which the peer keeps. The new child
    /// takes the id over.
    isRenewed,
  };

  /// Marks the scope in which a received record is applied.
  class Applying : Scoped<unsigned*> {
   public:
    explicit Applying(Demuxer* demuxer);
  };

  /// Whether the change being made is what a record of a link that resumes the lineage `token`
  /// causes by itself: the peer has it, and a dormant adapter of that lineage notes nothing of it.
  static bool isResumingFrom(std::uint64_t token);
  /// The open link that resumes this end's lineage `token`, of the upstream end or the
  /// downstream one, and the count of this end's records that the peer received on the link that
  /// fell: the upstream end has none, since it sends anew all that it sends again.
  struct Resuming {
    Demuxer* demuxer;
    std::uint64_t received;
  };
  static Resuming resuming(std::uint64_t token, bool isUpstream);
  /// This link has taken over what it resumes: the entities that lingered for a link to take
  /// their lineages over let go, and come onto this one if they owe it what was noted of them.
  void lingeringTakenOver();
  /// A root's first transfer on this link is in, sent or received. An orphan of which a fallen
  /// link that this one resumes noted what no count covers comes onto the link only from now on:
  /// what the transfers bring, both ends' orphans among them, is on it by then, and an orphan that
  /// either end announced before would cross the other's in the transfer.
  void transferIsIn();
  bool isTransferIn() const { return transferIn_; }
  /// `adapter`, dormant, owes this link, which resumes its lineage, its entity whole, or what it
  /// noted: it goes at the next turn, outside the host's change that made it owed.
  void owesWholeSoon(StreamAdapter& adapter) {
    if (owingWhole_.empty() || owingWhole_.back() != &adapter) owingWhole_.emplace_back(&adapter);
  }
  /// Where this link lets this end write and resumes the lineage `token` of that side, the count
  /// of it that covers what this end wrote there: 0 upstream, where the link restates the entity
  /// whole. Else none.
  std::optional<std::uint64_t> resumedCount(std::uint64_t token, bool isUpstream) const;
  /// `child`, which `owner`'s collection holds here, is on this link as the peer's orphan: the peer
  /// took it out of the owner after it had it there, since a child can only be made in its owner.
  /// So this end does not announce it there again, and at the next turn takes it out as the peer's
  /// change, unless it has left the owner or the link by then. Where the peer holds the child says
  /// that only while the peer's image of the owner held it: once that image has left its place by a
  /// change that both ends know of, the child's ids no longer join the peer's orphan to it (see
  /// `peersOwnerIsGone`), and nothing here is read as the peer's write.
  void leavesItsOwnerSoon(StreamAdapter& owner, LoggedEntity& child) {
    leavingOwners_.emplace_back(&owner, &child);
  }
  /// The peer has released its image of the entity of `owner`, which lives on here with its
  /// children, by a release that arrived on this link, or, where `owner` is dormant, that a later
  /// link named as lost there. The peer's image of each child that `owner` held, if it lives on,
  /// lies in no owner from then on, without a write of the owner's slot for it: the peer's orphan
  /// of it is no removal, and no later link takes the two for one. So the child's ids on the
  /// lineages that `stoodFor` names end (see `StreamAdapter::ownerReleasedIs`). Only a release ends
  /// them: where our host took the owner out of its place, the peer's image of it either died
  /// there, and its release follows, or lives on with the children in it, and a removal of one
  /// there is the peer's write.
  void peersOwnerIsGone(StreamAdapter& owner,
                        std::function<bool(std::uint64_t token, bool isUpstream)> const& stoodFor);
  /// Whether this end takes an orphan that the peer announces by an id of a fallen link for the
  /// entity that it held there, rather than stay that entity's arbiter and announce it itself, as
  /// the end that only publishes on the link does (see `createOrphan`). Only such an end reads
  /// where the peer holds a child that lies in an owner here (see `leavesItsOwnerSoon`).
  bool takesPeersOrphans() const;
  /// `adapter`'s entity lingers until the peer acknowledges what went of it; see
  /// `StreamAdapter::flowOutEnded`.
  void lingersUntilAcknowledged(StreamAdapter& adapter) { lingering_.emplace_back(&adapter); }
  /// The peer has acknowledged records: the entities that lingered for them may go.
  void acknowledgementArrived();
  /// This end has given `adapter` an id of its own, and sends its entity whole. Upstream, what a
  /// dormant adapter of it noted goes with that, if this link stands for the one that fell, even
  /// where the requests name that link's lineage only later.
  void markSentWhole(StreamAdapter const& adapter) const;
  /// Announces `entity`, which nothing here owns, as an orphan whose peer may write it as the peer
  /// of `like` could.
  void announceOrphanLike(LoggedEntity& entity, StreamAdapter const& like);
  /// Whether this link resumes the lineage `token`, and applies a record's own change. It does so
  /// from its request that named the lineage on: what the peer sends here before the mount that
  /// brings the count is the peer's too.
  bool appliesResuming(std::uint64_t token) const {
    return recordDepth_ != 0 && !hostIsReacting() &&
           (resumes_.contains(token) || namedLineages_.contains(token));
  }

  /// Marks the scope in which an adapter asks for the ids that go into its attribute `id`.
  class Referring {
   public:
    Referring(StreamAdapter& adapter, AttributeId id);

   private:
    friend Demuxer;

    StreamAdapter& adapter_;
    AttributeId id_;
    Ptr<Demuxer> demuxer_;
    Scoped<Referring const**> inner_;
  };

  /// `outputBytes` is the output's capacity.
  explicit Demuxer(std::size_t outputBytes);
  /// Uses a host's own output, whose reverse log becomes the input.
  explicit Demuxer(Ptr<Out> out);
  ~Demuxer() override;

  Ptr<In> const& in() const { return out_->reverseLog(); }
  Ptr<Out> const& out() const { return out_; }

  DemuxState demuxState() const { return state_; }
  /// Ends the greeting. The two ends must pass different answers, which keeps their ids apart.
  void open(bool takesUpperIds);
  /// Closes this end, and keeps the first reason. Safe anywhere: nothing is destroyed yet.
  void fail(String8 const& reason);
  String8 const& error() const { return error_; }
  /// Lets go of every adapter, and with them of the entities that were kept for the peer. Where
  /// this end mirrors, they stay on their entities as a `Lineage` for the next link. `mirrored`
  /// and `published` are the lineages that the requests on the link named, each end's with their
  /// predecessors, which the lineage stands for as the downstream or the upstream end's.
  void dismissAdapters(std::vector<std::uint64_t> mirrored = {},
                       std::vector<std::uint64_t> published = {});
  /// The two nonces of the greetings.
  void noncesAre(std::uint64_t own, std::uint64_t peers);
  std::uint64_t ownNonce() const { return ownNonce_; }
  std::uint64_t peerNonce() const { return peerNonce_; }
  /// The upstream end has told us, in its mount of a root, how many of our records it received on
  /// the link that `token` names: what the count does not cover goes again.
  void resumeIs(std::uint64_t token, std::uint64_t received) {
    resumes_[token] = received;
    counts_[token] = received;
  }
  /// This end has asked the peer for its count of the fallen link of this end's lineage `token`,
  /// which a request of ours need not name: an entity that comes onto this link through another
  /// root may have been on that link too, and what this end wrote to it there goes again by that
  /// count.
  void countAsked(std::uint64_t token) { countsAsked_.insert(token); }
  bool isCountAsked(std::uint64_t token) const { return countsAsked_.contains(token); }
  /// The peer has answered: it received `received` of our records on that link, or knows no such
  /// link if it is 0. What came onto this link before and noted a write there that the count does
  /// not cover owes it again.
  void countArrived(std::uint64_t token, std::uint64_t received);
  /// Whether a count of the lineage `token` may still come, by a mount or an answer: what an entity
  /// noted there waits for it.
  bool awaitsCount(std::uint64_t token) const {
    return !counts_.contains(token) &&
           (namedLineages_.contains(token) || countsAsked_.contains(token));
  }
  /// The peer released `id` on the fallen link of this end's lineage `token`, and that link fell
  /// before it had our acknowledgement of the release: where we did not have it, our dormant
  /// adapters of the entity still take the peer for a holder of its image. It holds none, as
  /// though the release had arrived there: neither under that id, nor under one of a link that
  /// the fallen one stood for; nor does it hold the entity's children there in it (see
  /// `peersOwnerIsGone`). The entity is news to it on this link.
  void releaseLostWith(std::uint64_t token, EntityId id);
  /// The releases of ours on this link that the peer may not have had: those that its last
  /// acknowledgement does not cover, and those that wait to go out.
  std::vector<EntityId> releasesNotAcknowledged() const;
  /// This end has named to the peer, before a mount or a count of the fallen link of its lineage
  /// `token`, the releases there that the peer may not have had.
  void lostReleasesNamed(std::uint64_t token) { lostReleasesNamed_.insert(token); }
  /// This end's host has let go of the entity that had `id` on that link while no adapter of it
  /// stood here, and the peer may hold its image under that id still (see
  /// `Resumption::releaseOwed`). Where this link has named that link's lost releases already,
  /// it names this one too: at once, or after the record under way. It answers nothing.
  void lostReleaseOwed(std::uint64_t token, EntityId id);
  /// Whether this link has a count of the fallen link `token`, by a mount or an answer.
  bool hasCountOf(std::uint64_t token) const { return counts_.contains(token); }
  /// A record for `id` has found no adapter. Out of line: a peer that keeps up never sends one.
  [[gnu::cold]] void droppedUnaddressed(EntityId id);
  /// The peer dropped our record `number` on the fallen link of the lineage `token`, which the
  /// count of its mount covers. Raises past `Bounds::mostDroppedRecords` of one link.
  void droppedIs(std::uint64_t token, std::uint64_t number);
  /// Whether the count `count` that a mount brought of the lineage `token` covers our record
  /// `number` there: it is no higher, and the peer did not drop it.
  bool covers(std::uint64_t token, std::uint64_t count, std::uint64_t number) const {
    if (number > count) return false;
    auto const dropped = resumeDropped_.find(token);
    return dropped == resumeDropped_.end() || !dropped->second.contains(number);
  }
  /// The same for a lineage that an earlier link resumed, unless this one resumes it already.
  void resumeAlsoIs(std::uint64_t token, std::uint64_t received) {
    resumes_.try_emplace(token, received);
    counts_.try_emplace(token, received);
  }
  /// This end has asked for `root`, whose mount has not come yet, or has come. Until it comes,
  /// what lies under the root is not announced by itself: its mount brings it, each entity in its
  /// place.
  void rootAwaitedIs(Entity const& root, bool awaited) {
    std::erase(awaitedRoots_, &root);
    if (awaited) awaitedRoots_.push_back(&root);
  }
  /// Whether `entity` has a dormant adapter in a lineage that this link resumes, whose note of a
  /// write of attribute `id` the peer's count there does not cover: it goes out again once the
  /// entity comes onto this link.
  bool owesAgain(LoggedEntity const& entity, AttributeId id) const;
  /// The peer says that the orphan or child which it announces next had `id` on the fallen link of
  /// the lineage `token`. The first such record that names a lineage of ours holds.
  void earlierIdIs(std::uint64_t token, bool isUpstream, EntityId id);
  /// The same, for every earlier-id record, whatever lineage it names. Raises past the bound.
  /// Those that another record has followed since are let go first: they were the announcement's
  /// that the record made, or they named an entity that the record did not make.
  void earlierIdNamed(std::uint64_t token, EntityId id);
  /// The earlier-id records that have come since the last record of another kind.
  std::size_t earlierIdsHeld() const { return namedEarlier_.size(); }
  /// An earlier id as a record names it: the fallen link's lineage, and the id there.
  using NamedEarlierId = std::pair<std::uint64_t, EntityId>;
  /// What the peer's earlier-id records named: the ids of lineages of ours, and all of them.
  struct EarlierId {
    std::uint64_t token;
    bool isUpstream;
    EntityId id;
  };
  struct EarlierIds {
    std::vector<EarlierId> ours;
    std::vector<NamedEarlierId> named;
  };
  /// Takes the earlier ids that came just before the record that is being read, which announces
  /// an orphan or a child; none if another record came between.
  EarlierIds takeEarlierIds();
  /// The ids that the entity of `adapter` had as a child on fallen links whose lineages a request
  /// on this link named: upstream, those that the lineages keep; downstream, that of the dormant
  /// adapter that `adapter` took over from.
  std::vector<NamedEarlierId> formerChildIdsOf(StreamAdapter const& adapter) const;
  /// Writes them before the first announcement of the child of `adapter` on the link.
  void nameEarlierIdOf(StreamAdapter& adapter);
  /// For a child that the peer announces by `earlier`, under `announced`, and that this end keeps
  /// apart from its owner: the entity that it is here, if one of those ids names an entity of the
  /// type, name and arguments of `candidate`. This end may have announced it on the link as an
  /// orphan, the two announcements crossing; it then gives way, as on any crossing, and `notes`
  /// takes what it had noted, to go again under the peer's id. Null where there is none, or where
  /// our id stands.
  Ptr<LoggedEntity> formerOfChild(EarlierIds const& earlier, LoggedEntity const& candidate,
                                  EntityId announced, std::optional<SlotNotes>& notes);
  /// Whether `present`, which stands under the key of a child of `owner` that the peer announces
  /// with the earlier ids `earlier`, is another entity than the announced one: it was the owner's
  /// child, or the peer's orphan, on a fallen link that this one resumes, and the announcement does
  /// not name its id there.
  bool heldAnotherChild(LoggedEntity const& owner, LoggedEntity const& present,
                        EarlierIds const& earlier) const;
  /// A request on the link, ours or the peer's, has named the lineage `token`, or one that it
  /// stood for. Only such a lineage is one that both ends know the link to resume, and by which
  /// an earlier id names an entity to the peer.
  void lineageNamed(std::uint64_t token) { namedLineages_.insert(token); }
  /// Whether such a request named this end's lineage `token`, or one that it stood for: a later
  /// link that resumed a lineage named stood for it too. `isUpstream` says which end's it is.
  bool namesLineage(std::uint64_t token, bool isUpstream) const;
  /// Whether this link resumes the lineage that keeps the dormant adapter `dormant`.
  bool resumesLineageOf(StreamAdapter const& dormant) const;
  /// Whether `root`, which the peer has not mounted on this link, was mounted on a link that fell
  /// and that this one resumes, as this end published it there.
  bool wasMountedOnResumedLink(Entity const& root) const;
  /// The roots that this end publishes, that the peer had mounted on a link that fell and that this
  /// one resumes, and that it has not asked for again yet.
  void rootsThePeerHadMountedAre(std::vector<Entity const*> roots) {
    rootsThePeerHadMounted_ = std::move(roots);
  }
  /// This end names its orphan `ours` to the peer by `id` on the fallen link of `token`.
  void earlierIdSent(std::uint64_t token, EntityId id, EntityId ours) {
    sentEarlier_[{token, id}] = ours;
  }
  /// The earlier ids by which the peer announced `entity` as an orphan on this link, which are its
  /// own while it lives here, whatever becomes of its id on the link. Empty for any other.
  std::vector<NamedEarlierId> earlierIdsNamedFor(LoggedEntity const& entity) const;
  /// For each fallen link on which `entity` was an orphan, the link's lineage, whether this end
  /// was its upstream end, and the entity's id there, for the peer to find its own of the entity
  /// by.
  struct EarlierIdOf {
    std::uint64_t token;
    bool isUpstream;
    EntityId id;
  };
  static std::vector<EarlierIdOf> earlierIdsOf(LoggedEntity const& entity);
  /// `adapter` has come onto this link. If its entity has a dormant adapter of a lineage that the
  /// link resumes, what that one noted and the count does not cover is owed again. Returns whether
  /// it had one that the peer held an image for.
  bool resumeInto(StreamAdapter& adapter);
  /// The mount that resumes lineage `token` has brought its count. What came onto this link
  /// before it and still keeps a dormant adapter there owes again what that one noted and the
  /// count does not cover, as if it came now: the peer may announce an orphan before it mounts the
  /// root that the request for the lineage asked for.
  void resumeWhatCameFirst(std::uint64_t token);
  /// The part of `resumeInto` for an entity whose id the peer released while we had writes to it
  /// that it had not acknowledged.
  void oweWhatWasReleased(StreamAdapter& adapter);
  /// Keeps `notes`, which the adapter of `entity`, with `flags`, had as the peer released its id.
  void keepReleasedNotes(LoggedEntity& entity, SlotNotes const& notes,
                         StreamAdapter::Kiv_BitSet flags);
  /// This end gives way where the peer's announcement of an orphan crossed ours: `crossed` leaves
  /// the link, and the children under it too. The peer dropped all that came under our ids for
  /// them, so what they hold of our writes goes again with each one's next adapter here, as for a
  /// released id; `crossed`'s own the caller sends again.
  void giveWay(StreamAdapter& crossed);
  /// `child` leaves the link as its owner does: see `giveWay`.
  void childLeaves(StreamAdapter const& child);
  /// `adapter`'s entity comes onto the link again after this end gave way on a crossing, and a
  /// stand-in noted what changed meanwhile: it is owed. Whether there was one.
  bool takeOverStandIn(StreamAdapter& adapter);
  /// Upstream, the part of `resumeInto` for the adapters that the entity had as a child on fallen
  /// links that this one resumes: it lets go of them.
  void forgetFormerChild(StreamAdapter const& adapter) const;
  /// The part of `resumeInto` for the dormant adapters of the entity on fallen links that this one
  /// resumes: this link has the entity now, and they keep it for the peer no more.
  void keptForThePeerTakenOver(StreamAdapter const& adapter) const;
  /// The part of `resumeInto` for the entity's dormant adapter.
  bool resumeFromDormant(StreamAdapter& adapter);

  /// The adapter with `id`, or null.
  StreamAdapter* reactor(EntityId const& id) const { return adapters_[id]; }
  /// The adapter that a reference under `id` names: the one under the id, or, where the peer's
  /// announcement of an orphan crossed ours and ours stands, ours.
  StreamAdapter* referent(EntityId const& id) const {
    if (StreamAdapter* const adapter = reactor(id)) return adapter;
    auto const alias = aliases_.find(id);
    return alias == aliases_.end() ? nullptr : reactor(alias->second);
  }
  std::uint32_t reactors() const { return adapters_.count(); }
  /// Holds `adapter` under its id.
  void reactorIs(StreamAdapter& adapter);
  /// Forgets the adapter with `id`. If this end announced the id, the peer is told to do the same.
  Ptr<StreamAdapter> reactorDel(EntityId id);

  EntityId newEntityId();
  /// Raises unless the peer may give `id` to a new entity.
  void checkIdIsFree(EntityId id) const;
  /// Whether `id` is from the half of the ids that this end issues.
  bool isOwnHalf(EntityId id) const { return ((id.value() ^ firstId_.value()) >> 63) == 0; }
  /// Whether `id` is one that this end has issued.
  bool hasIssued(EntityId id) const {
    return !(id < firstId_) && id < nextId_ && (id.value() - firstId_.value()) % 2 == 0;
  }
  /// Whether `id` is one that this end issued and has released.
  bool hasReleased(EntityId id) const { return hasIssued(id) && !reactor(id); }
  /// The peer announced an entity under `id` whose arguments name an id that this end released, so
  /// this end did not make it. What the peer names by that id is dropped as if it named a released
  /// one, and needs no answer: once the release reaches the peer, it announces the entity again and
  /// sends what names it.
  /// Raises once the peer has so many of them; see `Bounds::mostUnbornIds`.
  void dropUnborn(EntityId id);
  /// Whether the peer announced `id` with arguments that named an id that this end released.
  bool hasDroppedUnborn(EntityId id) const { return unborn_.contains(id); }
  /// Whether a reference under `id` names what this end has let go of: an id of its own that it
  /// released, one that it dropped as unborn, or the peer's id of an orphan whose announcement
  /// crossed ours, which we have released since.
  bool namesReleased(EntityId id) const {
    if (hasReleased(id) || hasDroppedUnborn(id)) return true;
    auto const alias = aliases_.find(id);
    return alias != aliases_.end() && hasReleased(alias->second);
  }
  std::size_t unbornIds() const { return unborn_.size(); }
  /// A record of the peer's has named `id`, which is then no orphan that nothing refers to.
  void referredTo(EntityId id) {
    if (!unreferred_.empty()) unreferred_.erase(id);
  }
  /// The orphans that the peer announced and that no record of its own has named since.
  std::size_t unreferredOrphans() const { return unreferred_.size(); }
  /// Every adapter of this link sends again what names `target`; see the adapter's operation.
  void oweReferencesTo(Entity const& target);
  /// See `LoggedEntity::entityId`. The result is no id while the entity has none.
  EntityId entityIdOf(LoggedEntity& entity, bool isArgument, bool mayAnnounce);
  /// Clears the way for `entity` to be announced as a root or a child. If it has been announced as
  /// an orphan, that id is withdrawn, and what named it is sent again. Raises if the peer cannot be
  /// made to follow.
  void prepareToAnnounce(LoggedEntity& entity, StreamAdapter::Role role);

  /// Makes every reference to `from` on the link refer to `to`, as received changes.
  void retargetReferences(Entity const& from, Ptr<Entity> const& to);
  /// Hands a record to the adapter of its entity, if there is one. Raises if it is bad. Inline,
  /// below, so that the loop that reads a record goes straight to its adapter.
  inline void deliver(MsgHeader const& header);
  /// Acts on the link's record of an orphan that the peer announces, or of an id that it releases.
  /// Each raises if it is bad.
  void receiveOrphan();
  void receiveRelease();
  /// The peer has released its id of the entity of `released`, which lives on here: it holds no
  /// image of it any more, under this link's id or under one of a fallen link that this one stands
  /// for. The dormant adapters of those links learn it too, so that the entity is news to the peer
  /// when this end announces it again, on this link or on one that resumes it.
  void peerLetGoOf(StreamAdapter& released) const;
  /// Where this end mirrors, marks each dormant adapter of `entity` whose lineage `stoodFor`
  /// names as one whose peer holds no image of the entity any more.
  void peerHoldsNoImageOf(LoggedEntity const& entity,
                          std::function<bool(std::uint64_t token)> const& stoodFor) const;
  /// The peer's orphan record that this end has just received names an entity whose announcement
  /// of ours stands: what it carried, this end did not take.
  void keptOwnOver();
  /// Only a peer that may write to something has a reason to create entities.
  void acceptOrphans() { acceptsOrphans_ = true; }
  /// A root on the link may be written at both ends. Until one is, this end may write none of the
  /// orphans that the peer announces.
  void sharedWritingIs() {
    sharedWriting_ = true;
    out_->arbiter().sharedIs();
  }
  /// `existing` may be null. Raises if `id` belongs to some other entity.
  ChildFate checkEphemeralEntityDeletion(LoggedEntity* existing, EntityId const& id,
                                         Name const& name) const;

  bool isApplying() const { return recordDepth_ != 0; }
  /// Whether the hook that is running reports a change that a reactor made in answer to the record.
  /// `walkDepth` is that of the walk that runs the hook.
  bool hostIsReacting(unsigned walkDepth = ObservedEntity::walkDepth()) const {
    return recordDepth_ != 0 && walkDepth > recordDepth_;
  }

  FlowIns& flowIns() { return flowIns_; }
  Ptr<FlowIn> flowIn(EntityId const& id) const { return flowIns_.find(id); }
  Ptr<FlowIn> flowInIs(EntityId const& id) { return flowIns_.findOrAdd(id); }
  void flowInDel(EntityId const& id) { flowIns_.erase(id); }

  std::uint64_t unknownEnums() const { return unknownEnums_; }
  void unknownEnumsInc(unsigned count) { unknownEnums_ += count; }

  /// Makes `adapter` owe its attributes from `startId` on, in the flow-out it has or in a new one.
  /// Nothing more is needed: an adapter writes to one output, so a flow-out names no connection,
  /// and every flow-out starts in the same way, in the queue of turns.
  void createFlowOut(StreamAdapter& adapter, AttributeId startId);
  /// Owes every entity that this end announced whole again.
  void resync();
  /// Owes `root`, which this end has just mounted or is sending again, whole. The peer hears when
  /// that, and all that it brings with it, has been sent.
  void beginTransfer(StreamAdapter& root);
  /// A flow-out that belonged to a whole transfer has ended.
  void transferFlowOutEnded() { --transferFlowOuts_; }
  bool hasFlowOutWork() const;
  /// Gives out turns until the output is full or nobody can get on. False if there were none.
  bool runFlowOuts();

 private:
  bool isStreamed(Entity* entity) const;
  /// Whether a fallen link that this one resumes had `entity` in a place of its own, not as an
  /// orphan: its owner's mount brings it there again.
  bool hadPlaceOnResumedLink(LoggedEntity const& entity) const;
  void releaseNowOrLater(EntityId id);
  void announceOrphan(LoggedEntity& entity);
  void createOrphan(KivType const& type);
  bool keepsOwnOnCrossing(EntityId ours, EntityId theirs) const;
  /// Calls `visit` for each child that `owner`'s entity holds and that is on this link as a child
  /// of `owner`, with its adapter here; or, where `owner` is dormant, that was a child of it on the
  /// link that fell, with its dormant adapter there.
  void forEachChildOnLinkIn(
      StreamAdapter& owner,
      std::function<void(LoggedEntity& child, StreamAdapter& held)> const& visit) const;
  /// Whether `held` is not on the link, and of the type and name of `announced`.
  bool isOfKind(LoggedEntity const* held, LoggedEntity const& announced) const;
  /// Whether `held`, which is not on the link, may be the entity that the peer announces as
  /// `announced`: of its kind, and built from the same entities, as their type tells, whether or
  /// not `held` has an adapter left. An id of a fallen link, by whichever record of it this end
  /// finds `held`, never makes up for other arguments: a descriptor of another device than the one
  /// that the announcement names is another entity.
  bool mayStandFor(LoggedEntity const* held, LoggedEntity const& announced) const;
  void announceAgainIfNaming(StreamAdapter& adapter, Entity const& released);

  std::uint64_t progress() const { return events_ + out_->records(); }
  void resendProvisionalReferences();
  bool completionIsDue() const;
  void sendCompletions();
  void takeTurn(Ptr<StreamAdapter> const& adapter);
  /// Asks for the bucket of the id that is issued a few ids after `id`. Ids are issued in order,
  /// and a copy brings them in that order, so that one comes soon; and the buckets of ids in a row
  /// lie far apart.
  void prefetchSoonAfter(EntityId id) const {
    constexpr std::uint64_t idsAhead = 8;
    adapters_.prefetchBucket(reversedHash(EntityId(id.value() + 2 * idsAhead)));
  }

  Ptr<Out> out_;
  DemuxState state_ = stateGreeting;
  String8 error_;
  HashMap<StreamAdapter, EntityId, StreamAdapter> adapters_;
  /// This end has issued the odd ids from the first of these up to, but without, the second.
  EntityId firstId_{linkEntityId.value() + 2};
  EntityId nextId_ = firstId_;
  std::deque<EntityId> releases_;
  /// See `lostReleaseOwed`: the lineages whose lost releases this link has named, and those that
  /// wait for a record under way.
  std::set<std::uint64_t> lostReleasesNamed_;
  std::deque<std::pair<std::uint64_t, EntityId>> lostReleases_;
  /// The lost releases that the peer has named on this link, each taken once (see
  /// `releaseLostWith`).
  std::set<std::pair<std::uint64_t, EntityId>> lostReleasesTaken_;
  /// See `owesWholeSoon`.
  std::vector<Ptr<StreamAdapter>> owingWhole_;
  /// See `leavesItsOwnerSoon`.
  std::vector<std::pair<Ptr<StreamAdapter>, Ptr<LoggedEntity>>> leavingOwners_;
  std::set<EntityId> unborn_;
  /// The peer's ids of orphans whose announcements crossed ours, each with ours, which stands,
  /// until the peer releases its own.
  std::map<EntityId, EntityId> aliases_;
  std::set<EntityId> unreferred_;
  FlowIns flowIns_;
  FlowOutQueue queue_;
  /// While set, what comes to be owed belongs to a whole transfer: that of a root, and whatever a
  /// turn of a flow-out that belongs to one announces.
  bool isTransferring_ = false;
  std::uint32_t transferFlowOuts_ = 0;
  /// The roots whose transfer the peer has not yet been told has ended.
  std::vector<Ptr<StreamAdapter>> completing_;
  /// Counts what may let a parked flow-out go on, besides the records that are written.
  std::uint64_t events_ = 0;
  std::uint64_t unknownEnums_ = 0;
  /// The depth of the notification walk that tells of the current record's own change: one more
  /// than the walks that were under way when it arrived. 0 while no record is applied.
  unsigned recordDepth_ = 0;
  Referring const* referring_ = nullptr;
  /// The adapter that the last record went to, while the link holds it: the records of one entity
  /// tend to come in a row.
  StreamAdapter* addressee_ = nullptr;
  bool acceptsOrphans_ = false;
  bool sharedWriting_ = false;
  /// See `transferIsIn`.
  bool transferIn_ = false;
  bool orphanWasAdopted_ = false;
  std::uint64_t ownNonce_ = 0;
  std::uint64_t peerNonce_ = 0;
  /// By the token of a lineage, the count that the upstream end sent for it in a mount, or that a
  /// mount on a link before brought. These lineages this link resumes.
  std::map<std::uint64_t, std::uint64_t> resumes_;
  /// Those counts, and the ones that the peer gave when this end asked: what an entity noted on
  /// such a link and the count does not cover goes again as it comes onto this one.
  std::map<std::uint64_t, std::uint64_t> counts_;
  /// The lineages whose counts this end has asked for and not yet had.
  std::set<std::uint64_t> countsAsked_;
  /// By lineage, the records that the peer says it dropped there (see `droppedIs`).
  std::map<std::uint64_t, std::set<std::uint64_t>> resumeDropped_;
  std::vector<Ptr<StreamAdapter>> lingering_;
  std::vector<Entity const*> awaitedRoots_;
  /// What the peer's earlier-id records named since the last record of another kind.
  std::vector<EarlierId> earlierIds_;
  /// Every earlier id that the peer has named since then, of any lineage.
  std::vector<std::pair<std::uint64_t, EntityId>> namedEarlier_;
  /// The count of received records at the last earlier-id record.
  std::uint64_t earlierIdsAt_ = 0;
  /// What this end had noted of entities that live on here and whose ids the peer released, with
  /// the peer's acknowledgement then: the writes above it go again with the next adapter. The peer
  /// dropped them, so they are still unacknowledged, and the entity is `held` for them, as a
  /// dormant adapter holds one for its notes, though nothing else here may hold it any more: the
  /// peer may announce it again at once, as where an orphan of its becomes a child, and name it
  /// by an id of a fallen link. Beyond `mostHeldForReleasedNotes`, the oldest is no longer held.
  /// Should the link fall first, each goes dormant as a stand-in, with the flags of the adapter
  /// that left: the next link's count names those writes dropped, and so owes them.
  struct ReleasedNotes {
    Ptr<LoggedEntity::Presence> presence;
    Ptr<Entity> held;
    SlotNotes notes;
    std::uint64_t acknowledged;
    StreamAdapter::Kiv_BitSet flags;
  };
  static constexpr std::size_t mostHeldForReleasedNotes = 64;
  std::vector<ReleasedNotes> releasedNotes_;
  /// As the link falls, a stand-in that keeps dormant what `released` holds of writes that the
  /// peer dropped; null where the entity is gone or has an adapter on the link.
  Ptr<StreamAdapter> standInForReleased(ReleasedNotes const& released);
  /// The children whose adapters leave as this end gives way on a crossing, with the flags and
  /// the unacknowledged notes of each, until `giveWay` makes their stand-ins.
  struct LeftChild {
    Ptr<LoggedEntity::Presence> presence;
    StreamAdapter::Kiv_BitSet flags;
    SlotNotes notes;
  };
  std::vector<LeftChild> leftChildren_;
  /// See `StreamAdapter::standsInWith`. A link that falls keeps them dormant with the others.
  std::vector<Ptr<StreamAdapter>> standIns_;
  /// The earlier ids by which this end has announced its orphans on the link, each with the id
  /// of the orphan. The two ends' lineages of one fallen link share its ids, so an id that the
  /// peer names as well tells that both ends announced the entity, whatever either still keeps.
  std::map<std::pair<std::uint64_t, EntityId>, EntityId> sentEarlier_;
  /// The orphans that the peer announced on the link by earlier ids, each with those ids. The
  /// peer may release its id of one that lives on here, and announce it again later: the earlier
  /// ids tell that it is the same, and go with this end's own announcement of it.
  struct OrphanNamedEarlier {
    Ptr<LoggedEntity::Presence> presence;
    std::vector<NamedEarlierId> earlier;
  };
  std::vector<OrphanNamedEarlier> orphansNamedEarlier_;
  /// Notes the earlier ids by which the peer announced `entity`, and lets go of those of entities
  /// that have gone.
  void orphanNamedEarlierIs(LoggedEntity& entity, std::vector<NamedEarlierId> const& earlier);
  /// The entity that the peer announced by `earlier` and that lives on, or null.
  LoggedEntity* orphanNamedEarlierBy(NamedEarlierId const& earlier) const;
  std::set<std::uint64_t> namedLineages_;
  std::vector<Entity const*> rootsThePeerHadMounted_;
  bool adaptersDismissed_ = false;
  /// Set while `giveWay` takes an orphan off the link.
  bool givingWay_ = false;
};

inline void Demuxer::deliver(MsgHeader const& header) {
  ++events_;
  if (!addressee_ || addressee_->entityId() != header.entityId)
    addressee_ = reactor(header.entityId);
  out_->arbiter().entityRecordReceived(addressee_ != nullptr,
                                       addressee_ && !addressee_->hasUnifiedEntityId());
  // What the record changes may take the adapter off the link.
  if (Ptr<StreamAdapter> const adapter = addressee_) {
    adapter->handleAttrDeserialization(header.attributeId, {},
                                       static_cast<unsigned>(in()->remaining()), noInput);
  } else {
    droppedUnaddressed(header.entityId);
  }
}

inline Demuxer::Applying::Applying(Demuxer* demuxer)
    : Scoped(demuxer ? &demuxer->recordDepth_ : nullptr, ObservedEntity::walkDepth() + 1) {}

/// An attribute of an entity, which may be null, as error messages show it.
String8 describe(Entity const* entity, AttributeId id);

}  // namespace Kiv::NboAttrLog

namespace Kiv {

// Here, where the demultiplexer is known, and inline, so that a hook asks it with two flag tests.
inline bool StreamAdapter::handlingFlowInFor(AttributeId /*id*/) const {
  NboAttrLog::Demuxer const* const demuxer = streamDemuxer();
  return demuxer && demuxer->isApplying() && !demuxer->hostIsReacting();
}

}  // namespace Kiv
