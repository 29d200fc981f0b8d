// What `<attr>Is` does to an existing child whose constructor takes more than a name.
#pragma once

#include <hwdevices/OmekDesc.h>

namespace Hardware::Morlex::Model {

/// Sets the ten bus parameters. Raises a `Kiv::NameInUseException`, and changes nothing, if the
/// descriptor is for another device.
void reconcile(SmbusOmek::OmekDesc& descriptor, Kiv::Ptr<SmbusDevice> const& device,
               OrlimAccelId orlimAccelId, SmbusId busId, SmbusDeviceId deviceId,
               SmbusAddrSize addrSize, bool writeNoStopReadCurrent, SmbusDelay writeDelay,
               SmbusDelay readDelay, bool bug30005ExtraDelays, SmbusTimeout busTimeout,
               OrlimAgentId smbusAgentId);

}  // namespace Hardware::Morlex::Model
