// Builds and takes apart the bytes of records without any of the library's code, for tests that
// play the peer.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

inline std::string bigEndian(std::uint64_t number, int size) {
  std::string bytes;
  while (size-- > 0) bytes += static_cast<char>(number >> (8 * size));
  return bytes;
}

inline std::uint64_t numberAt(std::string_view bytes, std::size_t offset, std::size_t size) {
  std::uint64_t number = 0;
  for (char const byte : bytes.substr(offset, size))
    number = number << 8 | static_cast<std::uint8_t>(byte);
  return number;
}

inline std::string u8(unsigned number) { return bigEndian(number, 1); }
inline std::string u16(unsigned number) { return bigEndian(number, 2); }
inline std::string u32(std::uint32_t number) { return bigEndian(number, 4); }
inline std::string i32(std::int32_t number) { return u32(static_cast<std::uint32_t>(number)); }
/// Also the form of a reference.
inline std::string u64(std::uint64_t number) { return bigEndian(number, 8); }
inline std::string text(std::string const& bytes) { return bigEndian(bytes.size(), 4) + bytes; }

/// An id as a header or an announcement has it: the low word first.
inline std::string entityId(std::uint64_t id) { return bigEndian(id, 4) + bigEndian(id >> 32, 4); }
inline std::uint64_t entityIdAt(std::string_view bytes, std::size_t offset) {
  return numberAt(bytes, offset, 4) | numberAt(bytes, offset + 4, 4) << 32;
}

inline std::string record(std::uint64_t id, std::int32_t attribute, std::string const& payload) {
  return text(entityId(id) + i32(attribute) + u8(1) + u32(0) + u32(0) + u8(0) + u8(1) + payload +
              u8(3));
}

/// The version of the wire that the library speaks.
constexpr std::uint32_t wireVersion = 9;

/// With this greeting the link under test issues the ids 3, 5, 7 and so on, and the test those of
/// `peerId`.
inline std::string hello() { return record(1, 128, u32(wireVersion) + u64(0)); }
constexpr std::uint64_t peerId(unsigned index) {
  return (std::uint64_t{1} << 63) + 3 + 2 * std::uint64_t{index};
}

/// A request that names no earlier link.
inline std::string mountRequest(std::string const& name) {
  return record(1, 129, text(name) + u8(0) + u64(0));
}
/// A mount that counts nothing received on an earlier link.
inline std::string mount(std::string const& name, std::string const& typeName, std::uint64_t id,
                         bool mayWrite = true) {
  return record(1, 130, text(name) + text(typeName) + entityId(id) + u64(0) + u8(mayWrite));
}
inline std::string release(std::uint64_t id) { return record(1, 131, entityId(id)); }
inline std::string orphan(std::string const& typeName, std::string const& name, std::uint64_t id,
                          std::string const& arguments = "") {
  return record(1, 136, text(typeName) + text(name) + arguments + entityId(id));
}

enum class Marker { begin, abort, end };
inline std::string marker(std::uint64_t id, std::int32_t collection, Marker type) {
  return record(id, 137, i32(collection) + u8(static_cast<unsigned>(type)) + u32(0));
}

struct Record {
  std::uint64_t id;
  std::int32_t attribute;
  std::string payload;
  /// The whole record.
  std::string bytes;
};

/// An acknowledgement of `count` records, and whether a record is one.
inline std::string ack(std::uint64_t count) { return record(1, 133, u64(count)); }
inline bool isAck(Record const& each) { return each.id == 1 && each.attribute == 133; }

/// The complete records at the front of `bytes`, up to the first that is too short to be one.
inline std::vector<Record> records(std::string_view bytes) {
  std::vector<Record> all;
  while (bytes.size() >= 4 && bytes.size() - 4 >= numberAt(bytes, 0, 4)) {
    std::string const whole(bytes.substr(0, 4 + numberAt(bytes, 0, 4)));
    if (whole.size() < 28) break;
    all.push_back({entityIdAt(whole, 4), static_cast<std::int32_t>(numberAt(whole, 12, 4)),
                   whole.substr(27, whole.size() - 28), whole});
    bytes.remove_prefix(whole.size());
  }
  return all;
}

/// The records of `bytes` other than acknowledgements: what an end says beyond what it counted.
inline std::vector<Record> recordsBesidesAcks(std::string_view bytes) {
  std::vector<Record> said = records(bytes);
  std::erase_if(said, isAck);
  return said;
}

/// Where in `bytes` the first end marker of collection `id` begins.
inline std::size_t endMarkerAt(std::string_view bytes, std::int32_t id) {
  constexpr std::int32_t markerId = 137;
  std::size_t at = 0;
  for (Record const& each : records(bytes)) {
    if (each.attribute == markerId && each.payload == i32(id) + u8(2) + u32(0)) return at;
    at += each.bytes.size();
  }
  throw std::runtime_error("no end marker");
}

}  // namespace TestSupport
