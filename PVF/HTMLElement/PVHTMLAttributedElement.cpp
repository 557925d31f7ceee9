#include "PVF/HTMLElement/PVHTMLAttributedElement.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLElement/PVHTMLElementInternal.h"
#include "PVF/HTMLElement/PVHTMLTagName.h"
#include "PVF/HTMLElement/PVHTMLText.h"
#include "PVF/HTMLElement/PVURL.h"

KS_DEFINE_CLASS(PVHTMLAttributedElement)
KS_DEFINE_CLASS(PVHTMLAttributedContainer)
KS_DEFINE_CLASS(PVHTMLGenericElement)
KS_DEFINE_CLASS(PVHTMLGenericContainer)
KS_DEFINE_CLASS(PVHTMLGroup)

namespace {

bool isAttributeSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }



const KSRef<KSString>& emptyString() {
    static const KSRef<KSString>* empty = new KSRef<KSString>(KSString::string());
    return *empty;
}

// Reads a quoted run at `i` (which is at the opening quote); the closing quote is consumed if
// present, a missing one runs to the end.
std::u16string_view readQuoted(std::u16string_view text, size_t& i) {
    char16_t quote = text[i++];
    size_t begin = i;
    while (i < text.size() && text[i] != quote) ++i;
    std::u16string_view run = text.substr(begin, i - begin);
    if (i < text.size()) ++i;
    return run;
}

KSRef<KSString> valueString(std::u16string_view value) {
    if (value.empty()) return emptyString();
    return KSMake<KSString>(std::u16string(value));
}


std::u16string uppercased(std::u16string_view name) {
    for (char16_t c : name)
        if (c >= 0x80) return KSString::stringWithCharacters(name)->uppercaseString()->chars();
    std::u16string out(name);
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return out;
}

bool isWhiteSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

// Values that would not read back unquoted: white space or a quote ends an unquoted value; the
// other signs are the ones that have always been quoted.
bool needsQuotes(std::u16string_view value) {
    for (char16_t c : value)
        if (isWhiteSpace(c) || c == u'"' || c == u'\'' || c == u',' || c == u'/' || c == u':' || c == u'#' ||
            c == u'%')
            return true;
    return false;
}

struct AttributePair {
    std::u16string_view name;
    std::u16string_view value;
};

// Appends " NAME=value" for each attribute, the name upper-cased and the value quoted where it
// needs quotes, a double quote inside it as "&quot;", so that the value reads back as it is.
//
// The text form (attributeString, stringForAttributeDictionary:) stops there. The HTML form,
// which generation writes into a page, also escapes "<", "&" and ">" as content text is escaped.
// With a writer, it holds only what the response's encoding can hold: a name character whose
// upper case cannot be written stays as it was, one that cannot be written at all is left out
// (and a name left empty drops its attribute), and a value character becomes a numeric
// character reference.
void appendAttributes(std::u16string& out, std::span<const AttributePair> attributes, bool html,
                      const _PVHTMLWriter* writer) {
    auto escaped = [&](char16_t c, bool inQuotes) {
        if (inQuotes && c == u'"') {
            out.append(u"&quot;");
            return true;
        }
        if (!html) return false;
        switch (c) {
        case u'<': out.append(u"&lt;"); return true;
        case u'&': out.append(u"&amp;"); return true;
        case u'>': out.append(u"&gt;"); return true;
        default: return false;
        }
    };
    for (const AttributePair& attribute : attributes) {
        std::u16string_view raw = attribute.name;
        // An empty name (written as "") names nothing a browser would read back.
        if (html && raw.empty()) continue;
        std::u16string name = uppercased(raw);
        if (writer && !writer->canWrite(name)) {
            std::u16string kept;
            for (size_t i = 0; i < name.size(); ++i) {
                if (writer->canWrite(name[i]))
                    kept.push_back(name[i]);
                else if (name.size() == raw.size() && writer->canWrite(raw[i]))
                    kept.push_back(raw[i]);
            }
            if (kept.empty()) continue;
            name = std::move(kept);
        }
        out.push_back(u' ');
        for (char16_t c : name)
            if (!escaped(c, false)) out.push_back(c);
        std::u16string_view v = attribute.value;
        if (v.empty()) continue;
        out.push_back(u'=');
        bool quoted = needsQuotes(v);
        if (quoted) out.push_back(u'"');
        for (size_t i = 0; i < v.size(); ++i) {
            char16_t c = v[i];
            if (escaped(c, quoted)) continue;
            if (!writer || writer->canWrite(c)) {
                out.push_back(c);
                continue;
            }
            char32_t code = c;
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < v.size() && v[i + 1] >= 0xDC00 && v[i + 1] < 0xE000)
                code = 0x10000 + ((c - 0xD800) << 10) + (v[++i] - 0xDC00);
            out.append(u"&#");
            for (char ch : std::to_string(static_cast<uint32_t>(code))) out.push_back(static_cast<char16_t>(ch));
            out.push_back(u';');
        }
        if (quoted) out.push_back(u'"');
    }
}

// The entries of a dictionary as pairs of texts (`keep` holds the texts the views point into).
std::vector<AttributePair> pairsOf(const KSDictionary* attributes, std::vector<KSRef<KSString>>& keep) {
    std::vector<AttributePair> pairs;
    if (!attributes) return pairs;
    attributes->forEach([&](const KSObject* key, const KSObject* value) {
        keep.push_back(_PVHTMLAttributeText(key));
        keep.push_back(_PVHTMLAttributeText(value));
    });
    for (size_t i = 0; i + 1 < keep.size(); i += 2) pairs.push_back({keep[i]->view(), keep[i + 1]->view()});
    return pairs;
}

// Reads attribute text: each name with its value, in the order written; see
// attributeDictionaryForString:. With `unescape`, character references are replaced in each
// name and value.
template <class F>
void forEachAttributeInText(std::u16string_view text, bool unescape, PVHTMLReferences references, F&& f) {
    std::u16string nameScratch, valueScratch;
    auto record = [&](std::u16string_view name, std::u16string_view value) {
        if (unescape) {
            name = _PVHTMLUnescapeInto(nameScratch, name, references, true);
            value = _PVHTMLUnescapeInto(valueScratch, value, references, true);
        }
        f(name, value);
    };
    const size_t n = text.size();
    size_t i = 0;
    for (;;) {
        while (i < n && isAttributeSpace(text[i])) ++i;
        if (i >= n) break;
        std::u16string_view name;
        if (text[i] == u'"' || text[i] == u'\'') {
            name = readQuoted(text, i);
        } else {
            size_t begin = i;
            while (i < n && !isAttributeSpace(text[i]) && text[i] != u'=') ++i;
            name = text.substr(begin, i - begin);
            if (name.empty()) {
                // At an "=" without a name: skip the run of "=" and white space.
                while (i < n && (text[i] == u'=' || isAttributeSpace(text[i]))) ++i;
                continue;
            }
        }
        while (i < n && isAttributeSpace(text[i])) ++i;
        if (i >= n) {
            record(name, std::u16string_view());
            break;
        }
        if (text[i] != u'=') {
            record(name, std::u16string_view());
            continue;
        }
        ++i;
        while (i < n && isAttributeSpace(text[i])) ++i;
        std::u16string_view value;
        if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
            value = readQuoted(text, i);
        } else {
            size_t begin = i;
            while (i < n && !isAttributeSpace(text[i])) ++i;
            value = text.substr(begin, i - begin);
        }
        record(name, value);
    }
}

// The stored attributes of an element, compactly: "<length>:<name><length>:<value>" for each,
// in order, one string for all.
void encodePair(std::u16string& out, std::u16string_view name, std::u16string_view value) {
    for (std::u16string_view part : {name, value}) {
        for (char c : std::to_string(part.size())) out.push_back(static_cast<char16_t>(c));
        out.push_back(u':');
        out.append(part);
    }
}

// Calls f(name, value) for each attribute of the stored form `all`; the views point into it.
template <class F>
void forEachStoredAttributeIn(std::u16string_view all, F&& f) {
    size_t i = 0;
    auto part = [&]() {
        size_t length = 0;
        while (i < all.size() && all[i] != u':') length = length * 10 + (all[i++] - u'0');
        ++i;
        std::u16string_view p = all.substr(i, length);
        i += length;
        return p;
    };
    while (i < all.size()) {
        std::u16string_view name = part();
        std::u16string_view value = part();
        f(name, value);
    }
}

// The same for the stored attributes; the views are valid during the call.
template <class F>
void forEachStoredAttribute(const _PVHTMLText& stored, F&& f) {
    stored.withWide([&](std::u16string_view chars) { forEachStoredAttributeIn(chars, f); });
}

// Whether a stored (lower-case) name is the ASCII name given.
bool sameName(std::u16string_view stored, std::string_view name) {
    if (stored.size() != name.size()) return false;
    for (size_t i = 0; i < stored.size(); ++i)
        if (stored[i] != static_cast<unsigned char>(name[i])) return false;
    return true;
}

// References that mean the same from any address, so completing them against the component's
// directory could only break them: a fragment alone (the same document), a reference with a
// scheme ("mailto:", "javascript:", "data:", "http:" ...) and a network path ("//host/...").
bool isCompleteReference(std::u16string_view url) {
    if (url.empty()) return false;
    if (url[0] == u'#') return true;
    if (url.size() >= 2 && url[0] == u'/' && url[1] == u'/') return true;
    auto isLetter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (!isLetter(url[0])) return false;
    for (size_t i = 1; i < url.size(); ++i) {
        char16_t c = url[i];
        if (c == u':') return true;
        if (!isLetter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.') return false;
    }
    return false;
}

}  // namespace

KSRef<KSString> _PVHTMLAttributeText(const KSObject* value) {
    if (const KSString* s = KSString::asString(value)) return KSRef<KSString>::retain(const_cast<KSString*>(s));
    return value ? value->description() : emptyString();
}

const KSRef<KSArray>& _PVHTMLEmptyArray() {
    static const KSRef<KSArray>* empty = new KSRef<KSArray>(KSArray::array());
    return *empty;
}

// ---- attribute text and dictionaries -------------------------------------------------------------

KSRef<KSDictionary> PVHTMLAttributedElement::attributeDictionaryForString(const KSString* text) {
    if (!text) return nullptr;
    return attributeDictionaryForCharacters(text->view());
}

KSRef<KSDictionary> PVHTMLAttributedElement::attributeDictionaryForCharacters(std::u16string_view text,
                                                                             bool unescape,
                                                                             PVHTMLReferences references) {
    KSRef<KSMutableDictionary> result;
    forEachAttributeInText(text, unescape, references, [&](std::u16string_view name, std::u16string_view value) {
        if (!result) result = KSMutableDictionary::dictionary();
        KSRef<KSString> key = _PVHTMLLowercaseAttributeName(name);
        result->setObjectForKey(valueString(value), key.get());
    });
    return result;
}

KSRef<KSString> PVHTMLAttributedElement::stringForAttributeDictionary(const KSDictionary* attributes) {
    if (!attributes || attributes->count() == 0) return nullptr;
    std::vector<KSRef<KSString>> keep;
    std::u16string out;
    appendAttributes(out, pairsOf(attributes, keep), false, nullptr);
    return KSMake<KSString>(std::move(out));
}

KSRef<KSString> PVHTMLAttributedElement::htmlForAttributeDictionary(const KSDictionary* attributes,
                                                                   const _PVHTMLWriter* writer) {
    if (!attributes || attributes->count() == 0) return nullptr;
    std::vector<KSRef<KSString>> keep;
    std::u16string out;
    appendAttributes(out, pairsOf(attributes, keep), true, writer);
    return KSMake<KSString>(std::move(out));
}

KSRef<KSString> PVHTMLAttributedElement::urlByCompletingURLWithBaseURL(const KSString* url, const KSString* baseURL) {
    if (!url) return nullptr;
    if (isCompleteReference(url->view())) return _PVHTMLImmutableString(url);
    return completedURL(url->view(), baseURL);
}

KSRef<KSString> PVHTMLAttributedElement::completedURL(std::u16string_view url, const KSString* baseURL) {
    // The answer is a function of the two texts, and pages ask for the same few again and again
    // (attributes of dynamic tags are completed on every generation): answers are kept per base
    // URL, all dropped when the table grows past its bound.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>()(s); }
    };
    using Answers = std::unordered_map<std::u16string, KSRef<KSString>, Hash, std::equal_to<>>;
    struct Remembered {
        Answers withoutBase;
        std::unordered_map<std::u16string, Answers, Hash, std::equal_to<>> byBase;
        size_t count = 0;
    };
    constexpr size_t kMaxRemembered = 1024;
    static auto* remembered = new Remembered();
    auto answersFor = [&]() -> Answers& {
        if (!baseURL) return remembered->withoutBase;
        auto it = remembered->byBase.find(baseURL->view());
        if (it == remembered->byBase.end()) it = remembered->byBase.emplace(baseURL->view(), Answers()).first;
        return it->second;
    };
    Answers* answers = &answersFor();
    if (auto found = answers->find(url); found != answers->end()) return found->second;
    KSRef<KSString> completed = completeURL(KSString::stringWithCharacters(url).get(), baseURL);
    if (remembered->count >= kMaxRemembered) {
        remembered->withoutBase.clear();
        remembered->byBase.clear();
        remembered->count = 0;
        answers = &answersFor();
    }
    answers->emplace(url, completed);
    ++remembered->count;
    return completed;
}

KSRef<KSString> PVHTMLAttributedElement::completeURL(const KSString* url, const KSString* baseURL) {
    KSRef<PVURL> value = PVURL::urlWithString(url);
    // Without a base there is nothing to complete against; the URL stays as written.
    if (!baseURL) return value->stringValue();
    KSRef<PVURL> base = PVURL::urlWithString(baseURL);
    return value->completeWithBaseURL(base.get())->stringValue();
}

// ---- attributed element ----------------------------------------------------------------------------

namespace {
// The attributes the text initialisers parsed, on their way to the dictionary initialiser that
// stores them (initialisers run one at a time and do not nest).
thread_local const std::u16string* pendingStoredText = nullptr;
}  // namespace

void PVHTMLAttributedElement::initWithNameAttributeStringContentElements(const KSString* name,
                                                                         const KSString* attributeString,
                                                                         const KSArray* contentElements) {
    std::u16string_view text = attributeString ? attributeString->view() : std::u16string_view();
    _initWithAttributeText(name, attributeString ? &text : nullptr, false, PVHTMLReferences::Latin1, contentElements);
}

void PVHTMLAttributedElement::_initWithNameAttributeCharactersContentElements(
    const KSString* name, const std::u16string_view* attributeText, const KSArray* contentElements) {
    _initWithAttributeText(name, attributeText, false, PVHTMLReferences::Latin1, contentElements);
}

void PVHTMLAttributedElement::_initFromTemplate(const KSString* name, const std::u16string_view* attributeText,
                                                const KSArray* contentElements, PVHTMLReferences references) {
    _initWithAttributeText(name, attributeText, true, references, contentElements);
}

void PVHTMLAttributedElement::_initWithAttributeText(const KSString* name, const std::u16string_view* attributeText,
                                                     bool unescape, PVHTMLReferences references,
                                                     const KSArray* contentElements) {
    // Straight from the text to the stored form, without a dictionary in between: a later
    // attribute of the same (lower-cased) name replaces an earlier one in its place.
    std::vector<std::pair<KSRef<KSString>, std::u16string>> pairs;
    if (attributeText)
        forEachAttributeInText(*attributeText, unescape, references, [&](std::u16string_view name, std::u16string_view value) {
            KSRef<KSString> key = _PVHTMLLowercaseAttributeName(name);
            for (auto& pair : pairs)
                if (pair.first->view() == key->view()) {
                    pair.second.assign(value);
                    return;
                }
            pairs.emplace_back(std::move(key), std::u16string(value));
        });
    std::u16string encoded;
    for (const auto& [key, value] : pairs) encodePair(encoded, key->view(), value);
    // Handed over only for this call: a subclass initialiser that raises before it reaches ours
    // must not leave it for the next element.
    struct Handover {
        explicit Handover(const std::u16string* text) { pendingStoredText = text; }
        ~Handover() { pendingStoredText = nullptr; }
    } handover(pairs.empty() ? nullptr : &encoded);
    initWithNameAttributeDictionaryContentElements(name, nullptr, contentElements);
}

void PVHTMLAttributedElement::initWithNameAttributeDictionaryContentElements(const KSString*,
                                                                             const KSDictionary* attributes,
                                                                             const KSArray* contentElements) {
    const std::u16string* fromText = std::exchange(pendingStoredText, nullptr);
    _PVHTMLInitGuard("PVHTMLAttributedElement", [&] {
        if (contentElements)
            KSException::raise(KSInvalidArgumentException,
                               "PVHTMLAttributedElement: non-nil contentElements in initialization.");
        if (fromText) {
            stored_ = _PVHTMLText(*fromText);
        } else if (attributes && attributes->count()) {
            std::u16string encoded;
            attributes->forEach([&](const KSObject* key, const KSObject* value) {
                encodePair(encoded, _PVHTMLAttributeText(key)->view(), _PVHTMLAttributeText(value)->view());
            });
            stored_ = _PVHTMLText(std::u16string_view(encoded));
        } else {
            stored_ = _PVHTMLText();
        }
        hasURLAttribute_ = false;
        for (std::string_view url : _urlAttributes())
            if (_hasAttribute(url)) hasURLAttribute_ = true;
        // Elements never change: where the attributes written depend on nothing the request
        // brings, they are made into HTML once, here.
        html_ = _PVHTMLText();
        fixedHTML_ = walksInline() && _attributesDependOnBaseURLOnly() && !hasURLAttribute_;
        if (fixedHTML_)
            html_ = _PVHTMLText(
                htmlForAttributeDictionary(attributeDictionaryWithResponseInContext(nullptr, nullptr).get(), nullptr)
                    .get());
    });
}

KSRef<KSDictionary> PVHTMLAttributedElement::attributeDictionary() const { return _mutableAttributes(); }

KSRef<KSMutableDictionary> PVHTMLAttributedElement::_mutableAttributes() const {
    auto dictionary = KSMutableDictionary::dictionary();
    forEachStoredAttribute(stored_, [&](std::u16string_view name, std::u16string_view value) {
        dictionary->setObjectForKey(valueString(value), _PVHTMLLowercaseAttributeName(name).get());
    });
    return dictionary;
}

bool PVHTMLAttributedElement::_hasAttribute(std::string_view name) const {
    bool found = false;
    forEachStoredAttribute(stored_, [&](std::u16string_view key, std::u16string_view) {
        if (sameName(key, name)) found = true;
    });
    return found;
}

KSRef<KSString> PVHTMLAttributedElement::attributeString() const {
    return stringForAttributeDictionary(_mutableAttributes().get());
}

KSRef<KSMutableDictionary> PVHTMLAttributedElement::_copyWithCompletedURLs(PVContext* context, bool always) const {
    if (!always && !hasURLAttribute_) return nullptr;
    KSRef<KSMutableDictionary> copy = _mutableAttributes();
    KSRef<KSString> base = context ? context->componentBaseURL() : nullptr;
    for (std::string_view name : _urlAttributes()) {
        KSObject* value = copy->objectForKey(name);
        if (!value) continue;
        copy->setObjectForKey(urlByCompletingURLWithBaseURL(_PVHTMLAttributeText(value).get(), base.get()), name);
    }
    return copy;
}

KSRef<KSDictionary> PVHTMLAttributedElement::attributeDictionaryWithResponseInContext(PVResponse*,
                                                                                     PVContext* context) const {
    if (KSRef<KSMutableDictionary> copy = _copyWithCompletedURLs(context, false)) return copy;
    return _mutableAttributes();
}

void PVHTMLAttributedElement::_generateBegin(_PVHTMLWriter& out, PVContext* context) {
    KSRef<KSString> name = elementName();
    std::u16string_view tag = name ? name->view() : std::u16string_view();
    if (!out.escapes()) {
        // Not an HTML page: the text form, as content text is written there.
        KSRef<KSString> text =
            stringForAttributeDictionary(attributeDictionaryWithResponseInContext(out.response(), context).get());
        // Without a content type at all this raises, as content text does.
        _appendStartTag(out, tag, text.get(), out.hasContentType());
        return;
    }
    // "<tag>", or "<tag attributes>" when there are any.
    auto writeStartTag = [&](const auto* attributes) {
        out.html(u"<");
        out.html(tag);
        if (attributes) {
            out.html(u" ");
            out.html(*attributes);
        }
        out.html(u">");
    };
    if (hasURLAttribute_ && walksInline() && _attributesDependOnBaseURLOnly() && _writesStoredAttributesOnly()) {
        // Shared elements are not written during a request, so HTML that depends on the base
        // URL is made for each generation: straight from the stored attributes, the URLs
        // completed, without a dictionary in between.
        KSRef<KSString> base = context ? context->componentBaseURL() : nullptr;
        std::u16string stored = stored_.chars();
        std::vector<AttributePair> pairs;
        std::vector<KSRef<KSString>> completed;
        forEachStoredAttributeIn(stored, [&](std::u16string_view name, std::u16string_view value) {
            for (std::string_view url : _urlAttributes())
                if (sameName(name, url)) {
                    if (!isCompleteReference(value)) {
                        completed.push_back(completedURL(value, base.get()));
                        value = completed.back()->view();
                    }
                    break;
                }
            pairs.push_back({name, value});
        });
        std::u16string html;
        appendAttributes(html, pairs, true, nullptr);
        if (!out.canWrite(html)) {
            html.clear();
            appendAttributes(html, pairs, true, &out);
        }
        writeStartTag(pairs.empty() ? nullptr : &html);
        return;
    }
    const _PVHTMLText* html = &html_;
    _PVHTMLText made;
    if (!fixedHTML_) {
        made = _PVHTMLText(
            htmlForAttributeDictionary(attributeDictionaryWithResponseInContext(out.response(), context).get(), nullptr)
                .get());
        html = &made;
    }
    if (*html && !out.canWrite(*html)) {
        made = _PVHTMLText(
            htmlForAttributeDictionary(attributeDictionaryWithResponseInContext(out.response(), context).get(), &out)
                .get());
        html = &made;
    }
    writeStartTag(*html ? html : nullptr);
}

// ---- containers --------------------------------------------------------------------------------------

void PVHTMLAttributedContainer::initWithNameAttributeDictionaryContentElements(const KSString* name,
                                                                               const KSDictionary* attributes,
                                                                               const KSArray* contentElements) {
    _PVHTMLInitGuard("PVHTMLContainer", [&] {
        PVHTMLAttributedElement::initWithNameAttributeDictionaryContentElements(name, attributes, nullptr);
        children_ = contentElements && contentElements->count() ? _PVHTMLImmutableArray(contentElements)
                                                                : _PVHTMLEmptyArray();
    });
}

void PVHTMLGenericElement::initWithNameAttributeDictionaryContentElements(const KSString* name,
                                                                          const KSDictionary* attributes,
                                                                          const KSArray* contentElements) {
    _PVHTMLInitGuard("PVHTMLGenericElement", [&] {
        if (!name)
            KSException::raise(KSGenericException, "nil element name for PVHTMLGenericElement initialization");
        PVHTMLAttributedElement::initWithNameAttributeDictionaryContentElements(name, attributes, contentElements);
        name_ = _PVHTMLImmutableString(name);
    });
}

void PVHTMLGenericContainer::initWithNameAttributeDictionaryContentElements(const KSString* name,
                                                                            const KSDictionary* attributes,
                                                                            const KSArray* contentElements) {
    _PVHTMLInitGuard("PVHTMLGenericContainer", [&] {
        if (!name)
            KSException::raise(KSGenericException, "nil element name for PVHTMLGenericContainer initialization");
        PVHTMLAttributedContainer::initWithNameAttributeDictionaryContentElements(name, attributes,
                                                                                  contentElements);
        name_ = _PVHTMLImmutableString(name);
    });
}

KSRef<KSString> PVHTMLGroup::elementName() const {
    static const KSRef<KSString>* name = new KSRef<KSString>(KSStr("plover"));
    return *name;
}
