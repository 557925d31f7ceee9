#pragma once
// An action result that sends the browser elsewhere (the result of a click on an image-map
// region that names a URL): status 302, or 301 when permanent, a "location" header holding the
// URL completed against the current component's base URL, and a short HTML body that names
// the URL as it was given. Made per request, never declared in templates.

#include "PVF/Element/PVElement.h"

class PVRedirectionElement : public PVElement {
    KS_DECLARE_CLASS(PVRedirectionElement, PVElement)
public:
    PVRedirectionElement() = default;

    // "redirectionWithURL:permanent:" / "initWithURL:permanent:" — keeps its own copy of the URL.
    static KSRef<PVRedirectionElement> redirectionWithURLPermanent(const KSString* url, bool permanent);
    void initWithURLPermanent(const KSString* url, bool permanent);

    KSRef<KSString> url() const { return url_; }
    bool permanent() const { return permanent_; }

    void generateResponseInContext(PVResponse* response, PVContext* context) override;

    static void registerClass(KSClassBuilder<PVRedirectionElement>& c);

private:
    KSRef<KSString> url_;
    bool permanent_ = false;
};
