#pragma once
// The host's application class: an application whose components and whose own keys and
// hooks may be written in Plume.
//
// Controllers are found in this order: a native controller class named after the component;
// the component's script (NAME.pv/NAME.pvs); otherwise a plain PVComponentController, so a
// component made only of a template and declarations still runs. The application's own
// script (Application.pvs) becomes plumeObject at awake; the application passes its keys
// ("PVApp." key paths, except those the application answers itself and the script does
// not declare), its request hooks, its session keys and any message it does not
// answer itself to that object. With caching off the application script is read again at the
// start of every request, keeping the values of the variables the new text still declares.

#include <memory>

#include "PVF/Application/PVApplication.h"

class PVPlumeComponentController;

class PVPlumeApplication : public PVApplication {
    KS_DECLARE_CLASS(PVPlumeApplication, PVApplication)
public:
    PVPlumeApplication();
    ~PVPlumeApplication() override;

    // A new controller for the component, or for the application script when the name is
    // none or empty; never none. A script that does not parse raises KSGenericException
    // "Error while parsing Plume file: %@.\nPath: %@.\n%@". Each call reads the file anew.
    KSRef<PVComponentController> controllerForComponentWithName(const KSString* name) override;
    // The controller of the application script (a plain controller without one); none until
    // the first awake.
    PVComponentController* plumeObject() const { return plumeObject_.get(); }

    void awake() override;
    KSRef<KSObject> willPrepareForRequestInContext(PVRequest* request, PVContext* context) override;
    KSRef<KSObject> didPrepareForRequestInContext(PVRequest* request, PVContext* context) override;
    KSRef<KSObject> willGenerateResponseInContext(PVResponse* response, PVContext* context) override;
    KSRef<KSObject> didGenerateResponseInContext(PVResponse* response, PVContext* context) override;

    KSRef<KSObject> valueForKey(const KSString* key) override;
    void takeValueForKey(KSObject* value, const KSString* key) override;
    KSRef<KSArray> sessionKeys() override;

    bool respondsToSelector(KSSelector sel) const override;
    KSRef<KSMethodSignature> methodSignatureForSelector(KSSelector sel) const override;
    void forwardInvocation(KSInvocation* invocation) override;

    static void registerClass(KSClassBuilder<PVPlumeApplication>& c);

private:
    // Application.pvs, or else the obsolete APPLICATION-NAME.pvs (which logs the obsolete
    // warning for `operation` once per process); none without either.
    KSRef<KSString> applicationScriptPath(const char* operation);
    // Whether a key is answered by the application's own key-value coding rather than by the
    // application script (see valueForKey).
    bool ownsKey(const KSString* key, bool write) const;

    struct ParsedScripts;
    // The controller of the script at the path, made from its parsed text; none when there is
    // no readable file.
    KSRef<PVPlumeComponentController> scriptedControllerAtPath(const KSString* path);

    KSRef<PVComponentController> plumeObject_;
    std::unique_ptr<ParsedScripts> scripts_;
};
