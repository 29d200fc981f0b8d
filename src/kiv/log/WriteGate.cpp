#include <kiv/log/WriteGate.h>

namespace Kiv::NboAttrLog {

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
