// Rundle: the generic application host. One process is one application instance.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PVF/Application/PVApplication.h"
#include "PVF/Application/PVRegisterClasses.h"
#include "PVF/ApplicationAdaptor/PVApplicationAdaptor.h"
#include "foundation/Foundation.h"
#include "host/RundleTestComponents.h"
#include "host/RundleTestPage.h"

namespace {
// The scripted application when it is linked in, else the plain one; the test page only
// under its own program name.
KSClass* applicationClass(const char* argument0) {
    const char* slash = argument0 ? strrchr(argument0, '/') : nullptr;
    const char* program = slash ? slash + 1 : (argument0 ? argument0 : "");
    if (strcmp(program, RundleTestPageProgramName) == 0) return _PVTestPageApplication::staticClass();
    if (KSClass* scripted = KSClassFromString("PVPlumeApplication")) return scripted;
    return PVApplication::staticClass();
}
}  // namespace

int main(int argc, char** argv) {
    PVCommandLine commandLine;
    std::string problem;
    if (!PVCommandLine::read(std::vector<std::string>(argv, argv + argc), &commandLine, &problem)) {
        if (!problem.empty()) fprintf(stderr, "%s\n", problem.c_str());
        fputs(PVCommandLine::usageText, stderr);
        fputs(PVCommandLine::settingsText, stderr);
        return 1;
    }
    PVApplication::setCommandLine(commandLine);
    PVRegisterClasses();
    {
        const char* program = argc > 0 && argv[0] ? argv[0] : "";
        const char* slash = strrchr(program, '/');
        if (strcmp(slash ? slash + 1 : program, RundleTestComponentsProgramName) == 0) RundleRegisterTestComponents();
    }
    try {
        KSRef<PVApplicationAdaptor> adaptor = PVApplicationAdaptor::adaptor();
        KSRef<PVApplication> application =
            PVApplication::sharedInstanceOfClass(applicationClass(argc > 0 ? argv[0] : nullptr));
        adaptor->runWithApplication(application.get());
    } catch (const KSException& e) {
        // Start-up failures end the host; nothing inside a request gets this far.
        KSLog("*** Uncaught exception: %@\nexiting!", KSString::stringWithUTF8(e.what()));
        exit(255);
    }
    return 0;
}
