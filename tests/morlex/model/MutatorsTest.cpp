/*
 * Pins down what has already happened inside a port's mutator by the time its hook runs: the value
 * is stored and counted, and a replaced referent has died. A watcher is attached whose three hooks
 * call one supplied action, so a test can look at the port, or write to it again, in the middle of
 * a mutation. The factories are checked on their own.
 */
#include <gtest/gtest.h>
#include <morlex/Morlex.h>
#include <support/Reactors.h>
#include <support/Smbus.h>

#include <functional>

namespace Hardware::Morlex {
namespace {

using Support::attach;
using Support::Log;

struct PortWatcher : SfpPlusControllerConfig::Notifiee {
  explicit PortWatcher(std::function<void()> action) : act(std::move(action)) {}
  void onOmekDesc() override { act(); }
  void onOperationalMode() override { act(); }
  void onGenerationId() override { act(); }
  std::function<void()> act;
};

struct Mourner : SmbusOmek::OmekDesc::Notifiee {
  explicit Mourner(std::function<void()> action) : act(std::move(action)) {
    // A counted reference held by this reactor would keep the descriptor alive, and the event it
    // waits for could not come.
    isWeakReferenceIs(true);
  }
  void onZeroReferences() override { act(); }
  std::function<void()> act;
};

TEST(Factories, EachCallBuildsANewUnownedEntityOfThatName) {
  auto const check = []<class T>(Kiv::Ptr<T> (*factory)(Kiv::Name)) {
    auto const entity = factory("name");
    EXPECT_EQ(entity->fullName(), "name");
    // The one reference is the local pointer's, so the factory has kept none.
    EXPECT_EQ(entity->references(), 1U);
    EXPECT_EQ(entity->parentAttrId(), 0x88);
    // The first entity is still held here, so its address cannot be reused and a different pointer
    // proves a second object.
    EXPECT_NE(factory("name"), entity);
  };
  check.operator()<AllConfigDir>(allConfigDirFactory);
  check.operator()<AllStatusDir>(allStatusDirFactory);
  check.operator()<CellConfig>(cellConfigFactory);
  check.operator()<CellStatus>(cellStatusFactory);
  check.operator()<SfpPlusControllerConfig>(sfpPlusControllerConfigFactory);
  check.operator()<PymGroupControllerStatus>(pymGroupControllerStatusFactory);
}

TEST(Mutators, ModeThatNamesNoEnumeratorIsStored) {
  static_assert(modeNormal == 0 && modeDiagnostic == 1);
  auto const port = sfpPlusControllerConfigFactory("port");
  std::vector<unsigned> seen;
  auto const watcher = attach<PortWatcher>(port, [&] { seen.push_back(port->operationalMode()); });
  port->operationalModeIs(OperationalMode{0xffffffff});
  EXPECT_EQ(port->operationalMode(), 0xffffffff);
  EXPECT_EQ(seen, std::vector{0xffffffffU}) << "the reactors must be told, once";
  EXPECT_EQ(port->mutationCount(), 1U);
}

TEST(Mutators, HookFindsTheChangeStoredAndCounted) {
  auto const port = sfpPlusControllerConfigFactory("port");
  std::vector<unsigned> seen;
  // The assignment replaces the vector, so {9, 1} shows that value and count were both up to date
  // when the hook ran.
  auto const update = [&] { seen = {port->generationId(), port->mutationCount()}; };
  auto const watcher = attach<PortWatcher>(port, update);
  port->generationIdIs(9);
  EXPECT_EQ(seen, (std::vector{9U, 1U}));
}

TEST(Mutators, IncReturnsItsOwnSumThoughAHookChangesTheValue) {
  auto const port = sfpPlusControllerConfigFactory("port");
  // The hook's own write calls the hook again, but the second write of 100 changes nothing and
  // ends the recursion. The increment must still return 0 + 2, not what it would read back
  // afterwards.
  auto const watcher = attach<PortWatcher>(port, [&] { port->generationIdIs(100); });
  EXPECT_EQ(port->generationIdInc(2), 2U);
  EXPECT_EQ(port->generationId(), 100U);
}

TEST(Mutators, OldReferentDiesBeforeTheHookAndMayTakeTheEntityWithIt) {
  Log log;
  auto port = sfpPlusControllerConfigFactory("port");
  port->omekDescIs(Support::makeDescriptor("old"));
  auto const watcher = attach<PortWatcher>(port, [&] { log.push_back("hook"); });
  // The watcher must not hold the port, because the mourner gives up the last counted reference to
  // it while the mutator is still running.
  watcher->isWeakReferenceIs(true);
  auto const mourner = attach<Mourner>(port->omekDesc(), [&] {
    log.push_back("death");
    port = nullptr;
  });

  // The port must last until its hook has run and be gone after the call, which leaves the weak
  // watcher without a notifier.
  port->omekDescIs(nullptr);
  EXPECT_EQ(log, (Log{"death", "hook"}));
  EXPECT_FALSE(watcher->notifier());
}

}  // namespace
}  // namespace Hardware::Morlex
