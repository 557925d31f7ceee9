// Image-map files and hit testing: what a file's lines make, where a click lands, and the
// arithmetic at the edges of the 32-bit range.

#include "PVF/HTMLDynamicElement/PVImagemapRegion.h"

#include <climits>

#include "PVF/DynamicElement/PVAssociation.h"
#include "StructuralTestSupport.h"

namespace {

using ImagemapRegionTest = StructuralTest;

// The action names the regions answer at each point, "-" for none.
std::string hits(const KSArray* regions, std::initializer_list<PVPoint> points) {
    // Each point contributes one token. The regions are tried in array order, and the first whose
    // hitTest returns an association supplies the token, so where regions overlap the earlier one
    // decides.
    std::string out;
    for (const PVPoint& p : points) {
        std::string hit = "-";
        for (const KSRef<KSObject>& entry : *regions)
            if (PVAssociation* action = ks_cast<PVImagemapRegion>(entry.get())->hitTest(p)) {
                // The association's description holds "key = " followed by the action name and one
                // more trailing character. Skipping the six characters of "key = " and dropping
                // the last character leaves the bare name.
                hit = StructText(action->description().get());
                hit = hit.substr(hit.find("key = ") + 6);
                hit.pop_back();
                break;
            }
        // Tokens are joined by single spaces, with none before the first.
        out += (out.empty() ? "" : " ") + hit;
    }
    return out;
}

// Parses the text through imagemapRegionsWithString; every test here builds its regions this way.
KSRef<KSArray> regions(const std::string& text) {
    return PVImagemapRegion::imagemapRegionsWithString(KSStr(text).get());
}

// A line makes a region only if its first word is rect or circle, in any case, and it carries both
// an action and coordinates. Any other line is skipped as a comment.
TEST_F(ImagemapRegionTest, LinesOfAFile) {
    struct {
        const char* name;
        const char* text;
        size_t count;
    } rows[] = {
        {"the example: a comment line and two regions",
         "default region file\nrect showDetails 0,0 99,49\ncircle showHelp 150,40 150,60\n", 2},
        {"indentation, blank lines, CR LF, tabs", "\n\n   rect\ta 0,0 1,1\r\n\t\tcircle b 5,5 5,6\r\n\n", 2},
        {"shape words in any case", "RECT a 0,0 1,1\nCircle b 0,0 1,1\nrEcT c 0,0 1,1", 3},
        {"other shapes are comments", "poly a 0,0 1,1 2,2\ndefault b\n# rect c 0,0 1,1\npoint d 3,3", 0},
        {"a shape without action or coordinates is ignored", "rect\nrect a\nrect a   \ncircle\t\n", 0},
        {"white space inside the coordinates", "rect a  0 , 0   10 ,10  \n", 1},
        {"signs", "rect a -5,+5 -1,9\n", 1},
        {"empty", "", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(regions(r.text)->count(), r.count);
    }
    // An unreadable path yields no array at all rather than an empty one.
    EXPECT_FALSE(PVImagemapRegion::imagemapRegionsWithFile(KSStr("/nonexistent/map").get()));
}

TEST_F(ImagemapRegionTest, BadCoordinatesRaiseWithTheText) {
    struct {
        const char* line;
        const char* reason;
    } rows[] = {
        {"rect a 0,0", "PVRectangularRegion: PVRectangularRegion: Invalid format for rectangle: 0,0"},
        {"rect a 0,0 10", "PVRectangularRegion: PVRectangularRegion: Invalid format for rectangle: 0,0 10"},
        {"rect a 0 0 10 10", "PVRectangularRegion: PVRectangularRegion: Invalid format for rectangle: 0 0 10 10"},
        {"rect a 0,0 1,1 2,2", "PVRectangularRegion: PVRectangularRegion: Invalid format for rectangle: 0,0 1,1 2,2"},
        {"rect a x,0 1,1", "PVRectangularRegion: PVRectangularRegion: Invalid format for rectangle: x,0 1,1"},
        {"circle a 150,40", "PVCircularRegion: PVCircularRegion: Invalid format for circle: 150,40"},
        {"circle a 1,2,3,4", "PVCircularRegion: PVCircularRegion: Invalid format for circle: 1,2,3,4"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        // A valid line comes first, so each row checks that a bad later line still raises. The
        // reason names the region class and repeats the coordinate text as written.
        EXPECT_EQ(StructReasonOf([&] { regions(std::string("rect ok 0,0 1,1\n") + r.line); }),
                  std::string("KSInvalidArgumentException: ") + r.reason);
    }
    EXPECT_EQ(StructReasonOf([&] {
                  PVGeometricRegion::regionWithShapeCordinates(KSStr("poly").get(), KSStr("0,0 1,1").get());
              }),
              "KSInvalidArgumentException: PVGeometricRegion: unrecognized shape:poly");
    // Shape names are matched without regard to case here too.
    EXPECT_TRUE(PVGeometricRegion::regionWithShapeCordinates(KSStr("CIRCLE").get(), KSStr("0,0 1,1").get()));
    EXPECT_EQ(StructReasonOf([&] { PVImagemapRegion::regionWithActionGeometricArea(StructPath("a").get(), nullptr); }),
              "KSInvalidArgumentException: PVImagemapRegion: PVImagemapRegion: nil arguments.");
}

TEST_F(ImagemapRegionTest, WhereClicksLand) {
    KSRef<KSArray> example = regions("default region file\nrect showDetails 0,0 99,49\ncircle showHelp 150,40 150,60\n");
    // Edges belong to their region; (150,60) is on the circle's edge, (150,61) beyond it.
    EXPECT_EQ(hits(example.get(), {{0, 0}, {99, 49}, {99, 50}, {100, 49}, {100, 50}, {-1, 0}, {0, -1}}),
              "showDetails showDetails - - - - -");
    // The circle is centred at 150,40 with 150,60 on its edge, so its radius is 20. (130,40) lies
    // 20 away and hits, and (129,40) lies 21 away and misses. (164,54) has squared distance
    // 196+196=392, which is within 400, and hits; (165,55) has 225+225=450 and misses.
    EXPECT_EQ(hits(example.get(), {{150, 40}, {150, 60}, {150, 61}, {130, 40}, {129, 40}, {164, 54}, {165, 55}}),
              "showHelp showHelp - showHelp - showHelp -");
    // Overlapping regions: the earlier line wins.
    EXPECT_EQ(hits(regions("circle inner 50,50 50,60\nrect outer 0,0 100,100").get(), {{50, 50}, {50, 61}, {0, 0}}),
              "inner outer outer");
    // A second corner left of or above the first holds no point; a rectangle of one point holds it.
    EXPECT_EQ(hits(regions("rect back 10,10 0,0\nrect up 0,10 10,0\nrect dot 5,5 5,5").get(),
                   {{5, 5}, {4, 5}, {0, 0}, {10, 10}}),
              "dot - - -");
}

TEST_F(ImagemapRegionTest, HugeCoordinatesNeitherOverflowNorMiss) {
    // Squares of these distances overflow 32 bits (65536² wraps to 0, which would put the
    // point inside), and the sum of two of them 64 bits.
    EXPECT_EQ(hits(regions("circle tiny 0,0 1,0").get(), {{65536, 0}, {0, 65536}, {1, 0}, {46341, 46341}}), "- - tiny -");
    // The radius reaches from INT_MIN,INT_MIN to INT_MAX,INT_MAX, so its square is 2·(2³²−1)²,
    // beyond signed 64 bits. Every 32-bit point, even the far corner (INT_MAX,INT_MIN), must still
    // count as inside.
    KSRef<KSArray> whole = regions("circle whole -2147483648,-2147483648 2147483647,2147483647\n");
    EXPECT_EQ(hits(whole.get(), {{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {0, 0}, {INT_MAX, INT_MIN}}),
              "whole whole whole whole");
    // With radius INT_MAX about the origin, (-2147483647,0) lies exactly on the edge. INT_MIN is
    // one farther out, and (INT_MAX,1) has squared distance INT_MAX²+1, so both are outside.
    EXPECT_EQ(hits(regions("circle c 0,0 2147483647,0").get(), {{INT_MAX, 1}, {INT_MIN, 0}, {-2147483647, 0}}),
              "- - c");
    // Widths that need 33 bits; numbers beyond 32 bits stand at the bound.
    EXPECT_EQ(hits(regions("rect span -2147483648,-2147483648 2147483647,2147483647").get(),
                   {{INT_MAX, INT_MIN}, {INT_MIN, INT_MAX}, {0, 0}}),
              "span span span");
    // Clamped to the bound, r runs from INT_MAX,0 to INT_MIN,5, a second corner left of the first,
    // so it holds nothing. s spans INT_MIN to INT_MAX across rows 0 to 5 and answers both points.
    EXPECT_EQ(hits(regions("rect r 99999999999,0 -99999999999,5\nrect s -99999999999,0 99999999999,5").get(),
                   {{INT_MAX, 5}, {INT_MIN, 0}}),
              "s s");
}

}  // namespace
