#include "PVF/HTMLElement/PVHTMLAttributedElement.h"

#include <string>
#include <unordered_map>

#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLElement/PVHTMLElementInternal.h"
#include "PVF/HTMLElement/PVHTMLTagName.h"
#include "PVF/HTMLElement/PVURL.h"

KS_DEFINE_CLASS(PVHTMLAttributedElement)
KS_DEFINE_CLASS(PVHTMLAttributedContainer)
KS_DEFINE_CLASS(PVHTMLGenericElement)
KS_DEFINE_CLASS(PVHTMLGenericContainer)
KS_DEFINE_CLASS(PVHTMLGroup)

namespace {

bool isAttributeSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

const KSRef<KSDictionary>& emptyDictionary() {
    static const KSRef<KSDictionary>* empty = new KSRef<KSDictionary>(KSDictionary::dictionary());
    return *empty;
}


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

// Appends " NAME=value" for each attribute, the name upper-cased and the value quoted where it
// needs quotes, a double quote inside it as "&quot;", so that the value reads back as it is.
//
// The text form (attributeString, stringForAttributeDictionary:) stops there. The HTML form,
// which generation writes into a page, also escapes "<", "&" and ">" as content text is escaped.
// With a writer, it holds only what the response's encoding can hold: a name character whose
// upper case cannot be written stays as it was, one that cannot be written at all is left out
// (and a name left empty drops its attribute), and a value character becomes a numeric
// character reference.
void appendAttributes(std::u16string& out, const KSDictionary* attributes, bool html, const _PVHTMLWriter* writer) {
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
    attributes->forEach([&](const KSObject* key, const KSObject* value) {
        KSRef<KSString> nameText = _PVHTMLAttributeText(key);
        KSRef<KSString> valueText = _PVHTMLAttributeText(value);
        std::u16string_view raw = nameText->view();
        std::u16string name = uppercased(raw);
        if (writer && !writer->canWrite(name)) {
            std::u16string kept;
            for (size_t i = 0; i < name.size(); ++i) {
                if (writer->canWrite(name[i]))
                    kept.push_back(name[i]);
                else if (name.size() == raw.size() && writer->canWrite(raw[i]))
                    kept.push_back(raw[i]);
            }
            if (kept.empty()) return;
            name = std::move(kept);
        }
        out.push_back(u' ');
        for (char16_t c : name)
            if (!escaped(c, false)) out.push_back(c);
        std::u16string_view v = valueText->view();
        if (v.empty()) return;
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
    });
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
    if (const KSString* s = KSString::asString(value)) return KSRef<KSString>(const_cast<KSString*>(s));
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
    std::u16string scratch;
    auto record = [&](std::u16string_view name, KSRef<KSString> value) {
        if (!result) result = KSMutableDictionary::dictionary();
        if (unescape) {
            if (value->view().find(u'&') != std::u16string_view::npos)
                value = valueString(_PVHTMLUnescapeInto(scratch, value->view(), references, true));
            name = _PVHTMLUnescapeInto(scratch, name, references, true);
        }
        KSRef<KSString> key = _PVHTMLLowercaseAttributeName(name);
        result->setObjectForKey(std::move(value), key.get());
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
            record(name, emptyString());
            break;
        }
        if (text[i] != u'=') {
            record(name, emptyString());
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
        record(name, valueString(value));
    }
    return result;
}

KSRef<KSString> PVHTMLAttributedElement::stringForAttributeDictionary(const KSDictionary* attributes) {
    if (!attributes || attributes->count() == 0) return nullptr;
    std::u16string out;
    appendAttributes(out, attributes, false, nullptr);
    return KSMake<KSString>(std::move(out));
}

KSRef<KSString> PVHTMLAttributedElement::htmlForAttributeDictionary(const KSDictionary* attributes,
                                                                   const _PVHTMLWriter* writer) {
    if (!attributes || attributes->count() == 0) return nullptr;
    std::u16string out;
    appendAttributes(out, attributes, true, writer);
    return KSMake<KSString>(std::move(out));
}

KSRef<KSString> PVHTMLAttributedElement::urlByCompletingURLWithBaseURL(const KSString* url, const KSString* baseURL) {
    if (!url) return nullptr;
    if (isCompleteReference(url->view())) return _PVHTMLImmutableString(url);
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
    if (auto found = answers->find(url->view()); found != answers->end()) return found->second;
    KSRef<KSString> completed = completeURL(url, baseURL);
    if (remembered->count >= kMaxRemembered) {
        remembered->withoutBase.clear();
        remembered->byBase.clear();
        remembered->count = 0;
        answers = &answersFor();
    }
    answers->emplace(url->view(), completed);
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

void PVHTMLAttributedElement::initWithNameAttributeStringContentElements(const KSString* name,
                                                                         const KSString* attributeString,
                                                                         const KSArray* contentElements) {
    KSRef<KSDictionary> attributes = attributeDictionaryForString(attributeString);
    adoptAttributes_ = true;
    initWithNameAttributeDictionaryContentElements(name, attributes.get(), contentElements);
}

void PVHTMLAttributedElement::_initWithNameAttributeCharactersContentElements(
    const KSString* name, const std::u16string_view* attributeText, const KSArray* contentElements) {
    KSRef<KSDictionary> attributes = attributeText ? attributeDictionaryForCharacters(*attributeText) : nullptr;
    adoptAttributes_ = true;
    initWithNameAttributeDictionaryContentElements(name, attributes.get(), contentElements);
}

void PVHTMLAttributedElement::_initFromTemplate(const KSString* name, const std::u16string_view* attributeText,
                                                const KSArray* contentElements, PVHTMLReferences references) {
    KSRef<KSDictionary> attributes =
        attributeText ? attributeDictionaryForCharacters(*attributeText, true, references) : nullptr;
    adoptAttributes_ = true;
    initWithNameAttributeDictionaryContentElements(name, attributes.get(), contentElements);
}

void PVHTMLAttributedElement::initWithNameAttributeDictionaryContentElements(const KSString*,
                                                                             const KSDictionary* attributes,
                                                                             const KSArray* contentElements) {
    bool adopt = adoptAttributes_;
    adoptAttributes_ = false;
    _PVHTMLInitGuard("PVHTMLAttributedElement", [&] {
        if (contentElements)
            KSException::raise(KSInvalidArgumentException,
                               "PVHTMLAttributedElement: non-nil contentElements in initialization.");
        if (!attributes || attributes->count() == 0)
            attributes_ = emptyDictionary();
        else if (adopt)
            attributes_ = KSRef<KSDictionary>(const_cast<KSDictionary*>(attributes));
        else
            attributes_ = ks_cast<KSDictionary>(attributes->copy());
        attributeText_ = nullptr;
        attributeTextReady_ = false;
    });
}

const KSString* PVHTMLAttributedElement::storedAttributeText() const {
    if (!attributeTextReady_) {
        attributeText_ = stringForAttributeDictionary(attributes_.get());
        attributeTextReady_ = true;
    }
    return attributeText_.get();
}

KSRef<KSString> PVHTMLAttributedElement::attributeString() const {
    return KSRef<KSString>(const_cast<KSString*>(storedAttributeText()));
}

KSRef<KSMutableDictionary> PVHTMLAttributedElement::_copyWithCompletedURLs(PVContext* context, bool always) const {
    KSRef<KSMutableDictionary> copy;
    if (always) copy = attributes_->mutableCopy();
    for (std::string_view name : _urlAttributes()) {
        KSObject* value = attributes_->objectForKey(name);
        if (!value) continue;
        if (!copy) copy = attributes_->mutableCopy();
        KSRef<KSString> base = context ? context->componentBaseURL() : nullptr;
        copy->setObjectForKey(urlByCompletingURLWithBaseURL(_PVHTMLAttributeText(value).get(), base.get()), name);
    }
    return copy;
}

KSRef<KSDictionary> PVHTMLAttributedElement::attributeDictionaryWithResponseInContext(PVResponse*,
                                                                                     PVContext* context) const {
    if (KSRef<KSMutableDictionary> copy = _copyWithCompletedURLs(context, false)) return copy;
    return attributes_;
}

void PVHTMLAttributedElement::_generateBegin(_PVHTMLWriter& out, PVContext* context) {
    KSRef<KSString> name = elementName();
    std::u16string_view tag = name ? name->view() : std::u16string_view();
    if (!out.escapes()) {
        // Not an HTML page: the text form, as content text is written there.
        KSRef<KSDictionary> attributes = attributeDictionaryWithResponseInContext(out.response(), context);
        KSRef<KSString> text = attributes.get() == attributes_.get() ? attributeString()
                                                                      : stringForAttributeDictionary(attributes.get());
        // Without a content type at all this raises, as content text does.
        _appendStartTag(out, tag, text.get(), out.hasContentType());
        return;
    }
    KSRef<KSString> html;
    if (walksInline() && _attributesDependOnBaseURLOnly()) {
        // The classes of this family write what the stored attributes and the base URL give, and
        // elements never change: the text is made once per base URL.
        KSRef<KSString> base = context ? context->componentBaseURL() : nullptr;
        bool sameBase = generatedBase_.get() == base.get() ||
                        (generatedBase_ && base && generatedBase_->view() == base->view());
        if (!generatedTextReady_ || !sameBase) {
            generatedText_ = htmlForAttributeDictionary(
                attributeDictionaryWithResponseInContext(out.response(), context).get(), nullptr);
            generatedBase_ = base;
            generatedTextReady_ = true;
        }
        html = generatedText_;
    } else {
        html = htmlForAttributeDictionary(attributeDictionaryWithResponseInContext(out.response(), context).get(),
                                          nullptr);
    }
    if (html && !out.canWrite(html->view()))
        html = htmlForAttributeDictionary(attributeDictionaryWithResponseInContext(out.response(), context).get(),
                                          &out);
    _appendStartTag(out, tag, html.get(), true);
}

// ---- containers --------------------------------------------------------------------------------------

PVHTMLAttributedContainer::~PVHTMLAttributedContainer() { _PVHTMLReleaseChildren(children_); }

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
