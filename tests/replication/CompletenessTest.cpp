// A mirror tells when the whole of what its peer publishes has arrived.
#include <gmock/gmock.h>

#include <functional>

#include "MirroredWorld.h"

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;
using testing::Each;
using testing::ElementsAre;

/// Calls `seen` from inside the round in which a mirror becomes complete.
struct Witness : Link::Notifiee {
  explicit Witness(std::function<void(std::string const&)> call) : seen(std::move(call)) {}
  void onComplete(Kiv::String8 const& name) override { seen(name.str()); }
  std::function<void(std::string const&)> seen;
};

class Completeness : public MirroredWorld {
 protected:
  Completeness() {
    // Enough that a transfer takes many rounds of small socket buffers and a small output.
    for (unsigned i = 0; i < 600; ++i) {
      auto const port = source.config->qsfpPlusControllerConfigIs("port" + std::to_string(i));
      port->generationIdIs(i);
      port->linkIs(1, std::string(200, 'a' + static_cast<char>(i % 26)));
      source.allConfig->qsfpPlusControllerConfigIs(port);
      auto const group = source.status->pymGroupControllerStatusIs("group" + std::to_string(i));
      group->pymControllerStatusIs("member")->id0Is(1);
    }
  }

  /// Plugs in a new cable, and counts the rounds until every mirror is complete.
  int connectAndCountRounds() {
    plugIn();
    mirror.mirrorOn(*cable->b.link);
    cable->b.link->notifieeIs(witness);
    return roundsUntilComplete();
  }

  int roundsUntilComplete() {
    int rounds = 0;
    while (!allComplete()) {
      // Little at a time, so that each end sees the other's records in many pieces.
      if (!cable->step(8192, 8192)) ADD_FAILURE() << "the links came to rest first";
      if (++rounds > 100'000) throw std::runtime_error("never complete");
    }
    return rounds;
  }

  bool allComplete() const {
    return std::ranges::all_of(World::rootNames,
                               [&](char const* name) { return cable->b.link->isComplete(name); });
  }

  /// At each completion: the name, and how the mirror then differed from the source.
  std::vector<std::string> completions;
  std::vector<std::size_t> carriedAtCompletion;
  Kiv::Ptr<Witness> const witness = Kiv::make<Witness>([this](std::string const& name) {
    if (name == "ballast") return;  // The fixture's own, and no part of the world.
    completions.push_back(name + ": " + source.differences(mirror));
    carriedAtCompletion.push_back(cable->toB.size());
  });
};

TEST_F(Completeness, ComesWhenTheFirstTransferHasArrivedWholeOntoAStaleMirror) {
  // What the mirror has from before must be gone by then.
  mirror.config->qsfpPlusControllerConfigIs("stale")->resetIs(1);
  mirror.config->qsfpPlusControllerConfigIs("port3")->linkIs(7, "stale");

  EXPECT_GT(connectAndCountRounds(), 50);
  EXPECT_THAT(completions,
              testing::UnorderedElementsAre("config: ", "status: ", "allConfig: ", "allStatus: "));
  settle();
  EXPECT_EQ(completions.size(), 4U);
}

// A root that the host writes while the output is full owes a flow-out of its own, and may still
// owe it when the last of the transfer has gone out. It is complete once that has gone too. Every
// moment of the transfer is tried for the write.
TEST_F(Completeness, ComesAlsoForARootThatStillOwesAWriteWhenTheTransferEnds) {
  for (int writeAt = 0;; ++writeAt) {
    SCOPED_TRACE("written in round " + std::to_string(writeAt));
    plugIn();
    mirror.mirrorOn(*cable->b.link);
    bool wrote = false;
    for (int round = 0; !allComplete() && round < 10'000; ++round) {
      if (round == writeAt) {
        stall();
        source.status->sfpPresentIs(!source.status->sfpPresent());
        wrote = true;
      }
      cable->step(8192, 8192);
    }
    EXPECT_TRUE(allComplete());
    settle();
    EXPECT_EQ(source.differences(mirror), "");
    if (!wrote) break;
  }
}

TEST_F(Completeness, GoesAndComesBackWithEachResynchronization) {
  connectAndCountRounds();
  settle();
  completions.clear();
  carriedAtCompletion.clear();
  cable->toB.clear();

  cable->a.link->resync();
  cable->step();
  EXPECT_FALSE(cable->b.link->isComplete("config"));
  EXPECT_GT(roundsUntilComplete(), 50);
  EXPECT_THAT(completions, Each(testing::EndsWith(": ")));
  EXPECT_EQ(completions.size(), 4U);

  // Nothing of the resynchronization came after the last of them.
  std::size_t const carried = cable->toB.size();
  settle();
  EXPECT_EQ(cable->toB.size(), carried);
  EXPECT_EQ(carriedAtCompletion.size(), 4U);
}

TEST_F(Completeness, IsAskedOnlyOfAMirror) {
  plugIn();
  EXPECT_THROW(cable->b.link->isComplete("config"), Kiv::RangeException);
  mirror.mirrorOn(*cable->b.link);
  EXPECT_FALSE(cable->b.link->isComplete("config"));
  cable->b.link->notifieeIs(witness);
  cable->b.link->notifieeDel(witness);
  settle();
  EXPECT_TRUE(cable->b.link->isComplete("config"));
  EXPECT_THAT(completions, ElementsAre());
}

}  // namespace
}  // namespace TestSupport
