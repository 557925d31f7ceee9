/*
 * Implements the immutable 16-bit string and its mutable subclass on top of a std::u16string held
 * in chars_. Factories decode bytes or UTF-8 into code units, queries read chars_ directly, and
 * each derived string is a fresh KSMake object with a count of one. Immutable strings cache their
 * hash in hash_ on first use, while the mutable subclass recomputes it on every call because its
 * characters can change. Range-taking methods check bounds first and raise
 * KSInvalidArgumentException instead of touching chars_, and case changes work one code unit at a
 * time through foldLower and foldUpper.
 */
#include "foundation/KSString.h"

#include <bit>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Callers pass only 31 and 27, so the shift by 64 - r never reaches 64.
inline uint64_t rotl64(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Scrambles one 64-bit word of packed code units and folds it into the running state h; both hash
// entries feed their words through here in the same order, so equal packed words give equal
// hashes.
inline uint64_t mixWord(uint64_t h, uint64_t w) {
    w *= 0x87c37b91114253d5ULL;
    w = rotl64(w, 31);
    w *= 0x4cf5ad432745937fULL;
    h ^= w;
    return rotl64(h, 27) * 5 + 0x52dce729;
}

// Mixing in the length separates inputs whose packed words are equal but whose lengths differ:
// u"a" and u"a\0" both pack to 0x61, and only the length tells them apart.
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

// Places code unit k at bits 16k to 16k+15, the same layout a little-endian memcpy of four units
// gives, so the two paths in hashCharacters agree.
inline uint64_t pack16(const char16_t* p, size_t n) {
    uint64_t w = 0;
    for (size_t k = 0; k < n; ++k) w |= static_cast<uint64_t>(static_cast<uint16_t>(p[k])) << (16 * k);
    return w;
}

// Shifts by 16 per byte, not 8, so byte k lands where code unit k would: "ab" packs to 0x00620061,
// exactly as u"ab" does through pack16.
inline uint64_t pack8(const char* p, size_t n) {
    uint64_t w = 0;
    for (size_t k = 0; k < n; ++k) w |= static_cast<uint64_t>(static_cast<unsigned char>(p[k])) << (16 * k);
    return w;
}

}  // namespace

// Consumes four code units per mix and hands the one to three leftover units to a final
// zero-padded word; an empty view skips both steps and hashes only the length.
size_t KSString::hashCharacters(std::u16string_view chars) {
    const char16_t* p = chars.data();
    size_t n = chars.size();
    uint64_t h = 0x9E3779B97F4A7C15ULL;
    while (n >= 4) {
        uint64_t w;
        if constexpr (std::endian::native == std::endian::little) {
            // On little-endian hosts the raw eight bytes already hold unit k at bits 16k, so a
            // memcpy replaces pack16; memcpy also avoids an unaligned 64-bit load.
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

// Mirrors hashCharacters step for step with pack8, so hashASCII("key") equals
// hashCharacters(u"key") and a lookup by a narrow literal needs no conversion; each byte is taken
// unsigned, as the matching code unit would be.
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

// Goes through ks_cast, so a KSMutableString also answers as a string; any other object, or null,
// gives null.
const KSString* KSString::asString(const KSObject* object) {
    return ks_cast<const KSString>(object);
}

// Computed at most once per immutable string; finish never returns 0, so a stored hash is never
// mistaken for the unset marker.
size_t KSString::hash() const {
    if (!hash_) hash_ = hashCharacters(chars_);
    return hash_;
}

// No cache here: chars_ can change through the mutating methods and mutableChars(), so a stored
// hash_ would go stale.
size_t KSMutableString::hash() const { return hashCharacters(chars_); }

// ---- construction ------------------------------------------------------------------------

KSRef<KSString> KSString::string() { return KSMake<KSString>(); }

KSRef<KSString> KSString::stringWithCharacters(std::u16string_view chars) {
    return KSMake<KSString>(std::u16string(chars));
}

KSRef<KSString> KSString::stringWithUTF8(std::string_view utf8) { return KSMake<KSString>(KSUTF8ToUTF16(utf8)); }

// Widens each byte through unsigned char, so byte 0xE9 becomes code unit 0x00E9 rather than a
// sign-extended 0xFFE9; the result has exactly bytes.size() units.
KSRef<KSString> KSString::stringWith8Bit(std::string_view bytes) {
    std::u16string s;
    s.resize(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) s[i] = static_cast<unsigned char>(bytes[i]);
    return KSMake<KSString>(std::move(s));
}

// When KSDecodeBytes gives nothing, the result is a null KSRef, not an empty string.
KSRef<KSString> KSString::stringWithBytes(std::string_view bytes, KSStringEncoding encoding) {
    auto chars = KSDecodeBytes(bytes, encoding);
    if (!chars) return nullptr;
    return KSMake<KSString>(std::move(*chars));
}

// A null data gives null without calling the decoder.
KSRef<KSString> KSString::stringWithData(const KSData* data, KSStringEncoding encoding) {
    if (!data) return nullptr;
    return stringWithBytes(data->view(), encoding);
}

// The file is read as 8-bit text, one character per byte, whatever encoding it is in; a failed
// read gives null.
KSRef<KSString> KSString::stringWithContentsOfFile(const std::string& path) {
    std::string bytes;
    if (!KSReadFileContents(path, bytes)) return nullptr;
    return stringWith8Bit(bytes);
}

KSRef<KSMutableString> KSMutableString::string() { return KSMake<KSMutableString>(); }

// ---- access and conversion ---------------------------------------------------------------

char16_t KSString::characterAtIndex(size_t i) const {
    // An index equal to length is out of range too; the check raises rather than returning a
    // value.
    if (i >= chars_.size())
        KSException::raise(KSInvalidArgumentException, "-[%s characterAtIndex:]: index %lu beyond length %lu",
                           className().c_str(), i, chars_.size());
    return chars_[i];
}

std::string KSString::UTF8String() const { return KSUTF16ToUTF8(chars_); }

// Reverse of stringWith8Bit: units below 256 narrow to one byte each and any other unit becomes
// '?', so the output length equals length(); u"é€" gives "\xE9?".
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

// Runs a full non-lossy encode and discards the bytes, so it costs as much as dataUsingEncoding.
bool KSString::canBeConvertedToEncoding(KSStringEncoding encoding) const {
    return KSEncodeCharacters(chars_, encoding, false).has_value();
}

// ---- comparison --------------------------------------------------------------------------

namespace {

// Maps one code unit to lower case by range arithmetic; units in no listed range, surrogates
// included, come back unchanged. In 0x100-0x137 the upper form is even and c | 1 gives the lower,
// so 0x100 becomes 0x101 and 0x101 stays; elsewhere a fixed offset applies, such as 'A' (0x41) to
// 'a' (0x61), with 0xD7 and 0x3A2 left alone.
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

// Inverse of foldLower over matching ranges: c & ~1 clears the low bit where the upper form is
// even, while in 0x139-0x148 and 0x179-0x17E, where it is odd, an even unit steps down by one, so
// 0x13A becomes 0x139. Each unit maps to one unit, so lengths never change.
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

// Compares content only, whatever the class, so a mutable and an immutable string with the same
// units are equal; null is never equal.
bool KSString::isEqualToString(const KSString* other) const { return other && other->chars_ == chars_; }

// The identity test short-cuts self-comparison; anything that is not a string, or null, is
// unequal.
bool KSString::isEqual(const KSObject* other) const {
    if (other == this) return true;
    const KSString* s = asString(other);
    return s && s->chars_ == chars_;
}

// A null other sorts before every string, even the empty one, so the result is 1. Ordering is by
// raw code unit, so u"Z" sorts before u"a", and std::u16string::compare's sign is reduced to -1, 0
// or 1.
int KSString::compare(const KSString* other) const {
    if (!other) return 1;
    int c = chars_.compare(other->chars_);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Folds both sides through foldLower one unit at a time, so u"ABC" and u"abc" give 0; when one is
// a folded prefix of the other the shorter sorts first, so u"ab" comes before u"ABC".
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

// The bound is tested as length > size - location so location + length cannot wrap past the check;
// {5, 0} on a five-unit string is allowed and searches nothing.
KSRange KSString::rangeOfString(std::u16string_view needle, KSRange within) const {
    if (within.location > chars_.size() || within.length > chars_.size() - within.location)
        KSException::raise(KSInvalidArgumentException, "-[%s rangeOfString:range:]: range {%lu, %lu} beyond length %lu",
                           className().c_str(), within.location, within.length, chars_.size());
    // An empty needle reports not found (location KSNotFound) rather than a match at
    // within.location.
    if (needle.empty()) return KSRange{};
    std::u16string_view hay = view().substr(within.location, within.length);
    size_t at = hay.find(needle);
    if (at == std::u16string_view::npos) return KSRange{};
    // find runs on the cut-out view, so its offset is shifted back: u"xxab" searched for u"ab"
    // within {1, 3} finds at 1 in the view and reports {3, 2}.
    return KSRange{within.location + at, needle.size()};
}

// ---- derived strings ---------------------------------------------------------------------

namespace {
// Shared bounds check for the derived-string and mutating methods; it raises naming the class and
// selector. On a five-unit string {3, 3} fails because 3 > 5 - 3, and the subtraction form cannot
// overflow.
void checkRange(const KSString* s, const char* what, size_t location, size_t length) {
    if (location > s->length() || length > s->length() - location)
        KSException::raise(KSInvalidArgumentException, "-[%s %s]: range {%lu, %lu} beyond length %lu",
                           s->className().c_str(), what, location, length, s->length());
}

// The white-space set used both for trimming and for the leading skip in longLongValue.
bool isSpace(char16_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}
}  // namespace

// Checked with length 0, so from may equal length() and gives an empty string.
KSRef<KSString> KSString::substringFromIndex(size_t from) const {
    checkRange(this, "substringFromIndex:", from, 0);
    return KSMake<KSString>(chars_.substr(from));
}

// to is checked as a length from 0, so to == length() copies the whole string.
KSRef<KSString> KSString::substringToIndex(size_t to) const {
    checkRange(this, "substringToIndex:", 0, to);
    return KSMake<KSString>(chars_.substr(0, to));
}

KSRef<KSString> KSString::substringWithRange(KSRange range) const {
    checkRange(this, "substringWithRange:", range.location, range.length);
    return KSMake<KSString>(chars_.substr(range.location, range.length));
}

// A null other gives a plain copy of this string.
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

// When every unit is white space, b meets e and the result is empty.
KSRef<KSString> KSString::stringByTrimmingWhitespace() const {
    size_t b = 0, e = chars_.size();
    while (b < e && isSpace(chars_[b])) ++b;
    while (e > b && isSpace(chars_[e - 1])) --e;
    return KSMake<KSString>(chars_.substr(b, e - b));
}

// Every separator makes a cut, so u"a,,b" split on u"," gives u"a", u"", u"b"; a trailing
// separator gives a trailing empty string and an empty receiver gives one empty element. An empty
// separator returns the whole string as the only element, since searching for it would never
// advance start.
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
    // Parses sign and decimal digits by hand and stops at the first non-digit, so " -12ab" gives
    // -12 and text with no digits gives 0.
    size_t i = 0, n = chars_.size();
    while (i < n && isSpace(chars_[i])) ++i;
    bool negative = false;
    if (i < n && (chars_[i] == '+' || chars_[i] == '-')) negative = chars_[i++] == '-';
    unsigned long long v = 0;
    bool overflow = false;
    // The negative side holds one more than LLONG_MAX, so "-9223372036854775808" accumulates to
    // LLONG_MAX + 1 and is mapped to LLONG_MIN below without negating an out-of-range value.
    const unsigned long long limit = negative ? static_cast<unsigned long long>(LLONG_MAX) + 1 : LLONG_MAX;
    for (; i < n && chars_[i] >= '0' && chars_[i] <= '9'; ++i) {
        unsigned d = chars_[i] - '0';
        // v > (limit - d) / 10 holds exactly when v * 10 + d would exceed limit, tested without
        // overflowing; later digits are still consumed but ignored, and the result clamps, so
        // "99999999999999999999" gives LLONG_MAX.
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

// Clamps rather than wraps, so "3000000000" gives INT_MAX.
int KSString::intValue() const {
    long long v = longLongValue();
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// A NUL unit also ends the copy; leading white space, sign, exponent and the 0.0 result when no
// number is found all come from strtod.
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

KSRef<KSString> KSString::description() const { return KSRef<KSString>::retain(const_cast<KSString*>(this)); }

// An immutable string is its own copy: the same object comes back with one more count.
// KSMutableString overrides this with a fresh immutable string.
KSRef<KSObject> KSString::copy() const { return KSRef<KSObject>::retain(const_cast<KSString*>(this)); }

// Always a new mutable object holding a copy of the units, whatever the receiver's class.
KSRef<KSMutableString> KSString::mutableCopy() const { return KSMake<KSMutableString>(chars_); }

// Snapshots the current units into a new immutable KSString, so later edits to this string do not
// show in the copy.
KSRef<KSObject> KSMutableString::copy() const { return KSMake<KSString>(chars_); }

// ---- mutation ----------------------------------------------------------------------------

void KSMutableString::appendString(const KSString* s) {
    if (s) chars_ += s->chars();
}

void KSMutableString::appendUTF8(std::string_view utf8) { KSAppendUTF8(chars_, utf8); }

// Widens bytes as stringWith8Bit does, growing chars_ first and writing into the new tail.
void KSMutableString::append8Bit(std::string_view bytes) {
    size_t at = chars_.size();
    chars_.resize(at + bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) chars_[at + i] = static_cast<unsigned char>(bytes[i]);
}

// Assigning from itself is skipped; a null argument empties the string.
void KSMutableString::setString(const KSString* s) {
    if (s == this) return;
    if (s)
        chars_ = s->chars();
    else
        chars_.clear();
}

// at may equal length(), which appends; the range check runs before the null test, so a bad index
// raises even when s is null. The copy keeps the inserted text fixed while chars_ changes, which
// matters when s is this.
void KSMutableString::insertString(const KSString* s, size_t at) {
    checkRange(this, "insertString:atIndex:", at, 0);
    if (!s) return;
    std::u16string copy = s->chars();  // s may be this
    chars_.insert(at, copy);
}

// The range is checked first, so erase never receives a position past the end.
void KSMutableString::deleteCharactersInRange(KSRange range) {
    checkRange(this, "deleteCharactersInRange:", range.location, range.length);
    chars_.erase(range.location, range.length);
}

// A null with deletes the range; the replacement is copied first, so with may be this string.
void KSMutableString::replaceCharactersInRange(KSRange range, const KSString* with) {
    checkRange(this, "replaceCharactersInRange:withString:", range.location, range.length);
    std::u16string copy = with ? with->chars() : std::u16string();
    chars_.replace(range.location, range.length, copy);
}
