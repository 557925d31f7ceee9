// The test host: Rundle with test fixtures chosen by the program name (argument 0's last path
// component). Under RundleTestPage it answers with the test page application, under
// RundleTestComponents it adds the native test controllers; under any other name it is Rundle.

#include <cstring>

#include "PVF/ApplicationAdaptor/PVApplicationAdaptorClasses.h"
#include "PVF/ApplicationAdaptor/PVApplicationMain.h"
#include "tests/host/RundleTestComponents.h"
#include "tests/host/RundleTestPage.h"

int main(int argc, char** argv) {
    const char* program = argc > 0 && argv[0] ? argv[0] : "";
    if (const char* slash = strrchr(program, '/')) program = slash + 1;
    PVRegisterApplicationAdaptorClasses();
    const char* applicationClass = "PVPlumeApplication";
    if (strcmp(program, RundleTestPageProgramName) == 0) {
        _PVTestPageApplication::staticClass();
        applicationClass = "_PVTestPageApplication";
    } else if (strcmp(program, RundleTestComponentsProgramName) == 0) {
        RundleRegisterTestComponents();
    }
    return PVApplicationMain(argc, argv, applicationClass);
}
