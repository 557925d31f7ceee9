/*
 * Converts between 16-bit code units and byte strings for each supported encoding. KSDecodeBytes
 * and KSEncodeCharacters switch on the encoding and hand the work to one decoder or encoder per
 * family in the anonymous namespace. Every encoder except the non-lossy one walks its input with
 * forEachCodePoint, so a surrogate pair is seen as one code point and a lone surrogate is flagged.
 * Single-byte sets map by direct casts or lookup tables. The two Japanese sets go through
 * per-thread iconv descriptors that are reset before each use. Decoders give nothing on malformed
 * bytes, and the failing encoders give nothing on a character they cannot hold unless lossy, where
 * it becomes '?'.
 */
#include "foundation/KSEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>

// ---- UTF-8 -------------------------------------------------------------------------------

void KSAppendCodePoint(std::u16string& out, char32_t cp) {
    // Values below 0x10000 fit in one unit. Larger ones have 0x10000 subtracted and are split into
    // two 10-bit halves, e.g. U+1F600 leaves 0xF600, giving 0xD800+0x3D = 0xD83D and 0xDC00+0x200
    // = 0xDE00. Callers pass values no greater than 0x10FFFF.
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

namespace {

// Decodes one UTF-8 sequence at p[i]; returns its length, or 0 when malformed (overlong
// forms, surrogate code points, values above U+10FFFF and truncated sequences all are).
size_t decodeUTF8(const unsigned char* p, size_t n, size_t i, char32_t& cp) {
    // The caller guarantees i < n, so reading the lead byte is in range.
    unsigned char b = p[i];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    size_t len;
    char32_t min;
    // The lead byte's high bits fix the sequence length, its payload bits and the smallest value
    // that length may encode. For example, 0xC3 gives len 2, cp 3 and min 0x80.
    if ((b & 0xE0) == 0xC0) {
        len = 2;
        cp = b & 0x1F;
        min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3;
        cp = b & 0x0F;
        min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4;
        cp = b & 0x07;
        min = 0x10000;
    } else {
        // A continuation byte (10xxxxxx) or a byte 0xF8 and above cannot start a sequence.
        return 0;
    }
    // i < n holds here, so n - i cannot wrap. A sequence cut off by the end of input is malformed.
    if (n - i < len) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char c = p[i + k];
        // Each following byte must be 10xxxxxx and adds six bits. For C3 A9: (3 << 6) | 0x29 =
        // 0xE9.
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // The min test rejects overlong forms, so C0 80 yields 0, which is below 0x80. Leads F5 to F7
    // pass the mask above but exceed 0x10FFFF here. Encoded surrogates such as ED A0 80 are
    // refused as well.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Strict = true stops at the first bad sequence and reports false. Otherwise each bad sequence
// becomes U+FFFD and the result is always true.
template <bool Strict>
bool appendUTF8Impl(std::u16string& out, std::string_view utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t n = utf8.size(), i = 0;
    // No sequence yields more code units than it has bytes: a 4-byte sequence gives 2 units. So n
    // units is enough room.
    out.reserve(out.size() + n);
    while (i < n) {
        // ASCII runs are the common case.
        while (i < n && p[i] < 0x80) out.push_back(p[i++]);
        if (i >= n) break;
        char32_t cp;
        // p[i] is 0x80 or above here, so decodeUTF8 takes the multi-byte path.
        size_t len = decodeUTF8(p, n, i, cp);
        if (len == 0) {
            if (Strict) return false;
            // E2 82 41 fails at the third byte. The skip then consumes E2 and 82 but stops at
            // 0x41, so the output is U+FFFD followed by 'A'.
            out.push_back(u'\uFFFD');
            // Skip the lead byte and any continuation bytes that belonged to it.
            ++i;
            while (i < n && (p[i] & 0xC0) == 0x80) ++i;
            continue;
        }
        KSAppendCodePoint(out, cp);
        i += len;
    }
    return true;
}

}  // namespace

// The lenient form never fails, so its result is dropped.
void KSAppendUTF8(std::u16string& out, std::string_view utf8) { appendUTF8Impl<false>(out, utf8); }

std::u16string KSUTF8ToUTF16(std::string_view utf8) {
    std::u16string out;
    appendUTF8Impl<false>(out, utf8);
    return out;
}

std::optional<std::u16string> KSUTF8ToUTF16Strict(std::string_view utf8) {
    std::u16string out;
    // Whatever was appended before the failure stays in the local string and is thrown away.
    if (!appendUTF8Impl<true>(out, utf8)) return std::nullopt;
    return out;
}

namespace {

// The byte count comes from the magnitude. U+20AC takes the 3-byte branch: 0xE0|0x2, 0x80|0x02,
// 0x80|0x2C = E2 82 AC.
void putUTF8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Walks code points; an unpaired surrogate is reported as itself with paired = false.
template <class F>
void forEachCodePoint(std::u16string_view s, F&& f) {
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        // A high surrogate counts as paired only if a low surrogate follows within the view. D83D
        // DE00 is combined into 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low half is
        // skipped.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
            f(cp, true);
        } else {
            // A lone high or low surrogate is passed as its own value with valid = false. Every
            // other BMP unit is valid.
            f(static_cast<char32_t>(c), !(c >= 0xD800 && c <= 0xDFFF));
        }
    }
}

// Strict UTF-8 encoding: nothing when a surrogate is unpaired, unless lossy.
std::optional<std::string> encodeUTF8(std::u16string_view s, bool lossy) {
    std::string out;
    out.reserve(s.size());
    bool ok = true;
    // A lone surrogate becomes '?', not U+FFFD. When not lossy the walk still finishes, but the
    // built string is dropped.
    forEachCodePoint(s, [&](char32_t cp, bool valid) {
        if (!valid) {
            if (!lossy) ok = false;
            out.push_back('?');
            return;
        }
        putUTF8(out, cp);
    });
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace

std::string KSUTF16ToUTF8(std::u16string_view chars) {
    std::string out;
    out.reserve(chars.size());
    // The lenient encoder never fails: a lone surrogate is written as U+FFFD, which is the three
    // bytes EF BF BD.
    forEachCodePoint(chars, [&](char32_t cp, bool valid) { putUTF8(out, valid ? cp : 0xFFFD); });
    return out;
}

// ---- single-byte sets --------------------------------------------------------------------

namespace {

// Any byte above 127 rejects the whole input.
std::optional<std::u16string> decodeASCII(std::string_view bytes) {
    std::u16string out(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b > 127) return std::nullopt;
        out[i] = b;
    }
    return out;
}

// Latin-1 bytes equal the first 256 code points, so every byte decodes.
std::u16string decodeLatin1(std::string_view bytes) {
    std::u16string out(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
    return out;
}

// Encodes each code unit through a lookup; a surrogate pair counts as one character, so a
// lossy conversion writes one '?' for it.
template <class F>
std::optional<std::string> encodeByTable(std::u16string_view s, bool lossy, F&& toByte) {
    std::string out;
    out.reserve(s.size());
    bool ok = true;
    forEachCodePoint(s, [&](char32_t cp, bool) {
        // toByte answers -1 for an unmapped unit. Supplementary code points are never looked up
        // and always count as unmappable. A lone surrogate is passed to toByte as its own value.
        int b = cp < 0x10000 ? toByte(static_cast<char16_t>(cp)) : -1;
        if (b < 0) {
            if (!lossy) ok = false;
            out.push_back('?');
        } else {
            out.push_back(static_cast<char>(b));
        }
    });
    if (!ok) return std::nullopt;
    return out;
}

// ---- Unicode with byte-order mark --------------------------------------------------------

std::optional<std::u16string> decodeUnicode(std::string_view bytes) {
    // An odd byte count is refused before the mark is examined.
    if (bytes.size() % 2) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size(), i = 0;
    // Without a mark the text is big-endian, as the 16-bit interchange convention says.
    bool little = false;
    // FF FE selects little-endian and FE FF keeps big-endian; either mark is skipped. For example,
    // FF FE 41 00 decodes to "A".
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        little = true;
        i = 2;
    } else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        i = 2;
    }
    std::u16string out;
    out.reserve((n - i) / 2);
    for (; i < n; i += 2)
        out.push_back(little ? static_cast<char16_t>(p[i] | (p[i + 1] << 8))
                             : static_cast<char16_t>((p[i] << 8) | p[i + 1]));
    // A surrogate must be half of a pair.
    for (size_t k = 0; k < out.size(); ++k) {
        // Unlike the UTF-8 path, any lone surrogate here rejects the whole input rather than being
        // replaced.
        char16_t c = out[k];
        if (c >= 0xD800 && c <= 0xDBFF && k + 1 < out.size() && out[k + 1] >= 0xDC00 && out[k + 1] <= 0xDFFF)
            ++k;
        else if (c >= 0xD800 && c <= 0xDFFF)
            return std::nullopt;
    }
    return out;
}

std::optional<std::string> encodeUnicode(std::u16string_view s, bool lossy) {
    // Big-endian with its mark: the same bytes on every host.
    std::string out;
    // Two mark bytes plus two bytes per code unit is exact: a pair is re-emitted as two units, and
    // a lone surrogate becomes one '?' unit.
    out.reserve(2 + 2 * s.size());
    out.push_back(static_cast<char>(0xFE));
    out.push_back(static_cast<char>(0xFF));
    auto put = [&](char16_t c) {
        out.push_back(static_cast<char>(c >> 8));
        out.push_back(static_cast<char>(c & 0xFF));
    };
    bool ok = true;
    forEachCodePoint(s, [&](char32_t cp, bool valid) {
        if (!valid) {
            if (!lossy) ok = false;
            put(u'?');
        } else if (cp >= 0x10000) {
            // This is the same split as KSAppendCodePoint, so a pair comes out as the two units it
            // was read from.
            put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
    });
    if (!ok) return std::nullopt;
    return out;
}

// ---- non-lossy ASCII ---------------------------------------------------------------------

std::string encodeNonLossy(std::u16string_view s) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    for (char16_t c : s) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\u";
            out.push_back(hex[(c >> 12) & 15]);
            out.push_back(hex[(c >> 8) & 15]);
            out.push_back(hex[(c >> 4) & 15]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts "\\\\" for a backslash, "\\uXXXX" for any code unit and "\\ooo" (three octal
// digits) for a byte value; any other backslash or a byte above 127 is malformed.
std::optional<std::u16string> decodeNonLossy(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    size_t n = bytes.size();
    for (size_t i = 0; i < n; ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b > 127) return std::nullopt;
        if (b != '\\') {
            out.push_back(b);
            continue;
        }
        // A backslash as the last byte has no escape letter and is malformed.
        if (i + 1 >= n) return std::nullopt;
        char e = bytes[i + 1];
        if (e == '\\') {
            out.push_back(u'\\');
            i += 1;
        } else if (e == 'u' || e == 'U') {
            // The escape needs six bytes: backslash, u and four hex digits. Any 16-bit value is
            // accepted, surrogate halves included. With the loop's ++i, i += 5 moves past all six.
            if (n - i < 6) return std::nullopt;
            unsigned v = 0;
            for (size_t k = 2; k < 6; ++k) {
                int h = hexValue(bytes[i + k]);
                if (h < 0) return std::nullopt;
                v = v * 16 + static_cast<unsigned>(h);
            }
            out.push_back(static_cast<char16_t>(v));
            i += 5;
        } else if (e >= '0' && e <= '3') {
            if (n - i < 4) return std::nullopt;
            unsigned v = 0;
            for (size_t k = 1; k < 4; ++k) {
                char d = bytes[i + k];
                if (d < '0' || d > '7') return std::nullopt;
                v = v * 8 + static_cast<unsigned>(d - '0');
            }
            out.push_back(static_cast<char16_t>(v));
            // With the loop's ++i, this consumes the backslash and three digits.
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return out;
}


// ---- ISO 8859-2 --------------------------------------------------------------------------

// Bytes 0xA0-0xFF; below that the set is ISO 8859-1 (ASCII and C1 controls).
const char16_t kLatin2High[96] = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD, 0x017D, 0x017B,
    0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7, 0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Bytes below 0xA0 map to the same code point; higher bytes index the 96-entry table.
char16_t latin2ToUnicode(unsigned char b) { return b < 0xA0 ? b : kLatin2High[b - 0xA0]; }

// The reverse lookup scans all 96 entries and answers -1 when the unit is absent. Units below 0xA0
// map to themselves.
int unicodeToLatin2(char16_t c) {
    if (c < 0xA0) return c;
    for (int i = 0; i < 96; ++i)
        if (kLatin2High[i] == c) return 0xA0 + i;
    return -1;
}

// ---- Symbol ------------------------------------------------------------------------------

// The Adobe Symbol font encoding for 0x20-0xFF (0 = no character). Control characters
// 0x00-0x1F pass through unchanged so line structure survives. Glyph pieces without a
// Unicode character of their own sit in the private-use area, as in Adobe's own mapping.
const char16_t kSymbol[224] = {
    // 0x20
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,
    // 0x30
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    // 0x40
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    // 0x50
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,
    // 0x60
    0xF8E5, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,
    // 0x70
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0,
    // 0x80-0x9F: unused
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xA0
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    // 0xB0
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0xF8E6, 0xF8E7, 0x21B5,
    // 0xC0
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
    // 0xD0
    0x2220, 0x2207, 0xF6DA, 0xF6D9, 0xF6DB, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    // 0xE0
    0x25CA, 0x2329, 0xF8E8, 0xF8E9, 0xF8EA, 0x2211, 0xF8EB, 0xF8EC, 0xF8ED, 0xF8EE, 0xF8EF, 0xF8F0, 0xF8F1, 0xF8F2, 0xF8F3, 0xF8F4,
    // 0xF0
    0, 0x232A, 0x222B, 0x2320, 0xF8F5, 0x2321, 0xF8F6, 0xF8F7, 0xF8F8, 0xF8F9, 0xF8FA, 0xF8FB, 0xF8FC, 0xF8FD, 0xF8FE, 0,
};

// Unicode characters that share a glyph with one in the table.
struct SymbolAlias {
    char16_t unicode;
    unsigned char byte;
};
const SymbolAlias kSymbolAliases[] = {
    {0x2206, 0x44}, {0x2126, 0x57}, {0x00B5, 0x6D}, {0x2215, 0xA4}, {0x00A0, 0x20},
};

// Zero entries in the table mark bytes with no character, so they answer -1 and make decodeSymbol
// fail.
int symbolToUnicode(unsigned char b) {
    if (b < 0x20) return b;
    char16_t c = kSymbol[b - 0x20];
    return c ? c : -1;
}

// A unit found at table index i encodes as byte 0x20 + i. The aliases are consulted only when the
// table has no match, so they never override it.
int unicodeToSymbol(char16_t c) {
    if (c < 0x20) return c;
    for (int i = 0; i < 224; ++i)
        if (kSymbol[i] == c) return 0x20 + i;
    for (const auto& a : kSymbolAliases)
        if (a.unicode == c) return a.byte;
    return -1;
}

// A single unmapped byte rejects the whole input.
std::optional<std::u16string> decodeSymbol(std::string_view bytes) {
    std::u16string out(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        int c = symbolToUnicode(static_cast<unsigned char>(bytes[i]));
        if (c < 0) return std::nullopt;
        out[i] = static_cast<char16_t>(c);
    }
    return out;
}

// Every byte has a Latin-2 mapping, so this decoder never fails.
std::u16string decodeLatin2(std::string_view bytes) {
    std::u16string out(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) out[i] = latin2ToUnicode(static_cast<unsigned char>(bytes[i]));
    return out;
}

// ---- Japanese sets through iconv ---------------------------------------------------------

// One converter per direction and set, kept per thread (a descriptor is not shareable).
class IconvHandle {
public:
    // iconv_open reports failure as (iconv_t)-1. ok() tests for that value, and the destructor
    // closes only a descriptor that opened.
    IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (ok()) iconv_close(cd_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() {
        // Calling iconv with a null input is the standard way to return the descriptor to its
        // initial shift state. It is done on every get, so state from an earlier conversion on
        // this thread cannot leak into the next.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        return cd_;
    }

private:
    iconv_t cd_;
};

iconv_t converter(KSStringEncoding encoding, bool toUnicode) {
    // thread_local gives each thread its own four descriptors, opened on that thread's first call.
    // Any encoding other than EUC-JP selects the Shift_JIS pair.
    thread_local IconvHandle eucToU("UTF-16LE", "EUC-JP"), uToEuc("EUC-JP", "UTF-16LE");
    thread_local IconvHandle sjisToU("UTF-16LE", "SHIFT_JIS"), uToSjis("SHIFT_JIS", "UTF-16LE");
    IconvHandle& h = encoding == KSEUCJPStringEncoding ? (toUnicode ? eucToU : uToEuc) : (toUnicode ? sjisToU : uToSjis);
    // A descriptor that failed to open is reported as (iconv_t)-1, which callers check before
    // converting.
    return h.ok() ? h.get() : reinterpret_cast<iconv_t>(-1);
}

std::optional<std::u16string> decodeJapanese(std::string_view bytes, KSStringEncoding encoding) {
    iconv_t cd = converter(encoding, true);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string raw;
    raw.resize(bytes.size() * 2 + 16);  // every byte yields at most one code unit
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* out = raw.data();
    size_t outLeft = raw.size();
    // An invalid or incomplete multibyte sequence makes iconv fail or leave input unconsumed; both
    // reject the input.
    if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
    // The flush call writes any pending output and fails if the state cannot be closed.
    if (iconv(cd, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
    size_t produced = raw.size() - outLeft;
    // The target is UTF-16LE, so each unit is assembled low byte first; produced is always even.
    std::u16string chars(produced / 2, u'\0');
    for (size_t i = 0; i < chars.size(); ++i)
        chars[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                         (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
    if (encoding == KSShiftJISStringEncoding) {
        // The single-byte half is read as ASCII, as browsers do, so "\\" and "~" survive.
        for (auto& c : chars) {
            // After conversion, any U+00A5 or U+203E that iconv produced is turned back into the
            // ASCII character the byte held.
            if (c == 0x00A5) c = u'\\';
            else if (c == 0x203E) c = u'~';
        }
    }
    return chars;
}

std::optional<std::string> encodeJapanese(std::u16string_view s, KSStringEncoding encoding, bool lossy) {
    iconv_t cd = converter(encoding, false);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string result;
    result.reserve(s.size() * 2);
    // Characters go one at a time only after a failure; normally whole runs convert at once.
    std::string utf16;
    // convertRun encodes the run as UTF-16LE input and allows 4 output bytes per unit plus slack.
    // It resets the state, converts and flushes. On failure it truncates result back to `at`, so a
    // failed run leaves no partial bytes behind.
    auto convertRun = [&](std::u16string_view run) -> bool {
        utf16.resize(run.size() * 2);
        for (size_t i = 0; i < run.size(); ++i) {
            utf16[2 * i] = static_cast<char>(run[i] & 0xFF);
            utf16[2 * i + 1] = static_cast<char>(run[i] >> 8);
        }
        char* in = utf16.data();
        size_t inLeft = utf16.size();
        size_t at = result.size();
        result.resize(at + run.size() * 4 + 16);
        char* out = result.data() + at;
        size_t outLeft = result.size() - at;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        bool ok = iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1) && inLeft == 0 &&
                  iconv(cd, nullptr, nullptr, &out, &outLeft) != static_cast<size_t>(-1);
        result.resize(ok ? result.size() - outLeft : at);
        return ok;
    };
    // Yen sign and overline would come back as backslash and tilde, so they count as not
    // representable.
    auto representable = [](char16_t c) { return c != 0x00A5 && c != 0x203E; };
    // The input is split into maximal runs of representable units, each converted in one iconv
    // pass.
    size_t i = 0;
    while (i < s.size()) {
        size_t j = i;
        while (j < s.size() && representable(s[j])) ++j;
        // An empty run occurs when s[i] itself is the yen sign or overline. That case and a failed
        // run both fall through to the per-character path.
        if (j > i && convertRun(s.substr(i, j - i))) {
            i = j;
        } else {
            // Find the offending character one at a time (a pair counts as one).
            size_t end = j > i ? j : i + 1;
            // Retries each character of the failed run (or the single unrepresentable unit) on its
            // own, so only the characters that fail become '?'. For "a", U+00A5, "b": "a" converts
            // as a run, then U+00A5 takes this path alone, then "b" runs again.
            for (size_t k = i; k < end;) {
                // A surrogate pair is sent to iconv as one two-unit run, so it yields one '?' at
                // most.
                size_t len = (s[k] >= 0xD800 && s[k] <= 0xDBFF && k + 1 < s.size() && s[k + 1] >= 0xDC00 &&
                              s[k + 1] <= 0xDFFF) ? 2 : 1;
                if (!representable(s[k]) || !convertRun(s.substr(k, len))) {
                    if (!lossy) return std::nullopt;
                    result.push_back('?');
                }
                k += len;
            }
            i = end;
        }
    }
    return result;
}

}  // namespace

// ---- dispatch ----------------------------------------------------------------------------

bool KSIsKnownEncoding(KSStringEncoding encoding) { return encoding >= 0 && encoding <= 9; }

// KSDefaultCStringEncoding recurses with KSDefault8BitEncoding. Values outside the listed cases
// give nothing.
std::optional<std::u16string> KSDecodeBytes(std::string_view bytes, KSStringEncoding encoding) {
    switch (encoding) {
        case KSUnicodeStringEncoding: return decodeUnicode(bytes);
        case KSASCIIStringEncoding: return decodeASCII(bytes);
        case KSDefaultCStringEncoding: return KSDecodeBytes(bytes, KSDefault8BitEncoding);
        case KSISOLatin1StringEncoding: return decodeLatin1(bytes);
        case KSUTF8StringEncoding: return KSUTF8ToUTF16Strict(bytes);
        case KSNonLossyASCIIStringEncoding: return decodeNonLossy(bytes);
        case KSEUCJPStringEncoding:
        case KSShiftJISStringEncoding: return decodeJapanese(bytes, encoding);
        case KSSymbolStringEncoding: return decodeSymbol(bytes);
        case KSISOLatin2StringEncoding: return decodeLatin2(bytes);
        default: return std::nullopt;
    }
}

std::optional<std::string> KSEncodeCharacters(std::u16string_view chars, KSStringEncoding encoding,
                                              bool allowLossy) {
    // KSNonLossyASCIIStringEncoding ignores allowLossy because it can represent every unit. The
    // table-based sets pass a lookup that answers -1 for units they cannot hold.
    switch (encoding) {
        case KSUnicodeStringEncoding: return encodeUnicode(chars, allowLossy);
        case KSASCIIStringEncoding:
            return encodeByTable(chars, allowLossy, [](char16_t c) { return c < 128 ? int(c) : -1; });
        case KSDefaultCStringEncoding: return KSEncodeCharacters(chars, KSDefault8BitEncoding, allowLossy);
        case KSISOLatin1StringEncoding:
            return encodeByTable(chars, allowLossy, [](char16_t c) { return c < 256 ? int(c) : -1; });
        case KSUTF8StringEncoding: return encodeUTF8(chars, allowLossy);
        case KSNonLossyASCIIStringEncoding: return encodeNonLossy(chars);
        case KSEUCJPStringEncoding:
        case KSShiftJISStringEncoding: return encodeJapanese(chars, encoding, allowLossy);
        case KSSymbolStringEncoding: return encodeByTable(chars, allowLossy, unicodeToSymbol);
        case KSISOLatin2StringEncoding: return encodeByTable(chars, allowLossy, unicodeToLatin2);
        default: return std::nullopt;
    }
}
