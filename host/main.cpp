// Rundle: the generic application host. One process is one application instance, the scripted
// application, so that components may carry scripts.

#include "PVF/ApplicationAdaptor/PVApplicationMain.h"

int main(int argc, char** argv) { return PVApplicationMain(argc, argv, "PVPlumeApplication"); }
