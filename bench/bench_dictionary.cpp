// Dictionary lookups by string key. The baseline is std::unordered_map<std::u16string, ...>
// looked up with the same keys (separate key objects, as a caller would hold them). Printed at
// the end: each KSDictionary variant's CPU time per lookup (a busy machine disturbs it less
// than wall time) divided by the baseline's at the same size; the goal for lookup with a
// KSString key is a ratio of 2 or less.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/PVBenchMain.h"
#include "foundation/Foundation.h"

namespace {

// Key names of the kind the framework stores: attribute, binding and header names.
std::vector<std::string> keyNames(size_t n) {
    static const char* stems[] = {"name", "value", "action", "href", "Content-Type", "selection", "PVState", "list"};
    std::vector<std::string> v;
    for (size_t i = 0; i < n; ++i) v.push_back(std::string(stems[i % 8]) + "_" + std::to_string(i));
    return v;
}

std::u16string widen(const std::string& s) { return KSStr(s)->chars(); }

void BM_Baseline_UnorderedMap(benchmark::State& state) {
    auto names = keyNames(static_cast<size_t>(state.range(0)));
    std::unordered_map<std::u16string, KSRef<KSObject>> map;
    for (size_t i = 0; i < names.size(); ++i) map.emplace(widen(names[i]), KSNumber::numberWithInt(static_cast<int>(i)));
    std::vector<std::u16string> queries;
    for (const auto& n : names) queries.push_back(widen(n));
    size_t i = 0;
    for (auto _ : state) {
        auto it = map.find(queries[i]);
        benchmark::DoNotOptimize(it->second.get());
        if (++i == queries.size()) i = 0;
    }
}

KSRef<KSDictionary> makeDictionary(const std::vector<std::string>& names) {
    auto d = KSMutableDictionary::dictionary();
    for (size_t i = 0; i < names.size(); ++i) d->setObjectForKey(KSNumber::numberWithInt(static_cast<int>(i)), KSStr(names[i]).get());
    return d;
}

void BM_KSDictionary_StringKey(benchmark::State& state) {
    auto names = keyNames(static_cast<size_t>(state.range(0)));
    auto d = makeDictionary(names);
    std::vector<KSRef<KSString>> queries;
    for (const auto& n : names) queries.push_back(KSStr(n));
    size_t i = 0;
    for (auto _ : state) {
        KSObject* v = d->objectForKey(queries[i].get());
        benchmark::DoNotOptimize(v);
        if (++i == queries.size()) i = 0;
    }
}

// Keys whose hash is computed on every lookup (mutable strings never cache it), as with a
// key object made just before the lookup.
void BM_KSDictionary_UncachedStringKey(benchmark::State& state) {
    auto names = keyNames(static_cast<size_t>(state.range(0)));
    auto d = makeDictionary(names);
    std::vector<KSRef<KSMutableString>> queries;
    for (const auto& n : names) queries.push_back(KSStr(n)->mutableCopy());
    size_t i = 0;
    for (auto _ : state) {
        KSObject* v = d->objectForKey(queries[i].get());
        benchmark::DoNotOptimize(v);
        if (++i == queries.size()) i = 0;
    }
}

void BM_KSDictionary_CharactersKey(benchmark::State& state) {
    auto names = keyNames(static_cast<size_t>(state.range(0)));
    auto d = makeDictionary(names);
    std::vector<std::u16string> queries;
    for (const auto& n : names) queries.push_back(widen(n));
    size_t i = 0;
    for (auto _ : state) {
        KSObject* v = d->objectForKey(std::u16string_view(queries[i]));
        benchmark::DoNotOptimize(v);
        if (++i == queries.size()) i = 0;
    }
}

void BM_KSDictionary_ASCIIKey(benchmark::State& state) {
    auto names = keyNames(static_cast<size_t>(state.range(0)));
    auto d = makeDictionary(names);
    size_t i = 0;
    for (auto _ : state) {
        KSObject* v = d->objectForKey(std::string_view(names[i]));
        benchmark::DoNotOptimize(v);
        if (++i == names.size()) i = 0;
    }
}

BENCHMARK(BM_Baseline_UnorderedMap)->Arg(8)->Arg(64)->Arg(4096);
BENCHMARK(BM_KSDictionary_StringKey)->Arg(8)->Arg(64)->Arg(4096);
BENCHMARK(BM_KSDictionary_UncachedStringKey)->Arg(8)->Arg(64)->Arg(4096);
BENCHMARK(BM_KSDictionary_CharactersKey)->Arg(8)->Arg(64)->Arg(4096);
BENCHMARK(BM_KSDictionary_ASCIIKey)->Arg(8)->Arg(64)->Arg(4096);

// Prints "variant/size: ratio" against the baseline of the same size after the usual table.
class RatioReporter : public PVFigureReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nRatio to BM_Baseline_UnorderedMap at the same size (lower is better):\n");
        for (const auto& [name, t] : figures()) {
            if (name.rfind("BM_Baseline", 0) == 0) continue;
            printRatio(name, "BM_Baseline_UnorderedMap" + name.substr(name.rfind('/')), 36);
        }
    }
};

}  // namespace

int main(int argc, char** argv) { return PVRunBenchmarksWithReporter<RatioReporter>(argc, argv); }
