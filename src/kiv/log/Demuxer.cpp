#include <kiv/log/AttrCodec.h>
#include <kiv/log/Bounds.h>
#include <kiv/log/Demuxer.h>
#include <kiv/log/DemuxerManager.h>
#include <kiv/log/EntityAdapter.h>
#include <kiv/log/LinkRecords.h>
#include <kiv/log/Resumption.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace Kiv::NboAttrLog {

using Role = StreamAdapter::Role;

String8 describe(Entity const* entity, AttributeId id) {
  if (!entity) return format("attribute %d", id);
  auto const magnitude = static_cast<AttributeId>(id < 0 ? -static_cast<unsigned>(id) : id);
  return entity->attributeString(magnitude) + " of " + entity->fullName();
}

Demuxer::Referring::Referring(StreamAdapter& adapter, AttributeId id)
    : adapter_(adapter),
      id_(id),
      demuxer_(adapter.streamDemuxer()),
      inner_(demuxer_ ? &demuxer_->referring_ : nullptr, this) {}

Demuxer::Demuxer(std::size_t outputBytes) : Demuxer(make<Out>(outputBytes, make<In>())) {}

Demuxer::Demuxer(Ptr<Out> out) : out_(std::move(out)) {
  in()->demuxerIs(this);
  out_->demuxerIs(this);
  globalNboAttrLogDemuxerManager()->demuxerIs(*this);
}

Demuxer::~Demuxer() {
  globalNboAttrLogDemuxerManager()->demuxerDel(*this);
  dismissAdapters();
  in()->demuxerIs(nullptr);
  out_->demuxerIs(nullptr);
}

void Demuxer::open(bool takesUpperIds) {
  constexpr std::uint64_t upperHalf = std::uint64_t{1} << 63;
  if (takesUpperIds) nextId_ = firstId_ = EntityId(firstId_.value() | upperHalf);
  state_ = stateOpen;
}

void Demuxer::fail(String8 const& reason) {
  if (state_ == stateClosed) return;
  state_ = stateClosed;
  error_ = reason;
}

void Demuxer::dismissAdapters(std::vector<std::uint64_t> mirrored,
                              std::vector<std::uint64_t> published) {
  state_ = stateClosed;
  // Once: the link's end lets go of them when it shuts down, and the destructor again.
  if (std::exchange(adaptersDismissed_, true)) return;
  Arbiter const& arbiter = out_->arbiter();
  if (ownNonce_ != 0 && arbiter.isUpstream()) {
    Resumption::closedIs(ownNonce_, arbiter.covered(), arbiter.dropped(),
                         releasesNotAcknowledged());
  } else if (ownNonce_ != 0) {
    Resumption::closedIs(ownNonce_, 0);
  }
  // An adapter that leaves loses its key, so an iterator on it would start over from the front.
  std::vector<Ptr<StreamAdapter>> all;
  for (auto const& adapter : adapters_) all.push_back(adapter);
  // Kept before the adapters go dormant: an entity that dies meanwhile takes its adapter out.
  Ptr<Lineage> const lineage =
      arbiter.isDownstream() && peerNonce_ != 0 ? make<Lineage>(peerNonce_, false) : nullptr;
  // The upstream end keeps the orphans of the link, its own and the peer's, by whose ids there a
  // new link names each again when it announces them.
  Ptr<Lineage> const orphans =
      !lineage && arbiter.isUpstream() && ownNonce_ != 0 ? make<Lineage>(ownNonce_, true) : nullptr;
  if (lineage) {
    lineage->predecessorsAre(std::move(mirrored));
    lineage->countsAre(resumes_);
    Resumption::lineageIs(lineage);
  }
  if (orphans) {
    orphans->predecessorsAre(std::move(published));
    Resumption::lineageIs(orphans);
  }
  // A stand-in whose child the peer had not brought back goes dormant with the others, and notes
  // for the next link what this end writes to the child.
  for (Ptr<StreamAdapter> const& each : std::exchange(standIns_, {})) {
    if (lineage && each->loggedEntity()) all.push_back(each);
  }
  // So do the writes that the peer dropped with an id that it released, where the entity did not
  // come back on the link: no adapter of the link holds them any more, and the next link's count
  // names them dropped, so that they go again as the entity comes onto it.
  if (lineage) {
    for (ReleasedNotes const& each : releasedNotes_) {
      if (Ptr<StreamAdapter> const standIn = standInForReleased(each)) all.push_back(standIn);
    }
  }
  // One that is switched off hears of no change, nor of its entity's death; nor does one whose
  // entity is dying.
  auto const staysOf = [](StreamAdapter const& adapter) {
    LoggedEntity const* const entity = adapter.loggedEntity();
    return entity && !entity->isDying() && adapter.hasNotificationActive();
  };
  // The roots first: an entity that dies as its adapter goes dormant may wait for a new link to
  // take the lineage over from one of them.
  if (Lineage* const keeper = lineage ? lineage.get() : orphans.get()) {
    for (auto const& adapter : all) {
      if (adapter->role() == Role::root && staysOf(*adapter))
        keeper->rootIs(*adapter->loggedEntity());
    }
  }
  for (auto const& adapter : all) {
    LoggedEntity const* const entity = adapter->loggedEntity();
    bool const stays = staysOf(*adapter);
    bool const isChild = adapter->role() == Role::child;
    // The upstream end names a child to the peer by its id here. Where the peer may write, it keeps
    // the child's adapter too: should the host let go of the child before a new link brings it, the
    // peer may hold it still, elsewhere, and is to have what the host wrote to it.
    bool const keepsChild = isChild && sharedWriting_;
    Lineage* const keeper = lineage                                              ? lineage.get()
                            : orphans && (keepsChild || adapter->isOrphanHere()) ? orphans.get()
                                                                                 : nullptr;
    if (stays && orphans && isChild && !adapter->liesInAReleasedOwner()) {
      orphans->childIdIs(*entity, adapter->entityId());
    }
    if (stays && keeper) {
      keeper->keep(adapter);
      adapter->goDormant(keeper->token(), keeper->isUpstream());
    } else {
      adapter->leaveOutput();
    }
  }
  out_->close();
  if (lineage) Resumption::sealed(*lineage);
  if (orphans) Resumption::sealed(*orphans);
  queue_.clear();
  lingering_.clear();
  auto const completing = std::exchange(completing_, {});
  transferFlowOuts_ = 0;
  releases_.clear();
  lostReleasesNamed_.clear();
  lostReleases_.clear();
  lostReleasesTaken_.clear();
  owingWhole_.clear();
  leavingOwners_.clear();
  unborn_.clear();
  aliases_.clear();
  sentEarlier_.clear();
  orphansNamedEarlier_.clear();
  earlierIds_.clear();
  namedEarlier_.clear();
  releasedNotes_.clear();
  leftChildren_.clear();
}

void Demuxer::reactorIs(StreamAdapter& adapter) {
  adapters_.newMember(&adapter);
  prefetchSoonAfter(adapter.entityId());
}

Ptr<StreamAdapter> Demuxer::reactorDel(EntityId id) {
  Ptr<StreamAdapter> adapter = adapters_[id];
  if (!adapter) return nullptr;
  if (adapter == addressee_) addressee_ = nullptr;
  if (adapter->linkIdentity().owesRelease()) releaseNowOrLater(id);
  adapters_.deleteMember(adapter);
  unreferred_.erase(id);
  flowInDel(id);
  ++events_;
  return adapter;
}

/// The peer holds a release against the records of its own that the acknowledgement before it
/// does not cover, which may have named the id and been dropped. So it goes out at once, behind
/// the acknowledgement of what has arrived so far. A record under way cannot be cut into: then no
/// acknowledgement covers what arrives until the release has gone out.
void Demuxer::releaseNowOrLater(EntityId id) {
  if (releases_.empty() && !out_->isWritingRecord() && out_->isOpen() && state_ == stateOpen) {
    return LinkRecords::writeRelease(out_, id);
  }
  releases_.push_back(id);
  out_->arbiter().holdAcks();
}

void Demuxer::dropUnborn(EntityId id) {
  // Kept until the peer releases the id, or the link closes: the peer may still name it.
  if (unborn_.size() >= Bounds::mostUnbornIds && !unborn_.contains(id)) {
    throwInternalException(describe(id) +
                           format(" names an entity whose arguments name what this end released, "
                                  "and %zu such ids are held already, the most that may",
                                  Bounds::mostUnbornIds));
  }
  unborn_.insert(id);
}

bool Demuxer::isResumingFrom(std::uint64_t token) {
  return Resumption::anyOpen([token](Demuxer const& each) { return each.appliesResuming(token); });
}

void Demuxer::noncesAre(std::uint64_t own, std::uint64_t peers) {
  ownNonce_ = own;
  peerNonce_ = peers;
  Resumption::openIs(own, *this);
}

bool Demuxer::owesAgain(LoggedEntity const& entity, AttributeId id) const {
  for (auto const* each = entity.firstStreamAdapter(); each; each = each->nextOfEntity()) {
    if (!each->isKeptDownstream()) continue;
    auto const resumed = counts_.find(each->lineageToken());
    if (resumed == counts_.end()) continue;
    // One that has handed its notes over owes nothing, but another of the entity's may.
    SlotNotes const* const notes = each->slotNotes();
    std::uint64_t const number = notes ? notes->numberOf(id) : 0;
    if (number != 0 && !covers(resumed->first, resumed->second, number)) return true;
  }
  return false;
}

void Demuxer::countArrived(std::uint64_t token, std::uint64_t received) {
  countsAsked_.erase(token);
  // A link that the peer does not know counts for nothing: it was another peer's.
  if (received == 0) return;
  counts_.try_emplace(token, received);
  auto const earlier = Resumption::countsKnownBy(token);
  for (auto const& [each, count] : earlier) counts_.try_emplace(each, count);
  resumeWhatCameFirst(token);
  for (auto const& [each, count] : earlier) resumeWhatCameFirst(each);
}

void Demuxer::resumeWhatCameFirst(std::uint64_t token) {
  for (Ptr<StreamAdapter> const& old : Resumption::dormantOf(token)) {
    LoggedEntity* const entity = old->loggedEntity();
    // One whose notes went over already has nothing left to owe.
    if (!entity || !old->has(StreamAdapter::dormant) || !old->slotNotes()) continue;
    if (Ptr<StreamAdapter> const here = entity->kivNboAttrLogSa(out_)) resumeFromDormant(*here);
  }
}

bool Demuxer::resumeInto(StreamAdapter& adapter) {
  if (!releasedNotes_.empty()) [[unlikely]]
    oweWhatWasReleased(adapter);
  if (!standIns_.empty()) [[unlikely]]
    takeOverStandIn(adapter);
  if (out_->arbiter().isUpstream()) [[unlikely]]
    forgetFormerChild(adapter);
  keptForThePeerTakenOver(adapter);
  return resumeFromDormant(adapter);
}

void Demuxer::keptForThePeerTakenOver(StreamAdapter const& adapter) const {
  LoggedEntity const* const entity = adapter.loggedEntity();
  if (!entity || !entity->firstStreamAdapter()->nextOfEntity()) [[likely]]
    return;
  for (auto* each = entity->firstStreamAdapter(); each; each = each->nextOfEntity()) {
    if (each->has(StreamAdapter::dormant) && resumesLineageOf(*each)) each->keptForThePeerEnds();
  }
}

bool Demuxer::resumesLineageOf(StreamAdapter const& dormant) const {
  Arbiter const& arbiter = out_->arbiter();
  std::uint64_t const token = dormant.lineageToken();
  return Resumption::keptUpstream(dormant) ? arbiter.isUpstream() && namesLineage(token, true)
                                           : arbiter.isDownstream() && resumes_.contains(token);
}

void Demuxer::forgetFormerChild(StreamAdapter const& adapter) const {
  LoggedEntity const* const entity = adapter.loggedEntity();
  if (!entity || !entity->firstStreamAdapter()->nextOfEntity()) return;
  // This link brings the entity whole, with what its adapter on a fallen link that this one
  // resumes noted of it.
  std::vector<Ptr<StreamAdapter>> done;
  for (auto* each = entity->firstStreamAdapter(); each; each = each->nextOfEntity()) {
    if (each->has(StreamAdapter::dormant) && !each->formerOrphanId().isValid() &&
        namesLineage(each->lineageToken(), true) && Resumption::keptUpstream(*each)) {
      done.emplace_back(each);
    }
  }
  for (Ptr<StreamAdapter> const& each : done) Resumption::forget(*each);
}

bool Demuxer::resumeFromDormant(StreamAdapter& adapter) {
  LoggedEntity* const entity = counts_.empty() ? nullptr : adapter.loggedEntity();
  if (!entity) return false;
  // Each fallen link that the entity was on, and whose count this link has, may have lost a write
  // of ours: what its count does not cover goes again, whichever link it was.
  std::vector<Ptr<StreamAdapter>> olds;
  for (auto* each = entity->firstStreamAdapter(); each; each = each->nextOfEntity()) {
    if (each->isKeptDownstream() && counts_.contains(each->lineageToken())) olds.emplace_back(each);
  }
  if (olds.empty()) return false;
  // Its id on the first goes with the entity's announcement, should it be that of a child, for
  // the peer to find what it holds of the entity by it, as for an orphan.
  adapter.resumedFromIs(olds.front()->lineageToken(), olds.front()->formerId(), false);
  // Where the peer had let go of its image on every fallen link, it has none to restate: the
  // entity is news to it, whatever writes of ours those links owe.
  bool const peerHasIt = std::ranges::any_of(
      olds, [](Ptr<StreamAdapter> const& old) { return !old->peerLetGoOfIt(); });
  for (Ptr<StreamAdapter> const& old : olds) {
    std::uint64_t const token = old->lineageToken();
    // On a link that lets this end only read, nothing of its own goes: the peer's values stand.
    SlotNotes const* const notes =
        adapter.has(StreamAdapter::readOnly) ? nullptr : old->slotNotes();
    if (notes) {
      std::uint64_t const covered = counts_.at(token);
      notes->forEachAbove(0, [&](AttributeId id, MemberKey const* key, std::uint64_t number) {
        if (!covers(token, covered, number)) adapter.oweAgain(id, key);
      });
    }
    // What it noted has gone over, once, and it owes no link anything from now on. An orphan's
    // stays, by which this end names it to the peer when it announces it, perhaps more than once;
    // the lineage lets it go in the end.
    if (old->formerOrphanId().isValid()) {
      old->notesHandedOver();
    } else {
      Resumption::forget(*old);
    }
  }
  return peerHasIt;
}

void Demuxer::markSentWhole(StreamAdapter const& adapter) const {
  LoggedEntity const* const entity =
      out_->arbiter().isUpstream() ? adapter.loggedEntity() : nullptr;
  for (auto* each = entity ? entity->firstStreamAdapter() : nullptr; each;
       each = each->nextOfEntity()) {
    if (each->has(StreamAdapter::dormant) && each->slotNotes()) each->sentWholeOn(ownNonce_);
  }
}

void Demuxer::earlierIdNamed(std::uint64_t token, EntityId id) {
  // An entity has one earlier id on each lineage, and an argument that is an orphan of its own
  // comes with its own between them and its orphan: twice as many as the lineages kept.
  static_assert(Bounds::mostEarlierIds == 2 * Resumption::mostLineages);
  std::uint64_t const received = out_->arbiter().received();
  if (std::exchange(earlierIdsAt_, received) + 1 != received) {
    earlierIds_.clear();
    namedEarlier_.clear();
  }
  if (namedEarlier_.size() >= Bounds::mostEarlierIds) {
    throwInternalException("more than " + std::to_string(Bounds::mostEarlierIds) +
                           " earlier ids before an orphan");
  }
  namedEarlier_.emplace_back(token, id);
}

void Demuxer::droppedUnaddressed(EntityId /*id*/) {
  // It names what this end released, and the peer had not heard of that when it wrote it; or it
  // came under the peer's id of an orphan whose announcement crossed ours where ours stands; or it
  // names a child that such a record announced, which this end did not make. Either way the peer
  // has to send it again should the link fall before it hears why: no record that this end drops
  // may count as taken, since a fallen link's count says what the peer need not send again.
  out_->arbiter().droppedForARelease();
}

void Demuxer::droppedIs(std::uint64_t token, std::uint64_t number) {
  std::set<std::uint64_t>& dropped = resumeDropped_[token];
  if (dropped.size() >= Bounds::mostDroppedRecords && !dropped.contains(number)) {
    throwInternalException("more than " + std::to_string(Bounds::mostDroppedRecords) +
                           " dropped records of one link");
  }
  dropped.insert(number);
}

void Demuxer::releaseLostWith(std::uint64_t token, EntityId id) {
  // A release that did arrive left no dormant adapter under the id, but at most a stand-in that
  // knows it already.
  Ptr<StreamAdapter> const old = Resumption::formerEntity(token, false, id);
  if (!old) return;
  // Once for each link: what it tells holds while the link stands, and named again, as a peer may
  // do on each mount that names the fallen link, it would send what the entity holds again. So
  // many are kept as there are dormant adapters to find.
  if (!lostReleasesTaken_.emplace(token, id).second) return;
  old->peerLetGoOfItIs();
  LoggedEntity const* const entity = old->loggedEntity();
  if (!entity || entity->isDying()) return;
  // What the release would have told there: the peer holds no image of the entity under an id of
  // a link that the fallen one stood for either. Those are the links that its requests named, and
  // those whose counts its mounts brought; not those of this link, which may stand for a link
  // after the fallen one, on which the peer made the entity anew and holds it still.
  std::vector<std::uint64_t> const named = Resumption::withPredecessors({token}, false);
  std::map<std::uint64_t, std::uint64_t> const counted = Resumption::countsKnownBy(token);
  auto const stoodFor = [&](std::uint64_t each) {
    return std::ranges::find(named, each) != named.end() || counted.contains(each);
  };
  peerHoldsNoImageOf(*entity, stoodFor);
  // Nor, where the entity held children there, does it hold them in it any more: their ids on
  // those links end here, as they would have with the release.
  peersOwnerIsGone(
      *old, [&](std::uint64_t each, bool isUpstream) { return !isUpstream && stoodFor(each); });
  // The entity may be on this link already, announced by this end under its own id as a
  // restatement of the image that the release ended: the announcement crossed the release, and the
  // peer makes the entity anew of what arrives of it. Where no fallen link that this one resumes
  // vouches for an image any more, what it holds of this end's own goes again, as news, noted as
  // any write. Not where the peer announced it here: then the peer holds an image, and its values
  // are its own.
  Ptr<StreamAdapter> const here = entity->kivNboAttrLogSa(out_);
  if (!here || here->has(StreamAdapter::dormant) || here->has(StreamAdapter::readOnly) ||
      here->hasUnifiedEntityId() || here->linkIdentity().sendsNews()) {
    return;
  }
  for (auto const* each = entity->firstStreamAdapter(); each; each = each->nextOfEntity()) {
    if (each->isKeptDownstream() && counts_.contains(each->lineageToken()) &&
        !each->peerLetGoOfIt()) {
      return;
    }
  }
  SlotNotes news;
  here->noteNews(news, ~AttributeMask{0});
  news.forEachAbove(
      0, [&](AttributeId each, MemberKey const* key, std::uint64_t) { here->oweAgain(each, key); });
}

void Demuxer::lostReleaseOwed(std::uint64_t token, EntityId id) {
  if (!lostReleasesNamed_.contains(token) || !out_->arbiter().isUpstream()) return;
  // The id is the fallen link's, and no record of the peer's here waits for its release.
  if (lostReleases_.empty() && !out_->isWritingRecord() && out_->isOpen() && state_ == stateOpen) {
    return LinkRecords::writeLostRelease(out_, token, id);
  }
  lostReleases_.emplace_back(token, id);
}

std::vector<EntityId> Demuxer::releasesNotAcknowledged() const {
  std::vector<EntityId> ids = out_->arbiter().unacknowledgedReleases();
  ids.insert(ids.end(), releases_.begin(), releases_.end());
  return ids;
}

void Demuxer::earlierIdIs(std::uint64_t token, bool isUpstream, EntityId id) {
  if (!Resumption::hasLineage(token, isUpstream)) return;
  earlierIds_.push_back({token, isUpstream, id});
}

Ptr<StreamAdapter> Demuxer::standInForReleased(ReleasedNotes const& released) {
  LoggedEntity* const entity = released.presence->entity();
  if (!entity || entity->isDying() || entity->kivNboAttrLogSa(out_)) return nullptr;
  SlotNotes pending;
  released.notes.forEachAbove(
      released.acknowledged, [&](AttributeId id, MemberKey const* key, std::uint64_t number) {
        key ? pending.note(id, *key, number, 0) : pending.note(id, number, 0);
      });
  Ptr<StreamAdapter> standIn =
      entity->kivNboAttrLogSaIs(released.flags, StreamAdapter::defaultBaseArg, out_, nullptr);
  standIn->standsInForReleasedWith(pending);
  return standIn;
}

void Demuxer::oweWhatWasReleased(StreamAdapter& adapter) {
  LoggedEntity const* const entity = adapter.loggedEntity();
  auto const found = std::ranges::find_if(releasedNotes_, [&](ReleasedNotes const& each) {
    return entity && each.presence->entity() == entity;
  });
  if (found == releasedNotes_.end()) return;
  ReleasedNotes const released = std::move(*found);
  releasedNotes_.erase(found);
  released.notes.forEachAbove(
      released.acknowledged,
      [&](AttributeId id, MemberKey const* key, std::uint64_t) { adapter.oweAgain(id, key); });
}

Demuxer::EarlierIds Demuxer::takeEarlierIds() {
  EarlierIds taken{std::exchange(earlierIds_, {}), std::exchange(namedEarlier_, {})};
  // The record that is being read is counted already.
  if (earlierIdsAt_ + 1 != out_->arbiter().received()) return {};
  return taken;
}

/// A child's identity is the ids that it had on the links that fell, not its key: the arbiter of
/// the owner names each of them as it first announces the child on a link that resumes theirs, one
/// for each lineage that it keeps. Where it names none for a lineage on which our child under the
/// key had an id that the arbiter knows, as the owner's child or as the peer's orphan, and whose
/// count it sent, so that it keeps the lineage, the child that it announces is another one: it
/// took ours out of the owner, or made a new one under the key, while no link stood. Ours then
/// keeps its notes for the entity that the peer announces by that id, if the peer still holds it.
/// An id that ours had as our own orphan says nothing: the arbiter names a child by what it had of
/// it, and that was only our announcement. An arbiter keeps a lineage's count only while it keeps
/// the lineage (`Resumption::lineageIs`). The ids of a fallen link whose dormant adapter a later
/// link took over are as much our child's identity as those that dormant adapters keep.
bool Demuxer::heldAnotherChild(LoggedEntity const& owner, LoggedEntity const& present,
                               EarlierIds const& earlier) const {
  // An id that ours had on a fallen link and that the announcement names makes it the same
  // entity, whatever another link said: the two ends took it for one there, after what it was
  // before.
  auto const isNamed = [&](std::uint64_t token, EntityId id) {
    return id.isValid() && std::ranges::any_of(earlier.named, [&](NamedEarlierId const& named) {
             return named.first == token && named.second == id;
           });
  };
  // An announcement that names as many lineages as a record may leaves others out.
  bool const namesEveryLineage = earlier.named.size() < Resumption::mostLineages;
  auto const isKept = [&](std::uint64_t token) {
    auto const count = resumes_.find(token);
    return namesEveryLineage && count != resumes_.end() && count->second != 0;
  };
  bool isAnother = false;
  for (auto* each = present.firstStreamAdapter(); each; each = each->nextOfEntity()) {
    if (!each->isKeptDownstream()) continue;
    std::uint64_t const token = each->lineageToken();
    EntityId const id = each->formerId();
    if (isNamed(token, id)) return false;
    bool const wasPeersOrphan = each->formerOrphanId().isValid() && each->formerIdWasPeers();
    bool const wasChild = !each->formerOrphanId().isValid() && each->wasChildOf(owner);
    isAnother |= (wasChild || wasPeersOrphan) && id.isValid() && isKept(token);
  }
  for (Resumption::FormerName const& each : Resumption::formerNamesOf(present)) {
    if (each.isUpstream) continue;
    if (isNamed(each.token, each.id)) return false;
    isAnother |= !each.wasOwnOrphan && each.id.isValid() && isKept(each.token);
  }
  return isAnother;
}

std::vector<Demuxer::NamedEarlierId> Demuxer::formerChildIdsOf(StreamAdapter const& adapter) const {
  std::vector<NamedEarlierId> ids;
  LoggedEntity const* const entity = adapter.loggedEntity();
  if (!entity || namedLineages_.empty()) return ids;
  // Upstream, a child keeps only its id on each fallen link (see `Lineage::childIdIs`).
  if (out_->arbiter().isUpstream()) {
    ids = Resumption::formerChildIdsOf(
        *entity, [&](std::uint64_t token) { return namesLineage(token, true); });
  }
  auto const add = [&](std::uint64_t token, bool isUpstream, EntityId id) {
    // One for each lineage, and no more than a record may name.
    if (id.isValid() && ids.size() < Resumption::mostLineages && namesLineage(token, isUpstream) &&
        std::ranges::none_of(ids,
                             [&](NamedEarlierId const& each) { return each.first == token; })) {
      ids.emplace_back(token, id);
    }
  };
  auto const [resumedToken, id, isUpstream] = adapter.resumedFrom();
  add(resumedToken, isUpstream, id);
  // And those of the links before, which the peer may know it by still: it may not have had what
  // named it on the links since.
  for (Resumption::FormerName const& each : Resumption::formerNamesOf(*entity)) {
    add(each.token, each.isUpstream, each.id);
  }
  return ids;
}

void Demuxer::nameEarlierIdOf(StreamAdapter& adapter) {
  // Once, as the child first comes onto the link.
  if (adapter.linkIdentity().isAnnounced()) return;
  for (auto const& [token, id] : formerChildIdsOf(adapter)) {
    LinkRecords::writeEarlierId(out_, token, id);
    earlierIdSent(token, id, adapter.entityId());
  }
}

Ptr<LoggedEntity> Demuxer::formerOfChild(EarlierIds const& earlier, LoggedEntity const& candidate,
                                         EntityId announced, std::optional<SlotNotes>& notes) {
  // Apart from its owner, it can be none that an owner holds here.
  auto const isAlike = [&](StreamAdapter const& adapter) {
    LoggedEntity const* const held = adapter.loggedEntity();
    return held && !held->parent() && held->name() == candidate.name() &&
           &held->kivLogSchema() == &candidate.kivLogSchema() &&
           held->kivLogSchema().builtAlike(*held, candidate);
  };
  // An orphan that this end announced here by one of the ids.
  for (auto const& named : earlier.named) {
    auto const sent = sentEarlier_.find(named);
    StreamAdapter* const ours = sent == sentEarlier_.end() ? nullptr : reactor(sent->second);
    if (!ours || ours->role() != Role::orphan || ours->hasUnifiedEntityId() || !isAlike(*ours))
      continue;
    if (keepsOwnOnCrossing(ours->entityId(), announced)) return nullptr;
    Ptr<LoggedEntity> entity = ours->loggedEntity();
    if (SlotNotes const* const noted = ours->slotNotes()) notes = *noted;
    giveWay(*ours);
    return entity;
  }
  // One that the peer announced by one of them before, and whose id here it has released since.
  for (auto const& named : earlier.named) {
    LoggedEntity* const held = orphanNamedEarlierBy(named);
    if (held && !held->parent() && mayStandFor(held, candidate)) return held;
  }
  // One that a fallen link had under one of them, and that is on this link under no id yet.
  for (EarlierId const& each : earlier.ours) {
    Ptr<StreamAdapter> const found = Resumption::formerEntity(each.token, each.isUpstream, each.id);
    LoggedEntity* const held = found ? found->loggedEntity() : nullptr;
    if (held && !held->parent() && mayStandFor(held, candidate)) return held;
  }
  // Or one that had one of them there, and whose adapter a later link took over, on which the peer
  // did not come to announce it: the id names it still, as it does an orphan's, where it was built
  // from the same entities.
  for (EarlierId const& each : earlier.ours) {
    LoggedEntity* const held = Resumption::formerlyNamed(each.token, each.isUpstream, each.id);
    if (held && !held->parent() && mayStandFor(held, candidate)) return held;
  }
  return nullptr;
}

std::vector<Demuxer::EarlierIdOf> Demuxer::earlierIdsOf(LoggedEntity const& entity) {
  std::vector<EarlierIdOf> earlier;
  for (auto const* each = entity.firstStreamAdapter(); each; each = each->nextOfEntity()) {
    if (each->has(StreamAdapter::dormant) && each->formerOrphanId().isValid()) {
      std::uint64_t const token = each->lineageToken();
      EntityId const id = each->formerOrphanId();
      bool const isUpstream = Resumption::formerOrphan(token, true, id).get() == each;
      earlier.push_back({token, isUpstream, id});
    }
  }
  return earlier;
}

std::vector<Demuxer::NamedEarlierId> Demuxer::earlierIdsNamedFor(LoggedEntity const& entity) const {
  for (OrphanNamedEarlier const& each : orphansNamedEarlier_) {
    if (each.presence->entity() == &entity) return each.earlier;
  }
  return {};
}

void Demuxer::orphanNamedEarlierIs(LoggedEntity& entity,
                                   std::vector<NamedEarlierId> const& earlier) {
  std::erase_if(orphansNamedEarlier_,
                [](OrphanNamedEarlier const& each) { return !each.presence->entity(); });
  auto found = std::ranges::find_if(orphansNamedEarlier_, [&](OrphanNamedEarlier const& each) {
    return each.presence->entity() == &entity;
  });
  if (found == orphansNamedEarlier_.end()) {
    found = orphansNamedEarlier_.insert(found, {entity.presence(), {}});
  }
  // An entity has one id on each fallen link, and a record names no more lineages than a thread
  // keeps: the latest id of a lineage stands, and the oldest lineage goes first.
  std::vector<NamedEarlierId>& kept = found->earlier;
  for (NamedEarlierId const& id : earlier) {
    std::erase_if(kept, [&](NamedEarlierId const& each) { return each.first == id.first; });
    kept.push_back(id);
  }
  if (kept.size() > Resumption::mostLineages) {
    kept.erase(kept.begin(), kept.end() - Resumption::mostLineages);
  }
}

LoggedEntity* Demuxer::orphanNamedEarlierBy(NamedEarlierId const& earlier) const {
  for (OrphanNamedEarlier const& each : orphansNamedEarlier_) {
    if (each.presence->entity() && std::ranges::find(each.earlier, earlier) != each.earlier.end())
      return each.presence->entity();
  }
  return nullptr;
}

bool Demuxer::namesLineage(std::uint64_t token, bool isUpstream) const {
  return Resumption::standsForNamed(
      token, isUpstream, [&](std::uint64_t each) { return namedLineages_.contains(each); });
}

EntityId Demuxer::newEntityId() {
  // No adapter can stand under the id yet: only this end issues ids from its half, each once, in
  // ascending order, and none from `nextId_` on has been issued.
  return std::exchange(nextId_, EntityId(nextId_.value() + 2));
}

void Demuxer::checkIdIsFree(EntityId id) const {
  if (!id.isValid() || id == linkEntityId) {
    throw AttrLogEntityException("no entity can have " + describe(id));
  }
  // Each end issues ids from its own half, so that neither need wait for the other. One that this
  // end issued the peer may name, as where a new child takes over the id of ours that it replaces.
  if (isOwnHalf(id) && !hasIssued(id)) {
    throw AttrLogEntityException("the peer may not issue " + describe(id) +
                                 ", which is from this end's half");
  }
  if (StreamAdapter const* const holder = reactor(id)) {
    Entity const* const entity = holder->loggedEntity();
    throw AttrLogEntityException(describe(id) + " is already taken by " +
                                 (entity ? entity->fullName() : "another entity"));
  }
}

/// Whether the link has an adapter for `entity` or for one of its owners, or is to bring one of
/// them: as a root that this end asked for, or in the place that a fallen link which this one
/// resumes had it in. Announced as an orphan meanwhile, it would be another entity to the peer,
/// and take with it what this end sends again of it.
bool Demuxer::isStreamed(Entity* entity) const {
  auto* const logged = dynamic_cast<LoggedEntity*>(entity);
  if (!logged) return false;
  auto const adapter = logged->kivNboAttrLogSa(out_);
  if (adapter && adapter->peerKnowsId()) return true;
  Ptr<Entity> const parent = entity->parent();
  return std::ranges::find(awaitedRoots_, entity) != awaitedRoots_.end() ||
         hadPlaceOnResumedLink(*logged) || (!parent && wasMountedOnResumedLink(*entity)) ||
         isStreamed(parent.get());
}

bool Demuxer::wasMountedOnResumedLink(Entity const& root) const {
  // The peer has not asked for the root again yet. What lies under it waits for it, as on the
  // mirror's side, so that the entity comes in its place and the peer keeps its own object.
  return std::ranges::find(rootsThePeerHadMounted_, &root) != rootsThePeerHadMounted_.end();
}

bool Demuxer::hadPlaceOnResumedLink(LoggedEntity const& entity) const {
  if (resumes_.empty()) return false;
  for (auto const* each = entity.firstStreamAdapter(); each; each = each->nextOfEntity()) {
    if (!each->has(StreamAdapter::dormant) || each->formerOrphanId().isValid()) continue;
    // A link that fell after one that this link resumes, and on which this end mirrored the root
    // that holds the entity, is resumed too once this end asks for that root again.
    for (std::uint64_t const token : Resumption::withPredecessors({each->lineageToken()}, false)) {
      if (resumes_.contains(token)) return true;
    }
  }
  return false;
}

EntityId Demuxer::entityIdOf(LoggedEntity& entity, bool isArgument, bool mayAnnounce) {
  auto adapter = entity.kivNboAttrLogSa(out_);
  if (adapter && adapter->linkIdentity().mayBeNamed()) {
    if (isArgument) adapter->namedAsArgument();
    if (adapter->linkIdentity().isProvisional() && referring_ && referring_->id_ != 0) {
      referring_->adapter_.sentProvisionalReference(referring_->id_, adapter->entityId());
    }
    return adapter->entityId();
  }

  Ptr<Entity> const parent = entity.parent();
  if (isStreamed(parent.get())) {
    // An owner that owes nothing was never told of this child, and would keep us waiting for good.
    auto const owner = static_cast<LoggedEntity&>(*parent).kivNboAttrLogSa(out_);
    if (owner && !owner->flowOut() && !owner->hasUnifiedEntityId()) {
      owner->doNotification(entity.parentAttrId(), &entity.fwkKey());
    }
    return {};
  }
  if (!mayAnnounce) return {};

  bool const interruptsRecord = out_->abandonRecord();
  announceOrphan(entity);
  if (interruptsRecord) throw AttrLogRecordException();
  return entityIdOf(entity, isArgument, false);
}

void Demuxer::acknowledgementArrived() {
  if (lingering_.empty()) return;
  std::uint64_t const count = out_->arbiter().acknowledged();
  // An entity that goes here may make another linger.
  std::vector<Ptr<StreamAdapter>> const all = std::exchange(lingering_, {});
  for (Ptr<StreamAdapter> const& each : all) {
    if (each->streamDemuxer() == this && each->acknowledgementArrived(count)) {
      lingering_.push_back(each);
    }
  }
}

Demuxer::Resuming Demuxer::resuming(std::uint64_t token, bool isUpstream) {
  // Both ends of a link may run on one thread: the upstream end's is the one that the requests
  // named the lineage to, the downstream end's the one that a mount gave the count. Neither
  // announces an orphan before a mount has let the downstream end write.
  Demuxer* const demuxer = Resumption::firstOpen(
      [&](Demuxer const& each) { return each.resumedCount(token, isUpstream).has_value(); });
  if (!demuxer) return {nullptr, 0};
  return {demuxer, *demuxer->resumedCount(token, isUpstream)};
}

std::optional<std::uint64_t> Demuxer::resumedCount(std::uint64_t token, bool isUpstream) const {
  Arbiter const& arbiter = out_->arbiter();
  if (!sharedWriting_) return std::nullopt;
  if (isUpstream) {
    if (arbiter.isUpstream() && namesLineage(token, true)) return 0;
    return std::nullopt;
  }
  auto const found = arbiter.isDownstream() ? resumes_.find(token) : resumes_.end();
  if (found == resumes_.end()) return std::nullopt;
  return found->second;
}

void Demuxer::lingeringTakenOver() {
  for (Ptr<StreamAdapter> const& each : Resumption::lingering()) {
    bool const isUpstream = Resumption::keptUpstream(*each);
    Arbiter const& arbiter = out_->arbiter();
    bool const isOurs = isUpstream
                            ? arbiter.isUpstream() && namesLineage(each->lineageToken(), true)
                            : arbiter.isDownstream() && resumes_.contains(each->lineageToken());
    if (isOurs) each->lingeringEnds();
  }
  // What this end announced, and no root brings, goes whole as soon as this end may write here;
  // so does, once a first transfer is in, an orphan of which a fallen link that this one resumes
  // noted what no count covers.
  if (!sharedWriting_) return;
  for (Ptr<StreamAdapter> const& each : Resumption::owing()) {
    if (each->owesWholeOnResume() || transferIn_) each->announceOwedOn(*this);
  }
}

void Demuxer::transferIsIn() {
  if (std::exchange(transferIn_, true) || !sharedWriting_) return;
  for (Ptr<StreamAdapter> const& each : Resumption::owing()) owesWholeSoon(*each);
}

void Demuxer::announceOrphanLike(LoggedEntity& entity, StreamAdapter const& like) {
  auto flags = StreamAdapter::Kiv_BitSet(like.childFlags());
  flags.clear(StreamAdapter::dormant);
  flags.set(StreamAdapter::weakNotifier);
  entity.kivNboAttrLogSaIs(flags, StreamAdapter::defaultBaseArg, out_, nullptr)
      ->doSerializeOrphan();
}

/// The peer may write to an orphan if it may write to what first referred to it.
void Demuxer::announceOrphan(LoggedEntity& entity) {
  // A child whose announcement is to go again, and whose owner let go of it before it went, is on
  // the link under our id still, which the peer holds in the owner: the orphan takes a new one,
  // and the release of the old takes the child out there.
  if (Ptr<StreamAdapter> const existing = entity.kivNboAttrLogSa(out_);
      existing && existing->linkIdentity().isAnnounced() && !existing->hasUnifiedEntityId()) {
    existing->doRemountSelf(nullptr);
  }
  StreamAdapter const* const referrer = referring_ ? &referring_->adapter_ : nullptr;
  auto flags = referrer ? referrer->childFlags() : StreamAdapter::readOnlyProxy;
  flags.set(StreamAdapter::weakNotifier);
  auto const adapter = entity.kivNboAttrLogSaIs(flags, StreamAdapter::defaultBaseArg, out_,
                                                referrer ? referrer->msgChannel() : nullptr);
  adapter->doSerializeOrphan();
}

void Demuxer::prepareToAnnounce(LoggedEntity& entity, Role role) {
  auto const adapter = entity.kivNboAttrLogSa(out_);
  if (!adapter || !adapter->linkIdentity().isAnnounced()) return;
  if (adapter->role() == Role::child && role == Role::child) return;
  if (!adapter->linkIdentity().isReplaceable()) {
    throw AttrLogEntityException(entity.fullName() + " is on this link already, in another place");
  }
  // An orphan that comes into its owner keeps its id: the peer holds it under that id, and moves
  // the object that it holds into the owner, with what it wrote to it. What names the orphan
  // names the child.
  if (role == Role::child) return;
  adapter->doRemountSelf(nullptr);
  orphanWasAdopted_ = true;
}

Demuxer::ChildFate Demuxer::checkEphemeralEntityDeletion(LoggedEntity* existing, EntityId const& id,
                                                         Name const& name) const {
  if (StreamAdapter const* const holder = reactor(id)) {
    Entity const* const entity = holder->loggedEntity();
    if (entity == existing && holder->role() == Role::child) return ChildFate::stays;
    if (entity && holder->role() == Role::child && !entity->parent() && entity->fwkKey() == name) {
      // Only this end can have removed it, and the peer, which keeps it, announces it again: a new
      // child takes the id over. The peer cannot put back a child that it took out itself.
      if (holder->linkIdentity().wasRemovedByPeer()) {
        throw AttrLogEntityException(name + " is announced again under " + describe(id) +
                                     ", which it kept when the peer removed it");
      }
      return ChildFate::isRenewed;
    }
  } else if (hasReleased(id)) {
    return ChildFate::isOutdated;
  }
  checkIdIsFree(id);

  // A child without an adapter is left from an earlier link.
  return existing && existing->kivNboAttrLogSa(out_) ? ChildFate::isReplaced : ChildFate::stays;
}

void Demuxer::oweReferencesTo(Entity const& target) {
  std::vector<Ptr<StreamAdapter>> all;
  for (auto const& each : adapters_) all.emplace_back(each);
  for (auto const& each : all) each->oweReferencesTo(target);
}

void Demuxer::retargetReferences(Entity const& from, Ptr<Entity> const& to) {
  std::vector<Ptr<StreamAdapter>> all;
  for (auto const& each : adapters_) all.emplace_back(each);
  for (auto const& each : all) each->retargetReferences(from, to);
}

}  // namespace Kiv::NboAttrLog
