#pragma once
// The state store: for each conversation (store ID "sequence.random"), the values of the
// components' persistent keys and of the application's session keys, as one dictionary:
//   component identifier -> { persistent key -> value }   (the page itself under its name)
//   ""                   -> { session key -> value }
// Each generated page carries a state ID "storeID.salt"; the next request restores the store
// to it, and every controller fetched in that request is prepared with its saved values.
// Only the latest snapshot of a conversation exists, whichever older state ID comes back.

#include <functional>

#include "foundation/Foundation.h"

class PVStateRecord;

class PVObjectStore : public KSObject {
    KS_DECLARE_CLASS(PVObjectStore, KSObject)
public:
    PVObjectStore();
    ~PVObjectStore() override;
    // "initWithPath:" — the path is ignored.
    static KSRef<PVObjectStore> storeWithPath(const KSString* path);

    // Begins a request (ends one when both are none). A malformed state ID raises
    // "Invalid state ID: %@."; page-carried data replaces the conversation's stored state and
    // raises "Cannot restore state with ID: %@ to state data: %@." when it cannot be read, or
    // "Illegal nil state ID. Cannot restore to state data: %@." without a state ID.
    void restoreToStateWithIDData(const KSString* stateID, const KSData* data);
    // The state ID for the page being generated (snapshotting this request's objects), or none
    // when nothing is worth keeping and no conversation is running.
    KSRef<KSString> stateID();
    // The archived snapshot of the conversation of `stateID`, or none when it is empty.
    KSRef<KSData> stateDataForID(const KSString* stateID);
    void removeStateWithID(const KSString* stateID);
    // Restores the controller's persistent values (once per request and identifier) and wakes it.
    void prepareControllerForComponentWithID(KSObject* controller, const KSString* componentID);
    // Restores the application's session values (once per request); wakes it once per process.
    void prepareApplicationObject(KSObject* application);
    void setStateTimeOut(double seconds) { stateTimeOut_ = seconds; }
    double stateTimeOut() const { return stateTimeOut_; }

    // "a.b.c" -> "a.b"; none for none; any other number of parts raises "Invalid state ID: %@.".
    static KSRef<KSString> storeIDFromStateID(const KSString* stateID);
    KSRef<KSMutableDictionary> stateForStoreID(const KSString* storeID);
    // The counter appended to state IDs: answers it, then increments it.
    int salt() { return salt_++; }
    void recordStateWithID(const KSString* stateID);
    void removeObsoleteStateRecords();

    KSRef<KSString> currentStoreID() const { return currentStoreID_; }
    KSRef<KSDictionary> allStates() const { return allStates_; }
    KSRef<KSArray> stateRecords() const { return stateRecords_; }
    int lastStateNumber() const { return lastStateNumber_; }
    // Seconds since the reference date; replaceable so expiry can be tested without waiting.
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }

    static void registerClass(KSClassBuilder<PVObjectStore>& c);

private:
    KSRef<KSString> storeIDOf(const KSString* stateID) const;
    double now() const;

    KSRef<KSMutableDictionary> allStates_;
    KSRef<KSString> currentStoreID_;
    KSRef<KSMutableDictionary> componentObjects_;
    // Not owned: the application owns its store, and a reference back would keep both alive.
    KSObject* applicationObject_ = nullptr;
    bool applicationAwake_ = false;
    int lastStateNumber_ = 0;
    int salt_ = 0;
    double stateTimeOut_ = -1.0;
    KSRef<KSMutableArray> stateRecords_;
    KSRef<KSMutableDictionary> storeIDToStateRecord_;
    bool cleanedBefore_ = false;
    double lastCleanUp_ = 0;
    std::function<double()> clock_;
};
