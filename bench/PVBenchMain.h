// The main program of a benchmark whose reporter prints ratios after Google Benchmark's own
// table: the reporter collects the figures it needs while the runs are reported.
#pragma once

#include <benchmark/benchmark.h>

template <class Reporter>
int PVRunBenchmarksWithReporter(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
