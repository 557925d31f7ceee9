// Cost of a message sent through the object model against a direct virtual call.
// The goal: a send through KSInvocation and through perform stays within 10x the direct call.
// The summary after the table prints each send's CPU time divided by its baseline's from this
// run (CPU time, because the machine is shared and wall time includes waiting for a core).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/PVBenchMain.h"
#include "foundation/Foundation.h"
#include "foundation/KSInvocation.h"

namespace {

class BenchTarget : public KSObject {
    KS_DECLARE_CLASS(BenchTarget, KSObject)
public:
    BenchTarget() = default;
    // noipa keeps the baseline an honest call through the vtable (no inlining, and no use of
    // what the compiler could learn about the body, such as "returns its argument").
    [[gnu::noipa]] virtual int add(int a, int b) { return a + b; }
    [[gnu::noipa]] virtual KSObject* echo(KSObject* a) { return a; }
    [[gnu::noipa]] virtual KSObject* me() { return this; }

    static void registerClass(KSClassBuilder<BenchTarget>& c) {
        c.method("add:to:", &BenchTarget::add);
        c.method("echo:", &BenchTarget::echo);
        c.method("me", &BenchTarget::me);
    }
};
KS_DEFINE_CLASS(BenchTarget)

KSRef<BenchTarget> makeTarget() {
    KSRegisterFoundationClasses();
    return KSMake<BenchTarget>();
}

void BM_DirectVirtualAdd(benchmark::State& state) {
    auto target = makeTarget();
    BenchTarget* t = target.get();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(t);
        benchmark::DoNotOptimize(t->add(i++, 1));
    }
}
BENCHMARK(BM_DirectVirtualAdd);

void BM_DirectVirtualEcho(benchmark::State& state) {
    auto target = makeTarget();
    auto arg = KSMake<KSObject>();
    BenchTarget* t = target.get();
    for (auto _ : state) {
        benchmark::DoNotOptimize(t);
        benchmark::DoNotOptimize(t->echo(arg.get()));
    }
}
BENCHMARK(BM_DirectVirtualEcho);

void BM_DirectVirtualMe(benchmark::State& state) {
    auto target = makeTarget();
    BenchTarget* t = target.get();
    for (auto _ : state) {
        benchmark::DoNotOptimize(t);
        benchmark::DoNotOptimize(t->me());
    }
}
BENCHMARK(BM_DirectVirtualMe);

// Set both int arguments, invoke, read the int result: what the script bridge does per send.
void BM_InvocationAdd(benchmark::State& state) {
    auto target = makeTarget();
    KSSelector sel = KSSelectorFromString("add:to:");
    auto inv = KSInvocation::invocationWithMethodSignature(target->methodSignatureForSelector(sel).get());
    inv->setTarget(target.get());
    inv->setSelector(sel);
    int i = 0;
    for (auto _ : state) {
        inv->setArgumentAtIndex(2, KSValue(i++));
        inv->setArgumentAtIndex(3, KSValue(1));
        inv->invoke();
        benchmark::DoNotOptimize(inv->getReturnValue().integerValue());
    }
}
BENCHMARK(BM_InvocationAdd);

void BM_PerformEcho(benchmark::State& state) {
    auto target = makeTarget();
    auto arg = KSMake<KSObject>();
    KSSelector sel = KSSelectorFromString("echo:");
    for (auto _ : state) {
        KSRef<KSObject> r = target->perform(sel, arg.get());
        benchmark::DoNotOptimize(r.get());
    }
}
BENCHMARK(BM_PerformEcho);

void BM_PerformMe(benchmark::State& state) {
    auto target = makeTarget();
    KSSelector sel = KSSelectorFromString("me");
    for (auto _ : state) {
        KSRef<KSObject> r = target->perform(sel);
        benchmark::DoNotOptimize(r.get());
    }
}
BENCHMARK(BM_PerformMe);

// The parts: one method lookup, and a direct call of a found method with prepared values.
void BM_MethodLookup(benchmark::State& state) {
    auto target = makeTarget();
    KSSelector sel = KSSelectorFromString("add:to:");
    KSObject* t = target.get();
    for (auto _ : state) {
        benchmark::DoNotOptimize(t);
        benchmark::DoNotOptimize(t->methodForSelector(sel));
    }
}
BENCHMARK(BM_MethodLookup);

void BM_MethodInvokePrepared(benchmark::State& state) {
    auto target = makeTarget();
    const KSMethod* m = target->methodForSelector(KSSelectorFromString("add:to:"));
    KSValue args[2] = {KSValue(20), KSValue(22)};
    KSValue result;
    for (auto _ : state) {
        m->invoke(target.get(), args, 2, result);
        benchmark::DoNotOptimize(result.integerValue());
    }
}
BENCHMARK(BM_MethodInvokePrepared);

// Prints "name / baseline = ratio" lines after the usual table.
class RatioReporter : public PVFigureReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nRatios against a direct virtual call (goal for invocation and perform: <= 10)\n");
        printRatio("BM_InvocationAdd", "BM_DirectVirtualAdd");
        printRatio("BM_PerformEcho", "BM_DirectVirtualEcho");
        printRatio("BM_PerformMe", "BM_DirectVirtualMe");
        printRatio("BM_MethodInvokePrepared", "BM_DirectVirtualAdd");
        printRatio("BM_MethodLookup", "BM_DirectVirtualAdd");
    }
};

}  // namespace

int main(int argc, char** argv) { return PVRunBenchmarksWithReporter<RatioReporter>(argc, argv); }
