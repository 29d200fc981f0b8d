#include <kiv/log/Authorship.h>
#include <kiv/log/LogExceptions.h>

namespace Kiv::NboAttrLog {
namespace {

/// The peer stops copying a collection once it has seen one change of ours. So after the first full
/// pass only the earliest changes can cross with another, and the rest need no memory, but for a
/// member's copy that another end passes on.
constexpr std::size_t mostKeys = 1024;

}  // namespace

void Authorship::writtenHere(AttributeId id, Key key, bool receivesPasses) {
  writtenHere(id);
  if (!keys_) keys_ = std::make_unique<decltype(keys_)::element_type>();
  // The announcer never awaits a first pass.
  AttributeMask const unsynced = receivesPasses ? ~synced_ : 0;
  bool const awaitsCopy = ((copies_ | unsynced) & attributeBit(id)) != 0;
  if (awaitsCopy || keys_->size() < mostKeys) {
    keys_->emplace(id, std::move(key));
  } else if (!keys_->contains({id, std::move(key)})) {
    forgotten_ |= attributeBit(id);
  }
}

void Authorship::relayedHere(AttributeId id, Key key) {
  relayedHere(id);
  // Past the bound a relayed member is no longer held, and a copy that crosses it undoes it.
  if (sets().relayed.size() < mostKeys) sets_->relayed.emplace(id, std::move(key));
}

void Authorship::copiedOut(AttributeId id, Key key) {
  // Past the bound the end of the pass sweeps such a member, and the two ends may differ.
  if (sets().copied.size() >= mostKeys) return;
  copiedOut_ |= attributeBit(id);
  sets_->copied.emplace(id, std::move(key));
}

void Authorship::expectCopies(AttributeMask attributes) {
  if ((attributes & forgotten_) != 0) {
    throwInternalException("a resynchronization crossed with too many changes of this end");
  }
  copies_ |= attributes;
}

Authorship::Arrival Authorship::memberArrived(AttributeId id, Key key) {
  Arrival const arrival{isCopy(id), isContested(id, key)};
  memberCopies_ &= ~attributeBit(id);
  if (arrival.isCopy) return arrival;
  // A change from the peer is newer than what this end wrote or passed on: the member is the
  // peer's now, as a single value is after its change.
  std::pair<AttributeId, Key> const member{id, std::move(key)};
  if (keys_) keys_->erase(member);
  if (sets_) {
    sets_->relayed.erase(member);
    sets_->copied.erase(member);
  }
  return arrival;
}

Authorship::Claims Authorship::claims() const {
  Claims claims{.attributes = ours_ | relayed_, .members = {}};
  if (keys_) claims.members.assign(keys_->begin(), keys_->end());
  if (!sets_) return claims;
  for (auto const& member : sets_->relayed) {
    if (!keys_ || !keys_->contains(member)) claims.members.push_back(member);
  }
  return claims;
}

void Authorship::passReceived(AttributeId id) {
  copies_ &= ~attributeBit(id);
  synced_ |= attributeBit(id);
  // What this end copies from now on reaches the peer before its next pass can leave.
  if ((copiedOut_ & attributeBit(id)) == 0) return;
  copiedOut_ &= ~attributeBit(id);
  std::erase_if(sets_->copied, [id](auto const& member) { return member.first == id; });
}

Authorship::MemberSets& Authorship::sets() {
  if (!sets_) sets_ = std::make_unique<MemberSets>();
  return *sets_;
}

}  // namespace Kiv::NboAttrLog
