// The main program of a benchmark that prints ratios after Google Benchmark's own table, and
// the reporter those benchmarks share: it keeps one figure per benchmark while the runs are
// reported, so the ratios come from the same run as the table.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class PVFigureReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || (r.run_type == Run::RT_Iteration && r.iterations == 0)) continue;
            std::string name = r.run_name.function_name;
            if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
            // With --benchmark_repetitions the median stands for the benchmark.
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name != "median") continue;
                medians_[name] = true;
            } else if (medians_.count(name)) {
                continue;
            }
            figures_[name] = figureOf(r);
        }
        ConsoleReporter::ReportRuns(runs);
    }

protected:
    // The figure kept for a run: its CPU time unless a benchmark says otherwise.
    virtual double figureOf(const Run& r) const { return r.GetAdjustedCPUTime(); }

    // A benchmark's figure by function name (with "/arguments" when it has any); 0 when it
    // did not run.
    double figure(const std::string& name) const {
        auto it = figures_.find(name);
        return it == figures_.end() ? 0 : it->second;
    }
    const std::map<std::string, double>& figures() const { return figures_; }

    // "  name / base = ratio", skipped when either did not run.
    void printRatio(const std::string& name, const std::string& base, int width = 26) const {
        double a = figure(name), b = figure(base);
        if (a <= 0 || b <= 0) return;
        std::printf("  %-*s / %-22s = %5.2f\n", width, name.c_str(), base.c_str(), a / b);
    }

private:
    std::map<std::string, double> figures_;
    std::map<std::string, bool> medians_;
};

template <class Reporter>
int PVRunBenchmarksWithReporter(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
