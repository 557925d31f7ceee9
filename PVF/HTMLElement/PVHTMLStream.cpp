#include "PVF/HTMLElement/PVHTMLStream.h"

#include "PVF/HTMLElement/PVHTMLElement.h"
#include "PVF/HTMLElement/PVHTMLTagName.h"

#include <utility>

KS_DEFINE_CLASS(PVHTMLStream)

namespace {

bool isTagSpace(char16_t c) { return c == u' ' || c == u'\n' || c == u'\r' || c == u'\t'; }

// Whether a "<" followed by `c` can begin a tag inside a text run. Alphabetic means letters of
// any script: ASCII and Latin-1 letters, and outside Latin-1 everything except the ranges of
// punctuation, symbols, surrogates and private use.
bool isAlphabetic(char16_t c) {
    if (c < 0x80) return (c | 0x20) >= u'a' && (c | 0x20) <= u'z';
    if (c < 0x100) return c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
    if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, symbols, arrows, shapes
    if (c >= 0x3000 && c <= 0x303F) return false;  // CJK punctuation
    if (c >= 0xD800 && c <= 0xF8FF) return false;  // surrogates, private use
    if (c >= 0xFE30 && c <= 0xFE6F) return false;  // compatibility punctuation
    if (c >= 0xFF00 && c <= 0xFF20) return false;  // full-width punctuation and digits
    if (c >= 0xFFF0) return false;
    return true;
}

char16_t lowerASCII(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Whether `literal` (lower-case) stands at `pos`, ignoring the letter case of the text.
bool matchesAt(const char16_t* chars, size_t length, size_t pos, std::u16string_view literal) {
    if (length - pos < literal.size()) return false;
    for (size_t i = 0; i < literal.size(); ++i)
        if (lowerASCII(chars[pos + i]) != literal[i]) return false;
    return true;
}

// Where the raw body of `tag` that begins at `pos` ends: at "</" and the tag name in any letter
// case, followed by white space, "/", ">" or the end of the input (as a browser ends it); else at
// the end of the input.
size_t rawTextEnd(const char16_t* c, size_t length, size_t pos, std::u16string_view tag) {
    for (size_t at = pos; at + 1 < length; ++at) {
        if (c[at] != u'<' || c[at + 1] != u'/') continue;
        if (!matchesAt(c, length, at + 2, tag)) continue;
        size_t after = at + 2 + tag.size();
        if (after >= length || isTagSpace(c[after]) || c[after] == u'\f' || c[after] == u'/' || c[after] == u'>')
            return at;
    }
    return length;
}

// Where the attribute text that begins at `pos` ends: at the next ">" that does not stand inside
// a quoted value (a quote right after "=", white space allowed between). A quote that is never
// closed quotes nothing, so one stray quote cannot swallow the rest of the template.
size_t attributeTextEnd(const char16_t* c, size_t length, size_t pos) {
    // A quote found unclosed once has no partner further on either: no second search.
    bool unclosed[2] = {false, false};
    while (pos < length && c[pos] != u'>') {
        if (c[pos++] != u'=') continue;
        while (pos < length && isTagSpace(c[pos])) ++pos;
        if (pos >= length || (c[pos] != u'"' && c[pos] != u'\'')) continue;
        bool& none = unclosed[c[pos] == u'"'];
        if (none) continue;
        std::u16string_view rest(c + pos + 1, length - pos - 1);
        size_t close = rest.find(c[pos]);
        if (close == std::u16string_view::npos) {
            none = true;
            continue;
        }
        pos += close + 2;
    }
    return pos;
}

const _PVHTMLTagName* commentTag() {
    static const _PVHTMLTagName* tag = _PVHTMLTagNameForRawName(u"!--");
    return tag;
}

const _PVHTMLTagName* plainTextTag() {
    static const _PVHTMLTagName* tag = _PVHTMLTagNameForRawName(u"plaintext");
    return tag;
}

}  // namespace

PVHTMLStream::PVHTMLStream(const KSString* text) {
    theHTMLText_ = text ? ks_cast<KSString>(text->copy()) : KSString::string();
    chars_ = theHTMLText_->chars().data();
    length_ = theHTMLText_->length();
}

KSRef<PVHTMLStream> PVHTMLStream::htmlStreamWithString(const KSString* text) { return KSMake<PVHTMLStream>(text); }

KSRef<PVHTMLStream> PVHTMLStream::htmlStreamWithContentsOfFile(const KSString* path) {
    if (!path) return nullptr;
    KSRef<KSString> text = PVHTMLElement::sourceTextOfFile(path);
    if (!text) return nullptr;
    return KSMake<PVHTMLStream>(text.get());
}

// ---- token objects --------------------------------------------------------------------------

KSRef<PVHTMLToken> PVHTMLStream::tokenObject(const _PVHTMLRawToken& token) const {
    KSRef<KSString> text;
    if (token.hasText) text = KSMake<KSString>(std::u16string(textOf(token)));
    return KSMake<PVHTMLToken>(token.tag ? token.tag->name : nullptr, std::move(text), token.isEndTag);
}

KSRef<PVHTMLToken> PVHTMLStream::peek() {
    if (!peekRaw()) return nullptr;
    if (!headObject_) headObject_ = tokenObject(head_);
    return headObject_;
}

KSRef<PVHTMLToken> PVHTMLStream::next() {
    if (hasHead_) {
        hasHead_ = false;
        KSRef<PVHTMLToken> token = headObject_ ? std::move(headObject_) : tokenObject(head_);
        headObject_ = nullptr;
        return token;
    }
    _PVHTMLRawToken raw;
    if (!produce(raw)) return nullptr;
    return tokenObject(raw);
}

bool PVHTMLStream::isContainer(const KSString* tagName) {
    if (!tagName) return false;
    if (!listMode_) switchToList();
    const _PVHTMLTagName* tag = _PVHTMLTagNameForRawName(tagName->view());
    // Token names are lower-case, so a name with capitals never matches an end tag.
    if (tag->view() != tagName->view()) return false;
    return endTagNames_.count(tag) != 0;
}

// ---- raw tokens -------------------------------------------------------------------------------

const _PVHTMLRawToken* PVHTMLStream::peekRaw() {
    if (!hasHead_) {
        if (!produce(head_)) return nullptr;
        hasHead_ = true;
        headObject_ = nullptr;
    }
    return &head_;
}

bool PVHTMLStream::nextRaw(_PVHTMLRawToken& token) {
    if (hasHead_) {
        token = head_;
        hasHead_ = false;
        headObject_ = nullptr;
        return true;
    }
    return produce(token);
}

bool PVHTMLStream::isContainerTag(const _PVHTMLTagName* tag) {
    if (!listMode_) switchToList();
    return endTagNames_.count(tag) != 0;
}

void PVHTMLStream::switchToList() {
    listMode_ = true;
    index_ = 0;
    // A rough guess of one token per 24 characters avoids most regrowth.
    tokens_.reserve((length_ - pos_) / 24 + 4);
    _PVHTMLRawToken token;
    while (readToken(token)) {
        if (token.isEndTag) endTagNames_.insert(token.tag);
        tokens_.push_back(token);
    }
    if (hasHead_ && head_.isEndTag) endTagNames_.insert(head_.tag);
}

bool PVHTMLStream::produce(_PVHTMLRawToken& token) {
    if (listMode_) {
        if (index_ >= tokens_.size()) return false;
        token = tokens_[index_++];
        return true;
    }
    return readToken(token);
}

bool PVHTMLStream::readToken(_PVHTMLRawToken& token) { return readText(token) || readTagged(token); }

bool PVHTMLStream::readText(_PVHTMLRawToken& token) {
    const char16_t* c = chars_;
    size_t pos = pos_;
    if (rawTextTag_) {
        const _PVHTMLTagName* tag = rawTextTag_;
        rawTextTag_ = nullptr;
        size_t end = rawTextEnd(c, length_, pos, tag->view());
        if (end < length_) rawEndTag_ = tag;
        if (end == pos) return false;  // an empty body makes no token
        token = _PVHTMLRawToken{nullptr, pos, end, false, true, true};
        pos_ = end;
        return true;
    }
    if (inPlainText_) {
        // Everything up to "</plaintext" (any case) is text, even an empty run.
        size_t end = pos;
        while (end < length_) {
            if (c[end] == u'<' && matchesAt(c, length_, end, u"</plaintext")) break;
            ++end;
        }
        token = _PVHTMLRawToken{nullptr, pos, end, false, true};
        pos_ = end;
        inPlainText_ = false;
        return true;
    }
    if (pos >= length_ || c[pos] == u'<') return false;
    size_t begin = pos;
    for (;;) {
        while (pos < length_ && c[pos] != u'<') ++pos;
        if (pos >= length_) break;
        // A "<" ends the run only where a tag, an end tag or a comment can begin.
        if (pos + 1 < length_) {
            char16_t n = c[pos + 1];
            if (n == u'/' || n == u'!' || isAlphabetic(n)) break;
        }
        ++pos;
        if (pos >= length_ || c[pos] == u'<') break;
    }
    token = _PVHTMLRawToken{nullptr, begin, pos, false, true};
    pos_ = pos;
    return true;
}

bool PVHTMLStream::readTagged(_PVHTMLRawToken& token) {
    const char16_t* c = chars_;
    size_t pos = pos_;
    if (pos >= length_ || c[pos] != u'<') return false;
    if (matchesAt(c, length_, pos, u"<!--")) {
        size_t begin = pos + 4;
        std::u16string_view rest(c + begin, length_ - begin);
        size_t close = rest.find(u"-->");
        size_t end = close == std::u16string_view::npos ? length_ : begin + close;
        token = _PVHTMLRawToken{commentTag(), begin, end, false, true};
        pos_ = close == std::u16string_view::npos ? length_ : end + 3;
        return true;
    }
    // A "<" that no name can follow opens no tag, here as in a text run ("1 << 2", "<>", "<3"),
    // so that what is written back reads the same again. "<?" stays a tag: browsers hide it.
    if (pos + 1 >= length_ ||
        !(isAlphabetic(c[pos + 1]) || c[pos + 1] == u'/' || c[pos + 1] == u'!' || c[pos + 1] == u'?')) {
        token = _PVHTMLRawToken{nullptr, pos, pos + 1, false, true};
        pos_ = pos + 1;
        return true;
    }
    ++pos;
    bool isEnd = false;
    if (pos < length_ && c[pos] == u'/') {
        isEnd = true;
        ++pos;
    }
    const _PVHTMLTagName* tag;
    if (const _PVHTMLTagName* rawEnd = std::exchange(rawEndTag_, nullptr)) {
        // The end tag of a raw body, found by rawTextEnd: its name is exactly the element's.
        tag = rawEnd;
        pos += rawEnd->view().size();
    } else {
        size_t nameBegin = pos;
        while (pos < length_ && c[pos] != u'>' && !isTagSpace(c[pos])) ++pos;
        tag = _PVHTMLTagNameForRawName(std::u16string_view(c + nameBegin, pos - nameBegin));
    }
    while (pos < length_ && isTagSpace(c[pos])) ++pos;
    size_t textBegin = pos;
    pos = attributeTextEnd(c, length_, pos);
    size_t textEnd = pos;
    if (pos < length_) ++pos;
    token = _PVHTMLRawToken{tag, textBegin, textEnd, isEnd, textEnd > textBegin};
    pos_ = pos;
    if (!isEnd && tag == plainTextTag()) inPlainText_ = true;
    if (!isEnd && tag->rawText && !inPlainText_) rawTextTag_ = tag;
    return true;
}
