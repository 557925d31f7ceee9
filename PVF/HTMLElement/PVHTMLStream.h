#pragma once
// Cuts one template text into tokens: text runs, start and end tags, comments. Never rejects
// input: what cannot be read as markup becomes text or an odd-looking tag.
//
// The body of a "script" or "style" element is raw text: everything up to the element's own end
// tag is one text token, nothing inside it is markup, and the parser keeps it as it stands.
//
// The stream reads lazily until the parser first asks whether an unknown tag is a container;
// it then reads the rest of the template into a list (so it can look for end tags) and serves
// the remaining tokens from there, in the same order.
//
// Internally tokens are plain records holding index ranges into the template text; token
// objects (PVHTMLToken) are made only for callers of peek/next.

#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "PVF/HTMLElement/PVHTMLToken.h"
#include "foundation/KSClass.h"
#include "foundation/KSObject.h"
#include "foundation/KSString.h"

struct _PVHTMLTagName;

// A token as positions in the template text.
struct _PVHTMLRawToken {
    const _PVHTMLTagName* tag = nullptr;  // none for a text run
    size_t textBegin = 0;
    size_t textEnd = 0;
    bool isEndTag = false;
    bool hasText = false;  // tags with empty attribute text have none; text runs and comments always text
    bool isRaw = false;    // the body of a script or style element, to be kept as it stands
};

class PVHTMLStream : public KSObject {
    KS_DECLARE_CLASS(PVHTMLStream, KSObject)
public:
    PVHTMLStream() : PVHTMLStream(nullptr) {}
    explicit PVHTMLStream(const KSString* text);

    static KSRef<PVHTMLStream> htmlStreamWithString(const KSString* text);
    // None when the file cannot be read.
    static KSRef<PVHTMLStream> htmlStreamWithContentsOfFile(const KSString* path);

    // The next token without consuming it; none at the end. Repeated calls return the same token.
    KSRef<PVHTMLToken> peek();
    // Consumes and returns the next token; none at the end.
    KSRef<PVHTMLToken> next();
    // Whether an end tag with this (lower-case) name occurs from the point where the stream
    // switched to its list to the end of the template.
    bool isContainer(const KSString* tagName);

    // ---- for the parser: the same operations without token objects ----
    const _PVHTMLRawToken* peekRaw();
    bool nextRaw(_PVHTMLRawToken& token);
    bool isContainerTag(const _PVHTMLTagName* tag);
    std::u16string_view textOf(const _PVHTMLRawToken& token) const {
        return std::u16string_view(chars_ + token.textBegin, token.textEnd - token.textBegin);
    }
    const KSRef<KSString>& htmlText() const { return theHTMLText_; }
    KSRef<PVHTMLToken> tokenObject(const _PVHTMLRawToken& token) const;

private:
    bool produce(_PVHTMLRawToken& token);
    bool readToken(_PVHTMLRawToken& token);
    bool readText(_PVHTMLRawToken& token);
    bool readTagged(_PVHTMLRawToken& token);
    void switchToList();

    KSRef<KSString> theHTMLText_;
    const char16_t* chars_ = nullptr;
    size_t length_ = 0;
    size_t pos_ = 0;
    bool inPlainText_ = false;
    // Set by a script or style start tag: the next text is its raw body.
    const _PVHTMLTagName* rawTextTag_ = nullptr;
    // Set after a raw body: the end tag that follows is read with exactly this name, so that
    // "</script/>" closes the script as a browser has it.
    const _PVHTMLTagName* rawEndTag_ = nullptr;

    bool hasHead_ = false;
    _PVHTMLRawToken head_;
    KSRef<PVHTMLToken> headObject_;

    bool listMode_ = false;
    std::vector<_PVHTMLRawToken> tokens_;
    size_t index_ = 0;
    // Names of the end tags in the list (and in the head token when the list was made).
    std::unordered_set<const _PVHTMLTagName*> endTagNames_;
};
