// SMBus descriptors for tests that do not care about the ten bus parameters.
#pragma once

#include <hwdevices/OmekDesc.h>

namespace Support {

/// Calls `function` with a descriptor's twelve arguments.
auto withDescriptorArguments(Kiv::Name const& name, Kiv::Ptr<Hardware::SmbusDevice> const& device,
                             auto const& function) {
  using namespace Hardware;
  return function(name, device, OrlimAccelId(1), SmbusId(2), SmbusDeviceId(3), addrSizeOneByte,
                  true, delayShort, delayMedium, false, timeoutLong, OrlimAgentId(4));
}

/// A descriptor that no cell owns.
inline Kiv::Ptr<SmbusOmek::OmekDesc> makeDescriptor(
    Kiv::Name const& name, Kiv::Ptr<Hardware::SmbusDevice> const& device = nullptr) {
  return withDescriptorArguments(name, device, [](auto const&... arguments) {
    return Kiv::make<SmbusOmek::OmekDesc>(arguments...);
  });
}

/// `cell.omekDescIs`, with the parameters of `makeDescriptor`.
Kiv::Ptr<SmbusOmek::OmekDesc> descriptorIs(
    auto& cell, Kiv::Name const& name, Kiv::Ptr<Hardware::SmbusDevice> const& device = nullptr) {
  return withDescriptorArguments(
      name, device, [&](auto const&... arguments) { return cell.omekDescIs(arguments...); });
}

}  // namespace Support
