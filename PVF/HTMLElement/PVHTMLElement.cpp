/*
 * Maps tag names to element classes, builds elements through that map, reads template bytes into
 * text, and generates or walks static element trees. The map is built lazily on first use. Its
 * generation counter lets each tag cache its looked-up class until setElementClassForName changes
 * the map. Generation and both request passes run as one loop over an explicit stack of frames.
 * Each child index is pushed as an element-identifier component before the child is handled and
 * popped after it. _PVHTMLWriter caches the response's content type, encoding and content buffer,
 * so that bytes for 8-bit encodings can be appended straight into the content.
 */
#include "PVF/HTMLElement/PVHTMLElement.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLElement/PVHTMLAttributedElement.h"
#include "PVF/HTMLElement/PVHTMLElementClasses.h"
#include "PVF/HTMLElement/PVHTMLElementInternal.h"
#include "PVF/HTMLElement/PVHTMLParser.h"
#include "PVF/HTMLElement/PVHTMLString.h"
#include "PVF/HTMLElement/PVHTMLTagName.h"
#include "PVF/HTMLElement/PVHTMLText.h"
#include "foundation/KSData.h"
#include "foundation/KSEncoding.h"

KS_DEFINE_CLASS(PVHTMLElement)

const char* const PVHTMLTemplateException = "PVHTMLTemplateException";

// ---- tag-to-class map --------------------------------------------------------------------------

namespace {

// One row of the shipped map: a lower-case tag in UTF-16 and the runtime name of its class.
struct ClassEntry {
    const char16_t* tag;
    const char* className;
};

// The tag-to-class map as shipped: lower-case tag name to the name of its element class.
// Tags in none of these rows have no class; the parser makes unknown elements for them.
const ClassEntry kClassMap[] = {
    {u"a", "PVHTMLAnchor"}, {u"applet", "PVHTMLApplet"}, {u"area", "PVHTMLArea"}, {u"body", "PVHTMLBody"},
    {u"fig", "PVHTMLFigure"}, {u"form", "PVHTMLForm"}, {u"h1", "PVHTMLHeading1"}, {u"h2", "PVHTMLHeading2"},
    {u"h3", "PVHTMLHeading3"}, {u"h4", "PVHTMLHeading4"}, {u"h5", "PVHTMLHeading5"}, {u"h6", "PVHTMLHeading6"},
    {u"li", "PVHTMLListItem"}, {u"note", "PVHTMLNote"}, {u"script", "PVHTMLScript"}, {u"select", "PVHTMLSelect"},
    {u"ul", "PVHTMLUnorderedList"}, {u"bgsound", "PVHTMLBackgroundSound"}, {u"base", "PVHTMLBase"},
    {u"embed", "PVHTMLEmbed"}, {u"frame", "PVHTMLFrame"}, {u"hr", "PVHTMLHorizontalRuler"}, {u"img", "PVHTMLImage"},
    {u"input", "PVHTMLInput"}, {u"isindex", "PVHTMLIsIndex"}, {u"link", "PVHTMLLink"}, {u"overlay", "PVHTMLOverlay"},
    {u"!--", "PVHTMLComment"}, {u"!doctype", "PVHTMLDoctype"}, {u"plover", "PVHTMLGroup"},
    // generic containers
    {u"title", "PVHTMLGenericContainer"}, {u"p", "PVHTMLGenericContainer"}, {u"address", "PVHTMLGenericContainer"},
    {u"xmp", "PVHTMLGenericContainer"}, {u"ol", "PVHTMLGenericContainer"}, {u"dl", "PVHTMLGenericContainer"},
    {u"dt", "PVHTMLGenericContainer"}, {u"dd", "PVHTMLGenericContainer"}, {u"pre", "PVHTMLGenericContainer"},
    {u"plaintext", "PVHTMLGenericContainer"}, {u"listing", "PVHTMLGenericContainer"},
    {u"menu", "PVHTMLGenericContainer"}, {u"dir", "PVHTMLGenericContainer"}, {u"tt", "PVHTMLGenericContainer"},
    {u"b", "PVHTMLGenericContainer"}, {u"i", "PVHTMLGenericContainer"}, {u"em", "PVHTMLGenericContainer"},
    {u"strong", "PVHTMLGenericContainer"}, {u"code", "PVHTMLGenericContainer"}, {u"samp", "PVHTMLGenericContainer"},
    {u"kbd", "PVHTMLGenericContainer"}, {u"var", "PVHTMLGenericContainer"}, {u"cite", "PVHTMLGenericContainer"},
    {u"blockquote", "PVHTMLGenericContainer"}, {u"strike", "PVHTMLGenericContainer"},
    {u"option", "PVHTMLGenericContainer"}, {u"textarea", "PVHTMLGenericContainer"},
    {u"table", "PVHTMLGenericContainer"}, {u"caption", "PVHTMLGenericContainer"}, {u"th", "PVHTMLGenericContainer"},
    {u"tr", "PVHTMLGenericContainer"}, {u"td", "PVHTMLGenericContainer"}, {u"head", "PVHTMLGenericContainer"},
    {u"u", "PVHTMLGenericContainer"}, {u"center", "PVHTMLGenericContainer"}, {u"html", "PVHTMLGenericContainer"},
    {u"style", "PVHTMLGenericContainer"}, {u"div", "PVHTMLGenericContainer"}, {u"dfn", "PVHTMLGenericContainer"},
    {u"q", "PVHTMLGenericContainer"}, {u"lang", "PVHTMLGenericContainer"}, {u"au", "PVHTMLGenericContainer"},
    {u"person", "PVHTMLGenericContainer"}, {u"acronym", "PVHTMLGenericContainer"},
    {u"abrev", "PVHTMLGenericContainer"}, {u"ins", "PVHTMLGenericContainer"}, {u"del", "PVHTMLGenericContainer"},
    {u"s", "PVHTMLGenericContainer"}, {u"lh", "PVHTMLGenericContainer"}, {u"credit", "PVHTMLGenericContainer"},
    {u"math", "PVHTMLGenericContainer"}, {u"thead", "PVHTMLGenericContainer"}, {u"tbody", "PVHTMLGenericContainer"},
    {u"fn", "PVHTMLGenericContainer"}, {u"bq", "PVHTMLGenericContainer"}, {u"font", "PVHTMLGenericContainer"},
    {u"basefont", "PVHTMLGenericContainer"}, {u"nobr", "PVHTMLGenericContainer"}, {u"map", "PVHTMLGenericContainer"},
    {u"frameset", "PVHTMLGenericContainer"}, {u"noframes", "PVHTMLGenericContainer"},
    {u"big", "PVHTMLGenericContainer"}, {u"small", "PVHTMLGenericContainer"}, {u"sub", "PVHTMLGenericContainer"},
    {u"sup", "PVHTMLGenericContainer"}, {u"marquee", "PVHTMLGenericContainer"},
    // generic elements
    {u"br", "PVHTMLGenericElement"}, {u"meta", "PVHTMLGenericElement"}, {u"range", "PVHTMLGenericElement"},
    {u"banner", "PVHTMLGenericElement"}, {u"tab", "PVHTMLGenericElement"}, {u"col", "PVHTMLGenericElement"},
    {u"wbr", "PVHTMLGenericElement"}, {u"param", "PVHTMLGenericElement"},
};

// is_transparent, together with std::equal_to<> in the map, lets find() take a std::u16string_view
// directly, so a lookup builds no std::u16string key.
struct U16Hash {
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const noexcept { return std::hash<std::u16string_view>()(s); }
};

// Process-wide tag-to-class table; entries are only ever added or overwritten, never removed.
struct ClassMap {
    std::unordered_map<std::u16string, KSClass*, U16Hash, std::equal_to<>> classes;
    // Bumped by every change, so per-tag caches of the class know when to look again.
    uint32_t generation = 1;
};

// Built once and never freed: PVHTMLElementIDComponentCacheSize strings "0", "1", ... so common
// child indices need no new string per walk step.
KSRef<KSString>* numberCache() {
    static KSRef<KSString>* cache = [] {
        auto* numbers = new KSRef<KSString>[PVHTMLElementIDComponentCacheSize];
        for (size_t i = 0; i < PVHTMLElementIDComponentCacheSize; ++i) numbers[i] = KSStr(std::to_string(i));
        return numbers;
    }();
    return cache;
}

// Runs once from classMap(): registers the element classes with the runtime, then resolves every
// row by name, so a misspelt class name fails at first use of the map rather than at some later
// lookup.
ClassMap* buildClassMap() {
    PVRegisterHTMLElementClasses();
    auto* map = new ClassMap();
    for (const ClassEntry& entry : kClassMap) {
        KSClass* cls = KSClassFromString(entry.className);
        // The half-filled map is deleted before raising; since the static in classMap() was never
        // set, the next call tries the whole build again.
        if (!cls) {
            delete map;
            KSException::raise(KSInvalidArgumentException, "Cannot find class named %@ in runtime.",
                               KSStr(entry.className));
        }
        // Assigning with [] means a later row for the same tag replaces an earlier one.
        map->classes[entry.tag] = cls;
    }
    // Text runs are looked up under "pvstring", the same key that a null name stands for in the
    // lookups below.
    map->classes[u"pvstring"] = PVHTMLString::staticClass();
    // Warms the number cache here so that its first construction happens alongside the map rather
    // than in the middle of a walk.
    numberCache();
    return map;
}

// Function-local static, so the map is built on first call and the C++ runtime guards that
// initialisation against concurrent first calls.
ClassMap& classMap() {
    static ClassMap* map = buildClassMap();
    return *map;
}

// Only used to name the message in doesNotRecognizeSelector when a child of a static element
// cannot generate.
const KSSelector& generateSelector() {
    static const KSSelector sel = KSSelectorFromString("generateResponse:inContext:");
    return sel;
}

}  // namespace

// Example: index 7 returns the cached "7"; index 25 is past the 20 cached entries and returns a
// newly made "25".
KSRef<KSString> _PVGetElementIDComponent(size_t index) {
    if (index < PVHTMLElementIDComponentCacheSize) return numberCache()[index];
    return KSStr(std::to_string(index));
}

// Caches the result on the tag itself, including a miss (null), and does the hash lookup again
// only when the map's generation has moved on since the tag last looked.
KSClass* _PVHTMLClassForTag(const _PVHTMLTagName* tag) {
    ClassMap& map = classMap();
    if (tag->classGeneration != map.generation) {
        auto it = map.classes.find(tag->view());
        tag->elementClass = it == map.classes.end() ? nullptr : it->second;
        tag->classGeneration = map.generation;
    }
    return tag->elementClass;
}

// Replaces any class already held for the key, then bumps the generation so every tag's cached
// class is looked up afresh on its next use.
void PVHTMLElement::setElementClassForName(KSClass* cls, const KSString* name) {
    // A null name registers under "pvstring", the key that text runs are made from.
    std::u16string key = name ? name->chars() : std::u16string(u"pvstring");
    if (!cls)
        KSException::raise(KSInvalidArgumentException, "Cannot register nil class for element name %@",
                           KSStr(std::u16string_view(key)));
    ClassMap& map = classMap();
    map.classes[key] = cls;
    ++map.generation;
}

// Unlike _PVHTMLClassForTag this caches nothing: each call hashes the name again.
KSClass* PVHTMLElement::_elementClassForName(const KSString* name) {
    return _elementClassForName(name ? name->view() : std::u16string_view(u"pvstring"));
}

KSClass* PVHTMLElement::_elementClassForName(std::u16string_view name) {
    ClassMap& map = classMap();
    auto it = map.classes.find(name);
    return it == map.classes.end() ? nullptr : it->second;
}

// A name with no entry in the map yields null instead of raising; the element itself is made by
// the class-specific factory below.
KSRef<PVHTMLElement> PVHTMLElement::elementWithNameAttributeStringContentElements(const KSString* name,
                                                                                 const KSString* attributeString,
                                                                                 const KSArray* contentElements) {
    KSClass* cls = _elementClassForName(name);
    if (!cls) return nullptr;
    return elementOfClassWithNameAttributeStringContentElements(cls, name, attributeString, contentElements);
}

KSRef<PVHTMLElement> PVHTMLElement::elementWithNameAttributeDictionaryContentElements(const KSString* name,
                                                                                     const KSDictionary* attributes,
                                                                                     const KSArray* contentElements) {
    KSClass* cls = _elementClassForName(name);
    if (!cls) return nullptr;
    return elementOfClassWithNameAttributeDictionaryContentElements(cls, name, attributes, contentElements);
}

namespace {
}  // namespace

// Raises KSInvalidArgumentException when the class makes something that is not a PVHTMLElement, so
// callers never see a null result from here.
KSRef<PVHTMLElement> _PVHTMLMakeInstance(KSClass* cls) {
    KSRef<PVHTMLElement> element = ks_cast<PVHTMLElement>(cls->createInstance());
    if (!element) KSException::raise(KSInvalidArgumentException, "Class %@ cannot make HTML elements", cls);
    return element;
}

KSRef<PVHTMLElement> PVHTMLElement::elementOfClassWithNameAttributeStringContentElements(
    KSClass* cls, const KSString* name, const KSString* attributeString, const KSArray* contentElements) {
    // A null class, or PVHTMLElement itself, falls back to the map lookup by name; for example a
    // request for class PVHTMLElement with name "a" yields whatever class the map holds for "a".
    if (!cls || cls == PVHTMLElement::staticClass())
        return elementWithNameAttributeStringContentElements(name, attributeString, contentElements);
    KSRef<PVHTMLElement> element = _PVHTMLMakeInstance(cls);
    element->initWithNameAttributeStringContentElements(name, attributeString, contentElements);
    return element;
}

KSRef<PVHTMLElement> PVHTMLElement::elementOfClassWithNameAttributeDictionaryContentElements(
    KSClass* cls, const KSString* name, const KSDictionary* attributes, const KSArray* contentElements) {
    // Same fallback as the string form, handing the attributes on as a dictionary.
    if (!cls || cls == PVHTMLElement::staticClass())
        return elementWithNameAttributeDictionaryContentElements(name, attributes, contentElements);
    KSRef<PVHTMLElement> element = _PVHTMLMakeInstance(cls);
    element->initWithNameAttributeDictionaryContentElements(name, attributes, contentElements);
    return element;
}

KSRef<PVHTMLElement> PVHTMLElement::elementWithHTMLString(const KSString* html, PVHTMLReferences references) {
    return PVHTMLParser::elementWithHTMLString(html, references);
}

// Null data, or bytes that do not decode in the given encoding, give null; the parse uses the
// default Latin1 reference table.
KSRef<PVHTMLElement> PVHTMLElement::elementWithHTMLDataEncoding(const KSData* data, KSStringEncoding encoding) {
    if (!data) return nullptr;
    KSRef<KSString> text = KSString::stringWithData(data, encoding);
    if (!text) return nullptr;
    return elementWithHTMLString(text.get());
}

// Order matters: a byte order mark wins first, then strict UTF-8, and only bytes failing both are
// read one byte per character; for example "caf\xE9" is not valid UTF-8 and becomes "café" through
// the 8-bit path.
KSRef<KSString> PVHTMLElement::sourceTextWithBytes(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return KSString::stringWithUTF8(bytes.substr(3));
    if (std::optional<std::u16string> utf8 = KSUTF8ToUTF16Strict(bytes)) return KSMake<KSString>(std::move(*utf8));
    return KSString::stringWith8Bit(bytes);
}

// A null path and an unreadable file both give null; an empty file still goes through the decoding
// and yields text.
KSRef<KSString> PVHTMLElement::sourceTextOfFile(const KSString* path) {
    std::string bytes;
    if (!path || !KSReadFileContents(path->UTF8String(), bytes)) return nullptr;
    return sourceTextWithBytes(bytes);
}

// ---- initialisers and accessors ------------------------------------------------------------------

void PVHTMLElement::initWithNameAttributeStringContentElements(const KSString*, const KSString*, const KSArray*) {}

void PVHTMLElement::initWithNameAttributeDictionaryContentElements(const KSString*, const KSDictionary*,
                                                                   const KSArray*) {}

// A KSString is made only when attribute text is present, and it is kept alive by `text` for the
// whole initialiser call.
void PVHTMLElement::_initWithNameAttributeCharactersContentElements(const KSString* name,
                                                                    const std::u16string_view* attributeText,
                                                                    const KSArray* contentElements) {
    KSRef<KSString> text = attributeText ? KSMake<KSString>(std::u16string(*attributeText)) : nullptr;
    initWithNameAttributeStringContentElements(name, text.get(), contentElements);
}

void PVHTMLElement::_initFromTemplate(const KSString* name, const std::u16string_view* attributeText,
                                      const KSArray* contentElements, PVHTMLReferences references) {
    // Holds the unescaped characters when _PVHTMLUnescapeInto needs new storage; the view in
    // `text` may point into it, so it must outlive the initialiser call below.
    std::u16string scratch;
    std::u16string_view text =
        attributeText ? _PVHTMLUnescapeInto(scratch, *attributeText, references) : std::u16string_view();
    // Attribute text that is empty, whether from the template or after unescaping, is passed on as
    // none, not as an empty string.
    _initWithNameAttributeCharactersContentElements(name, text.empty() ? nullptr : &text, contentElements);
}

KSRef<KSString> PVHTMLElement::elementName() const {
    KSException::raise(KSGenericException, "Class %@: -elementName:  %@", ksClass(),
                       KSStr("Subclass needs to implement method."));
}

KSRef<KSString> PVHTMLElement::attributeString() const {
    KSException::raise(KSGenericException, "Class %@: -attributeString %@", ksClass(),
                       KSStr("Subclass needs to implement method."));
}

KSRef<KSArray> PVHTMLElement::contentElements() const {
    KSException::raise(KSGenericException, "Class %@: -contentElements %@", ksClass(),
                       KSStr("Subclass needs to implement method."));
}

KSRef<KSDictionary> PVHTMLElement::attributeDictionary() const { return nullptr; }

// Keeps the element's own class and tag name and its current children; only the attribute text is
// replaced.
KSRef<PVHTMLElement> PVHTMLElement::elementByReplacingAttributeString(const KSString* attributeString) const {
    return elementOfClassWithNameAttributeStringContentElements(ksClass(), elementName().get(), attributeString,
                                                                contentElements().get());
}

KSRef<PVHTMLElement> PVHTMLElement::elementByReplacingAttributeDictionary(const KSDictionary* attributes) const {
    return elementOfClassWithNameAttributeDictionaryContentElements(ksClass(), elementName().get(), attributes,
                                                                    contentElements().get());
}

// Keeps the attribute string as text even for elements that also answer attributeDictionary.
KSRef<PVHTMLElement> PVHTMLElement::elementByReplacingContentElements(const KSArray* contentElements) const {
    return elementOfClassWithNameAttributeStringContentElements(ksClass(), elementName().get(),
                                                                attributeString().get(), contentElements);
}

// ---- debugging texts -------------------------------------------------------------------------------

KSRef<KSString> PVHTMLElement::description() const { return descriptionWithIndent(0); }

// Each level indents two spaces, so level 3 starts with six spaces.
KSRef<KSString> PVHTMLElement::descriptionWithIndent(unsigned level) const {
    // Debugging only: deep trees are cut off instead of recursing without bound.
    constexpr unsigned kMaxLevel = 64;
    auto out = KSMutableString::string();
    std::u16string indent(level * 2, u' ');
    out->append(indent);
    out->appendFormat("<%@", ksClass());
    KSRef<KSString> name;
    KSRef<KSString> attributes;
    KSRef<KSArray> children;
    // Accessors that raise (the abstract ones here) stop the fetch at that point; whatever was
    // fetched before it is still printed and the rest is left out.
    try {
        name = elementName();
        attributes = attributeString();
        children = contentElements();
    } catch (const KSException&) {
    }
    if (name) out->appendFormat(" %@", name);
    if (attributes) out->appendFormat(" [%@]", attributes);
    out->append(u">");
    if (children) {
        // At level 64 and deeper only the child count is printed, so a pathologically deep tree
        // cannot recurse without bound.
        if (level >= kMaxLevel) {
            out->appendFormat(" (%lu children not shown)", (unsigned long)children->count());
        } else {
            for (const auto& child : *children) {
                out->append(u'\n');
                // Children that are not HTML elements print their own description without
                // indentation.
                if (auto* element = ks_cast<const PVHTMLElement>(child.get()))
                    out->appendString(element->descriptionWithIndent(level + 1).get());
                else
                    out->appendString(child->description().get());
            }
        }
    }
    return out;
}

KSRef<KSString> PVHTMLElement::classMappingDescription() { return classMapWithIndent(0); }

KSRef<KSString> PVHTMLElement::classMapWithIndent(unsigned level) {
    std::u16string indent(level * 2, u' ');
    // Copied into a vector because the unordered map has no order; sorting the pairs orders lines
    // by tag, and tags are unique keys so the class pointers are never compared.
    std::vector<std::pair<std::u16string, KSClass*>> entries(classMap().classes.begin(), classMap().classes.end());
    std::sort(entries.begin(), entries.end());
    auto out = KSMutableString::string();
    for (const auto& [tag, cls] : entries) {
        out->append(indent);
        out->append(tag);
        out->append(u" = ");
        // Each line reads like "a = PVHTMLAnchor".
        out->appendUTF8(cls->name());
        out->append(u'\n');
    }
    return out;
}

// Uses a fresh response typed text/html so text is escaped as in a page, and a fresh context so
// element identifiers start from the root.
KSRef<KSString> PVHTMLElement::htmlDescription() const {
    auto response = PVResponse::response();
    response->setHeaderForKey(KSStr("text/html").get(), "content-type");
    auto context = PVContext::context();
    try {
        // const_cast is needed because generation is a non-const operation; generation must leave
        // the element as it is.
        const_cast<PVHTMLElement*>(this)->generateResponseInContext(response.get(), context.get());
    } catch (const KSException& e) {
        // A raised exception becomes an HTML comment holding its reason instead of propagating out
        // of a debugging call.
        return KSString::format("<!-- %@ -->", e.reason());
    }
    return KSString::stringWithData(response->content().get(), response->encoding());
}

// ---- request operations ------------------------------------------------------------------------------

KSClass* PVHTMLElement::_walkClass() const { return PVHTMLElement::staticClass(); }

// Example: name "img" and attribute text "src=a.gif" write "<img src=a.gif>"; with no attribute
// text the space is left out, giving "<img>".
void PVHTMLElement::_appendStartTag(_PVHTMLWriter& out, std::u16string_view name, const KSString* attributeText,
                                    bool isHTML) {
    out.html(u"<");
    out.html(name);
    if (attributeText) {
        out.html(u" ");
        // As HTML the text goes out unescaped with unwritable characters dropped one by one;
        // otherwise it is written as text, which escapes <, & and > on an HTML page.
        if (isHTML)
            out.htmlDroppingUnwritable(attributeText->view());
        else
            out.text(attributeText->view());
    }
    out.html(u">");
}

void PVHTMLElement::_appendEndTag(_PVHTMLWriter& out, std::u16string_view name) {
    out.html(u"</");
    out.html(name);
    out.html(u">");
}

void PVHTMLElement::_generateBegin(_PVHTMLWriter& out, PVContext*) {
    KSRef<KSString> name = elementName();
    KSRef<KSString> attributes = attributeString();
    // A null name writes an empty tag name rather than raising.
    _appendStartTag(out, name ? name->view() : std::u16string_view(), attributes.get());
}

void PVHTMLElement::_generateEnd(_PVHTMLWriter& out, PVContext*) {
    // Elements without a child list, such as a br with no children, write no end tag at all, while
    // an empty list still writes one.
    if (!_walkChildren()) return;
    KSRef<KSString> name = elementName();
    _appendEndTag(out, name ? name->view() : std::u16string_view());
}

// By default every static element lets the walk descend into its children.
bool PVHTMLElement::_requestBegin(PVRequest*, PVContext*) { return true; }

void PVHTMLElement::_requestEnd(PVRequest*, PVContext*) {}

// Both request passes share walkRequest; only the pass value decides which message reaches
// non-inline children.
void PVHTMLElement::prepareForRequestInContext(PVRequest* request, PVContext* context) {
    walkRequest(this, Pass::Prepare, request, context);
}

KSRef<KSObject> PVHTMLElement::invokeActionForRequestInContext(PVRequest* request, PVContext* context) {
    return walkRequest(this, Pass::Invoke, request, context);
}

// The whole static subtree is written through one _PVHTMLWriter, set up inside walkGenerate.
void PVHTMLElement::generateResponseInContext(PVResponse* response, PVContext* context) {
    walkGenerate(this, response, context);
}

namespace {
// One open element in a walk: its borrowed child list (null when it has none or must not be
// walked) and the index of the next child to visit.
struct WalkFrame {
    PVHTMLElement* element;
    const KSArray* children;
    size_t next;
};
// Templates are seldom deeper than this: one allocation per walk instead of one per doubling.
constexpr size_t kWalkStackReserve = 16;

// The static element a walk handles itself, or none.
PVHTMLElement* asInlineElement(KSObject* object) {
    // Only elements whose own class uses the hooks unchanged are handled inline; subclasses that
    // override operations are sent the message like any other element.
    PVHTMLElement* element = ks_cast<PVHTMLElement>(object);
    return element && element->walksInline() ? element : nullptr;
}
}  // namespace

// ---- writer ----------------------------------------------------------------------------------------

_PVHTMLWriter::_PVHTMLWriter(PVResponse* response) : response_(response) { refresh(); }

_PVHTMLWriter::~_PVHTMLWriter() = default;

// Must run again whenever other code has written to the response, since the cached mode, encoding
// limits and content buffer may all be stale.
void _PVHTMLWriter::refresh() {
    KSString* type = response_->headerForKey("content-type");
    // A missing content type is kept as its own mode so text() can leave the raising to the
    // response, and any type other than exactly "text/html" writes text unescaped.
    mode_ = !type ? Mode::NoContentType : type->isEqualTo(u"text/html") ? Mode::Escape : Mode::Raw;
    KSStringEncoding encoding = response_->encoding();
    // limit_ is set only for encodings where every character below it is one byte of the same
    // value: 0x100 for ISO 8859-1 (and the default C string encoding), 0x80 for ASCII; every other
    // encoding gets 0, meaning no direct byte path.
    switch (encoding) {
    case KSISOLatin1StringEncoding:
    case KSDefaultCStringEncoding: limit_ = 0x100; break;
    case KSASCIIStringEncoding: limit_ = 0x80; break;
    default: limit_ = 0; break;
    }
    // Encodings that hold all of Unicode let canWrite answer true without converting anything.
    holdsEverything_ = encoding == KSUTF8StringEncoding || encoding == KSUnicodeStringEncoding ||
                       encoding == KSNonLossyASCIIStringEncoding;
    references_ = response_->writesCharacterReferences();
    // Keeps the content buffer so the byte paths can append to it directly instead of calling into
    // the response.
    content_ = response_->content();
}

// With a byte limit the answer is a compare; otherwise an encoding of all Unicode holds
// everything, and any remaining encoding is asked by converting the one character without loss.
bool _PVHTMLWriter::canWrite(char16_t c) const {
    if (limit_) return c < limit_;
    if (holdsEverything_) return true;
    return KSString::stringWithCharacters(std::u16string_view(&c, 1))->dataUsingEncoding(response_->encoding(), false) !=
           nullptr;
}

bool _PVHTMLWriter::canWrite(std::u16string_view text) const {
    if (holdsEverything_) return true;
    for (char16_t c : text)
        if (!canWrite(c)) return false;
    return true;
}

// Text that is not narrow is checked as UTF-16.
bool _PVHTMLWriter::canWrite(const _PVHTMLText& text) const {
    if (!text.isNarrow()) return canWrite(text.wide());
    // Narrow text is one byte per character, each below 0x100, so ISO 8859-1 or any all-Unicode
    // encoding holds it without checking.
    if (limit_ == 0x100 || holdsEverything_) return true;
    // Bytes are taken as unsigned so 0xE9 is checked as U+00E9 rather than a negative value; in
    // ASCII (limit 0x80) it fails.
    for (char c : text.narrow())
        if (!canWrite(static_cast<char16_t>(static_cast<unsigned char>(c)))) return false;
    return true;
}

void _PVHTMLWriter::html(const _PVHTMLText& html) {
    // One-byte text needs no widening in ISO 8859-1: its bytes already are the encoded form.
    if (html.isNarrow() && limit_ == 0x100) {
        std::string_view bytes = html.narrow();
        content_->mutableBytes().append(bytes.data(), bytes.size());
        return;
    }
    html.withWide([this](std::u16string_view wide) { this->html(wide); });
}

void _PVHTMLWriter::text(const _PVHTMLText& text) {
    // The byte path is taken only with a content type, since without one appendContentString must
    // be reached so that it raises.
    if (text.isNarrow() && limit_ == 0x100 && mode_ != Mode::NoContentType) {
        std::string_view in = text.narrow();
        std::string& bytes = content_->mutableBytes();
        if (mode_ == Mode::Raw) {
            bytes.append(in.data(), in.size());
            return;
        }
        // Copies unescaped runs in one append each; for "a<b" it writes "a", then "&lt;", then "b"
        // from the final append after the loop.
        size_t run = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            char c = in[i];
            if (c != '<' && c != '&' && c != '>') continue;
            bytes.append(in.data() + run, i - run);
            bytes.append(c == '<' ? "&lt;" : c == '&' ? "&amp;" : "&gt;");
            run = i + 1;
        }
        bytes.append(in.data() + run, in.size() - run);
        return;
    }
    text.withWide([this](std::u16string_view wide) { this->text(wide); });
}

// When the whole text fits it goes out as is; otherwise it is widened and dropped character by
// character in the UTF-16 form.
void _PVHTMLWriter::htmlDroppingUnwritable(const _PVHTMLText& html) {
    if (canWrite(html)) {
        this->html(html);
        return;
    }
    html.withWide([this](std::u16string_view wide) { htmlDroppingUnwritable(wide); });
}

void _PVHTMLWriter::htmlDroppingUnwritable(std::u16string_view html) {
    // With character references on, the response itself writes unencodable characters as
    // references, so nothing needs dropping.
    if (references_ || canWrite(html)) {
        this->html(html);
        return;
    }
    size_t run = 0;
    // Runs to i == size so the last run is flushed; e.g. in ASCII "a=é b" writes "a=", skips é,
    // then writes " b" at the end.
    for (size_t i = 0; i <= html.size(); ++i) {
        if (i < html.size() && canWrite(html[i])) continue;
        if (i > run) this->html(html.substr(run, i - run));
        // Starting the next run past i skips the unwritable character itself.
        run = i + 1;
    }
}

// In the byte encodings the piece is written straight into the content; the first character at or
// above the limit undoes the whole piece.
void _PVHTMLWriter::html(std::u16string_view html) {
    if (limit_) {
        std::string& bytes = content_->mutableBytes();
        size_t old = bytes.size();
        // Growing first and writing through a pointer avoids one push per character.
        bytes.resize(old + html.size());
        char* p = bytes.data() + old;
        bool ok = true;
        for (char16_t c : html) {
            if (c >= limit_) {
                ok = false;
                break;
            }
            *p++ = static_cast<char>(c);
        }
        if (ok) return;
        // Rolls the content back to its old size so the response's own operation below writes the
        // whole piece, giving the same bytes as if the fast path were never tried.
        bytes.resize(old);
    }
    // Reached for every piece when limit_ is 0, and for pieces the byte path refused.
    response_->appendContentHTML(html);
}

void _PVHTMLWriter::text(std::u16string_view text) {
    // With a non-HTML content type text is written unescaped, just as html() writes it.
    if (mode_ == Mode::Raw) {
        html(text);
        return;
    }
    if (mode_ == Mode::Escape && limit_) {
        std::string& bytes = content_->mutableBytes();
        size_t old = bytes.size();
        // Only a lower bound: escapes make the text longer than its character count.
        bytes.reserve(old + text.size());
        bool ok = true;
        for (char16_t c : text) {
            switch (c) {
            case u'<': bytes.append("&lt;", 4); break;
            case u'&': bytes.append("&amp;", 5); break;
            case u'>': bytes.append("&gt;", 4); break;
            default:
                // This break leaves only the switch, hence the ok test after it to leave the loop.
                if (c >= limit_) {
                    ok = false;
                    break;
                }
                bytes.push_back(static_cast<char>(c));
            }
            if (!ok) break;
        }
        if (ok) return;
        // A character the encoding cannot hold undoes the whole piece, escapes included, before
        // the response writes it its own way.
        bytes.resize(old);
    }
    // Escaping with an encoding that may not hold every character, or no content type at all
    // (which raises): exactly as the response does it.
    response_->appendContentString(text);
}

// One loop instead of one call per level: every static element on the way is handled here with
// its hooks; other elements (dynamic ones, component instances) get the message and walk their
// own children.
void PVHTMLElement::walkGenerate(PVHTMLElement* root, PVResponse* response, PVContext* context) {
    // The writer lives for this walk only; every inline element in the subtree writes through it.
    _PVHTMLWriter out(response);
    root->_generateBegin(out, context);
    std::vector<WalkFrame> stack;
    stack.reserve(kWalkStackReserve);
    // The root's own identifier components belong to the caller; the walk only adds and removes
    // those of its descendants.
    stack.push_back({root, root->_walkChildren(), 0});
    while (!stack.empty()) {
        WalkFrame& frame = stack.back();
        // A frame with no list, or all children visited, is finished: its end tag is written after
        // the children's output.
        if (!frame.children || frame.next >= frame.children->count()) {
            PVHTMLElement* done = frame.element;
            stack.pop_back();
            done->_generateEnd(out, context);
            // Removes the component added when this element was entered as a child; the root
            // entered none, so none is removed for it.
            if (!stack.empty()) context->deleteLastElementIDComponent();
            continue;
        }
        // The index is advanced before any push_back, because push_back may reallocate and leave
        // `frame` dangling.
        size_t index = frame.next++;
        KSObject* child = frame.children->objects()[index].get();
        // Example: the third child of the root's first child is generated with components ... "0",
        // "2" appended.
        context->appendElementIDIndex(index);
        // The component stays while the inline child's own children are walked and is removed when
        // its frame pops.
        if (PVHTMLElement* element = asInlineElement(child)) {
            element->_generateBegin(out, context);
            stack.push_back({element, element->_walkChildren(), 0});
            continue;
        }
        if (PVElement* other = ks_cast<PVElement>(child)) {
            other->generateResponseInContext(response, context);
            // The other element wrote through the response, so the writer's cached content buffer
            // and settings are read again.
            out.refresh();
        } else if (child) {
            // A null child is skipped silently; any other object that is not an element is told
            // that it does not understand generateResponse:inContext:.
            child->doesNotRecognizeSelector(generateSelector());
        }
        // Balances the append for a child handled in one step, so components never build up across
        // siblings.
        context->deleteLastElementIDComponent();
    }
}

KSRef<KSObject> PVHTMLElement::walkRequest(PVHTMLElement* root, Pass pass, PVRequest* request,
                                           PVContext* context) {
    KSRef<KSObject> result;
    std::vector<WalkFrame> stack;
    stack.reserve(kWalkStackReserve);
    // A root whose _requestBegin refuses gets no child list: the loop then pops it at once, still
    // calling its _requestEnd.
    stack.push_back({root, root->_requestBegin(request, context) ? root->_walkChildren() : nullptr, 0});
    while (!stack.empty()) {
        WalkFrame& frame = stack.back();
        // A result ends the walk; the open levels still undo what they did.
        if (result || !frame.children || frame.next >= frame.children->count()) {
            PVHTMLElement* done = frame.element;
            stack.pop_back();
            done->_requestEnd(request, context);
            // _requestEnd runs for every element entered, even those whose _requestBegin refused
            // their children.
            if (!stack.empty()) context->deleteLastElementIDComponent();
            continue;
        }
        size_t index = frame.next++;
        // The index is taken and advanced before any push, for the same reallocation reason as in
        // walkGenerate.
        KSObject* child = frame.children->objects()[index].get();
        context->appendElementIDIndex(index);
        if (PVHTMLElement* html = asInlineElement(child)) {
            // _requestBegin runs before the frame is pushed, and its answer decides only whether
            // the children are visited.
            bool walk = html->_requestBegin(request, context);
            stack.push_back({html, walk ? html->_walkChildren() : nullptr, 0});
            continue;
        }
        PVElement* element = ks_cast<PVElement>(child);
        if (!element) {
            // A list made by hand may hold a null slot; it stands for nothing.
            if (child)
                child->doesNotRecognizeSelector(KSSelectorFromString(
                    pass == Pass::Prepare ? "prepareForRequest:inContext:" : "invokeActionForRequest:inContext:"));
            // The component is removed here too, keeping appends and removals paired for skipped
            // children.
            context->deleteLastElementIDComponent();
            continue;
        }
        // Only the invoke pass sets result; a prepare walk always visits every reachable child and
        // returns null.
        if (pass == Pass::Prepare)
            element->prepareForRequestInContext(request, context);
        else
            result = element->invokeActionForRequestInContext(request, context);
        context->deleteLastElementIDComponent();
    }
    // The first non-null result from any invoked element, with every open level already ended and
    // its identifier components removed.
    return result;
}
