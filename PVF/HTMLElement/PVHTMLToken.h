#pragma once
// One token of a template: a text run, a start or end tag with its unparsed attribute text, or
// a comment. Immutable after creation.

#include "foundation/KSClass.h"
#include "foundation/KSObject.h"
#include "foundation/KSString.h"

class PVHTMLToken : public KSObject {
    KS_DECLARE_CLASS(PVHTMLToken, KSObject)
public:
    PVHTMLToken() = default;
    // `tag` must already be lower-case; the factory below lower-cases for callers.
    PVHTMLToken(KSRef<KSString> tag, KSRef<KSString> text, bool isEndTag)
        : tag_(std::move(tag)), text_(std::move(text)), isEndTag_(isEndTag) {}

    // The tag is lower-cased (through the process-wide cache), the text copied.
    static KSRef<PVHTMLToken> htmlTokenWithTagTextEndTag(const KSString* tag, const KSString* text, bool isEndTag);

    // Lower-case tag name; "!--" for a comment; none for a text token.
    const KSRef<KSString>& tag() const { return tag_; }
    // Text run, attribute text (none when empty) or comment text.
    const KSRef<KSString>& text() const { return text_; }
    bool isEndTag() const { return isEndTag_; }

    KSRef<KSString> description() const override;

private:
    KSRef<KSString> tag_;
    KSRef<KSString> text_;
    bool isEndTag_ = false;
};
