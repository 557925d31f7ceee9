// The request cycle, step by step. run takes the steps in this order:
//
//   placeApplication  where the application's files are (document root) and which version is
//                     asked for; a change of either drops every cache. The locations, and the
//                     application's settings with them, are found again when they are gone.
//   answerKeptPage    the GET a post/redirect/get redirect leads to: the page the POST
//                     generated, once; fetched again, the page is generated anew (its sender
//                     names no element, so no action runs).
//   restoreState      the conversation the request names, with the state its page carries;
//                     or, ending the request, the page saying that state does not verify or
//                     that the conversation was dropped for space. A conversation of another
//                     browser is not restored: the request starts a fresh one. Wakes the
//                     application.
//   findPage          the request as the page will read it, its context, and the page: the
//                     willPrepare hook's, else the one named in the URL. No page ends the
//                     request without a response.
//   takeValues        pass 1: form values into the page, then the didPrepare hook.
//   invokeAction      pass 2: the element the request's sender ID names runs its action; what
//                     it answers is the page from then on.
//   saveState         the new state ID, bound to the browser, and the sealed state for a page
//                     that carries it.
//   addressPage       what the page's URLs are made of, into the context.
//   addressLinkState  what the links of a page that carries its state carry of it.
//   generate          pass 3: the page's HTML into a fresh response, again while the generate
//                     hooks change the page.
//   finish            the end of the conversation if asked for, the store reset.
//   redirectAfterPost an action reached by a POST: the page is kept, and the answer is a 303
//                     to a GET of it, so that a reload or the back button runs nothing again.
//   setBrowserCookie  the browser's secret, when this response gives it one.
//
// handleRequest: names the charset of whichever page answers. A failure anywhere leaves the
// rest undone: handleRequest: makes the error page, the state store keeps what was restored
// for the request, and a terminateSession asked for applies to the next request (the
// destructor hands it back to the application).

#include "PVF/Application/PVRequestCycle.h"

#include <ctime>
#include <string>
#include <utility>

#include "PVF/Adaptor/PVLog.h"
#include "PVF/Application/PVApplication.h"
#include "PVF/Application/PVBrowserBinding.h"
#include "PVF/Application/PVError.h"
#include "PVF/Application/PVObjectStore.h"
#include "PVF/Application/PVPageStateSeal.h"
#include "PVF/Application/PVRandomNumberGenerator.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVElement.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLDynamicElement/PVStateStorage.h"

namespace {
bool isSet(const KSString* s) { return s && s->length() > 0; }

// How long a page a POST generated waits for the GET its redirect leads to: the browser
// follows at once, so a minute covers slow networks without keeping pages nobody fetches.
constexpr double keptPageLifetime = 60;
// How long the sealed state of a page too large for its links stays for them: as long as
// somebody may read the page before following one of its links.
constexpr double keptLinkStateLifetime = 1800;
constexpr std::u16string_view keptPagePrefix = u"PVKept.";

std::string hexOf(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * bytes.size());
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A form value's text (the first when the field came more than once), or none.
KSString* formText(PVRequest* request, const char* name) {
    KSObject* value = request->formValueForKey(KSStr(name).get());
    if (auto* list = ks_cast<KSArray>(value)) value = list->count() ? list->objectAtIndex(0) : nullptr;
    return ks_cast<KSString>(value);
}
}  // namespace

PVRequestCycle::PVRequestCycle(PVApplication& application, PVRequest* request)
    : application_(application),
      registry_(application.registry()),
      outer_(std::exchange(application.cycle_, this)),
      request_(KSRetain(request)),
      terminateSession_(std::exchange(application.terminateSessionPending_, false)),
      budget_(application.commandLine().requestStatementLimit) {}

PVRequestCycle::~PVRequestCycle() {
    application_.cycle_ = outer_;
    // A request that ends before finish (a failure, a page instead of the page, no page)
    // leaves terminateSession as it was set: the next request ends its conversation.
    application_.terminateSessionPending_ = terminateSession_;
}

KSRef<PVResponse> PVRequestCycle::run() {
    PVRandomNumberGenerator::sharedInstance()->reseed();
    if (!request_) KSException::raise(KSInvalidArgumentException, "Invalid (nil) request submited to PVApplication.");
    placeApplication();
    if (answerKeptPage()) return response_;
    if (!restoreState()) return response_;
    if (!findPage()) return nullptr;
    takeValues();
    invokeAction();
    saveState();
    addressPage();
    addressLinkState();
    generate();
    finish();
    redirectAfterPost();
    // Last: on whichever answer goes out, the page or the redirection to it.
    setBrowserCookie();
    return response_;
}

void PVRequestCycle::placeApplication() {
    KSRef<const KSString> root = application_.defaultDocumentRoot();
    if (!root && isSet(request_->documentRoot().get())) root = request_->documentRoot();
    if (!root) root = KSRetain(registry_.documentRoot());
    if (!root)
        PVRaiseWithStatus(400, KSStr(KSInvalidArgumentException),
                          KSStr("Document root missing for PVApplication request handling."));
    ploverVersion_ = request_->urlPloverVersion();
    if (!ploverVersion_) ploverVersion_ = application_.defaultPloverVersion();
    registry_.setDocumentRootPloverVersion(root.get(), ploverVersion_.get());
    if (registry_.locationBundles()->count() == 0) {
        registry_.setLocationsBundles();
        application_.readApplicationSettings();
    }
    if (registry_.locationBaseURLs()->count() == 0) registry_.setLocationsBaseURLs();
}

bool PVRequestCycle::restoreState() {
    PVObjectStore* store = application_.objectStore();
    PVBrowserBinding& binding = application_.browserBinding();
    if (binding.isEnabled()) browserSecret_ = PVBrowserBinding::secretOfRequest(request_.get(), cookieName());
    KSRef<KSData> carried;
    if (!openPageState(carried)) {
        response_ = application_.unverifiedPageStateResponse(request_.get());
        return false;
    }
    store->restoreToStateWithIDData(admittedStateID(carried != nullptr).get(), carried.get());
    if (store->isConversationExpired()) {
        response_ = application_.expiredConversationPage(request_.get());
        store->restoreToStateWithIDData(nullptr, nullptr);
        return false;
    }
    store->prepareApplicationObject(&application_);
    return true;
}

KSRef<KSString> PVRequestCycle::keptPageKey() const {
    KSRef<KSString> sender = request_->urlSenderID();
    if (!sender || !sender->view().starts_with(keptPagePrefix)) return nullptr;
    return KSString::stringWithCharacters(sender->view().substr(keptPagePrefix.size()));
}

bool PVRequestCycle::answerKeptPage() {
    KSRef<KSString> key = keptPageKey();
    if (!key) return false;
    KSRef<PVResponse> kept = ks_cast<PVResponse>(application_.objectStore()->keptForKey(key.get(), true));
    if (!kept) return false;
    response_ = kept;
    return true;
}

bool PVRequestCycle::openPageState(KSRef<KSData>& opened) {
    KSRef<KSData> carried = PVStateStorage::stateDataForRequest(request_.get());
    if (!carried)
        if (KSString* key = formText(request_.get(), "PVStateKey"))
            carried = ks_cast<KSData>(application_.objectStore()->keptForKey(key, false));
    if (!carried) return true;
    KSRef<KSString> applicationName = application_.applicationName();
    KSRef<KSString> pageName = request_->urlPageName();
    if (!isSet(pageName.get())) pageName = KSStr("Main");
    opened = application_.pageStateSeal()->openData(carried.get(), applicationName.get(), pageName.get(),
                                                    application_.pageStateLifetime(), std::time(nullptr),
                                                    browserSecret_);
    if (opened) return true;
    std::string app = applicationName ? applicationName->UTF8String() : std::string();
    std::string page = pageName->UTF8String();
    KSLog("WARN: page state of page '%@' in application '%@' could not be verified (%d bytes); nothing was restored",
          pageName, applicationName, static_cast<int>(carried->length()));
    logPlover("WARN", "page state of page '%s' in application '%s' could not be verified; nothing was restored",
              page.c_str(), app.c_str());
    return false;
}

KSRef<KSString> PVRequestCycle::admittedStateID(bool carriesPageState) {
    KSRef<KSString> stateID = request_->urlStateID();
    // State a page carries opened only with the browser's secret: it is this browser's.
    if (!application_.browserBinding().isEnabled() || carriesPageState || !isSet(stateID.get())) return stateID;
    KSRef<KSString> storeID = PVObjectStore::storeIDFromStateID(stateID.get());
    KSRef<KSDictionary> held = application_.objectStore()->allStates();
    // A conversation the store does not hold is its to answer for (fresh, or dropped for space).
    if (!held || !held->objectForKey(storeID.get())) {
        application_.browserBinding().forget(storeID->UTF8String());
        return stateID;
    }
    if (application_.browserBinding().admits(storeID->UTF8String(), browserSecret_)) return stateID;
    KSRef<KSString> applicationName = application_.applicationName();
    logPlover("WARN",
              "a request for conversation %s of application %s came without its browser's cookie; a fresh "
              "conversation was started",
              storeID->UTF8String().c_str(), applicationName ? applicationName->UTF8String().c_str() : "");
    KSLog("WARN: a request for conversation %@ of application %@ came without its browser's cookie; a fresh "
          "conversation was started",
          storeID, applicationName);
    return nullptr;
}

std::string PVRequestCycle::cookieName() const {
    KSRef<KSString> applicationName = application_.applicationName();
    return PVBrowserBinding::cookieName(applicationName ? applicationName->UTF8String() : std::string());
}

bool PVRequestCycle::findPage() {
    if (application_.isUTF8Enabled()) request_->setEncoding(KSUTF8StringEncoding);
    readUpload();
    context_ = PVContext::context();
    context_->setApplication(&registry_);
    page_ = application_.willPrepareForRequestInContext(request_.get(), context_.get());
    if (!page_) page_ = registry_.pageWithName(request_->urlPageName().get());
    return page_ != nullptr;
}

// A multipart submission is read with the application's limits before any page sees it: one
// that is too large (413) or unreadable (400) ends the request with its error page.
void PVRequestCycle::readUpload() {
    request_->setMultipartLimits(application_.uploadLimits());
    KSString* type = request_->headerForKey("content-type");
    if (!type || !type->lowercaseString()->hasPrefix(u"multipart/form-data") || request_->formValues()) return;
    if (int status = request_->formValuesFailureStatus())
        PVRaiseWithStatus(status, KSStr(KSInvalidArgumentException), request_->formValuesFailureReason());
}

PVElement* PVRequestCycle::pageElement(const char* pass) const {
    if (auto* element = ks_cast<PVElement>(page_.get())) return element;
    page_->doesNotRecognizeSelector(KSSelectorFromString(pass));
}

void PVRequestCycle::takeValues() {
    pageElement("prepareForRequest:inContext:")->prepareForRequestInContext(request_.get(), context_.get());
    if (KSRef<KSObject> next = application_.didPrepareForRequestInContext(request_.get(), context_.get())) page_ = next;
}

void PVRequestCycle::invokeAction() {
    PVElement* page = pageElement("invokeActionForRequest:inContext:");
    if (KSRef<KSObject> next = page->invokeActionForRequestInContext(request_.get(), context_.get())) page_ = next;
}

void PVRequestCycle::saveState() {
    PVObjectStore* store = application_.objectStore();
    carriesState_ = registry_.pageCarriesState(page_.get());
    newStateID_ = store->stateID();
    bindConversation();
    if (!carriesState_) return;
    // Sealed for the page that will carry it: the next request names that page in its URL.
    if (KSRef<KSData> plain = store->stateDataForID(newStateID_.get()))
        newStateData_ = application_.pageStateSeal()->sealData(plain.get(), application_.applicationName().get(),
                                                               registry_.cachedPageName(page_.get()).get(),
                                                               std::time(nullptr), browserSecret_);
}

void PVRequestCycle::bindConversation() {
    PVBrowserBinding& binding = application_.browserBinding();
    if (!binding.isEnabled()) return;
    PVObjectStore* store = application_.objectStore();
    KSRef<KSString> storeID = isSet(newStateID_.get()) ? PVObjectStore::storeIDFromStateID(newStateID_.get()) : nullptr;
    KSRef<KSDictionary> held = store->allStates();
    const bool keeps = storeID && held && held->objectForKey(storeID.get());
    if (browserSecret_.empty()) {
        browserSecret_ = PVBrowserBinding::freshSecret();
        // A browser gets its secret with the first page it fetches, whether or not that page
        // keeps anything, so that the form it posts next carries it. Another site's form
        // arrives without the cookie, and its answer must not replace the cookie the browser
        // holds: a POST without one gets none, and what it starts is bound to a secret nobody
        // has, so it goes no further.
        KSRef<KSString> line = request_->methodLine();
        giveSecret_ = !(line && line->hasPrefix(u"POST "));
    }
    if (!keeps) return;
    const std::string id = storeID->UTF8String();
    if (binding.isBound(id) && !secretRenewed_) return;
    binding.bind(id, browserSecret_, [store](const std::string& other) {
        KSRef<KSDictionary> states = store->allStates();
        return states && states->objectForKey(KSStr(other).get()) != nullptr;
    });
}

void PVRequestCycle::renewBrowserSecret() {
    if (!application_.browserBinding().isEnabled()) return;
    browserSecret_ = PVBrowserBinding::freshSecret();
    giveSecret_ = true;
    secretRenewed_ = true;
    // Renewed while the page is written: the conversation saved before goes on under it too.
    if (newStateID_) bindConversation();
}

void PVRequestCycle::setBrowserCookie() {
    if (!giveSecret_ || !response_) return;
    std::string path = isSet(request_->urlPrefix().get()) ? request_->urlPrefix()->UTF8String() : std::string();
    path += "/";
    KSString* https = request_->headerForKey("x-plover-https");
    KSRef<KSString> cookie = KSStr(PVBrowserBinding::cookieValue(cookieName(), browserSecret_, path,
                                                                 https && https->lowercaseString()->isEqualTo(u"on")));
    response_->addHeaderForKey(cookie.get(), "set-cookie");
}

void PVRequestCycle::addressPage() {
    context_->setPageURLPrefix(request_->urlPrefix().get());
    context_->setPloverVersion(ploverVersion_.get());
    context_->setApplicationName(application_.applicationName().get());
    context_->setApplicationHost(request_->urlApplicationHost().get());
    // A page that carries its state can be answered by any instance.
    context_->setApplicationNumber(carriesState_ ? -1 : request_->urlApplicationNumber());
    context_->setStateID(newStateID_.get());
    context_->setStateData(newStateData_.get());
    // A result that is no component (a redirection, say) is generated outside every
    // component, yet a relative URL in it means the component whose action made it.
    if (KSRef<KSString> base = context_->resultComponentBaseURL()) context_->setComponentBaseURL(base.get());
}

void PVRequestCycle::addressLinkState() {
    if (!newStateData_) return;
    std::string query;
    if (static_cast<int64_t>(newStateData_->length()) <= application_.pageStateInLinksLimit()) {
        query = "PVState=" + hexOf(newStateData_->view());
    } else if (KSRef<KSString> key = application_.objectStore()->keepForKey(
                   newStateData_.get(), newStateData_->length(), keptLinkStateLifetime)) {
        query = "PVStateKey=" + key->UTF8String();
    } else {
        return;
    }
    linkStateQuery_ = KSString::stringWithUTF8(query);
    context_->setLinkStateQuery(linkStateQuery_.get());
}

void PVRequestCycle::generate() {
    for (;;) {
        response_ = application_.pageResponse();
        if (KSRef<KSObject> next = application_.willGenerateResponseInContext(response_.get(), context_.get()))
            page_ = next;
        pageElement("generateResponse:inContext:")->generateResponseInContext(response_.get(), context_.get());
        KSRef<KSObject> generated = page_;
        if (KSRef<KSObject> next = application_.didGenerateResponseInContext(response_.get(), context_.get()))
            page_ = next;
        if (page_ == generated) break;
    }
}

void PVRequestCycle::finish() {
    PVObjectStore* store = application_.objectStore();
    if (terminateSession_) {
        store->removeStateWithID(newStateID_.get());
        terminateSession_ = false;
    } else if (carriesState_) {
        // The page carries its components' state; the session stays with the conversation.
        store->keepOnlySessionOfStateWithID(newStateID_.get());
    }
    store->restoreToStateWithIDData(nullptr, nullptr);
    PVRandomNumberGenerator::sharedInstance()->reseed();
}

// Only a page answered in full is kept: a redirection, a "no content" or an error page is
// answered as it is. The GET URL names the page and the new state, so that fetched again
// after its kept page is gone (a reload later on) it regenerates the page without an
// action; a page that carries its state adds the state its links carry.
void PVRequestCycle::redirectAfterPost() {
    if (!response_ || !application_.isPostRedirectGetEnabled() || response_->status() != 200) return;
    KSRef<KSString> line = request_->methodLine();
    if (!line || !line->view().starts_with(u"POST")) return;
    KSRef<KSString> sender = request_->urlSenderID();
    if (!isSet(sender.get()) || keptPageKey()) return;
    KSRef<KSString> pageName = registry_.cachedPageName(page_.get());
    if (!pageName) return;
    PVObjectStore* store = application_.objectStore();
    const size_t bytes = response_->content() ? response_->content()->length() : 0;
    KSRef<KSString> key = store->keepForKey(response_.get(), bytes + 1024, keptPageLifetime);
    if (!key) return;
    const int number = context_->applicationNumber();
    KSRef<KSString> numberText = number >= 0 ? KSString::format("%d", number) : nullptr;
    KSRef<KSString> url = PVRequest::urlWithPrefixPloverVersionApplicationNameApplicationNumberApplicationHostPageNameStateIDSenderID(
        context_->pageURLPrefix().get(), context_->ploverVersion().get(), context_->applicationName().get(),
        numberText.get(), context_->applicationHost().get(), pageName.get(), newStateID_.get(),
        KSString::format("%@%@", KSString::stringWithCharacters(keptPagePrefix), key).get());
    if (linkStateQuery_) url = KSString::format("%@?%@", url, linkStateQuery_);
    // The URL is made of what the request's URL held, and stands in an attribute below: a
    // quote is written as the URL escape it is equivalent to, the rest escaped as text.
    std::u16string quoted(url->view());
    for (size_t at; (at = quoted.find(u'"')) != std::u16string::npos;) quoted.replace(at, 1, u"%22");
    url = KSString::stringWithCharacters(quoted);
    std::u16string shown;
    PVResponse::appendHTMLEscaped(shown, quoted);
    KSRef<PVResponse> redirect = PVResponse::response();
    redirect->setStatus(303);
    redirect->setHeaderForKey(url.get(), "location");
    redirect->setHeaderForKey(KSStr("text/html").get(), "content-type");
    redirect->appendContentHTML(u"See <a href=\"" + shown + u"\">the result</a>.");
    response_ = redirect;
}
