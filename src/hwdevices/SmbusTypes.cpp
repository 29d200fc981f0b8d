#include <hwdevices/SmbusTypes.h>

namespace Hardware {
namespace {

template <class Enum>
Enum instance(unsigned number, Enum last, char const* typeName) {
  if (number > last) Kiv::throwRangeException(typeName);
  return static_cast<Enum>(number);
}

}  // namespace

SmbusAddrSize SmbusAddrSizeInstance(unsigned number) {
  return instance(number, addrSizeTwoBytes, "SmbusAddrSize");
}

SmbusDelay SmbusDelayInstance(unsigned number) { return instance(number, delayLong, "SmbusDelay"); }

SmbusTimeout SmbusTimeoutInstance(unsigned number) {
  return instance(number, timeoutLong, "SmbusTimeout");
}

}  // namespace Hardware
