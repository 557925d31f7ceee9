#pragma once
// The application object: one per host process, reachable as PVApp, which is its runtime's
// application (PVRuntime). It applies the host's command line when it is made, carries the
// running flag the connection server watches, and turns each request into a response
// (handleRequest:) by running a request cycle (PVRequestCycle.h), which holds everything that
// lives for one request.
//
// Its components and pages come from its component registry (PVComponentRegistry.h), its
// conversations from its state store; subclasses (the scripted application) override init to
// add their own start-up, the delegation hooks of the cycle and how controllers are made.

#include "PVF/Application/PVBrowserBinding.h"
#include "PVF/Application/PVCommandLine.h"
#include "PVF/Application/PVComponentRegistry.h"
#include "PVF/Application/PVPageStateSeal.h"
#include "PVF/Element/PVMultipartForm.h"
#include "foundation/Foundation.h"

class PVRequest;
class PVResponse;
class PVContext;
class PVElement;
class PVApplication;
class PVObjectStore;
class PVPageStateSeal;
class PVComponentController;
class PVRequestCycle;
class KSBundle;
class PVRuntime;

class PVApplication : public KSObject {
    KS_DECLARE_CLASS(PVApplication, KSObject)
public:
    static void registerClass(KSClassBuilder<PVApplication>& c);

    // An application of the host's runtime, or of another (tests run several side by side).
    PVApplication();
    explicit PVApplication(PVRuntime& runtime);
    ~PVApplication() override;

    // "sharedInstance": PVApp, the host runtime's application, made (of this class) and
    // initialised on first use. Never ends the process: the command line was read before.
    static KSRef<PVApplication> sharedInstance();
    // The same for a subclass named at run time (the host picks the scripted application when
    // it is linked in), which init gives the command line main read. `cls` must be
    // PVApplication or a subclass.
    static KSRef<PVApplication> sharedInstanceOfClass(KSClass* cls, const PVCommandLine& commandLine = {});

    // "init": applies the application's command line, reads the page state key file when it
    // exists (raising, which stops the host, when it cannot be read or has the wrong size) and
    // makes the instance its runtime's application: PVApp, and the services "PVApp" stands
    // for where nothing hands an application on. Subclasses call it first.
    virtual void init();

    // The runtime the application belongs to, which keeps what outlives a request.
    PVRuntime& runtime() const { return *runtime_; }
    // The command line the host was started with (its host settings among it), as applied.
    const PVCommandLine& commandLine() const { return commandLine_; }

    // ---- command-line fields ----------------------------------------------------------------
    KSRef<KSString> applicationName() const { return applicationName_; }
    int applicationNumber() const { return applicationNumber_; }
    int applicationPort() const { return applicationPort_; }
    bool isCachingEnabled() const { return cachingEnabled_; }
    void setCachingEnabled(bool enabled) { cachingEnabled_ = enabled; }
    KSRef<KSString> defaultDocumentRoot() const { return defaultDocumentRoot_; }
    KSRef<KSString> defaultPloverVersion() const { return defaultPloverVersion_; }
    // Installs what a command line read (init does this; tests may too).
    void applyCommandLine(const PVCommandLine& commandLine);

    // ---- running flag -------------------------------------------------------------------------
    // The connection server calls run before opening its socket and stops accepting once
    // terminate has cleared the flag (after the response of the current request is sent).
    void run() { running_ = true; }
    void terminate() { running_ = false; }
    bool isRunning() const { return running_; }

    // ---- requests -----------------------------------------------------------------------------
    // "handleRequest:" — never raises: a failure becomes the error page. Answers none only
    // when page lookup yields no page without raising.
    virtual KSRef<PVResponse> handleRequest(PVRequest* request);
    // The error-page response for an exception of a request, after logging it. A failure
    // (status 500 and above) outside development mode shows neither its reason, which may
    // quote script statements, SQL or file paths, but a reference that the log line carries
    // with every detail; a refusal (status below 500) shows its reason, which describes the
    // request.
    KSRef<PVResponse> responseForException(const KSString* name, const KSString* reason, int status = 500);
    // Raises (status 500) when a header of `response` holds a line break or NUL, naming the
    // header but never its value.
    static void refuseUnsafeHeaders(const PVResponse* response);
    // Every page (an answer of type text/html) keeps other sites from framing it, keeps the
    // browser from guessing another type for it and sends no address of it to other sites:
    // referrer-policy same-origin, x-content-type-options nosniff, content-security-policy
    // frame-ancestors 'self'. A header of these names the application set stays as it is.
    static void addDefaultPageHeaders(PVResponse* response);
    // A new response for a page of this application: in its encoding, with what that
    // encoding cannot hold written as character references.
    KSRef<PVResponse> pageResponse() const;
    // Names the charset of a UTF-8 HTML page in its content type; only now, since the escaping
    // of page text is chosen by the bare "text/html".
    void nameCharset(PVResponse* response) const;
    // The page for a state ID whose conversation was dropped to keep the state store within
    // its budget: it says so and links to the application's first page.
    KSRef<PVResponse> expiredConversationPage(PVRequest* request);
    // The page for state carried in a page that could not be verified: it says so and links
    // to the start page.
    KSRef<PVResponse> unverifiedPageStateResponse(PVRequest* request);

    // Delegation hooks of the cycle; each answers a page (controller) that replaces the
    // current one, or none. awake comes through the state store, once per process.
    virtual void awake();
    virtual KSRef<KSObject> willPrepareForRequestInContext(PVRequest* request, PVContext* context);
    virtual KSRef<KSObject> didPrepareForRequestInContext(PVRequest* request, PVContext* context);
    virtual KSRef<KSObject> willGenerateResponseInContext(PVResponse* response, PVContext* context);
    virtual KSRef<KSObject> didGenerateResponseInContext(PVResponse* response, PVContext* context);

    // ---- components and pages ------------------------------------------------------------------
    // The component registry (PVComponentRegistry.h) is what the layers below reach as the
    // application's services: locations, templates, controllers, the element factory, pages
    // and their caches. The application answers the messages of those names by asking it.
    PVComponentRegistry& registry() { return registry_; }
    // A new controller for the component, or none: here, a native class of that name that is
    // (or derives from) PVComponentController. The scripted application extends this.
    virtual KSRef<PVComponentController> controllerForComponentWithName(const KSString* name);
    void setLocationsBundles() { registry_.setLocationsBundles(); }
    void setLocationsBaseURLs() { registry_.setLocationsBaseURLs(); }
    void locateComponentWithName(const KSString* name) { registry_.locateComponentWithName(name); }
    KSRef<KSBundle> bundleForComponentWithName(const KSString* name);
    KSRef<KSString> baseURLForComponentWithName(const KSString* name) {
        return registry_.baseURLForComponentWithName(name);
    }
    KSRef<KSObject> controllerForComponentWithNameId(const KSString* name, const KSString* identifier) {
        return registry_.controllerForComponentWithNameId(name, identifier);
    }
    KSRef<PVElement> templateForComponentWithName(const KSString* name);
    KSRef<PVElement> elementWithNameAssociationsTemplate(const KSString* name, const KSDictionary* associations,
                                                         PVElement* templateElement);
    KSRef<KSObject> pageWithName(const KSString* name) { return registry_.pageWithName(name); }
    KSRef<KSString> pathForResourceOfType(const KSString* name, const KSString* type) {
        return registry_.pathForResourceOfType(name, type);
    }
    // Obsolete: the resource in one component's directory (warns once per process).
    KSRef<KSString> pathForResourceOfTypeInComponentWithName(const KSString* name, const KSString* type,
                                                             const KSString* component);
    void clearTemporaryCaches() { registry_.clearTemporaryCaches(); }
    void clearAllCaches() { registry_.clearAllCaches(); }
    void clearLocationCaches() { registry_.clearLocationCaches(); }
    void clearPageAndComponentCaches() { registry_.clearPageAndComponentCaches(); }

    // ---- state ----------------------------------------------------------------------------------
    PVObjectStore* objectStore() const { return objectStore_.get(); }
    // Seals the state that pages with a state storage element carry (keyed per application).
    PVPageStateSeal* pageStateSeal() const { return pageStateSeal_.get(); }
    void setPageStateSeal(PVPageStateSeal* seal);
    KSRef<KSString> stateID();
    KSRef<KSData> stateDataForID(const KSString* stateID);
    void restoreToStateWithIDData(const KSString* stateID, const KSData* data);
    void restoreToStateWithID(const KSString* stateID);
    void removeStateDataForID(const KSString* stateID);
    void setSessionTimeOut(double seconds);
    // After the current response is generated, the state recorded for it is removed again.
    // Outside a request, the next request's.
    void terminateSession();
    bool isTerminatingSession() const;
    // Which browser each conversation belongs to (PVBrowserBinding.h); on unless
    // Application.plist holds { bindConversationsToBrowser = NO; }.
    PVBrowserBinding& browserBinding() { return browserBinding_; }
    // "renewBrowserSecret" -- in a request (after a login, say): the browser gets a fresh secret
    // in its cookie, and the current conversation is bound to it. Outside a request, or with
    // binding off, nothing happens.
    void renewBrowserSecret();
    // The application's keys kept per conversation; none here.
    virtual KSRef<KSArray> sessionKeys();
    // Key-value coding with a none value stored as the null placeholder and read back as none;
    // a missing key raises.
    virtual KSRef<KSObject> valueForKey(const KSString* key);
    virtual void takeValueForKey(KSObject* value, const KSString* key);
    // ---- request encodings --------------------------------------------------------------------
    // Request encoding detection (off unless switched on): the default willPrepareForRequest:
    // inContext: sets the request's encoding from its form content (PVEncodingDetection.h).
    bool isRequestEncodingDetectionEnabled() const { return requestEncodingDetectionEnabled_; }
    void setRequestEncodingDetectionEnabled(bool on) { requestEncodingDetectionEnabled_ = on; }
    // "defaultRequestEncoding" / "setDefaultRequestEncoding:" — what detection answers when the
    // content is JIS or undecided; the platform's default 8-bit set unless set.
    int defaultRequestEncoding() const { return detectionFallbackEncoding_; }
    void setDefaultRequestEncoding(int encoding) { detectionFallbackEncoding_ = encoding; }
    int detectionFallbackEncoding() const { return detectionFallbackEncoding_; }
    void setDetectionFallbackEncoding(int encoding) { detectionFallbackEncoding_ = encoding; }
    // "guessEncodingOfURLData:" — the encoding detection chooses for URL-encoded form content.
    KSStringEncoding guessEncodingOfURLData(const KSData* data) const;
    // "detectCodeTypeWithBytes:" — the classifier's code type for the bytes up to a NUL.
    static int detectCodeTypeWithBytes(const char* bytes);

    // The character encoding of pages. Pages are written in UTF-8 and sent as
    // "text/html; charset=utf-8", and form values are decoded as UTF-8 (request encoding
    // detection is not consulted: the browser knows the page's charset). An application that
    // must answer in ISO 8859-1 says so in the file Application.plist in its own directory
    // (DocumentRoot/Plover[-version]/AppName/Application.plist):
    //     { encoding = "ISO-8859-1"; }
    // read whenever the application finds its directories (the first request, and after a
    // change of document root or version). Then pages are ISO 8859-1 without a charset, a
    // character beyond it is written as a numeric character reference, and form values are
    // decoded as ISO 8859-1 (or as detection decides). Templates, declarations and scripts
    // are read the same way in both: as UTF-8 when their bytes are UTF-8, else ISO 8859-1.
    bool isUTF8Enabled() const { return utf8Enabled_; }
    void setUTF8Enabled(bool on) { utf8Enabled_ = on; }
    // Development mode: error pages show every detail of a failure. Off unless the
    // application's Application.plist holds { development = YES; } (caching has nothing to do
    // with it).
    bool isDevelopmentMode() const { return developmentMode_; }
    void setDevelopmentMode(bool on) { developmentMode_ = on; }
    // What one multipart submission (a form with a file input) may carry: Application.plist's
    // uploadLimit in bytes (10 MB unless set, at most the 64 MB any request may carry) and
    // uploadPartLimit (100 parts unless set), read with the other settings. More is answered
    // with status 413.
    const PVMultipartLimits& uploadLimits() const { return uploadLimits_; }
    void setUploadLimits(const PVMultipartLimits& limits) { uploadLimits_ = limits; }
    static constexpr size_t defaultUploadLimit = 10 * 1024 * 1024;
    static constexpr size_t defaultUploadPartLimit = 100;
    // How long, in seconds, the state a page carries stays good after it was sealed: older
    // state gets the page saying it could not be verified. Application.plist's
    // pageStateLifetime; a day unless set.
    int64_t pageStateLifetime() const { return pageStateLifetime_; }
    void setPageStateLifetime(int64_t seconds) { pageStateLifetime_ = seconds; }
    // Post/redirect/get: an action reached by a POST is answered with a redirect to a GET of
    // the page it produced, so that reloading that page runs nothing again. Application.plist's
    // postRedirectGet; on unless set to NO.
    bool isPostRedirectGetEnabled() const { return postRedirectGet_; }
    void setPostRedirectGetEnabled(bool on) { postRedirectGet_ = on; }
    // The largest sealed page state, in bytes, that a page's links carry in their URL; larger
    // state stays in the instance under a key the links carry. Application.plist's
    // pageStateInLinksLimit; 2000 unless set.
    static constexpr int64_t defaultPageStateInLinksLimit = 2000;
    int64_t pageStateInLinksLimit() const { return pageStateInLinksLimit_; }
    void setPageStateInLinksLimit(int64_t bytes) { pageStateInLinksLimit_ = bytes; }
    // Reads Application.plist from the application's directory (the "." location) and sets
    // the UTF-8 flag, development mode, the page-state lifetime, browser binding, the upload
    // limits, post/redirect/get and the links' page-state limit from it; no file, or none of its
    // settings, leaves UTF-8, development mode off, a day, binding on, 10 MB and 100 parts,
    // post/redirect/get on and 2000 bytes. An application without a directory keeps what it has.
    void readApplicationSettings();

protected:
    // Logs that the operation is obsolete, the first time it is used in the runtime.
    void warnObsolete(const char* selector);

private:
    PVRuntime* runtime_;
    PVCommandLine commandLine_;
    KSRef<KSString> applicationName_;
    int applicationNumber_ = -1;
    int applicationPort_ = -1;
    bool cachingEnabled_ = false;
    bool running_ = false;
    KSRef<KSString> defaultDocumentRoot_;
    KSRef<KSString> defaultPloverVersion_;

    KSRef<PVObjectStore> objectStore_;
    KSRef<PVPageStateSeal> pageStateSeal_;
    PVBrowserBinding browserBinding_;
    KSRef<KSObject> applicationObject_;
    PVComponentRegistry registry_;
    // The application's first page, on the instance the request named or on whichever answers.
    KSRef<KSString> startPageURL(PVRequest* request, bool sameInstance) const;
    // The cycle of the request being handled, and a terminateSession that the next request
    // takes on (sent outside a request, or left by one that ended early).
    friend class PVRequestCycle;
    PVRequestCycle* cycle_ = nullptr;
    bool terminateSessionPending_ = false;
    bool requestEncodingDetectionEnabled_ = false;
    int detectionFallbackEncoding_ = 2;
    bool utf8Enabled_ = true;
    bool developmentMode_ = false;
    int64_t pageStateLifetime_ = PVPageStateSeal::defaultLifetime;
    PVMultipartLimits uploadLimits_{defaultUploadLimit, defaultUploadPartLimit};
    bool postRedirectGet_ = true;
    int64_t pageStateInLinksLimit_ = defaultPageStateInLinksLimit;
};
