// The printf engine behind KSString::format (see KSFormat.h).

#include "foundation/KSFormat.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "foundation/KSEncoding.h"
#include "foundation/KSException.h"
#include "foundation/KSObject.h"
#include "foundation/KSString.h"

// One formatter for every message, log line and trace. Numbers go through the C library's
// printf with a rebuilt conversion specifier, so flags, width and precision behave exactly as
// in C; arguments are checked against the conversion before use.

namespace {

using Kind = KSFormatArg::Kind;

// Noun phrases for error messages. For example, "%d" given an object as its second argument
// reports "Format conversion %d given an object (argument 2)".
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

// One parsed conversion. A width or precision of -1 means absent. flags holds each of "-+ #0" at
// most once, in the order first seen.
struct ConversionSpec {
    std::string flags;
    int width = -1;
    int precision = -1;
    std::string length;  // "", "hh", "h", "l", "ll", "q", "L", "j", "z", "t"
    char conv = 0;
};

// Widens each byte to one 16-bit unit without decoding UTF-8. Callers pass only printf or to_chars
// output.
void appendASCII(std::u16string& out, const char* s, size_t n) {
    size_t at = out.size();
    out.resize(at + n);
    for (size_t i = 0; i < n; ++i) out[at + i] = static_cast<unsigned char>(s[i]);
}

// Pads text already converted to 16-bit form according to width and the '-' flag.
void appendPadded(std::u16string& out, std::u16string_view text, const ConversionSpec& conversion) {
    // A width of 0 or an absent width adds no padding. Padding is always spaces, placed after the
    // text when '-' is set and before it otherwise.
    size_t w = conversion.width > 0 ? static_cast<size_t>(conversion.width) : 0;
    bool left = conversion.flags.find('-') != std::string::npos;
    if (!left && text.size() < w) out.append(w - text.size(), u' ');
    out.append(text);
    if (left && text.size() < w) out.append(w - text.size(), u' ');
}

// Rebuilds a C specifier, with the length supplied by the caller in place of the one parsed, so
// that it matches the C++ type actually passed. For example, flags "-", width 8, precision 3,
// length "ll" and conversion 'd' give "%-8.3lld".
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
    // snprintf returns the full length it needs. Output of 128 bytes or more, such as a "%.500f",
    // triggers a second call into a string of n+1 bytes. A negative return appends nothing.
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

// Walks a format once, appending literal runs and each converted argument to out_. It consumes
// args_ strictly in order through used_, so a Formatter serves a single run.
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
            // A lone '%' at the very end of the format is refused.
            if (i >= n) KSException::raise(KSInvalidArgumentException, "Format string ends inside a conversion");
            // "%%" emits one '%' and consumes no argument.
            if (fmt[i] == '%') {
                out_.push_back(u'%');
                ++i;
                continue;
            }
            ConversionSpec conversion;
            // Flags may come in any order, and a repeated flag is kept only once.
            while (i < n && (fmt[i] == '-' || fmt[i] == '+' || fmt[i] == ' ' || fmt[i] == '#' || fmt[i] == '0')) {
                if (conversion.flags.find(static_cast<char>(fmt[i])) == std::string::npos)
                    conversion.flags += static_cast<char>(fmt[i]);
                ++i;
            }
            // A '*' width takes the next argument. A negative value means left-justify, as in C,
            // so -5 becomes flag '-' with width 5. The width is capped at 1<<20.
            if (i < n && fmt[i] == '*') {
                long long w = nextInteger("*");
                if (w < 0) {
                    if (conversion.flags.find('-') == std::string::npos) conversion.flags += '-';
                    w = -w;
                }
                conversion.width = static_cast<int>(std::min<long long>(w, 1 << 20));
                ++i;
            } else {
                // readNumber leaves i untouched and returns -1 when no digit follows, so the width
                // stays absent.
                conversion.width = readNumber(fmt, i);
            }
            if (i < n && fmt[i] == '.') {
                ++i;
                // A negative '*' precision counts as absent, as in C. A '.' with no digits means
                // precision 0.
                if (i < n && fmt[i] == '*') {
                    long long p = nextInteger(".*");
                    conversion.precision = p < 0 ? -1 : static_cast<int>(std::min<long long>(p, 1 << 20));
                    ++i;
                } else {
                    int p = readNumber(fmt, i);
                    conversion.precision = p < 0 ? 0 : p;
                }
            }
            // Length letters are gathered first and checked afterwards. Only a single letter, "hh"
            // or "ll" passes, so "lh" or "lll" raise.
            while (i < n && (fmt[i] == 'h' || fmt[i] == 'l' || fmt[i] == 'q' || fmt[i] == 'L' || fmt[i] == 'j' ||
                             fmt[i] == 'z' || fmt[i] == 't')) {
                conversion.length += static_cast<char>(fmt[i]);
                ++i;
            }
            if (conversion.length.size() > 2 || (conversion.length.size() == 2 && conversion.length != "hh" && conversion.length != "ll"))
                KSException::raise(KSInvalidArgumentException, "Invalid length modifier in format conversion");
            if (i >= n) KSException::raise(KSInvalidArgumentException, "Format string ends inside a conversion");
            CharT c = fmt[i++];
            // For 16-bit formats, a unit of 0x80 or above is refused before it is narrowed to
            // char, so it cannot alias an ASCII conversion letter.
            if (c >= 0x80) KSException::raise(KSInvalidArgumentException, "Unknown format conversion");
            conversion.conv = static_cast<char>(c);
            convert(conversion);
        }
    }

private:
    // Literals of an 8-bit format are decoded as UTF-8 into the 16-bit output. Literals of a
    // 16-bit format are copied as they are.
    void appendLiteral(std::string_view bytes) { KSAppendUTF8(out_, bytes); }
    void appendLiteral(std::u16string_view chars) { out_.append(chars); }

    template <class CharT>
    static int readNumber(std::basic_string_view<CharT> fmt, size_t& i) {
        if (i >= fmt.size() || fmt[i] < '0' || fmt[i] > '9') return -1;
        long long v = 0;
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
            // Clamping at every digit keeps a written width such as "%99999999999d" from
            // overflowing; it becomes 1048576.
            v = std::min<long long>(v * 10 + (fmt[i] - '0'), 1 << 20);
            ++i;
        }
        return static_cast<int>(v);
    }

    // Raises once the arguments run out. Arguments left over after the format ends are ignored.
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
        // An unsigned '*' value above INT_MAX clamps to INT_MAX before the caller's cap of 1<<20.
        if (a.kind == Kind::Unsigned) return a.u > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : a.u;
        KSException::raise(KSInvalidArgumentException, "Format width/precision %s given %s instead of an integer", what,
                           kindName(a.kind));
    }

    // Conversions without flags, width or precision skip printf: they are most of them.
    static bool plain(const ConversionSpec& conversion) { return conversion.flags.empty() && conversion.width < 0 && conversion.precision < 0; }

    // to_chars into 32 bytes, enough for any 64-bit value in base 8, 10 or 16. The uppercase pass
    // touches only the digits added by this call, so 255 in base 16 becomes "FF".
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

    // Reads the union member that the kind names. Pointer, and any other kind, read p.
    static const void* addressOf(const KSFormatArg& a) {
        switch (a.kind) {
            case Kind::Object: return a.o;
            case Kind::CString: return a.s;
            default: return a.p;
        }
    }

    // used_ has already been advanced by next(), so it is the 1-based position of the offending
    // argument.
    [[noreturn]] void wrongKind(char conv, Kind k) {
        KSException::raise(KSInvalidArgumentException, "Format conversion %%%c given %s (argument %lu)", conv,
                           kindName(k), used_);
    }

    // Dispatches on the conversion letter. Each handler takes exactly one argument through next()
    // and checks its kind before using the value.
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

    // An Unsigned argument is reinterpreted as long long, so values above LLONG_MAX print
    // negative. "hh" and "h" truncate as C does: 300 with "%hhd" gives 44. printf always receives
    // "ll" because v is a long long, whatever length was written.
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

    // A Signed -1 prints 4294967295 with "%u" but 18446744073709551615 with "%lu". A negative
    // value below INT_MIN always keeps its full 64-bit pattern.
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
        // Truncation happens after the source is chosen: 0x1FF with "%hhx" gives "ff".
        if (conversion.length == "hh")
            v = static_cast<unsigned char>(v);
        else if (conversion.length == "h")
            v = static_cast<unsigned short>(v);
        if (plain(conversion))
            return appendInteger(v, conversion.conv == 'u' ? 10 : conversion.conv == 'o' ? 8 : 16, conversion.conv == 'X');
        appendPrintf(out_, cSpec(conversion, "ll", conversion.conv), v);
    }

    // An Unsigned value is masked to 21 bits first, so 0x200041 prints 'A'. A negative Signed
    // value keeps only its low byte, so -1 gives U+00FF. Anything above 0x10FFFF becomes U+FFFD.
    // Width pads the result, and precision is ignored.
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

    // Integers are converted to double. Any length modifier is dropped, so "%Lf" is passed to
    // printf as "%f" with a double.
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

    // Precision counts 16-bit units, so "%.3s" of "abcdef" gives "abc".
    void appendText(std::u16string_view text, const ConversionSpec& conversion) {
        if (conversion.precision >= 0 && text.size() > static_cast<size_t>(conversion.precision))
            text = text.substr(0, conversion.precision);
        appendPadded(out_, text, conversion);
    }

    // A C string with no width or precision is decoded straight into the output. Otherwise it is
    // converted to 16-bit form first, so precision and width count units rather than bytes. An
    // object is accepted only when it is a KSString, and a null one prints "(null)". Any other
    // object raises.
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

    // Strings print their own text. Other objects print their description, and a null description
    // prints "(null)".
    void objectConversion(const ConversionSpec& conversion) {
        const KSFormatArg& a = next('@');
        if (a.kind != Kind::Object) wrongKind('@', a.kind);
        if (!a.o) return appendText(u"(null)", conversion);
        if (const KSString* s = KSString::asString(a.o)) return appendText(s->view(), conversion);
        KSRef<KSString> d = a.o->description();
        appendText(d ? d->view() : std::u16string_view(u"(null)"), conversion);
    }

    // The address goes through C printf with the user's flags and width, so its form is the C
    // library's.
    void pointerConversion(const ConversionSpec& conversion) {
        const KSFormatArg& a = next('p');
        if (a.kind != Kind::Pointer && a.kind != Kind::Object && a.kind != Kind::CString) wrongKind('p', a.kind);
        appendPrintf(out_, cSpec(conversion, "", 'p'), addressOf(a));
    }

    // args_ is a non-owning view, and out_ refers to the caller's string. Both must outlive the
    // Formatter.
    std::span<const KSFormatArg> args_;
    std::u16string& out_;
    size_t used_ = 0;
};

}  // namespace

// The format is read as UTF-8 bytes. The reserve of the format size plus 16 is only a first guess
// at the result's size.
KSRef<KSString> KSString::formatWithArguments(std::string_view utf8Format, std::span<const KSFormatArg> args) {
    std::u16string out;
    out.reserve(utf8Format.size() + 16);
    Formatter(args, out).run(utf8Format);
    return KSMake<KSString>(std::move(out));
}

// A null format raises. Otherwise the string's 16-bit view is parsed directly, with no conversion.
KSRef<KSString> KSString::formatWithArguments(const KSString* format, std::span<const KSFormatArg> args) {
    if (!format) KSException::raise(KSInvalidArgumentException, "Format string is none");
    std::u16string out;
    out.reserve(format->length() + 16);
    Formatter(args, out).run(format->view());
    return KSMake<KSString>(std::move(out));
}
