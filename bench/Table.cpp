#include "Table.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace Bench {
namespace {

constexpr int turns = 11;
constexpr double secondsPerTurn = 0.05;

struct Figure {
  double value;
  std::string detail;
};

struct Row {
  std::string title;
  double atMost;
  std::string unit;
  int decimals;
  std::function<std::optional<Figure>()> measure;
};

std::multimap<std::string, Row>& rowsByFile() {
  static std::multimap<std::string, Row> rows;
  return rows;
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string duration(double seconds) {
  if (seconds < 1e-6) return fixed(seconds * 1e9, 1) + " ns";
  if (seconds < 1e-3) return fixed(seconds * 1e6, 1) + " us";
  return fixed(seconds * 1e3, 1) + " ms";
}

double secondsPerIteration(Timed const& timed) {
  struct Reporter : benchmark::BenchmarkReporter {
    bool ReportContext(Context const& /*context*/) override { return true; }
    void ReportRuns(std::vector<Run> const& runs) override {
      seconds = runs.front().cpu_accumulated_time / static_cast<double>(runs.front().iterations);
    }
    double seconds = 0;
  } reporter;

  benchmark::RegisterBenchmark("timed", timed)->MinTime(secondsPerTurn);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::ClearRegisteredBenchmarks();
  if (!(reporter.seconds > 0)) throw std::runtime_error("a benchmark did not run its loop");
  return reporter.seconds;
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

Figure compare(Timed const& subject, Timed const& baseline) {
  std::vector<double> ours, theirs;
  for (int turn = 0; turn < turns; ++turn) {
    ours.push_back(secondsPerIteration(subject));
    theirs.push_back(secondsPerIteration(baseline));
  }
  return {median(ours) / median(theirs), duration(median(ours)) + " / " + duration(median(theirs))};
}

void printTable(std::string const& filter) {
  std::size_t width = 0;
  for (auto const& [file, row] : rowsByFile()) width = std::max(width, row.title.size());
  auto const print = [&](std::string const& title, std::string const& measured,
                         std::string const& target, char const* verdict,
                         std::string const& detail) {
    std::printf("%-*s  %14s  %14s  %-6s  %s\n", static_cast<int>(width), title.c_str(),
                measured.c_str(), target.c_str(), verdict, detail.c_str());
    std::fflush(stdout);
  };

  print("", "measured", "at most", "", "median times");
  for (auto const& [file, row] : rowsByFile()) {
    if (row.title.find(filter) == std::string::npos) continue;
    std::string const target = fixed(row.atMost, row.decimals) + row.unit;
    if (auto const figure = row.measure()) {
      print(row.title, fixed(figure->value, row.decimals) + row.unit, target,
            figure->value <= row.atMost ? "met" : "MISSED", figure->detail);
    } else {
      print(row.title, "not measured", target, "", "the library to compare with is missing");
    }
  }
}

}  // namespace

Ratio::Ratio(std::string title, double atMost, Timed subject, Timed baseline, char const* file) {
  auto const measure = [=]() -> std::optional<Figure> {
    if (!baseline) return std::nullopt;
    return compare(subject, baseline);
  };
  rowsByFile().emplace(file, Row{std::move(title), atMost, "x", 2, measure});
}

Quantity::Quantity(std::string title, double atMost, std::string unit,
                   std::function<double()> measure, char const* file) {
  auto const figure = [=] { return Figure{measure(), ""}; };
  rowsByFile().emplace(file, Row{std::move(title), atMost, " " + unit, 0, figure});
}

}  // namespace Bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench::printTable(argc > 1 ? argv[1] : "");
}
