/*
 * Checks the descriptor's attributes twice, first through typed member pointers and then through
 * reflection, as a client without the type would reach them. `forEachParameter` drives both
 * passes: it hands over each parameter with a function whose `sample(1)` is the value a new
 * descriptor holds and whose `sample(2)` is another. The last two tests leave the descriptor and
 * check the registered types and the limits of the SMBus numbers.
 */
#include <gtest/gtest.h>
#include <hwdevices/OmekDesc.h>
#include <support/Generic.h>
#include <support/Reactors.h>
#include <support/Smbus.h>

namespace Hardware {
namespace {

using Descriptor = SmbusOmek::OmekDesc;

// The setter runs twice with the same value. The second call must neither notify nor count as a
// mutation, or the log would hold the name twice and the final count would be doubled.
TEST(OmekDesc, EachParameterIsStoredAndAnnouncedOnceUnderItsOwnName) {
  struct Watcher : Descriptor::Notifiee {
    void onAttribute(Kiv::AttributeId id) override {
      log.push_back(notifier()->attributeString(id).str());
    }
    Support::Log log;
  };
  auto const descriptor = Support::makeDescriptor("d");
  auto const watcher = Support::attach<Watcher>(descriptor);
  std::size_t count = 0;
  Support::forEachParameter([&](auto const& parameter, auto const& sample) {
    char const* const name = Descriptor::attributeName(parameter.id);
    SCOPED_TRACE(name);
    auto const changed = sample(2);
    EXPECT_EQ(((*descriptor).*parameter.get)(), sample(1));
    ((*descriptor).*parameter.set)(changed);
    ((*descriptor).*parameter.set)(changed);
    EXPECT_EQ(((*descriptor).*parameter.get)(), changed);
    // `take` must also empty the log, since each round expects its own name alone.
    EXPECT_EQ(Support::take(watcher->log), Support::Log{name});
    ++count;
  });
  EXPECT_EQ(descriptor->mutationCount(), count);
}

TEST(OmekDesc, AGenericClientFindsReadsWritesAndHearsOfItsAttributes) {
  using namespace Support;
  using Flags = Kiv::KivAttr::AttrFlags;
  auto const device = Kiv::make<SmbusDevice>("device");
  auto const descriptor = makeDescriptor("d", device);
  Wrapped const wrapper = Kiv::wrap(descriptor);
  Log log;
  record(wrapper, log);

  forEachParameter([&](auto const& parameter, auto const& sample) {
    char const* const name = Descriptor::attributeName(parameter.id);
    auto const attribute = wrapper->type()->scope()->attr(name);
    // A failed assertion leaves only this call of the lambda, so the parameters after it are still
    // tried.
    ASSERT_TRUE(attribute && attribute->attrFlags().has(Flags::writable)) << name;
    Kiv::AttributeId const id = attribute->attributeId();
    EXPECT_EQ(id, parameter.id) << name;
    EXPECT_EQ(shown(run(wrapper, id, opRead)), shown(Kiv::wrap(sample(1)))) << name;
    // Written in its text form, as a client that knows nothing of the type would.
    auto const value = sample(2);
    std::string const changed = shown(Kiv::wrap(value));
    // The text is parsed by the attribute's own value type. Reading it back must give the same
    // text, and the typed getter must give the same value.
    run(wrapper, id, opWrite, nullptr, attribute->valueType()->genericIf(changed.c_str(), false));
    EXPECT_EQ(shown(run(wrapper, id, opRead)), changed) << name;
    EXPECT_EQ((*descriptor.*parameter.get)(), value) << name;
    EXPECT_EQ(take(log), Log{std::to_string(id)}) << name;
  });

  Kiv::AttributeId const deviceAttr = wrapper->attributeId("device");
  Kiv::AttributeId const busAttr = wrapper->attributeId("busId");
  EXPECT_EQ(Kiv::unwrap<Kiv::Ptr<SmbusDevice>>(run(wrapper, deviceAttr, opRead)), device);
  // Kept so that the check after the three refused writes can show that none of them took effect.
  SmbusId const bus = descriptor->busId();
  EXPECT_THAT([&] { run(wrapper, deviceAttr, opWrite, nullptr, Kiv::wrap(device)); },
              refuses<Kiv::OpNotSupportedException>("device"));
  // The number would do, but its type is `unsigned` and not `SmbusId`, and no conversion is made.
  EXPECT_THROW(run(wrapper, busAttr, opWrite, nullptr, Kiv::wrap(5U)), Kiv::TypeException);
  // The same write with the right type fails here because of the wrapper, which is made const by
  // its second argument.
  EXPECT_THROW(run(Kiv::wrap(descriptor, true), busAttr, opWrite, nullptr, Kiv::wrap(SmbusId(5))),
               Kiv::ConstException);
  EXPECT_EQ(descriptor->busId(), bus);

  // With an activity set, notifications wait until it runs. The bus id goes to 5 and then to 6,
  // and the two changes arrive as one entry.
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
    // An implication: only entities have to offer `genericIf` support, and other types pass
    // whatever they answer.
    EXPECT_TRUE(!isEntity || type->hasGenericIfSupport()) << type->fullName().str();
  }
}

TEST(SmbusTypes, EachTakesItsLargestValueAndRefusesTheNext) {
  // Converts the limit and the number after it. For a limit of 0xff the next is 256, which would
  // turn into 0 if it were cut to a byte before the range check.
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
  EXPECT_THAT([] { SmbusDelayInstance(9); },
              testing::ThrowsMessage<Kiv::RangeException>(
                  testing::StrEq("a SmbusDelay of 9, which names no enumerator")));
}

}  // namespace
}  // namespace Hardware
