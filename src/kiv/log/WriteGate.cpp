#include <kiv/log/WriteGate.h>

namespace Kiv::NboAttrLog {
namespace {

/// One more than the depth of notification walks at which the copy being applied arrived, or 0.
[[gnu::tls_model("initial-exec")]] constinit thread_local unsigned copyDepth = 0;

}  // namespace

unsigned& CopyScope::depth() { return copyDepth; }

// The mutator that applies the copy walks the reactors once; a reactor's own change walks deeper.
bool CopyScope::isRelaying() { return copyDepth != 0 && ObservedEntity::walkDepth() == copyDepth; }

void WriteGate::refuseUnlessWritable() const {
  if (!adapter_.convertedToWritable(false)) {
    adapter_.doThrowReadOnly(adapter_.schema().descriptor(id_));
  }
}

void WriteGate::oweIfDisturbed(AttrCodec const& attribute) {
  if (attribute.isCollection() || !adapter_.authorship().isOurs(id_)) return;
  // A record for another entity has overwritten our value, which the peer may not have seen yet.
  adapter_.authorship().disturbed(id_);
  isCopy_ = false;
  owe();
}

bool WriteGate::admitBesideFlowOut(bool tellOfRoom, bool room) const {
  if (tellOfRoom) return adapter_.prepareImmediateTransmission(id_, !room);
  return adapter_.prepareImmediateTransmission(id_, false) && room;
}

void WriteGate::noteValueCopy() {
  writeRecord(out(), {adapter_.entityId(), copiesAttrId}, attributeBit(id_));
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
