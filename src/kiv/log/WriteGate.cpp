/*
 * Takes the paths on which a gate cannot simply write: a change the adapter may not make, one that
 * must wait in the flow-out, and one to be noted for the peer or for the next link. A change put
 * off first gets its flow-out from `deferral`, then its mark, and only then may `noteOwed` count
 * it as a write of this end. `noteWrites` comes last, from the gate's destructor.
 */
#include <kiv/log/WriteGate.h>

namespace Kiv::NboAttrLog {

void WriteGate::refuseUnlessWritable(Adapter& adapter, AttributeId id) {
  if (!adapter.convertedToWritable(false)) {
    adapter.doThrowReadOnly(adapter.schema().descriptor(id));
  }
}

void WriteGate::noteWrites(Adapter& adapter, AttrCodec const& attribute, std::uint64_t numberAtOpen,
                           void const* key, MemberKey (*keyForm)(void const*)) noexcept {
  AttributeId const id = attribute.id;
  try {
    Out const* const output = adapter.nboAttrLogOut().get();
    if (!output) {
      if (adapter.notesWentOver()) return;
      SlotNotes& notes = adapter.slotNotesIs();
      if (key) {
        notes.note(id, keyForm(key), SlotNotes::changedMeanwhile, 0);
      } else {
        notes.note(id, SlotNotes::changedMeanwhile, 0);
      }
      return adapter.changedWhileDormant();
    }
    // Opened at 7 and still at 7, the gate let no record out, and a change put off was dealt with
    // when it was owed.
    if (output->recordNumber() == numberAtOpen) return;
    if (key) {
      std::visit([&](auto const& each) { noteWritten(adapter, id, each); }, keyForm(key));
    } else {
      noteValueWritten(
          adapter, id, [&] { return attribute.holdsInitial(adapter); }, adapter.takeNews(id));
    }
  } catch (...) {
    // An exception may not leave a `noexcept` function, so the failure goes to the demuxer.
    if (Demuxer* const demuxer = adapter.streamDemuxer()) {
      demuxer->fail("could not note a write of " + describe(adapter.loggedEntity(), id) + ": " +
                    currentExceptionMessage());
    }
  }
}

void AttrCodec::noteNews(Adapter const& adapter, SlotNotes& notes) const {
  // An announcement's argument counts as initial too, and a note already there stands.
  if (isCollection() || holdsInitial(adapter) || notes.has(id)) return;
  notes.note(id, SlotNotes::changedMeanwhile, 0);
}

bool WriteGate::admitBesideFlowOut(Adapter const& adapter, AttributeId id, bool tellOfRoom,
                                   bool room) {
  if (tellOfRoom) return adapter.prepareImmediateTransmission(id, !room);
  // The call comes first, so that it is made even without room.
  return adapter.prepareImmediateTransmission(id, false) && room;
}

FlowOut* WriteGate::oweValue(Adapter& adapter, AttributeId id) {
  FlowOut* const flowOut = deferral(adapter, id);
  if (flowOut) flowOut->kivDirtyBitSet0().set(id, true);
  return flowOut;
}

void WriteGate::noteOwed(Adapter& adapter, FlowOut& flowOut, AttributeId id) {
  // What a turn of an entity that this end sends whole owes, as its output fills, restates it.
  AttrCodec const* const attribute = adapter.schema().addressee(id);
  // Without an addressee, the change counts as owed.
  if (attribute &&
      restates(
          adapter, [&] { return attribute->holdsInitial(adapter); }, adapter.isNews(id))) {
    return;
  }
  flowOut.set(FlowOut::owesChange, true);
  if (notesWrites(adapter)) adapter.slotNotesIs().note(id, SlotNotes::changedMeanwhile, 0);
}

FlowOut* WriteGate::deferral(Adapter& adapter, AttributeId id) {
  bool const hadNone = !adapter.flowOut();
  if (Demuxer* const demuxer = adapter.streamDemuxer()) {
    demuxer->createFlowOut(adapter, flowOutStartId);
  }
  FlowOut* const flowOut = adapter.flowOut().get();
  // A flow-out that already existed keeps its attribute id.
  if (flowOut && hadNone) flowOut->attrIdIs(id);
  return flowOut;
}

}  // namespace Kiv::NboAttrLog
