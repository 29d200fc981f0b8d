// The part of a demultiplexer that starts flow-outs, gives them their turns and ends them.
#include <kiv/log/Demuxer.h>

#include <utility>

namespace Kiv::NboAttrLog {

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
}

void Demuxer::resync() {
  for (auto const& adapter : adapters_) {
    Entity* const entity = adapter->kivNotifierEntity();
    if (!entity || adapter->hasPeersId_ || !adapter->peerKnowsId_) continue;
    // A child follows when its owner announces it again, which is not certain if both ends write.
    bool const follows =
        entity->parent() && adapter->ownerAdapter() && !adapter->has(StreamAdapter::sharedWriting);
    if (!follows) adapter->doThis();
  }
}

bool Demuxer::hasFlowOutWork() const {
  return state_ != stateClosed &&
         (!releases_.empty() || orphanWasAdopted_ || queue_.hasWork(progress()));
}

bool Demuxer::runFlowOuts() {
  bool worked = false;
  while (hasFlowOutWork() && out_->freeBytes() >= Out::flowOutReserve) {
    worked = true;
    if (!releases_.empty()) {
      writeRecord(out_, {linkEntityId, releaseAttrId}, releases_.front());
      releases_.pop_front();
    } else if (orphanWasAdopted_ && queue_.isLull(adapters_.count())) {
      resendProvisionalReferences();
    } else if (Ptr<StreamAdapter> const adapter = queue_.next(progress())) {
      takeTurn(adapter);
    }
  }
  return worked;
}

/// Which adapter named which orphan is not kept, so every reference to any orphan goes out again.
void Demuxer::resendProvisionalReferences() {
  orphanWasAdopted_ = false;
  queue_.lullUsed();
  for (auto const& adapter : adapters_) {
    if (adapter->provisionalReferences_ == 0) continue;
    createFlowOut(*adapter, flowOutStartId);
    adapter->flowOut()->owe(std::exchange(adapter->provisionalReferences_, 0));
  }
}

void Demuxer::takeTurn(Ptr<StreamAdapter> const& adapter) {
  Ptr<FlowOut> const flowOut = adapter->flowOut();
  if (!flowOut || adapter->streamDemuxer() != this) return;

  AttributeId const from = flowOut->attrId();
  std::uint64_t const recordsBefore = out_->records();
  try {
    AttributeId const next = adapter->handleAttrFlowOut(from);
    flowOut->attrIdIs(next != 0 ? next : firstOwnAttrId);
  } catch (...) {
    adapter->onNotificationException(flowOut->attrId());
    return;
  }

  bool const isStuck = from == firstOwnAttrId && out_->records() == recordsBefore;
  if (!flowOut->hasDirtyAttributes()) {
    adapter->currentFlowOutIs(nullptr);
    ++events_;
  } else if (flowOut->has(FlowOut::entityIdUnavailable) || isStuck) {
    queue_.park(adapter);
  } else {
    queue_.enqueue(adapter);
  }
}

}  // namespace Kiv::NboAttrLog
