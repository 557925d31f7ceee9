/*
 * A stand-alone application that answers by URL page name. Raise throws before producing anything.
 * Echo writes request details as "label: value" text lines. Every other name, Terminate included,
 * gets one fixed HTML page that is built on first use.
 */
#include "tests/host/RundleTestPage.h"

#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"

KS_DEFINE_CLASS(_PVTestPageApplication)

const std::string& _PVTestPageApplication::testPageContent() {
    // Because this is a function-local static, the page is built only once, on the first call, and
    // later calls return the same string.
    static const std::string page = [] {
        std::string p = "<html><head><title>Rundle test page</title></head><body>\n";
        const std::string tail = "</body></html>\n";
        // Rows are added while the total is still under 2048. A row too long for the room left is
        // replaced by room-1 dots plus a newline, which fills the room exactly. For example, a
        // room of 10 gives 9 dots and "\n", so p plus tail is exactly 2048 and the loop ends.
        for (int line = 1; p.size() + tail.size() < 2048; ++line) {
            std::string row = "<p>Line " + std::to_string(line) + " of the fixed test page.</p>\n";
            size_t room = 2048 - tail.size() - p.size();
            if (row.size() > room) row = std::string(room - 1, '.') + "\n";
            p += row;
        }
        return p + tail;
    }();
    return page;
}

namespace {
// Writes one "label: value" line. A null value prints "(none)". An array joins its string items
// with ", ", while a non-string item adds nothing but still gets a separator. Any other type
// leaves the value blank.
void line(std::string& out, const char* label, const KSObject* value) {
    out += label;
    out += ": ";
    if (!value)
        out += "(none)";
    else if (auto* s = ks_cast<const KSString>(value))
        out += s->UTF8String();
    else if (auto* list = ks_cast<const KSArray>(value)) {
        bool first = true;
        for (const auto& item : *list) {
            if (!first) out += ", ";
            first = false;
            if (auto* s = ks_cast<const KSString>(item.get())) out += s->UTF8String();
        }
    }
    out += '\n';
}
}  // namespace

KSRef<PVResponse> _PVTestPageApplication::handleRequest(PVRequest* request) {
    // A null request has no page name, so it falls through to the fixed page.
    KSRef<KSString> page = request ? request->urlPageName() : nullptr;
    KSRef<PVResponse> response = PVResponse::response();
    // The raise happens before anything is written to the response, which is then dropped.
    if (page && page->isEqualTo(u"Raise")) KSException::raise(KSGenericException, "The test page raised.");
    if (page && page->isEqualTo(u"Echo")) {
        std::string out;
        line(out, "method-line", request->methodLine().get());
        line(out, "document-root", request->documentRoot().get());
        line(out, "prefix", request->urlPrefix().get());
        line(out, "version", request->urlPloverVersion().get());
        line(out, "application", request->urlApplicationName().get());
        // The application number is an integer, not an object, so it is printed directly instead
        // of going through line.
        out += "number: " + std::to_string(request->urlApplicationNumber()) + "\n";
        line(out, "host", request->urlApplicationHost().get());
        line(out, "page", request->urlPageName().get());
        line(out, "state", request->urlStateID().get());
        line(out, "sender", request->urlSenderID().get());
        request->headers()->forEach([&](const KSObject* key, const KSObject* value) {
            line(out, ("header " + static_cast<const KSString*>(key)->UTF8String()).c_str(), value);
        });
        if (KSRef<KSDictionary> form = request->formValues())
            form->forEach([&](const KSObject* key, const KSObject* value) {
                line(out, ("form " + static_cast<const KSString*>(key)->UTF8String()).c_str(), value);
            });
        response->setHeaderForKey(KSStr("text/plain").get(), "content-type");
        response->appendContentBytes(out);
        return response;
    }
    // After terminate(), Terminate still answers with the fixed page below.
    if (page && page->isEqualTo(u"Terminate")) terminate();
    response->setHeaderForKey(KSStr("text/html").get(), "content-type");
    response->appendContentBytes(testPageContent());
    return response;
}
