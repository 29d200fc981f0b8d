/*
 * Covers the generic wrappers that carry a value or an entity together with its type, and the type
 * objects that make them. Values are checked for being copied in, unwrapped only as their own
 * type, and released along with whatever else the wrapper holds. Entity wrappers are driven
 * through attribute ids, looked up by name and then run with an operation. Refusals are checked by
 * exception type and by a name expected in the message.
 */
#include <support/Generic.h>

#include <functional>
#include <thread>

namespace Kiv {
namespace {

using namespace Support;

TEST(ValueWrapper, HoldsItsOwnCopyAndOnlyAsItsOwnType) {
  unsigned number = 7;
  auto const wrapper = wrap(number, true);
  number = 8;
  EXPECT_EQ(unwrap<unsigned>(wrapper), 7U);
  EXPECT_THAT([&] { unwrap<bool>(wrapper); }, refuses<TypeException>("unsigned int"));
  EXPECT_THAT([] { unwrap<Name>(text("a")); }, refuses<TypeException>("String8"));
  // With no wrapper there is no held type to name, so the message names the one asked for.
  EXPECT_THAT([] { unwrap<Name>(nullptr); }, refuses<TypeException>("Name"));

  auto const clone = wrapper->clone();
  *static_cast<unsigned*>(wrapper->voidPtrIs(wrapper->type())) = 9;
  // The write above went into the first wrapper's storage. The clone has its own and still gives
  // 7.
  EXPECT_EQ(unwrap<unsigned>(clone), 7U);
  EXPECT_TRUE(clone->isConst());
}

TEST(ValueWrapper, OutlivesTheThreadThatMadeItAndSharesStorageWithNoOther) {
  std::vector<Wrapped> kept;
  std::thread([&] {
    for (unsigned i = 0; i < 40; ++i) {
      auto const wrapper = wrap(i);
      // Keeps 0, 2, up to 38 and drops the odd ones between them, so storage is given back in the
      // gaps while the thread runs.
      if (i % 2 == 0) kept.push_back(wrapper);
    }
  }).join();
  // The thread has ended, yet ten of its wrappers are released here and ten new ones made. Values
  // 0 to 18 stay and 20 to 38 are refilled, so any shared storage would show as a wrong number.
  kept.resize(10);
  for (unsigned i = 10; i < 20; ++i) kept.push_back(wrap(2 * i));
  for (unsigned i = 0; i < 20; ++i) EXPECT_EQ(unwrap<unsigned>(kept[i]), 2 * i);
}

// A plain wrapper goes back to its block without its destructors; one that holds more must not.
TEST(ValueWrapper, LetsGoOfWhatItHoldsWhenDropped) {
  auto const dir = make<Dir>("dir");
  std::function<Wrapped()> const makers[] = {[] { return wrap(1U); }, [] { return wrap(true); },
                                             [] { return wrap(U1(1)); }};
  for (auto const& made : makers) {
    Wrapped wrapper = made();
    wrapper->callbackIs([kept = dir](AttributeId, Ptr<GenericIf const> const&) {});
    wrapper->activityIs(make<ActivityConfig>());
    // The second reference is the callback's captured copy, which goes only if the wrapper's
    // members are really destroyed.
    ASSERT_EQ(dir->references(), 2U);
    wrapper = nullptr;
    EXPECT_EQ(dir->references(), 1U);

    wrapper = made();
    wrapper->notifierIs(dir);
    ASSERT_EQ(dir->references(), 2U);
    wrapper = nullptr;
    EXPECT_EQ(dir->references(), 1U);

    // The switch is global, so it is on only around the counting and is put back for later tests.
    ptrifTrackOn_ = true;
    std::size_t const living = PtrTrack::ptrifs();
    wrapper = made();
    EXPECT_EQ(PtrTrack::ptrifs(), living + 1);
    wrapper = nullptr;
    EXPECT_EQ(PtrTrack::ptrifs(), living);
    ptrifTrackOn_ = false;
  }
}

TEST(EntityWrapper, ReadsWhatEveryEntityHasAndWritesNoneOfIt) {
  auto const outer = make<Dir>("outer");
  auto const inner = make<Dir>("inner");
  outer->entryIs(inner);
  auto const wrapper = wrap(inner);
  auto const nameId = wrapper->attributeId("name");

  EXPECT_EQ(unwrap<Name>(run(wrapper, nameId, opRead)), "inner");
  EXPECT_EQ(unwrap<Ptr<Entity>>(run(wrapper, wrapper->attributeId("parent"), opRead)), outer);
  EXPECT_FALSE(unwrap<bool>(run(wrapper, kivHasAttrLogInterfaceAttrId, opRead)));
  // The same id that was just read refuses a write, and the message names the attribute.
  EXPECT_THAT([&] { run(wrapper, nameId, opWrite, nullptr, name("x")); },
              refuses<OpNotSupportedException>("name"));
  EXPECT_THAT([&] { wrapper->attributeId("colour"); },
              testing::ThrowsMessage<UnknownAttrException>(testing::HasSubstr("colour")));
}

TEST(EntityWrapper, ObjectOfAnotherTypeCountsAsNull) {
  auto const wrapper = wrap(make<Dir>("dir"));
  // The wrapper was made for a Dir. It accepts this object, but shows it as null and has no entity
  // to run an operation on.
  wrapper->notifierIs(make<ActivityConfig>());
  EXPECT_EQ(shown(wrapper), "null");
  EXPECT_THAT([&] { run(wrapper, entityNameAttrId, opRead); }, refuses<TypeException>("Entity"));
}

TEST(TypeObject, RefusesTheWrappersThatItDoesNotOffer) {
  auto const dir = make<Dir>("dir");
  EXPECT_THAT([] { typeOf<bool>()->genericIf(list({}).get(), false); },
              refuses<OpNotSupportedException>("bool"));
  EXPECT_THAT([&] { typeOf<bool>()->genericIf_(dir.get(), false); },
              refuses<OpNotSupportedException>("bool"));
  EXPECT_THAT([] { typeOf<GenericIf::List>()->genericIf("()", false); },
              refuses<OpNotSupportedException>("List"));
}

}  // namespace
}  // namespace Kiv
