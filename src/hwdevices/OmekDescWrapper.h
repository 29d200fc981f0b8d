// An SMBus descriptor as generic clients see it. They get its wrapper from the type object.
#pragma once

#include <kiv/reflection/GenericIf.h>

#pragma GCC visibility push(hidden)
namespace SmbusOmek {

/// Describes the device and the bus parameters on the descriptor's type object.
void registerDescriptorAttributes(Kiv::KivType& type);

/// If `object` is null or no descriptor, the wrapper has none.
Kiv::Ptr<Kiv::GenericIf> wrapDescriptor(Kiv::PtrInterface* object, bool isConst);

}  // namespace SmbusOmek
#pragma GCC visibility pop
