// The type objects of the devices and their values. Loading the library makes them known by name.
#include <hwdevices/Devices.h>
#include <hwdevices/OmekDesc.h>
#include <hwdevices/OmekDescWrapper.h>
#include <kiv/log/LoggedType.h>
#include <kiv/reflection/EntityType.h>
#include <kiv/reflection/List.h>
#include <kiv/reflection/ValueConversions.h>
#include <kiv/reflection/ValueType.h>

#include <type_traits>

using Kiv::KivType;

namespace Hardware {

using Position = Kiv::String8::IteratorConst;

// The text form of an identifier is its number, and that of an enumerator its quoted name.

template <class Id>
static Kiv::String8 valueToStrep(ByteId<Id> id) {
  return Kiv::valueToStrep(unsigned{id.value()});
}

// clang-format off
template <class Id>
requires std::is_base_of_v<ByteId<Id>, Id>
static Id sequenceToValue(Position& begin, Position const& end, Id*) {
  return Id(Kiv::sequenceToValue(begin, end, static_cast<unsigned*>(nullptr)));
}

template <class Enum>
requires std::is_enum_v<Enum>
static Kiv::String8 valueToStrep(Enum value) {
  return Kiv::valueToStrep(enumerationOf(value).stringValue(value));
}

template <class Enum>
requires std::is_enum_v<Enum>
static Enum sequenceToValue(Position& begin, Position const& end, Enum*) {
  return static_cast<Enum>(enumerationOf(Enum()).read(begin, end));
}
// clang-format on

}  // namespace Hardware

namespace {

template <class T>
class DeviceType : public Kiv::EntityType<T, Kiv::LoggedType> {
  using Base = Kiv::EntityType<T, Kiv::LoggedType>;

 public:
  explicit DeviceType(char const* name) : Base(name, T::_logSchema()) {
    this->isEntityIs(true);
    this->hasGenericIfSupportIs(true);
  }

  /// A generic client can build the devices that need only a name.
  using Base::genericIf;
  Kiv::Ptr<Kiv::GenericIf> genericIf(Kiv::GenericIf const* arguments, bool isConst) const override {
    if constexpr (std::is_constructible_v<T, Kiv::Name>) {
      return Kiv::wrap(Kiv::make<T>(Kiv::nameArgument(arguments, this)));
    } else {
      return KivType::genericIf(arguments, isConst);
    }
  }
};

class DescriptorType final : public DeviceType<SmbusOmek::OmekDesc> {
 public:
  explicit DescriptorType(char const* name) : DeviceType(name) {
    SmbusOmek::registerDescriptorAttributes(*this);
  }

  Kiv::Ptr<Kiv::GenericIf> genericIf_(Kiv::PtrInterface* object, bool isConst) const override {
    return SmbusOmek::wrapDescriptor(object, isConst);
  }
};

template <class Type>
KivType* typeObject(char const* nameSpace, char const* name) {
  static KivType* const type =
      KivType::keep(Kiv::make<Type>(name), Kiv::format("%s::%s", nameSpace, name));
  return type;
}

template <class Value>
KivType* valueType(char const* name) {
  return typeObject<Kiv::ValueType<Value>>("Hardware", name);
}

[[gnu::constructor]] void bindTypes() {
  using namespace Hardware;
  using Kiv::typeOf;
  for (Kiv::TypeGetter getter :
       {typeOf<SmbusDevice>, typeOf<OmekDesc>, typeOf<SmbusOmek::OmekDesc>, typeOf<Fru::Gpo>,
        typeOf<OrlimAccelId>, typeOf<SmbusId>, typeOf<SmbusDeviceId>, typeOf<OrlimAgentId>,
        typeOf<SmbusAddrSize>, typeOf<SmbusDelay>, typeOf<SmbusTimeout>}) {
    getter();
  }
}

}  // namespace

KivType* SmbusOmek::OmekDesc::_fwkType() {
  return typeObject<DescriptorType>("SmbusOmek", "OmekDesc");
}
KivType* Fru::Gpo::_fwkType() { return typeObject<DeviceType<Gpo>>("Fru", "Gpo"); }

namespace Hardware {

KivType* SmbusDevice::_fwkType() {
  return typeObject<DeviceType<SmbusDevice>>("Hardware", "SmbusDevice");
}
KivType* OmekDesc::_fwkType() { return typeObject<DeviceType<OmekDesc>>("Hardware", "OmekDesc"); }

KivType* OrlimAccelId::_fwkType() { return valueType<OrlimAccelId>("OrlimAccelId"); }
KivType* SmbusId::_fwkType() { return valueType<SmbusId>("SmbusId"); }
KivType* SmbusDeviceId::_fwkType() { return valueType<SmbusDeviceId>("SmbusDeviceId"); }
KivType* OrlimAgentId::_fwkType() { return valueType<OrlimAgentId>("OrlimAgentId"); }
KivType* _fwkType_SmbusAddrSize() { return valueType<SmbusAddrSize>("SmbusAddrSize"); }
KivType* _fwkType_SmbusDelay() { return valueType<SmbusDelay>("SmbusDelay"); }
KivType* _fwkType_SmbusTimeout() { return valueType<SmbusTimeout>("SmbusTimeout"); }

}  // namespace Hardware
