// Sealing and opening 10 KB of page state, against the other work a page-state request does
// with the same state: archiving and unarchiving it, and writing it into hidden fields and
// reading them back. Sealing should stay well below those (ratios < 1).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "PVBenchMain.h"
#include "PVF/Application/PVPageStateSeal.h"
#include "PVF/Application/PVApplicationClasses.h"
#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLDynamicElement/PVStateStorage.h"
#include "foundation/Foundation.h"
#include "foundation/KSArchiver.h"

namespace {

// A conversation of about 10 KB archived: a few components with strings and numbers.
KSRef<KSObject> makeState() {
    // Eight component dictionaries of forty entries each, twenty "noteK" strings and twenty
    // "countK" numbers, under the keys "Main.0.0" to "Main.0.7"; the numbers are c * 100 + k, so
    // component 3, entry 5 holds 305 and no two counts are equal.
    auto state = KSMutableDictionary::dictionary();
    for (int c = 0; c < 8; ++c) {
        auto values = KSMutableDictionary::dictionary();
        for (int k = 0; k < 20; ++k) {
            values->setObjectForKey(KSString::format("note %d of component %d, some words of text", k, c),
                                    KSString::format("note%d", k).get());
            values->setObjectForKey(KSNumber::numberWithInt(c * 100 + k), KSString::format("count%d", k).get());
        }
        state->setObjectForKey(values, KSString::format("Main.0.%d", c).get());
    }
    return state;
}

// Built once and shared by every benchmark and the reporter. The setup order matters: the state is
// archived before it is sealed, and the context holds the sealed data before the element writes
// its hidden fields from it.
struct Sample {
    Sample() {
        PVRegisterApplicationClasses();
        // The seal's key comes from this value-initialized array of keyLength bytes.
        std::array<unsigned char, PVPageStateSeal::keyLength> key{};
        seal = PVPageStateSeal::sealWithKey(key);
        state = makeState();
        archived = KSArchiver::archivedDataWithRootObject(state.get());
        sealed = seal->sealData(archived.get(), app.get(), page.get());
        element = KSMake<PVStateStorage>();
        element->initWithNameAssociationsContentElements(KSStr("State").get(), nullptr, nullptr);
        context = PVContext::context();
        context->setStateData(sealed.get());
        auto response = PVResponse::response();
        response->setHeaderForKey(KSStr("text/html").get(), "content-type");
        element->generateResponseInContext(response.get(), context.get());
        // the fields as a browser submits them
        std::string html = response->content()->str(), content;
        for (size_t at = 0; (at = html.find("NAME=", at)) != std::string::npos;) {
            at += 5;
            size_t end = html.find(' ', at);
            std::string name = html.substr(at, end - at);
            size_t v = html.find("VALUE=\"", end) + 7;
            size_t vend = html.find('"', v);
            std::string value = html.substr(v, vend - v), encoded;
            for (size_t i = 0; i < value.size(); ++i) {
                if (value.compare(i, 4, "&lt;") == 0) encoded += "%3C", i += 3;
                else if (value.compare(i, 4, "&gt;") == 0) encoded += "%3E", i += 3;
                else encoded += value[i] == ' ' ? '+' : value[i];
            }
            if (!content.empty()) content += '&';
            content += name + "=" + encoded;
        }
        formContent = content;
    }
    KSRef<KSString> app = KSStr("Shop"), page = KSStr("Main");
    KSRef<PVPageStateSeal> seal;
    KSRef<KSObject> state;
    KSRef<KSData> archived, sealed;
    KSRef<PVStateStorage> element;
    KSRef<PVContext> context;
    std::string formContent;
};

const Sample& sample() {
    // Constructed on the first call and never deleted, so it is not destroyed at exit while
    // Finalize still reads it after the runs.
    static Sample* s = new Sample();
    return *s;
}

void BM_SealOpen10K(benchmark::State& state) {
    const Sample& s = sample();
    for (auto _ : state) {
        // Each iteration seals afresh and opens that result, so one pass is one full round trip.
        KSRef<KSData> sealed = s.seal->sealData(s.archived.get(), s.app.get(), s.page.get());
        benchmark::DoNotOptimize(s.seal->openData(sealed.get(), s.app.get(), s.page.get()));
    }
    // The reported rate counts archived bytes per round trip; the counter shows that size next to
    // the time.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.archived->length()));
    state.counters["state bytes"] = static_cast<double>(s.archived->length());
}
BENCHMARK(BM_SealOpen10K);

void BM_Seal10K(benchmark::State& state) {
    const Sample& s = sample();
    for (auto _ : state) benchmark::DoNotOptimize(s.seal->sealData(s.archived.get(), s.app.get(), s.page.get()));
}
BENCHMARK(BM_Seal10K);

void BM_Open10K(benchmark::State& state) {
    const Sample& s = sample();
    // Unlike BM_SealOpen10K, this opens the same data sealed once in Sample on every iteration.
    for (auto _ : state) benchmark::DoNotOptimize(s.seal->openData(s.sealed.get(), s.app.get(), s.page.get()));
}
BENCHMARK(BM_Open10K);

void BM_ArchiveUnarchive10K(benchmark::State& state) {
    const Sample& s = sample();
    for (auto _ : state) {
        KSRef<KSData> data = KSArchiver::archivedDataWithRootObject(s.state.get());
        benchmark::DoNotOptimize(KSUnarchiver::unarchiveObjectWithData(data.get()));
    }
}
BENCHMARK(BM_ArchiveUnarchive10K);

void BM_WriteReadFields10K(benchmark::State& state) {
    const Sample& s = sample();
    // The form headers are built once, outside the timed loop.
    auto headers = KSMutableDictionary::dictionary();
    headers->setObjectForKey(KSStr("application/x-www-form-urlencoded"), "content-type");
    // Each pass writes the fields into a fresh response and reads the state back from a POST that
    // carries formContent. The body is parsed from the setup's HTML, not from this pass's
    // response, so that parsing is never timed.
    for (auto _ : state) {
        auto response = PVResponse::response();
        response->setHeaderForKey(KSStr("text/html").get(), "content-type");
        s.element->generateResponseInContext(response.get(), s.context.get());
        KSRef<PVRequest> request = PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
            KSStr("POST /cgi-bin/Plover/Shop/Main.pv:1.2.3 HTTP/1.0").get(), headers.get(),
            KSData::dataWithBytes(s.formContent).get(), KSStr("/tmp").get(), nullptr);
        benchmark::DoNotOptimize(PVStateStorage::stateDataForRequest(request.get()));
    }
}
BENCHMARK(BM_WriteReadFields10K);

class RatioReporter : public PVFigureReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Calling sample() here builds the sample even when no benchmark in this run did.
        const Sample& s = sample();
        std::printf("\nState: %zu bytes archived, %zu sealed, %zu bytes of hidden fields\n", s.archived->length(),
                    s.sealed->length(), s.formContent.size());
        std::printf("Ratios of sealing to the rest of the page-state work (goal: < 1)\n");
        // A ratio below 1 means a seal and open round trip costs less than that other part of the
        // page-state work.
        printRatio("BM_SealOpen10K", "BM_ArchiveUnarchive10K");
        printRatio("BM_SealOpen10K", "BM_WriteReadFields10K");
    }
};

}  // namespace

int main(int argc, char** argv) { return PVRunBenchmarksWithReporter<RatioReporter>(argc, argv); }
