// Template parsing and generation on a 100 KB page of the kind applications ship (tables, forms,
// links, text with character references): bench/data/template_100k.html.
//
// The anchor is gumbo (an HTML5 parser in C) parsing the same bytes into its tree in the same
// run. Printed at the end: each variant's throughput in MB/s of template text (generation: of
// generated HTML) and the parse ratio against gumbo (ours / gumbo; above 1 is faster). The
// templates are parsed on every request when caching is off, so parse plus generate is the
// per-request cost of a page.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench/PVBenchMain.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLElement/PVHTMLElement.h"
#include "PVF/HTMLElement/PVHTMLParser.h"
#include "PVF/HTMLElement/PVHTMLStream.h"

#ifdef PLOVER_HAVE_GUMBO
#include <gumbo.h>
#endif

namespace {

const std::string& templateBytes() {
    static const std::string* bytes = [] {
        std::ifstream in(std::string(PLOVER_BENCH_DATA) + "/template_100k.html", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        auto* b = new std::string(s.str());
        if (b->empty()) std::fprintf(stderr, "bench_html: template_100k.html not found\n");
        return b;
    }();
    return *bytes;
}

const KSRef<KSString>& templateText() {
    static const KSRef<KSString>* text = new KSRef<KSString>(KSString::stringWith8Bit(templateBytes()));
    return *text;
}

KSRef<PVContext> pageContext() {
    auto context = PVContext::context();
    context->setPageURLPrefix(KSStr("/cgi-bin/Plover").get());
    context->setApplicationName(KSStr("Shop").get());
    context->setStateID(KSStr("5.1.2").get());
    context->setPageName(KSStr("Main").get());
    context->setComponentBaseURL(KSStr("/Plover/Shop/Main.pv").get());
    return context;
}

KSRef<PVResponse> htmlResponse() {
    auto response = PVResponse::response();
    response->setHeaderForKey(KSStr("text/html").get(), "content-type");
    return response;
}

void BM_GumboParse(benchmark::State& state) {
#ifdef PLOVER_HAVE_GUMBO
    const std::string& bytes = templateBytes();
    for (auto _ : state) {
        GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(output->root);
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
#else
    state.SkipWithError("built without gumbo");
#endif
}

// Tokens only, as the parser reads them.
void BM_PloverTokenize(benchmark::State& state) {
    const KSRef<KSString>& text = templateText();
    for (auto _ : state) {
        auto stream = PVHTMLStream::htmlStreamWithString(text.get());
        _PVHTMLRawToken token;
        size_t count = 0;
        while (stream->nextRaw(token)) ++count;
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * templateBytes().size()));
}

// Text to element tree (and the tree released), as template loading does.
void BM_PloverParse(benchmark::State& state) {
    const KSRef<KSString>& text = templateText();
    for (auto _ : state) {
        KSRef<PVHTMLElement> root = PVHTMLParser::elementWithHTMLString(text.get());
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * templateBytes().size()));
}

// The same from the file's bytes (ISO 8859-1 decoding included), like gumbo's input.
void BM_PloverParseFromBytes(benchmark::State& state) {
    auto data = KSData::dataWithBytes(templateBytes());
    for (auto _ : state) {
        KSRef<PVHTMLElement> root = PVHTMLElement::elementWithHTMLDataEncoding(data.get(), KSISOLatin1StringEncoding);
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * templateBytes().size()));
}

// A parsed tree written into a fresh response with a fresh context; MB/s of generated HTML.
void BM_PloverGenerate(benchmark::State& state) {
    KSRef<PVHTMLElement> root = PVHTMLParser::elementWithHTMLString(templateText().get());
    size_t outputSize = 0;
    for (auto _ : state) {
        auto response = htmlResponse();
        auto context = pageContext();
        root->generateResponseInContext(response.get(), context.get());
        outputSize = response->content()->length();
        benchmark::DoNotOptimize(response->content()->bytes());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * outputSize));
    state.counters["output_KB"] = static_cast<double>(outputSize) / 1024.0;
}

// One request with template caching off: parse, generate, release.
void BM_PloverParseAndGenerate(benchmark::State& state) {
    const KSRef<KSString>& text = templateText();
    for (auto _ : state) {
        KSRef<PVHTMLElement> root = PVHTMLParser::elementWithHTMLString(text.get());
        auto response = htmlResponse();
        auto context = pageContext();
        root->generateResponseInContext(response.get(), context.get());
        benchmark::DoNotOptimize(response->content()->bytes());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * templateBytes().size()));
}

BENCHMARK(BM_GumboParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PloverTokenize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PloverParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PloverParseFromBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PloverGenerate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PloverParseAndGenerate)->Unit(benchmark::kMicrosecond);

// Prints MB/s per variant and the parse ratios against gumbo after the usual table.
class RatioReporter : public PVFigureReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nThroughput (MB/s; generation counts generated bytes):\n");
        for (const auto& [name, rate] : figures()) std::printf("  %-28s %8.1f\n", name.c_str(), rate);
        double gumbo = figure("BM_GumboParse");
        if (gumbo <= 0) return;
        std::printf("Parse speed relative to gumbo (higher is faster; goal >= 1):\n");
        for (const char* name : {"BM_PloverParse", "BM_PloverParseFromBytes", "BM_PloverParseAndGenerate"})
            if (double rate = figure(name); rate > 0) std::printf("  %-28s %8.2f\n", name, rate / gumbo);
    }

protected:
    double figureOf(const Run& r) const override {
        auto it = r.counters.find("bytes_per_second");
        return it == r.counters.end() ? 0 : it->second.value / 1e6;
    }
};

}  // namespace

int main(int argc, char** argv) { return PVRunBenchmarksWithReporter<RatioReporter>(argc, argv); }
