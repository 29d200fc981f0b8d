// The stream adapters of the device entities.
#pragma once

#include <hwdevices/Devices.h>
#include <hwdevices/OmekDesc.h>
#include <kiv/log/AdapterReactor.h>

#include <tuple>

namespace Hardware {

/// For a `T` that tells of its changes, if it has any, through `onAttribute`.
template <class T>
class DeviceAdapter : public Kiv::Entity::KivNboAttrLogSa {
 public:
  DeviceAdapter(Kiv_BitSet flags, Kiv::Ptr<T> const& entity, unsigned /*baseArg*/,
                Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, Kiv::PtrInterface* msgChannelEntry)
      : KivNboAttrLogSa(flags, T::_logSchema(), out, msgChannelEntry) {
    attach(Kiv::make<Reactor>(entity, this));
  }

 private:
  struct Reactor final : Kiv::NboAttrLog::AdapterReactor<Kiv::ReactorOf<T>> {
    using Kiv::NboAttrLog::AdapterReactor<Kiv::ReactorOf<T>>::AdapterReactor;
    void onAttribute(Kiv::AttributeId id) override { this->relay(id); }
  };
};

class SmbusDevice::KivNboAttrLogSa : public DeviceAdapter<SmbusDevice> {
 public:
  using DeviceAdapter::DeviceAdapter;
};

class OmekDesc::KivNboAttrLogSa : public DeviceAdapter<OmekDesc> {
 public:
  using DeviceAdapter::DeviceAdapter;
};

}  // namespace Hardware

class Fru::Gpo::KivNboAttrLogSa : public Hardware::DeviceAdapter<Gpo> {
 public:
  using DeviceAdapter::DeviceAdapter;
};

/// The device travels once, with the descriptor's announcement. The bus parameters travel with it
/// too, and then one by one as they change.
class SmbusOmek::OmekDesc::KivNboAttrLogSa : public Hardware::DeviceAdapter<OmekDesc> {
 public:
  using Arguments = SmbusOmek::OmekDesc::Arguments;

  using DeviceAdapter::DeviceAdapter;

  void serializeArguments(Kiv::Ptr<Kiv::NboAttrLog::Out> const& out) override;
  /// The announcement carries every parameter, and is the record that first carries a change of
  /// one that was owed, or that is news to the peer: its number is the parameter's note, and the
  /// parameter's own record that follows only restates it.
  void argumentsAnnounced() override;
  bool namesInArguments(Kiv::Entity const& target) const override;
  /// `owner` is the adapter whose record this is; null for an orphan.
  static Arguments deserializeArguments(Kiv::NboAttrLog::In& in, Kiv::StreamAdapter const* owner);
  /// An announcement of a child that this end has already restates its arguments. Replaces each
  /// that a write of ours holds off by the present value, and each that the lineage that the link
  /// of `demuxer` resumes owes again.
  static void keepOwnArguments(Arguments& arguments, Kiv::LoggedEntity const& present,
                               Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                               Kiv::NboAttrLog::Demuxer const* demuxer);
};
