#pragma once
// The state store: for each conversation (store ID "sequence.random"), the values of the
// components' persistent keys and of the application's session keys, as one dictionary:
//   component identifier -> { persistent key -> value }   (the page itself under its name)
//   ""                   -> { session key -> value }
// Each generated page carries a state ID "storeID.salt"; the next request restores the store
// to it, and every controller fetched in that request is prepared with its saved values.
// Only the latest snapshot of a conversation exists, whichever older state ID comes back.

#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/KSWeak.h"

class PVStateRecord;

class PVObjectStore : public KSObject {
    KS_DECLARE_CLASS(PVObjectStore, KSObject)
public:
    PVObjectStore();
    ~PVObjectStore() override;
    // "initWithPath:" — the path is ignored.
    static KSRef<PVObjectStore> storeWithPath(const KSString* path);

    // Begins a request (ends one when both are none). A state ID this store never issued (and
    // whose conversation it does not hold) starts a fresh conversation, which gets a store ID
    // of this store's own: a client cannot choose the name its state is kept under. A
    // conversation dropped to keep the store within its budget is reported by
    // isConversationExpired until the next restore. A malformed state ID raises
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
    // The memory the conversations may take, estimated from their values: past it, the least
    // recently used conversations are dropped first (never the current one).
    static constexpr size_t defaultBudget = 64u * 1024 * 1024;
    void setBudget(size_t bytes) { budget_ = bytes; }
    size_t budget() const { return budget_; }
    size_t estimatedSize() const { return storedBytes_; }
    // Whether the state ID of the current request named a conversation dropped for the budget.
    bool isConversationExpired() const { return conversationExpired_; }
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
    // The sequence number of a store ID this store issued, or 0.
    size_t issuedSequence(const KSString* storeID) const;
    // Every change of allStates_ goes through these two, which keep the recency order and the
    // size estimate with it.
    void keepState(const KSString* storeID, KSMutableDictionary* state);
    void forgetState(const KSString* storeID, bool forBudget = false);
    void markUsed(const KSString* storeID);
    void keepWithinBudget();

    KSRef<KSMutableDictionary> allStates_;
    KSRef<KSString> currentStoreID_;
    KSRef<KSMutableDictionary> componentObjects_;
    // Weak: the application owns its store, and a reference back would keep both alive.
    KSWeak<KSObject> applicationObject_;
    bool applicationAwake_ = false;
    int lastStateNumber_ = 0;
    int salt_ = 0;
    double stateTimeOut_ = -1.0;
    KSRef<KSMutableArray> stateRecords_;
    KSRef<KSMutableDictionary> storeIDToStateRecord_;
    bool cleanedBefore_ = false;
    double lastCleanUp_ = 0;
    std::function<double()> clock_;

    // The random part of each store ID issued, by sequence number - 1, and whether its
    // conversation was dropped for the budget.
    struct Issued {
        int random;
        bool dropped;
    };
    std::vector<Issued> issued_;
    size_t budget_ = defaultBudget;
    size_t storedBytes_ = 0;
    // Store IDs, least recently used first, and each one's place and estimated size.
    std::list<std::u16string> recency_;
    struct Kept {
        std::list<std::u16string>::iterator place;
        size_t bytes;
    };
    std::unordered_map<std::u16string, Kept> kept_;
    bool conversationExpired_ = false;
};
