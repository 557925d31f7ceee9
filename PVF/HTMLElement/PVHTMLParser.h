#pragma once
// Turns the token stream of one template into a tree of static elements under a PVHTMLGroup
// root. Decides which tags enclose content, closes containers the template leaves open by the
// termination table, drops end tags that close nothing, and replaces character references in
// text and attribute text. Bad markup never fails; only element initialisers can raise, and
// their exceptions pass through unchanged.
//
// The parse keeps its own stack of open containers instead of recursing, so nesting depth is
// bounded only by memory.

#include <string_view>
#include <unordered_map>
#include <vector>

#include "PVF/HTMLElement/PVHTMLElement.h"
#include "PVF/HTMLElement/PVHTMLStream.h"
#include "foundation/Foundation.h"


class PVHTMLParser : public KSObject {
    KS_DECLARE_CLASS(PVHTMLParser, KSObject)
public:
    PVHTMLParser() = default;

    // "elementWithHTMLString:" — the root element of the parsed template.
    static KSRef<PVHTMLElement> elementWithHTMLString(const KSString* html,
                                                      PVHTMLReferences references = PVHTMLReferences::Latin1);
    // A new stream over the text and an empty stack.
    void initWithHTMLString(const KSString* html, PVHTMLReferences references = PVHTMLReferences::Latin1);
    // The root element. A parser serves one parse.
    KSRef<PVHTMLElement> parse();

    // Whether a (lower-case) tag encloses content: the termination, empty and container tables
    // decide, and for other names whether an end tag of that name occurs in the template.
    bool isContainer(const KSString* tag);
    // "tag:canBeTerminatedByTag:" — whether the termination table lists `newTag` for `openTag`.
    static bool tagCanBeTerminatedByTag(const KSString* openTag, const KSString* newTag);

    // "unescapeString:" — none for an empty or absent string; the string itself when it has no "&".
    KSRef<KSString> unescapeString(const KSString* string) const;
    // "lookupEscape:" — the Latin-1 code of the first entity whose name is a prefix of `name`, or 0.
    unsigned lookupEscape(const KSString* name) const;

    // The stack of open container names, innermost last. Names are compared lower-cased, as
    // the tokenizer writes them.
    void pushStack(const KSString* tag);
    void popStack();
    bool stackHasTag(const KSString* tag) const;

private:
    void push(const _PVHTMLTagName* tag);
    bool stackHas(const _PVHTMLTagName* tag) const;

    KSRef<PVHTMLStream> theStream_;
    PVHTMLReferences references_ = PVHTMLReferences::Latin1;
    // Names are the process-wide tag records, so equal names are the same pointer.
    std::vector<const _PVHTMLTagName*> stack_;
    // How often each name is on the stack, so the stray-end-tag test does not scan a deep stack.
    std::unordered_map<const _PVHTMLTagName*, uint32_t> stackCounts_;
};
