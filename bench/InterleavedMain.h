#pragma once
// The benchmark programs' main: interleaved repetitions unless the command line says otherwise,
// so that each figure and its reference see the same load of the machine.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace tn::bench {

/// Runs the registered benchmarks with five interleaved repetitions by default; 1 on
/// unrecognised arguments.
inline int RunInterleaved(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=5";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  bool hasReps = false;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0) hasReps = true;
  if (!hasReps) {
    args.push_back(reps.data());
    args.push_back(interleave.data());
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace tn::bench
