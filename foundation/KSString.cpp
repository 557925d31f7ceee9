#include "foundation/KSString.h"

#include <bit>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "foundation/KSArray.h"
#include "foundation/KSData.h"
#include "foundation/KSEncoding.h"
#include "foundation/KSException.h"

KS_DEFINE_CLASS(KSString)
KS_DEFINE_CLASS(KSMutableString)

// ---- hashing -----------------------------------------------------------------------------
//
// Four code units are mixed per step. The ASCII entry packs bytes exactly as the 16-bit
// entry loads code units, so a lookup by an ASCII literal finds a key made from 16-bit text.

namespace {

inline uint64_t rotl64(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

inline uint64_t mixWord(uint64_t h, uint64_t w) {
    w *= 0x87c37b91114253d5ULL;
    w = rotl64(w, 31);
    w *= 0x4cf5ad432745937fULL;
    h ^= w;
    return rotl64(h, 27) * 5 + 0x52dce729;
}

inline uint64_t finish(uint64_t h, size_t length) {
    h ^= length;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    // 0 marks "not yet computed" in the cache.
    return h ? h : 1;
}

inline uint64_t pack16(const char16_t* p, size_t n) {
    uint64_t w = 0;
    for (size_t k = 0; k < n; ++k) w |= static_cast<uint64_t>(static_cast<uint16_t>(p[k])) << (16 * k);
    return w;
}

inline uint64_t pack8(const char* p, size_t n) {
    uint64_t w = 0;
    for (size_t k = 0; k < n; ++k) w |= static_cast<uint64_t>(static_cast<unsigned char>(p[k])) << (16 * k);
    return w;
}

}  // namespace

size_t KSString::hashCharacters(std::u16string_view chars) {
    const char16_t* p = chars.data();
    size_t n = chars.size();
    uint64_t h = 0x9E3779B97F4A7C15ULL;
    while (n >= 4) {
        uint64_t w;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&w, p, 8);
        } else {
            w = pack16(p, 4);
        }
        h = mixWord(h, w);
        p += 4;
        n -= 4;
    }
    if (n) h = mixWord(h, pack16(p, n));
    return finish(h, chars.size());
}

size_t KSString::hashASCII(std::string_view ascii) {
    const char* p = ascii.data();
    size_t n = ascii.size();
    uint64_t h = 0x9E3779B97F4A7C15ULL;
    while (n >= 4) {
        h = mixWord(h, pack8(p, 4));
        p += 4;
        n -= 4;
    }
    if (n) h = mixWord(h, pack8(p, n));
    return finish(h, ascii.size());
}

const KSString* KSString::asString(const KSObject* object) {
    if (!object) return nullptr;
    // Type identities compared by address: a hit is certain, a miss falls back to the full cast
    // (type_info's own == may compare names character by character).
    const std::type_info* t = &typeid(*object);
    if (t == &typeid(KSString) || t == &typeid(KSMutableString)) return static_cast<const KSString*>(object);
    return dynamic_cast<const KSString*>(object);
}

size_t KSString::hash() const {
    if (!hash_) hash_ = hashCharacters(chars_);
    return hash_;
}

size_t KSMutableString::hash() const { return hashCharacters(chars_); }

// ---- construction ------------------------------------------------------------------------

KSRef<KSString> KSString::string() { return KSMake<KSString>(); }

KSRef<KSString> KSString::stringWithCharacters(std::u16string_view chars) {
    return KSMake<KSString>(std::u16string(chars));
}

KSRef<KSString> KSString::stringWithUTF8(std::string_view utf8) { return KSMake<KSString>(KSUTF8ToUTF16(utf8)); }

KSRef<KSString> KSString::stringWith8Bit(std::string_view bytes) {
    std::u16string s;
    s.resize(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) s[i] = static_cast<unsigned char>(bytes[i]);
    return KSMake<KSString>(std::move(s));
}

KSRef<KSString> KSString::stringWithBytes(std::string_view bytes, KSStringEncoding encoding) {
    auto chars = KSDecodeBytes(bytes, encoding);
    if (!chars) return nullptr;
    return KSMake<KSString>(std::move(*chars));
}

KSRef<KSString> KSString::stringWithData(const KSData* data, KSStringEncoding encoding) {
    if (!data) return nullptr;
    return stringWithBytes(data->view(), encoding);
}

KSRef<KSString> KSString::stringWithContentsOfFile(const std::string& path) {
    std::string bytes;
    if (!KSReadFileContents(path, bytes)) return nullptr;
    return stringWith8Bit(bytes);
}

KSRef<KSMutableString> KSMutableString::string() { return KSMake<KSMutableString>(); }

// ---- access and conversion ---------------------------------------------------------------

char16_t KSString::characterAtIndex(size_t i) const {
    if (i >= chars_.size())
        KSException::raise(KSInvalidArgumentException, "-[%s characterAtIndex:]: index %lu beyond length %lu",
                           className().c_str(), i, chars_.size());
    return chars_[i];
}

std::string KSString::UTF8String() const { return KSUTF16ToUTF8(chars_); }

std::string KSString::cString() const {
    std::string out;
    out.resize(chars_.size());
    for (size_t i = 0; i < chars_.size(); ++i) out[i] = chars_[i] < 256 ? static_cast<char>(chars_[i]) : '?';
    return out;
}

KSRef<KSData> KSString::dataUsingEncoding(KSStringEncoding encoding, bool allowLossy) const {
    auto bytes = KSEncodeCharacters(chars_, encoding, allowLossy);
    if (!bytes) return nullptr;
    return KSMake<KSData>(std::move(*bytes));
}

bool KSString::canBeConvertedToEncoding(KSStringEncoding encoding) const {
    return KSEncodeCharacters(chars_, encoding, false).has_value();
}

// ---- comparison --------------------------------------------------------------------------

namespace {

char16_t foldLower(char16_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c >= 0x100 && c <= 0x137) return c | 1;
    if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177) return c | 1;
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

char16_t foldUpper(char16_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x137) return c & ~1;
    if (c >= 0x139 && c <= 0x148) return (c & 1) ? c : c - 1;
    if (c >= 0x14A && c <= 0x177) return c & ~1;
    if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c : c - 1;
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 32;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    return c;
}

}  // namespace

bool KSString::isEqualToString(const KSString* other) const { return other && other->chars_ == chars_; }

bool KSString::isEqual(const KSObject* other) const {
    if (other == this) return true;
    const KSString* s = asString(other);
    return s && s->chars_ == chars_;
}

int KSString::compare(const KSString* other) const {
    if (!other) return 1;
    int c = chars_.compare(other->chars_);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int KSString::caseInsensitiveCompare(const KSString* other) const {
    if (!other) return 1;
    const std::u16string& b = other->chars_;
    size_t n = std::min(chars_.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = foldLower(chars_[i]), y = foldLower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (chars_.size() == b.size()) return 0;
    return chars_.size() < b.size() ? -1 : 1;
}

bool KSString::hasPrefix(std::u16string_view prefix) const { return view().starts_with(prefix); }
bool KSString::hasSuffix(std::u16string_view suffix) const { return view().ends_with(suffix); }

KSRange KSString::rangeOfString(std::u16string_view needle) const {
    return rangeOfString(needle, KSRange{0, chars_.size()});
}

KSRange KSString::rangeOfString(std::u16string_view needle, KSRange within) const {
    if (within.location > chars_.size() || within.length > chars_.size() - within.location)
        KSException::raise(KSInvalidArgumentException, "-[%s rangeOfString:range:]: range {%lu, %lu} beyond length %lu",
                           className().c_str(), within.location, within.length, chars_.size());
    if (needle.empty()) return KSRange{};
    std::u16string_view hay = view().substr(within.location, within.length);
    size_t at = hay.find(needle);
    if (at == std::u16string_view::npos) return KSRange{};
    return KSRange{within.location + at, needle.size()};
}

// ---- derived strings ---------------------------------------------------------------------

namespace {
void checkRange(const KSString* s, const char* what, size_t location, size_t length) {
    if (location > s->length() || length > s->length() - location)
        KSException::raise(KSInvalidArgumentException, "-[%s %s]: range {%lu, %lu} beyond length %lu",
                           s->className().c_str(), what, location, length, s->length());
}

bool isSpace(char16_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}
}  // namespace

KSRef<KSString> KSString::substringFromIndex(size_t from) const {
    checkRange(this, "substringFromIndex:", from, 0);
    return KSMake<KSString>(chars_.substr(from));
}

KSRef<KSString> KSString::substringToIndex(size_t to) const {
    checkRange(this, "substringToIndex:", 0, to);
    return KSMake<KSString>(chars_.substr(0, to));
}

KSRef<KSString> KSString::substringWithRange(KSRange range) const {
    checkRange(this, "substringWithRange:", range.location, range.length);
    return KSMake<KSString>(chars_.substr(range.location, range.length));
}

KSRef<KSString> KSString::stringByAppendingString(const KSString* other) const {
    std::u16string s;
    s.reserve(chars_.size() + (other ? other->length() : 0));
    s = chars_;
    if (other) s += other->chars_;
    return KSMake<KSString>(std::move(s));
}

KSRef<KSString> KSString::lowercaseString() const {
    std::u16string s = chars_;
    for (auto& c : s) c = foldLower(c);
    return KSMake<KSString>(std::move(s));
}

KSRef<KSString> KSString::uppercaseString() const {
    std::u16string s = chars_;
    for (auto& c : s) c = foldUpper(c);
    return KSMake<KSString>(std::move(s));
}

KSRef<KSString> KSString::stringByTrimmingWhitespace() const {
    size_t b = 0, e = chars_.size();
    while (b < e && isSpace(chars_[b])) ++b;
    while (e > b && isSpace(chars_[e - 1])) --e;
    return KSMake<KSString>(chars_.substr(b, e - b));
}

KSRef<KSArray> KSString::componentsSeparatedByString(std::u16string_view separator) const {
    std::vector<KSRef<KSObject>> parts;
    if (separator.empty()) {
        parts.push_back(KSMake<KSString>(chars_));
        return KSMake<KSArray>(std::move(parts));
    }
    std::u16string_view v = view();
    size_t start = 0;
    for (;;) {
        size_t at = v.find(separator, start);
        if (at == std::u16string_view::npos) {
            parts.push_back(KSMake<KSString>(std::u16string(v.substr(start))));
            break;
        }
        parts.push_back(KSMake<KSString>(std::u16string(v.substr(start, at - start))));
        start = at + separator.size();
    }
    return KSMake<KSArray>(std::move(parts));
}

// ---- numeric values ----------------------------------------------------------------------

long long KSString::longLongValue() const {
    size_t i = 0, n = chars_.size();
    while (i < n && isSpace(chars_[i])) ++i;
    bool negative = false;
    if (i < n && (chars_[i] == '+' || chars_[i] == '-')) negative = chars_[i++] == '-';
    unsigned long long v = 0;
    bool overflow = false;
    const unsigned long long limit = negative ? static_cast<unsigned long long>(LLONG_MAX) + 1 : LLONG_MAX;
    for (; i < n && chars_[i] >= '0' && chars_[i] <= '9'; ++i) {
        unsigned d = chars_[i] - '0';
        if (overflow || v > (limit - d) / 10) {
            overflow = true;
            continue;
        }
        v = v * 10 + d;
    }
    if (overflow) return negative ? LLONG_MIN : LLONG_MAX;
    if (negative) return v == static_cast<unsigned long long>(LLONG_MAX) + 1 ? LLONG_MIN : -static_cast<long long>(v);
    return static_cast<long long>(v);
}

int KSString::intValue() const {
    long long v = longLongValue();
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

double KSString::doubleValue() const {
    // strtod over the ASCII prefix; anything beyond ASCII ends the number anyway.
    std::string ascii;
    ascii.reserve(std::min<size_t>(chars_.size(), 64));
    for (char16_t c : chars_) {
        if (c == 0 || c >= 0x80) break;
        ascii.push_back(static_cast<char>(c));
    }
    return std::strtod(ascii.c_str(), nullptr);
}

float KSString::floatValue() const { return static_cast<float>(doubleValue()); }

// ---- object protocol ---------------------------------------------------------------------

KSRef<KSString> KSString::description() const { return KSRef<KSString>(const_cast<KSString*>(this)); }

KSRef<KSObject> KSString::copy() const { return KSRef<KSObject>(const_cast<KSString*>(this)); }

KSRef<KSMutableString> KSString::mutableCopy() const { return KSMake<KSMutableString>(chars_); }

KSRef<KSObject> KSMutableString::copy() const { return KSMake<KSString>(chars_); }

// ---- mutation ----------------------------------------------------------------------------

void KSMutableString::appendString(const KSString* s) {
    if (s) chars_ += s->chars();
}

void KSMutableString::appendUTF8(std::string_view utf8) { KSAppendUTF8(chars_, utf8); }

void KSMutableString::append8Bit(std::string_view bytes) {
    size_t at = chars_.size();
    chars_.resize(at + bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) chars_[at + i] = static_cast<unsigned char>(bytes[i]);
}

void KSMutableString::setString(const KSString* s) {
    if (s == this) return;
    if (s)
        chars_ = s->chars();
    else
        chars_.clear();
}

void KSMutableString::insertString(const KSString* s, size_t at) {
    checkRange(this, "insertString:atIndex:", at, 0);
    if (!s) return;
    std::u16string copy = s->chars();  // s may be this
    chars_.insert(at, copy);
}

void KSMutableString::deleteCharactersInRange(KSRange range) {
    checkRange(this, "deleteCharactersInRange:", range.location, range.length);
    chars_.erase(range.location, range.length);
}

void KSMutableString::replaceCharactersInRange(KSRange range, const KSString* with) {
    checkRange(this, "replaceCharactersInRange:withString:", range.location, range.length);
    std::u16string copy = with ? with->chars() : std::u16string();
    chars_.replace(range.location, range.length, copy);
}

// ---- formatting --------------------------------------------------------------------------
//
// One formatter for every message, log line and trace. Numbers go through the C library's
// printf with a rebuilt conversion specifier, so flags, width and precision behave exactly as
// in C; arguments are checked against the conversion before use.

namespace {

using Kind = KSFormatArg::Kind;

const char* kindName(Kind k) {
    switch (k) {
        case Kind::Signed: return "a signed integer";
        case Kind::Unsigned: return "an unsigned integer";
        case Kind::Double: return "a floating-point number";
        case Kind::CString: return "a C string";
        case Kind::Object: return "an object";
        case Kind::Pointer: return "a pointer";
    }
    return "an unknown value";
}

struct ConversionSpec {
    std::string flags;
    int width = -1;
    int precision = -1;
    std::string length;  // "", "hh", "h", "l", "ll", "q", "L", "j", "z", "t"
    char conv = 0;
};

void appendASCII(std::u16string& out, const char* s, size_t n) {
    size_t at = out.size();
    out.resize(at + n);
    for (size_t i = 0; i < n; ++i) out[at + i] = static_cast<unsigned char>(s[i]);
}

// Pads text already converted to 16-bit form according to width and the '-' flag.
void appendPadded(std::u16string& out, std::u16string_view text, const ConversionSpec& conversion) {
    size_t w = conversion.width > 0 ? static_cast<size_t>(conversion.width) : 0;
    bool left = conversion.flags.find('-') != std::string::npos;
    if (!left && text.size() < w) out.append(w - text.size(), u' ');
    out.append(text);
    if (left && text.size() < w) out.append(w - text.size(), u' ');
}

std::string cSpec(const ConversionSpec& conversion, const char* length, char conv) {
    std::string f = "%";
    f += conversion.flags;
    if (conversion.width >= 0) f += std::to_string(conversion.width);
    if (conversion.precision >= 0) {
        f += '.';
        f += std::to_string(conversion.precision);
    }
    f += length;
    f += conv;
    return f;
}

template <class T>
void appendPrintf(std::u16string& out, const std::string& fmt, T value) {
    char buf[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::snprintf(buf, sizeof buf, fmt.c_str(), value);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof buf) {
        appendASCII(out, buf, n);
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), fmt.c_str(), value);
#pragma GCC diagnostic pop
    appendASCII(out, big.data(), n);
}

class Formatter {
public:
    Formatter(std::span<const KSFormatArg> args, std::u16string& out) : args_(args), out_(out) {}

    template <class CharT>
    void run(std::basic_string_view<CharT> fmt) {
        size_t i = 0, n = fmt.size();
        while (i < n) {
            size_t start = i;
            while (i < n && fmt[i] != '%') ++i;
            if (i > start) appendLiteral(fmt.substr(start, i - start));
            if (i >= n) break;
            ++i;  // '%'
            if (i >= n) KSException::raise(KSInvalidArgumentException, "Format string ends inside a conversion");
            if (fmt[i] == '%') {
                out_.push_back(u'%');
                ++i;
                continue;
            }
            ConversionSpec conversion;
            while (i < n && (fmt[i] == '-' || fmt[i] == '+' || fmt[i] == ' ' || fmt[i] == '#' || fmt[i] == '0')) {
                if (conversion.flags.find(static_cast<char>(fmt[i])) == std::string::npos)
                    conversion.flags += static_cast<char>(fmt[i]);
                ++i;
            }
            if (i < n && fmt[i] == '*') {
                long long w = nextInteger("*");
                if (w < 0) {
                    if (conversion.flags.find('-') == std::string::npos) conversion.flags += '-';
                    w = -w;
                }
                conversion.width = static_cast<int>(std::min<long long>(w, 1 << 20));
                ++i;
            } else {
                conversion.width = readNumber(fmt, i);
            }
            if (i < n && fmt[i] == '.') {
                ++i;
                if (i < n && fmt[i] == '*') {
                    long long p = nextInteger(".*");
                    conversion.precision = p < 0 ? -1 : static_cast<int>(std::min<long long>(p, 1 << 20));
                    ++i;
                } else {
                    int p = readNumber(fmt, i);
                    conversion.precision = p < 0 ? 0 : p;
                }
            }
            while (i < n && (fmt[i] == 'h' || fmt[i] == 'l' || fmt[i] == 'q' || fmt[i] == 'L' || fmt[i] == 'j' ||
                             fmt[i] == 'z' || fmt[i] == 't')) {
                conversion.length += static_cast<char>(fmt[i]);
                ++i;
            }
            if (conversion.length.size() > 2 || (conversion.length.size() == 2 && conversion.length != "hh" && conversion.length != "ll"))
                KSException::raise(KSInvalidArgumentException, "Invalid length modifier in format conversion");
            if (i >= n) KSException::raise(KSInvalidArgumentException, "Format string ends inside a conversion");
            CharT c = fmt[i++];
            if (c >= 0x80) KSException::raise(KSInvalidArgumentException, "Unknown format conversion");
            conversion.conv = static_cast<char>(c);
            convert(conversion);
        }
    }

private:
    void appendLiteral(std::string_view bytes) { KSAppendUTF8(out_, bytes); }
    void appendLiteral(std::u16string_view chars) { out_.append(chars); }

    template <class CharT>
    static int readNumber(std::basic_string_view<CharT> fmt, size_t& i) {
        if (i >= fmt.size() || fmt[i] < '0' || fmt[i] > '9') return -1;
        long long v = 0;
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
            v = std::min<long long>(v * 10 + (fmt[i] - '0'), 1 << 20);
            ++i;
        }
        return static_cast<int>(v);
    }

    const KSFormatArg& next(char conv) {
        if (used_ >= args_.size())
            KSException::raise(KSInvalidArgumentException,
                               "Format has more conversions than arguments (%%%c is conversion %lu, %lu given)", conv,
                               used_ + 1, args_.size());
        return args_[used_++];
    }

    long long nextInteger(const char* what) {
        const KSFormatArg& a = next('*');
        if (a.kind == Kind::Signed) return a.i;
        if (a.kind == Kind::Unsigned) return a.u > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : a.u;
        KSException::raise(KSInvalidArgumentException, "Format width/precision %s given %s instead of an integer", what,
                           kindName(a.kind));
    }

    // Conversions without flags, width or precision skip printf: they are most of them.
    static bool plain(const ConversionSpec& conversion) { return conversion.flags.empty() && conversion.width < 0 && conversion.precision < 0; }

    template <class T>
    void appendInteger(T v, int base, bool upper) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v, base);
        size_t at = out_.size();
        appendASCII(out_, buf, static_cast<size_t>(r.ptr - buf));
        if (upper)
            for (size_t i = at; i < out_.size(); ++i)
                if (out_[i] >= 'a' && out_[i] <= 'f') out_[i] -= 32;
    }

    static const void* addressOf(const KSFormatArg& a) {
        switch (a.kind) {
            case Kind::Object: return a.o;
            case Kind::CString: return a.s;
            default: return a.p;
        }
    }

    [[noreturn]] void wrongKind(char conv, Kind k) {
        KSException::raise(KSInvalidArgumentException, "Format conversion %%%c given %s (argument %lu)", conv,
                           kindName(k), used_);
    }

    void convert(const ConversionSpec& conversion) {
        switch (conversion.conv) {
            case 'd':
            case 'i': signedConversion(conversion); break;
            case 'u':
            case 'x':
            case 'X':
            case 'o': unsignedConversion(conversion); break;
            case 'c': charConversion(conversion); break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A': doubleConversion(conversion); break;
            case 's': stringConversion(conversion); break;
            case '@': objectConversion(conversion); break;
            case 'p': pointerConversion(conversion); break;
            default:
                KSException::raise(KSInvalidArgumentException, "Unknown format conversion '%c'", conversion.conv);
        }
    }

    void signedConversion(const ConversionSpec& conversion) {
        const KSFormatArg& a = next(conversion.conv);
        long long v;
        if (a.kind == Kind::Signed)
            v = a.i;
        else if (a.kind == Kind::Unsigned)
            v = static_cast<long long>(a.u);
        else
            wrongKind(conversion.conv, a.kind);
        if (conversion.length == "hh")
            v = static_cast<signed char>(v);
        else if (conversion.length == "h")
            v = static_cast<short>(v);
        if (plain(conversion)) return appendInteger(v, 10, false);
        appendPrintf(out_, cSpec(conversion, "ll", conversion.conv), v);
    }

    void unsignedConversion(const ConversionSpec& conversion) {
        const KSFormatArg& a = next(conversion.conv);
        unsigned long long v;
        if (a.kind == Kind::Unsigned) {
            v = a.u;
        } else if (a.kind == Kind::Signed) {
            // A negative int shows as C shows it: its 32-bit pattern, unless a wider length
            // was asked for or the value itself needs more than 32 bits.
            bool wide = conversion.length == "l" || conversion.length == "ll" || conversion.length == "q" || conversion.length == "j" ||
                        conversion.length == "z" || conversion.length == "t";
            if (!wide && a.i >= INT_MIN && a.i < 0)
                v = static_cast<unsigned>(static_cast<int>(a.i));
            else
                v = static_cast<unsigned long long>(a.i);
        } else if ((a.kind == Kind::Pointer || a.kind == Kind::Object || a.kind == Kind::CString) &&
                   (conversion.conv == 'x' || conversion.conv == 'X')) {
            // Identities print as "0x%x" with the object's address.
            v = reinterpret_cast<uintptr_t>(addressOf(a));
        } else {
            wrongKind(conversion.conv, a.kind);
        }
        if (conversion.length == "hh")
            v = static_cast<unsigned char>(v);
        else if (conversion.length == "h")
            v = static_cast<unsigned short>(v);
        if (plain(conversion))
            return appendInteger(v, conversion.conv == 'u' ? 10 : conversion.conv == 'o' ? 8 : 16, conversion.conv == 'X');
        appendPrintf(out_, cSpec(conversion, "ll", conversion.conv), v);
    }

    void charConversion(const ConversionSpec& conversion) {
        const KSFormatArg& a = next('c');
        long long v;
        if (a.kind == Kind::Signed)
            v = a.i;
        else if (a.kind == Kind::Unsigned)
            v = static_cast<long long>(a.u & 0x1FFFFF);
        else
            wrongKind('c', a.kind);
        std::u16string ch;
        if (v < 0)
            ch.push_back(static_cast<char16_t>(v & 0xFF));  // a negative char is its byte
        else if (v > 0x10FFFF)
            ch.push_back(u'\uFFFD');
        else
            KSAppendCodePoint(ch, static_cast<char32_t>(v));
        appendPadded(out_, ch, conversion);
    }

    void doubleConversion(const ConversionSpec& conversion) {
        const KSFormatArg& a = next(conversion.conv);
        double v;
        if (a.kind == Kind::Double)
            v = a.d;
        else if (a.kind == Kind::Signed)
            v = static_cast<double>(a.i);
        else if (a.kind == Kind::Unsigned)
            v = static_cast<double>(a.u);
        else
            wrongKind(conversion.conv, a.kind);
        appendPrintf(out_, cSpec(conversion, "", conversion.conv), v);
    }

    void appendText(std::u16string_view text, const ConversionSpec& conversion) {
        if (conversion.precision >= 0 && text.size() > static_cast<size_t>(conversion.precision))
            text = text.substr(0, conversion.precision);
        appendPadded(out_, text, conversion);
    }

    void stringConversion(const ConversionSpec& conversion) {
        const KSFormatArg& a = next('s');
        if (a.kind == Kind::CString) {
            if (!a.s) return appendText(u"(null)", conversion);
            if (conversion.width <= 0 && conversion.precision < 0) return KSAppendUTF8(out_, a.s);
            return appendText(KSUTF8ToUTF16(a.s), conversion);
        }
        if (a.kind == Kind::Object) {
            if (!a.o) return appendText(u"(null)", conversion);
            if (const KSString* s = KSString::asString(a.o)) return appendText(s->view(), conversion);
        }
        wrongKind('s', a.kind);
    }

    void objectConversion(const ConversionSpec& conversion) {
        const KSFormatArg& a = next('@');
        if (a.kind != Kind::Object) wrongKind('@', a.kind);
        if (!a.o) return appendText(u"(null)", conversion);
        if (const KSString* s = KSString::asString(a.o)) return appendText(s->view(), conversion);
        KSRef<KSString> d = a.o->description();
        appendText(d ? d->view() : std::u16string_view(u"(null)"), conversion);
    }

    void pointerConversion(const ConversionSpec& conversion) {
        const KSFormatArg& a = next('p');
        if (a.kind != Kind::Pointer && a.kind != Kind::Object && a.kind != Kind::CString) wrongKind('p', a.kind);
        appendPrintf(out_, cSpec(conversion, "", 'p'), addressOf(a));
    }

    std::span<const KSFormatArg> args_;
    std::u16string& out_;
    size_t used_ = 0;
};

}  // namespace

KSRef<KSString> KSString::formatWithArguments(std::string_view utf8Format, std::span<const KSFormatArg> args) {
    std::u16string out;
    out.reserve(utf8Format.size() + 16);
    Formatter(args, out).run(utf8Format);
    return KSMake<KSString>(std::move(out));
}

KSRef<KSString> KSString::formatWithArguments(const KSString* format, std::span<const KSFormatArg> args) {
    if (!format) KSException::raise(KSInvalidArgumentException, "Format string is none");
    std::u16string out;
    out.reserve(format->length() + 16);
    Formatter(args, out).run(format->view());
    return KSMake<KSString>(std::move(out));
}
