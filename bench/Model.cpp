// Mutators, notification and lookup.
#include <morlex/Morlex.h>
#ifdef HAVE_SIGC
#include <sigc++/sigc++.h>
#endif

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Heap.h"
#include "Table.h"

namespace {

using namespace Hardware::Morlex;

// Does next to nothing when called, so the time measured is that of the notification itself.
struct Counter : SfpPlusControllerConfig::Notifiee {
  void onGenerationId() override { ++calls; }
  unsigned calls = 0;
};

// The reactors attach in the constructor's body, when `port` already exists. They are destroyed
// before it, being declared later.
struct WatchedPort {
  explicit WatchedPort(int reactorCount) {
    for (int i = 0; i < reactorCount; ++i) {
      reactors.push_back(Kiv::make<Counter>());
      reactors.back()->isRegisteredNotifieeIs(true);
      reactors.back()->notifierIs(port);
    }
  }

  Kiv::Ptr<SfpPlusControllerConfig> port = sfpPlusControllerConfigFactory("port");
  std::vector<Kiv::Ptr<Counter>> reactors;
};

Bench::Timed change(int reactors) {
  return [=](benchmark::State& state) {
    WatchedPort const watched(reactors);
    unsigned value = 0;
    // Counting up makes each write a real change. The port and its reactors are made before the
    // loop and so are not timed.
    for (auto _ : state) watched.port->generationIdIs(++value);
  };
}

#ifdef HAVE_SIGC
struct SignallingPort {
  // Like a mutator of ours, it is a call into a library.
  [[gnu::noinline]] void generationIdIs(unsigned value) {
    // The caller counts up from 1 against an initial 0, so none of its writes stops here.
    if (generationId == value) return;
    generationId = value;
    changed.emit();
  }

  unsigned generationId = 0;
  sigc::signal<void()> changed;
};

Bench::Timed emit(int slots) {
  return [=](benchmark::State& state) {
    SignallingPort port;
    // Sized once and never grown, since each slot keeps a reference to its element.
    std::vector<unsigned> calls(static_cast<std::size_t>(slots));
    for (unsigned& count : calls) port.changed.connect([&count] { ++count; });
    unsigned value = 0;
    for (auto _ : state) port.generationIdIs(++value);
  };
}
#else
// An empty function makes the `Ratio` rows report that the library is missing instead of a figure.
Bench::Timed emit(int /*slots*/) { return nullptr; }
#endif

std::string portName(int number) { return "Ethernet" + std::to_string(number); }

/// Looks up every name in turn, in random order. The keys share no bytes with the stored ones.
template <class Key>
void lookUp(benchmark::State& state, int count, auto const& find) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(portName(i));
  // The default seed gives the same order in each run, and the same one for the subject and the
  // baseline.
  std::shuffle(names.begin(), names.end(), std::mt19937());
  // Copied after the shuffle, so stepping through the keys in sequence visits the entries out of
  // their order of insertion. `count` must be above 0, as the loop reads the first key at once.
  std::vector<Key> const keys(names.begin(), names.end());

  auto key = keys.begin();
  for (auto _ : state) {
    benchmark::DoNotOptimize(find(*key));
    if (++key == keys.end()) key = keys.begin();
  }
}

Bench::Timed childByName(int count) {
  return [=](benchmark::State& state) {
    auto const cell = cellStatusFactory("cell");
    for (int i = 0; i < count; ++i) cell->sfpPlusControllerStatusIs(portName(i));
    // The result is reduced to a plain pointer, which is also what mapFind hands back.
    lookUp<Kiv::Name>(state, count, [&](Kiv::Name const& name) {
      return cell->sfpPlusControllerStatus(name).get();
    });
  };
}

Bench::Timed mapFind(int count) {
  return [=](benchmark::State& state) {
    std::unordered_map<std::string, int> map;
    for (int i = 0; i < count; ++i) map[portName(i)] = i;
    // Dereferencing is valid because each name looked up was inserted above.
    lookUp<std::string>(state, count, [&](std::string const& name) { return &*map.find(name); });
  };
}

double allocationsOfAChange() {
  WatchedPort const watched(8);
  // Read after the reactors are attached, so only the one change is counted.
  auto const before = Bench::allocations();
  watched.port->generationIdIs(1);
  return static_cast<double>(Bench::allocations() - before);
}

// Both the length of the loop and the divisor of its row, so the two can't drift apart: 2,600,000
// instructions give 260 a change.
constexpr int countedChanges = 10'000;

/// The walk of the row above, in a count that does not move with the machine's noise.
void instructionsOfChanges(Bench::Counted const& count) {
  // Built outside `count`, which keeps the set-up out of the instructions.
  WatchedPort const watched(8);
  unsigned value = 0;
  count([&] {
    for (int i = 0; i < countedChanges; ++i) watched.port->generationIdIs(++value);
  });
}

// The first function is the subject and the second the baseline, so 0.35 means at most 35% of
// libsigc++'s time.
Bench::Ratio const oneReactor("changed scalar, 1 reactor / libsigc++", 0.35, change(1), emit(1));
Bench::Ratio const eightReactors("changed scalar, 8 reactors / libsigc++", 0.7, change(8), emit(8));
Bench::Instructions const walkCost("changed scalar, 8 reactors: instructions", 260, countedChanges,
                                   instructionsOfChanges);
Bench::Quantity const walkAllocations("changed scalar, 8 reactors: heap", 0, "allocations",
                                      allocationsOfAChange);
Bench::Ratio const fewChildren("child by name among 64 / unordered_map", 1.0, childByName(64),
                               mapFind(64));
Bench::Ratio const manyChildren("child by name among 100,000 / unordered_map", 0.8,
                                childByName(100'000), mapFind(100'000));
// The object alone; whatever it holds on the heap is not in this number.
Bench::Quantity const statusSize("sizeof(SfpPlusControllerStatus)", 128, "bytes",
                                 [] { return sizeof(SfpPlusControllerStatus); });

}  // namespace
