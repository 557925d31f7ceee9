#include "PVF/Application/PVCommandLine.h"

#include <climits>

namespace {
// Decimal digits only; the empty text reads as 0. A value beyond the field's range is refused
// rather than wrapped, so a huge port never turns into some other port.
bool readNumber(const std::string& text, int* value) {
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        if (v > INT_MAX) return false;
    }
    *value = static_cast<int>(v);
    return true;
}
}  // namespace

bool PVCommandLine::read(const std::vector<std::string>& args, PVCommandLine* out) {
    *out = PVCommandLine();
    bool haveName = false;
    size_t i = 1;
    const size_t n = args.size();
    while (i < n) {
        const std::string& a = args[i];
        if (a == "-n" || a == "-p") {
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
            break;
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
    if (!haveName) {
        std::string program = args.empty() ? std::string() : args[0];
        size_t slash = program.rfind('/');
        out->applicationName = slash == std::string::npos ? program : program.substr(slash + 1);
    }
    return true;
}
