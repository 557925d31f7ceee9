#pragma once
// The application object: one per host process, reachable as PVApp. It reads the host's
// command line when it is made, carries the running flag the connection server watches, and
// turns each request into a response (handleRequest:).
//
// The request-handling cycle, the caches and the state store grow on this class; subclasses
// (the scripted application) override init to add their own start-up and the delegation hooks
// of the cycle.

#include <optional>
#include <string>
#include <vector>

#include "foundation/Foundation.h"

class PVRequest;
class PVResponse;
class PVApplication;

// The process-wide application object; set by init.
extern KSRef<PVApplication> PVApp;

// What the command line sets. Kept apart from the application so it can be read (and tested)
// without making one.
struct PVCommandLine {
    std::string applicationName;
    int applicationNumber = -1;
    int applicationPort = -1;
    bool cachingEnabled = false;
    std::optional<std::string> defaultDocumentRoot;
    std::optional<std::string> defaultPloverVersion;
};

class PVApplication : public KSObject {
    KS_DECLARE_CLASS(PVApplication, KSObject)
public:
    static void registerClass(KSClassBuilder<PVApplication>& c);
    static constexpr const char* usageText =
        "Usage: WebApplication [-c] [-d DocumentRoot] [-v PloverVersion] [-n InstanceNumber] [-p PortNumber] [-] "
        "ApplicationName\n";

    PVApplication();
    ~PVApplication() override;

    // The process arguments init reads (main stores them before making the application).
    static void setProcessArguments(int argc, const char* const* argv);
    static const std::vector<std::string>& processArguments();
    // Reads `args` (argument 0 first). False on a usage error; `out` is then unspecified.
    static bool readCommandLine(const std::vector<std::string>& args, PVCommandLine* out);

    // "sharedInstance": PVApp, made (of this class) and initialised on first use.
    static KSRef<PVApplication> sharedInstance();
    // The same for a subclass named at run time (the host picks the scripted application when
    // it is linked in). `cls` must be PVApplication or a subclass.
    static KSRef<PVApplication> sharedInstanceOfClass(KSClass* cls);

    // "init": reads the command line (exits with status 1 and the usage text on a usage
    // error) and stores the instance in PVApp. Subclasses call it first.
    virtual void init();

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
    // when no page could be generated at all.
    virtual KSRef<PVResponse> handleRequest(PVRequest* request);
    // "pageWithName:" — the page (component controller) named `name`; raises
    // KSInvalidArgumentException "Page '%@' not found by PVApplication." when nothing
    // provides it. Nothing does until components can be located.
    virtual KSRef<KSObject> pageWithName(const KSString* name);
    // The error-page response for an exception of a request, after logging it.
    KSRef<PVResponse> responseForException(const KSString* name, const KSString* reason);

private:
    KSRef<KSString> applicationName_;
    int applicationNumber_ = -1;
    int applicationPort_ = -1;
    bool cachingEnabled_ = false;
    bool running_ = false;
    KSRef<KSString> defaultDocumentRoot_;
    KSRef<KSString> defaultPloverVersion_;
};
