#pragma once
// The host's application class. It finds component controllers in this order: a native
// controller class named after the component; the component's script (NAME.pv/NAME.pvs);
// otherwise a plain PVComponentController, so a component made only of a template and
// declarations still runs, with the application or its native classes behind its key paths.
//
// The script side (the application script, the scripted hooks and key-value coding through
// it) joins through scriptedControllerAtPath, which answers none until scripts are wired in.

#include "PVF/Application/PVApplication.h"

class PVPlumeApplication : public PVApplication {
    KS_DECLARE_CLASS(PVPlumeApplication, PVApplication)
public:
    PVPlumeApplication() = default;
    KSRef<KSObject> controllerForComponentWithName(const KSString* name) override;
    // The controller made from the script at `path`, or none when there is no readable script.
    virtual KSRef<KSObject> scriptedControllerAtPath(const KSString* path);
    static void registerClass(KSClassBuilder<PVPlumeApplication>& c);
};
