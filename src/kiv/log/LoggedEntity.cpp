#include <kiv/log/AttrCodec.h>
#include <kiv/log/Demuxer.h>
#include <kiv/log/EntityAdapter.h>
#include <kiv/log/LoggedEntity.h>
#include <kiv/log/Resumption.h>

#include <utility>

namespace Kiv {

using NboAttrLog::Demuxer;
using NboAttrLog::Out;
using Adapter = LoggedEntity::Adapter;

namespace {

bool isOnLink(Adapter const& adapter) {
  auto const& out = adapter.nboAttrLogOut();
  return out && out->reverseLog() && out->reverseLog()->inputFlag();
}

}  // namespace

Ptr<LoggedEntity::Presence> LoggedEntity::presence() const {
  if (presence_) return presence_;
  Ptr<Presence> made = make<Presence>(this);
  presence_ = made.get();
  return made;
}

void LoggedEntity::handleParent(Ptr<Entity> const& parent) {
  ObservedEntity::handleParent(parent);
  if (!parent && adapters_.first()) StreamAdapter::childLeftItsOwner(*this);
}

LoggedEntity::~LoggedEntity() {
  // While the dormant adapters and the lineages still name it: the peer's image of it under those
  // ids ends only with a release.
  if (adapters_.first() || presence_) NboAttrLog::Resumption::releasesOwedBy(*this);
  // A dormant adapter may not hear of the death, if it was switched off: its lineage lets it go.
  std::vector<Adapter*> dormant;
  for (Adapter* each = adapters_.first(); each; each = each->nextOfEntity()) {
    if (each->has(StreamAdapter::dormant)) dormant.push_back(each);
  }
  adapters_.letGoOfAll();
  for (Adapter* each : dormant) NboAttrLog::Resumption::forget(*each);
  if (!presence_) return;
  // An upstream lineage may keep its id as a child, with its presence, which must outlive that.
  Ptr<Presence> const presence = presence_;
  NboAttrLog::Resumption::entityGone(*this);
  presence_->entity_ = nullptr;
  // They are weak, so detaching only forgets the entity.
  for (auto* const watcher : std::exchange(presence_->watchers_, {})) {
    watcher->PtrInterface::NotifieeConst::notifierIs(nullptr);
  }
}

Ptr<Adapter> LoggedEntity::kivNboAttrLogSa(Ptr<Out const> const& out) const {
  Ptr<Adapter> listed = findAdapter(*this, [&](Adapter const& each) {
    if (!out) return !each.nboAttrLogOut() || (each.hasUnifiedEntityId() && isOnLink(each));
    return each.nboAttrLogOut() == out;
  });
  if (listed || !out) return listed;
  // One that is switched off is no longer among the reactors, but still on the entity's own list.
  for (Adapter* each = adapters_.first(); each; each = each->nextOfEntity()) {
    if (each->nboAttrLogOut() == out) return each;
  }
  return nullptr;
}

Ptr<Adapter> LoggedEntity::kivNboAttrLogSaForMsgChannel(Ptr<Adapter> const& adapter) const {
  if (!adapter) return nullptr;
  return findAdapter(*this, [&](Adapter const& each) {
    if (!each.entityId().isValid() || !isOnLink(each) || adapter == &each) return false;
    return each.msgChannel() == adapter->msgChannel() ||
           (!adapter->msgChannel() && each.hasUnifiedEntityId());
  });
}

ValidPtr<Adapter> LoggedEntity::kivNboAttrLogSaIs(AdapterFlags flags, unsigned baseArg,
                                                  Ptr<Out> const& out,
                                                  PtrInterface* msgChannelEntry) {
  if (!out) return Ptr<Adapter>();
  Ptr<Adapter> const existing = kivNboAttrLogSa(out);
  if (existing && &existing->schema() == &kivLogSchema()) {
    existing->notificationFlagsIs(flags);
    return existing;
  }
  if (existing) kivNboAttrLogSaDel(out);
  auto const created = kivLogSchema().newAdapter(flags, *this, baseArg, out, msgChannelEntry);
  created->hasNotificationActiveIs(true);
  return created;
}

Ptr<Adapter> LoggedEntity::kivNboAttrLogSaDel(Ptr<Out const> const& out) {
  Ptr<Demuxer> const demuxer = out ? demuxFor(out->reverseLog()) : nullptr;
  if (!demuxer) return nullptr;
  Ptr<Adapter> adapter = kivNboAttrLogSa(out);
  if (adapter) demuxer->reactorDel(adapter->entityId());
  return adapter;
}

Ptr<Adapter> LoggedEntity::kivOwnAdapter(Ptr<Out const> const& out) const {
  Ptr<Adapter> adapter = out ? kivNboAttrLogSa(out) : nullptr;
  return adapter && &adapter->schema() == &kivLogSchema() ? adapter : nullptr;
}

EntityId LoggedEntity::entityId(Ptr<Out const> const& out, bool isArgument, bool mayAnnounce,
                                bool mustExist) {
  Demuxer* const demuxer = out ? demuxFor(out->reverseLog()) : nullptr;
  EntityId const id = demuxer ? demuxer->entityIdOf(*this, isArgument, mayAnnounce) : EntityId();
  if (mustExist && !id.isValid()) throw EntityIdUnavailableException();
  return id;
}

}  // namespace Kiv
