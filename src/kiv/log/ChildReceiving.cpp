#include <kiv/log/ChildCodec.h>

#include <utility>

namespace Kiv::NboAttrLog {

void ChildCodec::refuseUnborn(Adapter& adapter, In& in) {
  if (Demuxer* const demuxer = adapter.streamDemuxer()) demuxer->dropUnborn(in.finalEntityId());
}

void ChildCodec::instantiate(Adapter& adapter, Message const& message, Kiv::Name const& name,
                             FindOrCreate const& findOrCreate) const {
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
  if (!message.applies) return adapter.doNotification(id, &name);

  // Only a peek: the hook that the mutator causes reads the id.
  In::Position const idPosition = in.position();
  EntityId const announced = in.nextEntityId();
  in.positionIs(idPosition);

  Kiv::Entity* const owner = adapter.kivNotifierEntity();
  owner->countAccess();
  Ptr<LoggedEntity> const present = static_cast<LoggedEntity*>(find(adapter, name));
  Authorship::Arrival const arrival = adapter.authorship().memberArrived(id, Key(name));
  CopyScope const relaying(arrival.isCopy);
  Demuxer* const demuxer = adapter.streamDemuxer();
  Ptr<Kiv::StreamAdapter> const holder = demuxer ? demuxer->reactor(announced) : nullptr;
  bool const presentHasId = present && holder && holder->kivNotifierEntity() == present.get();
  Ptr<Kiv::Entity> renewed;
  Authorship::Claims claims;
  bool takesOutAgain = false;
  bool retiresPresent = false;
  if (demuxer) {
    // A copy may restate our own child, but neither bring back one that we removed nor replace one.
    if (arrival.isContested && !presentHasId) {
      if (present || holder) {
        if (!holder) demuxer->refuse(announced, name);
        return keep(adapter, name);
      }
      // We removed ours. The copy's child is made all the same, for what the peer names by its id,
      // and taken out again by our own removal, which answers the copy.
      takesOutAgain = true;
    }
    auto const fate = demuxer->checkEphemeralEntityDeletion(present.get(), announced, name);
    if (fate == Demuxer::ChildFate::isOutdated) return;
    if (fate == Demuxer::ChildFate::isRenewed) {
      renewed = holder->kivNotifierEntity();
      claims = holder->authorship().claims();
      // The peer drops what it holds of a text of the child that we took out.
      holder->abandonFlowOut();
      holder->doRemountSelf(nullptr);
    }
    // A child that the peer announces as a change it made, or passes on from an end that made it,
    // since this link began. So one by the name that this end has from an earlier link is an older
    // entity, which it replaces, as it would if this end had announced that one here already. Only
    // the end that announced the owner on a link where both write can tell: elsewhere the peer may
    // send copies without naming them.
    bool const isNewer = fate == Demuxer::ChildFate::stays && present && !presentHasId &&
                         !arrival.isCopy && adapter.has(Adapter::sharedWriting) &&
                         !adapter.hasUnifiedEntityId();
    bool const isReplaced =
        fate == Demuxer::ChildFate::isReplaced || isNewer ||
        (renewed && present && present->kivNboAttrLogSa(adapter.nboAttrLogOut()));
    if (isReplaced) {
      if (!arrival.isCopy) retire(adapter, name);
      retiresPresent = !arrival.isCopy;
      drop(adapter, name);
    }
  }

  try {
    Kiv::Expect const guard(Kiv::Exception::nameInUseException);
    receive(adapter, name, [&] {
      Kiv::MsgChannel::DeserializingEidAnchor const anchor(announced, owner);
      return findOrCreate();
    });
  } catch (Kiv::NameInUseException const&) {
    // The present child was built from other arguments. Its id, if it has one, passes to the new.
    if (!arrival.isCopy) retire(adapter, name);
    retiresPresent = !arrival.isCopy;
    drop(adapter, name);
    Adapter::detachChild(present.get(), adapter.nboAttrLogOut());
    receive(adapter, name, findOrCreate);
    // The peer still names it by the old one's id, and so do the references that came from it.
    if (presentHasId) {
      demuxer->retargetReferences(*present, static_cast<Kiv::Entity*>(find(adapter, name)));
    }
  }
  if (retiresPresent && present) handOn(adapter, *present, name);
  // What named the child that this end had removed names the one that takes its place.
  if (renewed) {
    Member* const child = find(adapter, name);
    demuxer->retargetReferences(*renewed, static_cast<Kiv::Entity*>(child));
    if (auto const made = child ? adapterOf(*child, adapter) : nullptr) {
      made->authorship().echoAfterCopies(claims.attributes);
      demuxer->echoesIs(made->entityId(), std::move(claims.members));
    }
  }
  if (takesOutAgain) {
    demuxer->holdUntilReleased(announced, static_cast<Kiv::Entity*>(find(adapter, name)));
    remove(*owner, name);
    keep(adapter, name);
  }
}

/// Sees to it that the hook runs once for the child, with `reactorActive` set.
void ChildCodec::receive(Adapter& adapter, Kiv::Name const& name,
                         FindOrCreate const& findOrCreate) const {
  adapter.set(Adapter::reactorActive, true);
  Ptr<Kiv::Entity> const child = findOrCreate();
  if (adapter.has(Adapter::reactorActive)) changed(adapter, &name);
  child->kivMarkedForDeletionIs(false);
  adapter.channelModeIs(Adapter::ChannelEntry::modeStructure);
}

}  // namespace Kiv::NboAttrLog
