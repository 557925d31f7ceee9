#pragma once
// Reads every component of an application the way a request loads it, without serving
// anything, and reports what would fail or silently do nothing: element types that name
// neither a dynamic element class nor a component, template places without a declaration and
// declarations no template place uses, bindings to keys the component does not have,
// elements whose bindings their class refuses, scripts and declarations that do not parse,
// and files that cannot be read. Each report names a file and a line, so an editor can jump
// to it.
//
// The parsers keep no line numbers past their first error; the lines of declarations,
// bindings and template places are found in the file text by the names the report is about.
//
// Nothing here runs inside a request: it is the host's "--check" mode, and tests.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class PVApplication;

struct PVCheckReport {
    std::string file;
    int line = 1;
    std::string message;
    // "file:line: message"
    std::string text() const;
};

class PVApplicationChecker {
public:
    // The application's document root and version must be set on its registry (the host's
    // check mode sets them from its command line).
    explicit PVApplicationChecker(PVApplication& application);
    ~PVApplicationChecker();
    PVApplicationChecker(const PVApplicationChecker&) = delete;
    PVApplicationChecker& operator=(const PVApplicationChecker&) = delete;

    // Every component of the application's own directory, the shared components they use and
    // the application script; the reports ordered by file and line.
    std::vector<PVCheckReport> check();

private:
    struct State;
    PVApplication& application_;
};

// The candidate nearest to `name` by edit distance (letter case counting as half a change),
// or empty when none is near enough to be a likely typo of it.
std::string PVClosestName(std::string_view name, const std::vector<std::string>& candidates);

// The host's check mode: sets the application's places from its command line (the current
// directory when no document root was given), checks, and prints one line per report on
// `out`. Answers 0 when nothing was found, 1 otherwise.
int PVRunApplicationCheck(PVApplication& application, FILE* out);
