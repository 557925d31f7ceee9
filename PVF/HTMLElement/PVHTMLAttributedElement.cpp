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


void appendUppercase(std::u16string& out, std::u16string_view name) {
    bool ascii = true;
    for (char16_t c : name)
        if (c >= 0x80) ascii = false;
    if (!ascii) {
        out.append(KSString::stringWithCharacters(name)->uppercaseString()->view());
        return;
    }
    for (char16_t c : name) out.push_back((c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c);
}

bool needsQuotes(std::u16string_view value) {
    if (value.size() >= 1 && value.front() == u'"' && value.back() == u'"') return false;
    for (char16_t c : value)
        if (c == u',' || c == u' ' || c == u'/' || c == u':' || c == u'#' || c == u'%') return true;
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

KSRef<KSDictionary> PVHTMLAttributedElement::attributeDictionaryForCharacters(std::u16string_view text) {
    KSRef<KSMutableDictionary> result;
    auto record = [&](std::u16string_view name, KSRef<KSString> value) {
        if (!result) result = KSMutableDictionary::dictionary();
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
    attributes->forEach([&](const KSObject* key, const KSObject* value) {
        KSRef<KSString> name = _PVHTMLAttributeText(key);
        KSRef<KSString> text = _PVHTMLAttributeText(value);
        out.push_back(u' ');
        appendUppercase(out, name->view());
        std::u16string_view v = text->view();
        if (v.empty()) return;
        out.push_back(u'=');
        if (needsQuotes(v)) {
            out.push_back(u'"');
            out.append(v);
            out.push_back(u'"');
        } else {
            out.append(v);
        }
    });
    return KSMake<KSString>(std::move(out));
}

KSRef<KSString> PVHTMLAttributedElement::urlByCompletingURLWithBaseURL(const KSString* url, const KSString* baseURL) {
    if (!url) return nullptr;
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

KSRef<KSString> PVHTMLAttributedElement::attributeTextForResponse(PVResponse* response, PVContext* context) const {
    KSRef<KSDictionary> attributes = attributeDictionaryWithResponseInContext(response, context);
    if (attributes.get() == attributes_.get()) return attributeString();
    return stringForAttributeDictionary(attributes.get());
}

void PVHTMLAttributedElement::_generateBegin(_PVHTMLWriter& out, PVContext* context) {
    KSRef<KSString> name = elementName();
    std::u16string_view tag = name ? name->view() : std::u16string_view();
    if (!walksInline() || !_attributesDependOnBaseURLOnly()) {
        KSRef<KSString> text = attributeTextForResponse(out.response(), context);
        _appendStartTag(out, tag, text.get());
        return;
    }
    // The classes of this family write what the stored attributes and the base URL give, and
    // elements never change: the text is made once per base URL.
    KSRef<KSString> base = context ? context->componentBaseURL() : nullptr;
    bool sameBase = generatedBase_.get() == base.get() ||
                    (generatedBase_ && base && generatedBase_->view() == base->view());
    if (!generatedTextReady_ || !sameBase) {
        generatedText_ = attributeTextForResponse(out.response(), context);
        generatedBase_ = base;
        generatedTextReady_ = true;
    }
    _appendStartTag(out, tag, generatedText_.get());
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
