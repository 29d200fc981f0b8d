// The part of a stream adapter that takes in records: the guards and the dispatch that all types
// share, and the records that concern an entity as a whole.
#include <kiv/log/AttrCodec.h>
#include <kiv/log/DemuxerManager.h>
#include <kiv/log/ReceivingGuards.h>
#include <kiv/log/WriteGate.h>
#include <kiv/object/Dir.h>

#include <algorithm>

namespace Kiv {

using namespace NboAttrLog;

namespace {

/// What a record of attribute `id` would change in `entity`, in words.
String8 writtenBy(Entity const* entity, AttributeId id) {
  String8 const name = entity ? entity->fullName() : String8("the entity");
  switch (id) {
    case syncModeAttrId:
      return "the sync mode of " + name;
    case markerAttrId:
      return "a collection marker of " + name;
    case orphanAttrId:
      return "a new member of " + name;
    default:
      return (id < 0 ? "a removal from " : "") + describe(entity, id);
  }
}

bool hasShape(LogSchema const& schema, AttrCodec::Shape shape) {
  return std::ranges::any_of(schema.attributes, [&](auto* each) { return each->shape == shape; });
}

/// Reads the list of candidate ids that a peer may put before a child's record. Returns the first
/// that is one of the owner's collections of children, or else `id`. The record's sign and that of
/// the chosen id say the same: 144 wraps an announcement and -144 a removal. Raises if they differ.
AttributeId unwrapIdList(LogSchema const& schema, AttributeId id, Message& message) {
  constexpr unsigned offsetsSize = 4;
  In& in = message.in;
  In::Position const start = in.position();
  std::size_t const payloadBytes = in.remaining();
  unsigned const idListEnd = in.nextU16();
  unsigned const paramsEnd = in.nextU16();
  if (idListEnd > payloadBytes || paramsEnd > payloadBytes) {
    throwInternalException("an offset of the id list lies outside the payload");
  }
  // A list that ends before its first id is empty, whatever the offset says.
  if (idListEnd > offsetsSize && (idListEnd - offsetsSize) % sizeof(AttributeId) != 0) {
    throwInternalException(format("an id list that ends at offset %u, inside an id", idListEnd));
  }

  AttributeId const wrapper = id;
  while (in.position() < start + idListEnd) {
    AttributeId const candidate = in.nextint();
    AttrCodec const* const attribute = schema.addressee(candidate);
    if (attribute && attribute->shape == AttrCodec::Shape::children) {
      id = candidate;
      in.positionIs(start + idListEnd);
    }
  }
  if (id != wrapper && (id < 0) != (wrapper < 0)) {
    throwInternalException(
        format("an id list of record %d that chooses %d: the two signs differ", wrapper, id));
  }
  if (id != wrapper && id < 0 && paramsEnd != 0) {
    throwInternalException(
        format("an id list of a removal with an offset of %u for the child's id", paramsEnd));
  }
  if (id > 0) in.nextU32();  // A word that means nothing to us.
  if (paramsEnd != 0) message.paramsEnd = start + paramsEnd;
  return id;
}

}  // namespace

void Adapter::decodeRecord(AttrCodec const& attribute, Message const& message) {
  try {
    attribute.decode(*this, message);
  } catch (UnknownEntityException const& cause) {
    // The peer named it before our release reached it, and sends again what named it once it has
    // the release.
    if (!cause.isReleased()) throw;
    if (Demuxer* const demuxer = streamDemuxer()) demuxer->out()->arbiter().droppedForARelease();
  }
}

void Adapter::applyRecord(AttributeId id, DeserializationOptions options, unsigned payloadBytes,
                          In& source, Demuxer* demuxer) {
  // The caller holds the adapter. What the record changes may let go of the entity.
  Ptr<Entity> const entity = loggedEntity();
  ReceivedRecord const received(*this, demuxer);
  if (has(readOnlyProxy)) refuseUnlessPeerMayWrite(id);
  Message message{source, id < 0, true, std::nullopt};
  // Straight to the attribute's decoder. The records of the entity's own, the id list among them,
  // have ids that no attribute has, either sign.
  static_assert(idListWrapperAttrId < firstOwnAttrId - 1);
  if (AttrCodec const* const attribute = schema_.addressee(id))
    return decodeRecord(*attribute, message);
  dispatch(id, message, options, payloadBytes, noInput);
}

void Adapter::handleAttrDeserialization(AttributeId id, DeserializationOptions options,
                                        unsigned payloadBytes, Ptr<In> const& in) {
  if (in) return answerRecord(id, options, payloadBytes, in);
  In* const source = nboAttrLogOut() ? nboAttrLogOut()->reverseLog().get() : nullptr;
  if (!source || !loggedEntity()) return;
  if (has(reactorActive)) throwInternalException("entity reactor is already active");
  // The link's input belongs to the output that its demultiplexer holds for its whole life, which
  // outlives the record: `Applying` writes to it at the end. Only an input of no link is held here.
  if (Demuxer* const demuxer = source->demuxer()) {
    return applyRecord(id, options, payloadBytes, *source, demuxer);
  }
  Ptr<In> const unlinked = source;
  applyRecord(id, options, payloadBytes, *source, nullptr);
}

void Adapter::answerRecord(AttributeId id, DeserializationOptions options, unsigned payloadBytes,
                           Ptr<In> const& in) {
  // The caller holds the input. Nothing is applied, but the answer may still let go of the entity.
  Ptr<Entity> const entity = loggedEntity();
  if (!entity) return;
  Message message{*in, false, false, std::nullopt};
  dispatch(id, message, options, payloadBytes, in);
}

void Adapter::dispatch(AttributeId id, Message& message, DeserializationOptions options,
                       unsigned payloadBytes, Ptr<In> const& in) {
  if ((id == idListWrapperAttrId || id == -idListWrapperAttrId) &&
      hasShape(schema_, AttrCodec::Shape::children)) {
    id = unwrapIdList(schema_, id, message);
  }
  message.isRemoval = id < 0;

  if (AttrCodec const* const attribute = schema_.addressee(id)) {
    decodeRecord(*attribute, message);
  } else if (id == syncModeAttrId) {
    handleSyncModeMessage(message.in);
  } else if (id != 0 && id == schema_.backPointerId) {
    message.in.nextBytes(payloadBytes);
  } else {
    doBaseKivNboAttrLogSaMsg(id, options, payloadBytes, in);
  }
}

void Adapter::refuseUnlessPeerMayWrite(AttributeId id) {
  if (!has(readOnlyProxy) || readOnlyRemoteOk(id) || convertedToWritable(false)) return;
  Entity const* const entity = loggedEntity();
  throwInternalException("write-update from readonly proxy: " + entity->fullName() +
                         " peerName: " + nboAttrLogOut()->peerName() + ": the peer wrote " +
                         writtenBy(entity, id) + ", which this end lets it read but not write");
}

void Adapter::doBaseKivNboAttrLogSaMsg(AttributeId id, DeserializationOptions /*options*/,
                                       unsigned /*payloadBytes*/, Ptr<In> const& in) {
  // These come through the frame like any record, so a read-only peer cannot send them.
  if (in) return;
  if (id == markerAttrId) handleMarker(*nboAttrLogOut()->reverseLog());
}

void Adapter::handleMarker(In& source) {
  AttributeId const collection = source.nextint();
  unsigned const type = source.nextU8();
  unsigned const count = source.nextU32();
  source.expectRemaining(0);
  // A marker of a kind that we do not know changes nothing.
  handleAttrTransaction(collection, static_cast<AttrTransactionType>(type), count);
}

void Adapter::handleAttrTransaction(AttributeId id, AttrTransactionType type, unsigned count) {
  Ptr<Demuxer> const demuxer = streamDemuxer();
  Ptr<Entity> const entity = loggedEntity();
  if (!demuxer || !entity) return;

  if (std::ranges::any_of(schema_.attributes, &AttrCodec::isCollection)) {
    if (Ptr<FlowIn> const flowIn = demuxer->flowIn(entityId())) {
      if (type == attrTransactionEnd && flowIn->aid() == id) flowIn->handlingTransactionIs(true);
    } else if (type == attrTransactionBegin && !has(syncModeChanging)) {
      demuxer->flowInIs(entityId())->aidIs(id);
    }
  }
  if (AttrCodec const* const attribute = schema_.attribute(id)) {
    attribute->transact(*this, type);
    if (type == attrTransactionEnd) syncModePasses_ &= ~attributeBit(id);
  }
  StreamAdapter::handleAttrTransaction(id, type, count);
}

void Adapter::oweReferencesTo(Entity const& target) {
  if (!loggedEntity()) return;
  for (AttrCodec const* attribute : schema_.attributes) attribute->oweReferencesTo(*this, target);
}

void Adapter::oweChildAgain(Entity const& child) {
  if (!loggedEntity()) return;
  AttrCodec const* const collection = schema_.attribute(child.parentAttrId());
  if (child.parent() == loggedEntity() && collection) {
    collection->oweMember(*this, MemberKey(String8(child.name())));
  }
  // The peer dropped what named the child by the id that it did not take, and gets it again. A
  // child that has left its owner since goes as an orphan, once what names it goes.
  if (Demuxer* const demuxer = streamDemuxer()) demuxer->oweReferencesTo(child);
}

void Adapter::retargetReferences(Entity const& from, Ptr<Entity> const& to) {
  if (!loggedEntity()) return;
  for (AttrCodec const* attribute : schema_.attributes) attribute->retarget(*this, from, to);
}

void Adapter::dropChild(Entity const& child) {
  Ptr<Entity> const entity = loggedEntity();
  AttrCodec const* const collection = schema_.attribute(child.parentAttrId());
  if (!entity || child.parent() != entity || !collection) return;
  ReceivedChange const received(*this);
  collection->dropChild(*this, child.name());
}

void Adapter::handleSyncModeMessage(In& in) {
  SyncMode const mode = SyncModeInstance(in.nextU32());
  in.expectRemaining(0);

  Ptr<LoggedEntity> const entity = loggedEntity();
  // Adapters that are switched off take the mode too, the receiving one among them. One without an
  // id finds no namesake: no link holds an adapter under an invalid id.
  for (auto const& demuxer : globalNboAttrLogDemuxerManager()->nboDemuxerIterator(*entity)) {
    Ptr<StreamAdapter> const namesake = demuxer->reactor(entityId());
    if (!namesake || namesake->kivNotifierEntity() != entity.get()) continue;
    FlagAnchor const changing(*namesake, syncModeChanging);
    namesake->syncModeIs(mode);
  }
  channelModeIs(ChannelEntry::modeSync);

  Ptr<Dir> const dir = mode == syncModeInSync ? dynamicPtrCast<Dir>(entity->parent()) : nullptr;
  if (!dir) return;
  set(reactorActive, false);
  Ptr<Dir::Entry> const entry = dir->entry(entity->name());
  if (entry && entry->entity() == entity) entry->stateIs(Dir::Entry::stateInSync);
}

}  // namespace Kiv
