/*
 * Parses a link into protocol, domain, port and resource path, or keeps the whole text as opaque
 * junk when the scan refuses it. stringValue joins the parts back in that order.
 * completeWithBaseURL fills a relative link's missing parts from a base URL. setResourcePath
 * derives absoluteResource_ from a leading slash, and both parsing and copying set the path
 * through it. registerClass exposes the members under selector names.
 */
#include "PVF/HTMLElement/PVURL.h"

#include <climits>
#include <cstdint>

KS_DEFINE_CLASS(PVURL)
KS_DEFINE_CLASS(PVURN)

namespace {

KSRef<KSString> copyOf(const KSString* s) { return s ? ks_cast<KSString>(s->copy()) : nullptr; }

// A path ends at the first control character.
bool isLegalCharacter(char16_t c) { return c >= 0x20 && c != 0x7f; }

bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

struct Scanned {
    std::u16string_view scheme;
    bool hasScheme = false;
    std::u16string_view host;
    bool hasHost = false;
    int port = 0;
    std::u16string path;
};

// Reads an http/https URL, an absolute path or a relative path. False refuses the text, which
// then stays opaque.
bool scanURL(std::u16string_view s, Scanned& out) {
    size_t i = 0;
    const size_t n = s.size();
    size_t run = 0;
    while (run < n && s[run] != u';' && s[run] != u'#' && s[run] != u'=' && s[run] != u',' && s[run] != u':' &&
           s[run] != u' ')
        ++run;
    // A scheme is only text that starts with a letter and ends at a colon coming before any ; # =
    // , or space. "mailto:x" has a scheme and is refused as neither http nor https, while "a#b:c"
    // has no scheme.
    if (run > 0 && run < n && s[run] == u':' && isLetter(s[0])) {
        out.scheme = s.substr(0, run);
        out.hasScheme = true;
        i = run + 1;
        if (out.scheme != u"http" && out.scheme != u"https") return false;
    }
    bool absolute = false;
    if (n - i >= 2 && s[i] == u'/' && s[i + 1] == u'/') {
        i += 2;
        size_t start = i;
        while (i < n && s[i] != u':' && s[i] != u'/') ++i;
        if (i == start) return false;
        out.host = s.substr(start, i - start);
        out.hasHost = true;
        if (i < n && s[i] == u':') {
            ++i;
            size_t digits = i;
            long long port = 0;
            while (i < n && isDigit(s[i])) {
                port = port * 10 + (s[i] - u'0');
                // A port that does not even fit the field is no port.
                if (port > INT32_MAX) return false;
                ++i;
            }
            if (i == digits) return false;
            out.port = static_cast<int>(port);
        }
        if (i < n && s[i] != u'/') return false;
        if (i < n) ++i;
        absolute = true;
    } else if (i < n && s[i] == u'/') {
        ++i;
        absolute = true;
    }
    size_t start = i;
    while (i < n && isLegalCharacter(s[i])) ++i;
    if (absolute) out.path.push_back(u'/');
    out.path.append(s.substr(start, i - start));
    return true;
}

}  // namespace

PVURL::PVURL() = default;
PVURL::~PVURL() = default;

KSRef<PVURL> PVURL::urlWithString(const KSString* text) {
    KSRef<PVURL> url = KSMake<PVURL>();
    url->initWithString(text);
    return url;
}

// Every field is cleared first, so reusing an object keeps nothing from an earlier parse; a null
// text leaves every field empty.
void PVURL::initWithString(const KSString* text) {
    protocol_ = nullptr;
    domain_ = nullptr;
    port_ = 0;
    resourcePath_ = nullptr;
    absoluteResource_ = false;
    junk_ = nullptr;
    if (!text) return;
    std::u16string_view s = text->view();
    // One pair of matching outer quotes is removed, so 'x.gif' and "x.gif" both parse as x.gif.
    if (s.size() >= 2 && ((s.front() == u'\'' && s.back() == u'\'') || (s.front() == u'"' && s.back() == u'"')))
        s = s.substr(1, s.size() - 2);
    Scanned scanned;
    if (!scanURL(s, scanned)) {
        junk_ = s.size() == text->length() ? copyOf(text) : KSString::stringWithCharacters(s);
        return;
    }
    if (scanned.hasScheme) protocol_ = KSString::stringWithCharacters(scanned.scheme);
    if (scanned.hasHost) domain_ = KSString::stringWithCharacters(scanned.host);
    port_ = scanned.port;
    KSRef<KSString> path = KSMake<KSString>(std::move(scanned.path));
    setResourcePath(path.get());
}

KSRef<KSString> PVURL::defaultProtocol() { return KSStr("http"); }

void PVURL::setProtocol(const KSString* protocol) { protocol_ = copyOf(protocol); }
void PVURL::setDomain(const KSString* domain) { domain_ = copyOf(domain); }

void PVURL::setResourcePath(const KSString* path) {
    resourcePath_ = copyOf(path);
    absoluteResource_ = path && path->hasPrefix(u"/");
}

void PVURL::setUnknownURL(const KSString* text) { junk_ = copyOf(text); }

KSRef<KSString> PVURL::stringValue() const {
    if (junk_) return junk_;
    std::u16string out;
    if (protocol_) {
        out.append(protocol_->view());
        out.push_back(u':');
    }
    if (domain_) {
        out.append(u"//");
        out.append(domain_->view());
    }
    if (port_ != 0) {
        out.push_back(u':');
        for (char c : std::to_string(port_)) out.push_back(static_cast<char16_t>(c));
    }
    if (resourcePath_) out.append(resourcePath_->view());
    return KSMake<KSString>(std::move(out));
}

// Junk is not relative. Anything lacking a protocol, a domain or a leading-slash path is relative.
bool PVURL::isRelativeURL() const {
    if (junk_) return false;
    return !(protocol_ && domain_ && absoluteResource_);
}

KSRef<PVURL> PVURL::completeWithBaseURL(const PVURL* base) const {
    // Returns this object itself when it is junk, already complete, or there is no base.
    if (junk_ || (protocol_ && domain_ && absoluteResource_) || !base) return KSRef<PVURL>::retain(const_cast<PVURL*>(this));
    KSRef<PVURL> url = KSMake<PVURL>();
    url->setProtocol(protocol_ ? protocol_.get() : base->protocol_.get());
    url->setDomain(domain_ ? domain_.get() : base->domain_.get());
    // Domain and port travel together: a URL with its own domain keeps its own port, even 0, and
    // otherwise takes the base's port.
    url->setPort(domain_ ? port_ : base->port_);
    if (absoluteResource_) {
        url->setResourcePath(resourcePath_.get());
    } else {
        std::u16string path;
        if (base->resourcePath_) path = base->resourcePath_->chars();
        // A relative path is appended after the base path with one slash between them. Base
        // "/dir/" or "/dir" with "x.gif" both give "/dir/x.gif"; no base path gives "/x.gif".
        if (path.empty() || path.back() != u'/') path.push_back(u'/');
        if (resourcePath_) path.append(resourcePath_->view());
        KSRef<KSString> joined = KSMake<KSString>(std::move(path));
        url->setResourcePath(joined.get());
    }
    return url;
}

// Each field goes through its setter, so absoluteResource_ is recomputed from the path.
KSRef<PVURL> PVURL::copyURL() const {
    KSRef<PVURL> url = KSMake<PVURL>();
    url->setProtocol(protocol_.get());
    url->setDomain(domain_.get());
    url->setPort(port_);
    url->setResourcePath(resourcePath_.get());
    url->setUnknownURL(junk_.get());
    return url;
}

KSRef<KSObject> PVURL::copy() const { return copyURL(); }

KSRef<PVURL> PVURL::deepCopy() const { return copyURL(); }

KSRef<KSString> PVURL::description() const {
    return KSString::format("<%s 0x%x protocol=%@ domain=%@ port=%d resource=%@ junk=%@ absoluteResource=%d",
                            className().c_str(), static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)),
                            protocol_, domain_, port_, resourcePath_, junk_, absoluteResource_ ? 1 : 0);
}

KSRef<PVURN> PVURN::urnWithString(KSString* text) {
    KSRef<PVURN> urn = KSMake<PVURN>();
    urn->initWithString(text);
    return urn;
}

// Registers these members with the KS class system under the given names; protocol, domain, port
// and resourcePath get getter and setter pairs.
void PVURL::registerClass(KSClassBuilder<PVURL>& c) {
    c.classMethod("urlWithString:", &PVURL::urlWithString);
    c.classMethod("defaultProtocol", &PVURL::defaultProtocol);
    c.property("protocol", &PVURL::protocol, &PVURL::setProtocol);
    c.property("domain", &PVURL::domain, &PVURL::setDomain);
    c.property("port", &PVURL::port, &PVURL::setPort);
    c.property("resourcePath", &PVURL::resourcePath, &PVURL::setResourcePath);
    c.method("absoluteResource", &PVURL::absoluteResource);
    c.method("setUnknownURL:", &PVURL::setUnknownURL);
    c.method("stringValue", &PVURL::stringValue);
    c.method("isRelativeURL", &PVURL::isRelativeURL);
    c.method("completeWithBaseURL:", &PVURL::completeWithBaseURL);
    c.method("deepCopy", &PVURL::deepCopy);
}

void PVURN::registerClass(KSClassBuilder<PVURN>& c) {
    c.classMethod("urnWithString:", &PVURN::urnWithString);
    c.method("stringValue", &PVURN::stringValue);
}
