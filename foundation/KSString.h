#pragma once
// Immutable text of 16-bit code units, and its mutable subclass.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KSClass.h"
#include "foundation/KSFormat.h"
#include "foundation/KSObject.h"

class KSData;
class KSArray;

// The system's string-encoding numbers.
using KSStringEncoding = int;
inline constexpr KSStringEncoding KSUnicodeStringEncoding = 0;  // 16-bit with byte-order mark
inline constexpr KSStringEncoding KSASCIIStringEncoding = 1;
inline constexpr KSStringEncoding KSDefaultCStringEncoding = 2;  // see KSDefault8BitEncoding
inline constexpr KSStringEncoding KSEUCJPStringEncoding = 3;
inline constexpr KSStringEncoding KSUTF8StringEncoding = 4;
inline constexpr KSStringEncoding KSISOLatin1StringEncoding = 5;
inline constexpr KSStringEncoding KSSymbolStringEncoding = 6;
inline constexpr KSStringEncoding KSNonLossyASCIIStringEncoding = 7;
inline constexpr KSStringEncoding KSShiftJISStringEncoding = 8;
inline constexpr KSStringEncoding KSISOLatin2StringEncoding = 9;
// The platform's default 8-bit set is ISO 8859-1, so bytes 0-255 round-trip unchanged
// through every "8-bit text" path (property lists, form values, octal escapes).
inline constexpr KSStringEncoding KSDefault8BitEncoding = KSISOLatin1StringEncoding;

inline constexpr size_t KSNotFound = static_cast<size_t>(-1);
struct KSRange {
    size_t location = KSNotFound;
    size_t length = 0;
    bool found() const { return location != KSNotFound; }
};

class KSString : public KSObject {
    KS_DECLARE_CLASS(KSString, KSObject)
public:
    KSString() = default;
    explicit KSString(std::u16string chars) : chars_(std::move(chars)) {}

    static KSRef<KSString> string();
    static KSRef<KSString> stringWithCharacters(std::u16string_view chars);
    static KSRef<KSString> stringWithUTF8(std::string_view utf8);
    // Bytes of the default 8-bit set (ISO 8859-1): each byte one character.
    static KSRef<KSString> stringWith8Bit(std::string_view bytes);
    // None when the bytes are not valid in that encoding.
    static KSRef<KSString> stringWithBytes(std::string_view bytes, KSStringEncoding encoding);
    static KSRef<KSString> stringWithData(const KSData* data, KSStringEncoding encoding);
    static KSRef<KSString> stringWithContentsOfFile(const std::string& path);  // 8-bit text

    // printf conversions plus %@. More conversions than arguments, or an argument of the
    // wrong kind for its conversion, raises KSInvalidArgumentException.
    template <class... A>
    static KSRef<KSString> format(const char* fmt, const A&... args) {
        const KSFormatArg list[] = {KSFormatArg(args)..., KSFormatArg(0)};
        return formatWithArguments(std::string_view(fmt), std::span<const KSFormatArg>(list, sizeof...(A)));
    }
    static KSRef<KSString> formatWithArguments(std::string_view utf8Format, std::span<const KSFormatArg> args);
    static KSRef<KSString> formatWithArguments(const KSString* format, std::span<const KSFormatArg> args);

    size_t length() const { return chars_.size(); }
    char16_t characterAtIndex(size_t i) const;  // raises on a bad index
    const std::u16string& chars() const { return chars_; }
    std::u16string_view view() const { return chars_; }

    std::string UTF8String() const;
    // Lossy 8-bit form in the default set; characters outside it become '?'.
    std::string cString() const;
    // None when a character cannot be represented (unless lossy).
    KSRef<KSData> dataUsingEncoding(KSStringEncoding encoding, bool allowLossy = false) const;
    bool canBeConvertedToEncoding(KSStringEncoding encoding) const;

    bool isEqualToString(const KSString* other) const;
    bool isEqualTo(std::u16string_view other) const { return chars_ == other; }
    // -1, 0, 1 by code unit order.
    int compare(const KSString* other) const;
    int caseInsensitiveCompare(const KSString* other) const;
    bool hasPrefix(std::u16string_view prefix) const;
    bool hasSuffix(std::u16string_view suffix) const;
    KSRange rangeOfString(std::u16string_view needle) const;
    KSRange rangeOfString(std::u16string_view needle, KSRange within) const;

    KSRef<KSString> substringFromIndex(size_t from) const;
    KSRef<KSString> substringToIndex(size_t to) const;
    KSRef<KSString> substringWithRange(KSRange range) const;
    KSRef<KSString> stringByAppendingString(const KSString* other) const;
    KSRef<KSString> lowercaseString() const;
    KSRef<KSString> uppercaseString() const;
    KSRef<KSString> stringByTrimmingWhitespace() const;
    KSRef<KSArray> componentsSeparatedByString(std::u16string_view separator) const;

    // C-library style: leading white space, optional sign, digits; 0 when none.
    int intValue() const;
    long long longLongValue() const;
    float floatValue() const;
    double doubleValue() const;

    // Property-list form of the string (quoted and escaped where needed).
    KSRef<KSString> stringRepresentation() const;
    // Reads the text as a property list; none on a syntax error (which is logged).
    KSRef<KSObject> propertyList() const;

    KSRef<KSString> description() const override;
    bool isEqual(const KSObject* other) const override;
    size_t hash() const override;
    KSRef<KSObject> copy() const override;
    virtual KSRef<class KSMutableString> mutableCopy() const;

    // The hash of a string with these characters, without making one. The ASCII form gives
    // the same value as the 16-bit form of the same characters.
    static size_t hashCharacters(std::u16string_view chars);
    static size_t hashASCII(std::string_view ascii);
    // The object as a string when it is one (fast for the two string classes), else null.
    static const KSString* asString(const KSObject* object);

protected:
    std::u16string chars_;
    // Immutable strings remember their hash; 0 means "not computed yet".
    mutable size_t hash_ = 0;
};

class KSMutableString : public KSString {
    KS_DECLARE_CLASS(KSMutableString, KSString)
public:
    KSMutableString() = default;
    explicit KSMutableString(std::u16string chars) : KSString(std::move(chars)) {}
    static KSRef<KSMutableString> string();

    void appendString(const KSString* s);
    void append(std::u16string_view s) { chars_.append(s); }
    void append(char16_t c) { chars_.push_back(c); }
    void appendUTF8(std::string_view utf8);
    void append8Bit(std::string_view bytes);
    template <class... A>
    void appendFormat(const char* fmt, const A&... args) {
        appendString(KSString::format(fmt, args...).get());
    }
    void setString(const KSString* s);
    void insertString(const KSString* s, size_t at);
    void deleteCharactersInRange(KSRange range);
    void replaceCharactersInRange(KSRange range, const KSString* with);
    std::u16string& mutableChars() { return chars_; }

    size_t hash() const override;
    KSRef<KSObject> copy() const override;
};

// Shorthand for string values made from literals and UTF-8 text.
inline KSRef<KSString> KSStr(std::string_view utf8) { return KSString::stringWithUTF8(utf8); }
inline KSRef<KSString> KSStr(std::u16string_view chars) { return KSString::stringWithCharacters(chars); }
