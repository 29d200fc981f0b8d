/*
 * Ties the bus enumerations to their names and turns plain numbers into enumerators, using the
 * name tables as the range check.
 */
#include <hwdevices/SmbusTypes.h>

namespace Hardware {

Kiv::Enumeration enumerationOf(SmbusAddrSize) {
  // A name's position is its enumerator's value, so `addrSizeTwoBytes` must stay at index 2.
  static constexpr char const* names[] = {"addrSizeNone", "addrSizeOneByte", "addrSizeTwoBytes"};
  return {"SmbusAddrSize", names};
}

Kiv::Enumeration enumerationOf(SmbusDelay) {
  static constexpr char const* names[] = {"delayNone", "delayShort", "delayMedium", "delayLong"};
  return {"SmbusDelay", names};
}

Kiv::Enumeration enumerationOf(SmbusTimeout) {
  static constexpr char const* names[] = {"timeoutDefault", "timeoutShort", "timeoutMedium",
                                          "timeoutLong"};
  return {"SmbusTimeout", names};
}

SmbusAddrSize SmbusAddrSizeInstance(unsigned number) {
  // The argument only selects the overload. 3 is refused here, while `SmbusDelayInstance(3)` gives
  // `delayLong`.
  return static_cast<SmbusAddrSize>(enumerationOf(SmbusAddrSize()).instance(number));
}

SmbusDelay SmbusDelayInstance(unsigned number) {
  return static_cast<SmbusDelay>(enumerationOf(SmbusDelay()).instance(number));
}

SmbusTimeout SmbusTimeoutInstance(unsigned number) {
  return static_cast<SmbusTimeout>(enumerationOf(SmbusTimeout()).instance(number));
}

}  // namespace Hardware
