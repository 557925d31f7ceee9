#pragma once
// Process-wide interning of template tag names, with what the parser's tables say about each.
//
// Every raw tag name the tokenizer meets is lower-cased once and mapped to one record that
// lives until the process ends; two tokens with the same lower-case name therefore share the
// same record, and the parser compares names by pointer. The record also carries the answers of
// the container, empty and termination tables, so the parser needs one hash probe per tag.

#include <cstdint>
#include <string_view>

#include "foundation/KSString.h"

class KSClass;

struct _PVHTMLTagName {
    enum Kind : uint8_t {
        Unknown,    // in no table: the template decides (an end tag of that name makes a container)
        Container,  // container table or key of the termination table
        Empty,      // empty table
    };

    KSRef<KSString> name;  // lower-case; never released
    Kind kind = Unknown;
    // Row of the termination table when this name is one of its keys, else -1.
    int8_t terminationRow = -1;
    // Bit r set: a start tag of this name ends an open container of termination row r.
    uint16_t terminates = 0;
    // "script" and "style": the body is raw text, read up to the matching end tag and written
    // back byte for byte, because escaping or unescaping it would change the code it holds.
    bool rawText = false;

    // Element class from the tag-to-class map, valid while classGeneration matches the map's.
    mutable KSClass* elementClass = nullptr;
    mutable uint32_t classGeneration = 0;

    std::u16string_view view() const { return name->view(); }
};

// The record for a raw tag name as written in a template (lower-cased through the cache).
const _PVHTMLTagName* _PVHTMLTagNameForRawName(std::u16string_view raw);
const _PVHTMLTagName* _PVHTMLTagNameForRawNameSlow(std::u16string_view raw);

// The lower-case form of an attribute name, through a process-wide cache of its own, so the
// attribute dictionaries of many elements share their key strings.
KSRef<KSString> _PVHTMLLowercaseAttributeName(std::u16string_view raw);
KSRef<KSString> _PVHTMLLowercaseAttributeNameSlow(std::u16string_view raw);

// The four tables of the template parser, built once per process on first use.
struct _PVHTMLParserTables {
    static bool isTerminationKey(std::u16string_view tag);
    static bool isInEmptyTable(std::u16string_view tag);
    static bool isInContainerTable(std::u16string_view tag);
    // Whether a start tag `newTag` ends an open container `openTag`.
    static bool canBeTerminated(std::u16string_view openTag, std::u16string_view newTag);
    // Latin-1 code of the first entity (in table order) whose name is a prefix of `name`; 0 when none.
    // `matched` receives the length of the matched entity name.
    static unsigned lookupEntity(std::u16string_view name, size_t* matched = nullptr);
};

