#include <hwdevices/Devices.h>

#include <utility>

namespace Hardware {

SmbusDevice::SmbusDevice(Kiv::Name name) : LoggedEntity(std::move(name)) {}
SmbusDevice::~SmbusDevice() = default;

OmekDesc::OmekDesc(Kiv::Name name) : LoggedEntity(std::move(name)) {}
OmekDesc::~OmekDesc() = default;

}  // namespace Hardware

namespace Fru {

Gpo::Gpo(Kiv::Name name) : LoggedEntity(std::move(name)) {}
Gpo::~Gpo() = default;

}  // namespace Fru
