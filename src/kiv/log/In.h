// The incoming direction of a link: a ring of bytes, read one record at a time.
#pragma once

#include <kiv/containers/Ptr.h>
#include <kiv/containers/String8.h>
#include <kiv/log/LogExceptions.h>
#include <kiv/log/Wire.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

namespace Kiv {

class Entity;
class KivType;

namespace Connection {

/// A ring of bytes with a read position and a read limit. Every read raises an
/// `InternalException` rather than pass the limit.
class In : public PtrInterface {
 public:
  static constexpr std::size_t ringSize = 2 * NboAttrLog::maxRecordSize;

  /// Counts bytes since the beginning, so it never wraps.
  using Position = std::uint64_t;

  /// Where the next bytes from the peer can go; `received` then says how many did.
  std::span<std::uint8_t> freeSpace();
  void received(std::size_t count);

  std::uint8_t nextU8() { return next<std::uint8_t>(); }
  std::uint16_t nextU16() { return next<std::uint16_t>(); }
  std::uint32_t nextU32() { return next<std::uint32_t>(); }
  std::uint64_t nextU64() { return next<std::uint64_t>(); }
  int nextint() { return static_cast<int>(nextU32()); }
  bool nextbool();
  String8 nextString();
  /// Skips `count` bytes.
  unsigned nextBytes(unsigned count);
  /// Adds all bytes up to the limit to `text`.
  void appendRest(std::string& text) { append(text, remaining()); }

  std::size_t remaining() const { return static_cast<std::size_t>(limit_ - position_); }
  /// Raises unless exactly `count` bytes remain. A decoder calls it before it changes anything.
  void expectRemaining(std::size_t count) const {
    if (remaining() != count) [[unlikely]] {
      refuseLength(count);
    }
  }

  Position position() const { return position_; }
  /// Moves back or forth. Raises if that leaves the payload.
  void positionIs(Position position);
  /// Replaces bytes that lie within the payload.
  void overwrite(Position position, std::span<std::uint8_t const> bytes);

 protected:
  In();

  /// So many of the ring's first bytes are repeated behind its end.
  static constexpr std::size_t overhang = 32;

  std::uint8_t at(Position position) const { return ring_[position % ringSize]; }
  /// The bytes from `position` on, which lie in one piece for as many as `overhang`.
  std::uint8_t const* bytesAt(Position position) const { return &ring_[position % ringSize]; }
  /// Reads `count` bytes, which lie in one piece as long as they are no more than `overhang`.
  std::uint8_t const* take(std::size_t count) {
    require(count);
    return bytesAt(std::exchange(position_, position_ + count));
  }

  /// The payload runs from `start_` to `limit_`; bytes have arrived up to `end_`.
  Position start_ = 0;
  Position position_ = 0;
  Position limit_ = 0;
  Position end_ = 0;

 private:
  template <class Number>
  Number next() {
    std::uint8_t const* bytes = take(sizeof(Number));
    return NboAttrLog::loadNumber<Number>(bytes);
  }

  void require(std::size_t count) const {
    if (count > remaining()) [[unlikely]] {
      refuseLength(count);
    }
  }
  /// Raises for a record that is too short or too long for `count` more bytes.
  [[noreturn]] void refuseLength(std::size_t count) const;
  void append(std::string& text, std::size_t count);
  void updateOverhang();

  std::unique_ptr<std::uint8_t[]> ring_;
};

}  // namespace Connection

namespace NboAttrLog {

class Demuxer;

class In : public Connection::In {
 public:
  /// `demuxer`, which may be null, knows what the ids in this input stand for.
  explicit In(Demuxer* demuxer = nullptr) : demuxer_(demuxer) {}

  /// Leaves the current record and opens the payload of the next. False while that is not all
  /// there. Raises if it is wrongly framed, with as much of `header` filled in as could be read.
  /// Of the header it reads the ids alone; the fields for onlookers keep what they hold.
  bool nextRecord(MsgHeader& header);

  EntityId nextEntityId();
  /// The id in the last eight bytes of the payload, where an announcement puts the new entity's.
  /// The position stays.
  EntityId finalEntityId();

  /// The entity that a reference names, or null for none. Raises an `AttrLogEntityException` if
  /// the id is unknown or the entity is no `T`, which names the entity and both types.
  Ptr<Entity> nextEntity();
  template <class T>
  Ptr<T> nextEntity() {
    auto const entity = nextEntity();
    Ptr<T> typed = dynamicPtrCast<T>(entity);
    if (entity && !typed) refuseType(*entity, T::_fwkType());
    return typed;
  }

  Demuxer* demuxer() const { return demuxer_; }
  void demuxerIs(Demuxer* demuxer) { demuxer_ = demuxer; }

  /// Whether the input belongs to a link, so that entities can be mounted through it.
  bool inputFlag() const { return demuxer_ != nullptr; }

 private:
  /// Where no whole record is in: the input stands before `start`, and the header says nothing.
  /// Out of line, so that reading a record keeps nothing ready for it.
  [[gnu::cold, gnu::noinline]] bool waitAt(Position start, MsgHeader& header);
  [[noreturn, gnu::cold]] static void refuseFrame(char const* why);
  [[noreturn, gnu::cold]] static void refuseType(Entity const& entity, KivType const* expected);

  Demuxer* demuxer_;
  Position nextRecord_ = 0;
};

/// The input of none, which a record comes with that its adapter reads from the link's own.
inline Ptr<In> const noInput;

}  // namespace NboAttrLog

/// Null if the input is, or if it belongs to no link.
inline NboAttrLog::Demuxer* demuxFor(Ptr<NboAttrLog::In const> const& in) {
  return in ? in->demuxer() : nullptr;
}

}  // namespace Kiv
