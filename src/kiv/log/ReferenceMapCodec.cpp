#include <kiv/log/ReceivingGuards.h>
#include <kiv/log/ReferenceMapCodec.h>
#include <kiv/log/WireValue.h>

#include <vector>

namespace Kiv::NboAttrLog {

void ReferenceMapCodec::oweReferencesTo(Adapter& adapter, Kiv::Entity const& target,
                                        bool othersAsCopies) const {
  auto const& map = members(*adapter.kivNotifierEntity());
  for (Kiv::Ptr<Member> at = map.findNextG(nullptr, nullptr); at;
       at = map.findNextG(at.get(), nullptr)) {
    if (targetOf(*at) != &target) continue;
    WriteGate gate(adapter, *this, WriteGate::Scope::pass);
    if (adapter.authorship().isOurs(id, keyOf(*at))) {
      gate.owe(keyOf(*at));
    } else if (othersAsCopies) {
      gate.asCopy().owe(keyOf(*at));
    }
  }
}

void ReferenceMapCodec::retarget(Adapter& adapter, Kiv::Entity const& from,
                                 Kiv::Ptr<Kiv::Entity> const& to) const {
  Kiv::Entity& owner = *adapter.kivNotifierEntity();
  auto const& map = members(owner);
  std::vector<Key> keys;
  for (Kiv::Ptr<Member> at = map.findNextG(nullptr, nullptr); at;
       at = map.findNextG(at.get(), nullptr)) {
    if (targetOf(*at) == &from) keys.push_back(keyOf(*at));
  }
  for (Key const& key : keys) {
    // Each change uses up the mark that it is received.
    ReceivedChange const received(adapter);
    // In a directory the new entity has the old one's name, and so its key.
    if (to && fits(*to)) {
      store(owner, key, to.get());
    } else {
      remove(owner, key);
    }
  }
}

bool ReferenceMapCodec::write(Adapter& adapter, Key const& key, Member* member) const {
  WriteGate gate(adapter, *this, key);
  if (!gate.isOpen()) return gate.isSettled();
  if (!gate.admitKey(key)) return false;

  Kiv::Ptr<Kiv::LoggedEntity> const target = member ? targetOf(*member) : nullptr;
  auto const writeEntry = [&] {
    if (!target) return writeRecord(gate.out(), gate.removalHeader(), key);
    std::uint64_t const reference = referenceTo(target.get(), gate.out());
    if (keying_ == Keying::byEntityName) return writeRecord(gate.out(), gate.header(), reference);
    writeRecord(gate.out(), gate.header(), key, reference);
  };
  return gate.writeNaming(writeEntry, key);
}

void ReferenceMapCodec::decodeMember(Adapter& adapter, Message const& message) const {
  Key key = keying_ == Keying::byOwnKey ? message.in.nextString() : Key();
  In::Position const targetAt = message.in.position();
  Kiv::Ptr<Kiv::Entity> target;
  try {
    target = readTarget(message.in);
  } catch (Kiv::UnknownEntityException const& cause) {
    if (cause.isRefused() && message.applies) {
      message.in.positionIs(targetAt);
      answerRefused(adapter, std::move(key), Kiv::EntityId(message.in.nextU64()));
    }
    throw;
  }
  message.in.expectRemaining(0);
  adapter.channelModeIs(Adapter::ChannelEntry::modeStructure);

  Kiv::Entity& owner = *adapter.kivNotifierEntity();
  if (keying_ == Keying::byEntityName) {
    // A null member has no name to answer for either, so the mutator refuses it on both paths.
    if (!target) return store(owner, key, nullptr);
    key = target->name();
  }
  if (!message.applies) return answer(adapter, key);
  Authorship::Arrival const arrival = adapter.authorship().memberArrived(id, key);
  CopyScope const relaying(arrival.isCopy);
  Kiv::NboAttrLog::Demuxer* const demuxer = adapter.streamDemuxer();
  Member const* const present = find(adapter, key);
  Kiv::LoggedEntity const* const held = present ? targetOf(*present) : nullptr;
  // A copy that names a child retired here, or the peer's orphan made anew in the place of ours,
  // is answered as one that crosses our own member.
  bool const isStale =
      arrival.isCopy && demuxer &&
      (demuxer->hasRetired(target.get()) || demuxer->remakesOrphan(held, target.get()));
  if (!arrival.isContested && !isStale) {
    store(owner, key, target.get());
  } else if (held != target.get()) {
    // Our own member, or one newer than the copy, crossed with it; the peer gets it again.
    WriteGate gate(adapter, *this, WriteGate::Scope::pass);
    if (!adapter.authorship().isOurs(id, key)) gate.asCopy();
    gate.owe(key);
  }
  owner.countAccess();
  unmark(adapter, key);
}

void ReferenceMapCodec::answerRefused(Adapter& adapter, Key key, Kiv::EntityId refused) const {
  // As for a single value: the peer holds the entry with the child that this end refused, since
  // its own stands in that place, and nothing else would ever tell it ours. A change that names
  // the refused child is only dropped, as one that names a released id.
  Kiv::NboAttrLog::Demuxer const* const demuxer = adapter.streamDemuxer();
  if (!demuxer || !adapter.authorship().isCopy(id)) return;
  if (keying_ == Keying::byEntityName) {
    Kiv::Name const* const name = demuxer->refusedName(refused);
    if (!name) return;
    key = Key(*name);
  }
  WriteGate gate(adapter, *this, WriteGate::Scope::pass);
  if (!adapter.authorship().isOurs(id, key)) gate.asCopy();
  gate.owe(key);
  // The copy's pass must not sweep away the entry with which this end answers.
  unmark(adapter, key);
}

}  // namespace Kiv::NboAttrLog
