#pragma once
// Writes the description of its "value" binding as page text, through the response's escaping
// append: in a text/html page "<", "&" and ">" become entities. No value writes nothing. Every
// other binding and any template body are ignored.

#include "PVF/DynamicElement/PVDynamicElement.h"

class PVString : public PVHTMLDynamicElement {
    KS_DECLARE_CLASS(PVString, PVHTMLDynamicElement)
public:
    PVString() = default;

    // "value" is required (KSInvalidArgumentException "no 'value' attribute specified.",
    // prefixed "PVString: ").
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;

    // None: the string has no tag, so no template tag is adopted either.
    KSRef<KSString> elementName() const override { return nullptr; }
    PVAssociation* value() const { return value_.get(); }

    void generateResponseInContext(PVResponse* response, PVContext* context) override;

    static void registerClass(KSClassBuilder<PVString>& c);

private:
    KSRef<PVAssociation> value_;
};
