/*
 * Builds the file input on top of the generic input. Initialisation strips the four upload
 * bindings before the input superclass sees the rest, then checks that each bound one is settable.
 * The prepare pass looks up the uploaded file by the field's name in the request and writes its
 * parts into those bindings. Rendering is left to the input's attribute builder.
 */
#include "PVF/HTMLDynamicElement/PVFileUpload.h"

#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVAttributeNames.h"
#include "PVF/DynamicElement/PVInitGuard.h"
#include "PVF/Element/PVMultipartForm.h"
#include "PVF/Element/PVRequest.h"

KS_DEFINE_CLASS(PVFileUpload)

namespace {
// The four upload binding names; none of them ever reaches the tag as an attribute.
constexpr std::string_view kData = "data", kFilePath = "filePath", kFileName = "fileName", kContentType = "contentType";
}  // namespace

bool PVFileUpload::initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                           const KSArray*) {
    return PVGuardInit("PVFileUpload: %@", [&] {
        // Checked first, before anything is copied: a file input cannot be given a value to show.
        if (PVBindingNamed(associations, PVHTMLValueAttribute))
            KSException::raise(KSInvalidArgumentException, "a file input has no 'value'; bind 'data' or 'filePath'.");
        KSRef<KSMutableDictionary> rest = PVBindingsWithout(associations, {kData, kFilePath, kFileName, kContentType});
        // The input superclass is set up with type "file" and only the remaining bindings, so the
        // upload bindings stay off the tag.
        if (!initInput(name, rest.get(), "file", nullptr))
            KSException::raise(KSGenericException, "Superclass initialization.");
        data_ = KSRetain(PVBindingNamed(associations, kData));
        filePath_ = KSRetain(PVBindingNamed(associations, kFilePath));
        fileName_ = KSRetain(PVBindingNamed(associations, kFileName));
        contentType_ = KSRetain(PVBindingNamed(associations, kContentType));
        // At least one of the two must be bound; fileName or contentType alone is refused.
        if (!data_ && !filePath_)
            KSException::raise(KSInvalidArgumentException, "'data' or 'filePath' must be bound to a settable key path.");
        // Unbound entries are skipped, so leaving a binding out is allowed, but binding one to a
        // constant raises.
        for (PVAssociation* binding : {data_.get(), filePath_.get(), fileName_.get(), contentType_.get()})
            if (binding && !binding->isValueSettable())
                KSException::raise(KSInvalidArgumentException,
                                   "'data', 'filePath', 'fileName' and 'contentType' must be settable key paths.");
        return true;
    });
}

KSRef<KSMutableDictionary> PVFileUpload::attributeDictionaryWithResponseInContext(PVResponse* response,
                                                                                PVContext* context) const {
    return inputAttributes(response, context, false);
}

void PVFileUpload::prepareForRequestInContext(PVRequest* request, PVContext* context) {
    // With no request, or a disabled field, the bindings are left as they were.
    if (!request || disabledInContext(context)) return;
    KSRef<KSString> field = nameInContext(context);
    // The file is found under the field's name in this context; a submission without a file gives
    // null, and each binding is then assigned none.
    PVUploadedFile* file = request->uploadedFileForKey(field.get());
    // The path is asked for only when bound: it writes the file to disk.
    PVAssign(data_.get(), file ? file->data().get() : nullptr, context);
    PVAssign(filePath_.get(), file && filePath_ ? file->filePath().get() : nullptr, context);
    PVAssign(fileName_.get(), file ? file->fileName().get() : nullptr, context);
    PVAssign(contentType_.get(), file ? file->contentType().get() : nullptr, context);
}
