#include <kiv/log/WriteGate.h>

namespace Kiv::NboAttrLog {
namespace {

/// One more than the depth of notification walks at which the copy being applied arrived, or 0.
[[gnu::tls_model("initial-exec")]] constinit thread_local unsigned copyDepth = 0;

}  // namespace

unsigned& CopyScope::depth() { return copyDepth; }

// The mutator that applies the copy walks the reactors once; a reactor's own change walks deeper.
bool CopyScope::isRelaying() { return copyDepth != 0 && ObservedEntity::walkDepth() == copyDepth; }

void WriteGate::refuseUnlessWritable(Adapter& adapter, AttributeId id) {
  if (!adapter.convertedToWritable(false)) {
    adapter.doThrowReadOnly(adapter.schema().descriptor(id));
  }
}

bool WriteGate::noteIfDisturbed(Adapter& adapter, AttrCodec const& attribute) {
  if (attribute.isCollection() || !adapter.authorship().isOurs(attribute.id)) return false;
  // A record for another entity has overwritten our value, which the peer may not have seen yet.
  adapter.authorship().disturbed(attribute.id);
  return true;
}

bool WriteGate::admitBesideFlowOut(Adapter const& adapter, AttributeId id, bool tellOfRoom,
                                   bool room) {
  if (tellOfRoom) return adapter.prepareImmediateTransmission(id, !room);
  return adapter.prepareImmediateTransmission(id, false) && room;
}

void WriteGate::noteValueCopy(Adapter const& adapter, AttributeId id) {
  writeRecord(adapter.nboAttrLogOut(), {adapter.entityId(), copiesAttrId}, attributeBit(id));
}

FlowOut* WriteGate::oweValue(Adapter& adapter, AttributeId id, bool asCopy) {
  FlowOut* const flowOut = deferral(adapter, id);
  if (flowOut) flowOut->kivDirtyBitSet0().set(id, true);
  if (flowOut && asCopy) flowOut->oweAsCopies(attributeBit(id));
  return flowOut;
}

FlowOut* WriteGate::deferral(Adapter& adapter, AttributeId id) {
  bool const hadNone = !adapter.flowOut();
  if (Demuxer* const demuxer = adapter.streamDemuxer()) {
    demuxer->createFlowOut(adapter, flowOutStartId);
  }
  FlowOut* const flowOut = adapter.flowOut().get();
  if (flowOut && hadNone) flowOut->attrIdIs(id);
  return flowOut;
}

}  // namespace Kiv::NboAttrLog
