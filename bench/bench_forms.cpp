// Handling a form submission against generating the same page. The page (bench/apps,
// Form50.pv) holds fifty text fields and a button; an in-process application with caching on
// answers, per iteration, a request made anew as the connection server makes it:
//
//   Submission    POST of all fifty fields and the button: restore, take values, invoke the
//                 button's action, generate
//   PageRequest   GET of the page: the same cycle with nothing to take and nothing to invoke
//   GenerateOnly  the generation pass alone, on the page's controller, into a fresh response
//
// Goal: Submission / GenerateOnly at most 2.
#include <regex>
#include <string>

#include "PVF/Application/PVApplication.h"
#include "PVF/Application/PVCommandLine.h"
#include "PVF/Application/PVApplicationClasses.h"
#include "PVF/Component/PVComponentController.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"
#include "bench/PVBenchMain.h"
#include "foundation/PVRuntime.h"

namespace {
// The page's variables in a dictionary (the fifty fields), and its action.
class Form50 : public PVComponentController {
    KS_DECLARE_CLASS(Form50, PVComponentController)
public:
    KSRef<KSObject> valueForKey(const KSString* key) override {
        if (key->isEqualTo(u"send")) return nullptr;
        return KSRef<KSObject>::retain(vars_->objectForKey(key));
    }
    void takeValueForKey(KSObject* value, const KSString* key) override {
        if (value)
            vars_->setObjectForKey(KSRef<KSObject>::retain(value), key);
        else
            vars_->removeObjectForKey(key);
    }
    static void registerClass(KSClassBuilder<Form50>&) {}

private:
    KSRef<KSMutableDictionary> vars_ = KSMutableDictionary::dictionary();
};
KS_DEFINE_CLASS(Form50)

const std::string pageURL = "/cgi-bin/Plover/Bench/Form50.pv";

KSRef<PVApplication> application() {
    static KSRef<PVApplication> app = [] {
        PVRegisterApplicationClasses();
        Form50::staticClass();
        auto a = KSMake<PVApplication>();
        PVCommandLine commandLine;
        commandLine.applicationName = "Bench";
        commandLine.cachingEnabled = true;
        commandLine.defaultDocumentRoot = PLOVER_BENCH_APPS;
        a->applyCommandLine(commandLine);
        PVRuntime::host().setApplication(a.get(), &a->registry());
        return a;
    }();
    return app;
}

KSRef<PVRequest> request(const std::string& methodLine, const std::string& content) {
    auto headers = KSMutableDictionary::dictionary();
    if (!content.empty()) headers->setObjectForKey(KSStr("application/x-www-form-urlencoded"), "content-type");
    return PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
        KSStr(methodLine).get(), headers.get(), content.empty() ? nullptr : KSMake<KSData>(content).get(), nullptr,
        nullptr);
}

std::string bodyOf(PVResponse* response) {
    KSRef<KSMutableData> d = response->content();
    return std::string(reinterpret_cast<const char*>(d->bytes()), d->length());
}

// The submission a browser makes of the page: every field (named as the page names it) with a
// new value, and the button.
const std::string& submission() {
    static const std::string content = [] {
        std::string page = bodyOf(application()->handleRequest(request("GET " + pageURL + " HTTP/1.0", "").get()).get());
        std::string out;
        std::regex name("NAME=([^ >]+)");
        int n = 0;
        for (auto it = std::sregex_iterator(page.begin(), page.end(), name); it != std::sregex_iterator(); ++it) {
            if (!out.empty()) out += '&';
            out += (*it)[1].str() + "=value+" + std::to_string(++n);
        }
        return out;
    }();
    return content;
}

std::string senderOfForm() {
    std::string page = bodyOf(application()->handleRequest(request("GET " + pageURL + " HTTP/1.0", "").get()).get());
    std::smatch m;
    std::regex_search(page, m, std::regex("ACTION=\"[^$]*\\$([^\"]+)\""));
    return m[1].str();
}

void Submission(benchmark::State& state) {
    const std::string line = "POST " + pageURL + "$" + senderOfForm() + " HTTP/1.0";
    const std::string& content = submission();
    size_t bytes = 0;
    for (auto _ : state) {
        KSRef<PVResponse> response = application()->handleRequest(request(line, content).get());
        bytes = response->content()->length();
        benchmark::DoNotOptimize(response);
    }
    if (bodyOf(application()->handleRequest(request(line, content).get()).get()).find("VALUE=\"value 50\"") ==
        std::string::npos)
        state.SkipWithError("the submission did not reach the fields");
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(Submission);

void PageRequest(benchmark::State& state) {
    const std::string line = "GET " + pageURL + " HTTP/1.0";
    for (auto _ : state) benchmark::DoNotOptimize(application()->handleRequest(request(line, "").get()));
}
BENCHMARK(PageRequest);

void GenerateOnly(benchmark::State& state) {
    KSRef<PVApplication> app = application();
    app->handleRequest(request("GET " + pageURL + " HTTP/1.0", "").get());
    app->registry().setDocumentRootPloverVersion(KSStr(PLOVER_BENCH_APPS).get(), nullptr);
    KSRef<KSObject> page = app->pageWithName(KSStr("Form50").get());
    for (auto _ : state) {
        KSRef<PVContext> context = PVContext::context();
        context->setApplication(&app->registry());
        context->setPageURLPrefix(KSStr("/cgi-bin/Plover").get());
        context->setApplicationName(KSStr("Bench").get());
        KSRef<PVResponse> response = PVResponse::response();
        static_cast<PVElement*>(page.get())->generateResponseInContext(response.get(), context.get());
        benchmark::DoNotOptimize(response);
    }
}
BENCHMARK(GenerateOnly);

class FormReporter : public PVFigureReporter {
public:
    void Finalize() override {
        PVFigureReporter::Finalize();
        std::printf("\nratios (CPU time per page, same run):\n");
        printRatio("Submission", "GenerateOnly");
        printRatio("Submission", "PageRequest");
        printRatio("PageRequest", "GenerateOnly");
    }
};
}  // namespace

int main(int argc, char** argv) { return PVRunBenchmarksWithReporter<FormReporter>(argc, argv); }
