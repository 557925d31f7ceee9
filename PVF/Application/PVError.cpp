/*
 * Builds the HTML page shown for a failed request and carries an HTTP status through exceptions.
 * Each static helper makes a PVError holding copies of the text and of an optional link, and has
 * its generateResponseInContext write the headers and body into a new or given response.
 * PVRaiseWithStatus puts a status number into an exception's user info, and
 * PVHTTPStatusOfException reads it back with 500 as the fallback.
 */
#include "PVF/Application/PVError.h"

#include "PVF/Element/PVResponse.h"

KS_DEFINE_CLASS(PVError)

PVError::~PVError() = default;

KSRef<PVResponse> PVError::responseWithString(const KSString* text) {
    return responseWithStringLink(text, nullptr, nullptr);
}

KSRef<PVResponse> PVError::responseWithStringLink(const KSString* text, const KSString* url,
                                                 const KSString* linkText) {
    KSRef<PVResponse> response = PVResponse::response();
    appendPage(response.get(), text, url, linkText);
    return response;
}

void PVError::appendPage(PVResponse* response, const KSString* text, const KSString* url, const KSString* linkText) {
    KSRef<PVError> error = errorWithString(text);
    // Any missing url or link text leaves the field none; with no URL, no link is written at all.
    error->linkURL_ = url ? ks_cast<KSString>(url->copy()) : nullptr;
    error->linkText_ = linkText ? ks_cast<KSString>(linkText->copy()) : nullptr;
    error->generateResponseInContext(response, nullptr);
}

KSRef<PVError> PVError::errorWithString(const KSString* text) {
    KSRef<PVError> error = KSMake<PVError>();
    error->initWithString(text);
    return error;
}

void PVError::initWithString(const KSString* text) {
    errorString_ = text ? ks_cast<KSString>(text->copy()) : nullptr;
}

void PVError::generateResponseInContext(PVResponse* response, PVContext*) {
    // The content type is installed before any body is appended, so an error page written into a
    // caller's response still goes out as HTML.
    response->setHeaderForKey(KSStr("text/html").get(), "content-type");
    response->appendContentHTML(u"<h3>");
    response->appendContentString(u"Plover Application Error:");
    response->appendContentHTML(u"</h3>");
    response->appendContentHTML(u"<hr>");
    // The error text is escaped by the response, and each of its lines ends in a tag, while the
    // markup around it goes in as HTML.
    if (errorString_) {
        response->appendContentHTML(u"<strong>");
        std::u16string_view text = errorString_->view();
        size_t start = 0;
        // Splits on newlines and skips empty lines, for example "a\n\nb": "a<br>", the empty
        // middle is skipped, then "b<br>", then start reaches 5 and the loop stops. The loop runs
        // while start equals size so that text after the last newline is still written.
        while (start <= text.size()) {
            size_t end = text.find(u'\n', start);
            if (end == std::u16string_view::npos) end = text.size();
            if (end > start) {
                response->appendContentString(text.substr(start, end - start));
                response->appendContentHTML(u"<br>");
            }
            start = end + 1;
        }
        response->appendContentHTML(u"</strong>");
    } else {
        response->appendContentString(u"Unknown Error");
    }
    // A link with no link text still gets an anchor, with empty text.
    if (linkURL_) appendLink(response, linkURL_.get(), linkText_ ? linkText_->view() : std::u16string_view());
    response->appendContentHTML(u"<hr>");
}

void PVError::appendLink(PVResponse* response, const KSString* url, std::u16string_view text) {
    std::u16string quoted;
    // Only the quote character is rewritten; every other character of the URL is kept as it is.
    for (char16_t ch : url->view()) {
        if (ch == u'"')
            quoted += u"%22";
        else
            quoted.push_back(ch);
    }
    response->appendContentHTML(u"<a href=\"");
    response->appendContentString(quoted);
    response->appendContentHTML(u"\">");
    response->appendContentString(text);
    response->appendContentHTML(u"</a>");
}

// The status goes into the user info under PVHTTPStatusKey, leaving the name and reason free for
// the page's text.
void PVRaiseWithStatus(int status, KSRef<KSString> name, KSRef<KSString> reason) {
    KSException::raise(std::move(name), std::move(reason),
                       KSDictionary::dictionaryWithPairs({{KSStr(PVHTTPStatusKey), KSNumber::numberWithInt(status)}}));
}

int PVHTTPStatusOfException(const KSException& exception) {
    const KSDictionary* info = exception.userInfo().get();
    auto* status = info ? ks_cast<const KSNumber>(info->objectForKey(PVHTTPStatusKey)) : nullptr;
    // An exception without user info, or whose status entry is missing or not a number, answers
    // 500.
    return status ? status->intValue() : 500;
}

void PVError::registerClass(KSClassBuilder<PVError>& c) {
    c.classMethod("responseWithString:", &PVError::responseWithString);
    c.classMethod("errorWithString:", &PVError::errorWithString);
    c.method("errorString", &PVError::errorString);
}
