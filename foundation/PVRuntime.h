#pragma once
// What a host process keeps from one request to the next, with one owner: the application it
// runs (the object "PVApp" names) with the services it offers the layers below, the bundles
// its components are found in, where its applications keep their data, the instance a class
// shares (PVRandomNumberGenerator sharedInstance), and the notices said only once.
//
// The host runs one runtime, PVRuntime::host(), and hands on what its parts need: a request's
// context carries the application, templates and declarations are loaded with the services of
// the application loading them, and the application keeps its runtime (tests give theirs one of
// their own). host() is for what nothing hands anything to: the class operations scripts send
// (PVApplication sharedInstance, KSBundle bundleWithPath:, PVDatabase databaseNamed:, the
// factories), "PVApp" in scripts and in key paths evaluated without a context, and objects
// made by class name, which get no arguments.
//
// It lives in the foundation because some of those operations do; what it holds of the layers
// above, it holds through their interfaces (the application's services are declared by the
// element layer) or as plain objects.

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "foundation/KSBundle.h"
#include "foundation/KSClass.h"
#include "foundation/KSObject.h"

class PVApplicationServices;

class PVRuntime {
public:
    PVRuntime();
    ~PVRuntime();
    PVRuntime(const PVRuntime&) = delete;
    PVRuntime& operator=(const PVRuntime&) = delete;

    // The runtime of this process: made on first use, and ended with the process (after main
    // returns), releasing its application then.
    static PVRuntime& host();

    // ---- the application ------------------------------------------------------------------
    // None until an application is made (PVApplication init). The runtime keeps the object;
    // the services belong to it and go with it.
    KSObject* application() const { return application_.get(); }
    PVApplicationServices* applicationServices() const { return services_; }
    void setApplication(KSObject* application, PVApplicationServices* services);

    // ---- bundles and data -----------------------------------------------------------------
    KSBundleStore& bundles() { return bundles_; }
    // Where databases opened by name live; empty: the standard place (PVDatabase.h).
    const std::string& dataDirectory() const { return dataDirectory_; }
    void setDataDirectory(std::string directory) { dataDirectory_ = std::move(directory); }
    // How long a database statement waits for another connection's lock before it fails with
    // SQLite's "database is locked", in seconds; applies to databases opened afterwards.
    double databaseBusyTimeOut() const { return databaseBusyTimeOut_; }
    void setDatabaseBusyTimeOut(double seconds) { databaseBusyTimeOut_ = seconds; }

    // ---- what is shared -------------------------------------------------------------------
    // The instance `cls` shares, made by the class's factory on first use.
    KSObject* sharedInstanceOfClass(KSClass* cls);
    // True the first time it is asked about `notice`, false ever after: what is said once
    // (the warnings of obsolete operations).
    bool isFirstNotice(std::string_view notice);

private:
    KSBundleStore bundles_;
    std::string dataDirectory_;
    double databaseBusyTimeOut_ = 5.0;
    std::unordered_map<const KSClass*, KSRef<KSObject>> sharedInstances_;
    std::set<std::string, std::less<>> notices_;
    // Last, so that it goes first: whatever it holds may still use the rest.
    KSRef<KSObject> application_;
    PVApplicationServices* services_ = nullptr;
};
