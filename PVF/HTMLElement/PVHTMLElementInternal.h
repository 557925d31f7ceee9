#pragma once
// Helpers shared by the static element classes and the template parser; not for other modules.

#include <string_view>

#include "PVF/HTMLElement/PVHTMLElement.h"
#include "foundation/Foundation.h"

// Runs an initialiser body; an exception inside it is raised again with the same name and the
// reason prefixed by "<label>: ". A reason that already carries that prefix is left alone, so a
// check whose own message names the class does not say it twice.
template <class F>
void _PVHTMLInitGuard(const char* label, F&& body) {
    try {
        body();
    } catch (const KSException& e) {
        std::string prefix = std::string(label) + ": ";
        std::string reason = e.reason() ? e.reason()->UTF8String() : std::string();
        if (reason.compare(0, prefix.size(), prefix) == 0) throw;
        throw KSException(e.name(), KSString::format("%s: %@", label, e.reason()), e.userInfo());
    }
}

// Character references replaced (the parser's unescapeString:). None for empty text; `original`
// (when given, holding the same text) is returned as it is when there is no "&".
KSRef<KSString> _PVHTMLUnescape(std::u16string_view text, const KSString* original);

// The string itself when it is immutable, else an immutable copy; none stays none.
inline KSRef<KSString> _PVHTMLImmutableString(const KSString* s) {
    if (!s) return nullptr;
    if (s->ksClass() == KSString::staticClass()) return KSRef<KSString>::retain(const_cast<KSString*>(s));
    return KSMake<KSString>(s->chars());
}

// The list itself when it is immutable, else an immutable copy; none stays none.
inline KSRef<KSArray> _PVHTMLImmutableArray(const KSArray* a) {
    if (!a) return nullptr;
    if (a->ksClass() == KSArray::staticClass()) return KSRef<KSArray>::retain(const_cast<KSArray*>(a));
    return KSMake<KSArray>(a->objects());
}

// An attribute value (or name) as text: strings as they are, other objects by description.
KSRef<KSString> _PVHTMLAttributeText(const KSObject* value);

class PVHTMLElement;
// A fresh, uninitialised instance of an element class; raises for a class that is no
// PVHTMLElement.
KSRef<PVHTMLElement> _PVHTMLMakeInstance(KSClass* cls);

// The shared empty child list.
const KSRef<KSArray>& _PVHTMLEmptyArray();

// Character references replaced into `scratch`; the result views either `text` itself (no "&")
// or `scratch`. With the full references, `inAttribute` keeps an old name written without its
// ";" as text where a letter, digit or "=" follows ("?a=1&copy=2" in a URL), as browsers do.
std::u16string_view _PVHTMLUnescapeInto(std::u16string& scratch, std::u16string_view text,
                                        PVHTMLReferences references = PVHTMLReferences::Latin1,
                                        bool inAttribute = false);

struct _PVHTMLTagName;
// The element class the tag-to-class map holds for a tag, cached in the tag's record.
KSClass* _PVHTMLClassForTag(const _PVHTMLTagName* tag);

