#include "PVF/Application/PVObjectStore.h"

#include "PVF/Application/PVRandomNumberGenerator.h"
#include "PVF/Application/PVStateRecord.h"
#include "PVF/Component/PVComponentController.h"
#include "PVF/KeyValueCoding/PVKeyValueCoding.h"
#include "foundation/KSArchiver.h"

KS_DEFINE_CLASS(PVObjectStore)

namespace {
// Expired conversations are looked for at most this often.
constexpr double cleanUpInterval = 600.0;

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
        auto* k = dynamic_cast<const KSString*>(key.get());
        if (!k) continue;
        KSRef<KSObject> value = PVValueForKey(object, k);
        if (value && !PVIsNull(value.get())) values->setObjectForKey(value, k);
    }
    return values;
}

// Gives `object` the saved values, and none for each of `keys` that has no saved value.
void restore(KSObject* object, const KSDictionary* values, const KSArray* keys) {
    if (values)
        values->forEach([&](const KSObject* key, const KSObject* value) {
            if (auto* k = dynamic_cast<const KSString*>(key)) PVTakeValueForKey(object, const_cast<KSObject*>(value), k);
        });
    if (keys)
        for (const auto& key : *keys) {
            auto* k = dynamic_cast<const KSString*>(key.get());
            if (k && !(values && values->objectForKey(k))) PVTakeValueForKey(object, nullptr, k);
        }
}

// A stored state, with its per-component dictionaries, as mutable dictionaries: the store
// updates states in place, and a state read back from a page arrives immutable.
KSRef<KSMutableDictionary> mutableState(const KSDictionary* state) {
    auto result = KSMutableDictionary::dictionary();
    state->forEach([&](const KSObject* key, const KSObject* value) {
        result->setObjectForKey(KSRef<KSObject>(const_cast<KSObject*>(value)), key);
    });
    return result;
}
}  // namespace

PVObjectStore::PVObjectStore()
    : allStates_(KSMutableDictionary::dictionary()), componentObjects_(KSMutableDictionary::dictionary()) {}
PVObjectStore::~PVObjectStore() = default;

KSRef<PVObjectStore> PVObjectStore::storeWithPath(const KSString*) { return KSMake<PVObjectStore>(); }

double PVObjectStore::now() const { return clock_ ? clock_() : KSDate::timeIntervalSinceReferenceDateNow(); }

KSRef<KSString> PVObjectStore::storeIDFromStateID(const KSString* stateID) {
    if (!stateID) return nullptr;
    std::u16string_view s = stateID->view();
    size_t first = s.find(u'.');
    size_t second = first == std::u16string_view::npos ? first : s.find(u'.', first + 1);
    if (second == std::u16string_view::npos || s.find(u'.', second + 1) != std::u16string_view::npos)
        KSException::raise(KSInvalidArgumentException, "Invalid state ID: %@.", stateID);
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

void PVObjectStore::restoreToStateWithIDData(const KSString* stateID, const KSData* data) {
    currentStoreID_ = storeIDFromStateID(stateID);
    componentObjects_ = KSMutableDictionary::dictionary();
    applicationObject_ = nullptr;
    if (!data) return;
    KSRef<KSObject> result;
    try {
        result = KSUnarchiver::unarchiveObjectWithData(data);
    } catch (const KSException&) {
        result = nullptr;
    }
    auto* state = dynamic_cast<KSDictionary*>(result.get());
    if (!state)
        KSException::raise(KSInvalidArgumentException, "Cannot restore state with ID: %@ to state data: %@.", stateID,
                           data);
    if (!currentStoreID_)
        KSException::raise(KSInvalidArgumentException, "Illegal nil state ID. Cannot restore to state data: %@.", data);
    allStates_->setObjectForKey(mutableState(state), currentStoreID_.get());
}

void PVObjectStore::prepareControllerForComponentWithID(KSObject* controller, const KSString* componentID) {
    if (!controller || !componentID || componentObjects_->objectForKey(componentID)) return;
    auto* state = currentStoreID_ ? dynamic_cast<KSDictionary*>(allStates_->objectForKey(currentStoreID_.get()))
                                  : nullptr;
    auto* values = state ? dynamic_cast<KSDictionary*>(state->objectForKey(componentID)) : nullptr;
    KSRef<KSArray> keys = PVControllerPersistentKeys(controller);
    restore(controller, values, keys.get());
    PVControllerAwake(controller);
    componentObjects_->setObjectForKey(KSRef<KSObject>(controller), componentID);
}

void PVObjectStore::prepareApplicationObject(KSObject* application) {
    if (applicationObject_ || !application) return;
    auto* state = currentStoreID_ ? dynamic_cast<KSDictionary*>(allStates_->objectForKey(currentStoreID_.get()))
                                  : nullptr;
    auto* values = state ? dynamic_cast<KSDictionary*>(state->objectForKey(u"")) : nullptr;
    KSRef<KSArray> keys = sessionKeysOf(application);
    restore(application, values, keys.get());
    if (!applicationAwake_) {
        static KSSelector awake = KSSelectorFromString("awake");
        if (application->respondsToSelector(awake)) application->perform(awake);
        applicationAwake_ = true;
    }
    applicationObject_ = application;
}

KSRef<KSMutableDictionary> PVObjectStore::stateForStoreID(const KSString* storeID) {
    KSRef<KSMutableDictionary> state =
        storeID ? KSRef<KSMutableDictionary>(ks_cast<KSMutableDictionary>(allStates_->objectForKey(storeID))) : nullptr;
    auto put = [&](KSObject* object, const KSArray* keys, const KSString* id) {
        KSRef<KSMutableDictionary> values = collect(object, keys);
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
    if (applicationObject_) {
        KSRef<KSArray> keys = sessionKeysOf(applicationObject_);
        put(applicationObject_, keys.get(), KSStr("").get());
    }
    return state;
}

KSRef<KSString> PVObjectStore::stateID() {
    KSRef<KSMutableDictionary> state = stateForStoreID(currentStoreID_.get());
    if (!currentStoreID_ && state) {
        lastStateNumber_ += 1;
        currentStoreID_ =
            KSString::format("%d.%d", lastStateNumber_, PVRandomNumberGenerator::sharedInstance()->randomNumber());
    }
    if (!currentStoreID_) return nullptr;
    if (state && state->count() > 0)
        allStates_->setObjectForKey(state, currentStoreID_.get());
    else
        allStates_->removeObjectForKey(currentStoreID_.get());
    KSRef<KSString> id = KSString::format("%@.%d", currentStoreID_, salt());
    recordStateWithID(id.get());
    return id;
}

KSRef<KSData> PVObjectStore::stateDataForID(const KSString* stateID) {
    KSRef<KSMutableDictionary> state = stateForStoreID(storeIDOf(stateID).get());
    if (!state || state->count() == 0) return nullptr;
    return KSArchiver::archivedDataWithRootObject(state.get());
}

void PVObjectStore::removeStateWithID(const KSString* stateID) {
    KSRef<KSString> storeID = storeIDOf(stateID);
    if (storeID) {
        allStates_->removeObjectForKey(storeID.get());
        if (storeIDToStateRecord_) {
            if (KSObject* record = storeIDToStateRecord_->objectForKey(storeID.get())) {
                size_t index = stateRecords_->indexOfObjectIdenticalTo(record);
                if (index != KSNotFound) stateRecords_->removeObjectAtIndex(index);
                storeIDToStateRecord_->removeObjectForKey(storeID.get());
            }
        }
    }
    restoreToStateWithIDData(nullptr, nullptr);
}

void PVObjectStore::recordStateWithID(const KSString* stateID) {
    if (!(stateTimeOut_ > 0)) return;
    KSRef<KSString> storeID = storeIDOf(stateID);
    if (!storeID) return;
    auto record = KSMake<PVStateRecord>(storeID.get(), now());
    if (!stateRecords_) {
        stateRecords_ = KSMutableArray::array();
        storeIDToStateRecord_ = KSMutableDictionary::dictionary();
    }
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
    if (cleanedBefore_ && t - lastCleanUp_ <= cleanUpInterval) return;
    if (stateRecords_) {
        double cutoff = t - stateTimeOut_;
        // Oldest first: stop at the first record later than the cutoff. The array shifts on
        // each removal, so the loop always looks at index 0.
        while (stateRecords_->count() > 0) {
            auto* oldest = static_cast<PVStateRecord*>(stateRecords_->objectAtIndex(0));
            if (oldest->compareToTime(cutoff) > 0) break;
            KSRef<KSString> storeID = oldest->storeID();
            allStates_->removeObjectForKey(storeID.get());
            stateRecords_->removeObjectAtIndex(0);
            storeIDToStateRecord_->removeObjectForKey(storeID.get());
        }
    }
    cleanedBefore_ = true;
    lastCleanUp_ = t;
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
