/*
 * Pins down when a counted object dies and what may happen on the way. `Mortal` counts its deaths
 * and has two hooks, one for the moment its count reaches zero and one inside its destructor.
 * Through these the tests take references at awkward moments. Later tests cover counting across
 * threads, the census of living objects and the audit levels.
 */
#include <gtest/gtest.h>
#include <kiv/containers/PtrTrack.h>
#include <kiv/containers/ValidPtr.h>
#include <support/Raises.h>

#include <functional>
#include <thread>
#include <vector>

namespace Kiv {
namespace {

struct Mortal : PtrInterface {
  explicit Mortal(int& deathCount) : deaths(deathCount) {}
  ~Mortal() override {
    ++deaths;
    onDeath();
  }
  void zeroReferencesIs(bool /*zero*/) override { onZero(); }

  int& deaths;
  std::function<void()> onZero = [] {};
  std::function<void()> onDeath = [] {};
};

TEST(Ptr, LastReferenceReleasesWhateverTheFlags) {
  int deaths = 0;
  auto object = make<Mortal>(deaths);
  object->hasNotificationActiveIs(true);
  object->kivMarkedForDeletionIs(true);
  // Assigning the object already held must neither release it nor leave an extra reference.
  object.ptrAssign(object.get());
  EXPECT_EQ(object->references(), 1U);

  Ptr<PtrInterface> copy = object;
  object = nullptr;
  EXPECT_EQ(deaths, 0);
  copy = nullptr;
  EXPECT_EQ(deaths, 1);
}

TEST(Ptr, DyingObjectIsReleasedOnceDespiteTemporaryReferences) {
  int deaths = 0;
  int borrowings = 0;
  auto object = make<Mortal>(deaths);
  // Each hook takes the count from zero to one and back, which must not start a second release.
  // The raw pointer is captured because `object` is being cleared at that time.
  object->onZero = object->onDeath = [&, raw = object.get()] {
    ++borrowings;
    Ptr<Mortal> const temporary = raw;
  };
  object = nullptr;
  EXPECT_EQ(borrowings, 2);
  EXPECT_EQ(deaths, 1);
}

TEST(Ptr, ReferenceKeptFromTheZeroEventSavesTheObject) {
  int deaths = 0;
  Ptr<Mortal> saved;
  auto object = make<Mortal>(deaths);
  object->onZero = [&, raw = object.get()] { saved = raw; };
  object = nullptr;
  ASSERT_EQ(deaths, 0);

  // The old hook would store the object in `saved` again, and it would never die.
  saved->onZero = [] {};
  saved = nullptr;
  EXPECT_EQ(deaths, 1);
}

TEST(Ptr, AssignmentHoldsAndStoresTheNewObjectBeforeTheOldOneDies) {
  int deaths = 0;
  auto held = make<Mortal>(deaths);
  auto successor = make<Mortal>(deaths);
  Mortal* const raw = successor.get();
  // The old object's hook owns the only reference to the successor. `ptrAssign` must therefore
  // take its own reference first, and store it before the old object's destructor runs, where
  // `held` is compared.
  held->onDeath = [&, onlyHolder = std::move(successor)] { EXPECT_EQ(held, raw); };
  held.ptrAssign(raw);
  EXPECT_EQ(deaths, 1);
}

TEST(Ptr, ThreadSafeCountsLoseNoChange) {
  int deaths = 0;
  auto const object = make<Mortal>(deaths);
  VFPtrInterface::enableThreadSafePointers = true;
  {
    auto const churn = [&] {
      for (int i = 0; i < 200; ++i) std::vector<Ptr<Mortal>> const copies(1000, object);
    };
    // Three threads each make 200 rounds of 1000 copies: 600,000 increments and as many
    // decrements. The threads are joined at the end of this block, before the flag is cleared.
    std::jthread const a(churn), b(churn), c(churn);
  }
  VFPtrInterface::enableThreadSafePointers = false;
  ASSERT_EQ(deaths, 0);
  EXPECT_EQ(object->references(), 1U);
}

TEST(Ptr, ThreadSafeCountsStillReleaseTheLastReference) {
  int deaths = 0;
  VFPtrInterface::enableThreadSafePointers = true;
  auto object = make<Mortal>(deaths);
  object->referencesInc();
  EXPECT_EQ(object->referencesDec(), 1U);
  EXPECT_EQ(deaths, 0);
  object = nullptr;
  VFPtrInterface::enableThreadSafePointers = false;
  EXPECT_EQ(deaths, 1);
}

TEST(Ptr, CensusCountsTheLivingButNotTheLeakedOnPurpose) {
  int deaths = 0;
  // Switched on before the objects are made, so that both are counted.
  ptrifTrackOn_ = true;
  auto const leaked = make<Mortal>(deaths);
  auto other = make<Mortal>(deaths);
  EXPECT_EQ(PtrTrack::ptrifs(), 2U);
  leaked->referencesLeak();
  other = nullptr;
  EXPECT_EQ(PtrTrack::ptrifs(), 0U);
  ptrifTrackOn_ = false;
  // The leak had added a reference. Giving it back leaves one, held by `leaked`, which then frees
  // the object as usual.
  EXPECT_EQ(leaked->referencesDec(), 1U);
}

TEST(Ptr, NegativeAuditLevelAuditsNothing) {
  struct Faulty : PtrInterface {
    unsigned kivAuditErrors(unsigned /*level*/) const override { return 3; }
  };
  EXPECT_EQ(make<Faulty>()->auditErrors(0x7fffffff), 3U);
  // 0x80000000 is negative when read as a signed 32-bit number, while 0x7fffffff above is the
  // largest positive level.
  EXPECT_EQ(make<Faulty>()->auditErrors(0x80000000), 0U);
}

TEST(ValidPtr, RefusesNull) {
  EXPECT_THAT([] { ValidPtr<Mortal>{Ptr<Mortal>()}; },
              Support::raises<RangeException>("null ValidPtr"));
}

}  // namespace
}  // namespace Kiv
