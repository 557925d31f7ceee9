/*
 * Builds the answer to one request. Headers are replaced by a fresh copy on each change rather
 * than mutated. Every append writes into one mutable content buffer. Text appends funnel through
 * appendText: ISO 8859-1 and ASCII take a direct byte-copy path, and other encodings convert
 * through KSString. Text the encoding cannot hold is either dropped whole or, with character
 * references on, written one code point at a time. Header helpers treat an array value as one wire
 * line per element and flag CR, LF or NUL.
 */
#include "PVF/Element/PVResponse.h"

#include <string>

KS_DEFINE_CLASS(PVResponse)

PVResponse::PVResponse() : content_(KSMake<KSMutableData>()), userInfo_(KSMake<KSDictionary>()) {}

PVResponse::~PVResponse() = default;

KSRef<PVResponse> PVResponse::response() { return KSMake<PVResponse>(); }

// Copying means later changes to the caller's dictionary do not reach the response; null removes
// all headers, and headerForKey then answers none.
void PVResponse::setHeaders(const KSDictionary* headers) {
    headers_ = headers ? ks_cast<KSDictionary>(headers->copy()) : nullptr;
}

void PVResponse::setHeaderForKey(const KSString* value, std::string_view name) {
    // Edits a mutable copy rather than headers_ itself, because headers() hands the same
    // dictionary to callers.
    KSRef<KSMutableDictionary> copy = headers_ ? headers_->mutableCopy() : KSMutableDictionary::dictionary();
    copy->setObjectForKey(KSRef<KSObject>::retain(const_cast<KSString*>(value)), name);
    // The copy is ours alone, so it can be installed without copying it again.
    headers_ = copy;
}

KSString* PVResponse::headerForKey(std::string_view name) const {
    if (!headers_) return nullptr;
    return ks_cast<KSString>(headers_->objectForKey(name));
}

namespace {
KSRef<KSString> textOf(const KSObject* o) {
    if (!o) return KSStr("");
    if (auto* s = ks_cast<const KSString>(o)) return KSRef<KSString>::retain(const_cast<KSString*>(s));
    return o->description();
}
}  // namespace

void PVResponse::addHeaderForKey(const KSString* value, std::string_view name) {
    // When the name is not yet present this is setHeaderForKey, so a single value stays a plain
    // string. A second call turns it into an array of both (A then B gives [A, B]), and a third
    // appends to that array.
    KSObject* present = headers_ ? headers_->objectForKey(name) : nullptr;
    if (!present) return setHeaderForKey(value, name);
    KSRef<KSMutableArray> lines = KSMutableArray::array();
    // An existing array's elements are copied into a new array, so the array held by the old
    // dictionary is never mutated.
    if (auto* array = ks_cast<KSArray>(present))
        lines->addObjectsFromArray(array);
    else
        lines->addObject(KSRef<KSObject>::retain(present));
    lines->addObject(KSRef<KSObject>::retain(const_cast<KSString*>(value)));
    KSRef<KSMutableDictionary> copy = headers_->mutableCopy();
    copy->setObjectForKey(lines, name);
    headers_ = copy;
}

void PVResponse::forEachHeaderLine(const KSDictionary* headers,
                                   const std::function<void(const KSString*, const KSString*)>& line) {
    if (!headers) return;
    // Names and values that are not strings are written through their description, and a null
    // becomes an empty string via textOf.
    headers->forEach([&](const KSObject* name, const KSObject* value) {
        KSRef<KSString> nameText = textOf(name);
        if (auto* array = ks_cast<const KSArray>(value)) {
            for (size_t i = 0; i < array->count(); ++i) line(nameText.get(), textOf(array->objectAtIndex(i)).get());
            return;
        }
        line(nameText.get(), textOf(value).get());
    });
}

bool PVResponse::isSafeHeaderText(std::u16string_view text) {
    // The explicit length 3 is needed: without it the literal would end at its NUL and only CR and
    // LF would be searched for.
    return text.find_first_of(std::u16string_view(u"\r\n\0", 3)) == std::u16string_view::npos;
}

KSRef<KSString> PVResponse::unsafeHeaderName() const {
    KSRef<KSString> unsafe;
    forEachHeaderLine(headers_.get(), [&](const KSString* name, const KSString* value) {
        // Only the first unsafe name is kept; later lines are still visited but ignored, and each
        // element of an array header is checked under the same name.
        if (!unsafe && (!isSafeHeaderText(name->view()) || !isSafeHeaderText(value->view())))
            unsafe = KSRef<KSString>::retain(const_cast<KSString*>(name));
    });
    return unsafe;
}

std::string PVResponse::printableHeaderName(const KSString* name) {
    std::string out;
    // Works on UTF-8 bytes, so non-ASCII characters pass through as their multi-byte sequences; a
    // null name gives an empty string.
    for (char c : name ? name->UTF8String() : std::string()) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\0')
            out += "\\0";
        else
            out.push_back(c);
    }
    return out;
}

void PVResponse::setContent(const KSData* content) {
    // Always installs a new buffer holding a copy of the bytes, so content_ is never null and
    // later appends never touch the caller's data.
    content_ = KSMake<KSMutableData>(content ? content->str() : std::string());
}

void PVResponse::setUserInfo(const KSDictionary* userInfo) {
    userInfo_ = userInfo ? ks_cast<KSDictionary>(userInfo->copy()) : KSMake<KSDictionary>();
}

void PVResponse::appendContentData(const KSData* data) {
    if (data) content_->appendBytes(data->view());
}

void PVResponse::appendContentBytes(std::string_view bytes) { content_->appendBytes(bytes); }

void PVResponse::appendText(std::u16string_view text) {
    if (text.empty()) return;
    // Pages are generated in ISO 8859-1 almost always; turn those characters into bytes
    // directly instead of making a string and a data object per append.
    char16_t limit = 0;
    // 0x100 is the first code unit beyond ISO 8859-1 and 0x80 the first beyond ASCII; any other
    // encoding leaves limit at 0 and takes the KSString conversion below.
    if (encoding_ == KSISOLatin1StringEncoding || encoding_ == KSDefaultCStringEncoding)
        limit = 0x100;
    else if (encoding_ == KSASCIIStringEncoding)
        limit = 0x80;
    if (limit) {
        // The whole text is checked before any byte is written, so a rejected text leaves the
        // content unchanged: in ASCII, "café" has 0xE9 >= 0x80 and appends nothing unless
        // references are on.
        for (char16_t c : text)
            if (c >= limit) {
                // Not representable: a non-lossy conversion yields nothing.
                if (writesCharacterReferences_) appendTextWithReferences(text);
                return;
            }
        std::string& bytes = content_->mutableBytes();
        size_t at = bytes.size();
        bytes.resize(at + text.size());
        for (size_t i = 0; i < text.size(); ++i) bytes[at + i] = static_cast<char>(text[i]);
        return;
    }
    // Non-lossy conversion yields none when any character is unrepresentable, which again drops
    // the whole text unless references are on.
    KSRef<KSData> data = KSString::stringWithCharacters(text)->dataUsingEncoding(encoding_, false);
    if (data)
        content_->appendData(data.get());
    else if (writesCharacterReferences_)
        appendTextWithReferences(text);
}

// One code point at a time (a surrogate pair is one), each in the encoding or as a reference.
void PVResponse::appendTextWithReferences(std::u16string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        char32_t code = text[i];
        // A high surrogate followed by a low one is combined into one code point, and a lone
        // surrogate is taken as its own unit. For example, D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600, written as &#128512; when the encoding lacks it.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            n = 2;
        }
        KSRef<KSData> data = KSString::stringWithCharacters(text.substr(i, n))->dataUsingEncoding(encoding_, false);
        if (data)
            content_->appendData(data.get());
        else
            content_->appendBytes("&#" + std::to_string(static_cast<uint32_t>(code)) + ";");
        i += n;
    }
}

void PVResponse::appendContentHTML(const KSString* html) {
    if (html) appendText(html->view());
}
void PVResponse::appendContentHTML(std::u16string_view html) { appendText(html); }
void PVResponse::appendContentURL(const KSString* url) {
    if (url) appendText(url->view());
}
void PVResponse::appendContentURL(std::u16string_view url) { appendText(url); }

void PVResponse::appendContentString(const KSString* text) {
    appendContentString(text ? text->view() : std::u16string_view());
}

void PVResponse::appendContentString(std::u16string_view text) {
    KSString* type = headerForKey("content-type");
    // Raises before anything is appended, so the content stays as it was.
    if (!type) KSException::raise(KSInvalidArgumentException, "No content-type header in PVResponse.");
    // Only a bare text/html is escaped; text/html with parameters is appended as it is.
    if (!type->isEqualTo(u"text/html")) {
        appendText(text);
        return;
    }
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        size_t run = i;
        while (run < n && text[run] != u'<' && text[run] != u'&' && text[run] != u'>') ++run;
        if (run > i) appendText(text.substr(i, run - i));
        while (run < n && (text[run] == u'<' || text[run] == u'&' || text[run] == u'>')) {
            appendText(text[run] == u'<' ? u"&lt;" : text[run] == u'&' ? u"&amp;" : u"&gt;");
            ++run;
        }
        i = run;
    }
}

// Makes the same three replacements as appendContentString, but into a UTF-16 buffer and without
// any encoding or content-type check.
void PVResponse::appendHTMLEscaped(std::u16string& out, std::u16string_view text) {
    for (char16_t c : text) {
        switch (c) {
        case u'<': out.append(u"&lt;"); break;
        case u'&': out.append(u"&amp;"); break;
        case u'>': out.append(u"&gt;"); break;
        default: out.push_back(c);
        }
    }
}

void PVResponse::registerClass(KSClassBuilder<PVResponse>& c) {
    // Registers the names scripts use; the casts select the KSString* overloads, because each of
    // these append methods also has a u16string_view overload.
    c.classMethod("response", &PVResponse::response);
    c.property("status", &PVResponse::status, &PVResponse::setStatus);
    c.property("headers", &PVResponse::headers, &PVResponse::setHeaders);
    c.property("content", &PVResponse::content, &PVResponse::setContent);
    c.property("userInfo", &PVResponse::userInfo, &PVResponse::setUserInfo);
    c.property("encoding", &PVResponse::encoding, &PVResponse::setEncoding);
    c.method("appendContentData:", &PVResponse::appendContentData);
    c.method("appendContentHTML:", static_cast<void (PVResponse::*)(const KSString*)>(&PVResponse::appendContentHTML));
    c.method("appendContentURL:", static_cast<void (PVResponse::*)(const KSString*)>(&PVResponse::appendContentURL));
    c.method("appendContentString:",
             static_cast<void (PVResponse::*)(const KSString*)>(&PVResponse::appendContentString));
}
