// Script evaluation speed against Lua 5.4 as anchor, measured in the same run on the same
// machine. Two programs, written the same way in both languages:
//   - a loop summing 1..1,000,000 (bench/plume/sum.lua);
//   - fib(20) by plain recursion (bench/plume/fib.lua).
// The Lua side runs the lua5.4 interpreter on the script, which times its own work with
// os.clock (process start-up excluded) and prints the seconds; the benchmark reports that as
// its manual time. The Plume side is timed directly (parse outside the timing). Printed at the
// end: Plume time / Lua time per program; the goal is a ratio of 10 or less.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/PVBenchMain.h"
#include "PVF/Plume/PVPlumeComponentController.h"
#include "PVF/Plume/PVPlumeInterpreter.h"
#include "PVF/Plume/PVPlumeParser.h"
#include "foundation/Foundation.h"

namespace {

const char* kSumScript =
    "- sum { id i, s; s = 0; for (i = 1; i <= 1000000; i++) { s = s + i; } return s; }";
const char* kFibScript =
    "fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
    "- main { return fib(20); }";

// Runs a Lua script that prints "<seconds> <result>"; negative when Lua is not available.
double runLua(const std::string& script) {
    std::string command = "lua5.4 " + std::string(PLOVER_BENCH_LUA_SCRIPTS) + script + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    double seconds = -1;
    if (fscanf(p, "%lf", &seconds) != 1) seconds = -1;
    if (pclose(p) != 0) return -1;
    return seconds;
}

void luaBenchmark(benchmark::State& state, const char* script) {
    for (auto _ : state) {
        double seconds = runLua(script);
        if (seconds < 0) {
            state.SkipWithError("lua5.4 not found (apt-get install lua5.4)");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void plumeBenchmark(benchmark::State& state, const char* script, const char* action) {
    KSRegisterFoundationClasses();
    KSRef<PVPlumeComponentController> c = PVPlumeParser::scriptedObjectWithString(KSStr(script).get());
    KSRef<KSString> name = KSStr(action);
    KSRef<KSArray> none = KSArray::array();
    for (auto _ : state) {
        KSRef<KSObject> r = c->invokeActionWithNameArguments(name.get(), none.get());
        benchmark::DoNotOptimize(r.get());
    }
}

void BM_Lua_Sum(benchmark::State& state) { luaBenchmark(state, "sum.lua"); }
void BM_Plume_Sum(benchmark::State& state) { plumeBenchmark(state, kSumScript, "sum"); }
void BM_Lua_Fib20(benchmark::State& state) { luaBenchmark(state, "fib.lua"); }
void BM_Plume_Fib20(benchmark::State& state) { plumeBenchmark(state, kFibScript, "main"); }

BENCHMARK(BM_Lua_Sum)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Plume_Sum)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Lua_Fib20)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_Plume_Fib20)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Prints each Plume program's time over its Lua anchor's.
class RatioReporter : public PVFigureReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* program : {"Sum", "Fib20"}) {
            double lua = figure(std::string("BM_Lua_") + program), plume = figure(std::string("BM_Plume_") + program);
            if (lua <= 0 || plume <= 0) continue;
            std::printf("%-6s Plume %.3f ms, Lua %.3f ms: ratio %.1f (goal <= 10)\n", program, plume, lua, plume / lua);
        }
    }

protected:
    // Lua runs report their manual (CPU-clock) time; Plume runs their CPU time.
    double figureOf(const Run& r) const override {
        return r.run_name.function_name.find("Lua") != std::string::npos ? r.GetAdjustedRealTime()
                                                                          : r.GetAdjustedCPUTime();
    }
};

}  // namespace

int main(int argc, char** argv) { return PVRunBenchmarksWithReporter<RatioReporter>(argc, argv); }
