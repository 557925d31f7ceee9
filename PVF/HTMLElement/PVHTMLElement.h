#pragma once
// Root of the static element tree that a parsed template becomes: one object per tag, text run
// or comment. Static elements pass the take-values and invoke passes on to their children and
// write themselves back out as HTML; dynamic elements sit in the same trees after the
// declarations step has replaced placeholders.
//
// This class also holds the process-wide tag-to-class map with the element factory the parser
// calls. Elements are immutable once made, so one tree serves every request.
//
// Walking: the three request operations of a static subtree are carried out by one iterative
// walk (no recursion per level), so templates nested 100,000 deep neither parse nor generate
// with a deep C++ stack. An element takes part in that walk through the protected hooks below;
// a subclass that overrides a request operation itself is simply called like any other element.

#include <string_view>

#include "PVF/Element/PVElement.h"
#include "foundation/Foundation.h"

class PVRequest;
class PVResponse;
class PVContext;
class _PVHTMLText;

// The character references a template's text may use: the ISO 8859-1 entity table (the default of
// the parsing operations), or, for the templates of applications, every named reference of HTML
// and every code point, read as browsers read them.
enum class PVHTMLReferences : uint8_t { Latin1, Full };

// The name of exceptions about the markup of a template itself (not about its declarations),
// so that whoever loads the template can name the template file in the message.
extern const char* const PVHTMLTemplateException;

// How many element-identifier components are kept ready-made ("0" ... "19").
inline constexpr size_t PVHTMLElementIDComponentCacheSize = 20;

// The decimal text of a child index: from the number cache below 20, otherwise freshly made.
KSRef<KSString> _PVGetElementIDComponent(size_t index);

// Writes the HTML of a static subtree into a response. It does what appendContentHTML: and
// appendContentString: do, but looks at the content type (escaping or not) and the encoding
// once per walk instead of once per piece, and for the 8-bit encodings (ISO 8859-1, ASCII)
// writes the bytes straight into the content. A piece with a character the encoding cannot
// hold, and every piece in other encodings, goes through the response's own operations, so
// the bytes are the same either way. After other code has written to the response (and may
// have replaced its content or headers), call refresh().
class _PVHTMLWriter {
public:
    explicit _PVHTMLWriter(PVResponse* response);
    ~_PVHTMLWriter();
    _PVHTMLWriter(const _PVHTMLWriter&) = delete;
    _PVHTMLWriter& operator=(const _PVHTMLWriter&) = delete;

    PVResponse* response() const { return response_; }
    // As appendContentHTML:.
    void html(std::u16string_view html);
    // As appendContentString: (escaped for an HTML page; raises without a content type).
    void text(std::u16string_view text);
    // As html(), but a character the encoding cannot hold is left out alone (or, when the
    // response writes character references, written as one), not the whole piece with it:
    // attribute text, where one odd character must not take the attributes after it.
    void htmlDroppingUnwritable(std::u16string_view html);
    // Whether the response's encoding can hold every character of the text.
    bool canWrite(std::u16string_view text) const;
    bool canWrite(char16_t c) const;
    // The same for the compact text of elements; one-byte text goes into an ISO 8859-1
    // response as it is.
    void html(const _PVHTMLText& html);
    void text(const _PVHTMLText& text);
    void htmlDroppingUnwritable(const _PVHTMLText& html);
    bool canWrite(const _PVHTMLText& text) const;
    // Whether text() escapes for an HTML page; whether the response has a content type at all.
    bool escapes() const { return mode_ == Mode::Escape; }
    bool hasContentType() const { return mode_ != Mode::NoContentType; }
    // Looks at the response's content, content type and encoding again.
    void refresh();

private:
    enum class Mode { Escape, Raw, NoContentType };
    PVResponse* response_;
    Mode mode_ = Mode::NoContentType;
    char16_t limit_ = 0;  // characters below it are one byte each; 0: through the response
    bool holdsEverything_ = false;  // an encoding of all of Unicode
    bool references_ = false;       // the response writes what its encoding cannot hold as "&#N;"
    KSRef<KSMutableData> content_;
};

class PVHTMLElement : public PVElement {
    KS_DECLARE_CLASS(PVHTMLElement, PVElement)
public:
    PVHTMLElement() = default;

    // ---- tag-to-class map and factory ------------------------------------------------------
    // "setElementClass:forName:" — no name registers under "pvstring" (text runs); no class raises.
    static void setElementClassForName(KSClass* cls, const KSString* name);
    // "_elementClassForName:" — none when the map has no class; no name looks up "pvstring".
    static KSClass* _elementClassForName(const KSString* name);
    static KSClass* _elementClassForName(std::u16string_view name);
    // "elementWithName:attributeString:contentElements:" sent to PVHTMLElement: the class the map
    // holds for the name makes the element; none when the map knows no class for it.
    static KSRef<PVHTMLElement> elementWithNameAttributeStringContentElements(const KSString* name,
                                                                             const KSString* attributeString,
                                                                             const KSArray* contentElements);
    static KSRef<PVHTMLElement> elementWithNameAttributeDictionaryContentElements(const KSString* name,
                                                                                 const KSDictionary* attributes,
                                                                                 const KSArray* contentElements);
    // The same messages sent to a particular class: an instance of `cls` (which must be a
    // PVHTMLElement class) made by its initialiser.
    static KSRef<PVHTMLElement> elementOfClassWithNameAttributeStringContentElements(KSClass* cls, const KSString* name,
                                                                                    const KSString* attributeString,
                                                                                    const KSArray* contentElements);
    static KSRef<PVHTMLElement> elementOfClassWithNameAttributeDictionaryContentElements(KSClass* cls,
                                                                                        const KSString* name,
                                                                                        const KSDictionary* attributes,
                                                                                        const KSArray* contentElements);
    // "elementWithHTMLString:" parses a template; "elementWithHTMLData:encoding:" decodes it first
    // (none when the bytes are not valid in that encoding).
    static KSRef<PVHTMLElement> elementWithHTMLString(const KSString* html,
                                                      PVHTMLReferences references = PVHTMLReferences::Latin1);
    static KSRef<PVHTMLElement> elementWithHTMLDataEncoding(const KSData* data, KSStringEncoding encoding);
    // The text of a template, declarations or script file: UTF-8 when the bytes are valid
    // UTF-8 (pure ASCII is both) or begin with a byte order mark, which is dropped (then a
    // byte that is no UTF-8 becomes U+FFFD); otherwise ISO 8859-1, each byte one character,
    // so that files written in it keep reading as they always have.
    static KSRef<KSString> sourceTextWithBytes(std::string_view bytes);
    // The same for a file's contents; none when it cannot be read.
    static KSRef<KSString> sourceTextOfFile(const KSString* path);

    // ---- initialisers (called once, right after construction, by the factory) ---------------
    virtual void initWithNameAttributeStringContentElements(const KSString* name, const KSString* attributeString,
                                                            const KSArray* contentElements);
    virtual void initWithNameAttributeDictionaryContentElements(const KSString* name, const KSDictionary* attributes,
                                                                const KSArray* contentElements);
    // The string initialiser with the attribute text as characters (none: null), which the
    // parser uses for the framework's own classes to skip making a string it would only read.
    // The default makes the string and calls initWithName:attributeString:contentElements:.
    virtual void _initWithNameAttributeCharactersContentElements(const KSString* name,
                                                                 const std::u16string_view* attributeText,
                                                                 const KSArray* contentElements);
    // The same with the attribute text as it stands in the template, character references not
    // yet replaced. The default replaces them in the whole text first; elements that split the
    // text into attributes replace them in each name and value instead.
    virtual void _initFromTemplate(const KSString* name, const std::u16string_view* attributeText,
                                   const KSArray* contentElements, PVHTMLReferences references);

    // ---- accessors ---------------------------------------------------------------------------
    // Abstract here: raise KSGenericException.
    virtual KSRef<KSString> elementName() const;
    virtual KSRef<KSString> attributeString() const;
    virtual KSRef<KSArray> contentElements() const;
    // None here.
    virtual KSRef<KSDictionary> attributeDictionary() const;

    // A new element of the same class and tag name with one part replaced.
    virtual KSRef<PVHTMLElement> elementByReplacingAttributeString(const KSString* attributeString) const;
    virtual KSRef<PVHTMLElement> elementByReplacingAttributeDictionary(const KSDictionary* attributes) const;
    virtual KSRef<PVHTMLElement> elementByReplacingContentElements(const KSArray* contentElements) const;

    // ---- debugging texts ---------------------------------------------------------------------
    KSRef<KSString> description() const override;
    virtual KSRef<KSString> descriptionWithIndent(unsigned level) const;
    static KSRef<KSString> classMappingDescription();
    static KSRef<KSString> classMapWithIndent(unsigned level);
    // The element generated into a fresh HTML response, as text.
    KSRef<KSString> htmlDescription() const;

    // Whether this element is exactly one of the framework's static classes (its request
    // operations are the hooks below, unchanged by a subclass).
    bool walksInline() const { return _walkClass() == ksClass(); }

    // ---- request operations ------------------------------------------------------------------
    void prepareForRequestInContext(PVRequest* request, PVContext* context) override;
    KSRef<KSObject> invokeActionForRequestInContext(PVRequest* request, PVContext* context) override;
    void generateResponseInContext(PVResponse* response, PVContext* context) override;

protected:
    // The class whose hooks describe this element. The walk handles a child inline only when this
    // is the child's own class; every class that uses the hooks unchanged says so with
    // PV_HTML_WALKS_INLINE(Self), and any other subclass is sent the request operations instead.
    virtual KSClass* _walkClass() const;
    // The children to walk, or none (borrowed; valid while the element lives).
    virtual const KSArray* _walkChildren() const { return nullptr; }
    // Generation: what comes before the children (the start tag) and after them (the end tag,
    // written only for elements that have a child list, even an empty one).
    virtual void _generateBegin(_PVHTMLWriter& out, PVContext* context);
    virtual void _generateEnd(_PVHTMLWriter& out, PVContext* context);
    // Take-values and invoke passes: whether to walk the children, and what to undo afterwards.
    virtual bool _requestBegin(PVRequest* request, PVContext* context);
    virtual void _requestEnd(PVRequest* request, PVContext* context);

    // Writes "<name", then " " and the attribute text when there is one, then ">". The text is
    // escaped as content text, or with `isHTML` written as it is, only characters the encoding
    // cannot hold left out.
    static void _appendStartTag(_PVHTMLWriter& out, std::u16string_view name, const KSString* attributeText,
                                bool isHTML = false);
    static void _appendEndTag(_PVHTMLWriter& out, std::u16string_view name);

private:
    enum class Pass { Prepare, Invoke };
    static KSRef<KSObject> walkRequest(PVHTMLElement* root, Pass pass, PVRequest* request, PVContext* context);
    static void walkGenerate(PVHTMLElement* root, PVResponse* response, PVContext* context);
};

#define PV_HTML_WALKS_INLINE(Self) \
protected:                         \
    KSClass* _walkClass() const override { return Self::staticClass(); }

