/*
 * Collects the benchmark rows, measures them and prints each against its limit. Static row objects
 * register themselves before `main` starts, and a row's work runs only when `printTable` reaches
 * it. Timed rows go through the benchmark library in this process. Instruction rows start this
 * same program again under callgrind, with the row's title in an environment variable that sends
 * the child's `main` to `runCounted`; the parent then reads the total from callgrind's output
 * file.
 */
#include "Table.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define HAVE_CALLGRIND 1
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace Bench {
namespace {

// Odd, so that the median is a real middle sample. A ratio runs both sides this often, which takes
// at least about 11 * 2 * 0.05 = 1.1 s.
constexpr int turns = 11;
constexpr double secondsPerTurn = 0.05;

/// Without a value, `detail` says why.
struct Figure {
  std::optional<double> value;
  std::string detail;
};

// `atMost` is inclusive, and `decimals` applies to the limit and the measured value alike.
struct Row {
  std::string title;
  double atMost;
  std::string unit;
  int decimals;
  std::function<Figure()> measure;
};

// A static inside a function exists from its first use, so rows can register from other files in
// whatever order their statics are initialised. The multimap groups the rows by file and keeps the
// order of registration within each.
std::multimap<std::string, Row>& rowsByFile() {
  static std::multimap<std::string, Row> rows;
  return rows;
}

/// The work of each `Instructions` row, by title.
std::map<std::string, std::function<void(Counted const&)>>& countedRuns() {
  static std::map<std::string, std::function<void(Counted const&)>> runs;
  return runs;
}

/// What each `Instructions` row divides its count by, by title.
std::map<std::string, double>& countedUnits() {
  static std::map<std::string, double> units;
  return units;
}

/// Set in the run of this program that callgrind watches, to the title of the row that it counts.
constexpr char const* countedRowVariable = "HWMORLEX_BENCH_COUNTED_ROW";

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// 2.5e-7 s gives "250.0 ns". There is no unit above milliseconds, so 1.5 s gives "1500.0 ms".
std::string duration(double seconds) {
  if (seconds < 1e-6) return fixed(seconds * 1e9, 1) + " ns";
  if (seconds < 1e-3) return fixed(seconds * 1e6, 1) + " us";
  return fixed(seconds * 1e3, 1) + " ms";
}

double secondsPerIteration(Timed const& timed) {
  // Takes the place of the library's console output and keeps the CPU time per iteration of the
  // first run.
  struct Reporter : benchmark::BenchmarkReporter {
    bool ReportContext(Context const& /*context*/) override { return true; }
    void ReportRuns(std::vector<Run> const& runs) override {
      seconds = runs.front().cpu_accumulated_time / static_cast<double>(runs.front().iterations);
    }
    double seconds = 0;
  } reporter;

  benchmark::RegisterBenchmark("timed", timed)->MinTime(secondsPerTurn);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Without this, the next call would run this benchmark again along with its own.
  benchmark::ClearRegisteredBenchmarks();
  // Written as a negation so that NaN is caught as well as 0.
  if (!(reporter.seconds > 0)) throw std::runtime_error("a benchmark did not run its loop");
  return reporter.seconds;
}

// Sorts its own copy. The samples must not be empty; of 11, it returns the one at index 5.
double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Subject and baseline alternate, so that a machine that slows down or speeds up affects both.
// Medians of 21 ns and 60 ns give 0.35 and the detail "21.0 ns / 60.0 ns".
Figure compare(Timed const& subject, Timed const& baseline) {
  std::vector<double> ours, theirs;
  for (int turn = 0; turn < turns; ++turn) {
    ours.push_back(secondsPerIteration(subject));
    theirs.push_back(secondsPerIteration(baseline));
  }
  return {median(ours) / median(theirs), duration(median(ours)) + " / " + duration(median(theirs))};
}

/// The part of `countedRun` in the run that callgrind watches.
int runCounted(std::string const& title) {
  auto const run = countedRuns().find(title);
  // The parent sees this as a failed run.
  if (run == countedRuns().end()) return 2;
  run->second([](std::function<void()> const& work) {
#ifdef HAVE_CALLGRIND
    // The row's function decides what to pass as `work`, so its set-up before and after is not
    // counted. Collection is off at the start by the options in `countedRun`, hence the first
    // toggle turns it on and the second off.
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_TOGGLE_COLLECT;
    work();
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_STOP_INSTRUMENTATION;
#else
    work();
#endif
  });
  return 0;
}

/// The instructions in the counted work of row `title`, in a run of this program under callgrind.
Figure countedRun(std::string const& title, double units) {
#ifndef HAVE_CALLGRIND
  return {std::nullopt, "not built with valgrind's headers: install valgrind"};
#else
  namespace fs = std::filesystem;
  // The link names the running executable, however it was started.
  std::string const program = fs::read_symlink("/proc/self/exe");
  // The process id keeps tables that run at the same time from sharing a file.
  std::string const output =
      fs::temp_directory_path() / ("bench-callgrind-" + std::to_string(::getpid()) + ".out");
  std::vector<std::string> arguments{"valgrind",
                                     "--tool=callgrind",
                                     "--instr-atstart=no",
                                     "--collect-atstart=no",
                                     "--callgrind-out-file=" + output,
                                     program};
  std::vector<std::string> environment{std::string(countedRowVariable) + "=" + title};
  // The child needs the rest of the environment too, such as the search path.
  for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
  // The result points into `texts`, which must outlive it and stay unchanged. The null pointer at
  // the end marks where the list stops.
  auto const pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
  };

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's output would otherwise mix with the table.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  // Returns the error number itself, and 0 on success.
  int const failure = posix_spawnp(&child, "valgrind", &actions, nullptr,
                                   pointers(arguments).data(), pointers(environment).data());
  posix_spawn_file_actions_destroy(&actions);
  if (failure != 0) return {std::nullopt, "valgrind is missing"};

  int status = 0;
  ::waitpid(child, &status, 0);
  std::optional<double> total;
  std::ifstream counts(output);
  for (std::string line; std::getline(counts, line);) {
    // Skips the 7 characters of "totals:" and reads the first number after it. If the file is
    // missing, the loop finds no lines and `total` stays empty.
    if (line.starts_with("totals:")) total = std::strtod(line.c_str() + 7, nullptr);
  }
  // Done before the checks, so a failed run leaves no file behind either.
  fs::remove(output);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !total || !(*total > 0)) {
    return {std::nullopt, "the run under callgrind failed"};
  }
  // A total of 2,600,000 over 10,000 units gives 260.
  return {*total / units, "callgrind: " + fixed(*total, 0) + " over " + fixed(units, 0)};
#endif
}

void printTable(std::string const& filter) {
  std::size_t width = 0;
  for (auto const& [file, row] : rowsByFile()) width = std::max(width, row.title.size());
  auto const print = [&](std::string const& title, std::string const& measured,
                         std::string const& target, char const* verdict,
                         std::string const& detail) {
    std::printf("%-*s  %17s  %17s  %-6s  %s\n", static_cast<int>(width), title.c_str(),
                measured.c_str(), target.c_str(), verdict, detail.c_str());
    // Measuring takes a while; each row appears as soon as it is done.
    std::fflush(stdout);
  };

  print("", "measured", "at most", "", "median times");
  for (auto const& [file, row] : rowsByFile()) {
    // The filter matches a part of the title, and an empty one matches each row.
    if (row.title.find(filter) == std::string::npos) continue;
    std::string const target = fixed(row.atMost, row.decimals) + row.unit;
    Figure const figure = row.measure();
    if (figure.value) {
      print(row.title, fixed(*figure.value, row.decimals) + row.unit, target,
            *figure.value <= row.atMost ? "met" : "MISSED", figure.detail);
    } else {
      print(row.title, "not measured", target, "", figure.detail);
    }
  }
}

}  // namespace

Ratio::Ratio(std::string title, double atMost, Timed subject, Timed baseline, char const* file) {
  auto const measure = [=] {
    // Tested only at measuring, so the row still appears in the table with the reason.
    if (!baseline) return Figure{std::nullopt, "the library to compare with is missing"};
    return compare(subject, baseline);
  };
  rowsByFile().emplace(file, Row{std::move(title), atMost, "x", 2, measure});
}

Quantity::Quantity(std::string title, double atMost, std::string unit,
                   std::function<double()> measure, char const* file) {
  // Captures by copy, since it runs long after the constructor has returned.
  auto const figure = [=] { return Figure{measure(), ""}; };
  rowsByFile().emplace(file, Row{std::move(title), atMost, " " + unit, 0, figure});
}

namespace {

/// The figure of the `Instructions` row titled `title`, counted once in this run.
Figure countedOnce(std::string const& title) {
  static std::map<std::string, Figure> counted;
  // An `InstructionRatio` asks for rows that the table may already have counted; the stored
  // figure, failures included, saves another run under callgrind.
  if (auto const found = counted.find(title); found != counted.end()) return found->second;
  // The right side is evaluated first, so an unknown title throws from `at` without leaving an
  // empty entry.
  return counted[title] = countedRun(title, countedUnits().at(title));
}

}  // namespace

Instructions::Instructions(std::string title, double atMost, double units,
                           std::function<void(Counted const&)> run, char const* file) {
  // The title is the key, so it must be unique: `emplace` keeps the first entry and ignores a
  // second.
  countedRuns().emplace(title, std::move(run));
  countedUnits().emplace(title, units);
  auto const figure = [=] { return countedOnce(title); };
  // Moving the title is possible only here, after both maps and `figure` have their copies.
  rowsByFile().emplace(file, Row{std::move(title), atMost, " instructions", 0, figure});
}

// `subject` and `baseline` are titles of `Instructions` rows. They are looked up at measuring, so
// those rows may be registered later than this one.
InstructionRatio::InstructionRatio(std::string title, double atMost, std::string subject,
                                   std::string baseline, char const* file) {
  auto const figure = [=] {
    Figure const over = countedOnce(subject);
    Figure const under = countedOnce(baseline);
    if (!over.value || !under.value || *under.value <= 0) {
      // Passes on the reason of the side that has no value, the subject's first.
      return Figure{std::nullopt, over.value ? under.detail : over.detail};
    }
    return Figure{*over.value / *under.value,
                  fixed(*over.value, 0) + " over " + fixed(*under.value, 0) + " instructions"};
  };
  rowsByFile().emplace(file, Row{std::move(title), atMost, "x", 2, figure});
}

}  // namespace Bench

int main(int argc, char** argv) {
  // Must come before the table: the child under callgrind runs its one row and exits, instead of
  // measuring everything and starting children of its own.
  if (char const* const title = std::getenv(Bench::countedRowVariable)) {
    return Bench::runCounted(title);
  }
  // Removes the library's own flags from `argv`, so that what is left in first place is the
  // filter.
  benchmark::Initialize(&argc, argv);
  Bench::printTable(argc > 1 ? argv[1] : "");
}
