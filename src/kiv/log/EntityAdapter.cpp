#include <kiv/log/AdapterReactor.h>
#include <kiv/log/AttrCodec.h>
#include <kiv/log/Demuxer.h>
#include <kiv/log/Resumption.h>

#include <exception>
#include <utility>

namespace Kiv {

using namespace NboAttrLog;

namespace {

/// Whether the exception being handled is the read-only error. Only a handler may ask.
bool isReadOnlyRefusal() {
  if (!std::current_exception()) return false;
  try {
    throw;
  } catch (ReadOnlyException const&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

Entity::KivNboAttrLogSa::KivNboAttrLogSa(Kiv_BitSet flags, LogSchema const& schema, Ptr<Out> out,
                                         PtrInterface* msgChannelEntry)
    : StreamAdapter(flags, std::move(out), msgChannelEntry), schema_(schema) {}

void Adapter::attach(Ptr<EntityReactor> reactor, AdapterTie& tie) {
  reactor_ = std::move(reactor);
  tie_ = &tie;
  isWeakReferenceIs(has(weakNotifier));
  Adapter::notifierIs(reactor_->notifier());
  transactEveryCollection();
}

Entity::KivNboAttrLogSa::~KivNboAttrLogSa() {
  listedByIs(nullptr);
  if (!reactor_) return;
  if (hasOutlivedEntity()) {
    reactor_->Entity::NotifieeConst::notifierIs(nullptr);
    dropPresence();
  }
  reactor_->isRegisteredNotifieeIs(false);
  reactor_->notifierIs(nullptr);
  tie_->kivReactorAdapterIs(nullptr);
}

bool Adapter::letGoOfDeadEntity() {
  if (!hasOutlivedEntity()) return false;
  Ptr<Adapter> const alive = this;
  // The reactor's own detaching would touch the entity. It is weak, so its base only forgets it.
  reactor_->Entity::NotifieeConst::notifierIs(nullptr);
  dropPresence();
  leaveOutput();
  return true;
}

void Adapter::notifierIs(Ptr<PtrInterface const> const& notifier) {
  letGoOfDeadEntity();
  // The reactor turns away an entity of another type.
  reactor_->notifierIs(notifier);
  StreamAdapter::notifierIs(reactor_->notifier());
  listedByIs(loggedEntity());
  updateHold();
}

void Adapter::listedByIs(LoggedEntity* entity) {
  LoggedEntity::StreamAdapters* const list = entity ? &entity->streamAdapters() : nullptr;
  LoggedEntity::StreamAdapters* const left = entityLink_.list();
  if (list == left) return;
  if (left) left->remove(*this);
  if (list) list->add(*this);
}

void Adapter::hasNotificationActiveIs(bool active) {
  if (active == hasNotificationActive()) return;
  Ptr<Adapter> const alive = this;
  letGoOfDeadEntity();
  StreamAdapter::hasNotificationActiveIs(active);
  reactor_->hasNotificationActiveIs(active);
  if (active && peerKnowsId() && !hasUnifiedEntityId()) doThis();
  updateHold();
}

void Adapter::kivDoZombieReactors(bool zombie) {
  if (zombie == kivMarkedForDeletion()) return;
  letGoOfDeadEntity();
  tie_->kivDoZombieReactors(zombie);
  kivMarkedForDeletionIs(zombie);
  // Revival wakes only the reactor, so nothing else makes good what it has missed.
  if (!zombie && peerKnowsId() && !hasUnifiedEntityId()) doThis();
}

void Adapter::onZeroReferences() {
  Ptr<Adapter> const alive = this;
  if (lingersForWhatAFallenLinkOwes() || lingersForWhatIsOwed() || keptForThePeer()) return;
  // The host lets go of the entity here, and the peer may hold its image under our id on the link
  // that fell: it is owed the release.
  if (has(dormant) && Resumption::keptUpstream(*this)) {
    Resumption::releaseOwed(lineageToken(), formerId());
  }
  leaveOutput();
  notifierIs(nullptr);
  // A dormant adapter of an entity that is gone has nothing left to send again.
  if (has(dormant)) Resumption::forget(*this);
}

void Adapter::onNotificationException() { onNotificationException(0); }

void Adapter::onNotificationException(AttributeId id) {
  // The host changed what this end may only read. Nothing went out and the link is sound, so the
  // refusal reaches the mutator that the host called, and ends the walk there.
  if (ObservedEntity::walkDepth() != 0 && isReadOnlyRefusal()) throw;
  if (Demuxer* const demuxer = streamDemuxer()) {
    demuxer->fail("could not send " + describe(loggedEntity(), id) + ": " +
                  currentExceptionMessage());
  }
}

void Adapter::doNotification(AttributeId id, void const* key) {
  AttrCodec const* const attribute = schema_.addressee(id);
  if (!attribute || !loggedEntity() || (attribute->isCollection() && !key)) return;
  attribute->changed(*this, key);
}

void Adapter::syncModeIs(SyncMode mode) {
  StreamAdapter::syncModeIs(mode);
  transactEveryCollection();
}

/// A received resynchronization opens a transaction on each collection, and any other mode ends
/// those that no end marker has ended since.
void Adapter::transactEveryCollection() {
  Ptr<Demuxer> const demuxer = streamDemuxer();
  if (!demuxer || demuxer->demuxState() > Demuxer::stateOpen || !has(reactorActive)) return;
  bool const begins = syncMode() == syncModeResync;
  AttributeMask const open = std::exchange(syncModePasses_, 0);
  for (AttrCodec const* attribute : schema_.attributes) {
    if (!attribute->isCollection()) continue;
    if (begins) {
      handleAttrTransaction(attribute->id, attrTransactionBegin, 0);
      syncModePasses_ |= attributeBit(attribute->id);
    } else if ((open & attributeBit(attribute->id)) != 0) {
      handleAttrTransaction(attribute->id, attrTransactionEnd, 0);
    }
  }
}

Ptr<Adapter> Adapter::detachChild(LoggedEntity const* child, Ptr<Out> const& out) {
  Ptr<Adapter> adapter = child ? child->kivOwnAdapter(out) : nullptr;
  if (!adapter) return adapter;
  if (Demuxer* const demuxer = adapter->streamDemuxer()) demuxer->childLeaves(*adapter);
  adapter->doRemountSelf(nullptr);
  return adapter;
}

void Adapter::doRemountSelf(Ptr<Out> const& out) {
  Ptr<Adapter> const alive = this;
  Ptr<LoggedEntity> const entity = loggedEntity();
  Ptr<Out> const left = nboAttrLogOut();
  StreamAdapter::doRemountSelf(out);
  if (!entity || !left) return;
  for (AttrCodec const* attribute : schema_.attributes) attribute->detachChildren(*entity, left);
}

}  // namespace Kiv
