#include <kiv/introspection/KivAttr.h>
#include <kiv/log/AttrCodec.h>
#include <kiv/log/Demuxer.h>
#include <kiv/log/EntityAdapter.h>
#include <kiv/log/Resumption.h>
#include <kiv/log/StreamAdapter.h>

#include <bit>
#include <string>
#include <utility>
#include <vector>

namespace Kiv {

using namespace NboAttrLog;

StreamAdapter::StreamAdapter(Kiv_BitSet flags, Ptr<Out> out, PtrInterface* msgChannelEntry)
    : msgChannel_(dynamic_cast<ChannelEntry*>(msgChannelEntry)), out_(std::move(out)) {
  flags_ = directWrite | notifyOn;
  flags_.notificationFlagsIs(flags);
}

StreamAdapter::SyncMode StreamAdapter::SyncModeInstance(unsigned number) {
  if (number > syncModeResync) {
    throw RangeException("a sync mode of " + std::to_string(number) + ", which names no mode");
  }
  return static_cast<SyncMode>(number);
}

StreamAdapter::Kiv_BitSet StreamAdapter::childFlags() const {
  // All but the bits that describe what this one adapter is doing at the moment.
  constexpr std::uint32_t childFlagsMask = 0xffffc3cf;
  return flags_.word() & Kiv_BitSet::notificationBitMask().word() & childFlagsMask;
}

StreamAdapter* StreamAdapter::ownerAdapter() const {
  return streamDemuxer() ? streamDemuxer()->reactor(ownerId_) : nullptr;
}

void StreamAdapter::abandonFlowOut() {
  if (!flowOut_) return;
  AttributeMask aborts = flowOut_->pendingAborts();
  if (auto const& pending = flowOut_->pendingValue();
      pending && pending->position.position() != 0) {
    aborts |= attributeBit(pending->id);
  }
  for (; aborts != 0; aborts &= aborts - 1) {
    auto const id = static_cast<AttributeId>(firstOwnAttrId - 1 + std::countr_zero(aborts));
    sendTransactionMarker(id, attrTransactionAbort, 0);
  }
  currentFlowOutIs(nullptr);
}

bool StreamAdapter::isOrphanHere() const {
  if (role() == Role::orphan) return true;
  LoggedEntity const* const entity = loggedEntity();
  return role() == Role::child && entity && !entity->parent();
}

void StreamAdapter::ownerReleasedIs() {
  ownerReleased_ = true;
  if (has(dormant) && liesInAReleasedOwner()) formerId_ = EntityId();
}

bool StreamAdapter::liesInAReleasedOwner() const {
  LoggedEntity const* const entity = loggedEntity();
  return ownerReleased_ && entity && entity->parent();
}

void StreamAdapter::goDormant(std::uint64_t token, bool isUpstream) {
  Ptr<StreamAdapter> const alive = this;
  keptDownstream_ = !isUpstream;
  // What the peer acknowledged it has; what it did not may have been lost with the link.
  auto kept = std::make_unique<SlotNotes>();
  std::uint64_t const acknowledged = out_ ? out_->arbiter().acknowledged() : 0;
  if (notes_) {
    if (newsUnsent_ != 0) kept->noNewsFrom(*notes_);
    notes_->forEachAbove(acknowledged, [&](AttributeId id, MemberKey const* key, std::uint64_t n) {
      if (key) {
        kept->note(id, *key, n, 0);
      } else {
        kept->note(id, n, 0);
      }
    });
  }
  if (identity_.sendsNews() && newsUnsent_ != 0) noteNews(*kept, newsUnsent_);
  // Dormant first: the entity may die as the adapter leaves, and its lineage must hear of it.
  lineageToken_ = token;
  keptForThePeer_ = isTakenOver_ = false;
  formerOrphanId_ = isOrphanHere() ? entityId_ : EntityId();
  formerId_ = liesInAReleasedOwner() ? EntityId() : entityId_;
  formerIdWasPeers_ = hasUnifiedEntityId();
  LoggedEntity const* const entity = loggedEntity();
  LoggedEntity const* const owner = role() == Role::child && entity
                                        ? dynamic_cast<LoggedEntity const*>(entity->parent().get())
                                        : nullptr;
  formerOwner_ = owner ? owner->presence() : nullptr;
  // An orphan here, or a child that the host took out of its owner: the peer may hold either
  // still, and is to have every write made to it here, which this end does not note. Where the
  // host has let go of it, or, on a link that let the peer write too, a record of ours may not
  // have arrived, the next link announces it as an orphan, by its id here, for the peer to find
  // what it holds: no root may bring it, and the peer may announce its own image first.
  owesWholeOnResume_ =
      out_ && keepsNoNotesOfItsWrites() && isOrphanHere() &&
      (lingers_ || (out_->arbiter().isShared() && out_->recordNumber() > acknowledged));
  set(dormant, true);
  {
    // Held until the notes are in place: the entity may die as the adapter leaves, and then
    // lingers for what they hold.
    Ptr<LoggedEntity> const held = loggedEntity();
    leaveOutput();
    notes_ = std::move(kept);
  }
}

void StreamAdapter::kivOnInit() {
  Demuxer* const demuxer = streamDemuxer();
  if (entityId_.isValid() || !demuxer || !loggedEntity()) return;
  entityId_ = demuxer->newEntityId();
  demuxer->reactorIs(*this);
  demuxer->markSentWhole(*this);
  bool const resumed = demuxer->resumeInto(*this);
  // A release of the peer's that this adapter had does not outlive its new id: once the send whole
  // that follows is done, the peer holds the entity again.
  peerLetGoOfIt_ = false;
  // Entering its owner's collection is the one change that a new child has always been through.
  // Downstream, an entity that no earlier link of the lineage brought is news to the peer: a link
  // that falls before its first send whole is acknowledged loses writes that only that send had.
  identity_.tookNewId(loggedEntity()->mutationCount() <= 1 && loggedEntity()->accessCount() == 0,
                      !resumed && out_ && out_->arbiter().isDownstream());
  // What that send brings is a change of ours, owed until it goes: a link that falls first leaves
  // it noted for the next.
  newsUnsent_ =
      identity_.sendsNews() && !identity_.wasPristine() ? ~NboAttrLog::AttributeMask{0} : 0;
}

void StreamAdapter::doEntityIdIs(EntityId id, Demuxer* demuxer, bool isPeers) {
  if (!demuxer || (id.isValid() && id == entityId_)) return;
  if (entityId_.isValid()) {
    throw AttrLogEntityException("the entity announced as " + describe(id) + " has another id");
  }
  demuxer->checkIdIsFree(id);
  entityId_ = id;
  demuxer->reactorIs(*this);
  identity_.tookKnownId(isPeers);
  peerLetGoOfIt_ = false;
  updateHold();
  demuxer->resumeInto(*this);
}

void StreamAdapter::announcedAs(Role role) { identity_.announcedAs(role); }

void StreamAdapter::doFixChildFlags(StreamAdapter& child) {
  bool const isNew = child.identity_.announcedAsChildOf(identity_);
  child.ownerId_ = entityId_;
  // Where both ends write, the peer waits for a first copy, and may have an older child by the
  // name.
  bool const mayDiffer = !child.identity_.wasPristine() || has(sharedWriting);
  if (isNew && !child.identity_.hasPeersId() && mayDiffer) child.doThis();
}

void StreamAdapter::doRemountSelf(Ptr<Out> const& out) {
  Ptr<StreamAdapter> const alive = this;
  leaveOutput();
  out_ = out;
}

bool StreamAdapter::namesAnImageBeyond() const {
  if (!has(dormant)) return false;
  if (formerOrphanId_.isValid()) return true;
  // Downstream, a child's id there names the peer's image of it just as well, in its owner or
  // apart from it, and nothing but a release ends that: not the host's removal of the child here,
  // nor its letting go. Only the lineage carries the id on to a new link; once a link has taken
  // the adapter over, or the lineage is let go of, the id names nothing that this end could join.
  return keptDownstream_ && formerId_.isValid() && NboAttrLog::Resumption::keepsForANewLink(*this);
}

bool StreamAdapter::mayBeHeldBeyond() const {
  LoggedEntity const* const entity = loggedEntity();
  for (auto const* each = entity ? entity->firstStreamAdapter() : nullptr; each;
       each = each->nextOfEntity()) {
    if (each == this) continue;
    if (!each->has(dormant) ? each->nboAttrLogOut() != nullptr
                            : NboAttrLog::Resumption::mayBeResumed(*each)) {
      return true;
    }
  }
  return false;
}

bool StreamAdapter::lingersForWhatIsOwed() {
  LoggedEntity* const entity = loggedEntity();
  if (!entity) return false;
  // The peers that hold the orphan are to have every write made to it here. What owes nothing
  // to a link that stands leaves as it would have.
  bool lingers = false;
  for (auto* each = entity->firstStreamAdapter(); each; each = each->nextOfEntity()) {
    bool const stands = !each->has(dormant) && each->out_ && each->out_->isOpen() &&
                        each->entityId_.isValid() && each->isOrphanHere();
    bool const owes =
        stands && each->flowOut_ && each->flowOut_->has(NboAttrLog::FlowOut::owesChange);
    // Where the peer acknowledges what we write, the entity waits until the peer has taken all
    // that has gone out so far. A write of ours to it may be on its way, and the link may fall
    // before it arrives and leave it noted to go again. And what let go of it here may be on its
    // way too: until the peer has heard of that, its writes to the entity keep coming, and the
    // peer's acknowledgement that covers it comes after all of them. Were the entity gone before,
    // they would be dropped, though an end beyond may keep its image and never have them.
    bool const awaits = stands && each->isAcknowledgedByPeer() &&
                        each->out_->recordNumber() > each->out_->arbiter().acknowledged();
    if (!each->lingers_ && (owes || awaits)) {
      each->lingers_ = true;
      // A flow-out under way registers the wait when it ends.
      NboAttrLog::Demuxer* const demuxer = each->streamDemuxer();
      if (!each->flowOut_ && demuxer) {
        each->lingersUntil_ = each->out_->recordNumber();
        demuxer->lingersUntilAcknowledged(*each);
      }
      each->updateHold();
    }
    lingers = lingers || each->lingers_;
  }
  return lingers;
}

bool StreamAdapter::lingersForWhatAFallenLinkOwes() {
  LoggedEntity* const entity = loggedEntity();
  if (!entity) return false;
  bool lingers = false;
  for (auto* each = entity->firstStreamAdapter(); each; each = each->nextOfEntity()) {
    // One that its lineage let go of owes nothing; nor can its side be told by a lineage, and on
    // one thread another end may resume a lineage of the same token.
    if (!each->has(dormant) || !NboAttrLog::Resumption::isKept(*each)) continue;
    bool const isUpstream = NboAttrLog::Resumption::keptUpstream(*each);
    // Upstream, a child that its owner let go of owes the peer all that it holds: the peer counts
    // nothing of what this end wrote to it on the link that fell, which a new link restates as it
    // brings the roots whole, but not of an entity that the roots no longer reach. One that dies
    // with its owner goes with the owner's removal.
    bool const wasChild = isUpstream && !each->formerOrphanId_.isValid();
    if (wasChild) {
      LoggedEntity const* const owner = each->formerOwner_ ? each->formerOwner_->entity() : nullptr;
      if (!owner || owner->isDying()) continue;
    }
    bool const owesWhole = wasChild || each->owesWholeOnResume_;
    if (!each->notes_ && !owesWhole) continue;
    auto const [demuxer, received] = NboAttrLog::Demuxer::resuming(each->lineageToken_, isUpstream);
    // Until a link on which this end may write takes the lineage over, the entity waits for one,
    // which is to have what was noted of it, or for the lineage to be let go of. A link that has
    // taken it over and lets neither end write yet may still: its mounts end the wait.
    if (!demuxer && NboAttrLog::Resumption::mayBeResumed(*each)) {
      each->lingers_ = true;
      each->updateHold();
      lingers = true;
      continue;
    }
    // Where the link has sent the entity whole already, that went with what was noted.
    if (!demuxer || !demuxer->out()->isOpen() || entity->kivNboAttrLogSa(demuxer->out()) ||
        each->sentWholeOn_ == demuxer->ownNonce()) {
      continue;
    }
    // What its children owe is owed too: they go with it. A child's notes are kept by the lineage
    // of its owner's.
    bool const owes =
        owesWhole || owesNotesOf(*entity, each->lineageToken_, isUpstream, *demuxer, received);
    if (!owes) continue;
    // The announcement takes the notes over, as an entity that comes onto the link does; they
    // go again once only.
    Ptr<StreamAdapter> const dormantOne = each;
    demuxer->announceOrphanLike(*entity, *dormantOne);
    dormantOne->notesHandedOver();
    if (Ptr<StreamAdapter> const there = entity->kivNboAttrLogSa(demuxer->out())) {
      there->lingers_ = true;
      there->updateHold();
      lingers = true;
    }
    break;
  }
  return lingers;
}

bool StreamAdapter::keptForThePeer() {
  LoggedEntity* const entity = loggedEntity();
  if (!entity) return false;
  bool kept = false;
  for (auto* each = entity->firstStreamAdapter(); each; each = each->nextOfEntity()) {
    if (!each->has(dormant) || !each->formerOrphanId_.isValid() || !each->formerIdWasPeers_ ||
        each->isTakenOver_ || !NboAttrLog::Resumption::keepsForANewLink(*each)) {
      continue;
    }
    each->keptForThePeer_ = true;
    each->updateHold();
    kept = true;
  }
  return kept;
}

bool StreamAdapter::owesNotesOf(LoggedEntity& entity, std::uint64_t token, bool isUpstream,
                                NboAttrLog::Demuxer const& demuxer, std::uint64_t covered) {
  for (auto* each = entity.firstStreamAdapter(); each; each = each->nextOfEntity()) {
    if (!each->has(dormant) || !each->notes_ || each->lineageToken_ != token ||
        !NboAttrLog::Resumption::isKept(*each) ||
        NboAttrLog::Resumption::keptUpstream(*each) != isUpstream) {
      continue;
    }
    bool owes = false;
    each->notes_->forEachAbove(0, [&](auto, auto const*, std::uint64_t number) {
      owes = owes || !demuxer.covers(token, covered, number);
    });
    if (owes) return true;
  }
  return std::ranges::any_of(entity.kivLogSchema().attributes,
                             [&](NboAttrLog::AttrCodec const* each) {
                               return each->anyChild(entity, [&](LoggedEntity& child) {
                                 return owesNotesOf(child, token, isUpstream, demuxer, covered);
                               });
                             });
}

void StreamAdapter::childLeftItsOwner(LoggedEntity& entity) {
  for (auto* each = entity.firstStreamAdapter(); each; each = each->nextOfEntity()) {
    if (!each->has(dormant) || each->formerOrphanId_.isValid() ||
        !NboAttrLog::Resumption::isKept(*each)) {
      continue;
    }
    bool const isUpstream = NboAttrLog::Resumption::keptUpstream(*each);
    auto const [demuxer, received] = NboAttrLog::Demuxer::resuming(each->lineageToken_, isUpstream);
    if (!isUpstream) {
      // Downstream, what the adapter noted goes again once the entity comes onto the link that
      // resumes the lineage, and a child that has left its owner no longer comes with its roots:
      // it goes there as an orphan, whether the host still holds it or not, before that link
      // rests. Waiting for a reference would let it go later, over what the peer wrote since.
      if (!demuxer || !demuxer->out()->isOpen() ||
          !owesNotesOf(entity, each->lineageToken_, false, *demuxer, received)) {
        continue;
      }
      each->owesWholeOnResume_ = true;
      demuxer->owesWholeSoon(*each);
      return;
    }
    each->owesWholeOnResume_ = true;
    if (demuxer) demuxer->owesWholeSoon(*each);
    return;
  }
}

void StreamAdapter::announceOwedOn(NboAttrLog::Demuxer& demuxer) {
  LoggedEntity* const entity = loggedEntity();
  if (!has(dormant) || !entity || entity->isDying() || !NboAttrLog::Resumption::isKept(*this)) {
    return;
  }
  // A child that its host has put under an owner again comes with its roots.
  if (!formerOrphanId_.isValid() && entity->parent()) return;
  if (entity->kivNboAttrLogSa(demuxer.out()) || sentWholeOn_ == demuxer.ownNonce()) return;
  bool const isUpstream = NboAttrLog::Resumption::keptUpstream(*this);
  std::optional<std::uint64_t> const covered = demuxer.resumedCount(lineageToken_, isUpstream);
  if (!covered) return;
  // What a root or a child noted goes with its root; an orphan has nothing else to bring it, once
  // the transfers that might are in.
  if (!owesWholeOnResume_ &&
      (!notes_ || !demuxer.isTransferIn() || entity->parent() ||
       NboAttrLog::Resumption::keepsAsRoot(*this) ||
       !owesNotesOf(*entity, lineageToken_, isUpstream, demuxer, *covered))) {
    return;
  }
  Ptr<StreamAdapter> const alive = this;
  owesWholeOnResume_ = false;
  demuxer.announceOrphanLike(*entity, *this);
  notesHandedOver();
  // The announcement goes whole, and its send is the only record of what this end wrote to the
  // entity that the fallen link may have lost: the entity waits for it, and for the peer's
  // acknowledgement of it, as one that a change of the host's announces again does. Let go of
  // before, it would take the send with it, and the peer would keep its image without those
  // writes.
  if (Ptr<StreamAdapter> const there = entity->kivNboAttrLogSa(demuxer.out())) {
    there->lingers_ = true;
    there->updateHold();
  }
}

void StreamAdapter::changedWhileDormant() {
  LoggedEntity const* entity = loggedEntity();
  if (!has(dormant) || !entity || !NboAttrLog::Resumption::isKept(*this)) return;
  bool const isUpstream = NboAttrLog::Resumption::keptUpstream(*this);
  // A child goes with the entity that holds it, however deep, whose lineage keeps its notes.
  StreamAdapter* top = this;
  while (auto const* owner = dynamic_cast<LoggedEntity const*>(entity->parent().get())) {
    entity = owner;
    top = nullptr;
    for (auto* each = owner->firstStreamAdapter(); each && !top; each = each->nextOfEntity()) {
      if (each->has(dormant) && each->lineageToken_ == lineageToken_ &&
          NboAttrLog::Resumption::isKept(*each) &&
          NboAttrLog::Resumption::keptUpstream(*each) == isUpstream) {
        top = each;
      }
    }
    if (!top) return;
  }
  // A root's comes with it.
  if (NboAttrLog::Resumption::keepsAsRoot(*top)) return;
  auto const [demuxer, received] = NboAttrLog::Demuxer::resuming(lineageToken_, isUpstream);
  if (demuxer) demuxer->owesWholeSoon(*top);
}

void StreamAdapter::lingeringEnds() {
  if (!lingers_) return;
  Ptr<StreamAdapter> const alive = this;
  lingers_ = false;
  // Last, since the entity may die here, and linger again on the link that takes its lineage over.
  updateHold();
}

void StreamAdapter::flowOutEnded() {
  Ptr<StreamAdapter> const alive = this;
  currentFlowOutIs(nullptr);
  if (!lingers_) return;
  // Where the peer acknowledges what this end writes of the entity, the entity waits for that too:
  // an announcement of it may have crossed one of the peer's, and an end that gives way on a
  // crossing writes again under the peer's id what the peer dropped under its own.
  NboAttrLog::Demuxer* const demuxer = streamDemuxer();
  if (demuxer && isAcknowledgedByPeer() && out_->arbiter().acknowledged() < out_->recordNumber()) {
    lingersUntil_ = out_->recordNumber();
    demuxer->lingersUntilAcknowledged(*this);
    return;
  }
  lingers_ = false;
  // Last, since the entity may die here.
  updateHold();
}

bool StreamAdapter::acknowledgementArrived(std::uint64_t count) {
  // One that sends again registers anew once that has gone.
  if (!lingers_ || flowOut_) return false;
  if (count < lingersUntil_) return true;
  lingers_ = false;
  updateHold();
  return false;
}

void StreamAdapter::keepsOfOrphansReconsidered() const {
  LoggedEntity* const entity = loggedEntity();
  if (!entity) return;
  // What these let go of may be the entity's last hold, which must not end among them.
  Ptr<LoggedEntity> const alive = entity;
  std::vector<Ptr<StreamAdapter>> dormant;
  for (auto* each = entity->firstStreamAdapter(); each; each = each->nextOfEntity()) {
    if (each != this && each->namesAnImageBeyond()) dormant.emplace_back(each);
  }
  for (auto const& each : dormant) each->updateHold();
}

void StreamAdapter::leaveOutput() {
  Ptr<StreamAdapter> const alive = this;
  if (Demuxer* const demuxer = streamDemuxer(); demuxer && demuxer->reactor(entityId_) == this) {
    demuxer->reactorDel(entityId_);
  }
  lingers_ = false;
  currentFlowOutIs(nullptr);
  out_ = nullptr;
  identity_.released();
  entityId_ = ownerId_ = {};
  provisionalReferences_ = 0;
  provisionalTargets_.clear();
  notes_.reset();
  openPassAck_.reset();
  passesOpen_ = 0;
  newsUnsent_ = 0;
  updateHold();
  keepsOfOrphansReconsidered();
}

void StreamAdapter::updateHold() {
  // Until the reactor has forgotten a dead entity too, the presence is all that says it is gone.
  if (hasOutlivedEntity()) return;
  // An orphan that a link which fell had, and that stands on another link, is kept while its
  // lineage keeps the adapter: this end may have passed it on there, and the peer beyond holds
  // it under our id, while the next link names it by its id on the one that fell. Were it let go
  // of, the peer beyond would announce it anew as its own, and one entity would be two along the
  // chain. So it is where the other link fell too, while its lineage may be taken over: each
  // peer names the entity by its id on the link that fell on its side, and only this end can
  // join the two. So too, downstream, a child of the fallen link that the host here took out of
  // its owner, or let go of, while no link of the lineage stood: the peer still holds an image of
  // it under its id there, which no release has ended, and may have written to it what no link has
  // carried yet; that write is to reach the image that the peer beyond holds, and only the entity
  // here, named by that id, joins the two.
  // One that keeps its entity for the peer does so while its lineage keeps it.
  keptForThePeer_ =
      keptForThePeer_ && has(dormant) && NboAttrLog::Resumption::keepsForANewLink(*this);
  bool const keeps = identity_.hasPeersId() || lingers_ || keptForThePeer_ ||
                     (namesAnImageBeyond() && mayBeHeldBeyond());
  // A strong adapter keeps its entity alive anyway.
  bool const watches = !keeps && !hasNotificationActive() && isWeakReference();
  LoggedEntity* const entity = keeps || watches ? loggedEntity() : nullptr;
  // One that lingers is kept from the death that its last reference began.
  bool const alive = entity && (!entity->isDying() || lingers_ || keptForThePeer_);
  if (holdsPresence_ && (!watches || presence()->entity() != entity)) dropPresence();
  if (watches && alive && !holdsPresence_) {
    Ptr<LoggedEntity::Presence> const presence = entity->presence();
    presence->watcherIs(*this);
    holdsPresence_ = true;
    hold_ = presence;
    return;
  }
  // The new hold is in place before the old one goes, which can destroy the entity and reach this
  // adapter again. An unchanged hold touches nothing.
  if (!holdsPresence_) hold_.ptrAssign(keeps && alive ? entity : nullptr);
}

void StreamAdapter::dropPresence() {
  if (!std::exchange(holdsPresence_, false)) return;
  presence()->watcherDel(*this);
  hold_ = nullptr;
}

void StreamAdapter::currentFlowOutIs(Ptr<FlowOut> flowOut) {
  if (flowOut_ && flowOut_->isTransfer()) {
    flowOut_->isTransferIs(false);
    if (Demuxer* const demuxer = streamDemuxer()) demuxer->transferFlowOutEnded();
  }
  if (flowOut_ && !flowOut) {
    identity_.sentWhole();
    newsUnsent_ = 0;
    if (notes_) notes_->noNewsForgotten();
  }
  flowOut_ = std::move(flowOut);
  set(directWrite, !flowOut_);
}

void StreamAdapter::doThis() { oweWhole(~AttributeMask{0}); }

void StreamAdapter::oweWhole(AttributeMask attributes) {
  if (Demuxer* const demuxer = streamDemuxer()) demuxer->createFlowOut(*this, flowOutStartId);
  if (flowOut_) flowOut_->owe(attributes);
}

bool StreamAdapter::prepareImmediateTransmission(AttributeId id, bool bufferIsShort) const {
  if (bufferIsShort || !flowOut_) return false;
  return (has(handlingScheduledFlowOut) && flowOut_->attrId() == id) ||
         flowOut_->passOutOfTurn() == id;
}

bool StreamAdapter::continueFlowOut() const {
  return out_ && out_->freeBytes() >= Out::flowOutReserve;
}

void StreamAdapter::sendTransactionMarker(AttributeId id, AttrTransactionType type,
                                          unsigned count) {
  if (!out_) return;
  writeRecord(out_, {entityId_, markerAttrId}, id, static_cast<std::uint8_t>(type), count);
}

void StreamAdapter::handleAttrTransaction(AttributeId /*id*/, AttrTransactionType type,
                                          unsigned /*count*/) {
  Demuxer* const demuxer = streamDemuxer();
  Ptr<FlowIn> const flowIn = demuxer ? demuxer->flowIn(entityId_) : nullptr;
  if (!flowIn || flowIn->hasPartialValues()) return;
  // The record lasts while the transaction that opened it does, or until an abort.
  if (type == attrTransactionAbort ||
      (type == attrTransactionEnd && flowIn->handlingTransaction())) {
    demuxer->flowInDel(entityId_);
  }
}

void StreamAdapter::doThrowReadOnly(KivAttr const* attribute) const {
  String8 const entity = loggedEntity() ? loggedEntity()->fullName() : String8();
  String8 const subject = attribute ? attribute->name() : "to it";
  throw ReadOnlyException(entity + " is read-only here: cannot write " + subject, attribute);
}

}  // namespace Kiv
