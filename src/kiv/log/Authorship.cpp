#include <kiv/log/Authorship.h>
#include <kiv/log/LogExceptions.h>

namespace Kiv::NboAttrLog {
namespace {

/// The peer stops copying a collection once it has seen one change of ours. So after the first full
/// pass only the earliest changes can cross with another, and the rest need no memory.
constexpr std::size_t mostKeys = 1024;

}  // namespace

void Authorship::writtenHere(AttributeId id, Key key, bool receivesPasses) {
  writtenHere(id);
  if (!keys_) keys_ = std::make_unique<decltype(keys_)::element_type>();
  bool const awaitsCopy = receivesPasses && ((copies_ | ~synced_) & attributeBit(id)) != 0;
  if (awaitsCopy || keys_->size() < mostKeys) {
    keys_->emplace(id, std::move(key));
  } else if (!keys_->contains({id, std::move(key)})) {
    forgotten_ |= attributeBit(id);
  }
}

void Authorship::expectCopies(AttributeMask attributes) {
  if ((attributes & forgotten_) != 0) {
    throwInternalException("a resynchronization crossed with too many changes of this end");
  }
  copies_ |= attributes;
}

Authorship::Arrival Authorship::memberArrived(AttributeId id, Key key) {
  Arrival const arrival{isCopy(id), isContested(id, std::move(key))};
  memberCopies_ &= ~attributeBit(id);
  return arrival;
}

void Authorship::valueReceived(AttributeId id) {
  if ((copies_ & attributeBit(id)) == 0) ours_ &= ~attributeBit(id);
  copies_ &= ~attributeBit(id);
  disturbed_ &= ~attributeBit(id);
}

void Authorship::passReceived(AttributeId id) {
  copies_ &= ~attributeBit(id);
  synced_ |= attributeBit(id);
}

}  // namespace Kiv::NboAttrLog
