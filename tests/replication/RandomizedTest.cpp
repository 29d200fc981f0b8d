// Every kind of change, between stalls, cut writes, resynchronizations and reconnections.
//
// Where the mirror may write, each end changes only its own share of the world (see Shares.h), and
// in some seeds the mirror publishes onward to a third end, which writes too. At every quiet point
// the ends agree, and no end has lost a write of its own to a copy from another.
//
// HWMORLEX_FIRST_SEED and HWMORLEX_SEEDS choose the seeds. Over the default seeds or more, every
// end must have changed every attribute that its share allows, of every type that the roots reach.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kiv/containers/PtrTrack.h>
#include <support/Cable.h>
#include <support/Records.h>
#include <support/Shares.h>
#include <support/World.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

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

/// By end, how often it changed each attribute.
using Writes = std::array<std::map<std::string, unsigned>, Shares::ends>;

/// End 0 publishes the roots to end 1, which in some seeds publishes them on to end 2.
class Trial {
 public:
  Trial(unsigned seed, Link::Access access)
      : access_(access),
        worlds_(access == Link::Access::readWrite && seed % 2 == 1 ? 3 : 2),
        hops_(worlds_.size() - 1) {
    churns_.emplace_back(worlds_[0], seed, seed % 4 == 0 ? 200 : 150'000);
    if (access == Link::Access::readOnly) return;
    for (unsigned end = 1; end < worlds_.size(); ++end) {
      churns_.emplace_back(worlds_[end], end == 1 ? ~seed : seed * 7919 + 1);
    }
    for (unsigned end = 0; end < churns_.size(); ++end) churns_[end].endIs(end);
  }

  void run() {
    churns_[0].change(static_cast<int>(below(150)));
    for (std::size_t hop = 0; hop < hops_.size(); ++hop) connect(hop);
    for (int round = 0; round < 4 && !testing::Test::HasFailure(); ++round) {
      for (unsigned events = below(60); events != 0; --events) happen();
      expectQuietPoint();
    }
  }

  /// What each end has written, and what its ledger saw change.
  void addWrites(Writes& written, Writes& seen) const {
    for (unsigned end = 0; end < churns_.size(); ++end) {
      if (Ledger const* const ledger = churns_[end].ledger()) {
        for (auto const& [attribute, count] : churns_[end].writes())
          written.at(end)[attribute] += count;
        for (auto const& [attribute, count] : ledger->writes()) seen.at(end)[attribute] += count;
      }
    }
  }

 private:
  /// Notes each root whose first transfer has reached the mirror whole.
  struct Arrivals : Link::Notifiee {
    std::set<std::string> whole;

    void onComplete(Kiv::String8 const& name) override {
      for (char const* root : World::rootNames) {
        if (name == root) whole.insert(root);
      }
    }
  };

  /// A cable from end `i` to end `i + 1`.
  struct Hop {
    std::optional<Cable> cable;
    std::vector<std::size_t> unmounted;
    Kiv::Ptr<Arrivals> arrivals;
  };

  unsigned below(unsigned limit) { return churns_[0].below(limit); }

  void connect(std::size_t i) {
    Hop& hop = hops_[i];
    hop.cable.emplace();
    hop.arrivals = Kiv::make<Arrivals>();
    hop.cable->b.link->notifieeIs(hop.arrivals);
    worlds_[i].publishOn(*hop.cable->a.link, access_);
    hop.unmounted = {0, 1, 2, 3};
    for (unsigned atOnce = below(2) == 0 ? 4 : 1; atOnce != 0; --atOnce) mountOne(i);
  }

  void mountOne(std::size_t i) {
    Hop& hop = hops_[i];
    if (hop.unmounted.empty()) return;
    auto const chosen = hop.unmounted.begin() + below(static_cast<unsigned>(hop.unmounted.size()));
    hop.cable->b.link->mirror(World::rootNames.at(*chosen), worlds_[i + 1].roots().at(*chosen));
    hop.unmounted.erase(chosen);
  }

  /// The roots that some link between end `end` and end 0 has not yet brought whole since it was
  /// made. A mirror's change to what the first copy of a root has not reached may be overwritten
  /// by that copy, so the end's ledger does not hold it to its changes there; the ends must agree
  /// all the same. What a link has brought once, a later copy never undoes, be it that of another
  /// root that reaches the same entity or that of a resynchronization.
  std::set<std::string> unbrought(unsigned end) const {
    std::set<std::string> roots;
    for (unsigned i = 0; i < end; ++i) {
      for (char const* root : World::rootNames) {
        if (!hops_[i].arrivals->whole.contains(root)) roots.insert(root);
      }
    }
    return roots;
  }

  void change(unsigned end, unsigned most) {
    int const times = 1 + static_cast<int>(churns_[end].below(most));
    std::set<std::string> const roots = unbrought(end);
    tell(std::string(1, Shares::letter(end)) + std::to_string(times) +
         (roots.empty() ? "" : "~" + std::to_string(roots.size())));
    if (Ledger* const ledger = churns_[end].ledger()) ledger->unbroughtIs(roots);
    churns_[end].change(times);
  }

  /// What happened since the last quiet point, for a failure there.
  void tell(std::string const& event) { story_ += " " + event; }
  static std::string hopName(std::size_t i) {
    return {Shares::letter(static_cast<unsigned>(i)), '>',
            Shares::letter(static_cast<unsigned>(i + 1))};
  }

  void happen() {
    unsigned const choice = below(100);
    std::size_t const i = below(static_cast<unsigned>(hops_.size()));
    Cable& cable = *hops_[i].cable;
    if (access_ == Link::Access::readWrite) {
      // Only a read-only mirror's bytes are looked at.
      cable.toA.clear();
      cable.toB.clear();
    }
    if (choice < 45) {
      change(below(static_cast<unsigned>(churns_.size())), 25);
    } else if (choice < 55) {
      tell("stall" + hopName(i));
      cable.a.pump();  // The mirror is stalled.
    } else if (choice < 90) {
      unsigned const most = below(3) == 0 ? 40 : 20'000;
      tell("cut" + hopName(i));
      for (unsigned steps = below(30); steps != 0; --steps) {
        cable.step(below(most), below(60));
      }
    } else if (choice < 95) {
      tell("mount" + hopName(i));
      mountOne(i);
    } else if (choice < 98) {
      // Either end sends all that it has again, and the other's changes may cross the copy.
      bool const byMirror = below(2) == 0;
      Plug& starter = byMirror ? cable.b : cable.a;
      tell("resync" + hopName(i) + (byMirror ? "<" : ">"));
      starter.link->resync();
      if (churns_.size() > 1 && below(2) == 0) {
        starter.pump();
        change(static_cast<unsigned>(i) + (byMirror ? 0 : 1), 50);
      }
    } else {
      tell("reconnect" + hopName(i));
      ++reconnections_;
      expectOpen(i);
      connect(i);
      // What was in flight towards the mirror and beyond is lost, and the new link brings them up
      // to date.
      for (std::size_t end = i + 1; end < churns_.size(); ++end) churns_[end].ledger()->forgive();
    }
  }

  void expectOpen(std::size_t i) {
    EXPECT_EQ(hops_[i].cable->a.link->error(), "") << "on the link from end " << i;
    EXPECT_EQ(hops_[i].cable->b.link->error(), "") << "on the link to end " << i + 1;
  }

  void settle() {
    for (int steps = 0;; ++steps) {
      bool moved = false;
      for (Hop& hop : hops_) moved |= hop.cable->step();
      if (!moved) return;
      if (steps > 1'000'000) throw std::runtime_error("the links never come to rest");
    }
  }

  void expectQuietPoint() {
    SCOPED_TRACE("after " + std::to_string(reconnections_) +
                 " reconnections, and since the last quiet point:" + std::exchange(story_, ""));
    for (std::size_t i = 0; i < hops_.size(); ++i) {
      while (!hops_[i].unmounted.empty()) mountOne(i);
    }
    settle();
    for (std::size_t i = 0; i < hops_.size(); ++i) {
      expectOpen(i);
      EXPECT_FALSE(hops_[i].cable->a.link->wantsWrite());
      EXPECT_FALSE(hops_[i].cable->b.link->wantsWrite());
      EXPECT_EQ(worlds_[i].differences(worlds_[i + 1]), "")
          << "between ends " << i << " and " << i + 1;
    }
    EXPECT_TRUE(access_ == Link::Access::readWrite || onlyAsks(hops_[0].cable->toA))
        << "the mirror wrote to its source";
    for (unsigned end = 0; end < churns_.size(); ++end) {
      if (Ledger* const ledger = churns_[end].ledger()) {
        EXPECT_EQ(ledger->undone(), "") << "end " << end << " lost writes of its own";
      }
    }
  }

  Link::Access access_;
  std::vector<World> worlds_;
  std::vector<Hop> hops_;
  std::vector<Churn> churns_;
  std::string story_;
  int reconnections_ = 0;
};

void runTrials(Link::Access access) {
  // Both take about a second.
  unsigned const defaultSeeds = access == Link::Access::readOnly ? 60 : 36;
  unsigned const first = setting("HWMORLEX_FIRST_SEED", 0);
  unsigned const seeds = setting("HWMORLEX_SEEDS", defaultSeeds);
  Writes written;
  Writes seen;
  Kiv::ptrifTrackOn_ = true;
  for (unsigned seed = first; seed < first + seeds && !testing::Test::HasFailure(); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    EXPECT_NO_THROW({
      Trial trial(seed, access);
      trial.run();
      trial.addWrites(written, seen);
    });
    EXPECT_EQ(Kiv::PtrTrack::ptrifs(), 0U) << "objects outlived both worlds and both links";
  }
  Kiv::ptrifTrackOn_ = false;

  if (access == Link::Access::readOnly || seeds < defaultSeeds || testing::Test::HasFailure()) {
    return;
  }
  for (unsigned end = 0; end < Shares::ends; ++end) {
    unsigned changes = 0;
    for (auto const& [attribute, kind] : Ledger::writable(end)) {
      EXPECT_NE(written.at(end)[attribute], 0U)
          << "end " << end << " never wrote " << attribute << ", " << kind;
      changes += seen.at(end)[attribute];
    }
    EXPECT_NE(changes, 0U) << "the ledger of end " << end << " saw nothing change";
  }
}

TEST(Randomized, MirrorEqualsSourceAtEveryQuietPoint) { runTrials(Link::Access::readOnly); }

TEST(Randomized, EndsAgreeAndKeepTheirOwnWritesWhenEachWritesItsShare) {
  runTrials(Link::Access::readWrite);
}

// Runs of the trials above that once found the ends apart, each for a fault mended since.
TEST(Randomized, EndsAgreeInTheRunsThatOnceFoundThemApart) {
  for (unsigned const seed :
       {291U, 2036U, 2164U, 2652U, 9203U, 9454U, 11177U, 11215U, 11217U, 16959U}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    EXPECT_NO_THROW({
      Trial trial(seed, Link::Access::readWrite);
      trial.run();
    });
  }
}

// The check of the trials above, apart from any link: another hand stands in for a copy.
TEST(Randomized, LedgerTellsOfEveryWriteThatSomeoneElseUndid) {
  using namespace Hardware::Morlex;
  using Port = Kiv::Ptr<QsfpPlusControllerConfig>;
  struct Case {
    char const* undoing;
    void (*undo)(World const& world, Port const& port);
    char const* told;
  };
  std::array const cases{
      Case{"a single attribute", [](auto&, Port const& port) { port->resetIs(0); },
           "config/qsfpPlusControllerConfig[Bport]: QsfpPlusControllerConfig::reset: this end "
           "left 1, and has 0"},
      Case{"a removal", [](auto&, Port const& port) { port->linkIs(4, "back"); },
           "QsfpPlusControllerConfig::link[4]: this end left nothing, and has a text of 4 bytes"},
      Case{"an addition", [](auto&, Port const& port) { port->linkDel(1); },
           "QsfpPlusControllerConfig::link[1]: this end left a text of 4 bytes, and has nothing"},
      Case{"a child",
           [](World const& world, Port const&) {
             world.config->qsfpPlusControllerConfigDel("Bport");
           },
           "config: CellConfig::qsfpPlusControllerConfig[Bport]: this end left <Bport>"},
      Case{"nothing of its own",
           [](World const& world, Port const& port) {
             port->linkIs(3, "other");
             world.config->sfpPlusControllerConfigIs("Aport");
             world.status->sfpPresentIs(true);
           },
           ""},
  };
  for (Case const& each : cases) {
    for (bool const beforeABatch : {false, true}) {
      SCOPED_TRACE(std::string(each.undoing) + (beforeABatch ? ", then a batch" : ""));
      World const world;
      Ledger ledger(world, 1);
      ledger.beforeChanges();
      Port const port = world.config->qsfpPlusControllerConfigIs("Bport");
      port->linkIs(4, "gone");
      ledger.afterChanges();
      ledger.beforeChanges();
      port->resetIs(1);
      port->linkIs(1, "mine");
      port->linkDel(4);
      ledger.afterChanges();
      EXPECT_EQ(ledger.writes().at("QsfpPlusControllerConfig::link"), 2U);
      EXPECT_EQ(ledger.undone(), "");

      each.undo(world, port);
      if (beforeABatch) {
        // One that puts back what was undone, which the ledger does not see as a change.
        ledger.beforeChanges();
        port->resetIs(1);
        ledger.afterChanges();
      }
      std::string const told = ledger.undone();
      EXPECT_THAT(told, testing::HasSubstr(each.told));
      EXPECT_EQ(told.empty(), *each.told == '\0');
      EXPECT_EQ(ledger.undone(), "") << "the values at the last quiet point count as the end's";

      each.undo(world, port);
      ledger.forgive();
      port->resetIs(1);
      EXPECT_EQ(ledger.undone(), "") << "the link that carried them was replaced";
    }
  }
}

}  // namespace
}  // namespace TestSupport
