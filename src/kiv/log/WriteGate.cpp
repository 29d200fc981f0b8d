#include <kiv/log/WriteGate.h>

namespace Kiv::NboAttrLog {
namespace {

/// One more than the depth of notification walks at which the copy being applied arrived, or 0.
constinit thread_local unsigned copyDepth = 0;

}  // namespace

unsigned& CopyScope::depth() { return copyDepth; }

// The mutator that applies the copy walks the reactors once; a reactor's own change walks deeper.
bool CopyScope::isRelaying() { return copyDepth != 0 && ObservedEntity::walkDepth() == copyDepth; }

WriteGate::WriteGate(Adapter& adapter, AttrCodec const& attribute, Scope scope)
    : adapter_(adapter), id_(attribute.id) {
  // A host's reactor can run before the received change reaches this adapter's hook. What that
  // reactor changes is its own doing, and must neither be swallowed nor use up the flag.
  bool const isInbound = adapter.has(Adapter::reactorActive) &&
                         !(adapter.streamDemuxer() && adapter.streamDemuxer()->hostIsReacting());
  verdict_ = judge(isInbound);
  usesUpReactorActive_ = isInbound && scope == Scope::change && verdict_ != Verdict::busy;
  if (!isHostsChange(scope)) return;

  isCopy_ = CopyScope::isRelaying();
  if (verdict_ == Verdict::open) {
    if (!isCopy_) {
      adapter.authorship().writtenHere(id_);
    } else if (!attribute.namesEntities()) {
      adapter.authorship().relayedHere(id_);
    }
  } else if (verdict_ == Verdict::busy && !attribute.isCollection() &&
             adapter.authorship().isOurs(id_)) {
    // A record for another entity has overwritten our value, which the peer may not have seen yet.
    adapter.authorship().disturbed(id_);
    isCopy_ = false;
    owe();
  }
}

bool WriteGate::isHostsChange(Scope scope) const {
  // A flow-out turn sends what is owed, which the host wrote earlier or which is a copy.
  return scope == Scope::change && adapter_.has(Adapter::sharedWriting) &&
         !adapter_.has(Adapter::handlingScheduledFlowOut);
}

WriteGate::~WriteGate() {
  if (usesUpReactorActive_) adapter_.set(Adapter::reactorActive, false);
}

WriteGate::Verdict WriteGate::judge(bool isInbound) const {
  if (adapter_.has(Adapter::syncModeChanging)) return Verdict::busy;
  if (!isInbound && adapter_.handlingFlowInFor(id_)) return Verdict::busy;
  if (!out() || !out()->isOpen() || !adapter_.kivNotifierEntity()) return Verdict::silent;
  if (isInbound) return Verdict::inbound;
  // What this end writes may never be sent back to it, so it must not be lost to a mark.
  bool const isMarked = adapter_.has(Adapter::resyncMark) && !adapter_.has(Adapter::sharedWriting);
  if (isMarked || adapter_.has(Adapter::streamMuted) || !adapter_.has(Adapter::notifyOn) ||
      !adapter_.peerKnowsId()) {
    return Verdict::silent;
  }
  if (adapter_.has(Adapter::readOnly) && !adapter_.convertedToWritable(false)) {
    adapter_.doThrowReadOnly(adapter_.schema().descriptor(id_));
  }
  return Verdict::open;
}

bool WriteGate::admit(bool tellOfRoom) {
  bool const room = out()->hasSufficientBuffer();
  if (adapter_.has(Adapter::directWrite)) {
    return adapter_.has(Adapter::handlingScheduledFlowOut) ||
           (room && !adapter_.has(Adapter::alwaysFlowOut));
  }
  if (tellOfRoom) return adapter_.prepareImmediateTransmission(id_, !room);
  return adapter_.prepareImmediateTransmission(id_, false) && room;
}

bool WriteGate::admitValue() {
  bool const now = admit(true);
  if (!now) {
    owe();
  } else {
    if (adapter_.flowOut()) adapter_.flowOut()->kivDirtyBitSet0().set(id_, false);
    if (isCopy_) writeRecord(out(), {adapter_.entityId(), copiesAttrId}, attributeBit(id_));
  }
  return now;
}

FlowOut* WriteGate::owe() {
  FlowOut* const flowOut = deferral();
  if (flowOut) flowOut->kivDirtyBitSet0().set(id_, true);
  if (flowOut && isCopy_) flowOut->oweAsCopies(attributeBit(id_));
  return flowOut;
}

FlowOut* WriteGate::deferral() {
  bool const hadNone = !adapter_.flowOut();
  if (Demuxer* const demuxer = adapter_.streamDemuxer()) {
    demuxer->createFlowOut(adapter_, flowOutStartId);
  }
  FlowOut* const flowOut = adapter_.flowOut().get();
  if (flowOut && hadNone) flowOut->attrIdIs(id_);
  return flowOut;
}

}  // namespace Kiv::NboAttrLog
