// The outgoing direction of a link: whole records, waiting for the socket.
#pragma once

#include <kiv/containers/Ptr.h>
#include <kiv/containers/Scoped.h>
#include <kiv/containers/String8.h>
#include <kiv/log/Arbiter.h>
#include <kiv/log/In.h>
#include <kiv/log/Wire.h>

#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

namespace Kiv {
namespace Connection {

/// A buffer of records. A record counts only from its closing token on; until then it is invisible,
/// and the next record to begin takes its place.
///
/// The capacity is a threshold that writers consult before they begin. A record that was begun
/// always fits.
class Out : public PtrInterface {
 public:
  enum TransactToken : std::uint8_t { transactOpen = 1, transactClose = 3 };

  bool isOpen() const { return isOpen_; }
  /// A closed output has no room, and what is written to it goes nowhere.
  void close();

  /// The capacity that is left; 0 once closed.
  std::size_t freeBytes() const { return isOpen_ && capacity_ > held() ? capacity_ - held() : 0; }
  /// The bytes of the complete records that the socket has not taken yet.
  std::span<std::uint8_t const> unsent() const { return {buffer_.get() + sent_, held()}; }
  void sent(std::size_t count);
  /// The number of records completed so far.
  std::uint64_t records() const { return records_; }

  /// Drops the record that is being written. False if there is none.
  bool abandonRecord();
  /// Whether a record has been begun and is not complete.
  bool isWritingRecord() const { return end_ != complete_; }

  /// The most that one piece of a split text may take up.
  std::uint32_t sizeLimit() const { return sizeLimit_; }
  void sizeLimitIs(std::uint32_t limit) { sizeLimit_ = limit; }

  String8 const& peerName() const { return peerName_; }
  void peerNameIs(String8 name) { peerName_ = std::move(name); }

  /// Each raises a `RangeException` if the record would outgrow the wire's limit.
  template <std::unsigned_integral Number>
  void put(Number number) {
    NboAttrLog::storeNumber(extend(sizeof(Number)), number);
  }
  void put(std::string_view bytes);
  void put(TransactToken token) {
    put(static_cast<std::uint8_t>(token));
    if (token == transactClose) endRecord();
  }

 protected:
  static constexpr std::size_t lengthSize = sizeof(std::uint32_t);

  explicit Out(std::size_t capacity);

  std::size_t held() const { return complete_ - sent_; }

  /// The bytes behind the length of the last complete record, if it has `size` of them, none has
  /// gone out, and no record is under way behind it; else null.
  std::uint8_t* unsentLastRecord(std::size_t size) {
    if (end_ != complete_ || held() < lengthSize + size) return nullptr;
    return &buffer_[complete_ - size];
  }

  /// Begins a record of `size` bytes after its length, and returns their place, for the caller to
  /// fill in. What `put` adds goes behind them. The buffer always has room for the longest record.
  std::uint8_t* beginRecord(std::size_t size) {
    if (sent_ == complete_) sent_ = complete_ = 0;
    end_ = complete_ + lengthSize + size;
    return &buffer_[complete_ + lengthSize];
  }
  /// Completes the record, or drops it if the output is closed.
  void endRecord() { endRecord(static_cast<std::uint32_t>(end_ - complete_ - lengthSize)); }
  /// The same for a record that is as long as `beginRecord` was told, `length`, and no longer.
  void endRecord(std::uint32_t length) {
    if (!isOpen_) [[unlikely]] {
      end_ = complete_;
      return;
    }
    NboAttrLog::storeNumber(&buffer_[std::exchange(complete_, end_)], length);
    ++records_;
    if (bufferSize_ - complete_ < NboAttrLog::maxRecordSize) [[unlikely]]
      makeRoomForRecord();
  }

 private:
  std::uint8_t* extend(std::size_t count) {
    if (count > NboAttrLog::maxRecordSize - (end_ - complete_)) [[unlikely]] {
      throwRangeException("a record would be longer than 64 KiB");
    }
    return &buffer_[std::exchange(end_, end_ + count)];
  }
  void makeRoomForRecord();

  std::size_t capacity_;
  /// There is always room for the longest record behind `complete_`.
  std::size_t bufferSize_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t sent_ = 0;
  std::size_t complete_ = 0;
  std::size_t end_ = 0;
  std::uint64_t records_ = 0;
  std::uint32_t sizeLimit_ = NboAttrLog::maxRecordSize / 2;
  bool isOpen_ = true;
  String8 peerName_;
};

}  // namespace Connection

/// An output's size limit, as the place of a guard. It keeps the output alive.
struct OutSizeLimit {
  using Value = std::uint32_t;
  std::uint32_t get() const { return out->sizeLimit(); }
  void set(std::uint32_t limit) const { out->sizeLimitIs(limit); }

  Ptr<Connection::Out> out;
};

/// Sets an output's size limit for one scope, and then gives it back what it had.
class ConnectionOutSizeAnchor : Scoped<OutSizeLimit> {
 public:
  ConnectionOutSizeAnchor(Ptr<Connection::Out> out, std::uint32_t limit)
      : Scoped(std::in_place, limit, std::move(out)) {}
};

namespace NboAttrLog {

class Demuxer;

class Out : public Connection::Out {
 public:
  /// The parts of an orphan record. They leave no trace in the bytes, but must come in order.
  enum PayloadSection { noSection = 0, typeSection = 1, argumentSection = 3, idSection = 4 };

  /// A flow-out goes on while this much is free, which leaves room for any write that it makes.
  static constexpr std::size_t flowOutReserve = 0xc000;

  Out(std::size_t capacity, Ptr<In> reverseLog);

  /// The incoming direction of the same link, or null.
  Ptr<In> const& reverseLog() const { return reverseLog_; }
  /// The demultiplexer of the link, or null: that of `reverseLog`, kept here too, since every
  /// change asks for it.
  Demuxer* demuxer() const { return demuxer_; }
  void demuxerIs(Demuxer* demuxer) { demuxer_ = demuxer; }

  /// The most that one record may take. An output of a host's may allow less. Out of line, so that
  /// a hook in another library calls it through the table at once: inline, each library has its
  /// own copy, and a hook would first compare the table's with its own, in vain.
  virtual std::size_t maxMessageSize() const;
  /// Whether a change may be written at once.
  bool hasSufficientBuffer() const { return freeBytes() >= maxMessageSize(); }

  /// What the two-writer rule keeps of this link.
  Arbiter& arbiter() { return arbiter_; }
  Arbiter const& arbiter() const { return arbiter_; }
  /// The number of the last complete record, as the peer counts them: acknowledgements aside.
  std::uint64_t recordNumber() const { return records() - arbiter_.acksWritten(); }
  /// Writes the acknowledgement that is due, if one is.
  void flushAck() {
    if (arbiter_.isAckDue()) [[unlikely]]
      writeAck();
  }

  /// Begins a record. Its two tokens and its payload follow through `operator<<`.
  void nextHeaderIs(MsgHeader const& header) {
    flushAck();
    section_ = noSection;
    storeHeader(beginRecord(headerSize), header);
  }
  /// Writes a whole record whose payload is `numbers`, the same bytes as `nextHeaderIs` and
  /// `operator<<` write, but in one go: its size is known before it begins.
  template <std::integral... Number>
  [[gnu::always_inline]] void numbersRecordIs(MsgHeader const& header, Number... numbers) {
    constexpr std::size_t payloadSize =
        sizeof transactOpen + (sizeof(Number) + ... + 0) + sizeof transactClose;
    static_assert(headerSize + payloadSize <= maxRecordSize);
    flushAck();
    section_ = noSection;
    std::uint8_t* at = storeHeader(beginRecord(headerSize + payloadSize), header);
    *at++ = transactOpen;
    ((at = storeNumber(at, wireNumber(numbers))), ...);
    *at = transactClose;
    endRecord(headerSize + payloadSize);
  }
  void currentPayloadSectionIs(PayloadSection section);

 private:
  /// Returns the place behind the header.
  static std::uint8_t* storeHeader(std::uint8_t* at, MsgHeader const& header) {
    at = storeNumber(at, header.entityId.low());
    at = storeNumber(at, header.entityId.high());
    at = storeNumber(at, static_cast<std::uint32_t>(header.attributeId));
    at = storeNumber(at, header.valueFlag);
    at = storeNumber(at, header.valueSize);
    at = storeNumber(at, header.auxWord);
    return storeNumber(at, header.auxByte);
  }

  /// Out of line: it is rare, and the writers that inline the check stay small.
  void writeAck();

  /// The number of the acknowledgement that was written last, as `records` counts.
  std::uint64_t lastAckRecord_ = 0;
  Ptr<In> reverseLog_;
  Demuxer* demuxer_ = nullptr;
  PayloadSection section_ = noSection;
  Arbiter arbiter_;
};

inline Ptr<Out> const& operator<<(Ptr<Out> const& out, Out::TransactToken token) {
  out->put(token);
  return out;
}

template <std::integral Number>
Ptr<Out> const& operator<<(Ptr<Out> const& out, Number number) {
  out->put(wireNumber(number));
  return out;
}

Ptr<Out> const& operator<<(Ptr<Out> const& out, String8 const& text);
Ptr<Out> const& operator<<(Ptr<Out> const& out, TypeId const& type);
Ptr<Out> const& operator<<(Ptr<Out> const& out, EntityId id);
/// Writes the next piece of a text, as much as the size limit allows, and moves `position` past it.
Ptr<Out> const& operator<<(Ptr<Out> const& out, String8::IteratorConst& position);

/// Writes one whole record. Inlined, so that a record of numbers is a few stores.
template <class... Field>
[[gnu::always_inline]] inline void writeRecord(Ptr<Out> const& out, MsgHeader const& header,
                                               Field&&... fields) {
  if constexpr ((std::integral<std::remove_cvref_t<Field>> && ...)) {
    out->numbersRecordIs(header, fields...);
  } else {
    out->nextHeaderIs(header);
    ((out << Out::transactOpen) << ... << fields) << Out::transactClose;
  }
}

}  // namespace NboAttrLog
}  // namespace Kiv
