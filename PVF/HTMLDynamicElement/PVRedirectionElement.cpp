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
    url_ = url ? KSStr(url->view()) : nullptr;
    permanent_ = permanent;
}

void PVRedirectionElement::generateResponseInContext(PVResponse* response, PVContext* context) {
    KSRef<KSString> baseText = context ? context->componentBaseURL() : nullptr;
    KSRef<PVURL> base = baseText ? PVURL::urlWithString(baseText.get()) : nullptr;
    KSRef<PVURL> completed = PVURL::urlWithString(url_.get())->completeWithBaseURL(base.get());

    KSRef<KSMutableDictionary> headers =
        response->headers() ? response->headers()->mutableCopy() : KSMutableDictionary::dictionary();
    headers->setObjectForKey(completed->stringValue(), "location");
    headers->setObjectForKey(KSStr("text/html"), "content-type");
    response->setHeaders(headers.get());
    response->setStatus(permanent_ ? 301 : 302);
    response->appendContentHTML(
        KSString::format(permanent_ ? "This URL has been moved to <a HREF=\"%@\">%@</a>"
                                    : "This URL has been moved temporarily to <a HREF=\"%@\">%@</a>",
                         url_, url_)
            .get());
}

void PVRedirectionElement::registerClass(KSClassBuilder<PVRedirectionElement>& c) {
    c.classMethod("redirectionWithURL:permanent:", &PVRedirectionElement::redirectionWithURLPermanent);
    c.method("initWithURL:permanent:", &PVRedirectionElement::initWithURLPermanent);
    c.method("url", &PVRedirectionElement::url);
    c.method("permanent", &PVRedirectionElement::permanent);
}
