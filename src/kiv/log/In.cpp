#include <kiv/introspection/KivType.h>
#include <kiv/log/Demuxer.h>
#include <kiv/log/In.h>
#include <kiv/log/Out.h>

#include <algorithm>

namespace Kiv {
namespace Connection {

In::In() : ring_(std::make_unique_for_overwrite<std::uint8_t[]>(ringSize + overhang)) {}

std::span<std::uint8_t> In::freeSpace() {
  std::size_t const offset = end_ % ringSize;
  std::size_t const unused = ringSize - static_cast<std::size_t>(end_ - start_);
  return {&ring_[offset], std::min(unused, ringSize - offset)};
}

void In::received(std::size_t count) {
  end_ += count;
  updateOverhang();
}

void In::updateOverhang() { std::copy_n(&ring_[0], overhang, &ring_[ringSize]); }

bool In::nextbool() {
  std::uint8_t const byte = nextU8();
  if (byte > 1) throwRangeException("a bool must be 0 or 1");
  return byte != 0;
}

String8 In::nextString() {
  std::string text;
  append(text, nextU32());
  return text;
}

unsigned In::nextBytes(unsigned count) {
  require(count);
  position_ += count;
  return count;
}

void In::append(std::string& text, std::size_t count) {
  require(count);
  auto const* const bytes = reinterpret_cast<char const*>(ring_.get());
  std::size_t const offset = position_ % ringSize;
  std::size_t const beforeWrap = std::min(count, ringSize - offset);
  text.append(bytes + offset, beforeWrap).append(bytes, count - beforeWrap);
  position_ += count;
}

void In::refuseLength(std::size_t count) const {
  if (remaining() < count) throwInternalException("the record is too short");
  throwInternalException("the record is too long");
}

void In::positionIs(Position position) {
  if (position < start_ || position > limit_) {
    throwInternalException("an offset lies outside the payload");
  }
  position_ = position;
}

void In::overwrite(Position position, std::span<std::uint8_t const> bytes) {
  for (std::uint8_t const byte : bytes) ring_[position++ % ringSize] = byte;
  updateOverhang();
}

}  // namespace Connection

namespace NboAttrLog {

bool In::waitAt(Position start, MsgHeader& header) {
  start_ = position_ = limit_ = start;
  header = {};
  return false;
}

bool In::nextRecord(MsgHeader& header) {
  Position const start = nextRecord_;
  // Until a whole record is in, the input stands between records, and the header says nothing.
  // Only these ways out clear it: a record that is read fills in the ids anyway.
  if (end_ - start < sizeof(std::uint32_t)) return waitAt(start, header);

  // The size and the header lie in one piece.
  static_assert(sizeof(std::uint32_t) + headerSize <= overhang);
  std::uint8_t const* bytes = bytesAt(start);
  auto const u32 = [&] { return loadNumber<std::uint32_t>(bytes); };
  std::uint64_t const size = sizeof(std::uint32_t) + std::uint64_t{u32()};
  if (size < recordOverhead || size > maxRecordSize) {
    waitAt(start, header);
    refuseFrame(size < recordOverhead ? "a record is too short for its header"
                                      : "a record is too long: over 64 KiB");
  }
  if (end_ - start < size) return waitAt(start, header);

  nextRecord_ = start + size;
  limit_ = nextRecord_ - 1;
  // Each field is stored as soon as it is read, so that none waits in a register of its own.
  std::uint32_t const low = u32();
  header.entityId = {low, u32()};
  header.attributeId = static_cast<AttributeId>(u32());
  // What follows the ids in the header is for onlookers.
  Position const payload = start + sizeof(std::uint32_t) + headerSize + 1;
  if (at(payload - 1) != Out::transactOpen || at(limit_) != Out::transactClose) {
    start_ = position_ = start;
    refuseFrame("the record is wrongly framed: a token is missing");
  }
  start_ = position_ = payload;
  return true;
}

void In::refuseFrame(char const* why) { throwInternalException(why); }

EntityId In::nextEntityId() {
  std::uint32_t const low = nextU32();
  return {low, nextU32()};
}

EntityId In::finalEntityId() {
  constexpr std::size_t idBytes = 2 * sizeof(std::uint32_t);
  Position const here = position();
  if (remaining() < idBytes) throwInternalException("the record is too short");
  positionIs(here + remaining() - idBytes);
  EntityId const id = nextEntityId();
  positionIs(here);
  return id;
}

Ptr<Entity> In::nextEntity() {
  EntityId const id(nextU64());
  if (id == EntityId()) return nullptr;
  // Reading an unknown id as null would leave the mirror wrong without anyone knowing.
  StreamAdapter* const adapter = demuxer_ ? demuxer_->referent(id) : nullptr;
  if (!adapter) {
    throw UnknownEntityException("a reference names the unknown " + describe(id),
                                 demuxer_ && demuxer_->namesReleased(id));
  }
  demuxer_->referredTo(adapter->entityId());
  return adapter->loggedEntity();
}

void In::refuseType(Entity const& entity, KivType const* expected) {
  auto const nameOf = [](KivType const* type) { return type ? type->fullName() : "Kiv::Entity"; };
  throw AttrLogEntityException("Entity is the wrong type: the reference names " +
                               entity.fullName() + ", a " + nameOf(entity.fwkType()) +
                               ", where a " + nameOf(expected) + " belongs");
}

}  // namespace NboAttrLog
}  // namespace Kiv
