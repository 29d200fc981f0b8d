// The part of a demultiplexer that starts flow-outs, gives them their turns and ends them.
#include <kiv/log/AttrCodec.h>
#include <kiv/log/Demuxer.h>
#include <kiv/log/LinkRecords.h>

#include <algorithm>
#include <utility>

namespace Kiv::NboAttrLog {
namespace {

MsgHeader syncModeHeader(StreamAdapter const& root) {
  return {
      .entityId = root.entityId(), .attributeId = syncModeAttrId, .valueFlag = 0, .valueSize = 4};
}

}  // namespace

void Demuxer::createFlowOut(StreamAdapter& adapter, AttributeId startId) {
  if (state_ == stateClosed) return;
  // A change from outside may be just what a parked flow-out waits for. Its own retry is not.
  if (!adapter.has(StreamAdapter::handlingScheduledFlowOut)) ++events_;
  if (adapter.flowOut()) {
    adapter.flowOut()->oweFrom(startId);
  } else {
    adapter.currentFlowOutIs(adapter.flowOutIs(startId));
    queue_.enqueue(&adapter);
  }
  if (isTransferring_ && !adapter.flowOut()->isTransfer()) {
    adapter.flowOut()->isTransferIs(true);
    ++transferFlowOuts_;
  }
}

void Demuxer::resync() {
  std::vector<Ptr<StreamAdapter>> all;
  for (auto const& adapter : adapters_) all.emplace_back(adapter);
  for (auto const& adapter : all) {
    Entity* const entity = adapter->loggedEntity();
    if (!entity || adapter->hasUnifiedEntityId() || !adapter->peerKnowsId()) continue;
    if (adapter->role() == StreamAdapter::Role::root) {
      beginTransfer(*adapter);
      continue;
    }
    // A child follows when its owner announces it again.
    bool const follows = entity->parent() && adapter->ownerAdapter();
    Scoped<bool*> const transferring(&isTransferring_, true);
    if (!follows) adapter->doThis();
  }
}

void Demuxer::beginTransfer(StreamAdapter& root) {
  if (state_ == stateClosed) return;
  writeRecord(out_, syncModeHeader(root), std::uint32_t{StreamAdapter::syncModeResync});
  if (std::ranges::find(completing_, &root) == completing_.end()) completing_.emplace_back(&root);
  Scoped<bool*> const transferring(&isTransferring_, true);
  root.doThis();
}

/// Once the last flow-out of the transfers has ended, and a root owes nothing of its own.
bool Demuxer::completionIsDue() const {
  return transferFlowOuts_ == 0 &&
         std::ranges::any_of(completing_, [](auto const& root) { return !root->flowOut(); });
}

void Demuxer::sendCompletions() {
  auto const completing = std::exchange(completing_, {});
  for (auto const& root : completing) {
    if (root->streamDemuxer() != this || !root->loggedEntity()) continue;
    if (root->flowOut()) {
      completing_.push_back(root);
    } else {
      writeRecord(out_, syncModeHeader(*root), std::uint32_t{StreamAdapter::syncModeInSync});
      transferIsIn();
    }
  }
}

bool Demuxer::hasFlowOutWork() const {
  return state_ != stateClosed &&
         (!releases_.empty() || !lostReleases_.empty() || !owingWhole_.empty() ||
          !leavingOwners_.empty() || orphanWasAdopted_ || queue_.hasWork(progress()) ||
          completionIsDue());
}

bool Demuxer::runFlowOuts() {
  bool worked = false;
  while (hasFlowOutWork() && out_->freeBytes() >= Out::flowOutReserve) {
    worked = true;
    if (!releases_.empty()) {
      LinkRecords::writeRelease(out_, releases_.front());
      releases_.pop_front();
      if (releases_.empty()) out_->arbiter().releaseAcks();
    } else if (!lostReleases_.empty()) {
      auto const [token, id] = lostReleases_.front();
      lostReleases_.pop_front();
      LinkRecords::writeLostRelease(out_, token, id);
    } else if (!owingWhole_.empty()) {
      Ptr<StreamAdapter> const owing = owingWhole_.back();
      owingWhole_.pop_back();
      owing->announceOwedOn(*this);
    } else if (!leavingOwners_.empty()) {
      Ptr<StreamAdapter> const owner = leavingOwners_.back().first;
      Ptr<LoggedEntity> const child = leavingOwners_.back().second;
      leavingOwners_.pop_back();
      Ptr<StreamAdapter> const here = child->kivNboAttrLogSa(out_);
      if (owner->streamDemuxer() == this && here && here->role() == StreamAdapter::Role::orphan) {
        owner->dropChild(*child);
      }
    } else if (completionIsDue()) {
      sendCompletions();
    } else if (orphanWasAdopted_ && queue_.isLull(adapters_.count())) {
      resendProvisionalReferences();
    } else if (Ptr<StreamAdapter> const adapter = queue_.next(progress())) {
      takeTurn(adapter);
    }
  }
  return worked;
}

/// Which adapter named which orphan is not kept, so every reference to any orphan goes out again,
/// restating what the peer has. Where the peer arbitrates the holder, what goes again is a write
/// of ours, which the peer applies over any that it made since: only an attribute that named an
/// orphan by an id that no longer names it goes, and a collection's members one by one, since a
/// pass of ours would be swept there, and take out what the peer holds and we have not heard of.
void Demuxer::resendProvisionalReferences() {
  orphanWasAdopted_ = false;
  queue_.lullUsed();
  std::vector<Ptr<StreamAdapter>> referring;
  for (auto const& adapter : adapters_) {
    if (adapter->provisionalReferences() != 0) referring.emplace_back(adapter);
  }
  for (auto const& adapter : referring) {
    AttributeMask const attributes = adapter->takeProvisionalReferences();
    if (!adapter->hasUnifiedEntityId()) {
      createFlowOut(*adapter, flowOutStartId);
      adapter->flowOut()->owe(attributes);
      continue;
    }
    AttributeMask renamed = 0;
    for (auto const& [id, target] : adapter->takeProvisionalTargets()) {
      StreamAdapter const* const named = reactor(target);
      if (!named || !named->linkIdentity().isProvisional()) renamed |= attributeBit(id);
    }
    for (AttributeId id = firstOwnAttrId; id < firstOwnAttrId + 31; ++id) {
      if ((attributes & renamed & attributeBit(id)) != 0) adapter->oweAgain(id, nullptr);
    }
  }
}

void Demuxer::takeTurn(Ptr<StreamAdapter> const& adapter) {
  Ptr<FlowOut> const flowOut = adapter->flowOut();
  if (!flowOut || adapter->streamDemuxer() != this) return;

  AttributeId const from = flowOut->attrId();
  std::uint64_t const recordsBefore = out_->records();
  try {
    Scoped<bool*> const transferring(&isTransferring_, flowOut->isTransfer());
    AttributeId const next = adapter->handleAttrFlowOut(from);
    flowOut->attrIdIs(next != 0 ? next : firstOwnAttrId);
  } catch (...) {
    adapter->onNotificationException(flowOut->attrId());
    return;
  }

  bool const isStuck = from == firstOwnAttrId && out_->records() == recordsBefore;
  if (!flowOut->hasDirtyAttributes()) {
    adapter->flowOutEnded();
    ++events_;
  } else if (flowOut->has(FlowOut::entityIdUnavailable) || isStuck) {
    queue_.park(adapter);
  } else {
    queue_.enqueue(adapter);
  }
}

}  // namespace Kiv::NboAttrLog
