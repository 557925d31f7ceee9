#pragma once
// The host's command line: what it sets, and reading it. Kept apart from the application so it
// is read once, in main, before any application exists, and can be tested without one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PVCommandLine {
    static constexpr const char* usageText =
        "Usage: WebApplication [-c] [-d DocumentRoot] [-v PloverVersion] [-n InstanceNumber] [-p PortNumber] [-] "
        "ApplicationName\n";
    // The host's settings beyond the application's fields, printed after the usage line.
    static constexpr const char* settingsText =
        "Settings (before the name): [--listen=Address,...] [--request-timeout=Seconds] "
        "[--request-statement-limit=N] [--state-budget=Bytes[K|M|G]] [--conversation-limit=Bytes[K|M|G]] "
        "[--page-state-key=File] [--data-directory=Directory] [--database-busy-timeout=Seconds] "
        "[--fastcgi=unix:Path|Address:Port] [--check]\n";

    std::string applicationName;
    int applicationNumber = -1;
    int applicationPort = -1;
    bool cachingEnabled = false;
    std::optional<std::string> defaultDocumentRoot;
    std::optional<std::string> defaultPloverVersion;

    // Whoever reaches the port can send any header the gateway would vouch for, so the host
    // listens on the loopback address unless the administrator names others (gateways on other
    // hosts). Every address listens on the same port.
    std::vector<std::string> listenAddresses{"127.0.0.1"};
    // Seconds a connection may take to deliver its whole request; the time a peer may take to
    // read its answer is bounded the same way.
    double requestTimeOut = 5.0;
    // Script statements (and repetition rows) one request may run before it is stopped with
    // the error page. Far above what any honest page runs, low enough that a script looping
    // without end gives its instance back within seconds.
    static constexpr uint64_t defaultRequestStatementLimit = 10'000'000;
    uint64_t requestStatementLimit = defaultRequestStatementLimit;
    // Memory the state store may hold for conversations, in bytes; none: the store's default.
    std::optional<size_t> stateBudget;
    // The most one conversation may keep, in bytes; none: the store's default.
    std::optional<size_t> conversationLimit;
    // The key file sealing page state; none: the application's file in the key directory.
    std::optional<std::string> pageStateKeyFile;
    // Where databases opened by name live; none: PVDataDirectory.
    std::optional<std::string> dataDirectory;
    // Seconds a database statement waits for another connection's lock (never more than
    // requestTimeOut).
    double databaseBusyTimeOut = 5.0;
    // Where the web server reaches this instance directly as a FastCGI responder, "unix:PATH"
    // or "ADDRESS:PORT"; none: the instance listens for the gateway instead.
    std::optional<std::string> fastCGIAddress;
    // Read the application's files and report their mistakes instead of serving
    // (PVApplicationChecker.h).
    bool check = false;

    // Reads `args` (argument 0 first). False on a usage error; `out` is then unspecified, and
    // `problem` (when given) says what was wrong with a setting, or is left empty. Without a
    // name, the program's own name (argument 0 without its directory) names the application.
    static bool read(const std::vector<std::string>& args, PVCommandLine* out, std::string* problem = nullptr);

private:
    bool readSetting(const std::string& text, std::string* problem);
};

// "unix:" and an absolute path, or an address (IPv4, [IPv6] or a name) and a port.
bool PVIsFastCGIAddress(const std::string& text);
