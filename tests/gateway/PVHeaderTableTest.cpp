/*
 * Checks PVHeaderTable: the order of iteration when names repeat, reuse of removed slots, growth
 * when full, and replacing all values of a name.
 */
#include "gateway/PVHeaderTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Flattens the table as name=value; in forEach order, so each test compares the whole iteration at
// once.
std::string dump(const PVHeaderTable& t) {
    std::string s;
    t.forEach([&](const std::string& n, const std::string& v) { s += n + "=" + v + ";"; });
    return s;
}

}  // namespace

TEST(PVHeaderTable, RepeatedNamesStayTogetherInInsertionOrder) {
    PVHeaderTable t;
    t.insert("set-cookie", "a=1");
    t.insert("content-type", "text/html");
    t.insert("set-cookie", "b=2");
    // The second set-cookie is listed right after the first, ahead of content-type, though it was
    // inserted later; findValue gives the first value.
    EXPECT_EQ(dump(t), "set-cookie=a=1;set-cookie=b=2;content-type=text/html;");
    ASSERT_NE(t.findValue("set-cookie"), nullptr);
    EXPECT_EQ(*t.findValue("set-cookie"), "a=1");
    EXPECT_EQ(t.findValue("Set-Cookie"), nullptr) << "names compare case-sensitively";
}

TEST(PVHeaderTable, RemoveLeavesAHoleThatTheNextInsertFills) {
    PVHeaderTable t;
    t.insert("a", "1");
    t.insert("b", "2");
    t.insert("c", "3");
    // Removing b frees a slot in the middle, so d lands there and iterates between a and c.
    t.remove("b");
    EXPECT_FALSE(t.contains("b"));
    t.insert("d", "4");
    EXPECT_EQ(dump(t), "a=1;d=4;c=3;");
}

TEST(PVHeaderTable, GrowsByTenSlotsWhenFull) {
    PVHeaderTable t;
    // The table starts with 30 slots; the 31st insert finds none free and adds ten, giving 40.
    EXPECT_EQ(t.slotCount(), 30u);
    for (int i = 0; i < 31; ++i) {
        std::string name = "h";
        name += std::to_string(i);
        t.insert(name, std::to_string(i));
    }
    EXPECT_EQ(t.slotCount(), 40u);
    EXPECT_EQ(t.entryCount(), 31u);
    EXPECT_EQ(*t.findValue("h30"), "30");
}

TEST(PVHeaderTable, SetReplacesEveryValue) {
    PVHeaderTable t;
    t.insert("content-length", "5");
    t.insert("content-length", "6");
    // set drops both earlier values and leaves a single entry. For an absent name, it adds one at
    // the end.
    t.set("content-length", "7");
    EXPECT_EQ(dump(t), "content-length=7;");
    t.set("x", "y");
    EXPECT_EQ(dump(t), "content-length=7;x=y;");
}
