/*
 * Archives object graphs to bytes and back. Each test either checks that a round trip through
 * KSArchiver and KSUnarchiver gives back equal values of the same kinds (mutable or not, number
 * type codes, the shared PVNull), or that refused input fails. Writing fails by throwing
 * KSException. Reading fails by returning no object, for malformed, cut short, too deeply nested
 * or null data.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/Foundation.h"
#include "foundation/KSArchiver.h"

namespace {

using Obj = KSRef<KSObject>;

// Archives the object and reads the bytes straight back, so a loss on either side shows up in the
// result.
Obj roundTrip(const KSObject* o) {
    auto data = KSArchiver::archivedDataWithRootObject(o);
    return KSUnarchiver::unarchiveObjectWithData(data.get());
}

// Builds a two-level dictionary that mixes mutable and immutable containers, so the round trip
// must keep each container's kind as well as its contents.
Obj sampleState() {
    auto inner = KSMutableDictionary::dictionary();
    inner->setObjectForKey(KSNumber::numberWithInt(-42), "count");
    inner->setObjectForKey(KSMake<KSMutableString>(u"edit me"), "draft");
    auto list = KSMutableArray::array();
    list->addObject(KSStr("a"));
    // The null marker must come back as the same shared object, which the test below checks by
    // pointer.
    list->addObject(KSRef<KSObject>::retain(PVNull::null()));
    // Two bytes, a NUL and 0xff, so data that is neither text nor NUL-terminated must survive.
    list->addObject(KSMake<KSData>(std::string("\0\xff", 2)));
    list->addObject(KSStr(u"\u20ac wide"));
    inner->setObjectForKey(list, "items");
    auto root = KSMutableDictionary::dictionary();
    root->setObjectForKey(inner, "Main");
    // The only immutable array in the sample; the test below expects it not to come back mutable.
    root->setObjectForKey(KSArray::arrayWithObjects({KSStr("fixed")}), "frozen");
    return root;
}

TEST(KSArchiverTest, RoundTripKeepsValuesAndKinds) {
    Obj state = sampleState();
    Obj back = roundTrip(state.get());
    ASSERT_TRUE(back);
    // Equality ignores mutability, so the casts that follow check the kinds one by one.
    EXPECT_TRUE(back->isEqual(state.get())) << back->description()->UTF8String();
    auto root = ks_cast<KSDictionary>(back);
    ASSERT_TRUE(root);
    EXPECT_TRUE(ks_cast<KSMutableDictionary>(back));
    auto* inner = dynamic_cast<KSDictionary*>(root->objectForKey("Main"));
    ASSERT_TRUE(inner);
    EXPECT_TRUE(dynamic_cast<KSMutableString*>(inner->objectForKey("draft")));
    EXPECT_TRUE(dynamic_cast<KSMutableArray*>(inner->objectForKey("items")));
    EXPECT_FALSE(dynamic_cast<KSMutableArray*>(root->objectForKey("frozen")));
    auto* items = dynamic_cast<KSArray*>(inner->objectForKey("items"));
    // Compared by pointer: unarchiving must answer the existing null object, not a copy.
    EXPECT_EQ(items->objectAtIndex(1), PVNull::null());
}

TEST(KSArchiverTest, ClassMessages) {
    // The class messages are reached through perform, which needs the foundation classes
    // registered first.
    KSRegisterFoundationClasses();
    Obj state = sampleState();
    Obj data = KSArchiver::staticClass()->perform(KSSelectorFromString("archivedDataWithRootObject:"), state.get());
    ASSERT_TRUE(ks_cast<KSData>(data));
    Obj back = KSUnarchiver::staticClass()->perform(KSSelectorFromString("unarchiveObjectWithData:"), data.get());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(state.get()));
}

TEST(KSArchiverTest, NumbersKeepTypeCodeAndValue) {
    // The extremes of each width plus a float, a double and a bool, so any narrowing or change of
    // type code on the way shows up.
    const KSRef<KSNumber> numbers[] = {
        KSNumber::numberWithChar(-128),          KSNumber::numberWithUnsignedChar(255),
        KSNumber::numberWithShort(-32768),       KSNumber::numberWithUnsignedShort(65535),
        KSNumber::numberWithInt(-2147483647 - 1), KSNumber::numberWithUnsignedInt(4294967295u),
        KSNumber::numberWithLong(-7),            KSNumber::numberWithUnsignedLong(4000000000u),
        KSNumber::numberWithFloat(1.5f),         KSNumber::numberWithDouble(-0.1),
        KSNumber::numberWithBool(true),
    };
    for (const auto& n : numbers) {
        auto back = ks_cast<KSNumber>(roundTrip(n.get()));
        ASSERT_TRUE(back) << n->typeCode();
        EXPECT_EQ(back->typeCode(), n->typeCode());
        // The doubles are compared exactly, so -0.1 passes only if every bit is kept.
        EXPECT_EQ(back->doubleValue(), n->doubleValue()) << n->typeCode();
        EXPECT_EQ(back->description()->UTF8String(), n->description()->UTF8String());
    }
}

TEST(KSArchiverTest, RefusesWhatItCannotArchive) {
    auto date = KSMake<KSDate>(3.0);
    auto list = KSArray::arrayWithObjects({date});
    // A date nested inside an array still makes the whole archive throw.
    EXPECT_THROW(KSArchiver::archivedDataWithRootObject(list.get()), KSException);
    KSRef<KSObject> deep = KSArray::array();
    // Each pass wraps the array one level deeper, ending five levels past KSArchiverMaxDepth.
    for (unsigned i = 0; i < KSArchiverMaxDepth + 5; ++i) deep = KSArray::arrayWithObjects({deep});
    EXPECT_THROW(KSArchiver::archivedDataWithRootObject(deep.get()), KSException);
}

KSRef<KSData> bytes(std::string s) { return KSMake<KSData>(std::move(s)); }

TEST(KSArchiverTest, HostileInputGivesNone) {
    // Every case but the first three starts with this header and then breaks one rule in the bytes
    // that follow.
    const std::string header("KSA\x01", 4);
    std::string deep = header;
    for (int i = 0; i < 1000; ++i) deep += "a\x01";
    deep += "0";
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"header only", header},
        {"bad magic", "KSB\x01" "0"},
        {"future version", std::string("KSA\x02", 4) + "0"},
        {"trailing bytes", header + "00"},
        {"unknown tag", header + "x"},
        {"string longer than input", header + "s\x05" "abc"},
        {"huge string count", header + "s\xff\xff\xff\xff\xff\xff\xff\xff\x7f"},
        {"huge array count", header + "A\xff\xff\xff\xff\x0f"},
        {"varint too long", header + "s\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01"},
        {"odd wide string", header + "u\x02" "abc"},
        {"dictionary missing value", header + "h\x01" "s\x01k"},
        {"number without payload", header + "nd\x01\x02"},
        {"number with unknown type", header + "nq\x01"},
        {"nesting too deep", deep},
    };
    // Each case must give no object; a throw would fail the test as well.
    for (const auto& [name, input] : cases) EXPECT_FALSE(KSUnarchiver::unarchiveObjectWithData(bytes(input).get())) << name;
    // Null data is read as no object, not as an error.
    EXPECT_FALSE(KSUnarchiver::unarchiveObjectWithData(nullptr));
}

TEST(KSArchiverTest, EveryTruncationGivesNone) {
    auto data = KSArchiver::archivedDataWithRootObject(sampleState().get());
    // Every proper prefix, from empty up to one byte short, must be refused; only the whole
    // archive reads.
    for (size_t n = 0; n < data->length(); ++n)
        EXPECT_FALSE(KSUnarchiver::unarchiveObjectWithData(bytes(data->str().substr(0, n)).get())) << n;
}

}  // namespace
