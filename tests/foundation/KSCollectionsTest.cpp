/*
 * Exercises the foundation collection, data, date and null types through gtest cases. Each case
 * builds values with factory methods, then checks counts, lookups, equality, hashes and the
 * KSException thrown on bad indices. S and N wrap string and number construction into
 * KSRef<KSObject>. keysOf flattens a dictionary's iteration order into UTF-8 strings, so that
 * order can be compared against a vector. Dictionary cases depend on insertion order surviving
 * replacement, removal and growth, and on keys being found by value across string forms and
 * numeric types. Copy cases check that copy gives an immutable snapshot and that mutableCopy is
 * detached from its source.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Foundation.h"

namespace {

KSRef<KSObject> S(const char* s) { return KSStr(s); }
KSRef<KSObject> N(int v) { return KSNumber::numberWithInt(v); }

// Collects each key's description text in forEach order and ignores the values, so a test can
// assert both which keys exist and their sequence.
std::vector<std::string> keysOf(const KSDictionary* d) {
    std::vector<std::string> v;
    d->forEach([&](KSObject* k, KSObject*) { v.push_back(k->description()->UTF8String()); });
    return v;
}

// ---- arrays ------------------------------------------------------------------------------

TEST(KSArray, AccessAndBounds) {
    // Index 3 is one past the end of three elements and must throw. On an empty array, lastObject
    // returns nullptr while objectAtIndex(0) throws.
    auto a = KSArray::arrayWithObjects({S("a"), N(2), S("c")});
    ASSERT_EQ(a->count(), 3u);
    EXPECT_TRUE(a->objectAtIndex(1)->isEqual(N(2).get()));
    EXPECT_TRUE(a->lastObject()->isEqual(S("c").get()));
    EXPECT_THROW(a->objectAtIndex(3), KSException);
    EXPECT_EQ(KSArray::array()->lastObject(), nullptr);
    EXPECT_THROW(KSArray::array()->objectAtIndex(0), KSException);
}

TEST(KSArray, NoneBecomesTheNullObject) {
    // A nullptr element, whether given to arrayWithObjects or to addObject, is stored as the
    // PVNull singleton, so the check compares pointers.
    auto a = KSArray::arrayWithObjects({S("a"), nullptr});
    EXPECT_EQ(a->objectAtIndex(1), PVNull::null());
    auto m = KSMutableArray::array();
    m->addObject(nullptr);
    EXPECT_EQ(m->objectAtIndex(0), PVNull::null());
}

TEST(KSArray, SearchByEqualityAndIdentity) {
    auto x = KSStr("x");
    auto a = KSArray::arrayWithObjects({S("a"), x, N(7)});
    // indexOfObject matches by isEqual, so a fresh "x" finds index 1 and a double 7.0 finds the
    // int 7 at index 2. indexOfObjectIdenticalTo matches only the very pointer x.
    EXPECT_EQ(a->indexOfObject(KSStr("x").get()), 1u);
    EXPECT_EQ(a->indexOfObject(KSNumber::numberWithDouble(7.0).get()), 2u);
    EXPECT_EQ(a->indexOfObject(S("zz").get()), KSNotFound);
    EXPECT_EQ(a->indexOfObjectIdenticalTo(KSStr("x").get()), KSNotFound);
    EXPECT_EQ(a->indexOfObjectIdenticalTo(x.get()), 1u);
    EXPECT_TRUE(a->containsObject(S("a").get()));
    EXPECT_FALSE(a->containsObject(nullptr));
}

TEST(KSArray, EqualityAndHash) {
    auto a = KSArray::arrayWithObjects({S("a"), N(1)});
    auto b = KSMutableArray::array();
    b->addObject(S("a"));
    // An unsigned-char 1 equals an int 1, so the arrays are equal in both directions and must hash
    // alike. An extra element, a different order, or comparing with a string all give false.
    b->addObject(KSNumber::numberWithUnsignedChar(1));
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_TRUE(b->isEqual(a.get()));
    EXPECT_EQ(a->hash(), b->hash());
    b->addObject(N(2));
    EXPECT_FALSE(a->isEqual(b.get()));
    EXPECT_FALSE(KSArray::arrayWithObjects({N(1), S("a")})->isEqual(a.get()));
    EXPECT_FALSE(a->isEqual(S("a").get()));
}

TEST(KSArray, MutationAndBounds) {
    auto m = KSMutableArray::array();
    m->addObject(S("b"));
    // Trace: [b], insert a at 0 gives [a,b], insert d at 2 (equal to count, so an append) gives
    // [a,b,d], insert c at 2 gives [a,b,c,d]. Insertion therefore accepts index == count.
    m->insertObjectAtIndex(S("a"), 0);
    m->insertObjectAtIndex(S("d"), 2);
    m->insertObjectAtIndex(S("c"), 2);
    EXPECT_EQ(m->componentsJoinedByString(KSStr(",").get())->UTF8String(), "a,b,c,d");
    // Trace: replace 1 gives [a,B,c,d], remove 0 gives [B,c,d], remove last gives [B,c].
    m->replaceObjectAtIndex(1, S("B"));
    m->removeObjectAtIndex(0);
    m->removeLastObject();
    EXPECT_EQ(m->componentsJoinedByString(KSStr(",").get())->UTF8String(), "B,c");
    // With count 2, inserting at 5 is beyond count, and removing or replacing at 2 is one past the
    // last index, so all three throw.
    EXPECT_THROW(m->insertObjectAtIndex(S("x"), 5), KSException);
    EXPECT_THROW(m->removeObjectAtIndex(2), KSException);
    EXPECT_THROW(m->replaceObjectAtIndex(2, S("x")), KSException);
    // Appending the array to itself doubles it to [B,c,B,c] instead of looping forever.
    // removeObject then drops both elements equal to "c", leaving B,B.
    m->addObjectsFromArray(m.get());
    EXPECT_EQ(m->count(), 4u);
    m->removeObject(KSStr("c").get());
    EXPECT_EQ(m->componentsJoinedByString(KSStr(",").get())->UTF8String(), "B,B");
    m->removeAllObjects();
    // Removing the last object of an empty mutable array throws, whereas lastObject on an empty
    // array returns nullptr.
    EXPECT_THROW(m->removeLastObject(), KSException);
}

TEST(KSArray, RemovingAnElementByItselfIsSafe) {
    auto m = KSMutableArray::array();
    m->addObject(KSStr("only"));
    // The raw pointer is borrowed, not retained, so removeObject receives the very element whose
    // last strong reference it is about to release.
    KSObject* only = m->objectAtIndex(0);
    m->removeObject(only);  // the argument is the last reference to the element
    EXPECT_EQ(m->count(), 0u);
}

TEST(KSArray, CopiesAreSnapshots) {
    auto m = KSMutableArray::array();
    m->addObject(S("a"));
    // Copying a mutable array gives an immutable KSArray holding only what existed at copy time,
    // and ks_cast to KSMutableArray returns nullptr for it.
    KSRef<KSObject> c = m->copy();
    m->addObject(S("b"));
    auto* ca = ks_cast<KSArray>(c.get());
    ASSERT_NE(ca, nullptr);
    EXPECT_EQ(ks_cast<KSMutableArray>(c.get()), nullptr);
    EXPECT_EQ(ca->count(), 1u);
    auto imm = KSArray::arrayWithObjects({S("x")});
    // Copying an already immutable array returns the same object. mutableCopy returns a separate
    // array whose additions leave the source at one element.
    EXPECT_EQ(imm->copy().get(), imm.get());
    auto mc = imm->mutableCopy();
    mc->addObject(S("y"));
    EXPECT_EQ(imm->count(), 1u);
}

// ---- dictionaries ------------------------------------------------------------------------

TEST(KSDictionary, LookupByObjectAndByStringViews) {
    auto d = KSMutableDictionary::dictionary();
    d->setObjectForKey(N(1), KSStr("one").get());
    // Keys may be given as KSString, UTF-8 char text, std::string_view or UTF-16 literals. Every
    // form reaches the same entry, including non-ASCII keys.
    d->setObjectForKey(N(2), "two");
    d->setObjectForKey(N(3), KSStr("日本").get());
    EXPECT_EQ(d->count(), 3u);
    EXPECT_TRUE(d->objectForKey(KSStr("one").get())->isEqual(N(1).get()));
    EXPECT_TRUE(d->objectForKey(u"two")->isEqual(N(2).get()));
    EXPECT_TRUE(d->objectForKey("one")->isEqual(N(1).get()));
    EXPECT_TRUE(d->objectForKey(std::string_view("two"))->isEqual(N(2).get()));
    EXPECT_TRUE(d->objectForKey(u"日本")->isEqual(N(3).get()));
    EXPECT_TRUE(d->objectForKey("日本")->isEqual(N(3).get()));  // UTF-8 text works too
    d->setObjectForKey(N(4), "Größe");
    EXPECT_TRUE(d->objectForKey(KSStr("Größe").get())->isEqual(N(4).get()));
    d->removeObjectForKey(KSStr("Größe").get());
    EXPECT_EQ(d->objectForKey("three"), nullptr);
    EXPECT_EQ(d->objectForKey(u"On"), nullptr);
    // A null key object finds nothing and returns nullptr rather than throwing.
    EXPECT_EQ(d->objectForKey(static_cast<const KSObject*>(nullptr)), nullptr);
    // A mutable string finds the entry by its current characters.
    auto m = KSMutableString::string();
    m->appendUTF8("tw");
    m->append(u'o');
    EXPECT_TRUE(d->objectForKey(m.get())->isEqual(N(2).get()));
}

TEST(KSDictionary, NumberKeysAreEqualAcrossTypes) {
    auto d = KSMutableDictionary::dictionary();
    // Keyed by int 1: double 1.0 and unsigned char 1 find the entry, double 1.5 does not, and the
    // string "1" is a different key.
    d->setObjectForKey(S("x"), KSNumber::numberWithInt(1).get());
    EXPECT_TRUE(d->objectForKey(KSNumber::numberWithDouble(1.0).get()));
    EXPECT_TRUE(d->objectForKey(KSNumber::numberWithUnsignedChar(1).get()));
    EXPECT_FALSE(d->objectForKey(KSNumber::numberWithDouble(1.5).get()));
    EXPECT_FALSE(d->objectForKey("1"));
}

TEST(KSDictionary, InsertionOrderSurvivesReplaceRemoveAndGrowth) {
    auto d = KSMutableDictionary::dictionary();
    // Each key maps to a string of its own name, so after the edits key order and value order can
    // be read side by side.
    for (const char* k : {"z", "a", "m", "b"}) d->setObjectForKey(S(k), k);
    d->setObjectForKey(S("A"), "a");  // replacing keeps the place
    d->removeObjectForKey(KSStr("m").get());
    d->setObjectForKey(S("m2"), "m");  // re-added goes last
    // Trace: z,a,m,b; replacing a keeps its slot; removing m gives z,a,b; re-adding m appends it,
    // giving z,a,b,m. allValues follows the same order, giving A for a and m2 for m.
    EXPECT_EQ(keysOf(d.get()), (std::vector<std::string>{"z", "a", "b", "m"}));
    EXPECT_TRUE(d->objectForKey("a")->isEqual(S("A").get()));
    auto keys = d->allKeys();
    auto values = d->allValues();
    EXPECT_EQ(keys->componentsJoinedByString(KSStr(",").get())->UTF8String(), "z,a,b,m");
    EXPECT_EQ(values->componentsJoinedByString(KSStr(",").get())->UTF8String(), "z,A,b,m2");

    // Many inserts and removals: every survivor stays reachable and in order.
    auto big = KSMutableDictionary::dictionary();
    std::vector<std::string> expected;
    // 2000 inserts force growth. Removing every key whose index is not a multiple of 3 leaves 667
    // entries (0, 3, ..., 1998), which must still iterate in insertion order.
    for (int i = 0; i < 2000; ++i) big->setObjectForKey(N(i), KSString::format("k%d", i).get());
    for (int i = 0; i < 2000; ++i)
        if (i % 3) big->removeObjectForKey(KSString::format("k%d", i).get());
    for (int i = 0; i < 2000; i += 3) expected.push_back("k" + std::to_string(i));
    EXPECT_EQ(big->count(), expected.size());
    EXPECT_EQ(keysOf(big.get()), expected);
    for (int i = 0; i < 2000; ++i) {
        // Each removed key must give nullptr, and each kept key its own number when looked up by
        // UTF-8 text.
        KSObject* v = big->objectForKey(KSString::format("k%d", i)->UTF8String());
        if (i % 3)
            EXPECT_EQ(v, nullptr) << i;
        else
            ASSERT_TRUE(v && v->isEqual(N(i).get())) << i;
    }
}

TEST(KSDictionary, NullValueRemovesAndNoneKeyRaises) {
    auto d = KSMutableDictionary::dictionary();
    d->setObjectForKey(S("v"), "k");
    // A nullptr value removes the key instead of storing PVNull, unlike arrays. A null key object
    // throws, while removing an absent or null key changes nothing.
    d->setObjectForKey(nullptr, "k");
    EXPECT_EQ(d->count(), 0u);
    EXPECT_EQ(d->objectForKey("k"), nullptr);
    EXPECT_THROW(d->setObjectForKey(S("v"), static_cast<const KSObject*>(nullptr)), KSException);
    d->removeObjectForKey(KSStr("absent").get());
    d->removeObjectForKey(nullptr);
    EXPECT_EQ(d->count(), 0u);
}

TEST(KSDictionary, KeysAreCopied) {
    auto d = KSMutableDictionary::dictionary();
    auto key = KSMutableString::string();
    key->appendUTF8("name");
    // The stored key keeps the text it had when inserted. Later appends to key neither break
    // lookup by "name" nor make "namechanged" findable.
    d->setObjectForKey(S("v"), key.get());
    key->appendUTF8("changed");
    EXPECT_TRUE(d->objectForKey("name"));
    EXPECT_FALSE(d->objectForKey("namechanged"));
}

TEST(KSDictionary, EqualityAndHashIgnoreOrder) {
    auto a = KSDictionary::dictionaryWithPairs({{S("x"), N(1)}, {S("y"), S("two")}});
    auto b = KSMutableDictionary::dictionary();
    b->setObjectForKey(S("two"), "y");
    // b is built in the opposite order and with a double 1.0, so equality and hash must ignore
    // both order and numeric type. Changing a value, or adding a key, breaks equality.
    b->setObjectForKey(KSNumber::numberWithDouble(1.0), "x");
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_TRUE(b->isEqual(a.get()));
    EXPECT_EQ(a->hash(), b->hash());
    b->setObjectForKey(S("three"), "y");
    EXPECT_FALSE(a->isEqual(b.get()));
    b->setObjectForKey(S("two"), "y");
    b->setObjectForKey(S("extra"), "z");
    EXPECT_FALSE(a->isEqual(b.get()));
    EXPECT_FALSE(a->isEqual(KSArray::array().get()));
    // Nested collections compare by value.
    auto n1 = KSDictionary::dictionaryWithPairs({{S("list"), KSArray::arrayWithObjects({N(1), S("a")})}});
    auto n2 = KSDictionary::dictionaryWithPairs({{S("list"), KSArray::arrayWithObjects({N(1), S("a")})}});
    EXPECT_TRUE(n1->isEqual(n2.get()));
    EXPECT_EQ(n1->hash(), n2->hash());
}

TEST(KSDictionary, PairsLaterWin) {
    // With duplicate keys in the pairs, the last value (3) wins, but the key keeps the place of
    // its first appearance: order k, j and count 2.
    auto d = KSDictionary::dictionaryWithPairs({{S("k"), N(1)}, {S("j"), N(2)}, {S("k"), N(3)}});
    EXPECT_EQ(d->count(), 2u);
    EXPECT_TRUE(d->objectForKey("k")->isEqual(N(3).get()));
    EXPECT_EQ(keysOf(d.get()), (std::vector<std::string>{"k", "j"}));
}

TEST(KSDictionary, CopiesAndMerging) {
    auto m = KSMutableDictionary::dictionary();
    m->setObjectForKey(N(1), "a");
    m->setObjectForKey(N(2), "b");
    // The copy is taken after a removal, so it must contain only b, and later inserts into m must
    // not reach it.
    m->removeObjectForKey(KSStr("a").get());
    KSRef<KSObject> c = m->copy();
    m->setObjectForKey(N(3), "c");
    auto* cd = ks_cast<KSDictionary>(c.get());
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(ks_cast<KSMutableDictionary>(c.get()), nullptr);
    EXPECT_EQ(cd->count(), 1u);
    EXPECT_TRUE(cd->objectForKey("b"));

    auto mc = cd->mutableCopy();
    // Merging m (b, c) into a copy holding b replaces b in place and appends c. Merging the
    // dictionary into itself leaves the count at 2.
    mc->addEntriesFromDictionary(m.get());
    EXPECT_EQ(keysOf(mc.get()), (std::vector<std::string>{"b", "c"}));
    mc->addEntriesFromDictionary(mc.get());
    EXPECT_EQ(mc->count(), 2u);
    // After removeAllObjects the dictionary must still accept new entries, and the earlier
    // immutable copy keeps its single entry.
    mc->removeAllObjects();
    EXPECT_EQ(mc->count(), 0u);
    EXPECT_EQ(mc->objectForKey("b"), nullptr);
    mc->setObjectForKey(N(9), "again");
    EXPECT_TRUE(mc->objectForKey("again"));
    EXPECT_EQ(cd->count(), 1u);
}

// ---- data --------------------------------------------------------------------------------

TEST(KSData, BytesEqualityAndFiles) {
    // The same three bytes, including a leading zero byte, are built once directly and once by two
    // appends, and must compare and hash alike.
    auto a = KSData::dataWithBytes(std::string_view("\x00\x01\xFF", 3));
    auto b = KSMutableData::data();
    b->appendBytes("\x00\x01", 2);
    b->appendBytes(std::string_view("\xFF"));
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_EQ(a->length(), 3u);
    std::string path = testing::TempDir() + "ksdata_test.bin";
    // Data round-trips through a file in the test temp directory. After deletion, reading returns
    // null, and so does writing into a missing directory.
    ASSERT_TRUE(a->writeToFile(path));
    auto back = KSData::dataWithContentsOfFile(path);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqualToData(a.get()));
    std::remove(path.c_str());
    EXPECT_FALSE(KSData::dataWithContentsOfFile(path));
    EXPECT_FALSE(a->writeToFile("/nonexistent-dir/x"));
    // A directory is not a file to read.
    EXPECT_FALSE(KSData::dataWithContentsOfFile(testing::TempDir()));
    EXPECT_FALSE(KSString::stringWithContentsOfFile(testing::TempDir()));
    // Rewriting replaces the contents whole.
    ASSERT_TRUE(KSData::dataWithBytes("longer contents")->writeToFile(path));
    ASSERT_TRUE(KSData::dataWithBytes("short")->writeToFile(path));
    // If any tail of the longer earlier contents remained, the read-back would be longer than
    // "short".
    EXPECT_EQ(KSData::dataWithContentsOfFile(path)->str(), "short");
    std::remove(path.c_str());
    // A copy of mutable data is a snapshot: shrinking b to one byte afterwards leaves the copy at
    // three.
    KSRef<KSObject> c = b->copy();
    b->setLength(1);
    EXPECT_EQ(ks_cast<KSData>(c.get())->length(), 3u);
}

// ---- dates and null ----------------------------------------------------------------------

TEST(KSDate, ArithmeticAndComparison) {
    // Intervals are seconds: 100 plus 50 gives 150, so the difference is 50 and compare returns -1
    // or 1 depending on the side.
    auto a = KSDate::dateWithTimeIntervalSinceReferenceDate(100);
    auto b = a->addTimeInterval(50);
    EXPECT_EQ(b->timeIntervalSinceDate(a.get()), 50);
    EXPECT_EQ(a->compare(b.get()), -1);
    EXPECT_EQ(b->compare(a.get()), 1);
    // KSMake<KSDate>(100.0) builds an equal date independently, which must compare 0, be isEqual
    // and hash the same.
    EXPECT_EQ(a->compare(KSMake<KSDate>(100.0).get()), 0);
    EXPECT_TRUE(a->isEqual(KSMake<KSDate>(100.0).get()));
    EXPECT_EQ(a->hash(), KSMake<KSDate>(100.0)->hash());
    // The reference date is 2001-01-01 UTC; now is well past it.
    EXPECT_GT(KSDate::timeIntervalSinceReferenceDateNow(), 7.0e8);
    auto soon = KSDate::dateWithTimeIntervalSinceNow(60);
    // A slack of 5 seconds absorbs the time that passes between creating the date and measuring
    // it.
    EXPECT_NEAR(soon->timeIntervalSinceNow(), 60, 5);
    EXPECT_FALSE(a->description()->UTF8String().empty());
}

TEST(PVNull, SingleInstanceSurvivesReleases) {
    // PVNull::null returns one shared instance. Retaining and releasing it twice through scoped
    // KSRefs must not destroy it, so n is still usable afterwards.
    PVNull* n = PVNull::null();
    EXPECT_EQ(n, PVNull::null());
    { auto r = KSRef<KSObject>::retain(n); }
    { auto r = KSRef<KSObject>::retain(n); }
    EXPECT_EQ(n->description()->UTF8String(), "<null>");
    EXPECT_TRUE(KSIsNull(n));
    // KSIsNull counts both nullptr and PVNull as null, but an empty string is not null.
    EXPECT_TRUE(KSIsNull(nullptr));
    EXPECT_FALSE(KSIsNull(KSStr("").get()));
}

}  // namespace
