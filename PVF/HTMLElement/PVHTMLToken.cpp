/*
 * Builds tokens whose tag is the interned lower-case string, so equal tags share one object, and
 * formats a token's fields as its description.
 */
#include "PVF/HTMLElement/PVHTMLToken.h"

#include "PVF/HTMLElement/PVHTMLTagName.h"

KS_DEFINE_CLASS(PVHTMLToken)

KSRef<PVHTMLToken> PVHTMLToken::htmlTokenWithTagTextEndTag(const KSString* tag, const KSString* text, bool isEndTag) {
    KSRef<KSString> lower = tag ? _PVHTMLTagNameForRawName(tag->view())->name : nullptr;
    KSRef<KSString> copied = text ? ks_cast<KSString>(text->copy()) : nullptr;
    return KSMake<PVHTMLToken>(std::move(lower), std::move(copied), isEndTag);
}

KSRef<KSString> PVHTMLToken::description() const {
    KSRef<KSString> empty = KSString::string();
    // A missing tag or text is printed as an empty string.
    return KSString::format("<%@ tag = %@, text = %@, isEndTag = %@", ksClass(),
                            tag_ ? tag_ : empty, text_ ? text_ : empty, KSStr(isEndTag_ ? "YES" : "NO"));
}
