#include "PVF/Application/PVPlumeApplication.h"

#include "PVF/Component/PVComponentController.h"

KS_DEFINE_CLASS(PVPlumeApplication)

KSRef<KSObject> PVPlumeApplication::controllerForComponentWithName(const KSString* name) {
    if (KSRef<KSObject> native = PVApplication::controllerForComponentWithName(name)) return native;
    KSRef<KSString> scriptPath;
    if (name && name->length() > 0) {
        if (KSRef<KSString> directory = pathForResourceOfType(name, KSStr("pv").get()))
            scriptPath = KSString::format("%@/%@.pvs", directory, name);
    } else {
        scriptPath = pathForResourceOfType(KSStr("Application").get(), KSStr("pvs").get());
    }
    if (scriptPath)
        if (KSRef<KSObject> scripted = scriptedControllerAtPath(scriptPath.get())) return scripted;
    return KSMake<PVComponentController>();
}

KSRef<KSObject> PVPlumeApplication::scriptedControllerAtPath(const KSString*) { return nullptr; }

void PVPlumeApplication::registerClass(KSClassBuilder<PVPlumeApplication>&) {}
