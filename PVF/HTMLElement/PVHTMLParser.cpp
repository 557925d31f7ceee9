#include "PVF/HTMLElement/PVHTMLParser.h"

#include "PVF/HTMLElement/PVHTMLElement.h"
#include "PVF/HTMLElement/PVHTMLElementInternal.h"
#include "PVF/HTMLElement/PVHTMLString.h"
#include "PVF/HTMLElement/PVHTMLStringAttributedElement.h"
#include "PVF/HTMLElement/PVHTMLTagName.h"

KS_DEFINE_CLASS(PVHTMLParser)

// ---- character references ----------------------------------------------------------------------

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The run of a reference: up to ";" or a space (or the end); tabs and line ends do not end it.
size_t referenceRunEnd(std::u16string_view text, size_t i) {
    while (i < text.size() && text[i] != u';' && text[i] != u' ') ++i;
    return i;
}

}  // namespace

std::u16string_view _PVHTMLUnescapeInto(std::u16string& out, std::u16string_view text) {
    size_t amp = text.find(u'&');
    if (amp == std::u16string_view::npos) return text;
    out.clear();
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        size_t next = text.find(u'&', i);
        if (next == std::u16string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, next - i));
        i = next + 1;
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
    }
    return out;
}

KSRef<KSString> _PVHTMLUnescape(std::u16string_view text, const KSString* original) {
    if (text.empty()) return nullptr;
    std::u16string scratch;
    std::u16string_view result = _PVHTMLUnescapeInto(scratch, text);
    if (result.data() == text.data() && original) return KSRef<KSString>(const_cast<KSString*>(original));
    if (result.data() == scratch.data()) return KSMake<KSString>(std::move(scratch));
    return KSMake<KSString>(std::u16string(result));
}

// ---- parser --------------------------------------------------------------------------------------

KSRef<PVHTMLElement> PVHTMLParser::elementWithHTMLString(const KSString* html) {
    auto parser = KSMake<PVHTMLParser>();
    parser->initWithHTMLString(html);
    return parser->parse();
}

void PVHTMLParser::initWithHTMLString(const KSString* html) {
    theStream_ = PVHTMLStream::htmlStreamWithString(html);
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
    if (!theStream_) initWithHTMLString(nullptr);
    PVHTMLStream& stream = *theStream_;

    static const _PVHTMLTagName* textTag = _PVHTMLTagNameForRawName(u"pvstring");
    std::u16string scratch;

    // Makes the element of a known class; attribute text (or text) unescaped.
    auto knownElement = [&](KSClass* cls, const KSString* name, const _PVHTMLRawToken& token,
                            const KSArray* children) -> KSRef<PVHTMLElement> {
        KSRef<PVHTMLElement> element = _PVHTMLMakeInstance(cls);
        if (element->walksInline()) {
            std::u16string_view raw = stream.textOf(token);
            element->_initFromTemplate(name, token.hasText ? &raw : nullptr, children);
            return element;
        }
        std::u16string_view text = token.hasText ? _PVHTMLUnescapeInto(scratch, stream.textOf(token))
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
