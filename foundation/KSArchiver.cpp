/*
 * Converts a tree of strings, numbers, byte blocks, arrays, dictionaries and the null object into
 * the tagged byte form that the header describes, and back again. archivedDataWithRootObject
 * writes the magic bytes and then lets Writer walk the tree recursively, appending one tag and its
 * payload per object; it raises on any other class and on containers nested too deep.
 * unarchiveObjectWithData hands the bytes to Reader, whose root checks the magic, reads exactly
 * one value and then requires that no bytes remain. Any failed check at any depth makes the whole
 * archive none. Writer and Reader check the same limit, KSArchiverMaxDepth, against the same
 * container depth.
 */
#include "foundation/KSArchiver.h"

#include <cstring>
#include <string>

#include "foundation/Foundation.h"

KS_DEFINE_CLASS(KSArchiver)
KS_DEFINE_CLASS(KSUnarchiver)

void KSArchiver::registerClass(KSClassBuilder<KSArchiver>& c) {
    c.classMethod("archivedDataWithRootObject:", &KSArchiver::archivedDataWithRootObject);
}
void KSUnarchiver::registerClass(KSClassBuilder<KSUnarchiver>& c) {
    c.classMethod("unarchiveObjectWithData:", &KSUnarchiver::unarchiveObjectWithData);
}

namespace {

// The fourth byte is the format version, so an archive of another version fails the memcmp in
// Reader::root and reads as none.
constexpr char kMagic[4] = {'K', 'S', 'A', 1};

// ---- writing ----------------------------------------------------------------------------

class Writer {
public:
    // The archive being built; archivedDataWithRootObject appends the magic before calling value
    // and takes the string once value returns.
    std::string out;

    // depth counts the containers above o, and only arrays and dictionaries check it, so a scalar
    // at depth 200 is written but an array there raises. Both none and PVNull become '0', so a
    // none root reads back as PVNull rather than none.
    void value(const KSObject* o, unsigned depth) {
        if (!o || o == PVNull::null()) {
            out.push_back('0');
        } else if (const KSString* s = KSString::asString(o)) {
            // Strings are tested before the other classes; the flag chooses the uppercase tag so
            // that mutability survives the round trip.
            string(s, ks_cast<const KSMutableString>(s) != nullptr);
        } else if (auto* n = ks_cast<const KSNumber>(o)) {
            number(n);
        } else if (auto* d = ks_cast<const KSData>(o)) {
            out.push_back(ks_cast<const KSMutableData>(d) ? 'D' : 'd');
            // The length is a varint and the raw bytes follow, with nothing escaped.
            varint(d->length());
            out.append(d->view());
        } else if (auto* a = ks_cast<const KSArray>(o)) {
            checkDepth(depth);
            out.push_back(ks_cast<const KSMutableArray>(a) ? 'A' : 'a');
            varint(a->count());
            // Elements follow the count with no separators, because each element's own tag tells
            // the reader where it ends.
            for (const auto& e : *a) value(e.get(), depth + 1);
        } else if (auto* h = ks_cast<const KSDictionary>(o)) {
            checkDepth(depth);
            out.push_back(ks_cast<const KSMutableDictionary>(h) ? 'H' : 'h');
            varint(h->count());
            // Keys and values alternate in forEach order, and each key is written as a full value
            // of any archivable class.
            h->forEach([&](const KSObject* k, const KSObject* v) {
                value(k, depth + 1);
                value(v, depth + 1);
            });
        } else {
            // The exception leaves Writer behind together with whatever it has written so far, so
            // no partial archive ever reaches a caller.
            KSException::raise(KSInvalidArgumentException, "KSArchiver: cannot archive an object of class %s",
                               o->className().c_str());
        }
    }

private:
    static void checkDepth(unsigned depth) {
        // A container raises at depth 200, which matches the reader's refusal of a container at
        // that same depth.
        if (depth >= KSArchiverMaxDepth)
            KSException::raise(KSInvalidArgumentException, "KSArchiver: objects nested deeper than %u levels",
                               KSArchiverMaxDepth);
    }
    // Unsigned LEB128 takes seven bits per byte, low bits first, with the high bit set on every
    // byte but the last. For example, 300 becomes 0xAC 0x02.
    void varint(unsigned long long v) {
        while (v >= 0x80) {
            out.push_back(static_cast<char>((v & 0x7F) | 0x80));
            v >>= 7;
        }
        out.push_back(static_cast<char>(v));
    }
    // Zig-zag maps small magnitudes of either sign to small varints: 0→0, -1→1, 1→2, -2→3. For -1
    // the shifted value is all ones except bit 0, v>>63 is all ones, and their XOR is 1.
    void zigzag(long long v) { varint((static_cast<unsigned long long>(v) << 1) ^ static_cast<unsigned long long>(v >> 63)); }
    void littleEndian(unsigned long long v, int bytes) {
        // Writes the lowest byte first.
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    }

    // A string goes in the narrow form only when every UTF-16 unit is at most 0xFF, at one byte
    // per unit. A single wider unit moves the whole string to two bytes per unit. The count is
    // always in units, not bytes.
    void string(const KSString* s, bool isMutable) {
        const std::u16string& chars = s->chars();
        bool narrow = true;
        for (char16_t c : chars)
            if (c > 0xFF) {
                narrow = false;
                break;
            }
        if (narrow) {
            out.push_back(isMutable ? 'S' : 's');
            varint(chars.size());
            for (char16_t c : chars) out.push_back(static_cast<char>(c));
        } else {
            out.push_back(isMutable ? 'U' : 'u');
            varint(chars.size());
            for (char16_t c : chars) littleEndian(c, 2);
        }
    }

    // Each number is written as 'n', its type code, then a payload. Any code other than the eight
    // integer codes and 'f' falls to the default branch and is written as 'd', so it reads back as
    // a double.
    void number(const KSNumber* n) {
        char type = n->typeCode();
        switch (type) {
        case 'c': case 's': case 'i': case 'l':
            out.push_back('n');
            out.push_back(type);
            zigzag(type == 'c' ? n->charValue() : type == 's' ? n->shortValue() : type == 'l' ? n->longValue() : n->intValue());
            break;
        case 'C': case 'S': case 'I': case 'L':
            out.push_back('n');
            out.push_back(type);
            // Unsigned values need no zig-zag and go straight into a varint.
            varint(type == 'C' ? n->unsignedCharValue() : type == 'S' ? n->unsignedShortValue()
                   : type == 'L' ? n->unsignedLongValue() : n->unsignedIntValue());
            break;
        case 'f': {
            float f = n->floatValue();
            uint32_t bits;
            // memcpy carries the IEEE bit pattern across without reinterpreting the float through
            // a pointer.
            std::memcpy(&bits, &f, 4);
            out.push_back('n');
            out.push_back('f');
            littleEndian(bits, 4);
            break;
        }
        default: {
            double d = n->doubleValue();
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            out.push_back('n');
            out.push_back('d');
            littleEndian(bits, 8);
            break;
        }
        }
    }
};

// ---- reading ----------------------------------------------------------------------------

// Every read checks what is left first; any failure makes the whole archive none.
class Reader {
public:
    // p_ is the read cursor and end_ is one past the last byte. Every read checks the bytes left
    // before it advances p_, so p_ never passes end_.
    Reader(const unsigned char* p, size_t n) : p_(p), end_(p + n) {}

    KSRef<KSObject> root() {
        if (left() < sizeof kMagic || std::memcmp(p_, kMagic, sizeof kMagic) != 0) return nullptr;
        p_ += sizeof kMagic;
        KSRef<KSObject> r = value(0);
        // Trailing bytes fail the archive even after a valid root, so two archives joined together
        // are not read as one.
        if (!r || p_ != end_) return nullptr;
        return r;
    }

private:
    size_t left() const { return static_cast<size_t>(end_ - p_); }

    // Reads at most ten bytes. At shift 63 only bit 0 of the payload still fits in 64 bits, so
    // bits 1–6 there are rejected, and a continuation bit on that byte ends the loop with false.
    // Non-minimal encodings such as 0x80 0x00 still read as 0.
    bool varint(unsigned long long& v) {
        v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p_ == end_) return false;
            unsigned char b = *p_++;
            if (shift == 63 && (b & 0x7E)) return false;  // beyond 64 bits
            v |= static_cast<unsigned long long>(b & 0x7F) << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    // A count of items each taking at least `unit` bytes must fit in what is left.
    bool count(size_t& n, size_t unit) {
        unsigned long long v;
        // Dividing instead of multiplying cannot overflow. With 10 bytes left, a 'u' string (unit
        // 2) may claim at most 5 units. This bound is what keeps every allocation within the input
        // size.
        if (!varint(v) || v > left() / unit) return false;
        n = static_cast<size_t>(v);
        return true;
    }
    bool littleEndian(unsigned long long& v, int bytes) {
        if (left() < static_cast<size_t>(bytes)) return false;
        v = 0;
        for (int i = 0; i < bytes; ++i) v |= static_cast<unsigned long long>(*p_++) << (8 * i);
        return true;
    }

    KSRef<KSObject> value(unsigned depth) {
        if (p_ == end_) return nullptr;
        unsigned char tag = *p_++;
        size_t n;
        switch (tag) {
        case '0': return KSRef<KSObject>::retain(PVNull::null());
        case 's':
        case 'S': {
            if (!count(n, 1)) return nullptr;
            // Each byte is widened to one UTF-16 unit, which reverses the narrow form.
            std::u16string chars(p_, p_ + n);
            p_ += n;
            if (tag == 'S') return KSMake<KSMutableString>(std::move(chars));
            return KSMake<KSString>(std::move(chars));
        }
        case 'u':
        case 'U': {
            if (!count(n, 2)) return nullptr;
            std::u16string chars(n, u'\0');
            // count(n, 2) has already guaranteed 2n bytes, so this loop reads pairs without
            // further checks.
            for (size_t i = 0; i < n; ++i, p_ += 2) chars[i] = static_cast<char16_t>(p_[0] | p_[1] << 8);
            if (tag == 'U') return KSMake<KSMutableString>(std::move(chars));
            return KSMake<KSString>(std::move(chars));
        }
        case 'd':
        case 'D': {
            if (!count(n, 1)) return nullptr;
            std::string bytes(reinterpret_cast<const char*>(p_), n);
            p_ += n;
            if (tag == 'D') return KSMake<KSMutableData>(std::move(bytes));
            return KSMake<KSData>(std::move(bytes));
        }
        case 'a':
        case 'A': {
            // Depth is checked before anything is allocated, and reserve(n) is bounded because
            // each element needs at least one tag byte.
            if (depth >= KSArchiverMaxDepth || !count(n, 1)) return nullptr;
            std::vector<KSRef<KSObject>> items;
            items.reserve(n);
            for (size_t i = 0; i < n; ++i) {
                KSRef<KSObject> item = value(depth + 1);
                // A well-formed null is PVNull, never none, so none here always means a malformed
                // element and fails the whole array.
                if (!item) return nullptr;
                items.push_back(std::move(item));
            }
            if (tag == 'A') return KSMake<KSMutableArray>(std::move(items));
            return KSMake<KSArray>(std::move(items));
        }
        case 'h':
        case 'H': {
            // Unit 2 because every entry needs at least a key tag and a value tag.
            if (depth >= KSArchiverMaxDepth || !count(n, 2)) return nullptr;
            auto dict = KSMutableDictionary::dictionary();
            for (size_t i = 0; i < n; ++i) {
                KSRef<KSObject> key = value(depth + 1);
                if (!key) return nullptr;
                KSRef<KSObject> val = value(depth + 1);
                if (!val) return nullptr;
                dict->setObjectForKey(std::move(val), key.get());
            }
            if (tag == 'H') return dict;
            // For 'h' the result of copy() is returned in place of the mutable dictionary built
            // above.
            return dict->copy();
        }
        case 'n': return number();
        default: return nullptr;
        }
    }

    // The type code follows 'n' directly; an unknown code gives none.
    KSRef<KSObject> number() {
        if (p_ == end_) return nullptr;
        char type = static_cast<char>(*p_++);
        unsigned long long v;
        switch (type) {
        case 'c': case 's': case 'i': case 'l': {
            if (!varint(v)) return nullptr;
            // Reverses the zig-zag: 1→-1, 2→1, 3→-2. The casts below narrow to the code's type, so
            // an out-of-range value is truncated, not rejected.
            long long s = static_cast<long long>(v >> 1) ^ -static_cast<long long>(v & 1);
            if (type == 'c') return KSNumber::numberWithChar(static_cast<signed char>(s));
            if (type == 's') return KSNumber::numberWithShort(static_cast<short>(s));
            if (type == 'l') return KSNumber::numberWithLong(static_cast<KSLong>(s));
            return KSNumber::numberWithInt(static_cast<int>(s));
        }
        case 'C': case 'S': case 'I': case 'L':
            if (!varint(v)) return nullptr;
            if (type == 'C') return KSNumber::numberWithUnsignedChar(static_cast<unsigned char>(v));
            if (type == 'S') return KSNumber::numberWithUnsignedShort(static_cast<unsigned short>(v));
            if (type == 'L') return KSNumber::numberWithUnsignedLong(static_cast<KSULong>(v));
            return KSNumber::numberWithUnsignedInt(static_cast<unsigned>(v));
        case 'f': {
            if (!littleEndian(v, 4)) return nullptr;
            uint32_t bits = static_cast<uint32_t>(v);
            float f;
            std::memcpy(&f, &bits, 4);
            return KSNumber::numberWithFloat(f);
        }
        case 'd': {
            if (!littleEndian(v, 8)) return nullptr;
            double d;
            std::memcpy(&d, &v, 8);
            return KSNumber::numberWithDouble(d);
        }
        default: return nullptr;
        }
    }

    const unsigned char* p_;
    const unsigned char* end_;
};

}  // namespace

// A none root still produces a valid archive: the magic followed by '0'.
KSRef<KSData> KSArchiver::archivedDataWithRootObject(const KSObject* root) {
    Writer w;
    w.out.append(kMagic, sizeof kMagic);
    w.value(root, 0);
    return KSMake<KSData>(std::move(w.out));
}

// The Reader reads only within [bytes, bytes + length) of data and never keeps the pointer after
// root returns.
KSRef<KSObject> KSUnarchiver::unarchiveObjectWithData(const KSData* data) {
    if (!data) return nullptr;
    Reader r(reinterpret_cast<const unsigned char*>(data->bytes()), data->length());
    return r.root();
}
