// The records that the link keeps for itself, as each is written, and the one switch that reads
// them. An orphan's announcement and a release, as they arrive, the demultiplexer takes in here,
// beside the switch, since they change its table of ids. The mounts read their own records.
#include <kiv/introspection/KivType.h>
#include <kiv/log/AttrCodec.h>
#include <kiv/log/Bounds.h>
#include <kiv/log/EntityAdapter.h>
#include <kiv/log/LinkRecords.h>
#include <kiv/log/Nonces.h>
#include <kiv/log/Resumption.h>

#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace Kiv::NboAttrLog {
namespace {

constexpr std::uint32_t wireVersion = 9;
using Bounds::longestReason;

thread_local std::function<std::uint64_t()> nonceSource;

/// Never the least or the greatest number (see `nonceSourceIs`).
std::uint64_t drawNonce() {
  constexpr std::uint64_t greatest = std::numeric_limits<std::uint64_t>::max();
  if (!nonceSource) {
    std::random_device source;
    return std::uniform_int_distribution<std::uint64_t>(1, greatest - 1)(source);
  }
  for (;;) {
    if (std::uint64_t const nonce = nonceSource(); nonce != 0 && nonce != greatest) return nonce;
  }
}

}  // namespace

void nonceSourceIs(std::function<std::uint64_t()> source) { nonceSource = std::move(source); }

using Role = StreamAdapter::Role;

LinkRecords::LinkRecords(Demuxer& demuxer, Mounts& mounts)
    : demuxer_(demuxer), mounts_(mounts), nonce_(drawNonce()) {}

void LinkRecords::greet() {
  writeRecord(demuxer_.out(), {linkEntityId, helloAttrId}, wireVersion, nonce_);
}

void LinkRecords::sayGoodbye() {
  writeRecord(demuxer_.out(), {linkEntityId, goodbyeAttrId},
              demuxer_.error().substr(0, longestReason));
}

void LinkRecords::writeMountRequest(Ptr<Out> const& out, String8 const& name, bool moreFollow,
                                    std::uint64_t token) {
  writeRecord(out, {linkEntityId, mountRequestAttrId}, name, moreFollow, token);
}

void LinkRecords::writeMount(Ptr<Out> const& out, String8 const& name, TypeId const& type,
                             EntityId id, std::uint64_t received, bool peerMayWrite) {
  writeRecord(out, {linkEntityId, mountAttrId}, name, type, id, received, peerMayWrite);
}

void LinkRecords::writeDropped(Ptr<Out> const& out, std::uint64_t token, std::uint64_t number) {
  writeRecord(out, {linkEntityId, droppedAttrId}, token, number);
}

void LinkRecords::writeCountRequest(Ptr<Out> const& out, std::uint64_t token) {
  writeRecord(out, {linkEntityId, countRequestAttrId}, token);
}

void LinkRecords::writeCount(Ptr<Out> const& out, std::uint64_t token, std::uint64_t received) {
  writeRecord(out, {linkEntityId, countAttrId}, token, received);
}

void LinkRecords::writeRelease(Ptr<Out> const& out, EntityId id) {
  writeRecord(out, {linkEntityId, releaseAttrId}, id);
  out->arbiter().releaseWritten(id, out->recordNumber());
}

void LinkRecords::writeLostRelease(Ptr<Out> const& out, std::uint64_t token, EntityId id) {
  writeRecord(out, {linkEntityId, lostReleaseAttrId}, token, id);
}

void LinkRecords::writeEarlierId(Ptr<Out> const& out, std::uint64_t token, EntityId id) {
  writeRecord(out, {linkEntityId, earlierIdAttrId}, token, id);
}

bool LinkRecords::receiveOfLink(MsgHeader const& header) {
  In& in = *demuxer_.in();
  bool const isOfLink = header.entityId == linkEntityId;
  AttributeId const kind = isOfLink ? header.attributeId : 0;
  // An acknowledgement is not counted; every other record of the link is, once, here.
  if (kind == ackAttrId) {
    receiveAck();
    return true;
  }
  if (isOfLink) {
    demuxer_.out()->arbiter().linkRecordReceived(kind == releaseAttrId || kind == orphanAttrId);
  }
  if ((kind == helloAttrId) != (demuxer_.demuxState() == Demuxer::stateGreeting)) {
    throwInternalException("a link must begin with one greeting");
  }
  switch (kind) {
    case helloAttrId:
      receiveHello(in);
      return true;
    case mountRequestAttrId:
      mounts_.receiveRequest(in);
      return true;
    case mountAttrId:
      mounts_.receiveMount(in);
      return true;
    case goodbyeAttrId:
      demuxer_.fail("the peer closed the link: " + in.nextString().substr(0, longestReason));
      return true;
    case droppedAttrId: {
      std::uint64_t const token = in.nextU64();
      std::uint64_t const number = in.nextU64();
      in.expectRemaining(0);
      // Only of a link that our request named, or whose count we asked for: the mount or the
      // count that follows brings it.
      if (mounts_.ourRequestNamed(token) || demuxer_.isCountAsked(token)) {
        demuxer_.droppedIs(token, number);
      }
      return true;
    }
    case countRequestAttrId:
      mounts_.receiveCountRequest(in);
      return true;
    case countAttrId: {
      std::uint64_t const token = in.nextU64();
      std::uint64_t const received = in.nextU64();
      in.expectRemaining(0);
      if (!demuxer_.isCountAsked(token)) throwInternalException("a count that was not asked for");
      demuxer_.countArrived(token, received);
      return true;
    }
    case lostReleaseAttrId: {
      std::uint64_t const token = in.nextU64();
      EntityId const id = in.nextEntityId();
      in.expectRemaining(0);
      // Only of a link that our request named, or whose count we asked for, as a dropped record;
      // or whose count came already, where the peer let go of the entity after naming the rest.
      if (mounts_.ourRequestNamed(token) || demuxer_.isCountAsked(token) ||
          demuxer_.hasCountOf(token)) {
        demuxer_.releaseLostWith(token, id);
      }
      return true;
    }
    case earlierIdAttrId: {
      std::uint64_t const token = in.nextU64();
      EntityId const id = in.nextEntityId();
      in.expectRemaining(0);
      // Only a lineage that a request on this link named, or one that it stood for, is this
      // end's: on one thread, both ends of an earlier link, and the ends of other links, keep
      // lineages of their own.
      demuxer_.earlierIdNamed(token, id);
      if (mounts_.ourRequestNamed(token)) {
        demuxer_.earlierIdIs(token, false, id);
      } else if (mounts_.peersRequestNamed(token)) {
        demuxer_.earlierIdIs(token, true, id);
      }
      return true;
    }
    case orphanAttrId:
      demuxer_.receiveOrphan();
      return true;
    case releaseAttrId:
      demuxer_.receiveRelease();
      return true;
    default:
      // A record of the link that a newer peer may write is skipped: no entity has its id, and it
      // is no dropped write for the peer to send again.
      return isOfLink;
  }
}

void LinkRecords::receiveHello(In& in) {
  if (std::uint32_t const version = in.nextU32(); version != wireVersion) {
    throwInternalException(
        format("the peer speaks version %u of the wire, and this end %u", version, wireVersion));
  }
  std::uint64_t const nonce = in.nextU64();
  in.expectRemaining(0);
  if (nonce == nonce_) throwInternalException("the peer's greeting is our own");
  demuxer_.open(nonce_ < nonce);
  demuxer_.noncesAre(nonce_, nonce);
}

void LinkRecords::receiveAck() {
  if (demuxer_.demuxState() == Demuxer::stateGreeting) {
    throwInternalException("a link must begin with one greeting");
  }
  In& in = *demuxer_.in();
  std::uint64_t const count = in.nextU64();
  in.expectRemaining(0);
  Out& out = *demuxer_.out();
  out.arbiter().acknowledgementReceived(count, out.recordNumber());
  demuxer_.acknowledgementArrived();
}

void Demuxer::receiveOrphan() {
  ++events_;
  String8 const typeName = in()->nextString();
  if (!acceptsOrphans_) {
    throwInternalException("write-update from readonly proxy: a new " + typeName +
                           " peerName: " + out_->peerName() +
                           ": the peer announced an orphan, and this end lets it write nothing");
  }
  KivType const* const type = KivType::typeNode(typeName);
  if (!type) throwInternalException("unknown type name " + typeName);
  // An orphan is announced just before what refers to it; a peer that announces them and never
  // refers to them would have this end hold them for good.
  if (unreferred_.size() >= Bounds::mostUnreferredOrphans) {
    throwInternalException(
        "a new " + typeName +
        format(", where %zu orphans that the peer announced wait already for a record that "
               "refers to them, the most that may",
               Bounds::mostUnreferredOrphans));
  }
  try {
    createOrphan(*type);
  } catch (Exception const& cause) {
    // The record's header names only the link.
    throwInternalException("a new " + typeName + ": " + cause.what());
  }
}

void Demuxer::keptOwnOver() {
  // The orphan record's arguments are what the peer held of the entity, and may carry its writes,
  // which it noted under this record's number. This end took none of them: it keeps its own
  // announcement. So the record is listed among those dropped, as what comes under the peer's id
  // is, and a count of this link covers none of what it carried: the peer sends that again under
  // our id, whether it hears of the crossing here or on a new link.
  out_->arbiter().droppedForARelease();
}

void Demuxer::createOrphan(KivType const& type) {
  EarlierIds const taken = takeEarlierIds();
  std::vector<EarlierId> const& earlierIds = taken.ours;
  auto const& namedEarlier = taken.named;
  StreamAdapter::Kiv_BitSet flags = StreamAdapter::weakNotifier | StreamAdapter::sharedWriting;
  if (!sharedWriting_) flags.set(StreamAdapter::readOnly);
  Ptr<LoggedEntity> entity;
  try {
    entity = dynamicPtrCast<LoggedEntity>(
        type.newEntity(in(), flags, StreamAdapter::defaultBaseArg, nullptr));
  } catch (UnknownEntityException const& cause) {
    if (!cause.isReleased()) throw;
    // An argument names what we released before the record reached us. The orphan is not made,
    // and what names it is dropped too, until the peer, having the release, announces it anew.
    out_->arbiter().droppedForARelease();
    dropUnborn(in()->finalEntityId());
    return;
  }
  if (!entity) throwInternalException("no entity of that type can be created");
  EntityId const id = in()->nextEntityId();
  in()->expectRemaining(0);
  // An orphan that this end announced under an earlier id that the peer names now too is the
  // same entity: the two announcements crossed.
  // So is a child that this end announced here by that id, whose owner the peer let go of: the
  // peer gives way where our id stands (see `formerOfChild`).
  Ptr<StreamAdapter> crossed;
  for (auto const& each : namedEarlier) {
    auto const sent = sentEarlier_.find(each);
    StreamAdapter* const ours = sent == sentEarlier_.end() ? nullptr : reactor(sent->second);
    LoggedEntity* const held = ours ? ours->loggedEntity() : nullptr;
    if (!held || ours->hasUnifiedEntityId() || held->name() != entity->name() ||
        &held->kivLogSchema() != &entity->kivLogSchema()) {
      continue;
    }
    if (ours->role() == Role::orphan) {
      crossed = ours;
      entity = held;
      break;
    }
    if (ours->role() == Role::child && held->kivLogSchema().builtAlike(*held, *entity) &&
        keepsOwnOnCrossing(ours->entityId(), id)) {
      aliases_[id] = ours->entityId();
      return keptOwnOver();
    }
  }
  // Else the entity that a fallen link had under an id that the peer named just before is this
  // one, if it is of the type and the name, and was built from the same entities: the new link
  // takes it over rather than make another. It may be a child here, which the peer took out of
  // its owner, and the fallen link lost the removal: it stays in its owner until the removal comes
  // or a pass of the owner leaves it out (`ChildCodec::isMarked`). A child whose owner the peer
  // released, by a release that arrived or that a later link named as lost, has no id that the
  // peer names (`peersOwnerIsGone`). The earlier ids of an argument that is an orphan too come
  // between, and name an entity of another type or name.
  Ptr<StreamAdapter> former;
  for (EarlierId const& earlier : earlierIds) {
    if (crossed) break;
    Ptr<StreamAdapter> const found =
        Resumption::formerEntity(earlier.token, earlier.isUpstream, earlier.id);
    LoggedEntity* const held = found ? found->loggedEntity() : nullptr;
    if (!former && mayStandFor(held, *entity)) {
      former = found;
      entity = held;
    }
  }
  // Upstream, a child of ours on the fallen link, of which only its id there is kept (see
  // `Lineage::childIdIs`); or an entity that had the id there, whose adapter a later link took
  // over.
  bool const mayBeOurChild = !crossed && !former;
  bool isOurChild = false;
  for (EarlierId const& earlier : earlierIds) {
    if (!mayBeOurChild) continue;
    LoggedEntity* held =
        earlier.isUpstream ? Resumption::formerChildWithId(earlier.token, earlier.id) : nullptr;
    if (!held) held = Resumption::formerlyNamed(earlier.token, earlier.isUpstream, earlier.id);
    // The id names it, if it was built from what the announcement names: a descriptor of another
    // device is another entity, whatever the id, since no descriptor changes its device.
    if (mayStandFor(held, *entity)) {
      entity = held;
      isOurChild = true;
      break;
    }
  }
  // Else the orphan that the peer announced by one of these ids before, and whose id here it has
  // released since, is this one if it lives on: the peer announces it again.
  for (auto const& earlier : namedEarlier) {
    if (crossed || former || isOurChild) break;
    LoggedEntity* const held = orphanNamedEarlierBy(earlier);
    if (mayStandFor(held, *entity)) {
      entity = held;
      break;
    }
  }
  // Both ends held the orphan on the link that fell, and the peer announced it first on this one.
  // The upstream end stays its arbiter, as it is of all that it sends on a new link: it announces
  // the orphan itself, whole, with what it wrote that the fallen link may have lost, and the two
  // announcements have crossed. The peer gives way, as on any crossing, and sends again under our
  // id what it wrote that our count does not cover.
  if ((former || isOurChild) && !takesPeersOrphans()) {
    auto const ours =
        entity->kivNboAttrLogSaIs(flags, StreamAdapter::defaultBaseArg, out_, nullptr);
    // The peer holds our orphan record against its records that the acknowledgement before it
    // does not cover, and sends again what they wrote. The one that we drop has arrived already,
    // so that acknowledgement must stop short of it: were it to cover it, the peer would take the
    // writes that it carried for applied, and could forget them before our record comes.
    out_->arbiter().holdAcksFrom(out_->arbiter().received());
    ours->doSerializeOrphan();
    if (releases_.empty()) out_->arbiter().releaseAcks();
    aliases_[id] = ours->entityId();
    return keptOwnOver();
  }
  std::optional<SlotNotes> crossedNotes;
  if (crossed) {
    if (keepsOwnOnCrossing(crossed->entityId(), id)) {
      // What the peer sent under its id restates what it held, or is a write that it sends
      // again under ours; what names the id is ours.
      aliases_[id] = crossed->entityId();
      return keptOwnOver();
    }
    if (SlotNotes const* const notes = crossed->slotNotes()) crossedNotes = *notes;
    giveWay(*crossed);
  }

  auto const adapter =
      entity->kivNboAttrLogSaIs(flags, StreamAdapter::defaultBaseArg, out_, nullptr);
  adapter->doEntityIdIs(id, this, true);
  adapter->announcedAs(Role::orphan);
  unreferred_.insert(id);
  if (!namedEarlier.empty()) orphanNamedEarlierIs(*entity, namedEarlier);
  // The peer dropped what this end wrote of the entity under its own id: it goes again under the
  // peer's.
  if (crossedNotes) {
    crossedNotes->forEachAbove(0, [&](AttributeId each, MemberKey const* key, std::uint64_t) {
      adapter->oweAgain(each, key);
    });
  }
  // Where the mount that resumes its lineage has not come, or never comes, what it wrote while no
  // link stood still goes out: the peer cannot have had that. What went on the fallen link waits
  // for the count that the mount brings, where a request on this link asked for it.
  if (former && former->has(StreamAdapter::dormant)) {
    if (SlotNotes const* const notes =
            adapter->has(StreamAdapter::readOnly) ? nullptr : former->slotNotes()) {
      notes->forEachAbove(SlotNotes::changedMeanwhile - 1,
                          [&](AttributeId each, MemberKey const* key, std::uint64_t) {
                            adapter->oweAgain(each, key);
                          });
    }
    // Those notes have moved, once: the count, when it comes, takes the dormant adapter over again
    // for what the fallen link carried, and would send them a second time, over what the peer has
    // written since. Nor does the adapter note what changes from now on, which this link carries.
    former->changesMeanwhileHandedOver();
    std::uint64_t const token = former->lineageToken();
    if (!awaitsCount(token)) Resumption::forget(*former);
  }
}

bool Demuxer::isOfKind(LoggedEntity const* held, LoggedEntity const& announced) const {
  return held && !held->kivNboAttrLogSa(out_) && held->name() == announced.name() &&
         &held->kivLogSchema() == &announced.kivLogSchema();
}

bool Demuxer::mayStandFor(LoggedEntity const* held, LoggedEntity const& announced) const {
  return isOfKind(held, announced) && held->kivLogSchema().builtAlike(*held, announced);
}

/// Both ends have announced one orphan on the link, each under an id of its own, and each now has
/// the other's announcement. One id stands at both ends alike: the publisher's, since the mirror
/// notes all that it writes and loses nothing by giving way; between two ends that both publish,
/// or neither, the lower. The end whose id stands drops what comes under the peer's and reads a
/// reference to it as one to its own, until the peer's release; the other releases its own id,
/// takes the peer's, and sends again under it what it had written.
bool Demuxer::keepsOwnOnCrossing(EntityId ours, EntityId theirs) const {
  Arbiter const& arbiter = out_->arbiter();
  if (arbiter.isUpstream() != arbiter.isDownstream()) return arbiter.isUpstream();
  return ours.value() < theirs.value();
}

void Demuxer::receiveRelease() {
  ++events_;
  EntityId const id = in()->nextEntityId();
  in()->expectRemaining(0);
  // The peer names a released id no more.
  if (unborn_.erase(id) != 0) return;
  if (aliases_.erase(id) != 0) return;
  Ptr<StreamAdapter> const adapter = reactor(id);
  if (!adapter) return;

  Ptr<Entity> const entity = adapter->loggedEntity();
  if (!adapter->linkIdentity().peerMayRelease()) {
    throwInternalException("the peer may not release " +
                           (entity ? entity->fullName() : describe(id)));
  }
  // A child that has died is in no collection, though its removal may still be on the way.
  if (Ptr<StreamAdapter> const owner = adapter->ownerAdapter(); owner && entity)
    owner->dropChild(*entity);
  // What we wrote to it that the peer had not acknowledged, it dropped: that goes again with the
  // entity's next adapter here, should the peer announce it again or we.
  SlotNotes const* const notes = adapter->slotNotes();
  if (entity && !entity->isDying() && notes && notes->anyPending(out_->arbiter().acknowledged())) {
    keepReleasedNotes(*adapter->loggedEntity(), *notes, adapter->childFlags());
  }
  // The entity lives on here, with the children that it holds, while the peer's image of each,
  // if it lives on, lies in no owner now.
  if (entity && !entity->isDying()) {
    peersOwnerIsGone(*adapter, [&](std::uint64_t token, bool isUpstream) {
      return namesLineage(token, isUpstream);
    });
  }
  // Nor does the peer hold the entity any more under an id of a fallen link: what this end sends of
  // it from now on is news to the peer.
  if (entity && !entity->isDying()) peerLetGoOf(*adapter);
  adapter->leaveOutput();
  // We may have named it by that id in records that the peer has had to drop. The entity lives on
  // here, so what names it goes out again, and it is announced anew. What names it here is ours:
  // the peer changed what it had that named the entity before the entity died there, and sent the
  // change before the release, and we applied it unless a write of ours held it off.
  if (entity && !entity->isDying()) {
    std::vector<Ptr<StreamAdapter>> all;
    for (auto const& each : adapters_) all.emplace_back(each);
    for (auto const& each : all) announceAgainIfNaming(*each, *entity);
    for (auto const& each : all) each->oweReferencesTo(*entity);
  }
}

bool Demuxer::takesPeersOrphans() const {
  return !out_->arbiter().isUpstream() || out_->arbiter().isDownstream();
}

void Demuxer::forEachChildOnLinkIn(
    StreamAdapter& owner,
    std::function<void(LoggedEntity& child, StreamAdapter& held)> const& visit) const {
  LoggedEntity* const entity = owner.loggedEntity();
  if (!entity) return;
  for (AttrCodec const* const codec : entity->kivLogSchema().attributes) {
    codec->anyChild(*entity, [&](LoggedEntity& child) {
      if (!owner.has(StreamAdapter::dormant)) {
        Ptr<StreamAdapter> const held = child.kivNboAttrLogSa(out_);
        if (held && held->role() == Role::child && held->ownerAdapter() == &owner) {
          visit(child, *held);
        }
        return false;
      }
      for (auto* each = child.firstStreamAdapter(); each; each = each->nextOfEntity()) {
        if (each->has(StreamAdapter::dormant) && each->lineageToken() == owner.lineageToken() &&
            each->isKeptDownstream() == owner.isKeptDownstream() &&
            !each->formerOrphanId().isValid() && each->wasChildOf(*entity)) {
          visit(child, *each);
          break;
        }
      }
      return false;
    });
  }
}

void Demuxer::peersOwnerIsGone(
    StreamAdapter& owner,
    std::function<bool(std::uint64_t token, bool isUpstream)> const& stoodFor) {
  // The ids of each child on the owner's link and on those that it stands for name it no more, or
  // a later link would make one the two that lie in two places, and the peer's orphan would take
  // the child out of an owner that it never took it out of.
  forEachChildOnLinkIn(owner, [&](LoggedEntity& child, StreamAdapter& held) {
    held.ownerReleasedIs();
    Resumption::ownerReleased(child, stoodFor);
  });
}

void Demuxer::peerLetGoOf(StreamAdapter& released) const {
  released.peerLetGoOfItIs();
  // The links that this one stands for: those that its requests named, or whose counts it has.
  peerHoldsNoImageOf(*released.loggedEntity(), [&](std::uint64_t token) {
    return counts_.contains(token) || namesLineage(token, false);
  });
}

void Demuxer::peerHoldsNoImageOf(LoggedEntity const& entity,
                                 std::function<bool(std::uint64_t token)> const& stoodFor) const {
  // Only the end that mirrors keeps what fallen links left of its writes, and sends it as news.
  if (!out_->arbiter().isDownstream()) return;
  for (auto* each = entity.firstStreamAdapter(); each; each = each->nextOfEntity()) {
    if (each->isKeptDownstream() && stoodFor(each->lineageToken())) each->peerLetGoOfItIs();
  }
}

void Demuxer::giveWay(StreamAdapter& crossed) {
  bool const was = std::exchange(givingWay_, true);
  crossed.doRemountSelf(nullptr);
  givingWay_ = was;
  // The peer's announcement of the orphan brings the children that it holds, each of which was
  // ours here: until it does, a stand-in notes what this end writes to it, which goes after what
  // the peer sends, or to the next link should this one fall first.
  for (LeftChild& each : std::exchange(leftChildren_, {})) {
    LoggedEntity* const entity = each.presence->entity();
    if (!entity || entity->isDying() || entity->kivNboAttrLogSa(out_)) continue;
    Ptr<StreamAdapter> const standIn =
        entity->kivNboAttrLogSaIs(each.flags, StreamAdapter::defaultBaseArg, out_, nullptr);
    standIn->standsInWith(each.notes);
    if (standIns_.size() == Bounds::mostStandIns) standIns_.erase(standIns_.begin());
    standIns_.push_back(standIn);
  }
}

void Demuxer::childLeaves(StreamAdapter const& child) {
  LoggedEntity* const entity = child.loggedEntity();
  if (!givingWay_ || !entity || entity->isDying()) return;
  SlotNotes const* const notes = child.slotNotes();
  SlotNotes pending;
  std::uint64_t const acknowledged = out_->arbiter().acknowledged();
  if (notes) {
    notes->forEachAbove(acknowledged, [&](AttributeId id, MemberKey const* key, std::uint64_t n) {
      key ? pending.note(id, *key, n, 0) : pending.note(id, n, 0);
    });
  }
  leftChildren_.push_back({entity->presence(), child.childFlags(), std::move(pending)});
}

bool Demuxer::takeOverStandIn(StreamAdapter& adapter) {
  LoggedEntity const* const entity = adapter.loggedEntity();
  auto const found = std::ranges::find_if(standIns_, [&](Ptr<StreamAdapter> const& each) {
    return entity && each->loggedEntity() == entity;
  });
  if (found == standIns_.end()) return false;
  Ptr<StreamAdapter> const standIn = *found;
  standIns_.erase(found);
  // All of it goes: the peer has had none of what it noted.
  if (SlotNotes const* const notes =
          adapter.has(StreamAdapter::readOnly) ? nullptr : standIn->slotNotes()) {
    notes->forEachAbove(
        0, [&](AttributeId id, MemberKey const* key, std::uint64_t) { adapter.oweAgain(id, key); });
  }
  standIn->notesHandedOver();
  return true;
}

void Demuxer::keepReleasedNotes(LoggedEntity& entity, SlotNotes const& notes,
                                StreamAdapter::Kiv_BitSet flags) {
  std::erase_if(releasedNotes_, [](ReleasedNotes const& each) { return !each.presence->entity(); });
  auto const isHeld = [](ReleasedNotes const& each) { return each.held != nullptr; };
  if (static_cast<std::size_t>(std::ranges::count_if(releasedNotes_, isHeld)) >=
      mostHeldForReleasedNotes) {
    std::ranges::find_if(releasedNotes_, isHeld)->held = nullptr;
  }
  releasedNotes_.push_back(
      {entity.presence(), Ptr<Entity>(&entity), notes, out_->arbiter().acknowledged(), flags});
}

/// An announcement of ours that names the released entity among its arguments may have reached the
/// peer after the release left, and have been dropped with what named it. Arguments travel only
/// with an announcement, so the entity is announced again, and its arguments with it: a child
/// under its id, which the peer either has or never took; an orphan under a new one, since the
/// peer may have it, and then lets go of the old.
void Demuxer::announceAgainIfNaming(StreamAdapter& adapter, Entity const& released) {
  if (reactor(adapter.entityId()) != &adapter || adapter.hasUnifiedEntityId() ||
      !adapter.namesInArguments(released)) {
    return;
  }
  Ptr<Entity> const entity = adapter.loggedEntity();
  if (!entity) return;
  if (adapter.role() == Role::child) {
    if (StreamAdapter* const owner = adapter.ownerAdapter()) {
      adapter.announcesAgain();
      owner->oweChildAgain(*entity);
    }
  } else if (adapter.role() == Role::orphan) {
    adapter.leaveOutput();
    std::vector<Ptr<StreamAdapter>> all;
    for (auto const& each : adapters_) all.emplace_back(each);
    for (auto const& each : all) each->oweReferencesTo(*entity);
  }
}

}  // namespace Kiv::NboAttrLog
