/*
 * Checks how a generic wrapper holds, follows and watches its entity. The fixture wraps a port as
 * const and logs the changes that the wrapper relays, while the tests read the port's reactor list
 * and reference counts to see who is attached. They then move the wrapper, switch it off, mark it
 * for deletion, make it weak or drop it, and check what it still hears and can still read.
 */
#include <morlex/Morlex.h>
#include <support/Generic.h>
#include <support/Reactors.h>

namespace Hardware::Morlex {
namespace {

using namespace Support;
using namespace Kiv;
using testing::ElementsAre;

struct Wrapper : testing::Test {
  Wrapper() { record(wrapper, log); }

  /// Whom the entity's reactors act for, in their order.
  static std::vector<void const*> watchersOf(Ptr<SfpPlusControllerConfig> const& entity) {
    std::vector<void const*> watchers;
    for (auto* each = entity->notifieeList().head(); each;
         each = ObservedEntity::NotifieeList::next(*each)) {
      watchers.push_back(each->kivRawReactor());
    }
    return watchers;
  }

  // Increments, because writing the same value again would be silent, and empties the log so that
  // the next call judges its own change only.
  bool hearsAChange() {
    port->generationIdInc(1);
    return !take(log).empty();
  }

  // Declared first and so destroyed last, since the wrapper's callback writes into it.
  Log log;
  Ptr<SfpPlusControllerConfig> port = sfpPlusControllerConfigFactory("port");
  Wrapped wrapper = wrap(port, true);
};

TEST_F(Wrapper, HoldsItsEntityOnceAndWatchesItThroughAnAdapterOfItsOwn) {
  // One reference is the fixture's and one the wrapper's; the adapter in the reactor list adds
  // none.
  EXPECT_EQ(port->references(), 2U);
  EXPECT_EQ(wrapper->references(), 1U);
  EXPECT_FALSE(wrapper->isRegisteredNotifiee());
  EXPECT_EQ(wrapper->kiv_bitSet().word(), 0x4000000U);

  auto const clone = static_cast<GenericIf const&>(*wrapper).clone();
  EXPECT_TRUE(clone->isConst());
  EXPECT_THAT(watchersOf(port), ElementsAre(wrapper.get(), clone.get()));
  wrapper = nullptr;
  EXPECT_THAT(watchersOf(port), ElementsAre(clone.get()));
  EXPECT_EQ(port->references(), 2U);
}

TEST_F(Wrapper, YieldsItsEntityAsItsTypeOrABaseOfIt) {
  for (KivType const* type :
       {SfpPlusControllerConfig::_fwkType(), Entity::_fwkType(), PtrInterface::_fwkType()}) {
    EXPECT_EQ(wrapper->voidPtrIs(type), port.get());
  }
  EXPECT_THAT([&] { wrapper->voidPtrIs(SfpPlusControllerStatus::_fwkType()); },
              refuses<TypeException>("SfpPlusControllerConfig"));
}

TEST_F(Wrapper, FollowsToAnotherEntityAndTakesOneOfAnotherTypeAsNull) {
  auto const other = sfpPlusControllerConfigFactory("other");
  wrapper->notifierIs(other);
  EXPECT_EQ(port->references(), 1U);
  EXPECT_FALSE(hearsAChange());
  other->as0Is(1);
  EXPECT_THAT(take(log), ElementsAre("260"));

  auto const cell = cellConfigFactory("cell");
  // A cell does not fit a wrapper made for this type of port. The wrapper lets go of its former
  // entity and is left with none, as the released reference and the empty reactor list show.
  wrapper->notifierIs(cell);
  EXPECT_FALSE(wrapper->notifier());
  EXPECT_EQ(other->references(), 1U);
  EXPECT_TRUE(watchersOf(other).empty());
  EXPECT_THROW(run(wrapper, 260, opRead), TypeException);
  EXPECT_EQ(shown(wrapper->type()->genericIf_(cell.get(), false)), "null");
}

TEST_F(Wrapper, SwitchedOffItLeavesTheReactorsAndComesBackLast) {
  auto const second = wrap(port);
  wrapper->hasNotificationActiveIs(false);
  EXPECT_FALSE(hearsAChange());
  wrapper->hasNotificationActiveIs(true);
  EXPECT_TRUE(hearsAChange());
  // Switching off takes the adapter out of the list and switching on appends it, so the second
  // wrapper, attached later, now comes first.
  EXPECT_THAT(watchersOf(port), ElementsAre(second.get(), wrapper.get()));

  // This switches off the adapter itself, found at the tail, and the wrapper must report the
  // adapter's state.
  port->notifieeList().tail()->hasNotificationActiveIs(false);
  EXPECT_FALSE(wrapper->hasNotificationActive());
}

TEST_F(Wrapper, RevivedZombieHearsAgainButStillReadsAsSwitchedOff) {
  wrapper->kivDoZombieReactors(true);
  EXPECT_TRUE(wrapper->kivMarkedForDeletion());
  EXPECT_FALSE(hearsAChange());
  wrapper->kivDoZombieReactors(false);
  EXPECT_FALSE(wrapper->kivMarkedForDeletion());
  // Flag and delivery differ after a revival: changes are logged again while the flag still reads
  // false, so the flag alone does not tell that a wrapper is silent.
  EXPECT_FALSE(wrapper->hasNotificationActive());
  EXPECT_TRUE(hearsAChange());
}

TEST_F(Wrapper, AdapterThatOutlivesItRelaysNothing) {
  // This reference keeps the adapter alive without its wrapper, so that the calls below reach an
  // adapter that has nobody to relay to.
  Ptr<EntityReactor> const adapter = port->notifieeList().head();
  wrapper = nullptr;
  EXPECT_FALSE(adapter->kivReactor());
  static_cast<SfpPlusControllerConfig::NotifieeConst&>(*adapter).onAs0();
  adapter->onNotificationException(260);
  adapter->onZeroReferences();
  EXPECT_EQ(log, Log());
}

TEST_F(Wrapper, ZeroReferencesEventSwitchesOffOneThatHoldsItsEntityAndLeavesItThat) {
  port->zeroReferencesIs(true);
  // The event ends the notifications only. The counted reference stays, so the entity can still be
  // read and the wrapper switched on again.
  EXPECT_FALSE(wrapper->hasNotificationActive());
  EXPECT_EQ(wrapper->notifier(), port);
  EXPECT_EQ(port->references(), 2U);
  EXPECT_EQ(shown(run(wrapper, 260, opRead)), "0");
  wrapper->hasNotificationActiveIs(true);
  EXPECT_TRUE(hearsAChange());
}

TEST_F(Wrapper, WeakOneIsLeftWithoutAnEntityWhenThatDies) {
  wrapper->isWeakReferenceIs(true);
  // The weak wrapper is not counted, so this drops the last reference. The wrapper must notice and
  // refuse the read instead of using a pointer to a dead entity.
  port = nullptr;
  EXPECT_FALSE(wrapper->hasNotificationActive());
  EXPECT_THROW(run(wrapper, 260, opRead), TypeException);
}

}  // namespace
}  // namespace Hardware::Morlex
