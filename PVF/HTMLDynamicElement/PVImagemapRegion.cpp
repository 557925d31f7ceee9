/*
 * Reads image-map text into regions, each pairing an action association with a rectangle or
 * circle, and tests click points against them. imagemapRegionsWithString splits the text into
 * lines and takes a shape word, an action token and the remaining coordinate text from each. It
 * passes shape and coordinates to regionWithShapeCordinates, which picks the subclass; the
 * subclass's init parses four integers with CoordinateReader. PVImagemapRegion::hitTest forwards a
 * point to its geometric region and answers the action on a hit.
 */
#include "PVF/HTMLDynamicElement/PVImagemapRegion.h"

#include <climits>
#include <optional>
#include <string_view>

#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVInitGuard.h"

KS_DEFINE_CLASS(PVGeometricRegion)
KS_DEFINE_CLASS(PVRectangularRegion)
KS_DEFINE_CLASS(PVCircularRegion)
KS_DEFINE_CLASS(PVImagemapRegion)

namespace {
// True for the ASCII white-space characters plus a set of Unicode space and line-separator code
// points, including the 0x2000–0x200A range.
bool isSpace(char16_t c) {
    switch (c) {
        case u' ': case u'\t': case u'\n': case u'\r': case u'\v': case u'\f':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Folds only ASCII A–Z; every other character is compared unchanged.
char16_t folded(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Whether `text` starts with the lower-case ASCII `word`, ignoring case.
bool startsWithWord(std::u16string_view text, std::u16string_view word) {
    // Only text is folded, so word must already be lower case: "RECT" matches "rect", but a word
    // of "Rect" could never match.
    if (text.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (folded(text[i]) != word[i]) return false;
    return true;
}

// Exact-length match ignoring case: "Circle" matches "circle", while "circles" does not.
bool isWord(std::u16string_view text, std::u16string_view word) {
    return text.size() == word.size() && startsWithWord(text, word);
}

// Reads the coordinate text "integer , integer integer , integer", white space allowed between
// the tokens and around them. Integers beyond 32 bits stand at the nearest 32-bit bound.
class CoordinateReader {
public:
    explicit CoordinateReader(std::u16string_view text) : text_(text) {}

    bool readTwoPairs(PVPoint& first, PVPoint& second) {
        // The comma operator skips trailing space and then requires the end of the text. So "0,0
        // 99,49 " passes, but "0,0 99,49 x" fails.
        return readPair(first) && readPair(second) && (skipSpace(), at_ == text_.size());
    }

private:
    void skipSpace() {
        while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
    }
    // Space is allowed before the comma via skipSpace and after it via readInteger's own
    // skipSpace; the comma itself is required.
    bool readPair(PVPoint& p) {
        std::optional<int32_t> x = readInteger();
        if (!x) return false;
        skipSpace();
        if (at_ >= text_.size() || text_[at_] != u',') return false;
        ++at_;
        std::optional<int32_t> y = readInteger();
        if (!y) return false;
        p = {*x, *y};
        return true;
    }
    std::optional<int32_t> readInteger() {
        skipSpace();
        bool negative = false;
        // The digit count starts after the sign, so a lone "+" or "-" with no digits fails.
        if (at_ < text_.size() && (text_[at_] == u'-' || text_[at_] == u'+')) negative = text_[at_++] == u'-';
        size_t digits = at_;
        int64_t value = 0;
        while (at_ < text_.size() && text_[at_] >= u'0' && text_[at_] <= u'9') {
            // Once past the bound the rest of the digits change nothing.
            if (value <= INT32_MAX) value = value * 10 + (text_[at_] - u'0');
            ++at_;
        }
        // No digits means no integer, and the caller then rejects the whole text.
        if (at_ == digits) return std::nullopt;
        if (negative) value = -value;
        // Clamps after the sign is applied. "99999999999" gives INT32_MAX and "-99999999999" gives
        // INT32_MIN, while "-2147483648" builds 2147483648, negates it and comes back exact.
        if (value > INT32_MAX) return INT32_MAX;
        if (value < INT32_MIN) return INT32_MIN;
        return static_cast<int32_t>(value);
    }

    std::u16string_view text_;
    size_t at_ = 0;
};

// Copies the view's characters into a new KSString.
KSRef<KSString> stringOf(std::u16string_view text) { return KSMake<KSString>(std::u16string(text)); }
}  // namespace

// ---- PVGeometricRegion ------------------------------------------------------------------------

KSRef<PVGeometricRegion> PVGeometricRegion::regionWithShapeCordinates(const KSString* shape, const KSString* coordinates) {
    // A null shape becomes an empty word, which matches neither shape and so raises.
    std::u16string_view word = shape ? shape->view() : std::u16string_view();
    KSRef<PVGeometricRegion> region;
    if (isWord(word, u"circle"))
        region = KSMake<PVCircularRegion>();
    else if (isWord(word, u"rect"))
        region = KSMake<PVRectangularRegion>();
    else
        KSException::raise(KSInvalidArgumentException, "PVGeometricRegion: unrecognized shape:%@", shape);
    // Answers nullptr when the subclass init reports failure.
    if (!region->initWithShapeCordinates(shape, coordinates)) return nullptr;
    return region;
}

// The base class cannot be initialised; only the two subclasses produce usable regions.
bool PVGeometricRegion::initWithShapeCordinates(const KSString*, const KSString*) { return false; }

bool PVGeometricRegion::hitTest(const PVPoint&) const { return false; }

void PVGeometricRegion::registerClass(KSClassBuilder<PVGeometricRegion>& c) {
    c.classMethod("regionWithShape:cordinates:", &PVGeometricRegion::regionWithShapeCordinates);
}

// ---- rectangle and circle ----------------------------------------------------------------------

bool PVRectangularRegion::initWithShapeCordinates(const KSString*, const KSString* coordinates) {
    return PVGuardInit("PVRectangularRegion: %@", [&] {
        PVPoint first, second;
        if (!coordinates || !CoordinateReader(coordinates->view()).readTwoPairs(first, second))
            KSException::raise(KSInvalidArgumentException, "PVRectangularRegion: Invalid format for rectangle: %@",
                               coordinates);
        x_ = first.x;
        y_ = first.y;
        // Corner differences are taken in 64 bits. "0,0 99,49" gives width 99 and height 49, and
        // corners at INT32_MIN and INT32_MAX give 4294967295 without overflow.
        width_ = int64_t{second.x} - first.x;
        height_ = int64_t{second.y} - first.y;
        return true;
    });
}

// All bounds are inclusive, and x_ + width_ is computed in int64. For the rectangle 0,0 to 99,49,
// the point (99,49) hits and (100,49) misses. A negative width makes p.x >= x_ and p.x <= x_ +
// width_ impossible together.
bool PVRectangularRegion::hitTest(const PVPoint& p) const {
    if (p.x < x_) return false;
    if (p.y < y_) return false;
    if (p.x > x_ + width_) return false;
    return p.y <= y_ + height_;
}

bool PVCircularRegion::initWithShapeCordinates(const KSString*, const KSString* coordinates) {
    return PVGuardInit("PVCircularRegion: %@", [&] {
        // The first pair goes straight into centre_ and the second into edge_.
        if (!coordinates || !CoordinateReader(coordinates->view()).readTwoPairs(centre_, edge_))
            KSException::raise(KSInvalidArgumentException, "PVCircularRegion: Invalid format for circle: %@",
                               coordinates);
        return true;
    });
}

bool PVCircularRegion::hitTest(const PVPoint& p) const {
    // A difference of two 32-bit values needs 33 bits, its square 64 (unsigned), and a sum of
    // two squares 65.
    auto square = [](int32_t a, int32_t b) {
        int64_t d = int64_t{a} - b;
        uint64_t magnitude = static_cast<uint64_t>(d < 0 ? -d : d);
        return static_cast<unsigned __int128>(magnitude) * magnitude;
    };
    // Compares squared distances, so no square root is needed and the edge counts as inside.
    // Centre (150,40) with edge (150,60) gives 400, and the point (162,56) gives 144 + 256 = 400,
    // a hit.
    return square(centre_.x, p.x) + square(centre_.y, p.y) <= square(centre_.x, edge_.x) + square(centre_.y, edge_.y);
}

// ---- PVImagemapRegion --------------------------------------------------------------------------

KSRef<KSArray> PVImagemapRegion::imagemapRegionsWithFile(const KSString* path) {
    // A null path or a file that cannot be read gives nullptr, not an empty array.
    KSRef<KSString> text = path ? KSString::stringWithContentsOfFile(path->UTF8String()) : nullptr;
    return text ? imagemapRegionsWithString(text.get()) : nullptr;
}

KSRef<KSArray> PVImagemapRegion::imagemapRegionsWithString(const KSString* text) {
    // Null or empty text gives an empty array.
    KSRef<KSMutableArray> regions = KSMutableArray::array();
    std::u16string_view all = text ? text->view() : std::u16string_view();
    while (!all.empty()) {
        // Splits only on '\n'. A '\r' left at the end of a line is a space to isSpace, so the
        // coordinate reader's final skipSpace absorbs it.
        size_t end = all.find(u'\n');
        std::u16string_view line = all.substr(0, end);
        // The last line, with no newline after it, takes all the remaining text.
        all = end == std::u16string_view::npos ? std::u16string_view() : all.substr(end + 1);

        auto skipSpace = [&line] {
            while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
        };
        skipSpace();
        std::u16string_view shape;
        // "circle" is tried before "rect". The match is on a prefix, and the shape is kept in its
        // original case for regionWithShapeCordinates, which compares ignoring case.
        for (std::u16string_view word : {std::u16string_view(u"circle"), std::u16string_view(u"rect")})
            if (startsWithWord(line, word)) {
                shape = line.substr(0, word.size());
                break;
            }
        // Blank lines and lines not starting with a shape word, such as "default ...", are
        // skipped.
        if (shape.empty()) continue;
        line.remove_prefix(shape.size());
        skipSpace();
        // The action is the run of non-space characters after the shape; a line with no such run
        // is skipped.
        size_t actionEnd = 0;
        while (actionEnd < line.size() && !isSpace(line[actionEnd])) ++actionEnd;
        if (actionEnd == 0) continue;
        std::u16string_view action = line.substr(0, actionEnd);
        line.remove_prefix(actionEnd);
        skipSpace();
        // A line ending after the action is skipped. Otherwise all remaining text is the
        // coordinates, and a bad format raises out of the whole parse.
        if (line.empty()) continue;
        KSRef<PVGeometricRegion> region = PVGeometricRegion::regionWithShapeCordinates(stringOf(shape).get(),
                                                                                       stringOf(line).get());
        // The action token becomes a key association, to be evaluated later against the component.
        regions->addObject(regionWithActionGeometricArea(PVAssociation::associationWithKey(stringOf(action).get()).get(),
                                                         region.get()));
    }
    return regions;
}

KSRef<PVImagemapRegion> PVImagemapRegion::regionWithActionGeometricArea(PVAssociation* action, PVGeometricRegion* region) {
    auto made = KSMake<PVImagemapRegion>();
    made->initWithActionGeometricArea(action, region);
    return made;
}

void PVImagemapRegion::initWithActionGeometricArea(PVAssociation* action, PVGeometricRegion* region) {
    PVGuardInit("PVImagemapRegion: %@", [&] {
        // Both arguments are required; either one null raises.
        if (!action || !region) KSException::raise(KSInvalidArgumentException, "PVImagemapRegion: nil arguments.");
        action_ = KSRetain(action);
        region_ = KSRetain(region);
    });
}

PVAssociation* PVImagemapRegion::hitTest(const PVPoint& point) const {
    // A region without a geometric area never hits.
    return region_ && region_->hitTest(point) ? action_.get() : nullptr;
}

// Exposes the factories and the initialiser under their selector names.
void PVImagemapRegion::registerClass(KSClassBuilder<PVImagemapRegion>& c) {
    c.classMethod("imagemapRegionsWithFile:", &PVImagemapRegion::imagemapRegionsWithFile);
    c.classMethod("regionWithAction:geometricArea:", &PVImagemapRegion::regionWithActionGeometricArea);
    c.method("initWithAction:geometricArea:", &PVImagemapRegion::initWithActionGeometricArea);
}
