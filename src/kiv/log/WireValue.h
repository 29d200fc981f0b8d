// How a value travels: a plain value as a number, a reference as the number of what it names.
#pragma once

#include <kiv/containers/U1.h>
#include <kiv/log/Demuxer.h>

namespace Kiv::NboAttrLog {

/// How a `Value` travels. A specialization has `size`, which is 0 unless the type is a plain
/// number, `encode`, which yields the number to write, and `read`.
template <class Value>
struct WireValue;

template <>
struct WireValue<bool> {
  static constexpr std::uint32_t size = 1;
  static bool encode(bool value) { return value; }
  static bool read(In& in, Demuxer* /*demuxer*/) { return in.nextbool(); }
};

template <>
struct WireValue<unsigned> {
  static constexpr std::uint32_t size = 4;
  static unsigned encode(unsigned value) { return value; }
  static unsigned read(In& in, Demuxer* /*demuxer*/) { return in.nextU32(); }
};

/// For a class around one byte, whose constructor checks the range.
template <class Value>
struct WireByte {
  static constexpr std::uint32_t size = 0;
  static std::uint8_t encode(Value value) { return value.value(); }
  static Value read(In& in, Demuxer* /*demuxer*/) { return Value(in.nextU8()); }
};

template <>
struct WireValue<U1> : WireByte<U1> {};

/// For an enumeration. A number that `instance` refuses may come from a newer peer, so it is
/// counted and kept.
template <class Enum, Enum (*instance)(unsigned)>
struct WireEnum {
  static constexpr std::uint32_t size = 0;
  static int encode(Enum value) { return static_cast<int>(value); }
  static Enum read(In& in, Demuxer* demuxer) {
    unsigned const number = in.nextU32();
    try {
      Expect const guard(Exception::rangeException);
      return instance(number);
    } catch (RangeException const&) {
      if (demuxer) demuxer->unknownEnumsInc(1);
      return static_cast<Enum>(number);
    }
  }
};

/// The number that stands for a reference to `entity`, which may be null. Call it within
/// `writeNamingEntities`.
inline std::uint64_t referenceTo(LoggedEntity* entity, Ptr<Out> const& out,
                                 bool isArgument = false) {
  return entity ? entity->entityId(out, isArgument, true, true).value() : 0;
}

}  // namespace Kiv::NboAttrLog
