#include <kiv/log/CollectionCodec.h>
#include <kiv/log/ReceivingGuards.h>

namespace Kiv::NboAttrLog {

using Walk = HashMapGeneric::Walk;

template <class Key>
void CollectionCodec<Key>::unmark(Adapter& adapter, Key const& key) const {
  // What another link brings is no part of this link's pass, and leaves its mark alone.
  adapter.passMarkIs(id, key, nullptr);
  peerHolds(adapter, key);
}

template <class Key>
void CollectionCodec<Key>::peerHolds(Adapter const& adapter, Key const& key) const {
  if (auto* const owed = adapter.flowOut() ? adapter.flowOut()->dirtyKeys<Key>(id)[key] : nullptr) {
    owed->flagIs(true);
  }
}

template <class Key>
bool CollectionCodec<Key>::peerMayHold(Adapter const& adapter, Key const& key,
                                       Member* member) const {
  // A key with no mark was sent as it stands, or goes in a pass that sweeps what it leaves out.
  // So the peer holds nothing under it only where a mark says so, or the member that comes under
  // it is new to the link.
  FlowOut* const flowOut = adapter.flowOut().get();
  auto const* const owed = flowOut ? flowOut->dirtyKeys<Key>(id)[key] : nullptr;
  return (owed && owed->flag()) || !member || isHeardOf(adapter, *member, owed != nullptr);
}

template <class Key>
bool CollectionCodec<Key>::isHeardOf(Adapter const& adapter, Member& /*member*/,
                                     bool isOwed) const {
  return !isOwed && !ObservedEntity::bringsNewMember(*adapter.loggedEntity(), id);
}

template <class Key>
bool CollectionCodec<Key>::forgetsUnheard(Adapter& adapter, Key const& key,
                                          Member const* member) const {
  // Where the peer arbitrates, or may take the note of our write for another link, the owed key
  // is our write, and the peer's records that crossed it are held off against it: it goes out.
  FlowOut* const flowOut = adapter.flowOut().get();
  if (member || !flowOut || notesWrites(adapter)) return false;
  auto& owed = flowOut->dirtyKeys<Key>(id);
  auto const* const entry = owed[key];
  if (!entry || entry->flag()) return false;
  owed.kivIsDirtyDel(key);
  return true;
}

template <class Key>
void CollectionCodec<Key>::changed(Adapter& adapter, void const* key) const {
  Key const& typedKey = *static_cast<Key const*>(key);
  adapter.loggedEntity()->countAccess();
  write(adapter, typedKey, find(adapter, typedKey));
}

template <class Key>
void CollectionCodec<Key>::decode(Adapter& adapter, Message const& message) const {
  if (!message.isRemoval) return decodeMember(adapter, message);

  Key key{};
  if constexpr (std::is_same_v<Key, unsigned>) {
    key = message.in.nextU32();
  } else {
    key = message.in.nextString();
  }
  message.in.expectRemaining(0);
  if (!message.applies) return answer(adapter, key);
  if (takesReceived(adapter, id, key)) drop(adapter, key);
}

template <class Key>
bool CollectionCodec<Key>::serializeColl(Adapter& adapter) const {
  WriteGate const gate(adapter, *this, WriteGate::Scope::pass);
  if (!gate.isOpen()) return gate.isSettled();

  Ptr<FlowOut> const flowOut = adapter.flowOut();
  if (!flowOut) {
    for (Walk at(members(*adapter.loggedEntity())); at.current(); at.advance()) {
      write(adapter, keyOf(*at.current()), at.current().get());
    }
    return true;
  }

  if (!finishPending(adapter, *flowOut)) return false;
  bool const isSynced = flowOut->kivDirtyBitSet0().has(id);
  bool const isWalked = flowOut->isWalked(id);
  if (!isSynced && !isWalked && !fullPass(adapter, *flowOut)) {
    return flowOut->kivDirtyBitSet0().has(id) && flowOut->dirtyKeys<Key>(id).empty();
  }
  if (flowOut->attrId() != id) return true;
  if (!isSynced) endFullPass(adapter, *flowOut);
  return dirtyKeyPass(adapter, *flowOut);
}

/// False if it had to stop. It has then left a bookmark, or `walkDone`, or has ended the pass.
template <class Key>
bool CollectionCodec<Key>::fullPass(Adapter& adapter, FlowOut& flowOut) const {
  auto const& map = members(*adapter.loggedEntity());
  std::optional<Key> const bookmark = flowOut.kivFlowOutBookmarkDeq<Key>(id);
  if (!bookmark) adapter.sendTransactionMarker(id, Adapter::attrTransactionBegin, 0);
  Walk at = bookmark ? Walk(map, &*bookmark, Kiv::reversedHash(*bookmark)) : Walk(map);

  bool goesOn = true;
  while (at.current() && goesOn) {
    Member* const member = at.current().get();
    // A member that is merely left dirty would come after the end marker, and be swept before it.
    bool const isWritten = write(adapter, keyOf(*member), member);
    if (isWritten) {
      flowOut.dirtyKeys<Key>(id).kivIsDirtyDel(keyOf(*member));
      newsCarried(adapter, keyOf(*member));
    }
    if (isWritten || flowOut.pendingValue()) at.advance();
    goesOn = isWritten && adapter.continueFlowOut();
  }
  if (goesOn) return true;

  if (at.current()) {
    flowOut.kivFlowOutBookmarkEnq(id, keyOf(*at.current()));
  } else if (flowOut.pendingValue()) {
    flowOut.walkedIs(id);
  } else {
    endFullPass(adapter, flowOut);
  }
  return false;
}

template <class Key>
void CollectionCodec<Key>::endFullPass(Adapter& adapter, FlowOut& flowOut) const {
  adapter.sendTransactionMarker(id, Adapter::attrTransactionEnd, 0);
  adapter.newsSent(id);
  flowOut.kivDirtyBitSet0().set(id, true);
  flowOut.passRestartIs(id);
}

template <class Key>
bool CollectionCodec<Key>::dirtyKeyPass(Adapter& adapter, FlowOut& flowOut) const {
  auto& dirty = flowOut.dirtyKeys<Key>(id);
  for (auto const& entry : dirty) {
    if (!adapter.continueFlowOut()) return false;
    Key const& key = entry->fwkKey();
    adapter.loggedEntity()->countAccess();
    if (!write(adapter, key, find(adapter, key))) return false;
    newsCarried(adapter, key);
    dirty.kivIsDirtyDel(key);
  }
  return true;
}

template <class Key>
void CollectionCodec<Key>::newsCarried(Adapter& adapter, Key const& key) const {
  if (adapter.isNews(id) && notesWrites(adapter)) [[unlikely]] {
    adapter.slotNotesIs().newsCarriedIs(id, MemberKey(KeptKey<Key>(key)));
  }
}

template <class Key>
void CollectionCodec<Key>::oweEachMember(Adapter& adapter) const {
  WriteGate gate(adapter, *this, WriteGate::Scope::pass);
  for (Walk at(members(*adapter.loggedEntity())); at.current(); at.advance()) {
    gate.owe(keyOf(*at.current()));
  }
}

template <class Key>
void CollectionCodec<Key>::noteNews(Adapter const& adapter, SlotNotes& notes) const {
  for (Walk at(members(*adapter.loggedEntity())); at.current(); at.advance()) {
    MemberKey key(KeptKey<Key>(keyOf(*at.current())));
    if (!notes.has(id, key) && !notes.isNoNews(id, key)) {
      notes.note(id, std::move(key), SlotNotes::changedMeanwhile, 0);
    }
  }
}

template <class Key>
void CollectionCodec<Key>::transact(Adapter& adapter, Adapter::AttrTransactionType type) const {
  Kiv::Entity const& owner = *adapter.loggedEntity();
  auto const& map = members(owner);
  auto const readVersion = [&] {
    owner.countAccess();
    return map.version();
  };

  // Reactors hear of each removal and may change the collection, so go round until nothing moves.
  if (type == Adapter::attrTransactionBegin) {
    adapter.passMarksDel(id);
    adapter.passBegins(id, adapter.nboAttrLogOut()->arbiter().acknowledged());
  }
  std::uint32_t version = 0;
  do {
    version = readVersion();
    for (Walk at(map); at.current(); at.advance()) {
      Member& member = *at.current();
      if (type == Adapter::attrTransactionBegin) {
        mark(adapter, member);
      } else if (type != Adapter::attrTransactionEnd || !isMarked(adapter, member)) {
        continue;
      } else if (!sparesFromPass(adapter, id, keyOf(member))) {
        ReceivedChange const received(adapter);
        drop(adapter, keyOf(member));
      }
    }
  } while (readVersion() != version);
  if (type == Adapter::attrTransactionEnd) {
    adapter.passMarksDel(id);
    adapter.passEnds(id);
  }
}

template class CollectionCodec<unsigned>;
template class CollectionCodec<Kiv::String8>;

}  // namespace Kiv::NboAttrLog
