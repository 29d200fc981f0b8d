// Every kind of change, between stalls, cut writes, resynchronizations and reconnections.
//
// HWMORLEX_FIRST_SEED and HWMORLEX_SEEDS choose the seeds.
#include <gtest/gtest.h>
#include <kiv/containers/PtrTrack.h>
#include <support/Cable.h>
#include <support/Records.h>
#include <support/World.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace TestSupport {
namespace {

unsigned setting(char const* name, unsigned otherwise) {
  char const* const text = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  return text ? static_cast<unsigned>(std::stoul(text)) : otherwise;
}

/// Whether `bytes` hold nothing but a greeting and mount requests.
bool onlyAsks(std::string_view bytes) {
  return std::ranges::all_of(records(bytes), [](Record const& each) {
    return each.id == 1 && (each.attribute == 128 || each.attribute == 129);
  });
}

/// The share of the mirror when both ends write. Entities that it makes are not referred to, since
/// a reference that crosses with the death of its target closes the link.
bool mirrorWrites(std::string const& attribute) {
  constexpr std::array endings{"::link",
                               "::operationalMode",
                               "::reset",
                               "::as0",
                               "::sfpPresent",
                               "::id0",
                               "::programmableGpoPins",
                               "::parameters",
                               "CellStatus::mboControllerStatus"};
  return std::ranges::any_of(endings,
                             [&](char const* ending) { return attribute.ends_with(ending); });
}

class Trial {
 public:
  Trial(unsigned seed, Link::Access access)
      : access_(access),
        churn_(source_, seed, seed % 4 == 0 ? 200 : 150'000),
        mirrorChurn_(mirror_, ~seed) {
    if (access == Link::Access::readOnly) return;
    churn_.mayChangeIs([](std::string const& attribute) {
      return !mirrorWrites(attribute) && attribute != "AllStatusDir::mboControllerStatus";
    });
    mirrorChurn_.mayChangeIs(mirrorWrites);
  }

  void run() {
    churn_.change(static_cast<int>(churn_.below(150)));
    connect();
    for (int round = 0; round < 4 && !testing::Test::HasFailure(); ++round) {
      for (unsigned events = churn_.below(60); events != 0; --events) happen();
      expectQuietPoint();
    }
  }

 private:
  void connect() {
    cable_.emplace();
    source_.publishOn(*cable_->a.link, access_);
    unmounted_ = {0, 1, 2, 3};
    for (unsigned atOnce = churn_.below(2) == 0 ? 4 : 1; atOnce != 0; --atOnce) mountOne();
  }

  void mountOne() {
    if (unmounted_.empty()) return;
    auto const chosen = unmounted_.begin() + churn_.below(static_cast<unsigned>(unmounted_.size()));
    cable_->b.link->mirror(World::rootNames.at(*chosen), mirror_.roots().at(*chosen));
    unmounted_.erase(chosen);
  }

  void happen() {
    unsigned const choice = churn_.below(100);
    if (choice < 45) {
      churn_.change(1 + static_cast<int>(churn_.below(25)));
      if (access_ == Link::Access::readWrite)
        mirrorChurn_.change(static_cast<int>(churn_.below(50)));
    } else if (choice < 55) {
      cable_->a.pump();  // The peer is stalled.
    } else if (choice < 90) {
      unsigned const most = churn_.below(3) == 0 ? 40 : 20'000;
      for (unsigned steps = churn_.below(30); steps != 0; --steps) {
        cable_->step(churn_.below(most), churn_.below(60));
      }
    } else if (choice < 95) {
      mountOne();
    } else if (choice < 98) {
      cable_->a.link->resync();
    } else {
      expectOpen();
      connect();
    }
  }

  void expectOpen() {
    EXPECT_EQ(cable_->a.link->error(), "");
    EXPECT_EQ(cable_->b.link->error(), "");
  }

  void expectQuietPoint() {
    while (!unmounted_.empty()) mountOne();
    cable_->settle();
    expectOpen();
    EXPECT_FALSE(cable_->a.link->wantsWrite());
    EXPECT_FALSE(cable_->b.link->wantsWrite());
    EXPECT_TRUE(access_ == Link::Access::readWrite || onlyAsks(cable_->toA))
        << "the mirror wrote to its source";
    EXPECT_EQ(source_.differences(mirror_), "");
  }

  Link::Access access_;
  World source_;
  World mirror_;
  Churn churn_;
  Churn mirrorChurn_;
  std::optional<Cable> cable_;
  std::vector<std::size_t> unmounted_;
};

void runTrials(Link::Access access) {
  unsigned const first = setting("HWMORLEX_FIRST_SEED", 0);
  unsigned const end = first + setting("HWMORLEX_SEEDS", 60);
  Kiv::ptrifTrackOn_ = true;
  for (unsigned seed = first; seed < end && !testing::Test::HasFailure(); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    EXPECT_NO_THROW(Trial(seed, access).run());
    EXPECT_EQ(Kiv::PtrTrack::ptrifs(), 0U) << "objects outlived both worlds and both links";
  }
  Kiv::ptrifTrackOn_ = false;
}

TEST(Randomized, MirrorEqualsSourceAtEveryQuietPoint) { runTrials(Link::Access::readOnly); }

TEST(Randomized, EndsAgreeWhenEachWritesItsOwnAttributes) { runTrials(Link::Access::readWrite); }

}  // namespace
}  // namespace TestSupport
