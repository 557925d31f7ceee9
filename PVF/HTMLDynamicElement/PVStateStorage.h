#pragma once
// Carries a page's saved state through the browser: at generation it writes the context's
// state data as hidden input fields "PVState.0", "PVState.1", ..., each holding at most
// "hiddenFieldSize" bytes (default 1000) as a property-list data value; on the next request
// stateDataForRequest: joins the consecutive pieces again. What the bytes mean (and whether
// they can be trusted) is the request cycle's business; the element only carries them. Only
// fields inside a submitted form come back, so it belongs inside the page's form.

#include "PVF/DynamicElement/PVDynamicElement.h"

class PVRequest;

class PVStateStorage : public PVConcreteDynamicElement {
    KS_DECLARE_CLASS(PVStateStorage, PVConcreteDynamicElement)
public:
    PVStateStorage() = default;

    // Takes only "hiddenFieldSize" (optional); keeps no content elements.
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;

    PVAssociation* unitSize() const { return unitSize_.get(); }

    // "stateDataForRequest:" — the bytes of "PVState.0" and every consecutive piece after it;
    // without "PVState.0", the bytes a link carries as the hexadecimal digits of "PVState";
    // none when the request carries neither readably.
    static KSRef<KSData> stateDataForRequest(PVRequest* request);
    // The name of piece `index`: "PVState.<index>".
    static KSRef<KSString> fieldNameForPiece(int index);

    // Writes one hidden field per piece of the context's state data; nothing without data. A
    // unit size that is not a positive integer raises KSInvalidArgumentException.
    void generateResponseInContext(PVResponse* response, PVContext* context) override;

    static void registerClass(KSClassBuilder<PVStateStorage>& c);

private:
    KSRef<PVAssociation> unitSize_;
};
