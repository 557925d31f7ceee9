/*
 * Builds a redirection response. The factory and initialiser only store the URL and the permanent
 * flag, and all evaluation happens when the response is generated. Generation completes the stored
 * URL against the component's base URL and refuses a location or given URL that holds
 * header-breaking characters. It then sets the location and content-type headers and the 301 or
 * 302 status, and appends an HTML link to the URL as given.
 */
#include "PVF/HTMLDynamicElement/PVRedirectionElement.h"

#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLElement/PVURL.h"

KS_DEFINE_CLASS(PVRedirectionElement)

KSRef<PVRedirectionElement> PVRedirectionElement::redirectionWithURLPermanent(const KSString* url, bool permanent) {
    auto element = KSMake<PVRedirectionElement>();
    element->initWithURLPermanent(url, permanent);
    return element;
}

void PVRedirectionElement::initWithURLPermanent(const KSString* url, bool permanent) {
    // A null URL stays null; any other is copied from its characters.
    url_ = url ? KSStr(url->view()) : nullptr;
    permanent_ = permanent;
}

void PVRedirectionElement::generateResponseInContext(PVResponse* response, PVContext* context) {
    // Without a context or a base URL, the URL is completed against no base.
    KSRef<KSString> baseText = context ? context->componentBaseURL() : nullptr;
    KSRef<PVURL> base = baseText ? PVURL::urlWithString(baseText.get()) : nullptr;
    KSRef<PVURL> completed = PVURL::urlWithString(url_.get())->completeWithBaseURL(base.get());
    KSRef<KSString> location = completed->stringValue();
    std::u16string_view given = url_ ? url_->view() : std::u16string_view();
    // A line break in the location would end the header and start headers (or a page) of
    // whoever chose the URL.
    if (!PVResponse::isSafeHeaderText(location->view()) || !PVResponse::isSafeHeaderText(given))
        KSException::raise(KSGenericException,
                           "PVRedirectionElement: the location holds a carriage return, line feed or NUL "
                           "character; the redirection was refused.");

    // Existing headers are copied so they survive; only "location" and "content-type" are
    // replaced.
    KSRef<KSMutableDictionary> headers =
        response->headers() ? response->headers()->mutableCopy() : KSMutableDictionary::dictionary();
    headers->setObjectForKey(location, "location");
    headers->setObjectForKey(KSStr("text/html"), "content-type");
    response->setHeaders(headers.get());
    response->setStatus(permanent_ ? 301 : 302);
    // The URL is text in the body: escaped, and its quotes too since it also stands in an attribute.
    std::u16string escaped;
    // Escaping runs one UTF-16 unit at a time: for x"y the result is x&quot;y, and every other
    // unit goes through the response's HTML escaping.
    for (char16_t c : given) {
        if (c == u'"')
            escaped += u"&quot;";
        else
            PVResponse::appendHTMLEscaped(escaped, std::u16string_view(&c, 1));
    }
    KSRef<KSString> shown = KSString::stringWithCharacters(escaped);
    response->appendContentHTML(
        KSString::format(permanent_ ? "This URL has been moved to <a HREF=\"%@\">%@</a>"
                                    : "This URL has been moved temporarily to <a HREF=\"%@\">%@</a>",
                         shown, shown)
            .get());
}

void PVRedirectionElement::registerClass(KSClassBuilder<PVRedirectionElement>& c) {
    c.classMethod("redirectionWithURL:permanent:", &PVRedirectionElement::redirectionWithURLPermanent);
    c.method("initWithURL:permanent:", &PVRedirectionElement::initWithURLPermanent);
    c.method("url", &PVRedirectionElement::url);
    c.method("permanent", &PVRedirectionElement::permanent);
}
