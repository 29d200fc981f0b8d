#include <hwdevices/OmekDesc.h>

#include <utility>

namespace SmbusOmek {

using namespace Hardware;

OmekDesc::OmekDesc(Kiv::Name name, Kiv::Ptr<SmbusDevice> const& device, OrlimAccelId orlimAccelId,
                   SmbusId busId, SmbusDeviceId deviceId, SmbusAddrSize addrSize,
                   bool writeNoStopReadCurrent, SmbusDelay writeDelay, SmbusDelay readDelay,
                   bool bug30005ExtraDelays, SmbusTimeout busTimeout, OrlimAgentId smbusAgentId)
    : LoggedEntity(std::move(name)),
      device_(device),
      orlimAccelId_(orlimAccelId),
      busId_(busId),
      deviceId_(deviceId),
      addrSize_(addrSize),
      writeNoStopReadCurrent_(writeNoStopReadCurrent),
      writeDelay_(writeDelay),
      readDelay_(readDelay),
      bug30005ExtraDelays_(bug30005ExtraDelays),
      busTimeout_(busTimeout),
      smbusAgentId_(smbusAgentId) {}

Kiv::String8 OmekDesc::attributeString(Kiv::AttributeId id) const {
  if (id < deviceAttrId || id > smbusAgentIdAttrId) return Entity::attributeString(id);
  return attributeName(static_cast<AttrId>(id));
}

template <class Value>
void OmekDesc::assign(AttrId id, Value& stored, Value value) {
  if (stored == value) return;
  stored = value;
  countMutation();
  notify(id, &NotifieeConst::onAttribute, id);
}

void OmekDesc::orlimAccelIdIs(OrlimAccelId value) {
  assign(orlimAccelIdAttrId, orlimAccelId_, value);
}
void OmekDesc::busIdIs(SmbusId value) { assign(busIdAttrId, busId_, value); }
void OmekDesc::deviceIdIs(SmbusDeviceId value) { assign(deviceIdAttrId, deviceId_, value); }
void OmekDesc::addrSizeIs(SmbusAddrSize value) { assign(addrSizeAttrId, addrSize_, value); }
void OmekDesc::writeNoStopReadCurrentIs(bool value) {
  assign(writeNoStopReadCurrentAttrId, writeNoStopReadCurrent_, value);
}
void OmekDesc::writeDelayIs(SmbusDelay value) { assign(writeDelayAttrId, writeDelay_, value); }
void OmekDesc::readDelayIs(SmbusDelay value) { assign(readDelayAttrId, readDelay_, value); }
void OmekDesc::bug30005ExtraDelaysIs(bool value) {
  assign(bug30005ExtraDelaysAttrId, bug30005ExtraDelays_, value);
}
void OmekDesc::busTimeoutIs(SmbusTimeout value) { assign(busTimeoutAttrId, busTimeout_, value); }
void OmekDesc::smbusAgentIdIs(OrlimAgentId value) {
  assign(smbusAgentIdAttrId, smbusAgentId_, value);
}

}  // namespace SmbusOmek
