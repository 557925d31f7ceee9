#pragma once
// The file input: an "input type=file" whose file, when its form comes back, is handed to the
// component through settable bindings: "data" (the bytes), "filePath" (a private copy on disk,
// removed when the request ends unless the component moves it), "fileName" (as the browser
// sent it: a name to show, never a path to use) and "contentType". At least one of "data" and
// "filePath" is bound to a key path. A submission without a file sets all of them to none.
//
// The browser sends files only from a form with enctype="multipart/form-data"; the form's
// template says so.

#include "PVF/HTMLDynamicElement/PVInput.h"

class PVFileUpload : public PVInput {
    KS_DECLARE_CLASS(PVFileUpload, PVInput)
public:
    PVFileUpload() = default;
    // KSInvalidArgumentException (prefixed "PVFileUpload: ") when neither "data" nor "filePath"
    // is a settable key path, when one of the four is a constant, or when "value" is bound.
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;
    KSRef<KSMutableDictionary> attributeDictionaryWithResponseInContext(PVResponse* response,
                                                                       PVContext* context) const override;
    void prepareForRequestInContext(PVRequest* request, PVContext* context) override;

private:
    KSRef<PVAssociation> data_;
    KSRef<PVAssociation> filePath_;
    KSRef<PVAssociation> fileName_;
    KSRef<PVAssociation> contentType_;
};
