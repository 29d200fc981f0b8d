#include <kiv/log/Bounds.h>
#include <kiv/log/FlowIn.h>

#include <algorithm>

namespace Kiv::NboAttrLog {

std::optional<String8> FlowIn::addPiece(AttributeId id, unsigned key, std::uint32_t announced,
                                        In& in) {
  auto const [entry, begun] = partialValues_.try_emplace({id, key});
  PartialValue& value = entry->second;
  if (begun) {
    value.missing = announced;
    heldBytes_ += Bounds::unfinishedTextCost + announced;
  } else if (value.missing != announced) {
    throwInternalException("a piece does not continue the text that was begun");
  }

  aid_ = id;
  // What is held grows with what arrives, never beyond what was announced, and each byte moves a
  // bounded number of times however small the pieces.
  std::string& text = value.text;
  std::size_t const needed = text.size() + in.remaining();
  if (needed > text.capacity()) {
    // Growing a string in place may double it past what was asked for; a new one takes what
    // it is given.
    std::string grown;
    grown.reserve(
        std::min<std::size_t>(text.size() + value.missing, std::max(needed, 2 * text.capacity())));
    text = std::move(grown.append(text));
  }
  value.missing -= static_cast<std::uint32_t>(in.remaining());
  in.appendRest(text);
  if (value.missing != 0) return std::nullopt;

  String8 whole(text);
  heldBytes_ -= Bounds::unfinishedTextCost + text.size();
  partialValues_.erase(entry);
  aid_ = 0;
  return whole;
}

void FlowIn::dropPartialValues() {
  if (hasPartialValues()) aid_ = 0;
  partialValues_.clear();
  heldBytes_ = 0;
}

Ptr<FlowIn> FlowIns::find(EntityId const& id) const {
  auto const entry = byEntity_.find(id);
  return entry == byEntity_.end() ? nullptr : entry->second;
}

Ptr<FlowIn> FlowIns::findOrAdd(EntityId const& id) {
  Ptr<FlowIn> const existing = find(id);
  return existing ? existing : byEntity_.emplace(id, make<FlowIn>()).first->second;
}

void FlowIns::erase(EntityId const& id) {
  auto const entry = byEntity_.find(id);
  if (entry == byEntity_.end()) return;
  heldBytes_ -= entry->second->heldBytes();
  byEntity_.erase(entry);
}

bool FlowIns::dropPartialValues(EntityId const& entity) {
  Ptr<FlowIn> const record = find(entity);
  if (!record) return false;
  heldBytes_ -= record->heldBytes();
  record->dropPartialValues();
  return true;
}

std::optional<String8> FlowIns::nextTextPiece(EntityId const& entity, AttributeId id, unsigned key,
                                              In& in) {
  std::uint32_t const announced = in.nextU32();
  if (in.remaining() > announced) in.expectRemaining(announced);
  // A text is kept until it is whole, so one that never is must not grow without end.
  if (announced > Bounds::longestText) {
    throwInternalException(
        format("a text of %u bytes, where a text has %zu at most", announced, Bounds::longestText));
  }

  Ptr<FlowIn> record = find(entity);
  if (in.remaining() == announced && !(record && record->hasPartialValue(id, key))) {
    std::string whole;
    in.appendRest(whole);
    return whole;
  }
  if (!(record && record->hasPartialValue(id, key))) {
    // Unfinished texts are kept until their last piece, so together they must not grow without
    // end either.
    std::size_t const held = heldBytes_ + Bounds::unfinishedTextCost + announced;
    if (held > Bounds::mostUnfinishedTextBytes) {
      throwInternalException(
          format("unfinished texts that would count %zu bytes, where they count "
                 "%zu at most",
                 held, Bounds::mostUnfinishedTextBytes));
    }
  }
  record = findOrAdd(entity);
  std::size_t const before = record->heldBytes();
  std::optional<String8> text = record->addPiece(id, key, announced, in);
  heldBytes_ = heldBytes_ - before + record->heldBytes();
  if (!record->hasPartialValues()) erase(entity);
  return text;
}

}  // namespace Kiv::NboAttrLog
