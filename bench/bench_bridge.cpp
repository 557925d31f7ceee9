// A native message sent from a script («[s length]») against the same call made by native
// code through the object model's perform, measured in the same run. The script runs the
// message 1,000 times in a loop; the same loop without the message is measured too, so the
// report gives the ratio per message both with and without the loop's own cost. Goal: the
// message from a script at most 3 times the native perform.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/PVBenchMain.h"
#include "PVF/Plume/PVPlumeComponentController.h"
#include "PVF/Plume/PVPlumeInterpreter.h"
#include "PVF/Plume/PVPlumeParser.h"
#include "foundation/Foundation.h"

namespace {

constexpr int kCalls = 1000;

void scriptLoop(benchmark::State& state, const char* body) {
    KSRegisterFoundationClasses();
    std::string script = std::string("- m: s { id i, n; for (i = 0; i < 1000; i++) { ") + body + " } return n; }";
    KSRef<PVPlumeComponentController> c = PVPlumeParser::scriptedObjectWithString(KSStr(script).get());
    KSRef<KSString> name = KSStr("m:");
    KSRef<KSArray> arguments = KSArray::arrayWithObjects({KSStr("a string of some length")});
    for (auto _ : state) {
        KSRef<KSObject> r = c->invokeActionWithNameArguments(name.get(), arguments.get());
        benchmark::DoNotOptimize(r.get());
    }
}

void BM_Bridge_ScriptLength(benchmark::State& state) { scriptLoop(state, "n = [s length];"); }
void BM_Bridge_ScriptLoopOnly(benchmark::State& state) { scriptLoop(state, "n = s;"); }

void BM_Bridge_NativePerform(benchmark::State& state) {
    KSRegisterFoundationClasses();
    KSRef<KSString> s = KSStr("a string of some length");
    KSSelector length = KSSelectorFromString("length");
    for (auto _ : state) {
        KSRef<KSObject> n;
        for (int i = 0; i < kCalls; ++i) {
            n = s->perform(length);
            benchmark::DoNotOptimize(n.get());
        }
    }
}

BENCHMARK(BM_Bridge_ScriptLength)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_Bridge_ScriptLoopOnly)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_Bridge_NativePerform)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

class RatioReporter : public PVFigureReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        double script = figure("BM_Bridge_ScriptLength"), loop = figure("BM_Bridge_ScriptLoopOnly"),
               native = figure("BM_Bridge_NativePerform");
        if (script <= 0 || loop <= 0 || native <= 0) return;
        std::printf("[s length] from a script / native perform: %.2f per message in the loop, %.2f without the "
                    "loop's own cost (goal <= 3)\n",
                    script / native, (script - loop) / native);
    }
};

}  // namespace

int main(int argc, char** argv) { return PVRunBenchmarksWithReporter<RatioReporter>(argc, argv); }
