/*
 * Tests PVObjectStore, which keeps one snapshot per conversation under state IDs of the form
 * sequence.random.salt, where the first two parts form the store ID. A snapshot holds the
 * persistent values of controllers and the session values of an application object. A request
 * restores with an ID (null starts a new conversation) and optionally page-carried data, then
 * prepares the application object and controllers to restore and wake them. Next it asks stateID
 * to snapshot and name the new state, and it ends with a restore to null. The fixture's request
 * helper runs that order for one controller. Further tests cover the byte budget, the
 * per-conversation limit, expiry under an injected clock, objects kept under one-time keys, and
 * the random generator behind store IDs.
 */
#include <regex>
#include <set>
#include <vector>
#include "PVF/Application/PVObjectStore.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "PVF/Application/PVRandomNumberGenerator.h"
#include "PVF/Application/PVApplicationClasses.h"
#include "PVF/Application/PVError.h"
#include "PVF/Application/PVStateRecord.h"
#include "PVF/Component/PVComponentController.h"
#include "foundation/KSArchiver.h"

// A controller with one persistent key and an awake counter.
class _StoreTestController : public PVComponentController {
    // persistentKeys names "value", and the ivar registration under that name lets the store read
    // and write value_. awakes counts every call the store makes to awake.
    KS_DECLARE_CLASS(_StoreTestController, PVComponentController)
public:
    KSRef<KSArray> persistentKeys() override { return KSArray::arrayWithObjects({KSStr("value")}); }
    void awake() override { ++awakes; }
    static void registerClass(KSClassBuilder<_StoreTestController>& c) {
        c.ivar("value", &_StoreTestController::value_);
    }
    KSRef<KSObject> value_;
    int awakes = 0;
};
KS_DEFINE_CLASS(_StoreTestController)

// An application-like object with one session key.
class _StoreTestApplication : public KSObject {
    // This object has no base class declaring sessionKeys or awake, so both are registered by name
    // with the class builder beside the "user" ivar.
    KS_DECLARE_CLASS(_StoreTestApplication, KSObject)
public:
    KSRef<KSArray> sessionKeys() { return KSArray::arrayWithObjects({KSStr("user")}); }
    void awake() { ++awakes; }
    static void registerClass(KSClassBuilder<_StoreTestApplication>& c) {
        c.ivar("user", &_StoreTestApplication::user_);
        c.method("sessionKeys", &_StoreTestApplication::sessionKeys);
        c.method("awake", &_StoreTestApplication::awake);
    }
    KSRef<KSObject> user_;
    int awakes = 0;
};
KS_DEFINE_CLASS(_StoreTestApplication)

namespace {

class PVObjectStoreTest : public testing::Test {
protected:
    void SetUp() override {
        PVRegisterApplicationClasses();
        store = KSMake<PVObjectStore>();
    }

    // One request: restore, prepare a controller under `id` (optionally changing its value),
    // answer the new state ID, end the request.
    KSRef<KSString> request(const char* stateID, const char* id, KSRef<KSObject> newValue, KSRef<KSObject>* seen) {
        // Restores first so that preparing the controller copies the conversation's values into
        // it. seen records the restored value before newValue overwrites it, and stateID snapshots
        // the overwritten value before the final restore to null ends the request.
        store->restoreToStateWithIDData(stateID ? KSStr(stateID).get() : nullptr, nullptr);
        auto controller = KSMake<_StoreTestController>();
        store->prepareControllerForComponentWithID(controller.get(), KSStr(id).get());
        if (seen) *seen = controller->value_;
        controller->value_ = newValue;
        KSRef<KSString> next = store->stateID();
        store->restoreToStateWithIDData(nullptr, nullptr);
        return next;
    }

    // A null object prints as "(none)", so absent and present values compare as text.
    static std::string text(const KSObject* o) { return o ? o->description()->UTF8String() : "(none)"; }

    KSRef<PVObjectStore> store;
};

// Drops the part after the last dot: "7.20419.3" gives "7.20419", and ".." gives ".". Any ID with
// other than exactly two dots throws KSInvalidArgumentException quoting the ID, and null returns
// null.
TEST_F(PVObjectStoreTest, StoreIDFromStateID) {
    EXPECT_EQ(PVObjectStore::storeIDFromStateID(nullptr), nullptr);
    EXPECT_EQ(text(PVObjectStore::storeIDFromStateID(KSStr("7.20419.3").get()).get()), "7.20419");
    EXPECT_EQ(text(PVObjectStore::storeIDFromStateID(KSStr("..").get()).get()), ".");
    for (const char* bad : {"12", "1.2", "1.2.3.4", ""}) {
        try {
            PVObjectStore::storeIDFromStateID(KSStr(bad).get());
            ADD_FAILURE() << bad;
        } catch (const KSException& e) {
            EXPECT_EQ(e.name()->UTF8String(), "KSInvalidArgumentException");
            EXPECT_EQ(e.reason()->UTF8String(), std::string("Invalid state ID: ") + bad + ".");
        }
    }
}

// A new conversation starts at sequence 1 with salt 0. Each later request keeps the store ID and
// counts the salt up, here to 1.
TEST_F(PVObjectStoreTest, ConversationKeepsItsStoreIDAndCountsTheSalt) {
    KSRef<KSObject> seen;
    KSRef<KSString> first = request(nullptr, "Main", KSStr("a"), &seen);
    EXPECT_EQ(seen, nullptr);
    ASSERT_TRUE(first);
    std::string s = first->UTF8String();
    ASSERT_EQ(s.rfind("1.", 0), 0u) << s;
    ASSERT_EQ(s.substr(s.size() - 2), ".0") << s;
    std::string storeID = s.substr(0, s.size() - 2);

    KSRef<KSString> second = request(s.c_str(), "Main", KSStr("b"), &seen);
    EXPECT_EQ(text(seen.get()), "a");
    EXPECT_EQ(second->UTF8String(), storeID + ".1");

    // An older state ID of the conversation restores the latest snapshot.
    request(s.c_str(), "Main", KSStr("c"), &seen);
    EXPECT_EQ(text(seen.get()), "b");

    // A new conversation gets the next sequence number.
    KSRef<KSString> other = request(nullptr, "Main", KSStr("x"), nullptr);
    EXPECT_EQ(other->UTF8String().rfind("2.", 0), 0u);
}

TEST_F(PVObjectStoreTest, StoreIDsCarrySixtyFourRandomBits) {
    // The random parts of a few dozen conversations: a 31-bit source would never pass 2^31,
    // and a 64-bit one all but always does within the first few.
    unsigned long long largest = 0;
    std::set<std::string> seen;
    for (int i = 0; i < 32; ++i) {
        std::string id = request(nullptr, "Main", KSStr("v"), nullptr)->UTF8String();
        // Takes the part between the first and last dot: "1.123.0" gives "123".
        std::string random = id.substr(id.find('.') + 1, id.rfind('.') - id.find('.') - 1);
        ASSERT_FALSE(random.empty()) << id;
        ASSERT_EQ(random.find_first_not_of("0123456789"), std::string::npos) << id;
        largest = std::max(largest, std::stoull(random));
        seen.insert(random);
        // The ID comes back as the conversation it names.
        KSRef<KSObject> restored;
        request(id.c_str(), "Main", KSStr("w"), &restored);
        EXPECT_EQ(text(restored.get()), "v") << id;
    }
    EXPECT_GT(largest, 1ull << 32);
    EXPECT_EQ(seen.size(), 32u);
}

TEST_F(PVObjectStoreTest, NoValuesNoStateID) {
    // Without persistent keys (and session keys) nothing is snapshotted at all.
    store->restoreToStateWithIDData(nullptr, nullptr);
    // A bare PVComponentController has no persistent keys, so there is nothing to snapshot and no
    // ID.
    store->prepareControllerForComponentWithID(KSMake<PVComponentController>().get(), KSStr("Main").get());
    EXPECT_EQ(store->stateID(), nullptr);
}

// A value set to null is left out of the next snapshot. The conversation still gets an ID, but
// once its last value is gone the store holds no state at all. seen starts as "stale", so the null
// afterwards proves the restore overwrote it.
TEST_F(PVObjectStoreTest, ValueThatBecameNoneIsRemovedAndRestoredAsNone) {
    KSRef<KSString> id = request(nullptr, "Main.0", KSStr("a"), nullptr);
    KSRef<KSString> next = request(id->UTF8String().c_str(), "Main.0", nullptr, nullptr);
    ASSERT_TRUE(next);  // the conversation goes on with an empty state
    KSRef<KSObject> seen = KSStr("stale");
    request(next->UTF8String().c_str(), "Main.0", nullptr, &seen);
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(store->allStates()->count(), 0u);
}

// Within one restore, a second prepare neither wakes the controller again nor puts the stored "a"
// back over "changed". A new restore makes the next prepare wake it again.
TEST_F(PVObjectStoreTest, ControllersArePreparedAndWokenOncePerRequest) {
    KSRef<KSString> id = request(nullptr, "Main", KSStr("a"), nullptr);
    store->restoreToStateWithIDData(id.get(), nullptr);
    auto controller = KSMake<_StoreTestController>();
    store->prepareControllerForComponentWithID(controller.get(), KSStr("Main").get());
    controller->value_ = KSStr("changed");
    store->prepareControllerForComponentWithID(controller.get(), KSStr("Main").get());
    EXPECT_EQ(controller->awakes, 1);
    EXPECT_EQ(text(controller->value_.get()), "changed");
    store->restoreToStateWithIDData(id.get(), nullptr);
    store->prepareControllerForComponentWithID(controller.get(), KSStr("Main").get());
    EXPECT_EQ(controller->awakes, 2);
}

// Session values are archived under the empty-string key of the state dictionary, as their own
// dictionary from key to value. They come back on restore, but the application object is woken
// only once across restores.
TEST_F(PVObjectStoreTest, ApplicationSessionValuesAndOneAwakePerProcess) {
    auto app = KSMake<_StoreTestApplication>();
    store->restoreToStateWithIDData(nullptr, nullptr);
    store->prepareApplicationObject(app.get());
    app->user_ = KSStr("ann");
    KSRef<KSString> id = store->stateID();
    ASSERT_TRUE(id);
    KSRef<KSData> data = store->stateDataForID(id.get());
    ASSERT_TRUE(data);
    auto state = ks_cast<KSDictionary>(KSUnarchiver::unarchiveObjectWithData(data.get()));
    ASSERT_TRUE(state);
    EXPECT_EQ(text(state->objectForKey(u"")), text(KSDictionary::dictionaryWithPairs({{KSStr("user"), KSStr("ann")}}).get()));

    app->user_ = nullptr;
    store->restoreToStateWithIDData(id.get(), nullptr);
    store->prepareApplicationObject(app.get());
    EXPECT_EQ(text(app->user_.get()), "ann");
    EXPECT_EQ(app->awakes, 1);
}

TEST_F(PVObjectStoreTest, PageCarriedStateReplacesTheStoredOne) {
    auto component = KSDictionary::dictionaryWithPairs({{KSStr("value"), KSNumber::numberWithInt(42)}});
    auto state = KSDictionary::dictionaryWithPairs({{KSStr("Main"), component}});
    KSRef<KSData> data = KSArchiver::archivedDataWithRootObject(state.get());
    store->restoreToStateWithIDData(KSStr("4.5.6").get(), data.get());
    auto controller = KSMake<_StoreTestController>();
    store->prepareControllerForComponentWithID(controller.get(), KSStr("Main").get());
    EXPECT_EQ(text(controller->value_.get()), "42");
    EXPECT_EQ(dynamic_cast<KSNumber*>(controller->value_.get())->intValue(), 42);
    EXPECT_EQ(store->stateID()->UTF8String(), "4.5.0");
}

// Bytes that do not unarchive and an archive that is not a dictionary fail the same way. Data with
// a null ID is refused, and a malformed ID is refused with its own message even when the data is
// good.
TEST_F(PVObjectStoreTest, UnreadablePageDataAndMissingStateIDRaise) {
    auto expectRaise = [&](const char* stateID, KSData* data, const std::string& prefix) {
        try {
            store->restoreToStateWithIDData(stateID ? KSStr(stateID).get() : nullptr, data);
            ADD_FAILURE() << prefix;
        } catch (const KSException& e) {
            EXPECT_EQ(e.name()->UTF8String(), "KSInvalidArgumentException");
            EXPECT_EQ(e.reason()->UTF8String().rfind(prefix, 0), 0u) << e.reason()->UTF8String();
        }
    };
    KSRef<KSData> garbage = KSData::dataWithBytes("\x01\x02garbage", 9);
    expectRaise("1.2.3", garbage.get(), "Cannot restore state with ID: 1.2.3 to state data: ");
    // Well-formed but not a state dictionary.
    KSRef<KSData> array = KSArchiver::archivedDataWithRootObject(KSArray::array().get());
    expectRaise("1.2.3", array.get(), "Cannot restore state with ID: 1.2.3 to state data: ");
    KSRef<KSData> good = KSArchiver::archivedDataWithRootObject(KSDictionary::dictionary().get());
    expectRaise(nullptr, good.get(), "Illegal nil state ID. Cannot restore to state data: ");
    expectRaise("1.2", good.get(), "Invalid state ID: 1.2.");
}

// A page that could keep values but keeps none names a store ID, as every page of such an
// application does, yet nothing is kept or recorded for it: when the ID comes back, the
// request starts afresh.
TEST_F(PVObjectStoreTest, PageThatKeepsNothingKeepsNoConversation) {
    // Unlike a conversation dropped over the budget, which later reports expired, an ID that never
    // had state restores as nothing at all and does not count as expired.
    store->setStateTimeOut(60);
    KSRef<KSString> id = request(nullptr, "Main", nullptr, nullptr);
    ASSERT_TRUE(id);
    EXPECT_EQ(store->allStates()->count(), 0u);
    EXPECT_EQ(store->estimatedSize(), 0u);
    EXPECT_EQ(store->stateRecords(), nullptr);
    store->restoreToStateWithIDData(id.get(), nullptr);
    EXPECT_EQ(store->currentStoreID(), nullptr);
    EXPECT_FALSE(store->isConversationExpired());
}

// Over the budget, conversations whose browser never came back go first, the idlest of them
// first; among conversations that were continued, the weight of size times idle time decides,
// so a large one goes before a small one left a little longer.
TEST_F(PVObjectStoreTest, OverTheBudgetTheUncontinuedThenTheLargestAndIdlestGo) {
    // The clock is injected so idle times are exact. one is the size of one small conversation,
    // and a budget of 3.5 × one is exceeded when the fourth conversation appears at time 4. live
    // was continued, while older (idle since 2) and newer (since 3) never were, so older goes.
    double now = 0;
    store->setClock([&] { return now; });
    auto storeIDOf = [](const KSString* stateID) { return PVObjectStore::storeIDFromStateID(stateID); };
    auto kept = [&](const KSString* stateID) { return store->allStates()->objectForKey(storeIDOf(stateID).get()) != nullptr; };

    KSRef<KSString> live = request(nullptr, "Main", KSStr("a"), nullptr);
    const size_t one = store->estimatedSize();
    store->setBudget(3 * one + one / 2);
    now = 1;
    live = request(live->UTF8String().c_str(), "Main", KSStr("b"), nullptr);
    now = 2;
    KSRef<KSString> older = request(nullptr, "Main", KSStr("c"), nullptr);
    now = 3;
    KSRef<KSString> newer = request(nullptr, "Main", KSStr("d"), nullptr);
    now = 4;
    KSRef<KSString> fourth = request(nullptr, "Main", KSStr("e"), nullptr);
    EXPECT_TRUE(kept(live.get()));
    EXPECT_FALSE(kept(older.get()));
    EXPECT_TRUE(kept(newer.get()));
    EXPECT_TRUE(kept(fourth.get()));
    store->restoreToStateWithIDData(older.get(), nullptr);
    EXPECT_TRUE(store->isConversationExpired());
    store->restoreToStateWithIDData(nullptr, nullptr);

    // Only continued conversations besides the current one: a large one used a second ago
    // goes before a small one idle for ten.
    auto fresh = KSMake<PVObjectStore>();
    // small is continued at 0, and large, about 40 times its size, is continued at 9. The budget
    // is the current size plus half a small one, so the newcomer at 10 overflows it. The weight of
    // small is 1 × 10 = 10 and the weight of large is 40 × 1 = 40, so large goes, and the current
    // newcomer is not a candidate.
    store = fresh;
    store->setClock([&] { return now; });
    now = 0;
    KSRef<KSString> small = request(nullptr, "Main", KSStr("s"), nullptr);
    small = request(small->UTF8String().c_str(), "Main", KSStr("s"), nullptr);
    const size_t smallSize = store->estimatedSize();
    now = 9;
    KSRef<KSString> large = request(nullptr, "Main", KSStr(std::string(40 * smallSize, 'x')), nullptr);
    large = request(large->UTF8String().c_str(), "Main", KSStr(std::string(40 * smallSize, 'x')), nullptr);
    store->setBudget(store->estimatedSize() + smallSize / 2);
    now = 10;
    KSRef<KSString> newcomer = request(nullptr, "Main", KSStr("n"), nullptr);
    EXPECT_TRUE(kept(small.get()));
    EXPECT_FALSE(kept(large.get()));
    EXPECT_TRUE(kept(newcomer.get()));
}

// A snapshot over the conversation limit drops that conversation, with the error page's status
// and a reason naming the limit; the other conversations stay.
TEST_F(PVObjectStoreTest, ConversationOverItsLimitIsDroppedAlone) {
    // A 4096-character value pushes the snapshot past the 4096-byte limit, both when starting a
    // conversation and when continuing one. The exception maps to status 500. Afterwards only
    // "other" remains, and "mine" reports expired.
    store->setConversationLimit(4096);
    KSRef<KSString> other = request(nullptr, "Main", KSStr("other"), nullptr);
    KSRef<KSString> mine = request(nullptr, "Main", KSStr("mine"), nullptr);
    for (const KSString* stateID : {static_cast<const KSString*>(nullptr), static_cast<const KSString*>(mine.get())}) {
        SCOPED_TRACE(stateID ? "a running conversation" : "a new conversation");
        try {
            request(stateID ? stateID->UTF8String().c_str() : nullptr, "Main", KSStr(std::string(4096, 'x')), nullptr);
            ADD_FAILURE() << "no failure";
        } catch (const KSException& e) {
            EXPECT_EQ(PVHTTPStatusOfException(e), 500);
            EXPECT_EQ(e.reason()->UTF8String(),
                      "This conversation's state grew to more than 4096 bytes, the most one conversation may keep "
                      "(the host's --conversation-limit), so it was dropped.");
        }
        store->restoreToStateWithIDData(nullptr, nullptr);
    }
    EXPECT_EQ(store->allStates()->count(), 1u);
    store->restoreToStateWithIDData(mine.get(), nullptr);
    EXPECT_TRUE(store->isConversationExpired());
    KSRef<KSObject> seen;
    request(other->UTF8String().c_str(), "Main", KSStr("other"), &seen);
    EXPECT_EQ(text(seen.get()), "other");
}

// After removal the ID restores no values, and no store ID is current.
TEST_F(PVObjectStoreTest, RemoveStateForgetsTheConversation) {
    KSRef<KSString> id = request(nullptr, "Main", KSStr("a"), nullptr);
    store->removeStateWithID(id.get());
    KSRef<KSObject> seen = KSStr("stale");
    request(id->UTF8String().c_str(), "Main", nullptr, &seen);
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(store->currentStoreID(), nullptr);
}

// Clean-up runs at most once per 600 seconds from the last run, at 1000. At 1100 it is skipped, so
// a stays. At 1601, 601 seconds later, it runs and removes both a (601 s old) and b (501 s old) as
// past the 60-second time-out, leaving only c.
TEST_F(PVObjectStoreTest, ExpiryRunsAtMostEvery600Seconds) {
    double now = 1000.0;
    store->setClock([&] { return now; });
    store->setStateTimeOut(60);
    KSRef<KSString> a = request(nullptr, "Main", KSStr("a"), nullptr);  // clean-up runs at 1000
    now = 1100;
    KSRef<KSString> b = request(nullptr, "Main", KSStr("b"), nullptr);
    EXPECT_EQ(store->allStates()->count(), 2u);  // a is older than 60 s, but no clean-up yet
    ASSERT_EQ(store->stateRecords()->count(), 2u);
    now = 1601;
    request(nullptr, "Main", KSStr("c"), nullptr);  // more than 600 s since the last clean-up
    EXPECT_EQ(store->allStates()->count(), 1u);
    EXPECT_EQ(store->stateRecords()->count(), 1u);
    KSRef<KSObject> seen;
    request(a->UTF8String().c_str(), "Main", nullptr, &seen);
    EXPECT_EQ(seen, nullptr);
}

TEST_F(PVObjectStoreTest, StateRecordComparesAndDescribes) {
    // compare gives 1 when the record's time stamp is later than the date, 0 when they are equal
    // and -1 when it is earlier. The description shows the class, an address, the store ID and the
    // time stamp with six decimals.
    auto record = KSMake<PVStateRecord>(KSStr("1.2").get(), 10.0);
    EXPECT_EQ(record->compare(KSDate::dateWithTimeIntervalSinceReferenceDate(5).get()), 1);
    EXPECT_EQ(record->compare(KSDate::dateWithTimeIntervalSinceReferenceDate(10).get()), 0);
    EXPECT_EQ(record->compare(KSDate::dateWithTimeIntervalSinceReferenceDate(11).get()), -1);
    std::string d = record->description()->UTF8String();
    EXPECT_EQ(d.rfind("<PVStateRecord 0x", 0), 0u);
    EXPECT_NE(d.find(" storeID = 1.2 timeStamp = 10.000000>"), std::string::npos) << d;
}

TEST_F(PVObjectStoreTest, RandomNumbersAreNonNegative) {
    auto generator = PVRandomNumberGenerator::sharedInstance();
    generator->reseed();
    EXPECT_TRUE(generator->isSeeded());
    // After reseeding, a thousand draws must all be zero or more.
    for (int i = 0; i < 1000; ++i) EXPECT_GE(generator->randomNumber(), 0);
}

TEST_F(PVObjectStoreTest, StoreIDsCannotBeReplayedBySeedingAgain) {
    // Whoever knows the second a generator was seeded in, or can seed the C library's generator,
    // must not be able to reproduce the store IDs it hands out.
    auto generator = PVRandomNumberGenerator::sharedInstance();
    // The C library's generator is seeded with the same value before each seed, yet the first
    // number drawn must differ.
    srandom(42);
    generator->seed();
    int first = generator->randomNumber();
    srandom(42);
    generator->seed();
    EXPECT_NE(generator->randomNumber(), first);
}

}  // namespace

namespace {

TEST_F(PVObjectStoreTest, KeptObjectsAreFoundByTheirKeyTakenOnceAndExpire) {
    double now = 1000;
    store->setClock([&] { return now; });
    auto page = KSStr("the page");
    // Each keepForKey call returns a new 32-hex-digit key. keptForKey returns the object and
    // removes it only when its second argument is true. An object lives through its whole
    // lifetime: kept at 1000 with 60 seconds, it is still there at 1060 and gone at 1061.
    KSRef<KSString> key = store->keepForKey(page.get(), 100, 60);
    ASSERT_TRUE(key);
    EXPECT_TRUE(std::regex_match(key->UTF8String(), std::regex("[0-9a-f]{32}"))) << key->UTF8String();
    EXPECT_NE(store->keepForKey(page.get(), 100, 60)->UTF8String(), key->UTF8String()) << "every key is new";
    EXPECT_EQ(store->keptForKey(key.get(), false).get(), page.get()) << "looked at, it stays";
    EXPECT_EQ(store->keptForKey(key.get(), true).get(), page.get());
    EXPECT_FALSE(store->keptForKey(key.get(), true)) << "taken, it is gone";
    EXPECT_FALSE(store->keptForKey(KSStr("0123456789abcdef0123456789abcdef").get(), false)) << "never kept";

    KSRef<KSString> later = store->keepForKey(page.get(), 100, 60);
    now += 60;
    EXPECT_TRUE(store->keptForKey(later.get(), false)) << "at its last second";
    now += 1;
    EXPECT_FALSE(store->keptForKey(later.get(), false)) << "past its lifetime";
}

TEST_F(PVObjectStoreTest, KeptObjectsStayWithinTheirLimitsTheOldestGoingFirst) {
    auto page = KSStr("page");
    // Three more entries are made than fit, and exactly the first three, the oldest, are gone. By
    // size, each entry is a quarter of keptLimit, so four fit and the first three of seven go. A
    // single object larger than keptLimit is refused with a null key.
    struct Case {
        const char* name;
        size_t bytes;
        size_t kept;  // how many entries made stay
    } cases[] = {
        {"by count", 1, PVObjectStore::keptCountLimit},
        {"by size", PVObjectStore::keptLimit / 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store = KSMake<PVObjectStore>();
        std::vector<KSRef<KSString>> keys;
        for (size_t i = 0; i < c.kept + 3; ++i) keys.push_back(store->keepForKey(page.get(), c.bytes, 60));
        for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(bool(store->keptForKey(keys[i].get(), false)), i >= 3) << i;
    }
    EXPECT_FALSE(store->keepForKey(page.get(), PVObjectStore::keptLimit + 1, 60)) << "larger than the whole limit";
}

// keepOnlySessionOfStateWithID leaves only the session values in the store, and the page's values
// travel in `carried`. Restored without data, the request gets "ann" and an empty controller.
// Restored with that older data, it gets the page's value but the conversation's newer session
// value "bob". A conversation with no session values is removed entirely.
TEST_F(PVObjectStoreTest, APageThatCarriesItsStateLeavesTheSessionWithTheConversation) {
    auto app = KSMake<_StoreTestApplication>();
    store->restoreToStateWithIDData(nullptr, nullptr);
    store->prepareApplicationObject(app.get());
    auto controller = KSMake<_StoreTestController>();
    store->prepareControllerForComponentWithID(controller.get(), KSStr("Main").get());
    app->user_ = KSStr("ann");
    controller->value_ = KSStr("page value");
    KSRef<KSString> id = store->stateID();
    KSRef<KSData> carried = store->stateDataForID(id.get());
    store->keepOnlySessionOfStateWithID(id.get());

    // Without the page's data: the session, and nothing of the page.
    store->restoreToStateWithIDData(id.get(), nullptr);
    app->user_ = nullptr;
    store->prepareApplicationObject(app.get());
    auto fresh = KSMake<_StoreTestController>();
    store->prepareControllerForComponentWithID(fresh.get(), KSStr("Main").get());
    EXPECT_EQ(text(app->user_.get()), "ann");
    EXPECT_EQ(text(fresh->value_.get()), "(none)");
    app->user_ = KSStr("bob");
    KSRef<KSString> next = store->stateID();
    store->restoreToStateWithIDData(nullptr, nullptr);

    // With the older page's data: the page's values, and the conversation's newer session.
    store->restoreToStateWithIDData(next.get(), carried.get());
    store->prepareApplicationObject(app.get());
    auto back = KSMake<_StoreTestController>();
    store->prepareControllerForComponentWithID(back.get(), KSStr("Main").get());
    EXPECT_EQ(text(app->user_.get()), "bob");
    EXPECT_EQ(text(back->value_.get()), "page value");
    store->restoreToStateWithIDData(nullptr, nullptr);

    // A conversation without session values is dropped whole.
    store->restoreToStateWithIDData(nullptr, nullptr);
    auto alone = KSMake<_StoreTestController>();
    store->prepareControllerForComponentWithID(alone.get(), KSStr("Main").get());
    alone->value_ = KSStr("x");
    KSRef<KSString> other = store->stateID();
    store->keepOnlySessionOfStateWithID(other.get());
    EXPECT_FALSE(store->allStates()->objectForKey(PVObjectStore::storeIDFromStateID(other.get()).get()));
}

}  // namespace
