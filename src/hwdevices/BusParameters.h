// A descriptor's ten bus parameters as a table, for the code that treats them all alike.
#pragma once

#include <hwdevices/OmekDesc.h>

#include <tuple>

namespace SmbusOmek {

template <auto accessor, auto mutator>
struct BusParameter {
  static constexpr auto get = accessor;
  static constexpr auto set = mutator;
  OmekDesc::AttrId id;
};

/// In the order of the constructor's arguments, which is also that of the ids.
constexpr std::tuple busParameters{
    BusParameter<&OmekDesc::orlimAccelId, &OmekDesc::orlimAccelIdIs>{OmekDesc::orlimAccelIdAttrId},
    BusParameter<&OmekDesc::busId, &OmekDesc::busIdIs>{OmekDesc::busIdAttrId},
    BusParameter<&OmekDesc::deviceId, &OmekDesc::deviceIdIs>{OmekDesc::deviceIdAttrId},
    BusParameter<&OmekDesc::addrSize, &OmekDesc::addrSizeIs>{OmekDesc::addrSizeAttrId},
    BusParameter<&OmekDesc::writeNoStopReadCurrent, &OmekDesc::writeNoStopReadCurrentIs>{
        OmekDesc::writeNoStopReadCurrentAttrId},
    BusParameter<&OmekDesc::writeDelay, &OmekDesc::writeDelayIs>{OmekDesc::writeDelayAttrId},
    BusParameter<&OmekDesc::readDelay, &OmekDesc::readDelayIs>{OmekDesc::readDelayAttrId},
    BusParameter<&OmekDesc::bug30005ExtraDelays, &OmekDesc::bug30005ExtraDelaysIs>{
        OmekDesc::bug30005ExtraDelaysAttrId},
    BusParameter<&OmekDesc::busTimeout, &OmekDesc::busTimeoutIs>{OmekDesc::busTimeoutAttrId},
    BusParameter<&OmekDesc::smbusAgentId, &OmekDesc::smbusAgentIdIs>{OmekDesc::smbusAgentIdAttrId},
};

}  // namespace SmbusOmek
