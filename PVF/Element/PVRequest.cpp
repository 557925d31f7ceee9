/*
 * Holds one HTTP request (method line, headers, body, document root and user info) and takes it
 * apart: the method line gives a URL, which PVParseURL splits into eight stored pieces that
 * appendURL can join back into a URL string. Form values are parsed from the body on first use, as
 * URL-encoded or multipart data depending on the Content-Type header. The result is cached in
 * formValues_ until setEncoding or setMultipartLimits changes what parsing would produce.
 * Multipart parsing also fills uploadedFiles_ and records a failure status; the destructor removes
 * the files' disk copies.
 */
#include "PVF/Element/PVRequest.h"

#include <algorithm>
#include <string>

#include "PVF/Adaptor/PVURLParser.h"
#include "foundation/KSEncoding.h"

KS_DEFINE_CLASS(PVRequest)

namespace {

// Null stays null; otherwise the request keeps the result of copy(), not the caller's object.
KSRef<KSString> copyOf(const KSString* s) { return s ? ks_cast<KSString>(s->copy()) : nullptr; }

// Characters a method line's version (and nothing else of it) is checked against: everything
// but control characters, so a version may contain spaces but not a stray CR or NUL.
bool isLegalCharacter(char16_t c) { return c >= 0x20 && c != 0x7f; }

// Folds only ASCII A–Z, by adding 32 on both sides, so "Multipart/Form-Data; boundary=x" matches
// u"multipart/form-data"; every other character must match exactly.
bool hasPrefixIgnoringCase(const KSString* s, std::u16string_view prefix) {
    std::u16string_view v = s->view();
    if (v.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t a = v[i], b = prefix[i];
        if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
        if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b + 32);
        if (a != b) return false;
    }
    return true;
}

// Indexed by the PVParseURL status from 1 to 9; slot 0 is never read. Entry 1 has no %@ because
// there is no URL to print.
const char* const urlMessages[] = {
    nullptr,
    "Nil URL for PVRequest instance initialization.",
    "Invalid prefix in URL for PVRequest instance initialization.\nURL = '%@'",
    "Invalid Plover version in URL for PVRequest instance initialization.\nURL = '%@'",
    "Invalid application name in URL for PVRequest instance initialization.\nURL = '%@'",
    "Invalid application instance number in URL for PVRequest instance initialization.\nURL = '%@'",
    "Invalid application host name in URL for PVRequest instance initialization.\nURL = '%@'",
    "Invalid page name in URL for PVRequest instance initialization.\nURL = '%@'",
    "Invalid state ID in URL for PVRequest instance initialization.\nURL = '%@'",
    "Invalid sender ID in URL for PVRequest instance initialization.\nURL = '%@'",
};

// An absent piece gives null, and appendURL then leaves out both the piece and its separator.
KSRef<KSString> pieceString(const PVURLPiece& piece) {
    return piece.present() ? KSString::stringWith8Bit(piece.view()) : nullptr;
}

// Digits are c - '0'; letters are upper-cased by clearing bit 0x20, then 55 is taken off, so 'f'
// (102) becomes 'F' (70) and then 15. Other characters give other numbers, e.g. 'G' gives 16.
int hexValue(unsigned char c) { return c < 'A' ? c - '0' : (c & ~0x20) - 55; }

// The decoding loop of URL-encoded content; `name` and `value` turn unescaped bytes into
// strings (none drops a name; a value that cannot be made is the empty string).
template <class MakeName, class MakeValue>
KSRef<KSMutableDictionary> parseURLEncoded(std::string_view b, MakeName&& makeName, MakeValue&& makeValue) {
    KSRef<KSMutableDictionary> result = KSMutableDictionary::dictionary();
    const size_t n = b.size();
    size_t i = 0;
    std::string nameBytes, valueBytes;
    // Trace of "a&b=1&=x&c=": a gets "" (no '='), b gets "1", the nameless "=x" is dropped, and c
    // gets "" (empty value).
    while (i < n) {
        // A name also ends at '&', so a field without '=' ("a&b=1", "&&") does not swallow
        // the pairs after it.
        size_t start = i;
        while (i < n && b[i] != '=' && b[i] != '\0' && b[i] != '&') ++i;
        // Splitting happens before unescaping, so an escaped "%26" or "%3D" stays inside its name
        // or value instead of ending it.
        nameBytes.assign(b.substr(start, i - start));
        bool hasValue = false;
        valueBytes.clear();
        // The name ended at '&', so the field has no value; step over the '&' and start the next
        // pair.
        if (i < n && b[i] == '&') {
            ++i;
        } else if (i < n) {
            ++i;  // the '=' (or NUL)
            start = i;
            while (i < n && b[i] != '&' && b[i] != '\0') ++i;
            valueBytes.assign(b.substr(start, i - start));
            hasValue = true;
            // Steps over the '&' or NUL that ended the value; at the end of the body i already
            // equals n.
            if (i < n) ++i;
        }
        if (nameBytes.empty()) continue;  // a pair without a name is dropped
        PVRequest::unescapeFormBytes(nameBytes);
        KSRef<KSString> name = makeName(nameBytes);
        // A name that makeName cannot turn into text drops the whole pair.
        if (!name) continue;
        KSRef<KSString> value;
        // An empty value is never unescaped or decoded; it becomes the empty string below.
        if (hasValue && !valueBytes.empty()) {
            PVRequest::unescapeFormBytes(valueBytes);
            value = makeValue(valueBytes);
        }
        if (!value) value = KSString::string();
        // A repeated name collects its values into an array (see addFormValue).
        PVRequest::addFormValue(result.get(), name.get(), std::move(value));
    }
    return result;
}

}  // namespace

// Empty dictionaries, so headerForKey and userInfo work even before initialization.
PVRequest::PVRequest() : headers_(KSMake<KSDictionary>()), userInfo_(KSMake<KSDictionary>()) {}

PVRequest::~PVRequest() {
    // The request's files end with it; one the application moved elsewhere is not touched.
    if (!uploadedFiles_) return;
    // Each value is the array that multipart parsing built for one field name; each PVUploadedFile
    // in it drops its disk copy.
    KSRef<KSArray> names = uploadedFiles_->allKeys();
    for (const KSRef<KSObject>& key : names->objects())
        for (const KSRef<KSObject>& file : ks_cast<KSArray>(uploadedFiles_->objectForKey(key.get()))->objects())
            ks_cast<PVUploadedFile>(file.get())->removeFile();
}

KSRef<PVRequest> PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
    const KSString* methodLine, const KSDictionary* headers, KSData* content, const KSString* documentRoot,
    const KSDictionary* userInfo) {
    KSRef<PVRequest> request = KSMake<PVRequest>();
    // Initialization raises on a missing or malformed method line or URL.
    request->initWithMethodLineHeadersContentDocumentRootUserInfo(methodLine, headers, content, documentRoot, userInfo);
    return request;
}

void PVRequest::initWithMethodLineHeadersContentDocumentRootUserInfo(const KSString* methodLine,
                                                                     const KSDictionary* headers, KSData* content,
                                                                     const KSString* documentRoot,
                                                                     const KSDictionary* userInfo) {
    methodLine_ = copyOf(methodLine);
    // A null headers or userInfo becomes an empty dictionary, never null.
    headers_ = headers ? ks_cast<KSDictionary>(headers->copy()) : KSMake<KSDictionary>();
    content_ = KSRetain(content);
    documentRoot_ = copyOf(documentRoot);
    userInfo_ = userInfo ? ks_cast<KSDictionary>(userInfo->copy()) : KSMake<KSDictionary>();
    encoding_ = KSISOLatin1StringEncoding;
    // Cleared so the next formValues call parses this content, not a result cached from earlier
    // content.
    formValues_ = nullptr;

    KSRef<KSString> url;
    // Only the URL is kept; the method and version are dropped here. Parsing raises before the URL
    // pieces are touched.
    parseMethodLineForMethodUrlVersion(methodLine, nullptr, &url, nullptr);
    try {
        parseURLForPrefixPloverVersionApplicationNameApplicationNumberApplicationHostPageNameStateIDSenderID(
            url.get(), &urlPrefix_, &urlPloverVersion_, &urlApplicationName_, &urlApplicationNumber_,
            &urlApplicationHost_, &urlPageName_, &urlStateID_, &urlSenderID_);
    } catch (...) {
        // The URL parse raises before writing any piece, so without this the pieces from an
        // earlier initialization of this object would sit beside the new method line; the
        // exception is then passed on unchanged.
        clearURLPieces();
        throw;
    }
}

void PVRequest::clearURLPieces() {
    urlPrefix_ = nullptr;
    urlPloverVersion_ = nullptr;
    urlApplicationName_ = nullptr;
    urlApplicationNumber_ = nullptr;
    urlApplicationHost_ = nullptr;
    urlPageName_ = nullptr;
    urlStateID_ = nullptr;
    urlSenderID_ = nullptr;
}

// ---- URL grammar -------------------------------------------------------------------------

void PVRequest::parseURLForPrefixPloverVersionApplicationNameApplicationNumberApplicationHostPageNameStateIDSenderID(
    const KSString* url, KSRef<KSString>* prefix, KSRef<KSString>* ploverVersion, KSRef<KSString>* applicationName,
    KSRef<KSString>* applicationNumber, KSRef<KSString>* applicationHost, KSRef<KSString>* pageName,
    KSRef<KSString>* stateID, KSRef<KSString>* senderID) {
    PVURLComponents parsed;
    // The wire decoded the URL byte for byte, so the 8-bit form gives the same bytes back.
    std::string bytes = url ? url->cString() : std::string();
    // A null URL passes nullptr, which PVParseURL answers with status 1.
    int32_t status = PVParseURL(&parsed, url ? bytes.c_str() : nullptr);
    // Statuses 1 to 9 index urlMessages; any other status lets the pieces be read.
    if (status >= 1 && status <= 9) {
        if (status == 1) KSException::raise(KSInvalidArgumentException, urlMessages[1]);
        KSException::raise(KSInvalidArgumentException, urlMessages[status], url);
    }
    // Each out-pointer is optional; a null one skips its piece.
    if (prefix) *prefix = pieceString(parsed.prefix);
    if (ploverVersion) *ploverVersion = pieceString(parsed.version);
    if (applicationName) *applicationName = pieceString(parsed.applicationName);
    if (applicationNumber) *applicationNumber = pieceString(parsed.applicationNumber);
    if (applicationHost) *applicationHost = pieceString(parsed.applicationHost);
    if (pageName) *pageName = pieceString(parsed.pageName);
    if (stateID) *stateID = pieceString(parsed.stateID);
    if (senderID) *senderID = pieceString(parsed.senderID);
}

// Joins the pieces in this order: prefix "/p", version "3", name "Shop", number "2", host "h",
// page "Main", state "7" and sender "s" give "/p-3/Shop:2@h/Main.pv:7$s". The '/' after the
// version is written even when the name is missing.
void PVRequest::appendURL(std::u16string& out, const KSString* prefix, const KSString* ploverVersion,
                          const KSString* applicationName, const KSString* applicationNumber,
                          const KSString* applicationHost, const KSString* pageName, const KSString* stateID,
                          const std::u16string* senderID) {
    if (prefix) out.append(prefix->view());
    if (ploverVersion) {
        out.push_back(u'-');
        out.append(ploverVersion->view());
    }
    out.push_back(u'/');
    if (applicationName) out.append(applicationName->view());
    if (applicationNumber) {
        out.push_back(u':');
        out.append(applicationNumber->view());
    }
    if (applicationHost) {
        out.push_back(u'@');
        out.append(applicationHost->view());
    }
    if (pageName) {
        out.push_back(u'/');
        out.append(pageName->view());
        out.append(u".pv");
        // A state ID is written only after a page name; without a page it is left out.
        if (stateID) {
            out.push_back(u':');
            out.append(stateID->view());
        }
    }
    if (senderID) {
        out.push_back(u'$');
        out.append(*senderID);
    }
}

KSRef<KSString>
PVRequest::urlWithPrefixPloverVersionApplicationNameApplicationNumberApplicationHostPageNameStateIDSenderID(
    const KSString* prefix, const KSString* ploverVersion, const KSString* applicationName,
    const KSString* applicationNumber, const KSString* applicationHost, const KSString* pageName,
    const KSString* stateID, const KSString* senderID) {
    std::u16string out;
    appendURL(out, prefix, ploverVersion, applicationName, applicationNumber, applicationHost, pageName, stateID,
              senderID ? &senderID->chars() : nullptr);
    return KSMake<KSString>(std::move(out));
}

// Expects "METHOD SP URL SP VERSION": "GET /x HTTP/1.0" gives "GET", "/x" and "HTTP/1.0". The
// method and URL end at the first and second space; the version runs to the end and may contain
// spaces.
void PVRequest::parseMethodLineForMethodUrlVersion(const KSString* methodLine, KSRef<KSString>* method,
                                                   KSRef<KSString>* url, KSRef<KSString>* version) {
    if (!methodLine)
        KSException::raise(KSInvalidArgumentException, "Missing methodLine for PVRequest instance initialization.");
    std::u16string_view s = methodLine->view();
    auto malformed = [&]() {
        KSException::raise(KSInvalidArgumentException, "Cannot initialize PVRequest with malformed HTTP MethodLine: %@",
                           methodLine);
    };
    size_t methodEnd = s.find(u' ');
    // A line without a space, or one that starts with a space (empty method), is refused.
    if (methodEnd == std::u16string_view::npos || methodEnd == 0) malformed();
    size_t urlStart = methodEnd + 1;
    size_t urlEnd = s.find(u' ', urlStart);
    // Two spaces in a row (empty URL), or no second space, is refused.
    if (urlEnd == std::u16string_view::npos || urlEnd == urlStart) malformed();
    size_t versionStart = urlEnd + 1;
    // Nothing after the second space (empty version) is refused.
    if (versionStart >= s.size()) malformed();
    for (size_t i = versionStart; i < s.size(); ++i)
        if (!isLegalCharacter(s[i])) malformed();
    if (method) *method = KSString::stringWithCharacters(s.substr(0, methodEnd));
    if (url) *url = KSString::stringWithCharacters(s.substr(urlStart, urlEnd - urlStart));
    if (version) *version = KSString::stringWithCharacters(s.substr(versionStart));
}

// ---- accessors ---------------------------------------------------------------------------

KSString* PVRequest::headerForKey(std::string_view lowerCaseName) const {
    // Keys are matched as given, so the caller passes the name already in lower case.
    return headers_ ? ks_cast<KSString>(headers_->objectForKey(lowerCaseName)) : nullptr;
}

void PVRequest::setEncoding(KSStringEncoding encoding) {
    // A new encoding drops the cached form values so they are decoded again; setting the same
    // encoding keeps them.
    if (encoding != encoding_) formValues_ = nullptr;
    encoding_ = encoding;
}

void PVRequest::setMultipartLimits(const PVMultipartLimits& limits) {
    // Compares every limit through the defaulted ==; any change drops the cache.
    if (limits != multipartLimits_) formValues_ = nullptr;
    multipartLimits_ = limits;
}

// -1 when the URL had no application number; otherwise intValue of its text.
int PVRequest::urlApplicationNumber() const { return urlApplicationNumber_ ? urlApplicationNumber_->intValue() : -1; }

KSRef<KSString> PVRequest::url() const {
    // Rebuilt from the stored pieces on each call, not taken from the method line.
    return urlWithPrefixPloverVersionApplicationNameApplicationNumberApplicationHostPageNameStateIDSenderID(
        urlPrefix_.get(), urlPloverVersion_.get(), urlApplicationName_.get(), urlApplicationNumber_.get(),
        urlApplicationHost_.get(), urlPageName_.get(), urlStateID_.get(), urlSenderID_.get());
}

// ---- form values -------------------------------------------------------------------------

KSRef<KSDictionary> PVRequest::formValues() {
    // A cached dictionary is returned as it is until setEncoding or setMultipartLimits clears it.
    if (formValues_) return formValues_;
    KSString* type = headerForKey("content-type");
    KSRef<KSDictionary> result;
    try {
        // A request with no Content-Type header is read as URL-encoded. Any other type leaves
        // result null, so nothing is cached and the next call checks again.
        if (!type || hasPrefixIgnoringCase(type, u"application/x-www-form-urlencoded"))
            result = formValuesByParsingURLEncodedContent();
        else if (hasPrefixIgnoringCase(type, u"multipart/form-data"))
            result = formValuesByParsingMultipartFormDataContent();
    } catch (const KSException&) {
        // A refused body is logged and gives null; for multipart, the status and reason stay in
        // formValuesFailureStatus_ and formValuesFailureReason_.
        KSLog("***Form values parsing error while parsing data of contentType:%@. Nil value returned.", type);
        result = nullptr;
    }
    // An absent result is not cached, so the next call tries again.
    formValues_ = result;
    return result;
}

KSObject* PVRequest::formValueForKey(const KSString* name) {
    KSRef<KSDictionary> values = formValues();
    // The value is a string, or an array of them when the name came more than once.
    return values && name ? values->objectForKey(name) : nullptr;
}

KSRef<KSDictionary> PVRequest::formValuesByParsingURLEncodedContent() {
    // No content counts as an empty body, which gives an empty dictionary.
    std::string_view bytes = content_ ? content_->view() : std::string_view();
    KSStringEncoding encoding = encoding_;
    return parseURLEncoded(
        bytes,
        [&](const std::string& b) { return inputFieldNameForDataEncoding(KSMake<KSData>(b).get(), encoding); },
        [&](const std::string& b) { return inputFieldValueForDataEncoding(KSMake<KSData>(b).get(), encoding); });
}

KSRef<KSDictionary> PVRequest::formValuesByParsingMultipartFormDataContent() {
    KSString* type = headerForKey("content-type");
    // The wire decoded the header byte for byte, so the 8-bit form gives the same bytes back.
    std::string typeBytes = type ? type->cString() : std::string();
    PVMultipartResult parsed =
        PVParseMultipartFormData(typeBytes, content_ ? content_->view() : std::string_view(), multipartLimits_);
    // Reset before the status check, so after a refused body uploadedFiles answers an empty
    // dictionary.
    uploadedFiles_ = KSMutableDictionary::dictionary();
    if (parsed.status != PVMultipartStatus::ok) {
        // Too many bytes or parts maps to 413, anything else to 400; the parser's message is kept
        // for the error page before raising.
        formValuesFailureStatus_ = parsed.status == PVMultipartStatus::tooLarge ? 413 : 400;
        formValuesFailureReason_ = KSStr(parsed.message);
        KSException::raise(KSGenericException, "%s", parsed.message.c_str());
    }
    // A successful parse clears the failure left by an earlier one.
    formValuesFailureStatus_ = 0;
    formValuesFailureReason_ = nullptr;
    KSRef<KSMutableDictionary> result = KSMutableDictionary::dictionary();
    // Decodes with the request's encoding; text that cannot be made becomes the empty string.
    auto text = [&](std::string_view bytes) {
        KSRef<KSString> s = inputFieldValueForDataEncoding(KSData::dataWithBytes(bytes).get(), encoding_);
        return s ? s : KSString::string();
    };
    for (const PVMultipartPart& part : parsed.parts) {
        KSRef<KSString> name = inputFieldNameForDataEncoding(KSData::dataWithBytes(part.name).get(), encoding_);
        // A part whose name cannot be decoded is dropped, file and all.
        if (!name) continue;
        if (!part.isFile) {
            addFormValue(result.get(), name.get(), text(part.body));
            continue;
        }
        KSRef<KSString> fileName = text(part.fileName);
        // A file input left empty sends an empty part without a file name: no file.
        if (fileName->length() > 0 || !part.body.empty()) {
            // A file part without a Content-Type header is typed application/octet-stream.
            KSRef<KSString> contentType = part.contentType.empty() ? KSStr("application/octet-stream") : text(part.contentType);
            // Files are listed per field name, so several file inputs with one name keep every
            // file in order.
            auto* files = ks_cast<KSMutableArray>(uploadedFiles_->objectForKey(name.get()));
            if (!files) {
                KSRef<KSMutableArray> list = KSMutableArray::array();
                files = list.get();
                uploadedFiles_->setObjectForKey(list, name.get());
            }
            files->addObject(PVUploadedFile::fileWith(name, fileName, contentType, KSData::dataWithBytes(part.body)));
        }
        // The file name (empty for an empty file input) also becomes the field's form value, so
        // file fields appear in formValues too.
        addFormValue(result.get(), name.get(), fileName);
    }
    return result;
}

// The first value is stored alone; a second turns the entry into an array of both; later values
// are appended. "a=1&a=2&a=3" gives a: ["1", "2", "3"].
void PVRequest::addFormValue(KSMutableDictionary* values, const KSString* name, KSRef<KSObject> value) {
    KSObject* existing = values->objectForKey(name);
    if (!existing) {
        values->setObjectForKey(std::move(value), name);
    } else if (auto* list = ks_cast<KSMutableArray>(existing)) {
        list->addObject(std::move(value));
    } else {
        KSRef<KSMutableArray> both = KSMutableArray::array();
        // Retained because setObjectForKey below replaces it in the dictionary, which would
        // otherwise be its only owner.
        both->addObject(KSRef<KSObject>::retain(existing));
        both->addObject(std::move(value));
        values->setObjectForKey(both, name);
    }
}

KSRef<KSDictionary> PVRequest::uploadedFiles() {
    // Called for its side effect: parsing multipart content is what fills uploadedFiles_. Other
    // bodies leave it null, which gives an empty dictionary.
    formValues();
    return uploadedFiles_ ? KSRef<KSDictionary>(uploadedFiles_) : KSMake<KSDictionary>();
}

PVUploadedFile* PVRequest::uploadedFileForKey(const KSString* name) {
    KSRef<KSDictionary> files = uploadedFiles();
    auto* list = name ? ks_cast<KSArray>(files->objectForKey(name)) : nullptr;
    // Only the first file of the field; further files with the same name are reached through
    // uploadedFiles.
    return list && list->count() > 0 ? ks_cast<PVUploadedFile>(list->objectAtIndex(0)) : nullptr;
}

// Null data gives null; otherwise decoded the same way as a value.
KSRef<KSString> PVRequest::inputFieldNameForDataEncoding(const KSData* data, KSStringEncoding encoding) {
    return data ? formTextWithBytes(data->view(), encoding) : nullptr;
}

KSRef<KSString> PVRequest::inputFieldValueForDataEncoding(const KSData* data, KSStringEncoding encoding) {
    return data ? formTextWithBytes(data->view(), encoding) : nullptr;
}

KSRef<KSString> PVRequest::formTextWithBytes(std::string_view bytes, KSStringEncoding encoding) {
    // What a browser sends is not always what the page's charset promises (a field filled in by
    // a script, a hand-made request); a bad sequence loses itself, not the whole field.
    KSRef<KSString> text = encoding == KSUTF8StringEncoding ? KSMake<KSString>(KSUTF8ToUTF16(bytes))
                                                            : KSString::stringWithBytes(bytes, encoding);
    // Null text, or text without NUL, is returned unchanged.
    if (!text || text->view().find(u'\0') == std::u16string_view::npos) return text;
    // A NUL would go into pages as it stands and end the text there for many readers.
    std::u16string chars(text->view());
    std::replace(chars.begin(), chars.end(), u'\0', u'\uFFFD');
    return KSMake<KSString>(std::move(chars));
}

KSRef<KSMutableDictionary> PVRequest::parseURLEncodedFormContent(std::string_view content, KSStringEncoding encoding) {
    // One decoder serves both names and values; the registered input-field methods are not used
    // here.
    auto make = [encoding](const std::string& b) { return formTextWithBytes(b, encoding); };
    return parseURLEncoded(content, make, make);
}

// Works in place: w never passes r, so each byte is read before its slot is written. "a%41+b"
// becomes "aA b".
void PVRequest::unescapeFormBytes(std::string& bytes) {
    const size_t n = bytes.size();
    size_t r = 0, w = 0;
    while (r < n) {
        unsigned char c = static_cast<unsigned char>(bytes[r]);
        // A '%' needs two more bytes to be unescaped; a trailing "%" or "%4" is copied as it
        // stands.
        if (c == '%' && n - r > 2) {
            int hi = hexValue(static_cast<unsigned char>(bytes[r + 1]));
            int lo = hexValue(static_cast<unsigned char>(bytes[r + 2]));
            // Not-quite-hex digits are not refused: the byte is whatever 16 * hi + lo leaves.
            bytes[w] = static_cast<char>(static_cast<unsigned char>((hi * 16 + lo) & 0xff));
            r += 3;
        } else {
            bytes[w] = c == '+' ? ' ' : static_cast<char>(c);
            r += 1;
        }
        ++w;
    }
    bytes.resize(w);
}

void PVRequest::registerClass(KSClassBuilder<PVRequest>& c) {
    // Binds each selector-style name to its C++ member so the request can be reached through the
    // class builder.
    c.classMethod("requestWithMethodLine:headers:content:documentRoot:userInfo:",
                  &PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo);
    c.classMethod("urlWithPrefix:ploverVersion:applicationName:applicationNumber:applicationHost:pageName:stateID:"
                  "senderID:",
                  &PVRequest::urlWithPrefixPloverVersionApplicationNameApplicationNumberApplicationHostPageNameStateIDSenderID);
    c.method("methodLine", &PVRequest::methodLine);
    c.method("headers", &PVRequest::headers);
    c.method("content", &PVRequest::content);
    c.method("documentRoot", &PVRequest::documentRoot);
    c.method("userInfo", &PVRequest::userInfo);
    c.method("encoding", &PVRequest::encoding);
    c.method("setEncoding:", &PVRequest::setEncoding);
    c.method("urlPrefix", &PVRequest::urlPrefix);
    c.method("urlPloverVersion", &PVRequest::urlPloverVersion);
    c.method("urlApplicationName", &PVRequest::urlApplicationName);
    c.method("urlApplicationNumber", &PVRequest::urlApplicationNumber);
    c.method("urlApplicationHost", &PVRequest::urlApplicationHost);
    c.method("urlPageName", &PVRequest::urlPageName);
    c.method("urlStateID", &PVRequest::urlStateID);
    c.method("urlSenderID", &PVRequest::urlSenderID);
    c.method("url", &PVRequest::url);
    c.method("formValues", &PVRequest::formValues);
    c.method("formValuesByParsingURLEncodedContent", &PVRequest::formValuesByParsingURLEncodedContent);
    c.method("formValuesByParsingMultipartFormDataContent", &PVRequest::formValuesByParsingMultipartFormDataContent);
    c.method("inputFieldNameForData:encoding:", &PVRequest::inputFieldNameForDataEncoding);
    c.method("inputFieldValueForData:encoding:", &PVRequest::inputFieldValueForDataEncoding);
    c.method("uploadedFiles", &PVRequest::uploadedFiles);
}
