#include <kiv/containers/Exception.h>
#include <kiv/object/TextForm.h>
#include <morlex/model/Reconcile.h>

#include <tuple>
#include <utility>

namespace Hardware::Morlex::Model {

using SmbusOmek::busParameters;
using SmbusOmek::OmekDesc;

// The device comes first among the arguments, and each bus parameter follows in the order of the
// ids.
static_assert(std::tuple_size_v<OmekDesc::Arguments> ==
              std::tuple_size_v<decltype(busParameters)> + 1);

namespace {

template <auto get, auto set, class Value>
void assign(OmekDesc& descriptor, SmbusOmek::BusParameter<get, set> /*parameter*/,
            Value const& value) {
  (descriptor.*set)(value);
}

}  // namespace

void reconcile(OmekDesc& descriptor, OmekDesc::Arguments const& arguments) {
  Kiv::Ptr<SmbusDevice> const& device = std::get<0>(arguments);
  if (descriptor.device() != device) {
    Kiv::throwNameInUseException(
        "Reinstantiating the entity with name " + Kiv::valueToStrep(descriptor.name()) +
        " where constructor parameter attribute _device has a different value of " +
        Kiv::valueToStrepOfRawPtr(device.get(), typeid(SmbusDevice)) +
        " than the current value of " +
        Kiv::valueToStrepOfRawPtr(descriptor.device().get(), typeid(SmbusDevice)) + " not allowed");
  }
  auto const assignAll = [&]<std::size_t... i>(std::index_sequence<i...>) {
    (assign(descriptor, std::get<i>(busParameters), std::get<i + 1>(arguments)), ...);
  };
  assignAll(std::make_index_sequence<std::tuple_size_v<decltype(busParameters)>>());
}

}  // namespace Hardware::Morlex::Model
