// The part of a stream adapter that sends an entity whole, or catches up on what it owes.
#include <kiv/log/AttrCodec.h>
#include <kiv/log/LinkRecords.h>
#include <kiv/log/Resumption.h>
#include <kiv/log/WriteGate.h>

namespace Kiv {

using namespace NboAttrLog;

Ptr<FlowOut> Adapter::flowOutIs(AttributeId startId) { return make<FlowOut>(schema_, startId); }

AttributeId Adapter::handleAttrFlowOut(AttributeId id) {
  Ptr<FlowOut> const state = flowOut();
  Ptr<Entity> const entity = loggedEntity();
  HandlingScheduledFlowOutAnchor const anchor(*this, state != nullptr);
  if (!state || !entity) return 0;

  state->set(FlowOut::entityIdUnavailable, false);
  for (AttrCodec const* attribute : schema_.attributes) {
    if (!state->pendingAbort(attribute->id)) continue;
    sendTransactionMarker(attribute->id, attrTransactionAbort, 0);
    state->pendingAbortDel(attribute->id);
  }

  // The ids below the type's own belong to the framework, whose part of a flow-out owes nothing
  // here: a walk from there starts at the first of the type's own attributes.
  if (id < firstOwnAttrId && !continueFlowOut()) return firstOwnAttrId;
  return walk(*state, id);
}

AttributeId Adapter::walk(FlowOut& flowOut, AttributeId from) {
  for (AttrCodec const* attribute : schema_.attributes) {
    AttributeId const id = attribute->id;
    if (id < from) continue;

    flowOut.attrIdIs(id);
    bool complete = true;
    if (attribute->isCollection()) {
      complete = attribute->serializeColl(*this);
    } else if (flowOut.kivDirtyBitSet0().has(id)) {
      doNotification(id, nullptr);
    }

    if (flowOut.has(FlowOut::entityIdUnavailable)) return id;
    if (attribute == schema_.attributes.back()) return complete ? 0 : id;
    if (continueFlowOut()) continue;
    if (!complete) return id;
    return !attribute->isCollection() || flowOut.hasDirtyAttributes() ? id + 1 : 0;
  }
  return 0;
}

void Adapter::oweAgain(AttributeId id, MemberKey const* key) {
  AttrCodec const* const attribute = schema_.attribute(id);
  if (!attribute || !loggedEntity()) return;
  if (key) return attribute->oweMember(*this, *key);
  if (attribute->isCollection()) return attribute->oweEachMember(*this);
  WriteGate(*this, *attribute, WriteGate::Scope::pass).owe();
}

void Adapter::noteNews(SlotNotes& notes, AttributeMask attributes) const {
  if (!loggedEntity()) return;
  for (AttrCodec const* const attribute : schema_.attributes) {
    if ((attributes & attributeBit(attribute->id)) != 0) attribute->noteNews(*this, notes);
  }
}

bool Adapter::serializeSing(AttributeId id, void const* key, Ptr<PtrInterface> const& member) {
  return schema_.attribute(id)->serializeSing(*this, key, member.get());
}

bool Adapter::serializeColl(AttributeId id) { return schema_.attribute(id)->serializeColl(*this); }

Ptr<Adapter> Adapter::attachChild(AttributeId id, Kiv_BitSet flags,
                                  ValidPtr<LoggedEntity> const& child, unsigned baseArg,
                                  PtrInterface* msgChannelEntry) {
  Ptr<Adapter> attached;
  writeNamingEntities(*this, id, [&] {
    attached = schema_.attribute(id)->attachChild(*this, flags, *child, baseArg, msgChannelEntry);
  });
  if (attached) doFixChildFlags(*attached);
  return attached;
}

void Adapter::freeResyncState(Ptr<FlowOut> const& flowOut) {
  AttrCodec const* const attribute = flowOut ? schema_.attribute(flowOut->attrId()) : nullptr;
  if (!attribute || !attribute->isCollection()) return;
  flowOut->passRestartIs(attribute->id);
  // Its key is still dirty, so the text starts over. The peer must drop what it has of it.
  if (auto const pending = flowOut->kivFlowOutValueDeq()) flowOut->pendingAbortIs(pending->id);
}

void Adapter::kivInstantiateSerialize() {
  if (!loggedEntity()) return;
  Ptr<Adapter> const alive = this;
  Ptr<FlowOut> const state = flowOut();
  AttributeId const outer = state ? state->passOutOfTurn() : 0;
  for (AttrCodec const* attribute : schema_.attributes) {
    if (attribute->shape != AttrCodec::Shape::children) continue;
    // The pass writes its members as it goes, as in its flow-out turn. One that stops keeps its
    // bookmark, and the flow-out goes on from there; the next pass begins all the same.
    if (state) state->passOutOfTurnIs(attribute->id);
    try {
      attribute->serializeColl(*this);
    } catch (...) {
      if (state) state->passOutOfTurnIs(outer);
      throw;
    }
  }
  if (state) state->passOutOfTurnIs(outer);
}

void Adapter::doSerializeOrphan() {
  Ptr<Out> const out = nboAttrLogOut();
  Ptr<Entity> const entity = loggedEntity();
  if (!out || !entity) return;

  kivOnInit();
  // Every type writes its orphan record the same way. Only an argument that names another entity,
  // as a descriptor's device, can make the record start over after that entity's announcement;
  // the record of any other type is written once.
  writeNamingEntities(*this, 0, [&] {
    // Its ids on the links that fell, for the peer to find what it holds of it by the one of its
    // own lineage. Again before each try: an argument that announces an orphan of its own may
    // come between.
    // Only those of lineages that a request has named by now, or that stood for one, which the
    // peer takes too: an earlier id that only one end reads would have it match what the other
    // does not.
    // Then those by which the peer announced it here, which the peer reads as it wrote them:
    // one for each lineage, and no more lineages than a thread keeps, as a record may name.
    Demuxer* const demuxer = streamDemuxer();
    auto const& logged = static_cast<LoggedEntity const&>(*entity);
    std::vector<Demuxer::NamedEarlierId> earlierIds;
    for (auto const& [token, isUpstream, earlier] : Demuxer::earlierIdsOf(logged)) {
      if (demuxer && demuxer->namesLineage(token, isUpstream))
        earlierIds.emplace_back(token, earlier);
    }
    // Its ids as a child there, where it was one.
    for (auto const& named :
         demuxer ? demuxer->formerChildIdsOf(*this) : std::vector<Demuxer::NamedEarlierId>{}) {
      if (std::ranges::none_of(earlierIds,
                               [&](auto const& each) { return each.first == named.first; }))
        earlierIds.push_back(named);
    }
    for (auto const& named :
         demuxer ? demuxer->earlierIdsNamedFor(logged) : std::vector<Demuxer::NamedEarlierId>{}) {
      if (std::ranges::none_of(earlierIds,
                               [&](auto const& each) { return each.first == named.first; }))
        earlierIds.push_back(named);
    }
    if (earlierIds.size() > Resumption::mostLineages) earlierIds.resize(Resumption::mostLineages);
    for (auto const& [token, earlier] : earlierIds) {
      LinkRecords::writeEarlierId(out, token, earlier);
      if (Demuxer* const demuxer = streamDemuxer())
        demuxer->earlierIdSent(token, earlier, entityId());
    }
    LinkRecords::writeOrphan(out, TypeId{schema_.typeName}, entity->name(), *this, [&] {
      serializeArguments(out);
      if (schema_.backPointerId != 0) {
        // The constructor takes the owner, and an orphan has none that the peer knows.
        entity->countAccess();
        out << EntityId().value();
      }
    });
  });
  argumentsAnnounced();
  announcedAs(Role::orphan);
  doThis();
}

}  // namespace Kiv
