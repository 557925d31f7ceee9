// Property-list text: the fast reader behind KSString::propertyList and the writer behind the
// descriptions of arrays, dictionaries, byte blocks and strings.
//
// The reader works on the string's characters by index and builds values directly; it never
// throws. Page state comes back through it from browsers, so nesting is bounded: a text nested
// deeper than KSMaxNestingDepth is a syntax error rather than a stack overflow.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/KSNesting.h"

namespace {

// The default 8-bit set is ISO 8859-1, so its codes are the first 256 characters. Octal
// escapes in both directions go through these two functions only.
static_assert(KSDefault8BitEncoding == KSISOLatin1StringEncoding,
              "octal escapes assume the default 8-bit set is ISO 8859-1");
inline char16_t characterFromDefault8Bit(unsigned byte) { return static_cast<char16_t>(byte & 0xFF); }
inline bool existsInDefault8Bit(char16_t c) { return c <= 0xFF; }

inline bool isPLSpace(char16_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isPLTokenChar(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= ':') || c == '$' ||
           c == '.' || c == '/' || c == '_';
}
inline int hexValue(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class PLReader {
public:
    explicit PLReader(std::u16string_view text) : s_(text.data()), n_(text.size()) {}

    KSRef<KSObject> readRoot() {
        skip();
        KSRef<KSObject> root = readValue();
        if (!root) return nullptr;
        skip();
        if (pos_ < n_ && s_[pos_] != 0) return nullptr;
        return root;
    }
    size_t position() const { return pos_; }

private:
    // White space and comments between tokens.
    void skip() {
        while (pos_ < n_) {
            char16_t c = s_[pos_];
            if (isPLSpace(c)) {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < n_ && s_[pos_ + 1] == '/') {
                pos_ += 2;
                while (pos_ < n_ && s_[pos_] != '\n') ++pos_;
                if (pos_ < n_) ++pos_;
            } else if (c == '/' && pos_ + 1 < n_ && s_[pos_ + 1] == '*') {
                pos_ += 2;
                while (pos_ < n_ && !(s_[pos_] == '*' && pos_ + 1 < n_ && s_[pos_ + 1] == '/')) ++pos_;
                pos_ = pos_ < n_ ? pos_ + 2 : n_;
            } else {
                return;
            }
        }
    }
    void skipWhite() {
        while (pos_ < n_ && isPLSpace(s_[pos_])) ++pos_;
    }

    KSRef<KSObject> readValue() {
        if (pos_ >= n_) return nullptr;
        switch (s_[pos_]) {
        case '{': return nested([this] { return readDictionary(); });
        case '(': return nested([this] { return readArray(); });
        case '<': return readData();
        case '"': return readQuoted();
        default: return readUnquoted();
        }
    }

    template <class F>
    KSRef<KSObject> nested(F read) {
        if (depth_ >= KSMaxNestingDepth) return nullptr;
        ++depth_;
        KSRef<KSObject> r = read();
        --depth_;
        return r;
    }

    KSRef<KSObject> readString() {
        if (pos_ < n_ && s_[pos_] == '"') return readQuoted();
        return readUnquoted();
    }

    // "{" already seen.
    KSRef<KSObject> readDictionary() {
        ++pos_;
        auto dict = KSMutableDictionary::dictionary();
        skip();
        if (pos_ < n_ && s_[pos_] == '}') {
            ++pos_;
            return dict;
        }
        for (;;) {
            skip();
            KSRef<KSObject> key = readString();
            if (!key) return nullptr;
            skip();
            if (pos_ >= n_ || s_[pos_] != '=') return nullptr;
            ++pos_;
            skip();
            KSRef<KSObject> value = readValue();
            if (!value) return nullptr;
            dict->setObjectForKey(std::move(value), key.get());
            skip();
            if (pos_ >= n_) return nullptr;
            if (s_[pos_] == '}') {
                ++pos_;
                return dict;
            }
            if (s_[pos_] != ';') return nullptr;
            ++pos_;
            skip();
            if (pos_ < n_ && s_[pos_] == '}') {
                ++pos_;
                return dict;
            }
        }
    }

    // "(" already seen.
    KSRef<KSObject> readArray() {
        ++pos_;
        auto array = KSMutableArray::array();
        skip();
        if (pos_ < n_ && s_[pos_] == ')') {
            ++pos_;
            return array;
        }
        for (;;) {
            skip();
            KSRef<KSObject> value = readValue();
            if (!value) return nullptr;
            array->addObject(std::move(value));
            skip();
            if (pos_ < n_ && s_[pos_] == ',') {
                ++pos_;
                skip();
            }
            if (pos_ >= n_) return nullptr;
            if (s_[pos_] == ')') {
                ++pos_;
                return array;
            }
        }
    }

    // "<" already seen: pairs of hexadecimal digits, white space allowed between pairs.
    KSRef<KSObject> readData() {
        ++pos_;
        std::string bytes;
        for (;;) {
            skipWhite();
            if (pos_ >= n_) return nullptr;
            int high = hexValue(s_[pos_]);
            if (high < 0) break;
            ++pos_;
            int low = pos_ < n_ ? hexValue(s_[pos_]) : -1;
            if (low < 0) return nullptr;
            ++pos_;
            bytes.push_back(static_cast<char>(high << 4 | low));
        }
        skip();
        if (pos_ >= n_ || s_[pos_] != '>') return nullptr;
        ++pos_;
        return KSMake<KSData>(std::move(bytes));
    }

    KSRef<KSObject> readQuoted() {
        size_t start = ++pos_;
        while (pos_ < n_ && s_[pos_] != '"' && s_[pos_] != '\\') ++pos_;
        if (pos_ >= n_) return nullptr;
        if (s_[pos_] == '"') {
            ++pos_;
            return KSMake<KSString>(std::u16string(s_ + start, pos_ - 1 - start));
        }
        std::u16string out(s_ + start, pos_ - start);
        while (pos_ < n_) {
            char16_t c = s_[pos_++];
            if (c == '"') return KSMake<KSString>(std::move(out));
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (pos_ >= n_) return nullptr;
            c = s_[pos_++];
            switch (c) {
            case 'a': out.push_back(7); break;
            case 'b': out.push_back(8); break;
            case 'f': out.push_back(12); break;
            case 'n':
            case '\n': out.push_back(10); break;
            case 'r': out.push_back(13); break;
            case 't': out.push_back(9); break;
            case 'v': out.push_back(11); break;
            case 'U': {
                // Up to four characters follow; those that are not hexadecimal digits are
                // consumed and ignored.
                unsigned code = 0;
                for (int i = 0; i < 4 && pos_ < n_; ++i) {
                    int h = hexValue(s_[pos_++]);
                    if (h >= 0) code = code << 4 | static_cast<unsigned>(h);
                }
                out.push_back(static_cast<char16_t>(code));
                break;
            }
            default:
                if (c >= '0' && c <= '7') {
                    unsigned code = c - '0';
                    for (int i = 1; i < 3 && pos_ < n_ && s_[pos_] >= '0' && s_[pos_] <= '7'; ++i)
                        code = code << 3 | (s_[pos_++] - '0');
                    out.push_back(characterFromDefault8Bit(code));
                } else {
                    out.push_back(c);
                }
            }
        }
        return nullptr;
    }

    KSRef<KSObject> readUnquoted() {
        size_t start = pos_;
        while (pos_ < n_ && isPLTokenChar(s_[pos_])) ++pos_;
        if (pos_ == start) return nullptr;
        return KSMake<KSString>(std::u16string(s_ + start, pos_ - start));
    }

    const char16_t* s_;
    size_t n_;
    size_t pos_ = 0;
    unsigned depth_ = 0;
};

void logSyntaxError(std::u16string_view text, size_t pos) {
    pos = std::min(pos, text.size());
    size_t line = 1, lineStart = 0;
    for (size_t i = 0; i < pos; ++i)
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    KSLog("*** Parser error line %d, character position %d", (int)line, (int)(pos - lineStart));
}

// ---- writer ---------------------------------------------------------------------------

bool needsQuotes(std::u16string_view s) {
    // A bare word starting with "//" would read back as a comment, and the value would be lost.
    if (s.empty() || s.starts_with(u"//")) return true;
    for (char16_t c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_' ||
              c == '.' || c == '/'))
            return true;
    return false;
}

// The letter after the backslash for characters with a one-letter escape; 0 for the others.
char escapeLetter(char16_t c) {
    switch (c) {
    case '\n': return 'n';
    case '\f': return 'f';
    case '\v': return 'v';
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\t': return 't';
    case 7: return 'a';
    default: return 0;
    }
}

// Characters the quoted form writes for c: its one-letter escape, itself, a three-digit octal
// escape or a \U escape with four hexadecimal digits.
size_t quotedWidth(char16_t c) {
    return escapeLetter(c) ? 2 : c >= ' ' && c <= '~' ? 1 : existsInDefault8Bit(c) ? 4 : 6;
}

void appendQuoted(std::u16string& out, std::u16string_view s) {
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (char16_t c : s) {
        char esc = escapeLetter(c);
        if (esc) {
            out.push_back('\\');
            out.push_back(static_cast<char16_t>(esc));
        } else if (c >= ' ' && c <= '~') {
            out.push_back(c);
        } else if (existsInDefault8Bit(c)) {
            unsigned code = c;
            out.push_back('\\');
            out.push_back(static_cast<char16_t>('0' + (code >> 6 & 7)));
            out.push_back(static_cast<char16_t>('0' + (code >> 3 & 7)));
            out.push_back(static_cast<char16_t>('0' + (code & 7)));
        } else {
            out += u"\\U";
            for (int shift = 12; shift >= 0; shift -= 4) out.push_back(static_cast<char16_t>(hex[c >> shift & 0xF]));
        }
    }
    out.push_back('"');
}

void appendStringRepresentation(std::u16string& out, std::u16string_view s) {
    if (needsQuotes(s))
        appendQuoted(out, s);
    else
        out += s;
}

// Length of the quoted form of s, or more than budget once it is known to exceed it.
size_t quotedLength(std::u16string_view s, size_t budget) {
    size_t n = 2;
    for (size_t i = 0; i < s.size() && n <= budget; ++i) n += quotedWidth(s[i]);
    return n;
}

// A collection is written on one line when that line stays under 80 columns, otherwise as a
// block with one element per line, indented by level. The element texts are the same either
// way (an element that is a block is longer than any line, so it never sits in one), so a
// collection measures its one-line length first, never looking further than 80 columns, and
// then writes each element once, straight into the one output.
class PLWriter {
public:
    std::u16string out;

    void element(const KSObject* o, unsigned level) {
        if (const KSString* s = KSString::asString(o)) return appendStringRepresentation(out, s->view());
        if (!o) {
            out += u"(null)";
        } else if (ks_cast<const KSArray>(o) || ks_cast<const KSDictionary>(o)) {
            KSNestingLevel nesting("describe");
            bool oneLine = lineLength(o, kLineBudget) <= kLineBudget;
            const KSArray* a = ks_cast<const KSArray>(o);
            const KSDictionary* d = ks_cast<const KSDictionary>(o);
            if (a)
                oneLine ? arrayLine(a) : arrayBlock(a, level);
            else
                oneLine ? dictionaryLine(d) : dictionaryBlock(d, level);
        } else {
            out += o->description()->view();
        }
    }

private:
    static constexpr size_t kLineBudget = 79;

    // The one-line length of o, or more than budget once it is known to exceed it. Every level
    // adds at least two columns, so this never descends more than budget / 2 levels.
    static size_t lineLength(const KSObject* o, size_t budget) {
        if (const KSString* s = KSString::asString(o))
            return needsQuotes(s->view()) ? quotedLength(s->view(), budget) : s->length();
        if (!o) return 6;
        if (const KSArray* a = ks_cast<const KSArray>(o)) {
            size_t n = a->count() ? a->count() * 2 : 2;  // "(" ")" and ", " between elements
            for (const auto& e : *a) {
                if (n > budget) break;
                n += lineLength(e.get(), budget - n);
            }
            return n;
        }
        if (const KSDictionary* d = ks_cast<const KSDictionary>(o)) {
            size_t n = 2 + d->count() * 5;  // "{" "}" and " = " "; " per entry
            if (n > budget) return n;
            d->forEach([&](const KSObject* k, const KSObject* v) {
                if (n <= budget) n += lineLength(k, budget - n);
                if (n <= budget) n += lineLength(v, budget - n);
            });
            return n;
        }
        return o->description()->length();
    }

    void indent(unsigned level) { out.append(size_t(level) * 2, u' '); }

    void arrayLine(const KSArray* a) {
        out.push_back('(');
        for (size_t i = 0; i < a->count(); ++i) {
            if (i) out += u", ";
            element(a->objects()[i].get(), 0);
        }
        out.push_back(')');
    }

    void arrayBlock(const KSArray* a, unsigned level) {
        out += u"(\n";
        for (size_t i = 0; i < a->count(); ++i) {
            indent(level + 1);
            element(a->objects()[i].get(), level + 1);
            if (i + 1 < a->count()) out += u", ";
            out.push_back('\n');
        }
        indent(level);
        out.push_back(')');
    }

    void dictionaryLine(const KSDictionary* d) {
        out.push_back('{');
        for (const auto& [k, v] : sortedEntries(d)) {
            element(k, 0);
            out += u" = ";
            element(v, 0);
            out += u"; ";
        }
        out.push_back('}');
    }

    void dictionaryBlock(const KSDictionary* d, unsigned level) {
        out += u"{\n";
        for (const auto& [k, v] : sortedEntries(d)) {
            indent(level + 1);
            element(k, level + 1);
            out += u" = ";
            element(v, level + 1);
            out += u"; \n";
        }
        indent(level);
        out.push_back('}');
    }

    // Entries in key order: strings by their characters; when other keys are present, by the
    // texts of the keys (a string's text being its representation).
    static std::vector<std::pair<const KSObject*, const KSObject*>> sortedEntries(const KSDictionary* d) {
        std::vector<std::pair<const KSObject*, const KSObject*>> entries;
        entries.reserve(d->count());
        bool allStrings = true;
        d->forEach([&](const KSObject* k, const KSObject* v) {
            entries.emplace_back(k, v);
            allStrings = allStrings && KSString::asString(k);
        });
        if (allStrings) {
            std::stable_sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) {
                return KSString::asString(x.first)->compare(KSString::asString(y.first)) < 0;
            });
            return entries;
        }
        std::vector<std::pair<std::u16string, size_t>> texts;
        texts.reserve(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            PLWriter key;
            key.element(entries[i].first, 0);
            texts.emplace_back(std::move(key.out), i);
        }
        std::stable_sort(texts.begin(), texts.end(), [&](const auto& x, const auto& y) {
            const KSString* sx = KSString::asString(entries[x.second].first);
            const KSString* sy = KSString::asString(entries[y.second].first);
            if (sx && sy) return sx->compare(sy) < 0;
            return x.first < y.first;
        });
        std::vector<std::pair<const KSObject*, const KSObject*>> sorted;
        sorted.reserve(entries.size());
        for (const auto& t : texts) sorted.push_back(entries[t.second]);
        return sorted;
    }
};

}  // namespace

// ---- reader entry points --------------------------------------------------------------

KSRef<KSObject> KSString::propertyList() const {
    PLReader reader(chars_);
    KSRef<KSObject> root = reader.readRoot();
    if (!root) logSyntaxError(chars_, reader.position());
    return root;
}

namespace {
// Only regular files are read: a directory has no text and a FIFO would block the reader.
KSRef<KSObject> propertyListOfFile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    KSRef<KSString> text = KSString::stringWithContentsOfFile(path);
    return text ? text->propertyList() : nullptr;
}
}  // namespace

KSRef<KSArray> KSArray::arrayWithContentsOfFile(const std::string& path) {
    return ks_cast<KSArray>(propertyListOfFile(path));
}

KSRef<KSDictionary> KSDictionary::dictionaryWithContentsOfFile(const std::string& path) {
    return ks_cast<KSDictionary>(propertyListOfFile(path));
}

// ---- writer entry points --------------------------------------------------------------

KSRef<KSString> KSString::stringRepresentation() const {
    if (!needsQuotes(chars_)) return KSMake<KSString>(chars_);
    std::u16string out;
    out.reserve(chars_.size() + 2);
    appendQuoted(out, chars_);
    return KSMake<KSString>(std::move(out));
}

KSRef<KSString> KSArray::description() const { return descriptionWithIndent(0); }
KSRef<KSString> KSArray::descriptionWithIndent(unsigned level) const {
    PLWriter writer;
    writer.element(this, level);
    return KSMake<KSString>(std::move(writer.out));
}
KSRef<KSString> KSDictionary::description() const { return descriptionWithIndent(0); }
KSRef<KSString> KSDictionary::descriptionWithIndent(unsigned level) const {
    PLWriter writer;
    writer.element(this, level);
    return KSMake<KSString>(std::move(writer.out));
}

KSRef<KSString> KSData::description() const {
    static const char hex[] = "0123456789abcdef";
    std::u16string out;
    out.reserve(bytes_.size() * 2 + bytes_.size() / 4 + 2);
    out.push_back('<');
    size_t full = bytes_.size() / 4 * 4;
    for (size_t i = 0; i < bytes_.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(bytes_[i]);
        out.push_back(static_cast<char16_t>(hex[b >> 4]));
        out.push_back(static_cast<char16_t>(hex[b & 0xF]));
        if (i < full && i % 4 == 3) out.push_back(' ');
    }
    out.push_back('>');
    return KSMake<KSString>(std::move(out));
}
