// Two halves. The first replaces character references, by one of two tables a template is read
// with: the ISO 8859-1 default (unescapeLatin1) or the full HTML set that application templates
// use (unescapeFull); text without an "&" is never copied. The second is the parser: the stack of
// open tag names (which tells whether an end tag closes an enclosing container), then parse(),
// one loop over the raw tokens that keeps its own stack of open containers (so depth costs no
// recursion), makes an empty element as its token is read and a container when it closes.

#include "PVF/HTMLElement/PVHTMLParser.h"

#include <algorithm>

#include "PVF/HTMLElement/PVHTMLElement.h"
#include "PVF/HTMLElement/PVHTMLElementInternal.h"
#include "PVF/HTMLElement/PVHTMLNamedReferences.h"
#include "PVF/HTMLElement/PVHTMLString.h"
#include "PVF/HTMLElement/PVHTMLStringAttributedElement.h"
#include "PVF/HTMLElement/PVHTMLTagName.h"
#include "foundation/KSEncoding.h"

KS_DEFINE_CLASS(PVHTMLParser)

// ---- character references ----------------------------------------------------------------------

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The run of a reference: up to ";" or a space (or the end); tabs and line ends do not end it.
size_t referenceRunEnd(std::u16string_view text, size_t i) {
    while (i < text.size() && text[i] != u';' && text[i] != u' ') ++i;
    return i;
}

// Copies the text into `out`, handing each "&" to `reference` with the position after it; that
// appends what the reference stands for and returns where the text goes on. The text itself
// when it holds no "&".
template <class Reference>
std::u16string_view replaceReferences(std::u16string& out, std::u16string_view text, Reference&& reference) {
    if (text.find(u'&') == std::u16string_view::npos) return text;
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        size_t next = text.find(u'&', i);
        if (next == std::u16string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, next - i));
        i = reference(next + 1);
    }
    return out;
}

// The entity table of the default: "&#" with decimal digits (taken modulo 256) or a Latin-1 entity
// name, up to ";" or a space.
std::u16string_view unescapeLatin1(std::u16string& out, std::u16string_view text) {
    const size_t n = text.size();
    return replaceReferences(out, text, [&](size_t i) {
        bool replaced = false;
        if (i < n && text[i] == u'#') {
            ++i;
            size_t end = referenceRunEnd(text, i);
            std::u16string_view run = text.substr(i, end - i);
            bool digits = !run.empty();
            unsigned code = 0;
            for (char16_t c : run) {
                if (!isDigit(c)) {
                    digits = false;
                    break;
                }
                code = (code * 10 + (c - u'0')) % 256;
            }
            if (digits) {
                out.push_back(static_cast<char16_t>(code));
                replaced = true;
            } else {
                out.append(u"&#");
                out.append(run);
            }
            i = end;
        } else {
            size_t end = referenceRunEnd(text, i);
            std::u16string_view run = text.substr(i, end - i);
            if (run.empty()) {
                out.push_back(u'&');
            } else if (unsigned code = _PVHTMLParserTables::lookupEntity(run)) {
                // The rest of the run after the entity name is dropped.
                out.push_back(static_cast<char16_t>(code));
                replaced = true;
            } else {
                out.push_back(u'&');
                out.append(run);
            }
            i = end;
        }
        // After a replaced reference one space, or else a ";", belongs to it.
        if (replaced && i < n && (text[i] == u' ' || text[i] == u';')) ++i;
        return i;
    });
}

// Code points 0x80-0x9F named by a numeric reference stand for the Windows-1252 characters there,
// as browsers read them.
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

void appendReferencedCodePoint(std::u16string& out, uint32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) cp = 0xFFFD;
    if (cp >= 0x80 && cp < 0xA0) cp = kWindows1252[cp - 0x80];
    KSAppendCodePoint(out, cp);
}

bool isASCIIAlphanumeric(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

const _PVHTMLNamedReference* findNamedReference(std::u16string_view name) {
    constexpr size_t kLongestName = 32;
    if (name.empty() || name.size() > kLongestName) return nullptr;
    char key[kLongestName];
    for (size_t i = 0; i < name.size(); ++i) key[i] = static_cast<char>(name[i]);  // ASCII only
    std::string_view k(key, name.size());
    const _PVHTMLNamedReference* begin = _PVHTMLNamedReferences;
    const _PVHTMLNamedReference* end = begin + _PVHTMLNamedReferenceCount;
    const _PVHTMLNamedReference* it = std::lower_bound(
        begin, end, k, [](const _PVHTMLNamedReference& r, std::string_view v) { return r.name < v; });
    return it != end && it->name == k ? it : nullptr;
}

// References as HTML reads them: "&#" with decimal digits or "&#x" with hex digits (any code
// point; the ";" may be left out), and the names of the full table, where the longest name
// the text starts with wins (a name without its ";" only where the table has it so). What is
// no reference stays text as it stands.
std::u16string_view unescapeFull(std::u16string& out, std::u16string_view text, bool inAttribute) {
    const size_t n = text.size();
    auto isHex = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    return replaceReferences(out, text, [&](size_t i) -> size_t {
        if (i < n && text[i] == u'#') {
            bool hex = i + 1 < n && (text[i + 1] == u'x' || text[i + 1] == u'X');
            size_t d = i + (hex ? 2 : 1);
            size_t e = d;
            uint32_t value = 0;
            while (e < n && (hex ? isHex(text[e]) : isDigit(text[e]))) {
                char16_t c = text[e++];
                uint32_t digit = c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10;
                // Past the last code point the value only has to stay too large.
                if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + digit;
            }
            if (e == d) {
                out.push_back(u'&');  // "&#" without digits is text
                return i;
            }
            appendReferencedCodePoint(out, value);
            return e < n && text[e] == u';' ? e + 1 : e;
        }
        size_t e = i;
        while (e < n && e - i < 32 && isASCIIAlphanumeric(text[e])) ++e;
        if (e < n && text[e] == u';') ++e;
        const _PVHTMLNamedReference* found = nullptr;
        size_t used = e - i;
        for (; used >= 2 && !found; --used) found = findNamedReference(text.substr(i, used));
        if (found) ++used;  // the loop stepped once past the length that matched
        bool keepAsText = !found;
        if (found && inAttribute && found->name.back() != ';' && i + used < n &&
            (text[i + used] == u'=' || isASCIIAlphanumeric(text[i + used])))
            keepAsText = true;
        if (keepAsText) {
            out.push_back(u'&');
            return i;
        }
        appendReferencedCodePoint(out, found->first);
        if (found->second) appendReferencedCodePoint(out, found->second);
        return i + used;
    });
}

}  // namespace

std::u16string_view _PVHTMLUnescapeInto(std::u16string& out, std::u16string_view text, PVHTMLReferences references,
                                        bool inAttribute) {
    if (references == PVHTMLReferences::Full) return unescapeFull(out, text, inAttribute);
    return unescapeLatin1(out, text);
}

KSRef<KSString> _PVHTMLUnescape(std::u16string_view text, const KSString* original) {
    if (text.empty()) return nullptr;
    std::u16string scratch;
    std::u16string_view result = _PVHTMLUnescapeInto(scratch, text);
    if (result.data() == text.data() && original) return KSRef<KSString>::retain(const_cast<KSString*>(original));
    if (result.data() == scratch.data()) return KSMake<KSString>(std::move(scratch));
    return KSMake<KSString>(std::u16string(result));
}

// ---- parser --------------------------------------------------------------------------------------

KSRef<PVHTMLElement> PVHTMLParser::elementWithHTMLString(const KSString* html, PVHTMLReferences references) {
    auto parser = KSMake<PVHTMLParser>();
    parser->initWithHTMLString(html, references);
    return parser->parse();
}

void PVHTMLParser::initWithHTMLString(const KSString* html, PVHTMLReferences references) {
    theStream_ = PVHTMLStream::htmlStreamWithString(html);
    references_ = references;
    stack_.clear();
    stackCounts_.clear();
}

bool PVHTMLParser::isContainer(const KSString* tag) {
    if (!tag) return false;
    std::u16string_view name = tag->view();
    if (_PVHTMLParserTables::isTerminationKey(name)) return true;
    if (_PVHTMLParserTables::isInEmptyTable(name)) return false;
    if (_PVHTMLParserTables::isInContainerTable(name)) return true;
    if (!theStream_) return false;
    return theStream_->isContainer(tag);
}

bool PVHTMLParser::tagCanBeTerminatedByTag(const KSString* openTag, const KSString* newTag) {
    if (!openTag || !newTag) return false;
    return _PVHTMLParserTables::canBeTerminated(openTag->view(), newTag->view());
}

KSRef<KSString> PVHTMLParser::unescapeString(const KSString* string) const {
    if (!string) return nullptr;
    return _PVHTMLUnescape(string->view(), string);
}

unsigned PVHTMLParser::lookupEscape(const KSString* name) const {
    if (!name) return 0;
    return _PVHTMLParserTables::lookupEntity(name->view());
}

void PVHTMLParser::push(const _PVHTMLTagName* tag) {
    ++stackCounts_[tag];
    stack_.push_back(tag);
}

void PVHTMLParser::pushStack(const KSString* tag) {
    if (tag) push(_PVHTMLTagNameForRawName(tag->view()));
}

void PVHTMLParser::popStack() {
    if (stack_.empty()) {
        KSLog("Popping empty stack!");
        return;
    }
    --stackCounts_[stack_.back()];
    stack_.pop_back();
}

bool PVHTMLParser::stackHas(const _PVHTMLTagName* tag) const {
    auto it = stackCounts_.find(tag);
    return it != stackCounts_.end() && it->second != 0;
}

bool PVHTMLParser::stackHasTag(const KSString* tag) const {
    return tag && stackHas(_PVHTMLTagNameForRawName(tag->view()));
}

namespace {

struct OpenContainer {
    _PVHTMLRawToken start;
    std::vector<KSRef<KSObject>> content;
};

KSRef<KSArray> listOf(std::vector<KSRef<KSObject>>& content) {
    if (content.empty()) return _PVHTMLEmptyArray();
    return KSMake<KSArray>(std::move(content));
}

}  // namespace

KSRef<PVHTMLElement> PVHTMLParser::parse() {
    if (!theStream_) initWithHTMLString(nullptr, references_);
    PVHTMLStream& stream = *theStream_;

    static const _PVHTMLTagName* textTag = _PVHTMLTagNameForRawName(u"pvstring");
    std::u16string scratch;

    // Makes the element of a known class; attribute text (or text) unescaped.
    auto knownElement = [&](KSClass* cls, const KSString* name, const _PVHTMLRawToken& token,
                            const KSArray* children) -> KSRef<PVHTMLElement> {
        KSRef<PVHTMLElement> element = _PVHTMLMakeInstance(cls);
        if (element->walksInline()) {
            std::u16string_view raw = stream.textOf(token);
            element->_initFromTemplate(name, token.hasText ? &raw : nullptr, children, references_);
            return element;
        }
        std::u16string_view text =
            token.hasText ? _PVHTMLUnescapeInto(scratch, stream.textOf(token), references_, token.tag != nullptr)
                          : std::u16string_view();
        {
            KSRef<KSString> string = text.empty() ? nullptr : KSMake<KSString>(std::u16string(text));
            element->initWithNameAttributeStringContentElements(name, string.get(), children);
        }
        return element;
    };

    // An element for a token that encloses nothing: text runs, comments and empty tags.
    auto emptyElement = [&](const _PVHTMLRawToken& token) -> KSRef<PVHTMLElement> {
        if (token.isRaw) {
            auto raw = KSMake<PVHTMLRawString>();
            std::u16string_view text = stream.textOf(token);
            raw->_initWithNameAttributeCharactersContentElements(nullptr, &text, nullptr);
            return raw;
        }
        KSClass* cls = _PVHTMLClassForTag(token.tag ? token.tag : textTag);
        if (!cls && !token.tag) cls = PVHTMLString::staticClass();
        if (!cls) {
            auto unknown = KSMake<PVHTMLUnknownElement>();
            KSRef<KSString> text = token.hasText ? KSMake<KSString>(std::u16string(stream.textOf(token))) : nullptr;
            unknown->initWithNameAttributeStringContentElements(token.tag->name.get(), text.get(), nullptr);
            return unknown;
        }
        return knownElement(cls, token.tag ? token.tag->name.get() : nullptr, token, nullptr);
    };

    auto containerElement = [&](OpenContainer& open) -> KSRef<PVHTMLElement> {
        const _PVHTMLRawToken& token = open.start;
        KSRef<KSArray> children = listOf(open.content);
        if (KSClass* cls = _PVHTMLClassForTag(token.tag))
            return knownElement(cls, token.tag->name.get(), token, children.get());
        auto unknown = KSMake<PVHTMLUnknownContainer>();
        KSRef<KSString> text = token.hasText ? KSMake<KSString>(std::u16string(stream.textOf(token))) : nullptr;
        unknown->initWithNameAttributeStringContentElements(token.tag->name.get(), text.get(), children.get());
        return unknown;
    };

    auto isContainerToken = [&](const _PVHTMLRawToken& token) {
        const _PVHTMLTagName* tag = token.tag;
        if (!tag) return false;
        switch (tag->kind) {
        case _PVHTMLTagName::Container: return true;
        case _PVHTMLTagName::Empty: return false;
        case _PVHTMLTagName::Unknown: break;
        }
        return stream.isContainerTag(tag);
    };

    std::vector<KSRef<KSObject>> topLevel;
    std::vector<OpenContainer> open;
    _PVHTMLRawToken token;

    auto openContainer = [&](const _PVHTMLRawToken& start) {
        push(start.tag);
        open.push_back(OpenContainer{start, {}});
    };

    for (;;) {
        if (open.empty()) {
            if (!stream.nextRaw(token)) break;
            // End tags at the top level close nothing.
            if (token.isEndTag) continue;
            if (isContainerToken(token))
                openContainer(token);
            else
                topLevel.push_back(emptyElement(token));
            continue;
        }

        const _PVHTMLTagName* current = open.back().start.tag;
        const _PVHTMLRawToken* next = stream.peekRaw();
        bool close = false;
        if (!next) {
            close = true;
        } else if (next->isEndTag) {
            if (next->tag == current) {
                stream.nextRaw(token);
                close = true;
            } else if (stackHas(next->tag)) {
                // An enclosing container takes it.
                close = true;
            } else {
                stream.nextRaw(token);  // a stray end tag: dropped
                continue;
            }
        } else if (next->tag && current->terminationRow >= 0 &&
                   (next->tag->terminates >> current->terminationRow) & 1u) {
            close = true;  // implicitly closed; the enclosing level sees the tag again
        }

        if (close) {
            KSRef<PVHTMLElement> element = containerElement(open.back());
            open.pop_back();
            popStack();
            (open.empty() ? topLevel : open.back().content).push_back(std::move(element));
            continue;
        }

        stream.nextRaw(token);
        if (isContainerToken(token))
            openContainer(token);
        else
            open.back().content.push_back(emptyElement(token));
    }

    KSRef<KSArray> children = listOf(topLevel);
    KSRef<KSString> rootName = KSStr("plover");
    return PVHTMLElement::elementWithNameAttributeStringContentElements(rootName.get(), nullptr, children.get());
}
