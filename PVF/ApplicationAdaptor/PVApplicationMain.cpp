/*
 * Turns a host's command line into an exit status. The command line is parsed before any class is
 * registered. The application class is then looked up by name, and the single application instance
 * runs a check, serves FastCGI or hands control to the adaptor's own loop. A KSException raised
 * anywhere in that try block ends the host with 255.
 */
#include "PVF/ApplicationAdaptor/PVApplicationMain.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "PVF/Application/PVApplication.h"
#include "PVF/Application/PVApplicationChecker.h"
#include "PVF/ApplicationAdaptor/PVApplicationAdaptorClasses.h"
#include "PVF/ApplicationAdaptor/PVApplicationAdaptor.h"
#if defined(PLOVER_FASTCGI)
#include "PVF/ApplicationAdaptor/PVFastCGIResponder.h"
#endif

int PVApplicationMain(int argc, const char* const* argv, const char* applicationClassName) {
    PVCommandLine commandLine;
    std::string problem;
    if (!PVCommandLine::read(std::vector<std::string>(argv, argv + argc), &commandLine, &problem)) {
        // An empty problem prints nothing of its own; the usage and settings texts follow in
        // either case.
        if (!problem.empty()) fprintf(stderr, "%s\n", problem.c_str());
        fputs(PVCommandLine::usageText, stderr);
        fputs(PVCommandLine::settingsText, stderr);
        // A checker's caller tells "found mistakes" (1) from "could not check" (2).
        const bool checking = std::find(argv, argv + argc, std::string("--check")) != argv + argc;
        return checking ? 2 : 1;
    }
    // Parsing comes first, so a usage error registers nothing. Registration must come before
    // KSClassFromString, which knows only registered classes.
    PVRegisterApplicationAdaptorClasses();
    try {
        // A null name or an unknown name falls back to PVApplication.
        KSClass* cls = applicationClassName ? KSClassFromString(applicationClassName) : nullptr;
        if (!cls) cls = PVApplication::staticClass();
        if (commandLine.check) {
            // A check seals no page, so it reads no page-state key (the user running it may
            // not own the instances' key).
            PVCommandLine checking = commandLine;
            checking.pageStateKeyFile = std::string();
            // The checker's own answer becomes the exit status.
            return PVRunApplicationCheck(*PVApplication::sharedInstanceOfClass(cls, checking), stdout);
        }
        KSRef<PVApplicationAdaptor> adaptor = PVApplicationAdaptor::adaptor();
        KSRef<PVApplication> application = PVApplication::sharedInstanceOfClass(cls, commandLine);
        if (commandLine.fastCGIAddress) {
#if defined(PLOVER_FASTCGI)
            // Returns once the application stops running, and the host then answers 0.
            PVServeFastCGI(application.get(), *commandLine.fastCGIAddress);
#else
            fputs("--fastcgi: this host was built without libfcgi\n", stderr);
            return 1;
#endif
        } else {
            // Blocks until the application terminates.
            adaptor->runWithApplication(application.get());
        }
    } catch (const KSException& e) {
        // Start-up failures end the host; nothing inside a request gets this far.
        KSLog("*** Uncaught exception: %@\nexiting!", KSString::stringWithUTF8(e.what()));
        return 255;
    }
    return 0;
}
