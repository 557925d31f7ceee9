/*
 * Holds the per-process application, one instance per runtime, configured from the command line
 * and from Application.plist, that turns each request into a response. handleRequest runs a
 * PVRequestCycle, turns any exception into an error page, then names the charset and adds default
 * security headers to HTML responses. Conversation state goes to the object store and component
 * lookup to the registry; session calls reach the current cycle when one is running. registerClass
 * exposes the members under selector names, including obsolete class-level forms that warn and
 * forward to the shared instance.
 */
#include "PVF/Application/PVApplication.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sodium.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "PVF/Adaptor/PVCGIRequest.h"
#include "PVF/Adaptor/PVPaths.h"
#include "PVF/Application/PVEncodingDetection.h"
#include "PVF/Application/PVError.h"
#include "PVF/Application/PVObjectStore.h"
#include "PVF/Application/PVPageStateSeal.h"
#include "PVF/Application/PVRequestCycle.h"
#include "PVF/Component/PVComponentController.h"
#include "PVF/KeyValueCoding/PVKeyValueCoding.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVElement.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"
#include "foundation/KSBundle.h"
#include "foundation/PVRuntime.h"

KS_DEFINE_CLASS(PVApplication)

namespace {
// An unset optional gives a null string rather than an empty one, so an absent command-line value
// stays absent.
KSRef<KSString> string8Bit(const std::optional<std::string>& s) {
    return s ? KSString::stringWith8Bit(*s) : nullptr;
}
}  // namespace

PVApplication::PVApplication() : PVApplication(PVRuntime::host()) {}

// applyCommandLine later replaces this seal with one built from the configured key path, and init
// sets the store's budget and conversation limit.
PVApplication::PVApplication(PVRuntime& runtime)
    : runtime_(&runtime),
      objectStore_(PVObjectStore::storeWithPath(nullptr)),
      pageStateSeal_(PVPageStateSeal::sealWithKeyPath("")),
      registry_(*this),
      detectionFallbackEncoding_(KSDefaultCStringEncoding) {}

PVApplication::~PVApplication() = default;

KSRef<PVApplication> PVApplication::sharedInstance() { return sharedInstanceOfClass(staticClass()); }

KSRef<PVApplication> PVApplication::sharedInstanceOfClass(KSClass* cls, const PVCommandLine& commandLine) {
    PVRuntime& runtime = PVRuntime::host();
    // An application already registered with the runtime is returned as it is; cls and commandLine
    // are then not used.
    if (KSObject* shared = runtime.application()) return KSRef<PVApplication>::retain(ks_cast<PVApplication>(shared));
    // When cls is null or yields no PVApplication, a plain PVApplication is made instead.
    KSRef<PVApplication> app = cls ? ks_cast<PVApplication>(cls->createInstance()) : nullptr;
    if (!app) app = KSMake<PVApplication>();
    app->runtime_ = &runtime;
    app->commandLine_ = commandLine;
    app->init();
    // The result is read back from the runtime, where init registered the new instance.
    return KSRef<PVApplication>::retain(ks_cast<PVApplication>(runtime.application()));
}

void PVApplication::init() {
    // Order matters: applyCommandLine installs the seal for the configured key file before
    // loadKeyIfPresent reads it, and the runtime learns of the application only at the end, once
    // it is configured.
    applyCommandLine(commandLine_);
    // Limits absent from the command line take the store's own defaults.
    objectStore_->setBudget(commandLine_.stateBudget.value_or(PVObjectStore::defaultBudget));
    objectStore_->setConversationLimit(commandLine_.conversationLimit.value_or(PVObjectStore::defaultConversationLimit));
    pageStateSeal_->loadKeyIfPresent();
    running_ = false;
    runtime_->setApplication(this, &registry_);
}

void PVApplication::applyCommandLine(const PVCommandLine& commandLine) {
    commandLine_ = commandLine;
    applicationName_ = KSString::stringWith8Bit(commandLine.applicationName);
    applicationNumber_ = commandLine.applicationNumber;
    applicationPort_ = commandLine.applicationPort;
    cachingEnabled_ = commandLine.cachingEnabled;
    defaultDocumentRoot_ = string8Bit(commandLine.defaultDocumentRoot);
    defaultPloverVersion_ = string8Bit(commandLine.defaultPloverVersion);
    // A name that cannot name a key file leaves the seal without a default one: sealing then
    // fails with its own message, and nothing else of such an application is affected.
    std::string keyPath;
    try {
        keyPath = PVPageStateSeal::defaultKeyPathForApplication(commandLine.applicationName);
    } catch (const KSException&) {
    }
    // An explicit key file wins over the default derived from the name, including when deriving it
    // threw and left the path empty.
    keyPath = commandLine.pageStateKeyFile.value_or(keyPath);
    pageStateSeal_ = PVPageStateSeal::sealWithKeyPath(keyPath);
    runtime_->setDataDirectory(commandLine.dataDirectory.value_or(PVDataDirectory));
    // A lock wait is part of handling one request, and the instance serves one at a time: it
    // never runs past the time a request is given to arrive or to be answered.
    runtime_->setDatabaseBusyTimeOut(std::min(commandLine.databaseBusyTimeOut, commandLine.requestTimeOut));
}

// Retains the given seal, which replaces the current one until applyCommandLine builds another.
void PVApplication::setPageStateSeal(PVPageStateSeal* seal) { pageStateSeal_ = KSRetain(seal); }

namespace {
// Obsolete operations warn on their first use in the runtime (the process) only.
void warnObsoleteOnce(PVRuntime& runtime, char kind, const char* className, const char* selector) {
    // The key separates instance ('-') from class ('+') uses and one class from another, e.g.
    // "-PVApplication pageWithName:", so each combination gets its own first notice.
    std::string key = std::string(1, kind) + className + " " + selector;
    if (!runtime.isFirstNotice(key)) return;
    KSLog("*** WARNING: %s[%@ %@] is obsolete and will disappear after PVF Beta 1", std::string(1, kind).c_str(),
          KSStr(className), KSStr(selector));
}

}  // namespace

void PVApplication::warnObsolete(const char* selector) {
    warnObsoleteOnce(runtime(), '-', className().c_str(), selector);
}

KSRef<PVResponse> PVApplication::handleRequest(PVRequest* request) {
    KSRef<PVResponse> response;
    try {
        PVRequestCycle cycle(*this, request);
        // refuseUnsafeHeaders raises inside this try, so a response carrying a bad header is
        // replaced by a 500 error page rather than sent.
        response = cycle.run();
        if (response) refuseUnsafeHeaders(response.get());
    } catch (const KSException& e) {
        // The status comes from the exception, so a client error keeps its 4xx code, and with it
        // its reason on the page (see responseForException).
        int status = PVHTTPStatusOfException(e);
        response = responseForException(e.name().get(), e.reason().get(), status);
        response->setStatus(status);
    } catch (const std::exception& e) {
        // Not one of ours (allocation failure and the like): still a page, never a dead host.
        response = responseForException(KSStr(KSInternalInconsistencyException).get(), KSStr(e.what()).get(), 500);
        // Reported under the name KSInternalInconsistencyException, with the standard exception's
        // what() as the reason.
        response->setStatus(500);
    }
    // The charset and default headers are added to error pages too, since this runs after both
    // catch blocks.
    if (response) {
        nameCharset(response.get());
        addDefaultPageHeaders(response.get());
    }
    // Runs after every handled request, whether the cycle returned or raised.
    clearTemporaryCaches();
    return response;
}

void PVApplication::addDefaultPageHeaders(PVResponse* response) {
    // Only HTML responses get the defaults; a response with no content type gets none.
    KSString* type = response->headerForKey("content-type");
    if (!type || !type->hasPrefix(u"text/html")) return;
    // Names compare without regard to case, as HTTP's do: a header the application set itself
    // under any spelling stays as it set it.
    std::vector<std::u16string> present;
    // When headers() is null nothing counts as present, and all three defaults are added.
    if (KSRef<KSDictionary> headers = response->headers())
        headers->forEach([&](const KSObject* name, const KSObject*) {
            KSRef<KSString> lower = name->description()->lowercaseString();
            present.emplace_back(lower->view());
        });
    static constexpr std::pair<const char*, const char*> defaults[] = {
        {"referrer-policy", "same-origin"},
        {"x-content-type-options", "nosniff"},
        {"content-security-policy", "frame-ancestors 'self'"},
    };
    // Each default is added only when absent: an application's own "Referrer-Policy: no-referrer"
    // survives, because its lowercased name equals the default's.
    for (auto [name, value] : defaults) {
        // The default names are lowercase ASCII, so widening byte by byte gives the same UTF-16
        // text as a lowercased header name.
        std::u16string wide(name, name + std::strlen(name));
        if (std::find(present.begin(), present.end(), wide) == present.end())
            response->setHeaderForKey(KSStr(value).get(), name);
    }
}

void PVApplication::refuseUnsafeHeaders(const PVResponse* response) {
    // Null means no header holds a forbidden character; otherwise the raise ends the cycle inside
    // handleRequest's try.
    KSRef<KSString> name = response->unsafeHeaderName();
    if (!name) return;
    // The name only: the value is what someone may have smuggled in.
    PVRaiseWithStatus(500, KSStr(KSGenericException),
                      KSString::format("Response header '%s' holds a carriage return, line feed or NUL character; "
                                       "the response was refused.",
                                       PVResponse::printableHeaderName(name.get()).c_str()));
}

KSRef<PVResponse> PVApplication::pageResponse() const {
    KSRef<PVResponse> response = PVResponse::response();
    // Pages not in UTF-8 keep the response's own encoding and have it write character references
    // instead.
    if (utf8Enabled_)
        response->setEncoding(KSUTF8StringEncoding);
    else
        response->setWritesCharacterReferences(true);
    return response;
}

void PVApplication::nameCharset(PVResponse* response) const {
    // Only an exact "text/html" is rewritten; a type that already carries a parameter, such as
    // "text/html; charset=...", is left alone, as is every non-UTF-8 response.
    if (response->encoding() != KSUTF8StringEncoding) return;
    KSString* type = response->headerForKey("content-type");
    if (type && type->isEqualTo(u"text/html"))
        response->setHeaderForKey(KSStr("text/html; charset=utf-8").get(), "content-type");
}

void PVApplication::terminateSession() {
    // Outside a cycle the request is remembered, so isTerminatingSession reports true while no
    // cycle exists.
    if (cycle_)
        cycle_->terminateSession();
    else
        terminateSessionPending_ = true;
}

void PVApplication::renewBrowserSecret() {
    // Without a running cycle the call does nothing.
    if (cycle_) cycle_->renewBrowserSecret();
}

bool PVApplication::isTerminatingSession() const {
    return cycle_ ? cycle_->isTerminatingSession() : terminateSessionPending_;
}

// Passing false drops instance number and host from the start page link, and the 400 page carries
// only that link and a fixed message.
KSRef<PVResponse> PVApplication::unverifiedPageStateResponse(PVRequest* request) {
    // Whichever instance answers the start page starts afresh.
    KSRef<KSString> start = startPageURL(request, false);
    KSRef<PVResponse> response = pageResponse();
    PVError::appendPage(response.get(),
                        KSStr("The saved state of this page could not be verified, so none of it was used.").get(),
                        start.get(), KSString::format("Start page of %@", applicationName_).get());
    // The request is refused, not failed: what it carries is not what this application wrote.
    response->setStatus(400);
    return response;
}

// ---- hooks ------------------------------------------------------------------------------------

void PVApplication::awake() {}

// The request's encoding is replaced by a guess only when detection is enabled, pages are not
// UTF-8 and the request has content; otherwise it is left as it is.
KSRef<KSObject> PVApplication::willPrepareForRequestInContext(PVRequest* request, PVContext*) {
    // A UTF-8 page names its charset, so the browser's answer needs no guessing.
    if (requestEncodingDetectionEnabled_ && !utf8Enabled_ && request && request->content())
        request->setEncoding(guessEncodingOfURLData(request->content().get()));
    return nullptr;
}

KSStringEncoding PVApplication::guessEncodingOfURLData(const KSData* data) const {
    // A null data block is treated as empty, and detectionFallbackEncoding_ is passed as the
    // fallback.
    return PVGuessEncodingOfURLData(data ? data->view() : std::string_view(), detectionFallbackEncoding_);
}

int PVApplication::detectCodeTypeWithBytes(const char* bytes) {
    return PVDetectCodeType(bytes ? std::string_view(bytes) : std::string_view());
}

namespace {
// A setting that is a count (of bytes, parts): its value, or 0, logged, when it is no positive
// whole number.
long long countSetting(const KSObject* value, const char* key, const std::string& path) {
    // The value's description is parsed in base 10 with no suffix: "2M" stops at 'M' and, like "0"
    // or "-1", is logged and gives 0, which callers read as keeping the default.
    std::string text = value->description()->UTF8String();
    char* end = nullptr;
    long long count = std::strtoll(text.c_str(), &end, 10);
    if (!text.empty() && *end == '\0' && count > 0) return count;
    KSLog("PVApplication: %s '%s' in %s is no positive whole number; the default stays.", key, text.c_str(), path.c_str());
    return 0;
}

// A setting of Application.plist that must be a positive integer; anything else is logged and
// leaves `value` as it is.
void readPositiveSetting(const KSDictionary* settings, const char* name, const std::string& path,
                         const char* unit, const char* keeping, int64_t& value) {
    // An absent key leaves value untouched without a message; e.g. pageStateLifetime "abc" logs
    // the refusal together with the value that stays.
    KSObject* given = settings->objectForKey(name);
    if (!given) return;
    std::string text = given->description()->UTF8String();
    char* end = nullptr;
    long long number = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || number <= 0)
        KSLog("PVApplication: %s '%s' in %s is no positive %s; %s %lld.", name, text.c_str(), path.c_str(), unit,
              keeping, static_cast<long long>(value));
    else
        value = number;
}
}  // namespace

void PVApplication::readApplicationSettings() {
    // Set before the bundle check, so even without an own bundle pages are UTF-8, while the other
    // settings keep whatever they held.
    utf8Enabled_ = true;
    auto* own = ks_cast<KSBundle>(registry_.locationBundles()->objectForKey("."));
    KSRef<KSString> directory = own ? own->bundlePath() : nullptr;
    if (!directory) return;
    // The remaining settings go back to their defaults before the file is read, so a missing or
    // unreadable file leaves defaults rather than earlier values.
    uploadLimits_ = PVMultipartLimits{defaultUploadLimit, defaultUploadPartLimit};
    developmentMode_ = false;
    pageStateLifetime_ = PVPageStateSeal::defaultLifetime;
    browserBinding_.setEnabled(true);
    postRedirectGet_ = true;
    pageStateInLinksLimit_ = defaultPageStateInLinksLimit;
    std::string path = directory->UTF8String() + "/Application.plist";
    if (access(path.c_str(), F_OK) != 0) return;
    KSRef<KSDictionary> settings = KSDictionary::dictionaryWithContentsOfFile(path);
    if (!settings) {
        KSLog("PVApplication: %s is not a property-list dictionary; pages stay UTF-8.", path.c_str());
        return;
    }
    // Development mode is on only for yes, true or 1 in any letter case; any other text turns it
    // off.
    if (KSObject* development = settings->objectForKey("development")) {
        KSRef<KSString> text = development->description()->lowercaseString();
        developmentMode_ = text->isEqualTo(u"yes") || text->isEqualTo(u"true") || text->isEqualTo(u"1");
    }
    // The opposite sense: binding stays on unless the text is no, false or 0, so an unknown word
    // leaves it enabled.
    if (KSObject* binding = settings->objectForKey("bindConversationsToBrowser")) {
        KSRef<KSString> text = binding->description()->lowercaseString();
        browserBinding_.setEnabled(!(text->isEqualTo(u"no") || text->isEqualTo(u"false") || text->isEqualTo(u"0")));
    }
    if (KSObject* limit = settings->objectForKey("uploadLimit")) {
        // No request carries more than the gateway and the host pass on.
        if (long long bytes = countSetting(limit, "uploadLimit", path); bytes > PVMaxRequestContent) {
            KSLog("PVApplication: uploadLimit %lld in %s is more than any request may carry; %ld bytes it is.", bytes,
                  path.c_str(), PVMaxRequestContent);
            uploadLimits_.maximumBytes = PVMaxRequestContent;
        } else if (bytes > 0) {
            uploadLimits_.maximumBytes = static_cast<size_t>(bytes);
        }
    }
    if (KSObject* parts = settings->objectForKey("uploadPartLimit"))
        if (long long count = countSetting(parts, "uploadPartLimit", path); count > 0)
            uploadLimits_.maximumParts = static_cast<size_t>(count);
    // Like bindConversationsToBrowser, only no, false or 0 turn this off.
    if (KSObject* redirect = settings->objectForKey("postRedirectGet")) {
        KSRef<KSString> text = redirect->description()->lowercaseString();
        postRedirectGet_ = !(text->isEqualTo(u"no") || text->isEqualTo(u"false") || text->isEqualTo(u"0"));
    }
    // Both must be positive whole numbers; a bad value is logged and keeps the default set above.
    readPositiveSetting(settings.get(), "pageStateLifetime", path, "number of seconds", "page state stays good for",
                        pageStateLifetime_);
    readPositiveSetting(settings.get(), "pageStateInLinksLimit", path, "number of bytes",
                        "links carry page state up to",
                        pageStateInLinksLimit_);
    KSObject* encoding = settings->objectForKey("encoding");
    if (!encoding) return;
    KSRef<KSString> name = encoding->description()->lowercaseString();
    // Only the ISO-8859-1 spellings turn UTF-8 off; an unknown name is logged and UTF-8 stays. The
    // encoding is read last because an absent key returns early.
    if (name->isEqualTo(u"iso-8859-1") || name->isEqualTo(u"iso8859-1") || name->isEqualTo(u"latin1"))
        utf8Enabled_ = false;
    else if (!name->isEqualTo(u"utf-8") && !name->isEqualTo(u"utf8"))
        KSLog("PVApplication: unknown encoding '%@' in %s (UTF-8 and ISO-8859-1 are known); pages stay UTF-8.",
              encoding->description(), path.c_str());
}

KSRef<KSObject> PVApplication::didPrepareForRequestInContext(PVRequest*, PVContext*) { return nullptr; }
KSRef<KSObject> PVApplication::willGenerateResponseInContext(PVResponse*, PVContext*) { return nullptr; }
KSRef<KSObject> PVApplication::didGenerateResponseInContext(PVResponse*, PVContext*) { return nullptr; }

// ---- controllers, templates, pages ------------------------------------------------------------

KSRef<PVComponentController> PVApplication::controllerForComponentWithName(const KSString* name) {
    // Looks the class up by the name's UTF-8 text; a missing class, or one not derived from
    // PVComponentController, gives null rather than raising.
    if (!name || name->length() == 0) return nullptr;
    KSClass* cls = KSClassFromString(name->UTF8String());
    if (!cls || !cls->isSubclassOfClass(PVComponentController::staticClass())) return nullptr;
    return ks_cast<PVComponentController>(cls->createInstance());
}

KSRef<KSBundle> PVApplication::bundleForComponentWithName(const KSString* name) {
    return registry_.bundleForComponentWithName(name);
}

KSRef<PVElement> PVApplication::templateForComponentWithName(const KSString* name) {
    return registry_.templateForComponentWithName(name);
}

KSRef<PVElement> PVApplication::elementWithNameAssociationsTemplate(const KSString* name,
                                                                    const KSDictionary* associations,
                                                                    PVElement* templateElement) {
    return registry_.elementWithNameAssociationsTemplate(name, associations, templateElement);
}

KSRef<KSString> PVApplication::pathForResourceOfTypeInComponentWithName(const KSString* name, const KSString* type,
                                                                       const KSString* component) {
    warnObsolete("pathForResource:ofType:inComponentWithName:");
    KSRef<KSBundle> bundle = registry_.bundleForComponentWithName(component);
    // Null when the component has no bundle or when name is null.
    return bundle && name ? bundle->pathForResourceOfType(name, type) : nullptr;
}

// ---- state ----------------------------------------------------------------------------------------

KSRef<KSString> PVApplication::stateID() { return objectStore_->stateID(); }
KSRef<KSData> PVApplication::stateDataForID(const KSString* id) { return objectStore_->stateDataForID(id); }
void PVApplication::restoreToStateWithIDData(const KSString* id, const KSData* data) {
    objectStore_->restoreToStateWithIDData(id, data);
}
// The same as the two-argument form, with no data.
void PVApplication::restoreToStateWithID(const KSString* id) { objectStore_->restoreToStateWithIDData(id, nullptr); }
void PVApplication::removeStateDataForID(const KSString* id) { objectStore_->removeStateWithID(id); }
void PVApplication::setSessionTimeOut(double seconds) { objectStore_->setStateTimeOut(seconds); }
// Always null: no session keys are listed.
KSRef<KSArray> PVApplication::sessionKeys() { return nullptr; }

KSRef<KSObject> PVApplication::valueForKey(const KSString* key) {
    if (!key)
        KSException::raise(KSInvalidArgumentException, "%@ (0x%x) nil key in valueForKey:", KSStr(className()),
                           static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    // A PVNull from the default lookup comes back as null, mirroring takeValueForKey, which stores
    // PVNull for a null value.
    KSRef<KSObject> value = PVValueForKeyDefault(this, key);
    return PVIsNull(value.get()) ? nullptr : value;
}

void PVApplication::takeValueForKey(KSObject* value, const KSString* key) {
    if (!key)
        KSException::raise(KSInvalidArgumentException, "%@ (0x%x) nil key in '-takeValue:ForKey:'.",
                           KSStr(className()), static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    PVTakeValueForKeyDefault(this, value ? value : PVNull::null(), key);
}

KSRef<PVResponse> PVApplication::expiredConversationPage(PVRequest* request) {
    KSRef<PVResponse> response = pageResponse();
    // The content type is set here so that nameCharset and addDefaultPageHeaders in handleRequest
    // treat this as an HTML page.
    response->setHeaderForKey(KSStr("text/html").get(), "content-type");
    response->appendContentHTML(u"<h3>");
    response->appendContentString(u"Your session has expired.");
    response->appendContentHTML(u"</h3><hr>");
    response->appendContentString(u"The pages of this session are no longer kept. ");
    // Back to the application's first page on the same instance, without the old state ID.
    PVError::appendLink(response.get(), startPageURL(request, true).get(), u"Start again");
    response->appendContentHTML(u"<hr>");
    return response;
}

KSRef<KSString> PVApplication::startPageURL(PVRequest* request, bool sameInstance) const {
    // Page, state and sender are always null, so the URL names the application's start; the name
    // is this application's own, not the one in the request.
    return PVRequest::urlWithPrefixPloverVersionApplicationNameApplicationNumberApplicationHostPageNameStateIDSenderID(
        request->urlPrefix().get(), request->urlPloverVersion().get(), applicationName_.get(),
        sameInstance ? request->urlApplicationNumberText().get() : nullptr,
        sameInstance ? request->urlApplicationHost().get() : nullptr, nullptr, nullptr, nullptr);
}

KSRef<PVResponse> PVApplication::responseForException(const KSString* name, const KSString* reason, int status) {
    KSLog("PVApplication: Exception occurred while handling request:");
    KSLog("    Application Name = '%@'", applicationName_);
    KSLog("    Exception Name = '%@'", name);
    KSLog("    Exception Reason = '%@'", reason);
    KSRef<PVResponse> response = pageResponse();
    // Development mode and client errors (status below 500) show the reason; other server errors
    // hide it behind a reference.
    if (developmentMode_ || status < 500) {
        PVError::appendPage(response.get(),
                            KSString::format("Exception occurred while handling request:\nApplication Name = '%@'\n"
                                             "Exception Name = '%@'\nException Reason = '%@'",
                                             applicationName_, name, reason)
                                .get(),
                            nullptr, nullptr);
        return response;
    }
    // Random, so that a reference tells nothing about how many failures came before it.
    char reference[9];
    // Eight hex digits of a 32-bit random number plus the terminator fill the nine bytes; the same
    // reference is logged, so a reported page can be matched to its log lines.
    snprintf(reference, sizeof reference, "%08x", static_cast<unsigned>(randombytes_random()));
    KSLog("    Reference: %s", reference);
    PVError::appendPage(response.get(),
                        KSString::format("Exception occurred while handling request:\nApplication Name = '%@'\n"
                                         "Exception Name = '%@'\nReference: %s",
                                         applicationName_, name, reference)
                            .get(),
                        nullptr, nullptr);
    return response;
}

void PVApplication::registerClass(KSClassBuilder<PVApplication>& c) {
    // Sent to a subclass, sharedInstance makes an instance of that subclass.
    c.classMethod("sharedInstance", +[](KSClassSelf self) { return PVApplication::sharedInstanceOfClass(self.cls); });
    // Plain members bind directly; lambdas wrap the hooks, static members and class methods.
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
    c.method("renewBrowserSecret", &PVApplication::renewBrowserSecret);
    c.method("awake", +[](PVApplication* self) { self->awake(); });
    c.method("willPrepareForRequest:inContext:", +[](PVApplication* self, PVRequest* r, PVContext* x) {
        return self->willPrepareForRequestInContext(r, x);
    });
    c.method("didPrepareForRequest:inContext:", +[](PVApplication* self, PVRequest* r, PVContext* x) {
        return self->didPrepareForRequestInContext(r, x);
    });
    c.method("willGenerateResponse:inContext:", +[](PVApplication* self, PVResponse* r, PVContext* x) {
        return self->willGenerateResponseInContext(r, x);
    });
    c.method("didGenerateResponse:inContext:", +[](PVApplication* self, PVResponse* r, PVContext* x) {
        return self->didGenerateResponseInContext(r, x);
    });
    c.method("isRequestEncodingDetectionEnabled", &PVApplication::isRequestEncodingDetectionEnabled);
    c.method("setRequestEncodingDetectionEnabled:", &PVApplication::setRequestEncodingDetectionEnabled);
    c.method("defaultRequestEncoding", &PVApplication::defaultRequestEncoding);
    c.method("setDefaultRequestEncoding:", &PVApplication::setDefaultRequestEncoding);
    c.method("guessEncodingOfURLData:", &PVApplication::guessEncodingOfURLData);
    c.method("detectCodeTypeWithBytes:", +[](PVApplication*, const char* bytes) {
        return PVApplication::detectCodeTypeWithBytes(bytes);
    });
    c.method("isUTF8Enabled", &PVApplication::isUTF8Enabled);
    c.method("setUTF8Enabled:", &PVApplication::setUTF8Enabled);
    c.method("setLocationsBundles", &PVApplication::setLocationsBundles);
    c.method("setLocationsBaseURLs", &PVApplication::setLocationsBaseURLs);
    c.method("locateComponentWithName:", &PVApplication::locateComponentWithName);
    c.method("bundleForComponentWithName:", &PVApplication::bundleForComponentWithName);
    c.method("baseURLForComponentWithName:", &PVApplication::baseURLForComponentWithName);
    c.method("controllerForComponentWithName:", +[](PVApplication* self, KSString* name) {
        return self->controllerForComponentWithName(name);
    });
    c.method("controllerForComponentWithName:id:", &PVApplication::controllerForComponentWithNameId);
    c.method("templateForComponentWithName:", &PVApplication::templateForComponentWithName);
    c.method("elementWithName:associations:template:", &PVApplication::elementWithNameAssociationsTemplate);
    c.method("pathForResource:ofType:", &PVApplication::pathForResourceOfType);
    c.method("pathForResource:ofType:inComponentWithName:", &PVApplication::pathForResourceOfTypeInComponentWithName);
    c.method("clearTemporaryCaches", &PVApplication::clearTemporaryCaches);
    c.method("clearAllCaches", &PVApplication::clearAllCaches);
    c.method("clearLocationCaches", &PVApplication::clearLocationCaches);
    c.method("clearPageAndComponentCaches", &PVApplication::clearPageAndComponentCaches);
    c.method("stateID", &PVApplication::stateID);
    c.method("stateDataForID:", &PVApplication::stateDataForID);
    c.method("restoreToStateWithID:data:", &PVApplication::restoreToStateWithIDData);
    c.method("restoreToStateWithID:", &PVApplication::restoreToStateWithID);
    c.method("removeStateDataForID:", &PVApplication::removeStateDataForID);
    c.method("setSessionTimeOut:", &PVApplication::setSessionTimeOut);
    c.method("terminateSession", &PVApplication::terminateSession);
    c.method("sessionKeys", +[](PVApplication* self) { return self->sessionKeys(); });
    c.method("valueForKey:", +[](PVApplication* self, KSString* key) { return self->valueForKey(key); });
    c.method("takeValue:forKey:", +[](PVApplication* self, KSObject* value, KSString* key) {
        self->takeValueForKey(value, key);
    });
    // The obsolete class-level conveniences: each warns once, then asks the shared instance.
    c.classMethod("pageWithName:", +[](KSClassSelf self, KSString* name) {
        // The '+' kind keys these apart from instance uses of the same selector, and the class
        // name is the receiver's, so each subclass gets its own notice.
        warnObsoleteOnce(PVRuntime::host(), '+', self.cls->name().c_str(), "pageWithName:");
        return PVApplication::sharedInstance()->pageWithName(name);
    });
    c.classMethod("takeValue:forKey:", +[](KSClassSelf self, KSObject* value, KSString* key) {
        warnObsoleteOnce(PVRuntime::host(), '+', self.cls->name().c_str(), "takeValue:forKey:");
        PVApplication::sharedInstance()->takeValueForKey(value, key);
    });
    c.classMethod("valueForKey:", +[](KSClassSelf self, KSString* key) {
        warnObsoleteOnce(PVRuntime::host(), '+', self.cls->name().c_str(), "valueForKey:");
        return PVApplication::sharedInstance()->valueForKey(key);
    });
    c.classMethod("terminateSession", +[](KSClassSelf self) {
        warnObsoleteOnce(PVRuntime::host(), '+', self.cls->name().c_str(), "terminateSession");
        PVApplication::sharedInstance()->terminateSession();
    });
    c.classMethod("setSessionTimeOut:", +[](KSClassSelf self, double seconds) {
        warnObsoleteOnce(PVRuntime::host(), '+', self.cls->name().c_str(), "setSessionTimeOut:");
        PVApplication::sharedInstance()->setSessionTimeOut(seconds);
    });
    c.classMethod("terminate", +[](KSClassSelf self) {
        warnObsoleteOnce(PVRuntime::host(), '+', self.cls->name().c_str(), "terminate");
        PVApplication::sharedInstance()->terminate();
    });
}
