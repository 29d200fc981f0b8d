// The vocabulary of the attribute log. docs/wire-format.md gives the bytes.
#pragma once

#include <kiv/containers/HashMapGeneric.h>
#include <kiv/containers/String8.h>
#include <kiv/object/AttributeId.h>

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Kiv {

/// Names an entity on one link. A usable id is odd; zero stands for no entity.
class EntityId {
 public:
  constexpr EntityId() = default;
  constexpr explicit EntityId(std::uint64_t value) : value_(value) {}
  constexpr EntityId(std::uint32_t low, std::uint32_t high)
      : value_(std::uint64_t{high} << 32 | low) {}

  constexpr std::uint64_t value() const { return value_; }
  constexpr std::uint32_t low() const { return static_cast<std::uint32_t>(value_); }
  constexpr std::uint32_t high() const { return static_cast<std::uint32_t>(value_ >> 32); }
  constexpr bool isValid() const { return (value_ & 1) != 0; }

  bool operator==(EntityId const&) const = default;
  constexpr bool operator<(EntityId const& other) const { return value_ < other.value_; }

 private:
  std::uint64_t value_ = 0;
};

inline unsigned reversedHash(EntityId id) {
  return bitReverse(static_cast<unsigned>(id.value() >> 1));
}

/// The id as messages show it.
inline String8 describe(EntityId id) {
  return format("id 0x%llx", static_cast<unsigned long long>(id.value()));
}

/// A type's full name, as it travels.
struct TypeId {
  String8 fullName;
};

namespace NboAttrLog {

/// Records with this id are for the link itself.
constexpr EntityId linkEntityId{1};

/// The attribute ids of the framework's own records.
enum : AttributeId {
  helloAttrId = 128,
  mountRequestAttrId = 129,
  mountAttrId = 130,
  releaseAttrId = 131,
  goodbyeAttrId = 132,
  ackAttrId = 133,
  earlierIdAttrId = 134,
  syncModeAttrId = 135,
  orphanAttrId = 136,
  markerAttrId = 137,
  droppedAttrId = 140,
  countRequestAttrId = 141,
  countAttrId = 142,
  lostReleaseAttrId = 143,
  idListWrapperAttrId = 144,
};

/// The `auxWord` of a record that announces a child.
constexpr std::uint32_t instantiationAuxWord = 0x97;

/// The size of a record with an empty payload, and of the longest one. Both include the length.
constexpr std::size_t recordOverhead = 28;
constexpr std::size_t maxRecordSize = 0x10000;
/// The bytes between the length and the opening token.
constexpr std::size_t headerSize = 22;

/// Stores `number` with its highest byte first, and returns the place behind it. It is one byte
/// swap and one store: a loop of single bytes is not always merged into that once it is inlined
/// among other stores.
template <std::unsigned_integral Number>
std::uint8_t* storeNumber(std::uint8_t* bytes, Number number) {
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof(Number) == 2) number = __builtin_bswap16(number);
    if constexpr (sizeof(Number) == 4) number = __builtin_bswap32(number);
    if constexpr (sizeof(Number) == 8) number = __builtin_bswap64(number);
  }
  std::memcpy(bytes, &number, sizeof(Number));
  return bytes + sizeof(Number);
}

/// The reverse. Moves `bytes` past the number. The loop is unrolled, so that it becomes one access
/// and a byte swap.
template <std::unsigned_integral Number>
Number loadNumber(std::uint8_t const*& bytes) {
  Number number = 0;
#pragma GCC unroll 8
  for (std::size_t i = 0; i < sizeof(Number); ++i) {
    number = static_cast<Number>(number << 8 | bytes[i]);
  }
  bytes += sizeof(Number);
  return number;
}

/// The number as which `number` travels: a bool takes one byte, and a number as many as it has.
template <std::integral Number>
constexpr auto wireNumber(Number number) {
  if constexpr (std::same_as<Number, bool>) {
    return std::uint8_t{number};
  } else {
    return static_cast<std::make_unsigned_t<Number>>(number);
  }
}

/// The last four fields describe the payload to onlookers. No reader depends on them.
struct MsgHeader {
  EntityId entityId;
  /// Negative in a record that removes a member of a collection.
  AttributeId attributeId = 0;
  /// 1 exactly where `valueSize` is 0.
  std::uint8_t valueFlag = 1;
  std::uint32_t valueSize = 0;
  std::uint32_t auxWord = 0;
  std::uint8_t auxByte = 0;
};

}  // namespace NboAttrLog
}  // namespace Kiv
