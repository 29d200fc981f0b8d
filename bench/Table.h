// The table that `scripts/bench` prints. A file adds rows by defining constants:
//
//   Bench::Ratio const lookup("child by name / unordered_map", 1.0, childByName, mapFind);
//   Bench::Quantity const size("sizeof(Port)", 128, "bytes", [] { return sizeof(Port); });
//   Bench::Instructions const cost("one change: instructions", 500, 1000, [](auto& count) {
//     Port port;            // not counted
//     count([&] { ... });   // counted: 1000 changes
//   });
//   Bench::InstructionRatio const dearer("other change / one change: instructions", 1.3,
//                                        "other change: instructions", "one change: instructions");
//
// Rows are printed by file name, then in the order of their definition.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace Bench {

/// A Google Benchmark function. One iteration of its loop is the work that is compared.
using Timed = std::function<void(benchmark::State&)>;

/// The median processor time of `subject` over that of `baseline`. The two run in turns, so that
/// a disturbance hits both. `baseline` is null if the library that it needs is missing.
struct Ratio {
  Ratio(std::string title, double atMost, Timed subject, Timed baseline,
        char const* file = __builtin_FILE());
};

/// A figure that is counted and not timed, such as bytes or allocations; see Heap.h.
struct Quantity {
  Quantity(std::string title, double atMost, std::string unit, std::function<double()> measure,
           char const* file = __builtin_FILE());
};

/// Hands `work` to a function that runs it with the count on. It may be called once.
using Counted = std::function<void(std::function<void()> const& work)>;

/// The instructions that this program executes in the `work` that `run` counts, divided by
/// `units`. Callgrind counts them, in a run of this program of its own, so the figure does not
/// move with the machine's noise. Without valgrind the row says so.
struct Instructions {
  Instructions(std::string title, double atMost, double units,
               std::function<void(Counted const& count)> run, char const* file = __builtin_FILE());
};

/// The instructions of the `Instructions` row titled `subject` over those of the one titled
/// `baseline`, each counted once in this run.
struct InstructionRatio {
  InstructionRatio(std::string title, double atMost, std::string subject, std::string baseline,
                   char const* file = __builtin_FILE());
};

}  // namespace Bench
