#include <kiv/log/ChildCodec.h>

#include <array>
#include <bit>
#include <utility>

namespace Kiv::NboAttrLog {
namespace {

/// Gives a child that the peer has announced its adapter, under the id that is next in the input.
void takeOverId(Adapter& owner, LoggedEntity& child) {
  Ptr<In> const in = owner.nboAttrLogOut()->reverseLog();
  if (!in) return;

  In::Position const idPosition = in->position();
  EntityId const id = in->nextEntityId();
  auto const adapter = child.kivNboAttrLogSaIs(owner.childFlags(), Adapter::defaultBaseArg,
                                               owner.nboAttrLogOut(), owner.msgChannel());
  adapter->doEntityIdIs(id, Kiv::demuxFor(in), true);
  owner.doFixChildFlags(*adapter);
  adapter->set(Adapter::resyncMark, false);

  // Whoever reads the record after us must not take the child of an unnamed owner for named.
  if (!owner.entityId().isValid()) {
    std::array const words{owner.entityId().low(), owner.entityId().high()};
    in->overwrite(idPosition, std::bit_cast<std::array<std::uint8_t, sizeof words>>(words));
  }
}

}  // namespace

bool ChildCodec::write(Adapter& adapter, Key const& key, Member* member) const {
  Ptr<LoggedEntity> const child = static_cast<LoggedEntity*>(member);
  WriteGate gate(adapter, *this, key);
  if (child && gate.verdict() == WriteGate::Verdict::inbound) {
    takeOverId(adapter, *child);
    peerHolds(adapter, key);
  }
  if (!gate.isOpen()) return gate.isSettled();
  if (forgetsUnheard(adapter, key, child.get())) return true;
  if (child && isPeersOrphanHere(adapter, *child)) [[unlikely]] {
    adapter.streamDemuxer()->leavesItsOwnerSoon(adapter, *child);
    return true;
  }
  if (!admitKey(adapter, gate, key, child.get())) return false;
  if (!child) {
    writeRecord(gate.out(), gate.removalHeader(), key);
    return true;
  }

  // Until a whole pass of the collection has ended, the peer sweeps every child that the pass
  // leaves out, so `noReannounce` may not keep a child out of it.
  Ptr<FlowOut> const flowOut = adapter.flowOut();
  bool const inPass = flowOut && !flowOut->kivDirtyBitSet0().has(id);
  Ptr<Adapter> attached;
  auto const attachIt = [&] {
    attached = attach(adapter, adapter.childFlags(), *child, Adapter::defaultBaseArg,
                      adapter.msgChannel(), inPass);
  };
  if (!gate.writeNaming(attachIt, key)) return false;
  adapter.doFixChildFlags(*attached);
  bool const sendsWhole = adapter.syncMode() == Adapter::syncModeResync ||
                          adapter.has(Adapter::handlingScheduledFlowOut);
  // A child that the peer announced is the peer's to arbitrate. Sent whole from here, each of its
  // attributes would be a write of ours, which the peer applies after its own: a crossing change
  // of the peer's would be undone by what we merely restate. Only the announcer sends it whole.
  if (sendsWhole && !attached->hasUnifiedEntityId()) attached->doThis();
  return true;
}

bool ChildCodec::isHeardOf(Adapter const& adapter, Member& member, bool /*isOwed*/) const {
  return adapterOf(member, adapter) != nullptr;
}

Ptr<Adapter> ChildCodec::attachChild(Adapter& owner, Adapter::Kiv_BitSet flags, LoggedEntity& child,
                                     unsigned baseArg, Kiv::PtrInterface* msgChannelEntry) const {
  return attach(owner, flags, child, baseArg, msgChannelEntry, false);
}

Ptr<Adapter> ChildCodec::attach(Adapter& owner, Adapter::Kiv_BitSet flags, LoggedEntity& child,
                                unsigned baseArg, Kiv::PtrInterface* msgChannelEntry,
                                bool evenIfKnown) const {
  Ptr<Out> const out = owner.nboAttrLogOut();
  if (!out) return nullptr;
  if (Demuxer* const demuxer = owner.streamDemuxer()) {
    demuxer->prepareToAnnounce(child, Adapter::Role::child);
  }

  Ptr<Adapter> adapter = child.kivOwnAdapter(out);
  if (adapter && adapter->role() == Adapter::Role::child && adapter->ownerAdapter() != &owner) {
    // The peer's owner has died, and ours is new to it. Its copy of the child cannot move there.
    std::exchange(adapter, nullptr)->doRemountSelf(nullptr);
  }
  if (adapter) {
    adapter->notificationFlagsIs(flags);
    // Without the record the peer would never learn the child's id.
    // Nor of its place, where it was an orphan of ours.
    if (adapter->has(Adapter::noReannounce) && adapter->peerKnowsId() && !evenIfKnown &&
        adapter->role() != Adapter::Role::orphan) {
      return adapter;
    }
  } else {
    adapter = child.kivLogSchema().newAdapter(flags, child, baseArg, out, msgChannelEntry);
    adapter->hasNotificationActiveIs(true);
  }
  adapter->kivOnInit();

  // On a new link, the child's ids on the fallen ones go first, again on each try: the peer may
  // no longer hold it under its owner, and find it by them.
  if (Demuxer* const demuxer = owner.streamDemuxer()) demuxer->nameEarlierIdOf(*adapter);
  out->nextHeaderIs(
      {.entityId = owner.entityId(), .attributeId = id, .auxWord = instantiationAuxWord});
  out << Out::transactOpen << child.name();
  adapter->serializeArguments(out);
  out << adapter->entityId() << Out::transactClose;
  adapter->argumentsAnnounced();
  return adapter;
}

bool ChildCodec::isPeersOrphanHere(Adapter const& owner, LoggedEntity& child) {
  Ptr<Adapter> const here = adapterOf(child, owner);
  return here && owner.streamDemuxer() && here->role() == Adapter::Role::orphan &&
         here->linkIdentity().hasPeersId();
}

void ChildCodec::detachChildren(LoggedEntity& owner, Ptr<Out> const& out) const {
  auto const& map = members(owner);
  for (Ptr<Member> at = map.findNextG(nullptr, nullptr); at;
       at = map.findNextG(at.get(), nullptr)) {
    owner.countAccess();
    Adapter::detachChild(static_cast<LoggedEntity*>(at.get()), out);
  }
}

bool ChildCodec::anyChild(LoggedEntity& owner,
                          std::function<bool(LoggedEntity&)> const& test) const {
  auto const& map = members(owner);
  for (Ptr<Member> at = map.findNextG(nullptr, nullptr); at;
       at = map.findNextG(at.get(), nullptr)) {
    if (test(*static_cast<LoggedEntity*>(at.get()))) return true;
  }
  return false;
}

void ChildCodec::mark(Adapter& adapter, Member& member) const {
  if (auto const child = adapterOf(member, adapter)) child->set(Adapter::resyncMark, true);
}

bool ChildCodec::isMarked(Adapter& adapter, Member& member) const {
  // One that the link has as the peer's orphan the peer does not hold in the owner, and a pass
  // brings it under its key only as a child.
  if (auto const child = adapterOf(member, adapter)) {
    return child->has(Adapter::resyncMark) || child->role() == Adapter::Role::orphan;
  }
  // A child that this end has made and is about to announce is not one that the peer dropped. Nor
  // can any be announced once the link has closed.
  Demuxer const* const demuxer = adapter.streamDemuxer();
  if (!demuxer || demuxer->demuxState() == Demuxer::stateClosed) return false;
  return !adapter.flowOut() || !adapter.flowOut()->dirtyKeys<Key>(id)[keyOf(member)];
}

void ChildCodec::drop(Adapter& adapter, Key const& key) const {
  // A mark stays where it is. A removed child that lives on here has nothing of its own to tell a
  // peer that writes alone, and where both ends write the gate lets its changes pass the mark.
  Member* const member = find(adapter, key);
  if (auto const child = member ? adapterOf(*member, adapter) : nullptr) child->removedByPeerIs();
  CollectionCodec::drop(adapter, key);
}

}  // namespace Kiv::NboAttrLog
