#pragma once
// A form. Generated with "method" defaulting to "post" and "action" to the URL of the current
// page and element, so a submission comes back to this very form. In the take-values and invoke
// passes the form walks its children only when the request was sent by this form (its sender
// ID equals the form's element identifier): only the submitted form takes values and runs
// actions. The context's in-form flag is set while the form's children are visited.

#include "PVF/HTMLElement/PVHTMLAttributedElement.h"

class PVHTMLForm : public PVHTMLAttributedContainer {
    KS_DECLARE_CLASS(PVHTMLForm, PVHTMLAttributedContainer)
    PV_HTML_WALKS_INLINE(PVHTMLForm)
public:
    PVHTMLForm() = default;
    KSRef<KSString> elementName() const override;
    // Always a copy: method "post" when absent, action completed or the page URL, script completed.
    KSRef<KSDictionary> attributeDictionaryWithResponseInContext(PVResponse* response,
                                                                PVContext* context) const override;

protected:
    std::span<const std::string_view> _urlAttributes() const override;
    bool _attributesDependOnBaseURLOnly() const override { return false; }
    void _generateBegin(_PVHTMLWriter& out, PVContext* context) override;
    void _generateEnd(_PVHTMLWriter& out, PVContext* context) override;
    bool _requestBegin(PVRequest* request, PVContext* context) override;
    void _requestEnd(PVRequest* request, PVContext* context) override;
};
