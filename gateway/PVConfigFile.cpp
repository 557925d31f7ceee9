/*
 * Looks up instances in the administrator's configuration file. Each function opens the file
 * afresh and walks it through ConfigLines, which splits it into pieces of at most
 * PVConfigLineLimit characters and numbers the lines for warnings. PVGetPortFromConfigFile finds
 * the port of one named instance. PVConfiguredInstances collects every instance of an application,
 * in file order, for load balancing. PVServerAdaptorGetRandomHostNameAndPort combines that list
 * with PVDrawConfiguredInstance to pick one instance, using a generator that all threads of the
 * process share.
 */
#include "gateway/PVConfigFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <mutex>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "PVF/Adaptor/PVLog.h"
#include "PVF/Adaptor/PVPaths.h"
#include "gateway/PVHTTPProtocol.h"

namespace {

constexpr int kWordLimit = 255;

// A word (at most 255 characters) and a decimal number, as in "Shop:2@alpha 801".
bool scanWordAndNumber(const char* text, char (&word)[kWordLimit + 1], int* number) {
    // Cleared so that the warning after a failed scan reports this scan's error, or none, rather
    // than one left from an earlier call.
    errno = 0;
    // The width 255 matches kWordLimit, and the word stops at the first blank. So "Shop:2@alpha
    // 801" gives the word "Shop:2@alpha" and the number 801; only when both are read is the result
    // true.
    return std::sscanf(text, "%255s %d", word, number) == 2;
}

struct Candidate {
    char word[kWordLimit + 1];
    int port;
};

// Reads the file in pieces of at most PVConfigLineLimit characters, as the format says, and
// knows the number of the line each piece came from, for messages an operator can act on.
class ConfigLines {
public:
    explicit ConfigLines(FILE* file) : file_(file) {}
    // fgets takes at most 254 characters into the 255-byte buffer. Only a piece that follows a
    // newline starts a new line; a continuation keeps the previous piece's line number and comment
    // state.
    bool next() {
        if (!std::fgets(line_, sizeof line_, file_)) return false;
        if (endedLine_) {
            ++lineNumber_;
            comment_ = line_[0] == '#';  // the rest of a long comment line is comment too
        }
        size_t n = std::strlen(line_);
        // Tested before the newline is stripped, so the next call knows whether this piece
        // finished its line.
        endedLine_ = n > 0 && line_[n - 1] == '\n';
        while (n > 0 && (line_[n - 1] == '\n' || line_[n - 1] == '\r')) line_[--n] = '\0';
        return true;
    }
    const char* text() const { return line_; }
    int number() const { return lineNumber_; }
    // Comments and blank lines say nothing about any application.
    bool isCommentOrBlank() const {
        const char* p = line_;
        while (*p == ' ' || *p == '\t') ++p;
        // Only a '#' in the first column marks a comment; a line of blanks and tabs counts as
        // blank.
        return comment_ || *p == '\0';
    }

private:
    FILE* file_;
    char line_[PVConfigLineLimit + 1];
    int lineNumber_ = 0;
    bool endedLine_ = true;
    bool comment_ = false;
};

// A malformed line disables what the format says it disables; the operator is told where it
// is, in the gateway's log and on standard error (the web server's error log).
void reportMalformedLine(const ConfigLines& lines, const char* problem) {
    logPlover("WARN", "PVConfigFile -- %s line %d: %s", PVGatewayConfigFile, lines.number(), problem);
    std::fprintf(stderr, "Plover: %s line %d: %s\n", PVGatewayConfigFile, lines.number(), problem);
}

// The generator is seeded with the process id once per process: a CGI gateway draws once,
// and a long-running gateway goes on through the sequence instead of drawing the same
// instance for every request. A forked process is a gateway of its own and seeds afresh.
int drawNumber() {
    // The generator's state is shared by every worker thread, so seeding and drawing are
    // serialised.
    static std::mutex mutex;
    static pid_t seededFor = 0;
    std::lock_guard<std::mutex> lock(mutex);
    if (const pid_t self = ::getpid(); seededFor != self) {
        std::srand(unsigned(self));
        seededFor = self;
    }
    return std::rand();
}

}  // namespace

bool PVNamesThisHost(const char* hostName) {
    if (!hostName) return false;
    if (::strcasecmp(hostName, "localhost") == 0) return true;
    // Zeroed, and one byte is kept back from gethostname, so the name stays terminated even when
    // it is truncated.
    char local[256] = {0};
    return ::gethostname(local, sizeof local - 1) == 0 && ::strcasecmp(hostName, local) == 0;
}

int PVGetPortFromConfigFile(const char* applicationName, int applicationNumber, const char* hostName) {
    // Without a host there is no key to look for, so the file is not opened.
    if (!hostName) {
        logPlover("WARN", "PVGetPortFromConfigFile() -- No host specified. Cannot get port");
        return -1;
    }
    const std::string bare =
        std::string(applicationName ? applicationName : "") + ":" + std::to_string(applicationNumber);
    const std::string key = bare + "@" + hostName;
    // A line without a host names an instance on this machine, and pages it serves name it
    // with this machine's name: that name (or "localhost") finds the line again.
    const bool local = PVNamesThisHost(hostName);
    logPlover("INFO", "PVConfigFile -- Looking for port for %s:%d on host %s", applicationName ? applicationName : "",
              applicationNumber, hostName);
    FILE* file = std::fopen(PVGatewayConfigFile, "r");
    if (!file) {
        logPlover("WARN", "PVConfigFile -- \"%s\" occured while opening the configuration file %s\n",
                  std::strerror(errno), PVGatewayConfigFile);
        return -1;
    }
    ConfigLines lines(file);
    while (lines.next()) {
        const char* line = lines.text();
        // A cheap filter before parsing. It also lets through lines such as "Shop:21@alpha 801"
        // for "Shop:2"; the exact comparison below rejects those.
        if (lines.isCommentOrBlank() || !std::strstr(line, bare.c_str())) continue;
        char word[kWordLimit + 1];
        int port = -1;
        // A malformed line that might name the instance ends the whole search with -1; later lines
        // are not tried.
        if (!scanWordAndNumber(line, word, &port)) {
            logPlover("WARN", "PVConfigFile -- Invalid format in configuration file %s : \"%s\" occured while parsing %s\n",
                      PVGatewayConfigFile, std::strerror(errno), line);
            reportMalformedLine(lines, "expected \"Name:Number[@host] port\"");
            std::fclose(file);
            return -1;
        }
        // Example: "Shop", 2, "alpha" builds the key "Shop:2@alpha". A line "Shop:2 801" also
        // matches, but only when "alpha" is this machine's name or "localhost".
        if (key == word || (local && bare == word)) {
            std::fclose(file);
            return port;
        }
    }
    // Tells a read error apart from a file that simply lacks the instance; both give -1.
    if (std::ferror(file)) {
        logPlover("WARN", "PVServerAdaptor -- \"%s\" occured while reading the configuration file %s\n",
                  std::strerror(errno), PVGatewayConfigFile);
    } else {
        logPlover("WARN", "PVConfigFile -- Cannot find %s in configuration file %s\n", key.c_str(),
                  PVGatewayConfigFile);
    }
    std::fclose(file);
    return -1;
}

int PVConfiguredInstances(const char* applicationName, std::vector<PVConfiguredInstance>* instances) {
    // Cleared first, so that every early return leaves no entries from the caller.
    instances->clear();
    if (!applicationName || !*applicationName) {
        logPlover("WARN", "Application name is NULL or empty while load balancing\n");
        return 0;
    }
    logPlover("INFO", "PVServerAdaptor -- Load Balancing for %s", applicationName);
    FILE* file = std::fopen(PVGatewayConfigFile, "r");
    if (!file) {
        logPlover("WARN", "PVServerAdaptor -- \"%s\" occured while opening the configuration file %s\n",
                  std::strerror(errno), PVGatewayConfigFile);
        return 2;
    }
    // Allocated once at the fixed limit, so counting lines needs no growth.
    std::vector<Candidate> candidates(PVLoadBalancingCandidates);
    int count = 0;
    const size_t nameLength = std::strlen(applicationName);
    ConfigLines lines(file);
    while (lines.next()) {
        const char* line = lines.text();
        if (lines.isCommentOrBlank()) continue;
        const char* colon = std::strchr(line, ':');
        // Any line without a colon, even one for another application, disables load balancing for
        // every application.
        if (!colon) {
            logPlover("WARN", "PVServerAdaptor -- line without application number in conf file :%s",
                      PVGatewayConfigFile);
            reportMalformedLine(lines, "line without application number; no application is load balanced");
            std::fclose(file);
            return 0;
        }
        // The name before the colon must match exactly: "Shop" does not take "Shopper:1" or
        // "Sho:1".
        if (size_t(colon - line) != nameLength || std::strncmp(line, applicationName, nameLength) != 0) continue;
        // Lines past the limit are skipped, but the loop goes on, so they are still checked for a
        // colon.
        if (count == PVLoadBalancingCandidates) continue;
        // Scanning from the colon makes the word start with ':', for example ":2@alpha".
        if (!scanWordAndNumber(colon, candidates[count].word, &candidates[count].port)) {
            logPlover("WARN",
                      "PVServerAdaptor -- Invalid format in configuration file %s : \"%s\" occured while parsing %s\n",
                      PVGatewayConfigFile, std::strerror(errno), line);
            reportMalformedLine(lines, "expected \"Name:Number[@host] port\"");
            std::fclose(file);
            return 0;
        }
        ++count;
    }
    if (std::ferror(file)) {
        logPlover("WARN", "PVServerAdaptor -- \"%s\" occured while reading the configuration file %s\n",
                  std::strerror(errno), PVGatewayConfigFile);
        std::fclose(file);
        return 0;
    }
    std::fclose(file);
    if (count == 0) {
        logPlover("WARN", "Application %s not listed in configuration file %s\n", applicationName,
                  PVGatewayConfigFile);
        return 2;
    }

    std::string local;
    for (int i = 0; i < count; ++i) {
        const Candidate& candidate = candidates[size_t(i)];
        PVConfiguredInstance instance;
        // Skips the leading colon, so the instance number is read from the text that follows it.
        instance.number = int(PVDecimalValue(candidate.word + 1));
        instance.port = candidate.port;
        if (const char* at = std::strchr(candidate.word, '@')) {
            instance.host = at + 1;
        } else {
            // gethostname runs at most once per call, however many lines lack a host.
            if (local.empty()) {
                char name[256] = {0};
                if (::gethostname(name, sizeof name - 1) != 0) {
                    logPlover("WARN", "PVServerAdaptor -- \"%s\" occured getting host name with gethostname()\n",
                              std::strerror(errno));
                    return 0;
                }
                if (name[0] == '\0') {
                    logPlover("WARN", "PVServerAdaptor -- gethostname() returns NULL host name\n");
                    return 0;
                }
                local = name;
            }
            instance.host = local;
        }
        instances->push_back(std::move(instance));
    }
    return 1;
}

// With no candidates the result is 0. Otherwise it is the draw modulo the count: a draw of 12345
// with 3 candidates gives index 0.
int PVDrawConfiguredInstance(size_t count) { return count ? int(size_t(drawNumber()) % count) : 0; }

int PVServerAdaptorGetRandomHostNameAndPort(const char* applicationName, int* applicationNumber, char** hostName,
                                            int* port) {
    std::vector<PVConfiguredInstance> instances;
    int found = PVConfiguredInstances(applicationName, &instances);
    if (found != 1) return found;
    // A result of 1 guarantees at least one instance, so the index is in range.
    const PVConfiguredInstance& chosen = instances[size_t(PVDrawConfiguredInstance(instances.size()))];
    // A copy that the caller frees; if it cannot be made the result is 0 and no output is set.
    char* host = ::strdup(chosen.host.c_str());
    if (!host) return 0;
    *applicationNumber = chosen.number;
    *hostName = host;
    *port = chosen.port;
    logPlover("INFO", "PVServerAdaptor -- appName %s hostName %s appNumber %d port %d\n", applicationName, host,
              chosen.number, chosen.port);
    return 1;
}
