// The descriptor of one SMBus access path.
#pragma once

#include <hwdevices/Devices.h>
#include <hwdevices/SmbusTypes.h>
#include <kiv/containers/HashMap.h>
#include <kiv/log/LoggedEntity.h>

#include <array>

namespace SmbusOmek {

/// Names a device for good, and holds ten bus parameters that may change. A reactor hears of a
/// changed parameter through `onAttribute`.
class OmekDesc : public Kiv::LoggedEntity {
 public:
  using NotifieeConst = Kiv::ReactorOf<OmekDesc>;
  using Notifiee = Kiv::MutatingReactorOf<OmekDesc, NotifieeConst>;

  // Ids run consecutively from `Kiv::firstOwnAttrId`, and their order matters twice:
  // `attributeName` and the wrapper's attribute table both turn an id into an index by
  // subtraction. A new id needs an entry at the same position in each.
  enum AttrId : Kiv::AttributeId {
    deviceAttrId = Kiv::firstOwnAttrId,
    orlimAccelIdAttrId,
    busIdAttrId,
    deviceIdAttrId,
    addrSizeAttrId,
    writeNoStopReadCurrentAttrId,
    writeDelayAttrId,
    readDelayAttrId,
    bug30005ExtraDelaysAttrId,
    busTimeoutAttrId,
    smbusAgentIdAttrId,
  };

  // The names stand in id order: for `writeDelayAttrId` the difference is 6, which selects
  // "writeDelay". At run time an id past the end makes `at` throw `std::out_of_range`, and one
  // below `deviceAttrId` becomes a huge index and fails the same check.
  static constexpr char const* attributeName(AttrId id) {
    constexpr std::array names{"device",     "orlimAccelId", "busId",
                               "deviceId",   "addrSize",     "writeNoStopReadCurrent",
                               "writeDelay", "readDelay",    "bug30005ExtraDelays",
                               "busTimeout", "smbusAgentId"};
    return names.at(static_cast<std::size_t>(id - deviceAttrId));
  }

  // The four id types do not convert into each other, so mixing up those arguments fails to
  // compile. The two delays share a type, as do the two flags, and a swap there goes unnoticed.
  OmekDesc(Kiv::Name name, Kiv::Ptr<Hardware::SmbusDevice> const& device,
           Hardware::OrlimAccelId orlimAccelId, Hardware::SmbusId busId,
           Hardware::SmbusDeviceId deviceId, Hardware::SmbusAddrSize addrSize,
           bool writeNoStopReadCurrent, Hardware::SmbusDelay writeDelay,
           Hardware::SmbusDelay readDelay, bool bug30005ExtraDelays,
           Hardware::SmbusTimeout busTimeout, Hardware::OrlimAgentId smbusAgentId);

  static Kiv::KivType* _fwkType();
  Kiv::KivType const* fwkType() const override { return _fwkType(); }

  class KivNboAttrLogSa;
  // Static because the type object is built from this schema without a descriptor at hand.
  static Kiv::NboAttrLog::LogSchema const& _logSchema();
  Kiv::NboAttrLog::LogSchema const& kivLogSchema() const override { return _logSchema(); }
  Kiv::String8 attributeString(Kiv::AttributeId id) const override;

  /// May be null.
  Kiv::Ptr<Hardware::SmbusDevice> device() const { return read(device_); }
  // The wrapper takes an attribute's generic type from its getter's return type, so changing one
  // changes the other.
  Hardware::OrlimAccelId orlimAccelId() const { return read(orlimAccelId_); }
  Hardware::SmbusId busId() const { return read(busId_); }
  Hardware::SmbusDeviceId deviceId() const { return read(deviceId_); }
  Hardware::SmbusAddrSize addrSize() const { return read(addrSize_); }
  bool writeNoStopReadCurrent() const { return read(writeNoStopReadCurrent_); }
  Hardware::SmbusDelay writeDelay() const { return read(writeDelay_); }
  Hardware::SmbusDelay readDelay() const { return read(readDelay_); }
  bool bug30005ExtraDelays() const { return read(bug30005ExtraDelays_); }
  Hardware::SmbusTimeout busTimeout() const { return read(busTimeout_); }
  Hardware::OrlimAgentId smbusAgentId() const { return read(smbusAgentId_); }

  // An id argument is already in range here, because its constructor checks it:
  // `OrlimAccelId(0x80)` raises a `RangeException` before the setter is entered.
  virtual void orlimAccelIdIs(Hardware::OrlimAccelId value);
  virtual void busIdIs(Hardware::SmbusId value);
  virtual void deviceIdIs(Hardware::SmbusDeviceId value);
  virtual void addrSizeIs(Hardware::SmbusAddrSize value);
  virtual void writeNoStopReadCurrentIs(bool value);
  virtual void writeDelayIs(Hardware::SmbusDelay value);
  virtual void readDelayIs(Hardware::SmbusDelay value);
  virtual void bug30005ExtraDelaysIs(bool value);
  virtual void busTimeoutIs(Hardware::SmbusTimeout value);
  virtual void smbusAgentIdIs(Hardware::OrlimAgentId value);

 private:
  friend Kiv::Chain;

  // `Value` is deduced from both `stored` and `value`, so a field and a value of different types
  // do not compile.
  template <class Value>
  void assign(AttrId id, Value& stored, Value value);

  Kiv::Ptr<Hardware::SmbusDevice> device_;
  Hardware::OrlimAccelId orlimAccelId_;
  Hardware::SmbusId busId_;
  Hardware::SmbusDeviceId deviceId_;
  Hardware::SmbusAddrSize addrSize_;
  bool writeNoStopReadCurrent_;
  Hardware::SmbusDelay writeDelay_;
  Hardware::SmbusDelay readDelay_;
  bool bug30005ExtraDelays_;
  Hardware::SmbusTimeout busTimeout_;
  Hardware::OrlimAgentId smbusAgentId_;
  // There is one link per descriptor, so entering it in a second map would overwrite its place in
  // the first map's chain.
  Kiv::ChainLink chainLink;
};

}  // namespace SmbusOmek
