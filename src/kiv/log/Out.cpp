#include <kiv/log/Out.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace Kiv {
namespace Connection {

using NboAttrLog::maxRecordSize;

Out::Out(std::size_t capacity)
    : capacity_(capacity),
      bufferSize_(2 * maxRecordSize),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize_)) {}

void Out::close() {
  isOpen_ = false;
  sent_ = complete_;
}

void Out::sent(std::size_t count) { sent_ += count; }

bool Out::abandonRecord() { return std::exchange(end_, complete_) != complete_; }

void Out::put(std::string_view bytes) {
  bytes.copy(reinterpret_cast<char*>(extend(bytes.size())), bytes.size());
}

/// Moves what is held to the front, in a larger buffer unless that frees a good part of this one.
void Out::makeRoomForRecord() {
  std::size_t const size = held();
  std::size_t const wanted = size + size / 2 + maxRecordSize;
  if (wanted > bufferSize_) {
    auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(wanted);
    std::memcpy(larger.get(), &buffer_[sent_], size);
    buffer_ = std::move(larger);
    bufferSize_ = wanted;
  } else {
    std::memmove(buffer_.get(), &buffer_[sent_], size);
  }
  sent_ = 0;
  complete_ = end_ = size;
}

}  // namespace Connection

namespace NboAttrLog {

Out::Out(std::size_t capacity, Ptr<In> reverseLog)
    : Connection::Out(capacity), reverseLog_(std::move(reverseLog)) {}

std::size_t Out::maxMessageSize() const { return 0x8000; }

void Out::writeAck() {
  constexpr std::size_t ackSize =
      headerSize + sizeof transactOpen + sizeof(std::uint64_t) + sizeof transactClose;
  // The count is whole, so an acknowledgement that has not gone out and that nothing follows takes
  // the new count in its place: a peer that writes and never reads cannot make them pile up.
  std::uint8_t* unsent = unsentLastRecord(ackSize);
  if (records() != lastAckRecord_) unsent = nullptr;
  // The count is taken first, so that the record that writes it owes no acknowledgement itself.
  std::uint64_t const count = arbiter_.takeAck(unsent != nullptr);
  if (count == 0) return;
  if (unsent) {
    storeNumber(unsent + headerSize + sizeof transactOpen, wireNumber(count));
    return;
  }
  numbersRecordIs({linkEntityId, ackAttrId}, count);
  lastAckRecord_ = records();
}

void Out::currentPayloadSectionIs(PayloadSection section) {
  if (section <= section_) throwInternalException("payload sections are out of order");
  section_ = section;
}

Ptr<Out> const& operator<<(Ptr<Out> const& out, String8 const& text) {
  out->put(text.length());
  out->put(text.view());
  return out;
}

Ptr<Out> const& operator<<(Ptr<Out> const& out, TypeId const& type) { return out << type.fullName; }

Ptr<Out> const& operator<<(Ptr<Out> const& out, EntityId id) {
  return out << id.low() << id.high();
}

Ptr<Out> const& operator<<(Ptr<Out> const& out, String8::IteratorConst& position) {
  std::string_view const rest = position.rest();
  if (rest.size() > std::numeric_limits<std::int32_t>::max()) {
    throwRangeException("a text of 2 GiB or more cannot be sent");
  }
  std::string_view const piece = rest.substr(0, out->sizeLimit() - sizeof(std::uint32_t));
  out->put(static_cast<std::uint32_t>(rest.size()));
  out->put(piece);
  position += static_cast<std::int32_t>(piece.size());
  return out;
}

}  // namespace NboAttrLog
}  // namespace Kiv
