/*
 * Tracks what is owed in a bit word, dirty-key sets, a pending text and pending aborts.
 * Construction first marks everything as sent, then owes the attributes from the start id on.
 * Owing a collection again also forgets where its pass stood.
 */
#include <kiv/log/AttrCodec.h>
#include <kiv/log/FlowOut.h>

#include <algorithm>

namespace Kiv::NboAttrLog {

// The word is bound in each constructor's own initializers, where this object already is one: a
// delegating constructor would name its own member before it.
FlowOut::FlowOut(LogSchema const& schema, AttributeId startId) : schema_(schema), bits_(ownBits_) {
  start(startId);
}

FlowOut::FlowOut(LogSchema const& schema, AttributeId startId, KivDirtyBitSet0& bits)
    : schema_(schema), bits_(bits) {
  start(startId);
}

void FlowOut::start(AttributeId startId) {
  // A zero word would mean that every collection is owed, so the neutral state is set bit by bit:
  // 0 for a single value, 1 for a collection.
  for (AttrCodec const* attribute : schema_.attributes) {
    bits_.set(attribute->id, attribute->isCollection());
  }
  oweFrom(startId);
}

bool FlowOut::hasDirtyAttributes() const {
  auto const isOwed = [this](AttrCodec const* attribute) {
    // Owed means 1 for a single value (1 != 0) and 0 for a collection (0 != 1).
    return bits_.has(attribute->id) != attribute->isCollection();
  };
  // `dirtyKeys` creates a set on first access, so an entry may hold no key.
  auto const hasKeys = [](auto const& entry) {
    return std::visit([](HashMapGeneric const& keys) { return !keys.empty(); }, entry.second);
  };
  return pendingValue_ || pendingAborts_ != 0 || std::ranges::any_of(schema_.attributes, isOwed) ||
         std::ranges::any_of(dirtyKeys_, hasKeys);
}

void FlowOut::owe(AttributeMask attributes) {
  for (AttrCodec const* attribute : schema_.attributes) {
    if ((attributes & attributeBit(attribute->id)) == 0) continue;
    bits_.set(attribute->id, !attribute->isCollection());
    passRestartIs(attribute->id);
  }
}

void FlowOut::oweFrom(AttributeId startId) {
  for (AttrCodec const* attribute : schema_.attributes) {
    if (static_cast<unsigned>(startId) <= static_cast<unsigned>(attribute->id)) {
      owe(attributeBit(attribute->id));
    }
  }
}

void FlowOut::passRestartIs(AttributeId id) {
  // `walkDone` stays set while another collection's end marker still waits.
  walkedPasses_ &= ~attributeBit(id);
  set(walkDone, walkedPasses_ != 0);
  if (bookmarks_) bookmarks_->erase(id);
}

void FlowOut::walkedIs(AttributeId id) {
  walkedPasses_ |= attributeBit(id);
  set(walkDone, true);
}

void FlowOut::kivFlowOutValueEnq(PendingValue value) {
  // Overwriting would lose the unsent rest of the earlier text.
  if (pendingValue_) slotIsTaken("!rsc->valueIter()", 51);
  pendingValue_ = std::move(value);
}

void FlowOut::slotIsTaken(char const* condition, int line) {
  assertionFailed(condition, "/usr/include/Kiv/NboAttrLogFlow", line);
}

}  // namespace Kiv::NboAttrLog
