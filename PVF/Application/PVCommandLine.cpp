/*
 * Reads the host program's arguments into a PVCommandLine. read walks the flags in order: short
 * flags with their values, "--check", and "--name=value" settings that readSetting checks with one
 * reader per kind of value. The application name ends the flags, and nothing may follow it.
 * Failures answer false, and only a refused setting explains itself in `problem`.
 */
#include "PVF/Application/PVCommandLine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {
// Decimal digits only; the empty text reads as 0. A value beyond the field's range is refused
// rather than wrapped, so a huge port never turns into some other port.
bool readNumber(const std::string& text, int* value) {
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // Checking after every digit keeps v at most INT_MAX * 10 + 9, well inside long long.
        if (v > INT_MAX) return false;
    }
    *value = static_cast<int>(v);
    return true;
}

bool readSeconds(const std::string& text, double* value) {
    char* end = nullptr;
    double seconds = std::strtod(text.c_str(), &end);
    // strtod accepts forms such as "1.5" or "1e3"; infinities, NaN, zero, negatives and trailing
    // text are refused.
    if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0) return false;
    *value = seconds;
    return true;
}

// Decimal digits, at least 1, at most 18 of them.
bool readCount(const std::string& text, uint64_t* value) {
    // At most 18 digits keep the count below 10^18, so it cannot overflow 64 bits.
    if (text.empty() || text.size() > 18) return false;
    uint64_t count = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        count = count * 10 + static_cast<unsigned>(c - '0');
    }
    if (count == 0) return false;
    *value = count;
    return true;
}

// Decimal digits with an optional K, M or G (binary multiples); zero and absurd sizes refused.
bool readBytes(const std::string& text, size_t* value) {
    unsigned long long unit = 1;
    std::string digits = text;
    if (!digits.empty()) {
        switch (digits.back()) {
            case 'K': case 'k': unit = 1ULL << 10; break;
            case 'M': case 'm': unit = 1ULL << 20; break;
            case 'G': case 'g': unit = 1ULL << 30; break;
            default: break;
        }
        if (unit != 1) digits.pop_back();
    }
    uint64_t bytes = 0;
    // A bare "K" leaves no digits and fails; the cap keeps bytes times unit at most 2^62, so "4G"
    // gives 4 * 2^30.
    if (!readCount(digits, &bytes) || bytes > (~0ULL >> 2) / unit) return false;
    *value = static_cast<size_t>(bytes * unit);
    return true;
}

// Words separated by commas or white space.
std::vector<std::string> readList(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // The extra comma flushes the last word.
    for (char c : text + ",") {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}
}  // namespace

bool PVCommandLine::readSetting(const std::string& text, std::string* problem) {
    const size_t equals = text.find('=');
    const std::string name = text.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : text.substr(equals + 1);
    // Each refusal reads "--name: why".
    auto refuse = [&](const std::string& why) {
        if (problem) *problem = "--" + name + ": " + why;
        return false;
    };
    static const char* const names[] = {"listen",         "request-timeout",    "request-statement-limit",
                                        "state-budget",   "conversation-limit", "page-state-key",
                                        "data-directory", "database-busy-timeout", "fastcgi"};
    // The name is checked before the value, so "--bogus" is reported as no such setting.
    if (std::find(std::begin(names), std::end(names), name) == std::end(names)) return refuse("no such setting");
    // Both "--listen" and "--listen=" are refused here.
    if (equals == std::string::npos || value.empty()) return refuse("needs a value (--" + name + "=...)");
    if (name == "listen") {
        listenAddresses = readList(value);
        // A value of only commas and spaces gives an empty list and is refused.
        return !listenAddresses.empty() || refuse("names no address");
    }
    if (name == "request-timeout" || name == "database-busy-timeout")
        return readSeconds(value, name == "request-timeout" ? &requestTimeOut : &databaseBusyTimeOut) ||
               refuse("\"" + value + "\" is not a positive number of seconds");
    if (name == "request-statement-limit")
        return readCount(value, &requestStatementLimit) ||
               refuse("\"" + value + "\" is not a positive number of statements");
    if (name == "state-budget" || name == "conversation-limit") {
        size_t bytes = 0;
        if (!readBytes(value, &bytes)) return refuse("\"" + value + "\" is not a positive number of bytes");
        (name == "state-budget" ? stateBudget : conversationLimit) = bytes;
        return true;
    }
    if (name == "data-directory") {
        // An instance works in its application's directory, inside the document root.
        if (value[0] != '/') return refuse("\"" + value + "\" is not an absolute path");
        dataDirectory = value;
        return true;
    }
    if (name == "fastcgi") {
        if (!PVIsFastCGIAddress(value))
            return refuse("\"" + value + "\" is neither unix:/absolute/path nor ADDRESS:PORT");
        fastCGIAddress = value;
        return true;
    }
    // Only page-state-key remains; its value is kept as given.
    pageStateKeyFile = value;
    return true;
}

bool PVIsFastCGIAddress(const std::string& text) {
    // "unix:/" alone is refused; "unix:/x" is accepted.
    if (text.compare(0, 5, "unix:") == 0) return text.size() > 6 && text[5] == '/';
    // The last colon separates the port, and an empty address such as ":9000" is refused.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
    long port = 0;
    for (size_t i = colon + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        port = port * 10 + (text[i] - '0');
        // Reading stops once the port exceeds 65535; port 0 is refused below.
        if (port > 65535) return false;
    }
    return port > 0;
}

bool PVCommandLine::read(const std::vector<std::string>& args, PVCommandLine* out, std::string* problem) {
    *out = PVCommandLine();
    if (problem) problem->clear();
    bool haveName = false;
    // args[0] is the program itself.
    size_t i = 1;
    const size_t n = args.size();
    while (i < n) {
        const std::string& a = args[i];
        if (a == "-n" || a == "-p") {
            // A "-n" or "-p" with no value fails, and so does a "-d" or "-v" at the end, by
            // reaching the unknown-flag branch.
            if (i + 1 >= n) return false;
            if (!readNumber(args[i + 1], a == "-n" ? &out->applicationNumber : &out->applicationPort)) return false;
            i += 2;
        } else if (a == "-c") {
            out->cachingEnabled = true;
            i += 1;
        } else if (a == "-d" && i + 1 < n) {
            out->defaultDocumentRoot = args[i + 1];
            i += 2;
        } else if (a == "-v" && i + 1 < n) {
            out->defaultPloverVersion = args[i + 1];
            i += 2;
        } else if (a == "-" && i + 1 < n) {
            out->applicationName = args[i + 1];
            haveName = true;
            i += 2;
            // The name ends the flags; any argument after it makes the check below fail.
            break;
        } else if (a == "--check") {
            out->check = true;
            i += 1;
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            // Only a refused setting fills `problem`; every other failure leaves it empty.
            if (!out->readSetting(a.substr(2), problem)) return false;
            i += 1;
        } else if (!a.empty() && a[0] == '-') {
            return false;
        } else {
            out->applicationName = a;
            haveName = true;
            i += 1;
            break;
        }
    }
    if (i < n) return false;
    // A check is of the application named, never of the program.
    if (out->check && !haveName) return false;
    // Without a name the program's base name is used: "/usr/bin/shop" gives "shop".
    if (!haveName) {
        std::string program = args.empty() ? std::string() : args[0];
        size_t slash = program.rfind('/');
        out->applicationName = slash == std::string::npos ? program : program.substr(slash + 1);
    }
    return true;
}
