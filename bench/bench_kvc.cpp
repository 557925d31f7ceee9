// Key-value coding read of one key through a cached binding, against the direct C++ call of
// the same getter in the same run. The ratio (kvc / direct) is what to watch; a read should
// stay one cache look-up and one call.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bench/PVBenchMain.h"
#include "PVF/KeyValueCoding/PVKeyValueCoding.h"
#include "foundation/Foundation.h"

namespace {

class BenchPerson : public KSObject {
    KS_DECLARE_CLASS(BenchPerson, KSObject)
public:
    BenchPerson() = default;
    // Out of line, as the object model calls it, so the direct call is not folded away.
    [[gnu::noinline]] KSRef<KSString> name() const { return name_; }
    [[gnu::noinline]] int age() const { return age_; }
    KSRef<KSString> name_ = KSStr("Ann");
    int age_ = 41;
    KSRef<KSString> city_ = KSStr("Oslo");
    static void registerClass(KSClassBuilder<BenchPerson>& c) {
        c.method("name", &BenchPerson::name);
        c.method("age", &BenchPerson::age);
        c.ivar("city", &BenchPerson::city_);
    }
};
KS_DEFINE_CLASS(BenchPerson)

void BM_DirectGetter(benchmark::State& state) {
    auto p = KSMake<BenchPerson>();
    BenchPerson* volatile target = p.get();
    for (auto _ : state) {
        KSRef<KSObject> v = target->name();
        benchmark::DoNotOptimize(v.get());
    }
}
BENCHMARK(BM_DirectGetter);

// A read through the binding cached for the key: "name" reaches a method, "city" an ivar, "age"
// a scalar method whose value is boxed (compare with BM_DirectScalarBoxed).
// An association keeps its key objects for good, so every run of a benchmark reads with the
// same key object, as a page does request after request.
KSString* keptKey(const char* name) {
    static std::map<std::string, KSRef<KSString>> kept;
    KSRef<KSString>& key = kept[name];
    if (!key) key = KSStr(name);
    return key.get();
}

void BM_ValueForKey(benchmark::State& state, const char* keyName) {
    _PVGetBinding::staticClass();
    auto p = KSMake<BenchPerson>();
    KSString* key = keptKey(keyName);
    PVValueForKey(p.get(), key);  // binding cached
    for (auto _ : state) {
        KSRef<KSObject> v = PVValueForKey(p.get(), key);
        benchmark::DoNotOptimize(v.get());
    }
}
BENCHMARK_CAPTURE(BM_ValueForKey, Method, "name");
BENCHMARK_CAPTURE(BM_ValueForKey, Ivar, "city");
BENCHMARK_CAPTURE(BM_ValueForKey, Scalar, "age");

// A scalar read makes a number object each time; the direct baseline does the same boxing.
void BM_DirectScalarBoxed(benchmark::State& state) {
    auto p = KSMake<BenchPerson>();
    BenchPerson* volatile target = p.get();
    for (auto _ : state) {
        KSRef<KSObject> v = KSNumber::numberWithInt(target->age());
        benchmark::DoNotOptimize(v.get());
    }
}
BENCHMARK(BM_DirectScalarBoxed);

void BM_TakeValueForKeyScalar(benchmark::State& state) {
    _PVGetBinding::staticClass();
    auto p = KSMake<BenchPerson>();
    static KSRef<KSString> key = KSStr("age");  // an association keeps its key objects
    KSRef<KSNumber> value = KSNumber::numberWithInt(7);
    for (auto _ : state) PVTakeValueForKey(p.get(), value.get(), key.get());
}
BENCHMARK(BM_TakeValueForKeyScalar);

class RatioReporter : public PVFigureReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nRatios against the direct call (goal: <= 5)\n");
        printRatio("BM_ValueForKey/Method", "BM_DirectGetter");
        printRatio("BM_ValueForKey/Ivar", "BM_DirectGetter");
        printRatio("BM_ValueForKey/Scalar", "BM_DirectScalarBoxed");
    }
};

}  // namespace

int main(int argc, char** argv) { return PVRunBenchmarksWithReporter<RatioReporter>(argc, argv); }
