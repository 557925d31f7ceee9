#pragma once
// The host's command line: what it sets, and reading it. Kept apart from the application so it
// is read once, in main, before any application exists, and can be tested without one.

#include <optional>
#include <string>
#include <vector>

struct PVCommandLine {
    static constexpr const char* usageText =
        "Usage: WebApplication [-c] [-d DocumentRoot] [-v PloverVersion] [-n InstanceNumber] [-p PortNumber] [-] "
        "ApplicationName\n";

    std::string applicationName;
    int applicationNumber = -1;
    int applicationPort = -1;
    bool cachingEnabled = false;
    std::optional<std::string> defaultDocumentRoot;
    std::optional<std::string> defaultPloverVersion;

    // Reads `args` (argument 0 first). False on a usage error; `out` is then unspecified.
    // Without a name, the program's own name (argument 0 without its directory) names the
    // application.
    static bool read(const std::vector<std::string>& args, PVCommandLine* out);
};
