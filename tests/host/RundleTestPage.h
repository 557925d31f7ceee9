#pragma once
// A test-only application for the end-to-end tests and the load benchmark. Rundle uses it
// instead of the real application only when it is started under the program name
// RundleTestPage (argument 0's last path component, e.g. `exec -a RundleTestPage Rundle ...`);
// under any other name it never comes into play. The command line is read exactly as usual.
//
// It answers by page name:
//   Echo       text/plain: the method line, document root, URL pieces, headers and form values
//   Raise      raises out of handleRequest: (the connection server must survive it)
//   Terminate  the fixed page, after clearing the running flag
//   any other  the fixed page: text/html, exactly 2,048 bytes (testPageContent())

#include <string>

#include "PVF/Application/PVApplication.h"

inline constexpr const char RundleTestPageProgramName[] = "RundleTestPage";

class _PVTestPageApplication : public PVApplication {
    KS_DECLARE_CLASS(_PVTestPageApplication, PVApplication)
public:
    _PVTestPageApplication() = default;
    KSRef<PVResponse> handleRequest(PVRequest* request) override;

    static const std::string& testPageContent();
};
