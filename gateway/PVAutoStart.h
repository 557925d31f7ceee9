// Automatic start: which executable runs an application that no instance serves yet, in which
// directory, and starting it.
#pragma once

#include <sys/types.h>

#include "gateway/PVHTTPProtocol.h"

// Generic host executables searched in the system directory's Executables subdirectory.
inline constexpr const char PVGenericHostName[] = "Rundle";
inline constexpr const char PVSecondGenericHostName[] = "Rundlex";

// Starts an instance of the application; its process id, or 0. A generic host is started only
// in a directory that holds an application (an application script or a Main component), so a
// request naming a shared component's directory starts nothing.
pid_t PVAutoStart(const char* version, const char* applicationName, const char* documentRoot, PV_request* request);

// Whether a name taken from a URL may become part of an executable's path and the arguments of
// a started program: no leading '/' or '-', no empty, "." or ".." path segment.
bool PVAutoStartNameIsSafe(const char* applicationName);
