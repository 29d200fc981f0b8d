// Every kind of change, between stalls, cut writes, resynchronizations and reconnections.
//
// End 0 publishes the roots to end 1. Where the mirror may write, end 1 publishes them on to end 2
// in some seeds, or end 0 publishes them to three mirrors in a star, and every end writes anything
// that it can reach, often where another end writes at the same time. At every quiet point the ends
// agree, no write is lost unless one made without sight of it came over it (see History.h), and the
// links came to rest without a storm of records. Nothing is forgiven across a reconnection: what an
// end wrote before or while its link was replaced reaches the others all the same.
//
// HWMORLEX_FIRST_SEED and HWMORLEX_SEEDS choose the seeds. Over the default seeds or more, every
// end must have written every attribute of every type that the roots reach, and some writes must
// have crossed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kiv/containers/PtrTrack.h>
#include <kiv/log/Nonces.h>
#include <support/Cable.h>
#include <support/History.h>
#include <support/Records.h>
#include <support/Smbus.h>
#include <support/World.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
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

/// Counts the records of a stream of bytes that arrives in pieces cut anywhere.
class RecordCount {
 public:
  /// The records that `bytes` complete.
  std::size_t add(std::string_view bytes) {
    std::size_t complete = 0;
    while (!bytes.empty()) {
      if (length_.size() < 4) {
        length_ += bytes.front();
        bytes.remove_prefix(1);
        if (length_.size() == 4) left_ = numberAt(length_, 0, 4);
      } else {
        std::size_t const taken = std::min<std::size_t>(left_, bytes.size());
        bytes.remove_prefix(taken);
        left_ -= taken;
      }
      if (length_.size() == 4 && left_ == 0) {
        ++complete;
        length_.clear();
      }
    }
    return complete;
  }

 private:
  std::string length_;
  std::uint64_t left_ = 0;
};

/// What a run of trials did, for the checks that need many seeds.
struct Tally {
  /// By end, how often its churn wrote each attribute, and how often the history saw it changed.
  std::vector<std::map<std::string, unsigned>> written;
  std::vector<std::map<std::string, unsigned>> changed;
  std::size_t crossed = 0;
};

struct Plan {
  Link::Access access = Link::Access::readWrite;
  /// Else only end 0 writes.
  bool everyEndWrites = true;
  /// End 0 publishes to three mirrors that may write, each on a link of its own. Else the ends
  /// stand in a chain.
  bool isStar = false;
  bool reconnects = true;
  /// Else the history only keeps its books, and the trial asks no more than that the ends agree
  /// and come to rest.
  bool judgesLost = true;
};

/// The links made while it stands take their nonces from `seed`: the nonces choose which end takes
/// the upper ids and whose announcement stands where two cross, and a seed names one run.
class SeededNonces {
 public:
  explicit SeededNonces(unsigned seed) {
    Kiv::NboAttrLog::nonceSourceIs(
        [numbers = std::mt19937_64(seed)]() mutable { return numbers(); });
  }
  SeededNonces(SeededNonces const&) = delete;
  SeededNonces& operator=(SeededNonces const&) = delete;
  ~SeededNonces() { Kiv::NboAttrLog::nonceSourceIs({}); }
};

/// End 0 publishes the roots to end 1, which in some seeds publishes them on to end 2; or end 0
/// publishes them to ends 1, 2 and 3.
class Trial {
 public:
  Trial(unsigned seed, Plan plan)
      : nonces_(seed),
        plan_(plan),
        access_(plan.access),
        worlds_(endsOf(seed, plan)),
        hops_(worlds_.size() - 1) {
    for (unsigned i = 0; i < hops_.size(); ++i) {
      hops_[i].publisher = plan.isStar ? 0 : i;
      hops_[i].mirror = i + 1;
    }
    churns_.emplace_back(worlds_[0], seed, seed % 4 == 0 ? 200 : 150'000);
    if (access_ == Link::Access::readOnly) return;
    for (unsigned end = 1; end < worlds_.size(); ++end) {
      churns_.emplace_back(worlds_[end], end == 1 ? ~seed : seed * 7919 + end - 1);
    }
    std::vector<History::Hop> joins;
    for (Hop const& hop : hops_) joins.push_back({hop.publisher, hop.mirror});
    history_.emplace(worlds_, joins);
    for (unsigned end = 0; end < churns_.size(); ++end) {
      // Each write of a change apart costs a survey of the world for each, and only the judgement
      // of lost writes needs it.
      churns_[end].writeFor(*history_, end, plan.everyEndWrites,
                            plan.everyEndWrites && plan.judgesLost);
    }
  }

  void run() {
    if (history_) history_->eventIs("the first changes");
    churns_[0].change(static_cast<int>(below(150)));
    for (std::size_t hop = 0; hop < hops_.size(); ++hop) connect(hop);
    // A host writes to a mirror only once its first transfer is in: before that, the mirror is
    // stale, and the transfer brings it up to date. After a reconnection what it writes counts.
    if (history_) firstTransfers();
    for (int round = 0; round < 4 && !testing::Test::HasFailure(); ++round) {
      for (unsigned events = below(60); events != 0; --events) {
        // Only the links change other ends than the one that writes.
        if (happen()) lookEverywhere();
      }
      expectQuietPoint();
    }
  }

  /// A digest of every byte that the links carried each way, in order, where the trial keeps a
  /// history.
  std::uint64_t bytesCarried() const { return bytesCarried_; }

  void addTo(Tally& tally) const {
    if (!history_) return;
    tally.written.resize(std::max(tally.written.size(), churns_.size()));
    tally.changed.resize(std::max(tally.changed.size(), churns_.size()));
    for (unsigned end = 0; end < churns_.size(); ++end) {
      for (auto const& [attribute, count] : churns_[end].writes())
        tally.written.at(end)[attribute] += count;
      for (auto const& [attribute, count] : history_->writes().at(end))
        tally.changed.at(end)[attribute] += count;
    }
    tally.crossed += history_->crossed();
  }

 private:
  /// A cable from the end that publishes on it to the one that mirrors there, and the records that
  /// it has carried each way.
  struct Hop {
    unsigned publisher = 0;
    unsigned mirror = 0;
    std::optional<Cable> cable;
    std::vector<std::size_t> unmounted;
    RecordCount toB;
    RecordCount toA;
  };

  static std::size_t endsOf(unsigned seed, Plan const& plan) {
    if (plan.access != Link::Access::readWrite) return 2;
    if (plan.isStar) return 4;
    return seed % 2 == 1 ? 3 : 2;
  }

  unsigned below(unsigned limit) { return churns_[0].below(limit); }

  void firstTransfers() {
    for (std::size_t i = 0; i < hops_.size(); ++i) {
      while (!hops_[i].unmounted.empty()) mountOne(i);
    }
    settle();
    for (unsigned end = 0; end < worlds_.size(); ++end) history_->look(end);
    std::string const verdict = history_->verdict();
    EXPECT_TRUE(!plan_.judgesLost || verdict.empty()) << verdict << "after the first transfers";
  }

  void connect(std::size_t i) {
    Hop& hop = hops_[i];
    if (hop.cable && history_) fingerprint(hop);
    hop.cable.emplace();
    hop.toB = {};
    hop.toA = {};
    worlds_[hop.publisher].publishOn(*hop.cable->a.link, access_);
    hop.unmounted = {0, 1, 2, 3};
    for (unsigned atOnce = below(2) == 0 ? 4 : 1; atOnce != 0; --atOnce) mountOne(i);
  }

  void mountOne(std::size_t i) {
    Hop& hop = hops_[i];
    if (hop.unmounted.empty()) return;
    auto const chosen = hop.unmounted.begin() + below(static_cast<unsigned>(hop.unmounted.size()));
    hop.cable->b.link->mirror(World::rootNames.at(*chosen),
                              worlds_[hop.mirror].roots().at(*chosen));
    hop.unmounted.erase(chosen);
    ++copies_;
  }

  void change(unsigned end, unsigned most) {
    if (!plan_.everyEndWrites) end = 0;
    int const times = 1 + static_cast<int>(churns_[end].below(most));
    tell(std::string(1, History::letter(end)) + std::to_string(times));
    churns_[end].change(times);
  }

  /// What happened since the last quiet point, for a failure there. The history names each write
  /// by the event that made it.
  void tell(std::string const& event) {
    std::string const numbered = std::to_string(++events_) + "." + event;
    story_ += " " + numbered;
    if (history_) history_->eventIs(numbered);
  }
  std::string hopName(std::size_t i) const {
    return {History::letter(hops_[i].publisher), '>', History::letter(hops_[i].mirror)};
  }

  /// Whether a link may have moved.
  bool happen() {
    unsigned const choice = below(100);
    std::size_t const i = below(static_cast<unsigned>(hops_.size()));
    Cable& cable = *hops_[i].cable;
    if (choice < 45) {
      change(below(static_cast<unsigned>(churns_.size())), 25);
      return false;
    }
    if (choice < 55) {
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
      ++copies_;
      if (churns_.size() > 1 && below(2) == 0) {
        starter.pump();
        change(byMirror ? hops_[i].publisher : hops_[i].mirror, 50);
      }
    } else if (plan_.reconnects) {
      // What was in flight is lost, and the new link must bring both ends up to date, each with
      // what the other wrote.
      tell("reconnect" + hopName(i));
      ++reconnections_;
      expectOpen(i);
      connect(i);
    }
    return true;
  }

  /// Takes note of what the links have brought every end.
  void lookEverywhere() {
    if (!history_) return;
    for (unsigned end = 0; end < worlds_.size(); ++end) history_->look(end);
    for (Hop& hop : hops_) carried(hop);
  }

  /// The records that `hop` has carried since the last call. Only a read-only mirror's bytes are
  /// looked at, so the others are let go.
  std::size_t carried(Hop& hop) {
    if (!history_) return 0;
    fingerprint(hop);
    std::size_t const count = hop.toB.add(hop.cable->toB) + hop.toA.add(hop.cable->toA);
    hop.cable->toB.clear();
    hop.cable->toA.clear();
    return count;
  }

  /// Takes what `hop` has carried since the last call into `bytesCarried_`.
  void fingerprint(Hop const& hop) {
    for (std::string const* const bytes : {&hop.cable->toB, &hop.cable->toA}) {
      bytesCarried_ = (bytesCarried_ ^ bytes->size()) * fnvPrime;
      for (char const each : *bytes) {
        bytesCarried_ = (bytesCarried_ ^ static_cast<std::uint8_t>(each)) * fnvPrime;
      }
    }
  }

  void expectOpen(std::size_t i) {
    EXPECT_EQ(hops_[i].cable->a.link->error(), "") << "on the link from end " << hops_[i].publisher;
    EXPECT_EQ(hops_[i].cable->b.link->error(), "") << "on the link to end " << hops_[i].mirror;
  }

  /// The records that the links may carry until they rest. Each write crosses each hop once, in
  /// at most a few pieces of a long text, and the rule adds no more than an acknowledgement for
  /// each record; a copy carries each slot of a world once, in as few pieces.
  /// No more than a tenth of the bound is seen in runs that settle. A livelock carries records
  /// without end, so that any bound of this form finds it, long before the links are given up as
  /// never resting.
  std::size_t recordsAllowed() const {
    std::size_t const perWrite = 32 * hops_.size();
    return perWrite * (history_->recentWrites() + copies_ * history_->largestWorld()) + 1'000;
  }

  void settle() {
    std::size_t const allowed = history_ ? recordsAllowed() : 0;
    std::size_t carriedSoFar = 0;
    for (int steps = 0;; ++steps) {
      bool moved = false;
      for (Hop& hop : hops_) {
        moved |= hop.cable->step();
        carriedSoFar += carried(hop);
      }
      if (!moved) return;
      if (history_ && carriedSoFar > allowed) {
        ADD_FAILURE() << "livelock: the links carried " << carriedSoFar << " records after "
                      << history_->recentWrites() << " writes and " << copies_
                      << " copies of worlds of up to " << history_->largestWorld()
                      << " slots, and were still moving";
        return;
      }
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
      EXPECT_EQ(worlds_[hops_[i].publisher].differences(worlds_[hops_[i].mirror]), "")
          << "between ends " << hops_[i].publisher << " and " << hops_[i].mirror;
    }
    EXPECT_TRUE(access_ == Link::Access::readWrite || onlyAsks(hops_[0].cable->toA))
        << "the mirror wrote to its source";
    if (history_) {
      std::string const verdict = history_->verdict();
      EXPECT_TRUE(!plan_.judgesLost || verdict.empty())
          << verdict << "so a write was lost, or the ends disagree";
    }
    copies_ = 0;
  }

  SeededNonces nonces_;
  Plan plan_;
  Link::Access access_;
  std::vector<World> worlds_;
  std::vector<Hop> hops_;
  std::vector<Churn> churns_;
  std::optional<History> history_;
  std::string story_;
  unsigned events_ = 0;
  int reconnections_ = 0;
  /// Since the last quiet point, the times that a link began to send a world whole.
  std::size_t copies_ = 0;
  static constexpr std::uint64_t fnvPrime = 0x100000001b3;
  std::uint64_t bytesCarried_ = 0xcbf29ce484222325;
};

/// Runs `fewSeeds` seeds by default, if given, where the checks that need many seeds are left out.
void runTrials(Plan plan, std::optional<unsigned> fewSeeds = {}) {
  // Each takes about two seconds.
  Link::Access const access = plan.access;
  unsigned const defaultSeeds = access == Link::Access::readOnly ? 60 : 36;
  unsigned const first = setting("HWMORLEX_FIRST_SEED", 0);
  unsigned const seeds = setting("HWMORLEX_SEEDS", fewSeeds.value_or(defaultSeeds));
  Tally tally;
  Kiv::ptrifTrackOn_ = true;
  for (unsigned seed = first; seed < first + seeds && !testing::Test::HasFailure(); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    EXPECT_NO_THROW({
      Trial trial(seed, plan);
      trial.run();
      trial.addTo(tally);
    });
    EXPECT_EQ(Kiv::PtrTrack::ptrifs(), 0U) << "objects outlived both worlds and both links";
  }
  Kiv::ptrifTrackOn_ = false;

  if (access == Link::Access::readOnly || seeds < defaultSeeds || testing::Test::HasFailure()) {
    return;
  }
  for (unsigned end = 0; end < (plan.everyEndWrites ? tally.written.size() : 1); ++end) {
    unsigned changes = 0;
    for (std::string const& attribute : Churn::writable()) {
      EXPECT_NE(tally.written.at(end)[attribute], 0U)
          << History::letter(end) << " never wrote " << attribute;
      changes += tally.changed.at(end)[attribute];
    }
    EXPECT_NE(changes, 0U) << "the history saw nothing that " << History::letter(end) << " wrote";
  }
  EXPECT_TRUE(!plan.everyEndWrites || tally.crossed != 0) << "no write crossed another";
}

TEST(Randomized, MirrorEqualsSourceAtEveryQuietPoint) {
  runTrials({.access = Link::Access::readOnly});
}

// Seeds of the trial above at which the ends parted, each kept once its cause was mended. In both,
// descriptors that shared a device shared it at the source only. In the first, a new link had made
// one of them anew at the mirror with a device of its own. In the second, a new link brought the
// device before any request named a fallen link, and so made it anew; a descriptor of it that came
// later, by its ids on the fallen links, took over the mirror's old descriptor of the old device.
TEST(Randomized, MirrorEqualsSourceAtSeedsThatOncePartedThem) {
  Kiv::ptrifTrackOn_ = true;
  for (unsigned const seed : {681344U, 3216128U}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    EXPECT_NO_THROW(Trial(seed, {.access = Link::Access::readOnly}).run());
    EXPECT_EQ(Kiv::PtrTrack::ptrifs(), 0U) << "objects outlived both worlds and both links";
  }
  Kiv::ptrifTrackOn_ = false;
}

// A seed names one run: run twice, it sends the same bytes each way over every link, though the
// second run finds the memory laid out otherwise. Its links reconnect and its writes cross.
TEST(Randomized, ASeedNamesOneRun) {
  auto const run = [] {
    Trial trial(9'480'001, {});
    trial.run();
    return trial.bytesCarried();
  };
  EXPECT_EQ(run(), run());
}

// Mirrors that may write, and do not, hold what the source writes, and the history of the trials
// below finds nothing lost.
TEST(Randomized, MirrorsThatMayWriteFollowTheSourceAcrossReconnections) {
  runTrials({.everyEndWrites = false});
}

// Every end writes anything, and the ends agree and come to rest, over links that stay and across
// reconnections. The second is off by default: across reconnections, in rare seeds, the ends may
// still part. Run it with --gtest_also_run_disabled_tests.
TEST(Randomized, WritersAgreeAndComeToRestOverLinksThatStay) {
  runTrials({.reconnects = false, .judgesLost = false});
}

TEST(Randomized, DISABLED_WritersAgreeAndComeToRestAcrossReconnections) {
  runTrials({.judgesLost = false});
}

// Seeds of the trial above at which the ends parted, each kept once its cause was mended. In the
// first four, after a reconnection, the mirror sent a directory that referred to an orphan,
// adopted since, again as a pass, whose end marker took out of the publisher's directory an entry
// not yet mirrored. In the next two, the middle of a chain answered the last end's announcement of
// an orphan with its own and then released its own; a record that named the orphan by the last
// end's id closed the link, where it names what was released and is dropped, to come again. In the
// last two, the last end made a descriptor of a device whose id the middle had just released, and
// an entry of its directory named the descriptor: the middle dropped both, and once the release
// reached the last end, the entry's reference went again before the descriptor did, and was dropped
// for good. It now waits for the descriptor. In the two after those, the publisher's dormant
// adapter of a child that a new link had taken over, and that its lineage had let go of, was read
// as the mirror's, which kept a lineage of the same token on the same thread: when the publisher's
// host let go of the child, the mirror's link announced it, and a descriptor of the publisher's
// came to stand in the mirror's world. In the last four, one end took a member out of its group
// and the other took the group out of the cell, each keeping what it took, while no link stood; the
// second then announced its group whole as an orphan, with the member that the first had announced
// as its own orphan, and the link closed: the member was on it already in another place. In the
// last, the middle of a chain took a member out of its group while the first end set the member's
// presence; the first end, having applied the removal, sent the member again apart from the group,
// and its presence recomputed the middle's group, which no longer held it, while the first end
// sent nothing of its group after it.
TEST(Randomized, WritersAgreeAcrossReconnectionsAtSeedsThatOncePartedThem) {
  Kiv::ptrifTrackOn_ = true;
  for (unsigned const seed :
       {600785U, 601205U, 601437U, 601777U, 1652363U, 1652689U, 1679278U, 1679721U, 2254934U,
        2306340U, 2302462U, 2310042U, 2325236U, 2353481U, 2405831U}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    EXPECT_NO_THROW(Trial(seed, {.judgesLost = false}).run());
    EXPECT_EQ(Kiv::PtrTrack::ptrifs(), 0U) << "objects outlived both worlds and both links";
  }
  Kiv::ptrifTrackOn_ = false;
}

// The same, where the history also holds every write to the value that it left, or to one that
// followed it. Off by default too. Over links that stay, none of the last few thousand fresh seeds
// fails; across reconnections, the kept seeds below each once lost a write, and the one at which
// the history itself was once wrong is kept with them. The links' nonces, which give the ends their
// ids and so the order in which a link goes through them, come from the seed: a seed that fails
// fails again in every run of the same build. Those kept before that were found while the nonces
// were random, and each now names a run that need not be the one that failed.
TEST(Randomized, DISABLED_WritersLoseNoWriteOverLinksThatStay) { runTrials({.reconnects = false}); }

TEST(Randomized, DISABLED_WritersLoseNoWriteAcrossReconnections) { runTrials({}); }

// Seeds of the trial above at which a write was lost, each kept once its cause was mended. In the
// first, an orphan group that only one end's churn held came back into that end's world, and the
// ledger took what the group held for no write of the end's: the other end's later write to it
// seemed lost to an earlier one. In the second, both ends announced an orphan group at once, and
// the mirror gave way: its host wrote to a member before the publisher's announcement brought the
// member back, and the link fell first, with nothing noting the write. In the third, the publisher
// took a controller of the mirror's out of its cell and its host let go of it; the fallen link's
// image died with the link, so the mirror's announcement on the next link, by its id there, made
// it anew, and that link fell before the mirror's restatement of its values arrived. In the
// fourth, nothing was lost, but the history said so: the first end of a chain took a descriptor out
// of its cell and kept it, wrote to it, and made a new one under the same key, to which it wrote an
// equal value; the last end, whose own image of the old one was still in the cell, got the value
// written to the kept one, and the history took it for the new one's, and the last end's later
// write to the old one for lost to it. It knew owned images by their place alone. In the fifth, the
// middle end of a chain took a descriptor out of its cell and let go of it once the last end had
// heard of that, while the last end's host kept its image; the first end's writes to it, made
// before it heard of the removal, came to an id that the middle end had released, and were dropped.
// In the last two, the publisher released a group whose member its host kept, while the mirror's
// host kept the group with the member in it; after a fall, the publisher's announcement of its
// orphan by the member's old ids took the mirror's member over, and the mirror then took it out of
// the group that its host had listed again. In the eighth, the mirror wrote to a descriptor in the
// publisher's cell while no link stood; on the next link the publisher's copy of the cell no longer
// held it, nothing named it, and the write waited until after the links had come to rest, when it
// went over the publisher's later writes. In the ninth, the last end of a chain entered in its
// directory an orphan that the middle end released just then; the middle end dropped the entry, the
// last end owed it again without a note, the middle end's acknowledgement of the dropped record
// erased the last note of it, and the link fell before the entry went again. In the tenth, the
// same befell a reference that the mirror wrote in a controller of its own making, which the
// mirror arbitrated: the write was owed again as a restatement, and so not noted. At the last,
// nothing was lost, but the history said so: the mirror's model changed a group's presence as the
// mirror's host changed its members, while only the host held the group, and the history took the
// presence for what the host had written before. Since then, in one more, the middle end of a
// chain made a child of its own, untouched, in the first end's cell, and the first end wrote a
// member of its map before the middle end's first send of the child began; that send carried the
// value on as the middle end's news, the link fell before the first end had it, and the next link
// sent it back over the first end's later write. In the next, both ends announced an orphan
// descriptor with a long name at once on a new link, and the publisher, whose id stood, wrote its
// own just after the mirror's arrived, behind an acknowledgement that covered the mirror's dropped
// record: the mirror, writing another parameter as the long record came in pieces, forgot the
// parameter that its record had carried, and gave way without sending it again. In the last two, a
// write that an end owed the other for an orphan that no link brought waited in its notes past a
// quiet point, and landed over what the other end wrote after it once the orphan came onto a link:
// in the first, the middle of a chain passed the write on; in the second, the mirror removed a
// member of an orphan's collection just before the link fell, and only a link two falls later
// named the orphan. In the last, found with seeded nonces and so failing in every run before its
// mend, the publisher wrote to a controller that it had just taken out of its cell as the link
// fell; the next link announced the controller again as an orphan for the fallen one, its send
// whole waited for a root that the mirror had not asked for yet, and the publisher's host let go
// of it before the send was in: the orphan died, and the write with it. In the next, also failing
// in every run, nothing was lost, but the history said so: after a fall, the publisher announced
// again an orphan of the mirror's that the history had named apart at each end, and the mirror,
// whose host had just written to its own, gave way; the publisher's image took the mirror's name
// holding what it had held all along, which equalled the mirror's last write, and the history took
// that for a sighting of the write, and the publisher's later write, which crossed the mirror's
// owed one, for lost to it. In the one added after those, failing in every run too, the middle of a
// chain took a group of the publisher's out of its cell and kept it; the publisher, which lost its
// image of the group so, held the members apart, and a later link brought them as its orphans by
// their ids on the fallen link, which named the middle end's members. That end's next whole send of
// the group took them out as the publisher's change, and the last end's write to one was lost with
// it.
// In the next, the middle end of a chain took the first end's descriptor out of its cell while no
// link toward the first end carried the removal, and let go of it once the last end had heard of
// that, though the last end's host kept its image: the dormant adapter of the fallen link, the only
// thing here that named the first end's image, went with the entity, the last end's image came back
// to the first end as a new entity, and a write of the first end's to its own, which no link had
// carried yet, was lost.
// In another, the middle end of a chain took a controller out of the first end's cell just before
// their link fell; the next link took the cell's notes over and sent the removal again, but the
// fallen link's dormant adapter, which the last end's link still held, kept them too, and the link
// after that, which knew the counts of both fallen links, sent the removal once more, over the
// controller that the first end had made under the key since.
// And in one more, the publisher's host let go of a child of a fallen link whose one adapter was
// the dormant one there, and it went once the next link's mount had named that link's lost
// releases: no release went, the mirror announced its image by the fallen link's id, and the
// publisher made it anew, while the mirror took the publisher for a holder of its image and sent
// its write as a restatement, unnoted; that link fell before the write arrived.
// And in one more, the mirror's host took a group that the publisher had announced out of the
// status directory and kept it, and the mirror forgot its members' ids there, though the
// publisher's host kept its group, members and all: a later link that brought the group back
// joined the group but made its members anew, and the mirror's own member left the group with its
// write.
// One more was the history's: the middle end of a chain made a descriptor and its device, and let
// go of both once each neighbour had applied their removal, while the neighbours' hosts kept their
// images. The history kept the two neighbours' images of the device as one entity after the
// middle end's had died, and took one neighbour's new image of the other's device for the ends
// disagreeing.
// In another, with no link replaced, the first end of a chain wrote its group's presence while the
// last end changed a member's presence twice; the middle end, which arbitrated the group toward the
// first, raised the counter with each, and the first end, applying the presences over its own
// write, sent back the counter that they had raised there as its own, over the middle end's.
// In the next, also with no link replaced, the publisher wrote the presence of an orphan group that
// the mirror arbitrated while the first send of a member's presence, which the mirror had made long
// before, was on its way; applying it recomputed the group over the publisher's write, and the
// publisher sent the recomputation back as its own, over that write, which the mirror had applied.
TEST(Randomized, WritersLoseNoWriteAcrossReconnectionsAtSeedsThatOnceLostOne) {
  for (unsigned const seed :
       {5194U,    2908438U, 2854890U, 2918393U, 3640399U, 3646514U, 3641293U, 3646031U, 3660341U,
        3709120U, 3743912U, 3791163U, 9421304U, 2429463U, 5001284U, 5611400U, 5809402U, 5862023U,
        5915735U, 5920711U, 5879612U, 6557824U, 6625277U, 6637731U, 6817690U}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    EXPECT_NO_THROW(Trial(seed, {}).run());
  }
}

// One publisher and three mirrors, each on a link of its own, and every end writes anything: the
// publisher arbitrates on every link, and passes each mirror's writes on to the two others. A few
// seeds run by default; the trials over many seeds are off by default, as those above.
TEST(Randomized, WritersAgreeAndComeToRestInAStarAcrossReconnectionsAtFewSeeds) {
  runTrials({.isStar = true, .judgesLost = false}, 3);
}

TEST(Randomized, DISABLED_WritersAgreeAndComeToRestInAStarAcrossReconnections) {
  runTrials({.isStar = true, .judgesLost = false});
}

TEST(Randomized, DISABLED_WritersAgreeAndComeToRestInAStarOverLinksThatStay) {
  runTrials({.isStar = true, .reconnects = false, .judgesLost = false});
}

TEST(Randomized, DISABLED_WritersLoseNoWriteInAStarAcrossReconnections) {
  runTrials({.isStar = true});
}

TEST(Randomized, DISABLED_WritersLoseNoWriteInAStarOverLinksThatStay) {
  runTrials({.isStar = true, .reconnects = false});
}

// The check of the trials above, apart from any link: the test stands in for the copies.
TEST(Randomized, HistoryTellsALostWriteFromACrossingOne) {
  using namespace Hardware::Morlex;
  /// What an end does to its world; `made` hears of each orphan that it makes.
  using Made = std::function<void(Kiv::Ptr<Kiv::Entity>)>;
  using Act = std::function<void(World const&, Made const&)>;
  struct Step {
    unsigned end;
    /// Else it stands in for what a link brought.
    bool isOwn;
    Act act;
  };
  struct Case {
    char const* story;
    std::vector<Step> steps;
    /// Empty if nothing was lost.
    char const* told;
  };
  Act const port = [](World const& world, Made const&) {
    world.config->qsfpPlusControllerConfigIs("Bport");
  };
  Act const noPort = [](World const& world, Made const&) {
    world.config->qsfpPlusControllerConfigDel("Bport");
  };
  auto const generation = [](unsigned value) -> Act {
    return [value](World const& world, Made const&) {
      world.config->qsfpPlusControllerConfig("Bport")->generationIdIs(value);
    };
  };
  Act const link = [](World const& world, Made const&) {
    world.config->qsfpPlusControllerConfig("Bport")->linkIs(4, "mine");
  };
  // Each time another entity of the same name.
  Act const entry = [](World const& world, Made const& made) {
    auto const entity = Kiv::make<QsfpPlusControllerConfig>(Kiv::Name("Bport"));
    made(entity);
    world.allConfig->qsfpPlusControllerConfigIs(entity);
  };
  Act const noEntry = [](World const& world, Made const&) {
    world.allConfig->qsfpPlusControllerConfigDel("Bport");
  };
  // The port's entity is entered too, and lives on as an orphan once the port is removed.
  Act const listed = [](World const& world, Made const&) {
    world.allConfig->qsfpPlusControllerConfigIs(world.config->qsfpPlusControllerConfig("Bport"));
  };
  Act const noLink = [](World const& world, Made const&) {
    world.config->qsfpPlusControllerConfig("Bport")->linkDel(4);
  };
  Act const entryLink = [](World const& world, Made const&) {
    world.allConfig->qsfpPlusControllerConfig("Bport")->linkIs(4, "theirs");
  };
  Act const noEntryLink = [](World const& world, Made const&) {
    world.allConfig->qsfpPlusControllerConfig("Bport")->linkDel(4);
  };
  Act const entryWrite = [](World const& world, Made const&) {
    world.allConfig->qsfpPlusControllerConfig("Bport")->generationIdIs(2002);
  };
  auto const entryGeneration = [](unsigned value) -> Act {
    return [value](World const& world, Made const&) {
      world.allConfig->qsfpPlusControllerConfig("Bport")->generationIdIs(value);
    };
  };
  auto const descriptor = [](char const* name) -> Act {
    return [name](World const& world, Made const& made) {
      auto const entity = Kiv::make<Hardware::OmekDesc>(Kiv::Name(name));
      made(entity);
      world.config->cfp2ControllerConfigIs("Cport")->omekDescIs(entity);
    };
  };
  Act const group = [](World const& world, Made const&) {
    world.status->pymGroupControllerStatusIs("G");
  };
  Act const member = [](World const& world, Made const&) {
    world.status->pymGroupControllerStatus("G")->pymControllerStatusIs("M");
  };
  Act const memberPresent = [](World const& world, Made const&) {
    world.status->pymGroupControllerStatus("G")->pymControllerStatus("M")->modulePresentIs(true);
  };
  Act const groupAbsent = [](World const& world, Made const&) {
    world.status->pymGroupControllerStatus("G")->modulePresentIs(false);
  };
  auto const groupGeneration = [](unsigned value) -> Act {
    return [value](World const& world, Made const&) {
      world.status->pymGroupControllerStatus("G")->generationIdIs(value);
    };
  };
  Act const memberPresentGroupAbsent = [=](World const& world, Made const& made) {
    memberPresent(world, made);
    groupAbsent(world, made);
  };
  auto const own = [](unsigned end, Act act) { return Step{end, true, std::move(act)}; };
  auto const got = [](unsigned end, Act act) { return Step{end, false, std::move(act)}; };
  std::string const slot = "config/qsfpPlusControllerConfig[Bport]";
  std::string const field = slot + "/generationId (QsfpPlusControllerConfig::generationId): ";

  std::vector<Case> const cases{
      {"a later write wins",
       {own(0, port), got(1, port), own(0, generation(1001)), got(1, generation(1001)),
        own(1, generation(2002)), got(0, generation(2002))},
       ""},
      {"a copy undoes a write made over it",
       {own(0, port), got(1, port), own(0, generation(1001)), got(1, generation(1001)),
        own(1, generation(2002)), got(1, generation(1001))},
       "every end holds 1001, as A wrote it (#2, in 3.A); but B had seen that when it wrote 2002 "
       "(#3, in 5.B), and that write is lost.\n    writes: #0 nothing at the last quiet point; #1 "
       "A wrote 0 in 1.A; #2 A wrote 1001 in 3.A having seen #1; #3 B wrote 2002 in 5.B having "
       "seen #1 #2\n    seen: A #0 #1 #2, B #0 #1 #2 #3\n"},
      {"crossing writes end as the first",
       {own(0, port), got(1, port), own(0, generation(1001)), own(1, generation(2002)),
        got(1, generation(1001))},
       ""},
      {"crossing writes end as the second",
       {own(0, port), got(1, port), own(0, generation(1001)), own(1, generation(2002)),
        got(0, generation(2002))},
       ""},
      {"what an end has seen, it has seen through another",
       {own(0, port), got(1, port), got(2, port), own(0, generation(1001)),
        got(1, generation(1001)), own(1, generation(2002)), got(2, generation(2002)),
        own(2, generation(3003)), got(1, generation(1001)), got(2, generation(1001))},
       "every end holds 1001, as A wrote it (#2, in 4.A); but C had seen that when it wrote 3003 "
       "(#4, in 8.C)"},
      {"the ends disagree",
       {own(0, port), got(1, port), own(0, generation(1001))},
       "the ends disagree: A holds 1001, B holds 0.\n    writes: #0 nothing at the last quiet "
       "point; #1 A wrote 0 in 1.A; #2 A wrote 1001 in 3.A having seen #1\n"},
      {"a removal over what it had seen",
       {own(0, port), got(1, port), own(1, generation(2002)), got(0, generation(2002)),
        own(0, noPort), got(1, noPort)},
       ""},
      {"a key goes with the entity that a crossing write removed",
       {own(0, port), got(1, port), own(1, link), own(0, noPort), got(1, noPort)},
       ""},
      {"an entity put in a place writes all that lies there, if only as it was",
       {own(0, entry), got(1, entry), own(1, entryWrite), own(0, entry), got(1, entry)},
       ""},
      {"crossing entities in one place, the other's comes whole",
       {own(0, port), own(0, link), own(1, port), got(0, noPort), got(0, port)},
       ""},
      {"a key lost in one entity in its place",
       {own(0, port), got(1, port), own(0, link), got(1, link), own(1, generation(2002)),
        got(0, generation(2002)), got(1, noPort), got(1, port), got(0, noPort), got(0, port)},
       "link[4] (QsfpPlusControllerConfig::link): every end holds nothing, as A wrote it (#1, in "
       "1.A); but A had seen that when it wrote a text of 4 bytes"},
      {"a copy brings back what was removed over it",
       {own(0, port), got(1, port), own(1, generation(2002)), got(0, generation(2002)),
        own(0, noPort), got(0, port), got(0, generation(2002))},
       "[Bport] (CellConfig::qsfpPlusControllerConfig): every end holds the one at "
       "config/qsfpPlusControllerConfig[Bport], as A wrote it (#1, in 1.A); but A had seen that "
       "when it wrote nothing (#2, in 5.A), and that write is lost.\n"},
      {"a reference names its entity",
       {own(0, descriptor("d1")), got(1, descriptor("d1")), own(1, descriptor("d2")),
        got(1, descriptor("d1"))},
       "config/cfp2ControllerConfig[Cport]/omekDesc (Cfp2ControllerConfig::omekDesc): every end "
       "holds the orphan #0<d1>, as A wrote it (#1, in 1.A); but B had seen that when it wrote "
       "the orphan #1<d2> (#2, in 3.B)"},
      {"a value in passing, which no write gave, is no write",
       {own(0, port), got(1, port), got(1, generation(7777)), got(1, generation(0))},
       ""},
      {"what no end reaches any more goes with its slots",
       {own(0, entry), got(1, entry), own(1, entryWrite), own(0, noEntry), got(1, noEntry)},
       ""},
      {"an orphan's slots lie under its own name, wherever it is entered",
       {own(0, entry), got(1, entry), own(1, entryWrite)},
       "#0<Bport>/generationId (QsfpPlusControllerConfig::generationId): the ends disagree: A "
       "holds 0, B holds 2002."},
      // Writes to the place, meant for other entities too, may reach the orphan or not: what it
      // held at the last quiet point, when it lay there, the history does not judge by.
      {"an orphan that lay under an owner at the last quiet point, written there meanwhile",
       {own(0, port), own(0, link), got(1, port), got(1, link), own(0, listed), got(1, listed),
        own(1, noLink), own(0, noPort), own(0, entryLink), got(0, noEntryLink), got(1, noPort)},
       ""},
      {"an orphan that lay under an owner, written there before its end heard that it was let go",
       {own(0, port), own(0, link), got(1, port), got(1, link), own(0, listed), got(1, listed),
        own(0, noPort), own(0, entryLink), own(1, noLink), got(0, noEntryLink), got(1, noPort)},
       ""},
      // B's image of the port that A keeps as an orphan gets A's write to the orphan while it is
      // still owned there, and B's later write to it crosses A's equal one to the new port.
      {"a value that came from an orphan is no write of the new entity in its old place",
       {own(0, port), got(1, port), own(0, listed), own(0, noPort), own(0, entryGeneration(1001)),
        own(0, port), own(0, generation(1001)), got(1, generation(1001)), own(1, generation(2002)),
        got(1, listed), got(1, noPort), got(1, port), got(1, generation(1001)),
        got(0, entryGeneration(2002))},
       ""},
      {"a model's own answer to what arrived",
       {own(0, port), got(1, port), own(0, generation(1001)), got(1, generation(1002)),
        got(0, generation(1002))},
       ""},
      {"what a model derives where another end arbitrates is no write, only what it holds until "
       "the arbiter's values come",
       {own(0, group), got(1, group), own(0, member), got(1, member),
        own(0, memberPresentGroupAbsent), got(1, memberPresent), got(1, groupAbsent)},
       ""},
      {"what a model derives where another end arbitrates may be what the end sends, over its own "
       "write that the arbiter had not acknowledged, and the arbiter takes it last",
       {own(0, group), got(1, group), own(0, member), got(1, member), own(0, memberPresent),
        got(1, memberPresent), own(0, groupGeneration(2)), got(0, groupGeneration(1))},
       ""},
  };
  for (Case const& each : cases) {
    SCOPED_TRACE(each.story);
    unsigned ends = 0;
    for (Step const& step : each.steps) ends = std::max(ends, step.end + 1);
    std::vector<World> const worlds(ends);
    History history(worlds, true);
    unsigned event = 0;
    for (Step const& step : each.steps) {
      history.eventIs(std::to_string(++event) + "." + History::letter(step.end));
      // What a link brings is made there too, as an image of what its peer made.
      step.act(worlds[step.end], [&](Kiv::Ptr<Kiv::Entity> const& made) {
        if (step.isOwn) history.made(step.end, made);
      });
      step.isOwn ? history.wrote(step.end) : history.look(step.end);
    }
    std::string const told = history.verdict();
    if (*each.told == '\0') {
      EXPECT_EQ(told, "");
    } else {
      EXPECT_THAT(told, testing::HasSubstr(each.told));
    }
    if (told.find("disagree") == std::string::npos) {
      EXPECT_EQ(history.verdict(), "") << "what the ends hold at a quiet point, all have seen";
    }
  }
}

// A host may write an orphan that only its churn holds, which the links still carry. The history
// takes that as the end's write, though no end sees the slot until the orphan is entered again,
// and then holds what it held at the last quiet point. Removing a member is such a write too.
TEST(Randomized, HistoryTakesAWriteToWhatOnlyTheChurnHoldsAsAWrite) {
  using namespace Hardware::Morlex;
  std::vector<World> const worlds(2);
  History history(worlds, true);
  auto const entity = Kiv::make<QsfpPlusControllerConfig>(Kiv::Name("Bport"));
  auto const image = Kiv::make<QsfpPlusControllerConfig>(Kiv::Name("Bport"));
  std::string const key = History::keyShown(Kiv::Name("Bport"));
  unsigned event = 0;
  // Each of the end's own steps is one write, as the churn tells the history.
  auto const own = [&](auto const& target, char const* attribute, std::string shown,
                       auto const& act) {
    history.eventIs(std::to_string(++event) + ".A");
    history.writes(0, target, attribute, std::move(shown));
    act();
    history.wrote(0);
  };
  auto const got = [&](auto const& act) {
    history.eventIs(std::to_string(++event) + ".B");
    act();
    history.look(1);
  };
  auto const& directory = *worlds[0].allConfig;
  own(directory, "qsfpPlusControllerConfig", key, [&] {
    history.made(0, entity);
    worlds[0].allConfig->qsfpPlusControllerConfigIs(entity);
  });
  got([&] { worlds[1].allConfig->qsfpPlusControllerConfigIs(image); });
  ASSERT_EQ(history.verdict(), "");
  own(*entity, "generationId", "", [&] { entity->generationIdIs(1001); });
  got([&] { image->generationIdIs(1001); });
  own(directory, "qsfpPlusControllerConfig", key, [&] {
    history.keepsakesAre(0, {entity});
    worlds[0].allConfig->qsfpPlusControllerConfigDel("Bport");
  });
  got([&] { worlds[1].allConfig->qsfpPlusControllerConfigDel("Bport"); });
  own(*entity, "generationId", "", [&] { entity->generationIdIs(0); });
  got([&] { image->generationIdIs(0); });
  // A member made and removed again while the orphan is away, of which the peer hears nothing.
  std::string const member = History::keyShown(4U);
  own(*entity, "link", member, [&] { entity->linkIs(4, "mine"); });
  own(*entity, "link", member, [&] { entity->linkDel(4); });
  own(directory, "qsfpPlusControllerConfig", key,
      [&] { worlds[0].allConfig->qsfpPlusControllerConfigIs(entity); });
  got([&] { worlds[1].allConfig->qsfpPlusControllerConfigIs(image); });
  EXPECT_EQ(history.verdict(), "");
}

// Over real links in a chain, the middle end takes a descriptor out of its cell and lets go of it,
// while the last end keeps its image, which lives on as an orphan there and comes back as one when
// that end refers to it from a controller. The first end, which has not yet heard of the removal,
// writes to its own image, after the last end has heard of the removal or before. Whichever end
// made the descriptor, even the last, so that the middle end never wrote to it, the middle end
// keeps it until the first end has heard of the removal, so that the write goes on to the last
// end's orphan, and every end holds it.
TEST(Randomized, AWriteThatCrossesARemovalReachesTheOrphanThatAnEndBeyondKept) {
  using namespace Hardware::Morlex;
  struct Case {
    char const* story;
    /// The end that makes the descriptor.
    unsigned maker;
    /// Else the first end writes before the last end has heard of the removal.
    bool writesAfterTheLastEndHeard;
  };
  for (Case const& each : std::initializer_list<Case>{
           {"the first end's descriptor", 0, true},
           {"the middle end's descriptor", 1, true},
           {"the middle end's descriptor, written before the last end heard of the removal", 1,
            false},
           {"the last end's descriptor, which the middle end passed on", 2, true},
       }) {
    SCOPED_TRACE(each.story);
    std::vector<World> const worlds(3);
    History history(worlds);
    std::array<Cable, 2> cables;
    for (unsigned hop = 0; hop < cables.size(); ++hop) {
      worlds[hop].publishOn(*cables[hop].a.link, Link::Access::readWrite);
      for (unsigned root = 0; root < World::rootNames.size(); ++root) {
        cables[hop].b.link->mirror(World::rootNames.at(root), worlds[hop + 1].roots().at(root));
      }
    }
    auto const settle = [&](std::initializer_list<unsigned> hops) {
      for (bool moved = true; moved;) {
        moved = false;
        for (unsigned const hop : hops) moved |= cables[hop].step();
      }
      for (unsigned end = 0; end < worlds.size(); ++end) history.look(end);
    };
    settle({0, 1});
    Support::descriptorIs(*worlds[each.maker].config, "Bdesc")
        ->busTimeoutIs(Hardware::timeoutShort);
    history.wrote(each.maker);
    settle({0, 1});
    // Every end writes again, and so acknowledges all that it has had.
    for (unsigned end = 0; end < worlds.size(); ++end) {
      worlds[end].status->qsfpPresentIs(end % 2 == 0);
      history.wrote(end);
      settle({0, 1});
    }
    ASSERT_EQ(history.verdict(), "");

    Kiv::Ptr<Support::Descriptor> const kept = worlds[2].config->omekDesc("Bdesc");
    ASSERT_TRUE(kept);
    history.keepsakesAre(2, {kept});
    auto const write = [&] {
      worlds[0].config->omekDesc("Bdesc")->busTimeoutIs(Hardware::timeoutLong);
      history.wrote(0);
      cables[0].a.pump();
    };
    worlds[1].config->omekDescDel("Bdesc");
    history.wrote(1);
    // The removal goes out to the first end, but has not reached it.
    cables[0].b.pump();
    if (!each.writesAfterTheLastEndHeard) write();
    settle({1});
    ASSERT_FALSE(worlds[2].config->omekDesc("Bdesc"));
    if (each.writesAfterTheLastEndHeard) write();
    worlds[2].config->sfpPlusControllerConfigIs("Cport")->omekDescIs(kept);
    history.wrote(2);
    settle({0, 1});

    for (unsigned end = 0; end < worlds.size(); ++end) {
      SCOPED_TRACE(History::letter(end));
      EXPECT_FALSE(worlds[end].config->omekDesc("Bdesc"));
      Kiv::Ptr<SfpPlusControllerConfig> const port =
          worlds[end].config->sfpPlusControllerConfig("Cport");
      ASSERT_TRUE(port && port->omekDesc());
      EXPECT_EQ(port->omekDesc()->busTimeout(), Hardware::timeoutLong);
    }
    EXPECT_EQ(history.verdict(), "");
  }
}

// Over real links in a star, an orphan descriptor that one mirror makes reaches the other mirror
// through the publisher, and the other mirror's write to it comes back to the first. Neighbours are
// the ends that a link joins: the publisher and each mirror, and never the two mirrors. The
// history names the orphan by one name at every end, and finds every end agreeing and nothing
// lost.
TEST(Randomized, HistoryFollowsAnOrphanThroughTheMiddleOfAStar) {
  using namespace Hardware::Morlex;
  std::vector<World> const worlds(3);
  History history(worlds, {{0, 1}, {0, 2}});
  std::array<Cable, 2> cables;
  for (unsigned hop = 0; hop < cables.size(); ++hop) {
    worlds[0].publishOn(*cables[hop].a.link, Link::Access::readWrite);
    for (unsigned root = 0; root < World::rootNames.size(); ++root) {
      cables[hop].b.link->mirror(World::rootNames.at(root), worlds[hop + 1].roots().at(root));
    }
  }
  auto const settle = [&] {
    for (bool moved = true; moved;) {
      moved = false;
      for (Cable& cable : cables) moved |= cable.step();
    }
    for (unsigned end = 0; end < worlds.size(); ++end) history.look(end);
  };
  settle();
  Kiv::Ptr<Support::Descriptor> const made = Support::makeDescriptor("Bdesc");
  history.made(2, made);
  worlds[2].config->sfpPlusControllerConfigIs("Cport")->omekDescIs(made);
  history.wrote(2);
  settle();
  ASSERT_EQ(history.verdict(), "");

  Kiv::Ptr<SfpPlusControllerConfig> const image =
      worlds[1].config->sfpPlusControllerConfig("Cport");
  ASSERT_TRUE(image && image->omekDesc());
  image->omekDesc()->busTimeoutIs(Hardware::timeoutLong);
  history.wrote(1);
  settle();
  for (unsigned end = 0; end < worlds.size(); ++end) {
    SCOPED_TRACE(History::letter(end));
    Kiv::Ptr<SfpPlusControllerConfig> const port =
        worlds[end].config->sfpPlusControllerConfig("Cport");
    ASSERT_TRUE(port && port->omekDesc());
    EXPECT_EQ(port->omekDesc()->busTimeout(), Hardware::timeoutLong);
  }
  EXPECT_EQ(history.verdict(), "");
}

}  // namespace
}  // namespace TestSupport
