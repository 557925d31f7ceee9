#pragma once
// Hash tables from keys (compared with isEqual/hash) to objects. Enumeration follows
// insertion order, so generated attributes, headers and test expectations are stable.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/KSClass.h"
#include "foundation/KSObject.h"

class KSArray;
class KSString;

class KSDictionary : public KSObject {
    KS_DECLARE_CLASS(KSDictionary, KSObject)
public:
    struct Entry {
        KSRef<KSObject> key;
        KSRef<KSObject> value;
        size_t hash = 0;  // the key's hash, kept so probing rarely calls isEqual
    };

    KSDictionary();
    ~KSDictionary() override;

    static KSRef<KSDictionary> dictionary();
    // Later pairs win over earlier ones with an equal key.
    static KSRef<KSDictionary> dictionaryWithPairs(std::initializer_list<std::pair<KSRef<KSObject>, KSRef<KSObject>>> pairs);
    // The root of a property-list file when it is a dictionary; none otherwise.
    static KSRef<KSDictionary> dictionaryWithContentsOfFile(const std::string& path);

    size_t count() const;
    KSObject* objectForKey(const KSObject* key) const;
    // Lookup by string key without building a key object. The 8-bit forms take UTF-8 (ASCII
    // being the common, fastest case).
    KSObject* objectForKey(std::u16string_view key) const;
    KSObject* objectForKey(std::string_view asciiKey) const;
    KSObject* objectForKey(const char* asciiKey) const { return objectForKey(std::string_view(asciiKey)); }
    KSRef<KSArray> allKeys() const;    // insertion order
    KSRef<KSArray> allValues() const;  // insertion order

    // Live entries in insertion order; skips removed slots.
    template <class F>
    void forEach(F&& f) const {
        for (const Entry& e : entries_)
            if (e.key) f(e.key.get(), e.value.get());
    }

    // Property-list writer (sorted keys, 80-column rule).
    KSRef<KSString> description() const override;
    virtual KSRef<KSString> descriptionWithIndent(unsigned level) const;
    bool isEqual(const KSObject* other) const override;
    size_t hash() const override;
    KSRef<KSObject> copy() const override;
    KSRef<class KSMutableDictionary> mutableCopy() const;

protected:
    void set(KSRef<KSObject> key, KSRef<KSObject> value);
    void remove(const KSObject* key);
    void clear();
    // A plain (immutable-class) dictionary with the same entries in the same order.
    KSRef<KSDictionary> immutableCopy() const;

    // Entries in insertion order (removed ones have a null key until compaction) and an
    // open-addressing index into them.
    std::vector<Entry> entries_;
    std::vector<uint32_t> index_;
    size_t live_ = 0;

private:
    // Entry position for a key with hash h that eq accepts, or KSNotFound-like npos.
    template <class Eq>
    size_t probe(size_t h, Eq&& eq) const;
    void insertIndex(size_t h, uint32_t entry);
    void rebuild(size_t minimumLive);
    size_t used_ = 0;  // index slots that are not empty (live or removed)
};

class KSMutableDictionary : public KSDictionary {
    KS_DECLARE_CLASS(KSMutableDictionary, KSDictionary)
public:
    static KSRef<KSMutableDictionary> dictionary();

    // Keys are copied (a mutable string key cannot change under the table). A null value
    // removes the key.
    void setObjectForKey(KSRef<KSObject> value, const KSObject* key);
    void setObjectForKey(KSRef<KSObject> value, std::string_view asciiKey);
    void removeObjectForKey(const KSObject* key) { remove(key); }
    void removeAllObjects() { clear(); }
    void addEntriesFromDictionary(const KSDictionary* other);

    KSRef<KSObject> copy() const override;
};
