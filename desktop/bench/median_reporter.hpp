#pragma once
// What the benchmarks that print ratios share: a console reporter that keeps each
// benchmark's median real time, and a run that, unless repetitions are asked for, repeats
// every benchmark in random order and reports only the aggregates (the machines are shared).

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::bench {

// Keeps each benchmark's median real time per iteration (or its one run's), by run name
// ("BM_Name/arg/real_time").
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (median || single) times[run.run_name.str()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// Initialises Google Benchmark from the command line, with `repetitions` interleaved runs
// unless the command line chooses, and runs every benchmark into `reporter`.
inline void run_with_medians(int argc, char** argv, int repetitions, MedianReporter& reporter) {
  std::vector<char*> args(argv, argv + argc);
  std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  bool chosen = false;
  for (int i = 1; i < argc; ++i) {
    chosen |= std::string_view(argv[i]).starts_with("--benchmark_repetitions");
  }
  if (!chosen) {
    args.push_back(repeat.data());
    args.push_back(interleave.data());
    args.push_back(aggregates.data());
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks(&reporter);
}

}  // namespace velmora::bench
