// Reading and writing a property list of about 1 MB (nested dictionaries and arrays of plain,
// quoted and escaped strings and byte blocks), in MB/s of text. The baseline is the cheapest
// thing any reader must do with the same text: turn its bytes into 16-bit characters and look
// at each once. Compare the readers' and writer's rates against it.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/Foundation.h"

namespace {

KSRef<KSObject> makeSample() {
    auto root = KSMutableArray::array();
    std::u16string written;
    for (int i = 0; written.size() < (1u << 20); ++i) {
        auto entry = KSMutableDictionary::dictionary();
        entry->setObjectForKey(KSString::format("item%d", i), "name");
        entry->setObjectForKey(KSString::format("A longer title, number %d: \"quoted\"\tand tabbed", i), "title");
        entry->setObjectForKey(KSStr(u"caf\u00e9 \u20ac"), "price");
        entry->setObjectForKey(KSMake<KSData>(std::string(24, static_cast<char>(i))), "blob");
        entry->setObjectForKey(KSArray::arrayWithObjects({KSStr("a"), KSStr("b/c.d"), KSString::format("%d", i)}), "tags");
        root->addObject(entry);
        if (i % 256 == 255) written = root->description()->chars();
    }
    return root;
}

struct Sample {
    KSRef<KSObject> value = makeSample();
    KSRef<KSString> text = value->description();
    std::string bytes = text->cString();
};

const Sample& sample() {
    static Sample* s = new Sample();
    return *s;
}

void BM_Baseline_WidenAndScan(benchmark::State& state) {
    const std::string& bytes = sample().bytes;
    for (auto _ : state) {
        auto text = KSString::stringWith8Bit(bytes);
        size_t braces = 0;
        for (char16_t c : text->view()) braces += c == '{';
        benchmark::DoNotOptimize(braces);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Baseline_WidenAndScan)->Unit(benchmark::kMillisecond);

void BM_ReadPropertyList(benchmark::State& state) {
    const std::string& bytes = sample().bytes;
    for (auto _ : state) {
        auto value = KSString::stringWith8Bit(bytes)->propertyList();
        if (!value) state.SkipWithError("sample did not parse");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadPropertyList)->Unit(benchmark::kMillisecond);

void BM_WritePropertyList(benchmark::State& state) {
    const KSObject* value = sample().value.get();
    size_t length = sample().text->length();
    for (auto _ : state) {
        auto text = value->description();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(length));
}
BENCHMARK(BM_WritePropertyList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
