/*
 * Keeps each conversation's component and session values in memory between requests.
 * restoreToStateWithIDData starts a request by resolving the state ID to a store ID, optionally
 * replacing the held state with page-carried data. The prepare methods then push saved values into
 * controllers and the application as they are fetched, remembering them so that stateID can
 * collect their values back through stateForStoreID, issue a store ID when needed and enforce the
 * per-conversation limit and the overall budget. keepState and forgetState keep allStates_, kept_
 * and storedBytes_ in step; state records drive time-out expiry, and keepForKey/keptForKey is a
 * separate bounded cache of objects fetched by a random key.
 */
#include "PVF/Application/PVObjectStore.h"

#include <algorithm>
#include <cstdio>

#include "PVF/Application/PVError.h"
#include "PVF/Application/PVRandomNumberGenerator.h"
#include "PVF/Application/PVStateRecord.h"
#include "PVF/Component/PVComponentController.h"
#include "PVF/KeyValueCoding/PVKeyValueCoding.h"
#include "foundation/KSArchiver.h"

KS_DEFINE_CLASS(PVObjectStore)

namespace {
// Expired conversations are looked for at most this often.
constexpr double cleanUpInterval = 600.0;

// An application that does not answer sessionKeys gives none, so no session values are restored or
// collected for it.
KSRef<KSArray> sessionKeysOf(KSObject* application) {
    static KSSelector sel = KSSelectorFromString("sessionKeys");
    if (!application || !application->respondsToSelector(sel)) return nullptr;
    return ks_cast<KSArray>(application->perform(sel));
}

// The values of `keys` on `object` that are not none.
KSRef<KSMutableDictionary> collect(KSObject* object, const KSArray* keys) {
    auto values = KSMutableDictionary::dictionary();
    if (!keys) return values;
    for (const auto& key : *keys) {
        auto* k = ks_cast<const KSString>(key.get());
        if (!k) continue;
        KSRef<KSObject> value = PVValueForKey(object, k);
        // Missing and null values are left out, so an empty result means the object has nothing
        // worth keeping.
        if (value && !PVIsNull(value.get())) values->setObjectForKey(value, k);
    }
    return values;
}

// Gives `object` the saved values, and none for each of `keys` that has no saved value.
void restore(KSObject* object, const KSDictionary* values, const KSArray* keys) {
    if (values)
        values->forEach([&](const KSObject* key, const KSObject* value) {
            if (auto* k = ks_cast<const KSString>(key)) PVTakeValueForKey(object, const_cast<KSObject*>(value), k);
        });
    if (keys)
        for (const auto& key : *keys) {
            auto* k = ks_cast<const KSString>(key.get());
            // A key with no saved value is set to none rather than left holding whatever the
            // object had before.
            if (k && !(values && values->objectForKey(k))) PVTakeValueForKey(object, nullptr, k);
        }
}

// A stored state, with its per-component dictionaries, as mutable dictionaries: the store
// updates states in place, and a state read back from a page arrives immutable.
KSRef<KSMutableDictionary> mutableState(const KSDictionary* state) {
    // Only the top level is rebuilt; the per-component dictionaries are retained as they are, and
    // stateForStoreID replaces them whole rather than editing them.
    auto result = KSMutableDictionary::dictionary();
    state->forEach([&](const KSObject* key, const KSObject* value) {
        result->setObjectForKey(KSRef<KSObject>::retain(const_cast<KSObject*>(value)), key);
    });
    return result;
}
// What a value kept in a conversation costs in memory, roughly: the budget needs an order of
// magnitude that grows with the values, not an exact count.
size_t estimatedSizeOf(const KSObject* value, int depth = 0) {
    // Each object costs a flat amount, plus its payload. A ten-character string gives 48 + 20 =
    // 68; an array of two such strings gives 48 + 2 × (8 + 68) = 200 with eight-byte pointers.
    constexpr size_t object = 48;
    if (!value) return 0;
    // Past 64 levels of nesting, a value counts as one object, which bounds the recursion on deep
    // or cyclic values.
    if (depth > 64) return object;
    if (auto* text = ks_cast<const KSString>(value)) return object + 2 * text->length();
    if (auto* data = ks_cast<const KSData>(value)) return object + data->length();
    size_t total = object;
    if (auto* list = ks_cast<const KSArray>(value)) {
        for (const auto& item : *list) total += sizeof(void*) + estimatedSizeOf(item.get(), depth + 1);
    } else if (auto* table = ks_cast<const KSDictionary>(value)) {
        table->forEach([&](const KSObject* key, const KSObject* item) {
            total += 2 * sizeof(void*) + estimatedSizeOf(key, depth + 1) + estimatedSizeOf(item, depth + 1);
        });
    }
    return total;
}

// The store ID's own entry in the store's tables (key, record, size and use) beside its values.
constexpr size_t conversationOverhead = 256;

}  // namespace

PVObjectStore::PVObjectStore()
    : allStates_(KSMutableDictionary::dictionary()), componentObjects_(KSMutableDictionary::dictionary()) {}
PVObjectStore::~PVObjectStore() = default;

KSRef<PVObjectStore> PVObjectStore::storeWithPath(const KSString*) { return KSMake<PVObjectStore>(); }

// With no replacement clock set, the system time is used.
double PVObjectStore::now() const { return clock_ ? clock_() : KSDate::timeIntervalSinceReferenceDateNow(); }

KSRef<KSString> PVObjectStore::storeIDFromStateID(const KSString* stateID) {
    if (!stateID) return nullptr;
    std::u16string_view s = stateID->view();
    size_t first = s.find(u'.');
    size_t second = first == std::u16string_view::npos ? first : s.find(u'.', first + 1);
    if (second == std::u16string_view::npos || s.find(u'.', second + 1) != std::u16string_view::npos)
        PVRaiseWithStatus(400, KSStr(KSInvalidArgumentException), KSString::format("Invalid state ID: %@.", stateID));
    return KSString::stringWithCharacters(s.substr(0, second));
}

// The current conversation when the state ID belongs to it, else the one the ID names. The
// current store ID must be followed by the "." before the salt: a bare prefix test would take
// "1.23.0" for a state of conversation "1.2".
KSRef<KSString> PVObjectStore::storeIDOf(const KSString* stateID) const {
    if (stateID && currentStoreID_) {
        std::u16string_view s = stateID->view();
        std::u16string_view current = currentStoreID_->view();
        if (s.size() > current.size() && s.substr(0, current.size()) == current && s[current.size()] == u'.' &&
            s.find(u'.', current.size() + 1) == std::u16string_view::npos)
            return currentStoreID_;
    }
    return storeIDFromStateID(stateID);
}

size_t PVObjectStore::issuedSequence(const KSString* storeID) const {
    if (!storeID) return 0;
    std::string text = storeID->UTF8String();
    size_t dot = text.find('.');
    // No digits before the dot, more than ten digits, or a non-digit character all answer 0. So
    // does a sequence that was never issued. Sequences start at 1, so 0 can mean none.
    if (dot == std::string::npos || dot == 0 || dot > 10) return 0;
    size_t sequence = 0;
    for (size_t i = 0; i < dot; ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        sequence = sequence * 10 + size_t(text[i] - '0');
    }
    auto found = issued_.find(sequence);
    if (found == issued_.end()) return 0;
    // The whole ID must be the one issued, so the text is compared, not just the numbers.
    return text == std::to_string(sequence) + "." + std::to_string(found->second.random) ? sequence : 0;
}

// Every request starts with no prepared controllers, no application object and no expiry flag, so
// the prepare methods restore afresh.
void PVObjectStore::restoreToStateWithIDData(const KSString* stateID, const KSData* data) {
    currentStoreID_ = storeIDFromStateID(stateID);
    componentObjects_ = KSMutableDictionary::dictionary();
    applicationObject_.reset();
    conversationExpired_ = false;
    // With no data, there are three cases. A held conversation is marked resumed. An issued but no
    // longer held one keeps its ID and reports expiry only if it was dropped for the budget. An
    // unknown ID is cleared, so stateID will issue a new one.
    if (!data) {
        if (!currentStoreID_) return;
        if (allStates_->objectForKey(currentStoreID_.get())) {
            markResumed(currentStoreID_.get());
            return;
        }
        size_t sequence = issuedSequence(currentStoreID_.get());
        if (sequence == 0)
            currentStoreID_ = nullptr;
        else
            conversationExpired_ = issued_.at(sequence).dropped;
        return;
    }
    KSRef<KSObject> result;
    try {
        result = KSUnarchiver::unarchiveObjectWithData(data);
    } catch (const KSException&) {
        // Unreadable data is treated like data that is not a dictionary, and raises just below.
        result = nullptr;
    }
    auto* state = ks_cast<KSDictionary>(result.get());
    if (!state)
        KSException::raise(KSInvalidArgumentException, "Cannot restore state with ID: %@ to state data: %@.", stateID,
                           data);
    if (!currentStoreID_)
        KSException::raise(KSInvalidArgumentException, "Illegal nil state ID. Cannot restore to state data: %@.", data);
    KSRef<KSMutableDictionary> kept = mutableState(state);
    // The session values the conversation holds are newer than any page's copy of them.
    if (auto* held = ks_cast<KSDictionary>(allStates_->objectForKey(currentStoreID_.get())))
        if (KSObject* session = held->objectForKey(u""))
            kept->setObjectForKey(KSRef<KSObject>::retain(session), KSStr("").get());
    // `resumed` is true: the browser came back with this conversation's page.
    keepState(currentStoreID_.get(), kept.get(), true, conversationOverhead + estimatedSizeOf(kept.get()));
}

void PVObjectStore::prepareControllerForComponentWithID(KSObject* controller, const KSString* componentID) {
    // A controller already prepared under this identifier in this request is left alone, so values
    // restored earlier are not overwritten with stale ones.
    if (!controller || !componentID || componentObjects_->objectForKey(componentID)) return;
    auto* state = currentStoreID_ ? ks_cast<KSDictionary>(allStates_->objectForKey(currentStoreID_.get()))
                                  : nullptr;
    auto* values = state ? ks_cast<KSDictionary>(state->objectForKey(componentID)) : nullptr;
    KSRef<KSArray> keys = PVControllerPersistentKeys(controller);
    restore(controller, values, keys.get());
    // The controller is woken only after its values are in place.
    PVControllerAwake(controller);
    componentObjects_->setObjectForKey(KSRef<KSObject>::retain(controller), componentID);
}

void PVObjectStore::prepareApplicationObject(KSObject* application) {
    if (applicationObject_ || !application) return;
    auto* state = currentStoreID_ ? ks_cast<KSDictionary>(allStates_->objectForKey(currentStoreID_.get()))
                                  : nullptr;
    auto* values = state ? ks_cast<KSDictionary>(state->objectForKey(u"")) : nullptr;
    KSRef<KSArray> keys = sessionKeysOf(application);
    restore(application, values, keys.get());
    // The flag outlives requests, so the application is woken once for the life of this store,
    // while its session values are restored each request.
    if (!applicationAwake_) {
        static KSSelector awake = KSSelectorFromString("awake");
        if (application->respondsToSelector(awake)) application->perform(awake);
        applicationAwake_ = true;
    }
    applicationObject_ = KSWeak<KSObject>(application);
}

KSRef<KSMutableDictionary> PVObjectStore::stateForStoreID(const KSString* storeID) {
    KSRef<KSMutableDictionary> state =
        storeID ? KSRef<KSMutableDictionary>::retain(ks_cast<KSMutableDictionary>(allStates_->objectForKey(storeID))) : nullptr;
    auto put = [&](KSObject* object, const KSArray* keys, const KSString* id) {
        KSRef<KSMutableDictionary> values = collect(object, keys);
        // A state is created only when an object declares keys. An object whose values are all
        // none has its entry removed, so a component that kept nothing drops out.
        if (!state && keys && keys->count() > 0) state = KSMutableDictionary::dictionary();
        if (!state) return;
        if (values->count() > 0)
            state->setObjectForKey(values, id);
        else
            state->removeObjectForKey(id);
    };
    componentObjects_->forEach([&](const KSObject* key, const KSObject* controller) {
        auto* object = const_cast<KSObject*>(controller);
        KSRef<KSArray> keys = PVControllerPersistentKeys(object);
        put(object, keys.get(), static_cast<const KSString*>(key));
    });
    // If the application has gone away, its session values are not collected.
    if (KSRef<KSObject> application = applicationObject_.lock()) {
        KSRef<KSArray> keys = sessionKeysOf(application.get());
        put(application.get(), keys.get(), KSStr("").get());
    }
    return state;
}

KSRef<KSString> PVObjectStore::stateID() {
    KSRef<KSMutableDictionary> state = stateForStoreID(currentStoreID_.get());
    // A state that exists but is empty still gets an ID (the page could have kept something), but
    // nothing is stored or issued for it.
    const bool keeps = state && state->count() > 0;
    const size_t bytes = keeps ? conversationOverhead + estimatedSizeOf(state.get()) : 0;
    // Because bytes is 0 when nothing is kept, only a real snapshot can exceed the limit. The
    // current conversation is then forgotten as if for the budget, so its ID later reports expiry.
    if (bytes > conversationLimit_) {
        if (currentStoreID_) forgetState(currentStoreID_.get(), true);
        currentStoreID_ = nullptr;
        PVRaiseWithStatus(500, KSStr(KSGenericException),
                          KSString::format("This conversation's state grew to more than %lu bytes, the most one "
                                           "conversation may keep (the host's --conversation-limit), so it was "
                                           "dropped.",
                                           static_cast<unsigned long>(conversationLimit_)));
    }
    if (!currentStoreID_ && state) {
        lastStateNumber_ += 1;
        const uint64_t random = PVRandomNumberGenerator::sharedInstance()->randomStoreNumber();
        // With lastStateNumber_ at 4, the new store ID is "5." followed by the random number.
        currentStoreID_ = KSString::stringWithUTF8(std::to_string(lastStateNumber_) + "." + std::to_string(random));
        // Only IDs of conversations that keep something are recorded, so an unkept ID that comes
        // back starts afresh.
        if (keeps) issued_.emplace(static_cast<size_t>(lastStateNumber_), Issued{random, false});
    }
    if (!currentStoreID_) return nullptr;
    if (keeps) {
        // The budget is checked after storing the snapshot, and the current conversation is never
        // a victim.
        keepState(currentStoreID_.get(), state.get(), false, bytes);
        keepWithinBudget();
    } else {
        // A conversation that now keeps nothing is forgotten, so it takes no room in the budget.
        forgetState(currentStoreID_.get());
    }
    // The salt makes each page's state ID distinct within one conversation, for example "5.R.0",
    // then "5.R.1".
    KSRef<KSString> id = KSString::format("%@.%d", currentStoreID_, salt());
    if (keeps) recordStateWithID(id.get());
    return id;
}

KSRef<KSData> PVObjectStore::stateDataForID(const KSString* stateID) {
    // The snapshot is taken from the live objects of this request, not from the stored dictionary
    // alone.
    KSRef<KSMutableDictionary> state = stateForStoreID(storeIDOf(stateID).get());
    if (!state || state->count() == 0) return nullptr;
    return KSArchiver::archivedDataWithRootObject(state.get());
}

void PVObjectStore::removeStateWithID(const KSString* stateID) {
    KSRef<KSString> storeID = storeIDOf(stateID);
    if (storeID) forgetState(storeID.get());
    // Ends the request: no current conversation and no prepared objects remain.
    restoreToStateWithIDData(nullptr, nullptr);
}

void PVObjectStore::recordStateWithID(const KSString* stateID) {
    // A time-out of zero or less (the default is -1) keeps no records, so conversations then never
    // expire by time.
    if (!(stateTimeOut_ > 0)) return;
    KSRef<KSString> storeID = storeIDOf(stateID);
    if (!storeID) return;
    auto record = KSMake<PVStateRecord>(storeID.get(), now());
    if (!stateRecords_) {
        stateRecords_ = KSMutableArray::array();
        storeIDToStateRecord_ = KSMutableDictionary::dictionary();
    }
    // Each store ID has at most one record. Recording again moves it to the end, which keeps the
    // array oldest first.
    if (KSObject* old = storeIDToStateRecord_->objectForKey(storeID.get())) {
        size_t index = stateRecords_->indexOfObjectIdenticalTo(old);
        if (index != KSNotFound) stateRecords_->removeObjectAtIndex(index);
        storeIDToStateRecord_->removeObjectForKey(storeID.get());
    }
    stateRecords_->addObject(record);
    storeIDToStateRecord_->setObjectForKey(record, storeID.get());
    removeObsoleteStateRecords();
}

void PVObjectStore::removeObsoleteStateRecords() {
    double t = now();
    // After the first pass, cleaning runs at most once per cleanUpInterval, however many records
    // come in.
    if (cleanedBefore_ && t - lastCleanUp_ <= cleanUpInterval) return;
    if (stateRecords_) {
        double cutoff = t - stateTimeOut_;
        // Oldest first: stop at the first record later than the cutoff. The array shifts on
        // each removal, so the loop always looks at index 0.
        while (stateRecords_->count() > 0) {
            auto* oldest = static_cast<PVStateRecord*>(stateRecords_->objectAtIndex(0));
            if (oldest->compareToTime(cutoff) > 0) break;
            KSRef<KSString> storeID = oldest->storeID();
            const size_t before = stateRecords_->count();
            forgetState(storeID.get());
            // forgetState removes the record through the map; if the record was not in the map,
            // the count is unchanged and the front is removed here, so the loop always advances.
            if (stateRecords_->count() == before) stateRecords_->removeObjectAtIndex(0);
        }
    }
    cleanedBefore_ = true;
    lastCleanUp_ = t;
}

void PVObjectStore::keepState(const KSString* storeID, KSMutableDictionary* state, bool resumed, size_t bytes) {
    allStates_->setObjectForKey(KSRef<KSMutableDictionary>::retain(state), storeID);
    // A new entry starts at 0 bytes, so the total moves by the difference: 1000 held and 1200 new
    // adds 200.
    auto kept = kept_.try_emplace(std::u16string(storeID->view()), Kept{0, 0, false}).first;
    storedBytes_ = storedBytes_ - kept->second.bytes + bytes;
    kept->second.bytes = bytes;
    kept->second.lastUsed = now();
    // Once resumed, a conversation stays resumed for its whole life in the store.
    kept->second.resumed = kept->second.resumed || resumed;
}

void PVObjectStore::forgetState(const KSString* storeID, bool forBudget) {
    allStates_->removeObjectForKey(storeID);
    if (storeIDToStateRecord_)
        if (KSObject* record = storeIDToStateRecord_->objectForKey(storeID)) {
            size_t index = stateRecords_->indexOfObjectIdenticalTo(record);
            if (index != KSNotFound) stateRecords_->removeObjectAtIndex(index);
            storeIDToStateRecord_->removeObjectForKey(storeID);
        }
    auto found = kept_.find(std::u16string(storeID->view()));
    if (found != kept_.end()) {
        storedBytes_ -= found->second.bytes;
        kept_.erase(found);
    }
    // Only budget drops mark the issued ID, so time-outs and removals never make a later request
    // report expiry.
    if (forBudget)
        if (size_t sequence = issuedSequence(storeID)) issued_.at(sequence).dropped = true;
}

KSRef<KSString> PVObjectStore::keepForKey(KSObject* object, size_t bytes, double lifetime) {
    dropExpiredKept();
    // A single object larger than the whole limit is refused with none instead of evicting
    // everything.
    if (!object || bytes > keptLimit) return nullptr;
    // The oldest entries are evicted until the new one fits both limits. Order keys whose entry
    // was already taken are popped without changing the byte total.
    while (!keptOrder_.empty() && (keptBytes_ + bytes > keptLimit || keptForKey_.size() >= keptCountLimit)) {
        auto found = keptForKey_.find(keptOrder_.front());
        if (found != keptForKey_.end()) {
            keptBytes_ -= found->second.bytes;
            keptForKey_.erase(found);
        }
        keptOrder_.pop_front();
    }
    KSRef<PVRandomNumberGenerator> random = PVRandomNumberGenerator::sharedInstance();
    char text[33];
    // Two 64-bit draws give 32 hex digits; the buffer's 33rd byte holds the terminator.
    snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random->randomStoreNumber()),
             static_cast<unsigned long long>(random->randomStoreNumber()));
    KSRef<KSString> key = KSString::stringWithUTF8(text);
    std::u16string name(key->view());
    keptForKey_[name] = KeptForKey{KSRef<KSObject>::retain(object), bytes, now() + lifetime};
    keptOrder_.push_back(std::move(name));
    keptBytes_ += bytes;
    return key;
}

KSRef<KSObject> PVObjectStore::keptForKey(const KSString* key, bool take) {
    dropExpiredKept();
    if (!key) return nullptr;
    auto found = keptForKey_.find(std::u16string(key->view()));
    if (found == keptForKey_.end()) return nullptr;
    KSRef<KSObject> object = found->second.object;
    // Taking removes the entry from the map only; its key stays in keptOrder_ until it reaches the
    // front.
    if (take) {
        keptBytes_ -= found->second.bytes;
        keptForKey_.erase(found);
    }
    return object;
}

// The order list keeps the keys of taken entries until they come to its front, which bounds
// it by the entries made since the oldest one still kept.
void PVObjectStore::dropExpiredKept() {
    const double t = now();
    for (auto entry = keptForKey_.begin(); entry != keptForKey_.end();) {
        // An entry expires only once the time is strictly past its expiry.
        if (entry->second.expires < t) {
            keptBytes_ -= entry->second.bytes;
            entry = keptForKey_.erase(entry);
        } else {
            ++entry;
        }
    }
    while (!keptOrder_.empty() && !keptForKey_.count(keptOrder_.front())) keptOrder_.pop_front();
}

void PVObjectStore::keepOnlySessionOfStateWithID(const KSString* stateID) {
    KSRef<KSString> storeID = storeIDOf(stateID);
    auto* state = storeID ? ks_cast<KSMutableDictionary>(allStates_->objectForKey(storeID.get())) : nullptr;
    KSObject* session = state ? state->objectForKey(u"") : nullptr;
    // With no session values, the whole conversation is removed and the request ended.
    if (!session) {
        removeStateWithID(stateID);
        return;
    }
    auto kept = KSMutableDictionary::dictionary();
    kept->setObjectForKey(KSRef<KSObject>::retain(session), KSStr("").get());
    // The size is re-estimated for the session alone, and `resumed` is left as it was.
    keepState(storeID.get(), kept.get(), false, conversationOverhead + estimatedSizeOf(kept.get()));
    restoreToStateWithIDData(nullptr, nullptr);
}

void PVObjectStore::markResumed(const KSString* storeID) {
    auto found = kept_.find(std::u16string(storeID->view()));
    // A store ID with no kept entry is ignored.
    if (found == kept_.end()) return;
    found->second.lastUsed = now();
    found->second.resumed = true;
}

// Which conversation goes first when the store is over its budget. Those whose browser never
// came back: most conversations a crawler or a passing visitor starts end with their first
// page, and however many of them arrive, they then displace one another rather than a
// conversation somebody is working in. Among conversations of the same kind, the one with the
// largest size times idle time: a large one frees the most room for one user's loss, an idle
// one is the least likely to be continued, and weighing both keeps one user's big state from
// pushing out many small ones while a small one left long enough still goes. The scan is
// linear, but it runs only while the store is over its budget and mostly finds one victim.
void PVObjectStore::keepWithinBudget() {
    const std::u16string_view current = currentStoreID_ ? currentStoreID_->view() : std::u16string_view();
    while (storedBytes_ > budget_) {
        const std::u16string* victim = nullptr;
        bool victimResumed = true;
        double victimWeight = -1;
        const double t = now();
        for (const auto& [id, kept] : kept_) {
            if (currentStoreID_ && id == current) continue;
            // The 1 added to the idle time keeps a just-used conversation weighted by its size:
            // 1000 bytes idle 9 seconds weighs 10000, and idle 0 seconds weighs 1000.
            const double weight = double(kept.bytes) * (std::max(0.0, t - kept.lastUsed) + 1.0);
            // A candidate replaces the victim if it was never resumed while the victim was, or if
            // both are of the same kind and it weighs strictly more; on equal weight, the first
            // one found stays.
            if (victim && (kept.resumed > victimResumed || (kept.resumed == victimResumed && weight <= victimWeight)))
                continue;
            victim = &id;
            victimResumed = kept.resumed;
            victimWeight = weight;
        }
        // When only the current conversation is left, the loop stops even if the store is still
        // over its budget.
        if (!victim) break;
        // Dropping for the budget marks the issued ID, so the browser returning with it is told
        // the conversation expired.
        forgetState(KSString::stringWithCharacters(*victim).get(), true);
    }
}

void PVObjectStore::registerClass(KSClassBuilder<PVObjectStore>& c) {
    c.classMethod("storeWithPath:", &PVObjectStore::storeWithPath);
    c.method("restoreToStateWithID:data:", &PVObjectStore::restoreToStateWithIDData);
    c.method("stateID", &PVObjectStore::stateID);
    c.method("stateDataForID:", &PVObjectStore::stateDataForID);
    c.method("removeStateWithID:", &PVObjectStore::removeStateWithID);
    c.method("prepareController:forComponentWithID:", &PVObjectStore::prepareControllerForComponentWithID);
    c.method("prepareApplicationObject:", &PVObjectStore::prepareApplicationObject);
    c.method("setStateTimeOut:", &PVObjectStore::setStateTimeOut);
    c.classMethod("storeIDFromStateID:", &PVObjectStore::storeIDFromStateID);
    c.method("stateForStoreID:", &PVObjectStore::stateForStoreID);
    c.method("salt", &PVObjectStore::salt);
    c.method("recordStateWithID:", &PVObjectStore::recordStateWithID);
    c.method("removeObsoleteStateRecords", &PVObjectStore::removeObsoleteStateRecords);
}
