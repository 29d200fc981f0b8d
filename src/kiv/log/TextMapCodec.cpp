#include <kiv/log/TextMapCodec.h>

#include <algorithm>

namespace Kiv::NboAttrLog {
namespace {

/// Upper bounds for the size of a removal, and of a piece without its bytes.
constexpr std::size_t removalEstimate = 33;
constexpr std::size_t pieceEstimate = 37;
/// A text whose estimate is no more than this goes out in one piece.
constexpr std::size_t singlePieceEstimate = 0x8000;
/// The most that a piece's count and bytes take up.
constexpr std::uint32_t chunkLimit = 0x7fdf;

/// Whether a removal or a text of that estimate may be begun now. Without a flow-out a text always
/// may, since whatever does not fit is left pending in a new one.
bool mayBegin(Adapter const& adapter, Kiv::AttributeId id, std::size_t estimate) {
  if (adapter.has(Adapter::handlingScheduledFlowOut)) return true;
  bool const hasRoom = adapter.nboAttrLogOut()->freeBytes() >= estimate + Out::flowOutReserve;
  if (adapter.has(Adapter::directWrite)) return hasRoom || estimate != removalEstimate;
  return adapter.prepareImmediateTransmission(id, false) && hasRoom &&
         estimate <= singlePieceEstimate;
}

/// Whether the next piece of a text may be written now.
bool hasRoomForPiece(Adapter const& adapter, String8::IteratorConst const& position) {
  Out const& out = *adapter.nboAttrLogOut();
  // Outside a flow-out only the first piece goes, so that a mutator never writes at length.
  if (adapter.has(Adapter::directWrite)) {
    return position.position() == 0 && out.freeBytes() >= Out::flowOutReserve;
  }
  if (adapter.has(Adapter::handlingScheduledFlowOut) && !adapter.continueFlowOut()) return false;
  return out.freeBytes() >= std::min(out.maxMessageSize(), pieceEstimate + position.rest().size());
}

}  // namespace

void TextMapCodec::changed(Adapter& adapter, void const* key) const {
  Key const typedKey = *static_cast<Key const*>(key);
  write(adapter, typedKey, find(adapter, typedKey));
}

bool TextMapCodec::write(Adapter& adapter, Key const& key, Member* member) const {
  WriteGate gate(adapter, *this, key);
  String8 const text = member ? textOf(*member) : String8();
  FlowOut* const flowOut = adapter.flowOut().get();
  if (flowOut && flowOut->kivFlowOutValueKeyMatches(id, key)) {
    // The text that is under way has been overtaken. The peer must drop what it has of the old
    // text. A change of ours goes out anew from its start; one that came from the peer is the
    // peer's, and is not sent back.
    flowOut->pendingAbortIs(id);
    flowOut->kivFlowOutValueDeq();
    if (gate.verdict() == WriteGate::Verdict::inbound) {
      flowOut->dirtyKeys<Key>(id).kivIsDirtyDel(key);
      return true;
    }
    if (member) flowOut->kivFlowOutValueEnq({id, key, text.begin()});
    if (!gate.isOpen()) return gate.isSettled();
    gate.owe(key);
    return false;
  }
  if (!gate.isOpen()) return gate.isSettled();
  if (forgetsUnheard(adapter, key, member)) return true;

  if (!mayBegin(adapter, id, member ? pieceEstimate + text.length() : removalEstimate)) {
    oweKey(adapter, gate, key, member);
    return false;
  }
  if (member) return writePieces(adapter, gate, key, text.begin());
  writeRecord(gate.out(), gate.removalHeader(), key);
  return true;
}

/// False if the text is left pending. An empty text is one empty piece.
bool TextMapCodec::writePieces(Adapter& adapter, WriteGate& gate, Key key,
                               String8::IteratorConst position) const {
  do {
    if (!hasRoomForPiece(adapter, position)) {
      // The flow-out has one place for a pending text. Without it, nothing has been written yet.
      FlowOut* const flowOut = gate.owe(key);
      if (flowOut && !flowOut->pendingValue()) flowOut->kivFlowOutValueEnq({id, key, position});
      return false;
    }
    Kiv::ConnectionOutSizeAnchor const anchor(gate.out(), chunkLimit);
    writeRecord(gate.out(), gate.header(), key, position);
  } while (!position.eot());
  return true;
}

bool TextMapCodec::finishPending(Adapter& adapter, FlowOut& flowOut) const {
  if (!flowOut.pendingValue()) return true;
  if (flowOut.pendingValue()->id != id || flowOut.pendingAbort(id)) return false;

  WriteGate gate(adapter, *this, WriteGate::Scope::pass);
  FlowOut::PendingValue const pending = *flowOut.kivFlowOutValueDeq();
  if (!writePieces(adapter, gate, pending.key, pending.position)) return false;
  noteWritten(adapter, id, pending.key);
  flowOut.dirtyKeys<Key>(id).kivIsDirtyDel(pending.key);
  return true;
}

void TextMapCodec::decodeMember(Adapter& adapter, Message const& message) const {
  In& in = message.in;
  Key const key = in.nextU32();
  adapter.channelModeIs(Adapter::ChannelEntry::modeStructure);
  if (!message.applies) return answer(adapter, key);

  Demuxer* const demuxer = adapter.streamDemuxer();
  if (!demuxer) return;
  std::optional<String8> const text =
      demuxer->flowIns().nextTextPiece(adapter.entityId(), id, key, in);
  if (!text) return;
  // A text is one slot, written by the run of its pieces, and judged once it is whole.
  if (takesReceived(adapter, id, key)) store(*adapter.loggedEntity(), key, *text);
  unmark(adapter, key);
}

void TextMapCodec::transact(Adapter& adapter, Adapter::AttrTransactionType type) const {
  FlowIns& flowIns = adapter.streamDemuxer()->flowIns();
  if (type != Adapter::attrTransactionAbort || !flowIns.dropPartialValues(adapter.entityId())) {
    CollectionCodec::transact(adapter, type);
  }
}

}  // namespace Kiv::NboAttrLog
