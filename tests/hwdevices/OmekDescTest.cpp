#include <gtest/gtest.h>
#include <hwdevices/OmekDesc.h>
#include <support/Generic.h>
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

TEST(OmekDesc, AGenericClientFindsReadsWritesAndHearsOfItsAttributes) {
  using namespace Support;
  using Flags = Kiv::KivAttr::AttrFlags;
  auto const device = Kiv::make<SmbusDevice>("device");
  auto const descriptor = makeDescriptor("d", device);
  Wrapped const wrapper = Kiv::wrap(descriptor);
  Log log;
  record(wrapper, log);

  struct Case {
    char const *name, *initial, *changed;
  };
  for (auto const& [name, initial, changed] :
       {Case{"orlimAccelId", "1", "11"},
        {"busId", "2", "12"},
        {"deviceId", "3", "13"},
        {"addrSize", "'addrSizeOneByte'", "'addrSizeTwoBytes'"},
        {"bug30005ExtraDelays", "false", "true"},
        {"writeNoStopReadCurrent", "true", "false"},
        {"writeDelay", "'delayShort'", "'delayLong'"},
        {"readDelay", "'delayMedium'", "'delayNone'"},
        {"busTimeout", "'timeoutLong'", "'timeoutShort'"},
        {"smbusAgentId", "4", "14"}}) {
    auto const attribute = wrapper->type()->scope()->attr(name);
    ASSERT_TRUE(attribute && attribute->attrFlags().has(Flags::writable)) << name;
    Kiv::AttributeId const id = attribute->attributeId();
    EXPECT_EQ(shown(run(wrapper, id, opRead)), initial) << name;
    run(wrapper, id, opWrite, nullptr, attribute->valueType()->genericIf(changed, false));
    EXPECT_EQ(shown(run(wrapper, id, opRead)), changed) << name;
    EXPECT_EQ(take(log), Log{std::to_string(id)}) << name;
  }

  Kiv::AttributeId const deviceAttr = wrapper->attributeId("device");
  Kiv::AttributeId const busAttr = wrapper->attributeId("busId");
  EXPECT_EQ(Kiv::unwrap<Kiv::Ptr<SmbusDevice>>(run(wrapper, deviceAttr, opRead)), device);
  EXPECT_THAT([&] { run(wrapper, deviceAttr, opWrite, nullptr, Kiv::wrap(device)); },
              refuses<Kiv::OpNotSupportedException>("device"));
  EXPECT_THROW(run(wrapper, busAttr, opWrite, nullptr, Kiv::wrap(5U)), Kiv::TypeException);
  EXPECT_THROW(run(Kiv::wrap(descriptor, true), busAttr, opWrite, nullptr, Kiv::wrap(SmbusId(5))),
               Kiv::ConstException);
  EXPECT_EQ(descriptor->busId(), SmbusId(12));

  auto const activity = Kiv::make<Kiv::ActivityConfig>();
  wrapper->activityIs(activity);
  descriptor->busIdIs(SmbusId(5));
  descriptor->busIdIs(SmbusId(6));
  EXPECT_EQ(take(log), Log());
  activity->run();
  EXPECT_EQ(take(log), Log{std::to_string(busAttr)});
}

TEST(DeviceTypes, AGenericClientCanTellTheEntitiesFromTheValues) {
  for (Kiv::KivType const* type : Kiv::KivType::typeNodes()) {
    bool const isEntity = type->isA(Kiv::Entity::_fwkType());
    EXPECT_EQ(type->isEntity(), isEntity) << type->fullName().str();
    EXPECT_TRUE(!isEntity || type->hasGenericIfSupport()) << type->fullName().str();
  }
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
