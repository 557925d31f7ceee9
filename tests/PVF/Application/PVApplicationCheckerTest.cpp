// Which name the checker offers for a misspelt one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PVF/Application/PVApplicationChecker.h"

TEST(PVApplicationCheckerTest, TheClosestNameIsALikelyTypo) {
    const std::vector<std::string> names{"PVString", "PVStateStorage", "PVHyperlink", "Head", "title", "greet"};
    const struct {
        const char* written;
        const char* offered;  // empty: nothing close enough
    } cases[] = {
        {"PVStrin", "PVString"},        // a letter dropped
        {"PVStrinng", "PVString"},      // a letter added
        {"PVHyperLink", "PVHyperlink"}, // a letter's case
        {"Haed", "Head"},               // two neighbours swapped
        {"titel", "title"},
        {"gret", "greet"},
        {"PVString", ""},               // the name itself is no typo of itself
        {"x", ""},                      // too short to resemble anything
        {"message", ""},                // nothing like it
        {"PVStorage", ""},              // too far from PVStateStorage
    };
    for (const auto& c : cases) EXPECT_EQ(PVClosestName(c.written, names), c.offered) << c.written;
}
