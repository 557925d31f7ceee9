#pragma once
// An image that knows where it was clicked, and runs the action of the image-map region that
// holds the point (PVImagemapRegion.h).
//
// Outside a form it is written as a server-side image map: an "a" tag leading to the page URL
// with the image's own element ID around an "img" tag with "ismap"; the browser follows the
// link with the click point appended as the query "x,y". Inside a form it is an "input" of type
// "image"; the browser submits the form with the fields NAME.x and NAME.y. Disabled, it is a
// bare "img" that acts on nothing.
//
//   "imageMapFile"  the name of the image-map file in the component's own directory (a name
//                   with "/" or "..", which could reach elsewhere, finds nothing); read anew on
//                   every click
//   "action"        the action when no region holds the point (or there is no file); or
//   "href"          a URL the browser is redirected to (302) instead
//   "src"           the image's URL; or
//   "value"         the image's data, served by the element itself: "src" is then the page
//                   URL with the element ID and the component "src", and the browser's request
//                   for it answers what "value" yields, running no action
//   "x", "y"        receive the click point (numbers) before any action runs
//   "target"        the frame the link opens in (outside a form)
// "name", "partialName" and "disabled" are those of every input (PVInput.h).

#include "PVF/HTMLDynamicElement/PVImagemapRegion.h"
#include "PVF/HTMLDynamicElement/PVInput.h"

class PVActiveImage : public PVInput {
    KS_DECLARE_CLASS(PVActiveImage, PVInput)
public:
    PVActiveImage() = default;

    // Exactly one of "action" and "href", exactly one of "value" and "src", "action" and
    // "value" settable (KSInvalidArgumentException "PVActiveImage: 'action' or 'href' both
    // present or both missing, or 'value' or 'src' both present or missing, or 'action' or
    // 'value' are constants."); "x" and "y" both or neither, settable
    // (KSInvalidArgumentException "Missing 'x' or 'y' or 'x','y' are constants."). Prefixed
    // "PVActiveImage: ". Keeps no body.
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;
    KSRef<KSString> elementName() const override;

    // The input's attributes, shaped for the three forms above, and "src" (left out, logging
    // "PVActiveImage: 'src' attribute evaulated to nil.", when "src" yields nothing).
    KSRef<KSMutableDictionary> attributeDictionaryWithResponseInContext(PVResponse* response,
                                                                       PVContext* context) const override;
    void generateResponseInContext(PVResponse* response, PVContext* context) override;
    // The click point is read in the invoke pass.
    void prepareForRequestInContext(PVRequest* request, PVContext* context) override;
    // The image's own data, or the action for the click point (see above). Errors in the
    // image-map file are raised here.
    KSRef<KSObject> invokeActionForRequestInContext(PVRequest* request, PVContext* context) override;

    // "hitTest:inRegions:" — the action of the first region holding the point, else the
    // element's "action" (also with no regions); may be none.
    PVAssociation* hitTestInRegions(const PVPoint& point, const KSArray* regions) const;
    // "pushIdentifierIntoElementIDInContext:" appends the element-ID component "src";
    // "popIdentiferFromElementIDInContext:" removes the last component.
    void pushIdentifierIntoElementIDInContext(PVContext* context) const;
    void popIdentiferFromElementIDInContext(PVContext* context) const;

    PVAssociation* imageMapFile() const { return file_.get(); }
    PVAssociation* action() const { return action_.get(); }
    PVAssociation* href() const { return href_.get(); }
    PVAssociation* src() const { return src_.get(); }
    PVAssociation* x() const { return x_.get(); }
    PVAssociation* y() const { return y_.get(); }
    PVAssociation* imageValue() const { return imageValue_.get(); }
    PVAssociation* target() const { return target_.get(); }

    static void registerClass(KSClassBuilder<PVActiveImage>& c);

private:
    // The click point's two texts, or false when the request carries none for this image.
    bool clickTexts(PVRequest* request, PVContext* context, KSRef<KSString>& x, KSRef<KSString>& y) const;
    // The regions of the image-map file, or none.
    KSRef<KSArray> regionsInContext(PVContext* context) const;

    KSRef<PVAssociation> file_;
    KSRef<PVAssociation> action_;
    KSRef<PVAssociation> href_;
    KSRef<PVAssociation> src_;
    KSRef<PVAssociation> x_;
    KSRef<PVAssociation> y_;
    // The image's data; the input base's own "value" stays unbound.
    KSRef<PVAssociation> imageValue_;
    KSRef<PVAssociation> target_;
};
