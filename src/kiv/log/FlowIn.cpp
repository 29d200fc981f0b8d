#include <kiv/log/Bounds.h>
#include <kiv/log/FlowIn.h>

namespace Kiv::NboAttrLog {

std::optional<String8> FlowIn::addPiece(AttributeId id, unsigned key, std::uint32_t announced,
                                        In& in) {
  auto const entry = partialValues_.try_emplace({id, key}, PartialValue{{}, announced}).first;
  PartialValue& value = entry->second;
  if (value.missing != announced) {
    throwInternalException("a piece does not continue the text that was begun");
  }

  aid_ = id;
  value.missing -= static_cast<std::uint32_t>(in.remaining());
  if (in.remaining() != 0) in.appendRest(value.pieces.emplace_back());
  if (value.missing != 0) return std::nullopt;

  String8 whole =
      String8::join(std::vector<std::string_view>(value.pieces.begin(), value.pieces.end()));
  partialValues_.erase(entry);
  aid_ = 0;
  return whole;
}

std::size_t FlowIn::heldBytes() const {
  std::size_t bytes = 0;
  for (auto const& [slot, value] : partialValues_) {
    for (std::string const& piece : value.pieces) bytes += piece.size();
  }
  return bytes;
}

void FlowIn::dropPartialValues() {
  if (hasPartialValues()) aid_ = 0;
  partialValues_.clear();
}

Ptr<FlowIn> FlowIns::find(EntityId const& id) const {
  auto const entry = byEntity_.find(id);
  return entry == byEntity_.end() ? nullptr : entry->second;
}

Ptr<FlowIn> FlowIns::findOrAdd(EntityId const& id) {
  Ptr<FlowIn> const existing = find(id);
  return existing ? existing : byEntity_.emplace(id, make<FlowIn>()).first->second;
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
  record = findOrAdd(entity);
  std::optional<String8> text = record->addPiece(id, key, announced, in);
  if (!record->hasPartialValues()) erase(entity);
  return text;
}

std::size_t FlowIns::heldBytes() const {
  std::size_t bytes = 0;
  for (auto const& [id, flowIn] : byEntity_) bytes += flowIn->heldBytes();
  return bytes;
}

}  // namespace Kiv::NboAttrLog
