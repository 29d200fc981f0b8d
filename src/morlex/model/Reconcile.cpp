#include <kiv/containers/Exception.h>
#include <kiv/object/TextForm.h>
#include <morlex/model/Reconcile.h>

namespace Hardware::Morlex::Model {

void reconcile(SmbusOmek::OmekDesc& descriptor, Kiv::Ptr<SmbusDevice> const& device,
               OrlimAccelId orlimAccelId, SmbusId busId, SmbusDeviceId deviceId,
               SmbusAddrSize addrSize, bool writeNoStopReadCurrent, SmbusDelay writeDelay,
               SmbusDelay readDelay, bool bug30005ExtraDelays, SmbusTimeout busTimeout,
               OrlimAgentId smbusAgentId) {
  if (descriptor.device() != device) {
    Kiv::throwNameInUseException(
        "Reinstantiating the entity with name " + Kiv::valueToStrep(descriptor.name()) +
        " where constructor parameter attribute _device has a different value of " +
        Kiv::valueToStrepOfRawPtr(device.get(), typeid(SmbusDevice)) +
        " than the current value of " +
        Kiv::valueToStrepOfRawPtr(descriptor.device().get(), typeid(SmbusDevice)) + " not allowed");
  }
  descriptor.orlimAccelIdIs(orlimAccelId);
  descriptor.busIdIs(busId);
  descriptor.deviceIdIs(deviceId);
  descriptor.addrSizeIs(addrSize);
  descriptor.writeNoStopReadCurrentIs(writeNoStopReadCurrent);
  descriptor.writeDelayIs(writeDelay);
  descriptor.readDelayIs(readDelay);
  descriptor.bug30005ExtraDelaysIs(bug30005ExtraDelays);
  descriptor.busTimeoutIs(busTimeout);
  descriptor.smbusAgentIdIs(smbusAgentId);
}

}  // namespace Hardware::Morlex::Model
