#pragma once
// The named character references of HTML (the templates of applications use them): each name with its
// ";" where HTML writes one (a few old names also stand without it, as separate entries), and the
// one or two code points it stands for. Sorted by name in byte order, for binary search.

#include <cstddef>
#include <cstdint>
#include <string_view>

struct _PVHTMLNamedReference {
    std::string_view name;
    uint32_t first;
    uint32_t second;  // 0 when the name stands for one code point
};

extern const _PVHTMLNamedReference _PVHTMLNamedReferences[];
extern const size_t _PVHTMLNamedReferenceCount;
