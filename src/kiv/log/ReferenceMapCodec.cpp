/*
 * Writes and applies the entries of a keyed collection whose members refer to entities. A key, a
 * reference or both go out through a write gate; what comes in, and what is retargeted, ends in
 * the subclass's `store` or `remove`.
 */
#include <kiv/log/ReceivingGuards.h>
#include <kiv/log/ReferenceMapCodec.h>
#include <kiv/log/WireValue.h>

#include <vector>

namespace Kiv::NboAttrLog {

void ReferenceMapCodec::oweReferencesTo(Adapter& adapter, Kiv::Entity const& target) const {
  auto const& map = members(*adapter.loggedEntity());
  for (Kiv::Ptr<Member> at = map.findNextG(nullptr, nullptr); at;
       at = map.findNextG(at.get(), nullptr)) {
    // The walk goes on after a match, since several keys may refer to the same target.
    if (targetOf(*at) == &target && isOursToSendAgain(adapter, id, keyOf(*at))) {
      WriteGate(adapter, *this, WriteGate::Scope::pass).oweAfterRelease(keyOf(*at));
    }
  }
}

void ReferenceMapCodec::retarget(Adapter& adapter, Kiv::Entity const& from,
                                 Kiv::Ptr<Kiv::Entity> const& to) const {
  Kiv::Entity& owner = *adapter.loggedEntity();
  auto const& map = members(owner);
  // The keys are gathered first, because `store` and `remove` change the map that this loop walks.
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
      // Reached for a null replacement and for one that is not of the collection's type.
      remove(owner, key);
    }
  }
}

bool ReferenceMapCodec::write(Adapter& adapter, Key const& key, Member* member) const {
  WriteGate gate(adapter, *this, key);
  if (!gate.isOpen()) return gate.isSettled();
  if (forgetsUnheard(adapter, key, member)) return true;
  if (!admitKey(adapter, gate, key, member)) return false;

  Kiv::Ptr<Kiv::LoggedEntity> const target = member ? targetOf(*member) : nullptr;
  auto const writeEntry = [&] {
    // A missing member and one without a target both go out as a removal, which carries the key in
    // either keying: there is no entity to take a name from.
    if (!target) return writeRecord(gate.out(), gate.removalHeader(), key);
    std::uint64_t const reference = referenceTo(target.get(), gate.out());
    if (keying_ == Keying::byEntityName) return writeRecord(gate.out(), gate.header(), reference);
    writeRecord(gate.out(), gate.header(), key, reference);
  };
  return gate.writeNaming(writeEntry, key);
}

void ReferenceMapCodec::decodeMember(Adapter& adapter, Message const& message) const {
  // The key is read before the reference, in the order that `write` puts them; a directory's
  // record has the reference alone.
  Key key = keying_ == Keying::byOwnKey ? message.in.nextString() : Key();
  Kiv::Ptr<Kiv::Entity> const target = readTarget(message.in);
  message.in.expectRemaining(0);
  adapter.channelModeIs(Adapter::ChannelEntry::modeStructure);

  Kiv::Entity& owner = *adapter.loggedEntity();
  if (keying_ == Keying::byEntityName) {
    // A null member has no name to answer for either, so the mutator refuses it on both paths.
    if (!target) return store(owner, key, nullptr);
    key = target->name();
  }
  // The key has to be known by now, since a record that does not apply is answered by key and
  // leaves the map as it is.
  if (!message.applies) return answer(adapter, key);
  if (takesReceived(adapter, id, key)) store(owner, key, target.get());
  owner.countAccess();
  unmark(adapter, key);
}

}  // namespace Kiv::NboAttrLog
