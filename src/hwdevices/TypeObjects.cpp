// The type objects of the devices. Loading the library makes them known by full name.
#include <hwdevices/Devices.h>
#include <hwdevices/OmekDesc.h>
#include <kiv/log/LoggedType.h>

namespace {

using Kiv::KivType;

template <class T>
class DeviceType final : public Kiv::LoggedType {
 public:
  explicit DeviceType(char const* name) : LoggedType(name, T::_logSchema()) {}
};

template <class T>
KivType* deviceType(char const* nameSpace, char const* name) {
  // One static per `T`, so the type object is made and entered under its full name once, on the
  // first call. Later calls return the same pointer and ignore their arguments.
  static KivType* const type = [&] {
    KivType* const made = KivType::keep(Kiv::make<DeviceType<T>>(name));
    KivType::typeNodeIs(made, Kiv::format("%s::%s", nameSpace, name));
    return made;
  }();
  return type;
}

// Runs when the library is loaded. Without it, a type would stay unknown by name until something
// called its `_fwkType`.
[[gnu::constructor]] void bindTypes() {
  Hardware::SmbusDevice::_fwkType();
  Hardware::OmekDesc::_fwkType();
  SmbusOmek::OmekDesc::_fwkType();
  Fru::Gpo::_fwkType();
}

}  // namespace

KivType* Hardware::SmbusDevice::_fwkType() {
  return deviceType<SmbusDevice>("Hardware", "SmbusDevice");
}
KivType* Hardware::OmekDesc::_fwkType() { return deviceType<OmekDesc>("Hardware", "OmekDesc"); }
// Inside the member, `OmekDesc` means its own class, so this type object is distinct from that of
// `Hardware::OmekDesc`.
KivType* SmbusOmek::OmekDesc::_fwkType() { return deviceType<OmekDesc>("SmbusOmek", "OmekDesc"); }
KivType* Fru::Gpo::_fwkType() { return deviceType<Gpo>("Fru", "Gpo"); }
