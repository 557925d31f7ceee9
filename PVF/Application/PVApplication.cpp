#include "PVF/Application/PVApplication.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "PVF/Application/PVError.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"

KS_DEFINE_CLASS(PVApplication)

KSRef<PVApplication> PVApp;

namespace {
std::vector<std::string>& argumentStorage() {
    static auto* storage = new std::vector<std::string>();
    return *storage;
}

// Decimal digits only; the empty text reads as 0. A value beyond the field's range is refused
// rather than wrapped, so a huge port never turns into some other port.
bool readNumber(const std::string& text, int* value) {
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        if (v > INT_MAX) return false;
    }
    *value = static_cast<int>(v);
    return true;
}

KSRef<KSString> string8Bit(const std::optional<std::string>& s) {
    return s ? KSString::stringWith8Bit(*s) : nullptr;
}
}  // namespace

PVApplication::PVApplication() = default;
PVApplication::~PVApplication() = default;

void PVApplication::setProcessArguments(int argc, const char* const* argv) {
    auto& storage = argumentStorage();
    storage.clear();
    for (int i = 0; i < argc; ++i) storage.emplace_back(argv[i] ? argv[i] : "");
}

const std::vector<std::string>& PVApplication::processArguments() { return argumentStorage(); }

bool PVApplication::readCommandLine(const std::vector<std::string>& args, PVCommandLine* out) {
    *out = PVCommandLine();
    bool haveName = false;
    size_t i = 1;
    const size_t n = args.size();
    while (i < n) {
        const std::string& a = args[i];
        if (a == "-n" || a == "-p") {
            if (i + 1 >= n) return false;
            if (!readNumber(args[i + 1], a == "-n" ? &out->applicationNumber : &out->applicationPort)) return false;
            i += 2;
        } else if (a == "-c") {
            out->cachingEnabled = true;
            i += 1;
        } else if (a == "-d" && i + 1 < n) {
            out->defaultDocumentRoot = args[i + 1];
            i += 2;
        } else if (a == "-v" && i + 1 < n) {
            out->defaultPloverVersion = args[i + 1];
            i += 2;
        } else if (a == "-" && i + 1 < n) {
            out->applicationName = args[i + 1];
            haveName = true;
            i += 2;
            break;
        } else if (!a.empty() && a[0] == '-') {
            return false;
        } else {
            out->applicationName = a;
            haveName = true;
            i += 1;
            break;
        }
    }
    if (i < n) return false;
    if (!haveName) {
        std::string program = args.empty() ? std::string() : args[0];
        size_t slash = program.rfind('/');
        out->applicationName = slash == std::string::npos ? program : program.substr(slash + 1);
    }
    return true;
}

KSRef<PVApplication> PVApplication::sharedInstance() { return sharedInstanceOfClass(staticClass()); }

KSRef<PVApplication> PVApplication::sharedInstanceOfClass(KSClass* cls) {
    if (PVApp) return PVApp;
    KSRef<PVApplication> app = cls ? ks_cast<PVApplication>(cls->createInstance()) : nullptr;
    if (!app) app = KSMake<PVApplication>();
    app->init();
    return PVApp;
}

void PVApplication::init() {
    PVCommandLine commandLine;
    if (!readCommandLine(processArguments(), &commandLine)) {
        fputs(usageText, stderr);
        exit(1);
    }
    applyCommandLine(commandLine);
    running_ = false;
    PVApp = KSRef<PVApplication>(this);
}

void PVApplication::applyCommandLine(const PVCommandLine& commandLine) {
    applicationName_ = KSString::stringWith8Bit(commandLine.applicationName);
    applicationNumber_ = commandLine.applicationNumber;
    applicationPort_ = commandLine.applicationPort;
    cachingEnabled_ = commandLine.cachingEnabled;
    defaultDocumentRoot_ = string8Bit(commandLine.defaultDocumentRoot);
    defaultPloverVersion_ = string8Bit(commandLine.defaultPloverVersion);
}

KSRef<PVResponse> PVApplication::handleRequest(PVRequest* request) {
    try {
        if (!request)
            KSException::raise(KSInvalidArgumentException, "Invalid (nil) request submited to PVApplication.");
        KSRef<KSString> name = request->urlPageName();
        if (!name || name->length() == 0) name = KSStr("Main");
        KSRef<KSObject> page = pageWithName(name.get());
        // Pages are generated once components can be located; until then no page exists.
        return nullptr;
    } catch (const KSException& e) {
        return responseForException(e.name().get(), e.reason().get());
    }
}

KSRef<KSObject> PVApplication::pageWithName(const KSString* name) {
    KSException::raise(KSInvalidArgumentException, "Page '%@' not found by PVApplication.", name);
}

KSRef<PVResponse> PVApplication::responseForException(const KSString* name, const KSString* reason) {
    KSLog("PVApplication: Exception occurred while handling request:");
    KSLog("    Application Name = '%@'", applicationName_);
    KSLog("    Exception Name = '%@'", name);
    KSLog("    Exception Reason = '%@'", reason);
    return PVError::responseWithString(
        KSString::format("Exception occurred while handling request:\nApplication Name = '%@'\nException Name = "
                         "'%@'\nException Reason = '%@'",
                         applicationName_, name, reason)
            .get());
}

void PVApplication::registerClass(KSClassBuilder<PVApplication>& c) {
    // Sent to a subclass, sharedInstance makes an instance of that subclass.
    c.classMethod("sharedInstance", +[](KSClassSelf self) { return PVApplication::sharedInstanceOfClass(self.cls); });
    c.method("applicationName", &PVApplication::applicationName);
    c.method("applicationNumber", &PVApplication::applicationNumber);
    c.method("applicationPort", &PVApplication::applicationPort);
    c.method("isCachingEnabled", &PVApplication::isCachingEnabled);
    c.method("setCachingEnabled:", &PVApplication::setCachingEnabled);
    c.method("defaultDocumentRoot", &PVApplication::defaultDocumentRoot);
    c.method("defaultPloverVersion", &PVApplication::defaultPloverVersion);
    c.method("run", &PVApplication::run);
    c.method("terminate", &PVApplication::terminate);
    c.method("isRunning", &PVApplication::isRunning);
    c.method("handleRequest:", &PVApplication::handleRequest);
    c.method("pageWithName:", &PVApplication::pageWithName);
}
