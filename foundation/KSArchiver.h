#pragma once
// Byte form of value trees (page state): strings, numbers with their type code, arrays,
// dictionaries, byte blocks and the null object, mutable or not. Nothing else can be archived
// and nothing else can come back: the bytes travel through browsers, so the reader treats
// them as hostile (every length checked against the bytes left, nesting bounded, no
// allocation larger than the input justifies) and answers none for anything malformed.
//
// Format (all integers unsigned LEB128 varints unless noted):
//   header  "KSA" 0x01                     magic and format version
//   value   tag byte, then per tag:
//     '0'                                  PVNull
//     's' / 'S'  n, n bytes                string (immutable / mutable), all characters <= 0xFF
//     'u' / 'U'  n, 2n bytes little-endian string with characters beyond 0xFF
//     'd' / 'D'  n, n bytes                byte block
//     'a' / 'A'  n, n values               array
//     'h' / 'H'  n, 2n values              dictionary: key, value, key, value ...
//     'n'        type code, payload        number: c C s S i I l L as a zig-zag varint
//                                          (signed) or varint (unsigned); f 4 bytes, d 8
//                                          bytes, little-endian IEEE
// The root value must use up the bytes exactly.

#include "foundation/KSClass.h"
#include "foundation/KSObject.h"

class KSData;

class KSArchiver : public KSObject {
    KS_DECLARE_CLASS(KSArchiver, KSObject)
public:
    // Raises KSInvalidArgumentException for an object of a kind that cannot be archived, or a
    // tree nested deeper than KSArchiverMaxDepth.
    static KSRef<KSData> archivedDataWithRootObject(const KSObject* root);
    static void registerClass(KSClassBuilder<KSArchiver>& c);
};

class KSUnarchiver : public KSObject {
    KS_DECLARE_CLASS(KSUnarchiver, KSObject)
public:
    // None for anything that is not exactly one well-formed archive.
    static KSRef<KSObject> unarchiveObjectWithData(const KSData* data);
    static void registerClass(KSClassBuilder<KSUnarchiver>& c);
};

// Deepest nesting of arrays and dictionaries either side accepts.
inline constexpr unsigned KSArchiverMaxDepth = 200;
