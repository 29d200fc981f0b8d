#include <gtest/gtest.h>
#include <hwdevices/OmekDesc.h>
#include <support/Reactors.h>
#include <support/Smbus.h>

namespace Hardware {
namespace {

using Descriptor = SmbusOmek::OmekDesc;

TEST(OmekDesc, EachParameterIsStoredAndAnnouncedOnceUnderItsOwnName) {
  struct Watcher : Descriptor::Notifiee {
    void onAttribute(Kiv::AttributeId id) override {
      log.push_back(notifier()->attributeString(id).str());
    }
    Support::Log log;
  };
  auto const descriptor = Support::makeDescriptor("d");
  auto const watcher = Support::attach<Watcher>(descriptor);
  auto const check = [&](char const* name, auto get, auto set, auto initial, auto changed) {
    SCOPED_TRACE(name);
    EXPECT_EQ((*descriptor.*get)(), initial);
    (*descriptor.*set)(changed);
    (*descriptor.*set)(changed);
    EXPECT_EQ((*descriptor.*get)(), changed);
    EXPECT_EQ(Support::take(watcher->log), Support::Log{name});
  };

  using D = Descriptor;
  check("orlimAccelId", &D::orlimAccelId, &D::orlimAccelIdIs, OrlimAccelId(1), OrlimAccelId(11));
  check("busId", &D::busId, &D::busIdIs, SmbusId(2), SmbusId(12));
  check("deviceId", &D::deviceId, &D::deviceIdIs, SmbusDeviceId(3), SmbusDeviceId(13));
  check("addrSize", &D::addrSize, &D::addrSizeIs, addrSizeOneByte, addrSizeTwoBytes);
  check("bug30005ExtraDelays", &D::bug30005ExtraDelays, &D::bug30005ExtraDelaysIs, false, true);
  check("writeNoStopReadCurrent", &D::writeNoStopReadCurrent, &D::writeNoStopReadCurrentIs, true,
        false);
  check("writeDelay", &D::writeDelay, &D::writeDelayIs, delayShort, delayLong);
  check("readDelay", &D::readDelay, &D::readDelayIs, delayMedium, delayNone);
  check("busTimeout", &D::busTimeout, &D::busTimeoutIs, timeoutLong, timeoutShort);
  check("smbusAgentId", &D::smbusAgentId, &D::smbusAgentIdIs, OrlimAgentId(4), OrlimAgentId(14));
  EXPECT_EQ(descriptor->mutationCount(), 10U);
}

TEST(SmbusTypes, EachTakesItsLargestValueAndRefusesTheNext) {
  auto const check = [](unsigned largest, auto const& convert) {
    EXPECT_EQ(unsigned{convert(largest)}, largest);
    EXPECT_THROW(convert(largest + 1), Kiv::RangeException) << largest;
  };
  check(0x7f, [](unsigned number) { return OrlimAccelId(number).value(); });
  check(0x7f, [](unsigned number) { return SmbusId(number).value(); });
  check(0xff, [](unsigned number) { return SmbusDeviceId(number).value(); });
  check(0xff, [](unsigned number) { return OrlimAgentId(number).value(); });
  check(2, SmbusAddrSizeInstance);
  check(3, SmbusDelayInstance);
  check(3, SmbusTimeoutInstance);
}

}  // namespace
}  // namespace Hardware
