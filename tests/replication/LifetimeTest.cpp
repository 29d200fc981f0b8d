// Links and entities may go in any order, and at any moment. Most of this is for the sanitizers.
#include <gtest/gtest.h>
#include <kiv/containers/PtrTrack.h>
#include <kiv/log/EntityAdapter.h>
#include <morlex/Morlex.h>
#include <support/Cable.h>
#include <support/Reactors.h>
#include <support/Smbus.h>

#include <algorithm>
#include <functional>
#include <numeric>

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;
using Kiv::Ptr;
using Port = SfpPlusControllerConfig;

// Builds a small mirrored scene and takes it apart from outside or from within a reactor, while
// the fixture checks that no counted object is left. Hooks is that reactor: it empties its slot
// before it runs the action, so a change made by the action does not run it again. `Scene::end`
// performs one numbered ending, and `forEveryOrder` supplies the orders of those numbers. Scenes
// must be gone before TearDown, which expects a count of zero.
struct Hooks : Port::Notifiee {
  void onGenerationId() override {
    if (auto const action = std::exchange(onChange, nullptr)) action();
  }
  void onZeroReferences() override {
    if (auto const action = std::exchange(onDeath, nullptr)) action();
  }

  std::function<void()> onChange, onDeath;
};

/// Keeps nothing alive.
Ptr<Hooks> watch(Ptr<Port> const& port) {
  auto hooks = Support::attach<Hooks>(port);
  // A strong reference would keep the count above zero, and `onDeath` would never run.
  hooks->isWeakReferenceIs(true);
  return hooks;
}

/// A mirrored cell with a port that refers to an orphan, which refers to another.
struct Scene {
  static constexpr std::size_t endings = 5;

  Scene() {
    port->omekDescIs(Support::makeDescriptor("d", Kiv::make<Hardware::SmbusDevice>("v")));
    cable.a.link->publish("cell", source, Link::Access::readWrite);
    cable.b.link->mirror("cell", mirror);
    cable.settle();
    mirroredPort = mirror->sfpPlusControllerConfig("p");
  }

  void end(std::size_t which) {
    switch (which) {
      case 0:
        return cable.a.link.reset();
      case 1:
        return cable.b.link.reset();
      case 2:
        source = nullptr;
        return;
      case 3:
        mirror = nullptr;
        mirroredPort = nullptr;
        return;
      default:
        // Ending 2 may have let go of the cell already.
        if (source) source->sfpPlusControllerConfigDel("p");
        port = nullptr;
    }
  }

  Ptr<CellConfig> source = cellConfigFactory("cell");
  Ptr<CellConfig> mirror = cellConfigFactory("cell");
  Ptr<Port> port = source->sfpPlusControllerConfigIs("p");
  Ptr<Port> mirroredPort;
  // Declared last and so destroyed first: links that still stand go before the scene lets go of
  // its entities.
  Cable cable;
};

class Lifetime : public testing::Test {
 protected:
  void SetUp() override { Kiv::ptrifTrackOn_ = true; }
  void TearDown() override {
    EXPECT_EQ(Kiv::PtrTrack::ptrifs(), 0U);
    Kiv::ptrifTrackOn_ = false;
  }

  // Runs 5! = 120 orders, from 0 1 2 3 4 to 4 3 2 1 0. It must start sorted, as `found` turns
  // false only on the wrap back to that order.
  static void forEveryOrder(auto const& run) {
    std::array<std::size_t, Scene::endings> order{};
    std::iota(order.begin(), order.end(), 0);
    do {
      run(order);
    } while (std::ranges::next_permutation(order).found);
  }
};

TEST_F(Lifetime, LinksAndEntitiesEndInAnyOrderWithFlowOutsPending) {
  forEveryOrder([](auto const& order) {
    for (bool const pumps : {false, true}) {
      Scene scene;
      scene.cable.a.link->resync();
      for (std::size_t const which : order) {
        // Gives each ending a fresh change to meet, which stays unsent where nothing pumps. Ending
        // 4 clears `port`.
        if (scene.port) scene.port->generationIdIs(scene.port->generationId() + 1);
        scene.end(which);
        if (pumps) scene.cable.settle();
      }
    }
  });
}

TEST_F(Lifetime, ReactorAtEitherEndMayEndEverythingInAnyOrder) {
  forEveryOrder([](auto const& order) {
    for (bool const atMirror : {false, true}) {
      Scene scene;
      auto const hooks = watch(atMirror ? scene.mirroredPort : scene.port);
      hooks->onChange = [&] {
        for (std::size_t const which : order) scene.end(which);
      };
      scene.port->generationIdIs(1);
      // With the hook at the source, the first write has already run every ending and cleared
      // `port`. At the mirror nothing has run yet, and this change follows the first.
      if (scene.port) scene.port->generationIdIs(2);
      scene.cable.settle();
      EXPECT_FALSE(scene.cable.a.link);
    }
  });
}

TEST_F(Lifetime, LinkDestroyedByAReactorAppliesNoFurtherRecord) {
  Scene scene;
  auto const hooks = watch(scene.mirroredPort);
  hooks->onChange = [&] {
    // A pump from within a pump must report no progress, and so cannot apply the record with 2
    // early.
    EXPECT_FALSE(scene.cable.b.link->pump());
    scene.cable.b.link.reset();
  };
  scene.port->generationIdIs(1);
  scene.port->generationIdIs(2);
  scene.cable.settle();
  EXPECT_EQ(scene.mirroredPort->generationId(), 1U);
  // The host's reactor, and the fallen link's adapter, which notes changes for the next link.
  EXPECT_EQ(scene.mirroredPort->notifieeList().count(), 2U);
  ASSERT_TRUE(scene.mirroredPort->firstStreamAdapter());
  EXPECT_TRUE(scene.mirroredPort->firstStreamAdapter()->has(Kiv::StreamAdapter::dormant));
}

TEST_F(Lifetime, DeathOfAnEntityMayDestroyTheLinkThatLetGoOfIt) {
  for (bool const byRelease : {false, true}) {
    Scene scene;
    auto const hooks = watch(std::exchange(scene.mirroredPort, nullptr));
    hooks->onDeath = [&] { scene.cable.b.link.reset(); };
    scene.mirror = nullptr;
    // The scene no longer holds the mirrored port, so it dies when the link lets go, on the
    // source's removal or on hanging up. `onDeath` then destroys that very link.
    byRelease ? scene.end(4) : scene.cable.b.hangUp();
    scene.cable.settle();
    EXPECT_FALSE(scene.cable.b.link);
  }
}

TEST_F(Lifetime, LinkHoldsItsRootsAndTheReceiverWhatWasAnnouncedUntilItsRelease) {
  Scene scene;
  auto descriptor = scene.port->omekDesc();
  auto const mirrored = scene.mirroredPort->omekDesc();
  scene.source = nullptr;
  scene.port->omekDescIs(nullptr);
  descriptor->busIdIs(Hardware::SmbusId(99));
  scene.cable.settle();
  EXPECT_TRUE(scene.port->parent());
  EXPECT_EQ(mirrored->busId().value(), 99);
  // One is `mirrored`, the other the receiver's, kept although no port refers to the descriptor
  // now. Dropping the source's descriptor brings the release, which leaves 1.
  EXPECT_EQ(mirrored->references(), 2U);

  descriptor = nullptr;
  scene.cable.settle();
  EXPECT_EQ(mirrored->references(), 1U);
  scene.cable.a.link.reset();
  // The link held the last reference to the cell, so the port loses its parent.
  EXPECT_FALSE(scene.port->parent());
}

}  // namespace
}  // namespace TestSupport
