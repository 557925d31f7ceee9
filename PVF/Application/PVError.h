#pragma once
// The error page: a minimal element that renders an error text as a small HTML page. The
// request cycle builds it from a failed request's exception.

#include "PVF/Element/PVElement.h"

class PVError : public PVElement {
    KS_DECLARE_CLASS(PVError, PVElement)
public:
    static void registerClass(KSClassBuilder<PVError>& c);
    PVError() = default;
    ~PVError() override;

    // "responseWithString:" — a new response holding the error page for `text` (none gives
    // "Unknown Error"): status 200, content-type text/html.
    static KSRef<PVResponse> responseWithString(const KSString* text);
    // The same page with a link after the text (an error the user can step out of, such as
    // page state that could not be verified): <a href="url">linkText</a>.
    static KSRef<PVResponse> responseWithStringLink(const KSString* text, const KSString* url,
                                                    const KSString* linkText);
    // The same page written into a response of the caller's (its encoding chosen).
    static void appendPage(PVResponse* response, const KSString* text, const KSString* url, const KSString* linkText);
    // Appends <a href="url">text</a>; a quote in the URL would end the attribute, so it is
    // written as %22 (the response escapes <, & and > itself).
    static void appendLink(PVResponse* response, const KSString* url, std::u16string_view text);
    // "errorWithString:" / "initWithString:" — keeps a copy of the text.
    static KSRef<PVError> errorWithString(const KSString* text);
    void initWithString(const KSString* text);

    KSRef<KSString> errorString() const { return errorString_; }

    // The context is not used; the page is appended to whatever the response holds, after
    // content-type text/html has been installed in its headers.
    void generateResponseInContext(PVResponse* response, PVContext* context) override;

private:
    KSRef<KSString> errorString_;
    KSRef<KSString> linkURL_;
    KSRef<KSString> linkText_;
};

// The HTTP status an error page goes out with travels in the exception's user info, so that
// the exception's name and reason, which the page shows, stay what they are. A failure that
// names no status is the application's own fault: 500.
inline constexpr char PVHTTPStatusKey[] = "PVHTTPStatus";
[[noreturn]] void PVRaiseWithStatus(int status, KSRef<KSString> name, KSRef<KSString> reason);
int PVHTTPStatusOfException(const KSException& exception);
