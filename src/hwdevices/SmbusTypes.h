// The values that say where a device sits on an SMBus and how to talk to it.
#pragma once

#include <kiv/containers/Exception.h>
#include <kiv/reflection/Enumeration.h>

#include <cstdint>

namespace Hardware {

/// A one-byte identifier. `Id` is the class that derives from it, and names `max` and `rangeError`.
template <class Id>
class ByteId {
 public:
  constexpr ByteId() = default;
  /// Raises a `Kiv::RangeException` above the type's maximum.
  constexpr explicit ByteId(unsigned value) : value_(static_cast<std::uint8_t>(value)) {
    if (value > Id::max) Kiv::throwRangeException(Id::rangeError);
  }

  constexpr std::uint8_t value() const { return value_; }
  bool operator==(ByteId const&) const = default;

 private:
  std::uint8_t value_ = 0;
};

/// An accelerator that drives SMBuses.
struct OrlimAccelId : ByteId<OrlimAccelId> {
  using ByteId::ByteId;
  static Kiv::KivType* _fwkType();
  static constexpr unsigned max = 0x7f;
  static constexpr char const* rangeError = "OrlimAccelId::value > 0x7f not allowed";
};

/// One bus of an accelerator.
struct SmbusId : ByteId<SmbusId> {
  using ByteId::ByteId;
  static Kiv::KivType* _fwkType();
  static constexpr unsigned max = 0x7f;
  static constexpr char const* rangeError = "SmbusId::value > 0x7f not allowed";
};

/// A device's address on its bus.
struct SmbusDeviceId : ByteId<SmbusDeviceId> {
  using ByteId::ByteId;
  static Kiv::KivType* _fwkType();
  static constexpr unsigned max = 0xff;
  static constexpr char const* rangeError = "SmbusDeviceId::value > 0xff not allowed";
};

/// The agent that carries out transfers on a bus.
struct OrlimAgentId : ByteId<OrlimAgentId> {
  using ByteId::ByteId;
  static Kiv::KivType* _fwkType();
  static constexpr unsigned max = 0xff;
  static constexpr char const* rangeError = "OrlimAgentId::value > 0xff not allowed";
};

/// The width of a register address.
enum SmbusAddrSize : std::uint32_t { addrSizeNone, addrSizeOneByte, addrSizeTwoBytes };

/// A pause after a transfer.
enum SmbusDelay : std::uint32_t { delayNone, delayShort, delayMedium, delayLong };

/// How long to wait for a device that holds the bus.
enum SmbusTimeout : std::uint32_t { timeoutDefault, timeoutShort, timeoutMedium, timeoutLong };

/// Each raises a `Kiv::RangeException` for a number that names no enumerator.
SmbusAddrSize SmbusAddrSizeInstance(unsigned number);
SmbusDelay SmbusDelayInstance(unsigned number);
SmbusTimeout SmbusTimeoutInstance(unsigned number);

/// The names of the type and of its enumerators.
Kiv::Enumeration enumerationOf(SmbusAddrSize);
Kiv::Enumeration enumerationOf(SmbusDelay);
Kiv::Enumeration enumerationOf(SmbusTimeout);

Kiv::KivType* _fwkType_SmbusAddrSize();
Kiv::KivType* _fwkType_SmbusDelay();
Kiv::KivType* _fwkType_SmbusTimeout();
inline Kiv::KivType* _fwkType(SmbusAddrSize const*) { return _fwkType_SmbusAddrSize(); }
inline Kiv::KivType* _fwkType(SmbusDelay const*) { return _fwkType_SmbusDelay(); }
inline Kiv::KivType* _fwkType(SmbusTimeout const*) { return _fwkType_SmbusTimeout(); }

}  // namespace Hardware
