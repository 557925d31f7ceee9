#pragma once
// The state store: for each conversation (store ID "sequence.random", the random part 64 bits
// drawn from the system's cryptographic source), the values of the
// components' persistent keys and of the application's session keys, as one dictionary:
//   component identifier -> { persistent key -> value }   (the page itself under its name)
//   ""                   -> { session key -> value }
// Each generated page carries a state ID "storeID.salt"; the next request restores the store
// to it, and every controller fetched in that request is prepared with its saved values.
// Only the latest snapshot of a conversation exists, whichever older state ID comes back.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>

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
    // when nothing is worth keeping and no conversation is running. A page that keeps nothing
    // still gets one when it could have kept something, but no conversation is kept for it (nor
    // remembered as issued: should its ID come back, the request starts afresh). A snapshot
    // larger than the conversation limit drops the conversation and raises (status 500).
    KSRef<KSString> stateID();
    // The archived snapshot of the conversation of `stateID`, or none when it is empty.
    KSRef<KSData> stateDataForID(const KSString* stateID);
    void removeStateWithID(const KSString* stateID);
    // Restores the controller's persistent values (once per request and identifier) and wakes it.
    void prepareControllerForComponentWithID(KSObject* controller, const KSString* componentID);
    // Restores the application's session values (once per request); wakes it once per process.
    void prepareApplicationObject(KSObject* application);
    void setStateTimeOut(double seconds) { stateTimeOut_ = seconds; }
    // The memory the conversations may take, estimated from their values: past it,
    // conversations are dropped (never the current one), those never continued first, then
    // the largest and idlest (keepWithinBudget says why).
    static constexpr size_t defaultBudget = 64u * 1024 * 1024;
    void setBudget(size_t bytes) { budget_ = bytes; }
    size_t budget() const { return budget_; }
    // The most one conversation may take, by the same estimate: one user's state can then
    // take no more than its share of the budget, and never the others' conversations with it.
    static constexpr size_t defaultConversationLimit = 4u * 1024 * 1024;
    void setConversationLimit(size_t bytes) { conversationLimit_ = bytes; }
    size_t conversationLimit() const { return conversationLimit_; }
    size_t estimatedSize() const { return storedBytes_; }
    // Whether the state ID of the current request named a conversation dropped for the budget.
    bool isConversationExpired() const { return conversationExpired_; }
    double stateTimeOut() const { return stateTimeOut_; }

    // Keeps what one later request of the conversation fetches by a key (128 random bits, as
    // hex) instead of by the state ID: the page a POST generated, until the GET its redirect
    // leads to; the sealed state of a page too large for its links. Entries live at most
    // `lifetime` seconds; together they take at most keptLimit bytes (estimated by the
    // caller) and keptCountLimit entries, the oldest going first, so that pages nobody
    // fetches cannot fill the memory.
    static constexpr size_t keptLimit = 16u * 1024 * 1024;
    static constexpr size_t keptCountLimit = 1024;
    KSRef<KSString> keepForKey(KSObject* object, size_t bytes, double lifetime);
    // The object kept under `key`, or none when there is none (never kept, expired, evicted or
    // taken). `take`: the entry goes with it (a page is served once).
    KSRef<KSObject> keptForKey(const KSString* key, bool take);
    // Drops every value of the conversation of `stateID` except the application's session
    // values: a page that carries its state takes the rest with it, while the session stays
    // with the conversation whatever page the browser comes back with.
    void keepOnlySessionOfStateWithID(const KSString* stateID);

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
    // Every change of allStates_ goes through these two, which keep each conversation's size
    // estimate and last use with it. `resumed`: the state comes back from a page.
    void keepState(const KSString* storeID, KSMutableDictionary* state, bool resumed, size_t bytes);
    void forgetState(const KSString* storeID, bool forBudget = false);
    // The browser came back to the conversation.
    void markResumed(const KSString* storeID);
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

    // The random part of each store ID issued for a conversation that kept something, by
    // sequence number, and whether its conversation was dropped for space.
    struct Issued {
        uint64_t random;
        bool dropped;
    };
    std::unordered_map<size_t, Issued> issued_;
    size_t budget_ = defaultBudget;
    size_t conversationLimit_ = defaultConversationLimit;
    size_t storedBytes_ = 0;
    // Each kept conversation's estimated size, when it was last used, and whether its browser
    // ever came back to it.
    struct Kept {
        size_t bytes;
        double lastUsed;
        bool resumed;
    };
    std::unordered_map<std::u16string, Kept> kept_;
    bool conversationExpired_ = false;

    // What keepForKey holds, and its keys oldest first.
    struct KeptForKey {
        KSRef<KSObject> object;
        size_t bytes;
        double expires;
    };
    std::unordered_map<std::u16string, KeptForKey> keptForKey_;
    std::deque<std::u16string> keptOrder_;
    size_t keptBytes_ = 0;
    void dropExpiredKept();
};
