#include "foundation/KSEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>

// ---- UTF-8 -------------------------------------------------------------------------------

void KSAppendCodePoint(std::u16string& out, char32_t cp) {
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
    unsigned char b = p[i];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    size_t len;
    char32_t min;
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
        return 0;
    }
    if (n - i < len) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char c = p[i + k];
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

template <bool Strict>
bool appendUTF8Impl(std::u16string& out, std::string_view utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t n = utf8.size(), i = 0;
    out.reserve(out.size() + n);
    while (i < n) {
        // ASCII runs are the common case.
        while (i < n && p[i] < 0x80) out.push_back(p[i++]);
        if (i >= n) break;
        char32_t cp;
        size_t len = decodeUTF8(p, n, i, cp);
        if (len == 0) {
            if (Strict) return false;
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

void KSAppendUTF8(std::u16string& out, std::string_view utf8) { appendUTF8Impl<false>(out, utf8); }

std::u16string KSUTF8ToUTF16(std::string_view utf8) {
    std::u16string out;
    appendUTF8Impl<false>(out, utf8);
    return out;
}

std::optional<std::u16string> KSUTF8ToUTF16Strict(std::string_view utf8) {
    std::u16string out;
    if (!appendUTF8Impl<true>(out, utf8)) return std::nullopt;
    return out;
}

namespace {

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
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
            f(cp, true);
        } else {
            f(static_cast<char32_t>(c), !(c >= 0xD800 && c <= 0xDFFF));
        }
    }
}

// Strict UTF-8 encoding: nothing when a surrogate is unpaired, unless lossy.
std::optional<std::string> encodeUTF8(std::u16string_view s, bool lossy) {
    std::string out;
    out.reserve(s.size());
    bool ok = true;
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
    forEachCodePoint(chars, [&](char32_t cp, bool valid) { putUTF8(out, valid ? cp : 0xFFFD); });
    return out;
}

// ---- single-byte sets --------------------------------------------------------------------

namespace {

std::optional<std::u16string> decodeASCII(std::string_view bytes) {
    std::u16string out(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b > 127) return std::nullopt;
        out[i] = b;
    }
    return out;
}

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
    if (bytes.size() % 2) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size(), i = 0;
    // Without a mark the text is big-endian, as the 16-bit interchange convention says.
    bool little = false;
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
    return out;
}

std::string encodeUnicode(std::u16string_view s) {
    // Big-endian with its mark: the same bytes on every host.
    std::string out;
    out.reserve(2 + 2 * s.size());
    out.push_back(static_cast<char>(0xFE));
    out.push_back(static_cast<char>(0xFF));
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c >> 8));
        out.push_back(static_cast<char>(c & 0xFF));
    }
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
        if (i + 1 >= n) return std::nullopt;
        char e = bytes[i + 1];
        if (e == '\\') {
            out.push_back(u'\\');
            i += 1;
        } else if (e == 'u' || e == 'U') {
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
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace

// ---- dispatch ----------------------------------------------------------------------------

bool KSIsKnownEncoding(KSStringEncoding encoding) { return encoding >= 0 && encoding <= 9; }

std::optional<std::u16string> KSDecodeBytes(std::string_view bytes, KSStringEncoding encoding) {
    switch (encoding) {
        case KSUnicodeStringEncoding: return decodeUnicode(bytes);
        case KSASCIIStringEncoding: return decodeASCII(bytes);
        case KSDefaultCStringEncoding:
        case KSISOLatin1StringEncoding: return decodeLatin1(bytes);
        case KSUTF8StringEncoding: return KSUTF8ToUTF16Strict(bytes);
        case KSNonLossyASCIIStringEncoding: return decodeNonLossy(bytes);
        default: return std::nullopt;
    }
}

std::optional<std::string> KSEncodeCharacters(std::u16string_view chars, KSStringEncoding encoding,
                                              bool allowLossy) {
    switch (encoding) {
        case KSUnicodeStringEncoding: return encodeUnicode(chars);
        case KSASCIIStringEncoding:
            return encodeByTable(chars, allowLossy, [](char16_t c) { return c < 128 ? int(c) : -1; });
        case KSDefaultCStringEncoding:
        case KSISOLatin1StringEncoding:
            return encodeByTable(chars, allowLossy, [](char16_t c) { return c < 256 ? int(c) : -1; });
        case KSUTF8StringEncoding: return encodeUTF8(chars, allowLossy);
        case KSNonLossyASCIIStringEncoding: return encodeNonLossy(chars);
        default: return std::nullopt;
    }
}
