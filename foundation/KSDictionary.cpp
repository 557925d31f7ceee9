/*
 * Hash dictionaries that keep entries in insertion order, in a vector, with a separate
 * open-addressing index of positions. Lookups hash the key, probe the index with the stored hash
 * and an equality test, and return the entry at the slot found. Removal leaves a tombstone in the
 * index and a null key in the vector until a rebuild compacts both. Lookups by UTF-16 or ASCII
 * text avoid building a string object. KSMutableDictionary adds mutation entry points over the
 * same storage, copying keys on the way in.
 */
#include "foundation/KSDictionary.h"

#include "foundation/KSArray.h"
#include "foundation/KSException.h"
#include "foundation/KSNesting.h"
#include "foundation/KSString.h"

KS_DEFINE_CLASS(KSDictionary)
KS_DEFINE_CLASS(KSMutableDictionary)

// Index slots hold 0 (never used), kRemoved, or the entry position + 1. The table is a power
// of two probed linearly; it is rebuilt (dropping removed entries) when three quarters of the
// slots are taken.

namespace {
constexpr uint32_t kEmpty = 0;
// Tombstone value; entry positions are capped in set so that position + 1 never reaches it.
constexpr uint32_t kRemoved = 0xFFFFFFFFu;
constexpr size_t npos = static_cast<size_t>(-1);
constexpr size_t kMinimumSlots = 8;

// Smallest power of two from 8 with n*3 at least live*4+4: live 5 gives 24, so 8 slots; live 6
// gives 28, so 16.
size_t slotsFor(size_t live) {
    size_t n = kMinimumSlots;
    while (n * 3 < live * 4 + 4) n <<= 1;  // keep the load under three quarters after inserting
    return n;
}
}  // namespace

KSDictionary::KSDictionary() = default;
// When KSNestedRelease asks for it, keys and values are handed to it rather than released inside
// this destructor.
KSDictionary::~KSDictionary() {
    KSNestedRelease release;
    if (release.mustPark())
        for (Entry& e : entries_) {
            KSNestedRelease::park(std::move(e.key));
            KSNestedRelease::park(std::move(e.value));
        }
    entries_.clear();
}

template <class Eq>
size_t KSDictionary::probe(size_t h, Eq&& eq) const {
    if (index_.empty()) return npos;
    size_t mask = index_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        uint32_t slot = index_[i];
        if (slot == kEmpty) return npos;
        if (slot == kRemoved) continue;
        const Entry& e = entries_[slot - 1];
        // The stored hash is checked before the equality test, so most mismatches need no isEqual
        // call.
        if (e.hash == h && eq(e.key.get())) return slot - 1;
    }
}

// Assumes the key is absent and an empty slot exists; tombstones are never reused, only cleared by
// rebuild.
void KSDictionary::insertIndex(size_t h, uint32_t entry) {
    size_t mask = index_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        if (index_[i] == kEmpty) {
            index_[i] = entry + 1;
            ++used_;
            return;
        }
    }
}

// Drops dead entries only when some exist, keeping order, so entry positions change. The index is
// then sized for minimumLive or live_, whichever is larger, and filled from scratch, which also
// clears every tombstone.
void KSDictionary::rebuild(size_t minimumLive) {
    if (live_ != entries_.size()) {
        std::vector<Entry> kept;
        kept.reserve(live_);
        for (Entry& e : entries_)
            if (e.key) kept.push_back(std::move(e));
        entries_.swap(kept);
    }
    index_.assign(slotsFor(std::max(minimumLive, live_)), kEmpty);
    used_ = 0;
    for (size_t i = 0; i < entries_.size(); ++i) insertIndex(entries_[i].hash, static_cast<uint32_t>(i));
}

size_t KSDictionary::count() const { return live_; }

KSObject* KSDictionary::objectForKey(const KSObject* key) const {
    if (!key || live_ == 0) return nullptr;
    size_t at;
    // The probe uses the string's own hash, which must equal the hash stored for an equal string
    // key.
    if (const KSString* s = KSString::asString(key)) {
        // String keys are the common case: compare characters without a virtual call.
        std::u16string_view v = s->view();
        at = probe(s->hash(), [&](const KSObject* k) {
            if (k == key) return true;
            const KSString* ks = KSString::asString(k);
            return ks ? ks->view() == v : k->isEqual(key);
        });
    } else {
        at = probe(key->hash(), [&](const KSObject* k) { return k == key || k->isEqual(key); });
    }
    return at == npos ? nullptr : entries_[at].value.get();
}

// Matches string keys only, and relies on hashCharacters giving the same hash as the equal string
// key stored.
KSObject* KSDictionary::objectForKey(std::u16string_view key) const {
    if (live_ == 0) return nullptr;
    size_t at = probe(KSString::hashCharacters(key), [&](const KSObject* k) {
        const KSString* ks = KSString::asString(k);
        return ks && ks->view() == key;
    });
    return at == npos ? nullptr : entries_[at].value.get();
}

namespace {
bool isASCII(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}
}  // namespace

KSObject* KSDictionary::objectForKey(std::string_view asciiKey) const {
    if (live_ == 0) return nullptr;
    // Non-ASCII text is decoded from UTF-8 and looked up as UTF-16.
    if (!isASCII(asciiKey)) return objectForKey(std::u16string_view(KSString::stringWithUTF8(asciiKey)->chars()));
    size_t at = probe(KSString::hashASCII(asciiKey), [&](const KSObject* k) {
        const KSString* ks = KSString::asString(k);
        if (!ks || ks->length() != asciiKey.size()) return false;
        std::u16string_view v = ks->view();
        // Each UTF-16 unit is compared with the unsigned value of the byte at the same position.
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] != static_cast<unsigned char>(asciiKey[i])) return false;
        return true;
    });
    return at == npos ? nullptr : entries_[at].value.get();
}

// Keys come out in insertion order of the surviving entries; removed entries have null keys and
// are skipped.
KSRef<KSArray> KSDictionary::allKeys() const {
    std::vector<KSRef<KSObject>> v;
    v.reserve(live_);
    for (const Entry& e : entries_)
        if (e.key) v.push_back(e.key);
    return KSMake<KSArray>(std::move(v));
}

KSRef<KSArray> KSDictionary::allValues() const {
    std::vector<KSRef<KSObject>> v;
    v.reserve(live_);
    for (const Entry& e : entries_)
        if (e.key) v.push_back(e.value);
    return KSMake<KSArray>(std::move(v));
}

void KSDictionary::set(KSRef<KSObject> key, KSRef<KSObject> value) {
    if (!key) KSException::raise(KSInvalidArgumentException, "-[%s setObject:forKey:]: key is none", className().c_str());
    // A null value removes the key instead of storing none.
    if (!value) {
        remove(key.get());
        return;
    }
    size_t h = key->hash();
    const KSObject* kp = key.get();
    size_t at = probe(h, [&](const KSObject* k) { return k == kp || k->isEqual(kp); });
    // An existing key keeps its stored key object; only the value is replaced.
    if (at != npos) {
        entries_[at].value = std::move(value);
        return;
    }
    if (entries_.size() >= kRemoved - 1)
        KSException::raise(KSInternalInconsistencyException, "-[%s setObject:forKey:]: too many entries",
                           className().c_str());
    // Grows before the slot is used: with 8 slots and used_ 6, 28 > 24, so the index is rebuilt
    // with slotsFor(7), 16 slots.
    if (index_.empty() || (used_ + 1) * 4 > index_.size() * 3) rebuild(live_ + 1);
    entries_.push_back(Entry{std::move(key), std::move(value), h});
    ++live_;
    insertIndex(h, static_cast<uint32_t>(entries_.size() - 1));
}

// Null keys and empty dictionaries are ignored, as is a key that is not present.
void KSDictionary::remove(const KSObject* key) {
    if (!key || live_ == 0) return;
    size_t h = key->hash();
    if (index_.empty()) return;
    size_t mask = index_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        uint32_t slot = index_[i];
        if (slot == kEmpty) return;
        if (slot == kRemoved) continue;
        Entry& e = entries_[slot - 1];
        if (e.hash == h && (e.key.get() == key || e.key->isEqual(key))) {
            // The slot becomes a tombstone so probes for keys placed after it keep going.
            index_[i] = kRemoved;
            // Release after the table is consistent: a value's destructor may look at us.
            Entry gone = std::move(e);
            e = Entry{};
            --live_;
            // The last removal resets the vector and index without shrinking the slot count.
            if (live_ == 0) {
                entries_.clear();
                index_.assign(index_.size(), kEmpty);
                used_ = 0;
            } else if (entries_.size() > 16 && entries_.size() - live_ > live_) {
                rebuild(live_);
            }
            return;
        }
    }
}

void KSDictionary::clear() {
    // Entries are moved into a local first, so they are released only after the dictionary is
    // already empty.
    std::vector<Entry> gone;
    gone.swap(entries_);
    index_.clear();
    live_ = 0;
    used_ = 0;
}

bool KSDictionary::isEqual(const KSObject* other) const {
    if (other == this) return true;
    auto* d = ks_cast<const KSDictionary>(other);
    // With equal counts, finding every key of this with an equal value in other is enough for
    // equality.
    if (!d || d->live_ != live_) return false;
    KSNestingLevel level("compare");
    for (const Entry& e : entries_) {
        if (!e.key) continue;
        const KSObject* v = d->objectForKey(e.key.get());
        if (!v || (v != e.value.get() && !e.value->isEqual(v))) return false;
    }
    return true;
}

size_t KSDictionary::hash() const {
    // Order-independent, so equal dictionaries built in different orders agree.
    KSNestingLevel level("hash");
    size_t h = 0;
    for (const Entry& e : entries_) {
        if (!e.key) continue;
        // Each entry is mixed on its own and the results are summed, so order does not matter; the
        // key part uses the stored hash.
        size_t x = e.hash * 0x9E3779B97F4A7C15ULL + e.value->hash();
        x ^= x >> 29;
        h += x * 0xbf58476d1ce4e5b9ULL;
    }
    return h ^ live_;
}

// Dead entries are dropped, and the new dictionary shares the same key and value objects with a
// freshly built index.
KSRef<KSDictionary> KSDictionary::immutableCopy() const {
    auto d = KSMake<KSDictionary>();
    d->entries_.reserve(live_);
    for (const Entry& e : entries_)
        if (e.key) d->entries_.push_back(e);
    d->live_ = d->entries_.size();
    d->rebuild(d->live_);
    return d;
}

KSRef<KSObject> KSDictionary::copy() const { return KSRef<KSObject>::retain(const_cast<KSDictionary*>(this)); }

KSRef<KSMutableDictionary> KSDictionary::mutableCopy() const {
    auto m = KSMutableDictionary::dictionary();
    m->addEntriesFromDictionary(this);
    return m;
}

KSRef<KSDictionary> KSDictionary::dictionary() { return KSMake<KSDictionary>(); }

KSRef<KSDictionary> KSDictionary::dictionaryWithPairs(
    std::initializer_list<std::pair<KSRef<KSObject>, KSRef<KSObject>>> pairs) {
    auto d = KSMake<KSDictionary>();
    for (const auto& [k, v] : pairs) {
        if (!k) KSException::raise(KSInvalidArgumentException, "+[KSDictionary dictionaryWithPairs:]: key is none");
        // Keys are stored as their copy(), and a null value goes through set, so the pair adds
        // nothing.
        d->set(k->copy(), v);
    }
    return d;
}

// ---- mutable -----------------------------------------------------------------------------

KSRef<KSMutableDictionary> KSMutableDictionary::dictionary() { return KSMake<KSMutableDictionary>(); }

// Stores key->copy(), so a mutable key whose copy() returns a new immutable object, as
// KSMutableData's does, can be changed later without touching the stored key.
void KSMutableDictionary::setObjectForKey(KSRef<KSObject> value, const KSObject* key) {
    if (!key) KSException::raise(KSInvalidArgumentException, "-[%s setObject:forKey:]: key is none", className().c_str());
    set(key->copy(), std::move(value));
}

// ASCII text is stored as an 8-bit string; anything else is decoded as UTF-8.
void KSMutableDictionary::setObjectForKey(KSRef<KSObject> value, std::string_view asciiKey) {
    set(isASCII(asciiKey) ? KSString::stringWith8Bit(asciiKey) : KSString::stringWithUTF8(asciiKey), std::move(value));
}

// Null or self is ignored. Keys from other are retained as they are, not copied again.
void KSMutableDictionary::addEntriesFromDictionary(const KSDictionary* other) {
    if (!other || other == this) return;
    other->forEach([&](KSObject* k, KSObject* v) { set(KSRef<KSObject>::retain(k), KSRef<KSObject>::retain(v)); });
}

// The copy is immutable and omits removed entries.
KSRef<KSObject> KSMutableDictionary::copy() const { return immutableCopy(); }
