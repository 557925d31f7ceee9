#pragma once
// One browser request as the application sees it: the method line, the headers and content
// forwarded by the gateway, the web server's document root, the pieces of the request URL and
// the submitted form values (decoded on first use and cached).
//
// The class also owns the host's side of the URL grammar: the wrapper around PVParseURL that
// turns its result into strings (or raises the matching error), the URL writer used for page
// URLs, and the parser of the HTTP method line.

#include "PVF/Element/PVMultipartForm.h"
#include "foundation/Foundation.h"

class PVRequest : public KSObject {
    KS_DECLARE_CLASS(PVRequest, KSObject)
public:
    static void registerClass(KSClassBuilder<PVRequest>& c);
    // An empty request (no method line, no URL pieces); initWith... fills it in.
    PVRequest();
    ~PVRequest() override;

    // "requestWithMethodLine:headers:content:documentRoot:userInfo:". Raises
    // KSInvalidArgumentException when the method line or its URL is malformed. The headers
    // are expected with lower-case names (the wire reader lower-cases them).
    static KSRef<PVRequest> requestWithMethodLineHeadersContentDocumentRootUserInfo(
        const KSString* methodLine, const KSDictionary* headers, KSData* content, const KSString* documentRoot,
        const KSDictionary* userInfo);
    // "initWithMethodLine:headers:content:documentRoot:userInfo:". On failure the URL pieces
    // are cleared before the exception leaves.
    void initWithMethodLineHeadersContentDocumentRootUserInfo(const KSString* methodLine, const KSDictionary* headers,
                                                              KSData* content, const KSString* documentRoot,
                                                              const KSDictionary* userInfo);

    // ---- the URL grammar (class operations) ----------------------------------------------

    // "parseURL:forPrefix:ploverVersion:applicationName:applicationNumber:applicationHost:
    // pageName:stateID:senderID:". Each out-parameter (any may be null) receives the piece as
    // a new string: empty when the piece is present but empty, none when it is absent.
    // Raises KSInvalidArgumentException with the grammar's message for statuses 1-9.
    static void parseURLForPrefixPloverVersionApplicationNameApplicationNumberApplicationHostPageNameStateIDSenderID(
        const KSString* url, KSRef<KSString>* prefix, KSRef<KSString>* ploverVersion, KSRef<KSString>* applicationName,
        KSRef<KSString>* applicationNumber, KSRef<KSString>* applicationHost, KSRef<KSString>* pageName,
        KSRef<KSString>* stateID, KSRef<KSString>* senderID);

    // "urlWithPrefix:ploverVersion:applicationName:applicationNumber:applicationHost:pageName:
    // stateID:senderID:". Any piece may be null except the application name. A state ID
    // without a page name is not written.
    static KSRef<KSString> urlWithPrefixPloverVersionApplicationNameApplicationNumberApplicationHostPageNameStateIDSenderID(
        const KSString* prefix, const KSString* ploverVersion, const KSString* applicationName,
        const KSString* applicationNumber, const KSString* applicationHost, const KSString* pageName,
        const KSString* stateID, const KSString* senderID);
    // The same writer appending to a buffer; the generation pass builds many URLs per page.
    // A null senderID means no sender piece.
    static void appendURL(std::u16string& out, const KSString* prefix, const KSString* ploverVersion,
                          const KSString* applicationName, const KSString* applicationNumber,
                          const KSString* applicationHost, const KSString* pageName, const KSString* stateID,
                          const std::u16string* senderID);

    // "parseMethodLine:forMethod:url:version:": METHOD SP URL SP VERSION. Raises
    // KSInvalidArgumentException "Missing methodLine for PVRequest instance initialization."
    // for none, "Cannot initialize PVRequest with malformed HTTP MethodLine: %@" otherwise.
    // Out-parameters may be null.
    static void parseMethodLineForMethodUrlVersion(const KSString* methodLine, KSRef<KSString>* method,
                                                   KSRef<KSString>* url, KSRef<KSString>* version);

    // ---- accessors --------------------------------------------------------------------------

    KSRef<KSString> methodLine() const { return methodLine_; }
    KSRef<KSDictionary> headers() const { return headers_; }
    // Lookup of one header by its lower-case name; none when absent.
    KSString* headerForKey(std::string_view lowerCaseName) const;
    KSRef<KSData> content() const { return content_; }
    KSRef<KSString> documentRoot() const { return documentRoot_; }
    KSRef<KSDictionary> userInfo() const { return userInfo_; }
    KSStringEncoding encoding() const { return encoding_; }
    // "setEncoding:": a different encoding discards the decoded form values.
    void setEncoding(KSStringEncoding encoding);

    KSRef<KSString> urlPrefix() const { return urlPrefix_; }
    KSRef<KSString> urlPloverVersion() const { return urlPloverVersion_; }
    KSRef<KSString> urlApplicationName() const { return urlApplicationName_; }
    // The instance number of the URL, or -1 when it had none.
    int urlApplicationNumber() const;
    KSRef<KSString> urlApplicationNumberText() const { return urlApplicationNumber_; }
    KSRef<KSString> urlApplicationHost() const { return urlApplicationHost_; }
    KSRef<KSString> urlPageName() const { return urlPageName_; }
    KSRef<KSString> urlStateID() const { return urlStateID_; }
    KSRef<KSString> urlSenderID() const { return urlSenderID_; }
    // The request URL rebuilt from its eight pieces.
    KSRef<KSString> url() const;

    // ---- form values ------------------------------------------------------------------------

    // Field name -> string, or a mutable array of strings when the name occurred more than
    // once. None when the content type carries no form values or decoding failed.
    KSRef<KSDictionary> formValues();
    // Convenience for elements: the value (string or array) of one field, or none.
    KSObject* formValueForKey(const KSString* name);

    // Overridable steps of decoding.
    virtual KSRef<KSDictionary> formValuesByParsingURLEncodedContent();
    // Text parts become form values as URL-encoded fields do; a file part adds its file name
    // as the field's value and the file to uploadedFiles. A body that is not whole multipart
    // content, or goes beyond the limits, raises KSGenericException and leaves its status
    // (400 or 413) and reason in formValuesFailureStatus/Reason.
    virtual KSRef<KSDictionary> formValuesByParsingMultipartFormDataContent();
    // "inputFieldNameForData:encoding:" / "inputFieldValueForData:encoding:".
    virtual KSRef<KSString> inputFieldNameForDataEncoding(const KSData* data, KSStringEncoding encoding);
    virtual KSRef<KSString> inputFieldValueForDataEncoding(const KSData* data, KSStringEncoding encoding);
    // What both decode to: the bytes in `encoding` (none when they are not valid in it), except
    // that in UTF-8 a malformed sequence becomes U+FFFD, and a NUL in any encoding becomes U+FFFD.
    static KSRef<KSString> formTextWithBytes(std::string_view bytes, KSStringEncoding encoding);

    // Form-value unescaping in place: %XY becomes one byte (when two bytes follow the %),
    // + becomes a space, everything else is kept.
    static void unescapeFormBytes(std::string& bytes);
    // Decodes URL-encoded form content into the dictionary shape of formValues, turning
    // names and values into strings with `encoding`. Used by the method above; separate so
    // it can be exercised without a request.
    static KSRef<KSMutableDictionary> parseURLEncodedFormContent(std::string_view content, KSStringEncoding encoding);
    // Stores `value` under `name` the way form values hold repeated names: the first value as
    // is, the second turns the entry into a mutable array, later ones are appended.
    static void addFormValue(KSMutableDictionary* values, const KSString* name, KSRef<KSObject> value);

    // ---- uploads ----------------------------------------------------------------------------

    // The limits multipart content is read with. Different limits discard the decoded form
    // values, as a different encoding does: the application's limits are known only once the
    // request has found its application, and its page state may have been read before.
    const PVMultipartLimits& multipartLimits() const { return multipartLimits_; }
    void setMultipartLimits(const PVMultipartLimits& limits);
    // Field name -> the files sent under it (a mutable array of PVUploadedFile, in order);
    // empty when the content is no multipart content or could not be read.
    KSRef<KSDictionary> uploadedFiles();
    // The first file sent under `name`, or none.
    PVUploadedFile* uploadedFileForKey(const KSString* name);
    // Why the last decoding of the form values failed: an HTTP status (0: it did not) and a
    // text for the error page.
    int formValuesFailureStatus() const { return formValuesFailureStatus_; }
    KSRef<KSString> formValuesFailureReason() const { return formValuesFailureReason_; }

private:
    void clearURLPieces();

    KSRef<KSString> methodLine_;
    KSRef<KSDictionary> headers_;
    KSRef<KSData> content_;
    KSRef<KSString> documentRoot_;
    KSRef<KSDictionary> userInfo_;
    KSStringEncoding encoding_ = KSISOLatin1StringEncoding;
    KSRef<KSString> urlPrefix_;
    KSRef<KSString> urlPloverVersion_;
    KSRef<KSString> urlApplicationName_;
    KSRef<KSString> urlApplicationNumber_;
    KSRef<KSString> urlApplicationHost_;
    KSRef<KSString> urlPageName_;
    KSRef<KSString> urlStateID_;
    KSRef<KSString> urlSenderID_;
    KSRef<KSDictionary> formValues_;
    PVMultipartLimits multipartLimits_;
    KSRef<KSMutableDictionary> uploadedFiles_;
    int formValuesFailureStatus_ = 0;
    KSRef<KSString> formValuesFailureReason_;
};
