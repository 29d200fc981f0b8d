// What `<attr>Is` does to an existing child whose constructor takes more than a name.
#pragma once

#include <hwdevices/OmekDesc.h>

namespace Hardware::Morlex::Model {

/// Sets the bus parameters from `arguments`, the constructor's arguments after the name. Raises a
/// `Kiv::NameInUseException`, and changes nothing, if the descriptor is for another device.
void reconcile(SmbusOmek::OmekDesc& descriptor, SmbusOmek::OmekDesc::Arguments const& arguments);

}  // namespace Hardware::Morlex::Model
