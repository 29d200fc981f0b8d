#include <kiv/log/ChildCodec.h>

#include <optional>
#include <utility>

namespace Kiv::NboAttrLog {

void ChildCodec::refuseUnborn(Adapter& adapter, In& in) {
  if (Demuxer* const demuxer = adapter.streamDemuxer()) demuxer->dropUnborn(in.finalEntityId());
}

void ChildCodec::instantiate(Adapter& adapter, Message const& message, Kiv::Name const& name,
                             FindOrCreate const& findOrCreate, MakeApart const& makeApart,
                             Adopt const& adopt) const {
  In& in = message.in;
  if (message.paramsEnd) {
    // The peer may put more after the arguments than we know of, but not less.
    if (*message.paramsEnd < in.position()) {
      Kiv::throwInternalException("an id list whose offset of the child's id lies inside " + name +
                                  "'s name or arguments");
    }
    in.positionIs(*message.paramsEnd);
  }
  in.expectRemaining(sizeof(std::uint64_t));
  Demuxer* const demuxer = adapter.streamDemuxer();
  // The earlier ids that came with the announcement are its own, whatever becomes of it.
  Demuxer::EarlierIds const earlier =
      demuxer && demuxer->earlierIdsHeld() != 0 ? demuxer->takeEarlierIds() : Demuxer::EarlierIds{};
  if (!message.applies) return adapter.doNotification(id, &name);

  // Only a peek: the hook that the mutator causes reads the id.
  In::Position const idPosition = in.position();
  EntityId const announced = in.nextEntityId();
  in.positionIs(idPosition);

  Kiv::Entity* const owner = adapter.loggedEntity();
  owner->countAccess();
  Ptr<LoggedEntity> const present = static_cast<LoggedEntity*>(find(adapter, name));
  Ptr<Kiv::StreamAdapter> const holder = demuxer ? demuxer->reactor(announced) : nullptr;
  bool const presentHasId = present && holder && holder->loggedEntity() == present.get();
  if (demuxer && !presentHasId && !takesReceived(adapter, id, Key(name))) {
    // The announcement crossed our own write of the key, which the peer applies after it. The
    // child is made all the same, apart from its owner, for what the peer names by its id: the
    // entity that its earlier id names here, if there is one, which the peer holds in the owner.
    // One that names an id that we released is older than the release, as it is anywhere.
    if (holder || demuxer->hasReleased(announced)) return void(in.nextEntityId());
    Ptr<LoggedEntity> apart = makeApart();
    std::optional<SlotNotes> notes;
    if (Ptr<LoggedEntity> former = demuxer->formerOfChild(earlier, *apart, announced, notes)) {
      apart = std::move(former);
    }
    keepApart(adapter, in, apart);
    // What we wrote to it under our own id, which the peer dropped, goes again under the peer's.
    if (Ptr<Adapter> const kept = notes ? apart->kivOwnAdapter(adapter.nboAttrLogOut()) : nullptr) {
      notes->forEachAbove(0, [&](AttributeId each, MemberKey const* key, std::uint64_t) {
        kept->oweAgain(each, key);
      });
    }
    return;
  }
  // An orphan of the peer's that comes into its owner keeps its id, and is the same entity.
  if (demuxer && holder && holder->role() == Adapter::Role::orphan &&
      holder->linkIdentity().hasPeersId()) {
    return adoptPeersOrphan(adapter, name, present.get(), *holder, announced, adopt);
  }
  // Where the peer arbitrates the owner, the child under the key may not be the one announced
  // (see `Demuxer::heldAnotherChild`): it leaves the owner, as the peer's removal would have
  // taken it out, and the announcement makes a new child.
  bool const isAnother = demuxer && present && !presentHasId && adapter.hasUnifiedEntityId() &&
                         demuxer->heldAnotherChild(*adapter.loggedEntity(), *present, earlier);
  LoggedEntity* const stays = isAnother ? nullptr : present.get();
  Ptr<Kiv::Entity> renewed;
  if (demuxer) {
    auto const fate = demuxer->checkEphemeralEntityDeletion(stays, announced, name);
    if (fate == Demuxer::ChildFate::isOutdated) {
      demuxer->out()->arbiter().droppedForARelease();
      return;
    }
    if (fate == Demuxer::ChildFate::isRenewed) {
      renewed = holder->loggedEntity();
      // The peer drops what it holds of a text of the child that we took out.
      holder->abandonFlowOut();
      holder->handIdOver();
    }
    // Where we arbitrate the owner, the announcement is the peer's write of the key, and replaces
    // whatever stands under it, even a child from an earlier link, which the peer's new link would
    // otherwise merge with what it announces.
    bool const isWrite = fate == Demuxer::ChildFate::stays && stays && !presentHasId &&
                         !adapter.hasUnifiedEntityId();
    bool const isReplaced = fate == Demuxer::ChildFate::isReplaced || isWrite ||
                            (renewed && stays && stays->kivNboAttrLogSa(adapter.nboAttrLogOut()));
    if (isReplaced || isAnother) drop(adapter, name);
  }

  try {
    Kiv::Expect const guard(Kiv::Exception::nameInUseException);
    receive(adapter, name, [&] {
      Kiv::MsgChannel::DeserializingEidAnchor const anchor(announced, owner);
      return findOrCreate();
    });
  } catch (Kiv::NameInUseException const&) {
    // The present child was built from other arguments. Its id, if it has one, passes to the new,
    // and the peer, which announced the new one by it, keeps it.
    drop(adapter, name);
    if (presentHasId) holder->handIdOver();
    Adapter::detachChild(present.get(), adapter.nboAttrLogOut());
    receive(adapter, name, findOrCreate);
    // The peer still names it by the old one's id, and so do the references that came from it.
    if (presentHasId) {
      demuxer->retargetReferences(*present, static_cast<Kiv::Entity*>(find(adapter, name)));
    }
  }
  // What named the child that this end had removed names the one that takes its place.
  if (renewed)
    demuxer->retargetReferences(*renewed, static_cast<Kiv::Entity*>(find(adapter, name)));
}

void ChildCodec::adoptPeersOrphan(Adapter& adapter, Kiv::Name const& name,
                                  Kiv::LoggedEntity* present, Kiv::StreamAdapter& holder,
                                  EntityId announced, Adopt const& adopt) const {
  Ptr<LoggedEntity> const orphan = holder.loggedEntity();
  Demuxer* const demuxer = adapter.streamDemuxer();
  demuxer->referredTo(announced);
  // A child that the link does not hold, as one that this end had before its mount, is stale as
  // all else that the mount brings: the orphan takes its place. One that the link holds under
  // another id the peer has taken out, since it announces another under the key.
  if (present && present != orphan.get()) {
    drop(adapter, name);
    Adapter::detachChild(present, adapter.nboAttrLogOut());
  }
  receive(adapter, name, [&]() -> Ptr<Kiv::Entity> {
    Kiv::MsgChannel::DeserializingEidAnchor const anchor(announced, adapter.loggedEntity());
    if (orphan && (orphan.get() == present || adopt(*orphan))) return orphan;
    throw AttrLogEntityException(name + " is announced under " + describe(announced) +
                                 ", which names an orphan of another type or name");
  });
}

void ChildCodec::keepApart(Adapter& owner, In& in, Ptr<LoggedEntity> const& child) {
  EntityId const id = in.nextEntityId();
  auto const adapter = child->kivNboAttrLogSaIs(owner.childFlags(), Adapter::defaultBaseArg,
                                                owner.nboAttrLogOut(), owner.msgChannel());
  // The link keeps the child while the peer has its id, as it does an orphan of the peer's.
  adapter->doEntityIdIs(id, owner.streamDemuxer(), true);
  adapter->announcedAs(Adapter::Role::orphan);
}

/// Sees to it that the hook runs once for the child, with `reactorActive` set. Where the mutator
/// told nobody, the hook is called through the adapter's virtual table, so that a derived adapter
/// hears of it.
void ChildCodec::receive(Adapter& adapter, Kiv::Name const& name,
                         FindOrCreate const& findOrCreate) const {
  adapter.set(Adapter::reactorActive, true);
  Ptr<Kiv::Entity> const child = findOrCreate();
  if (adapter.has(Adapter::reactorActive)) adapter.doNotification(id, &name);
  child->kivMarkedForDeletionIs(false);
  adapter.channelModeIs(Adapter::ChannelEntry::modeStructure);
}

}  // namespace Kiv::NboAttrLog
