#pragma once
// Ordered collections of objects. Elements are never null: PVNull stands for a missing value.

#include <initializer_list>
#include <vector>

#include "foundation/KSClass.h"
#include "foundation/KSObject.h"

class KSString;

class KSArray : public KSObject {
    KS_DECLARE_CLASS(KSArray, KSObject)
public:
    KSArray() = default;
    explicit KSArray(std::vector<KSRef<KSObject>> objects) : objects_(std::move(objects)) {}
    // Releases the elements without a stack frame per level of nesting (KSNesting.h).
    ~KSArray() override;

    static KSRef<KSArray> array();
    static KSRef<KSArray> arrayWithObjects(std::initializer_list<KSRef<KSObject>> objects);
    static KSRef<KSArray> arrayWithArray(const KSArray* other);
    // The root of a property-list file when it is an array; none otherwise.
    static KSRef<KSArray> arrayWithContentsOfFile(const std::string& path);

    size_t count() const { return objects_.size(); }
    // Raises KSInvalidArgumentException beyond the end.
    KSObject* objectAtIndex(size_t index) const;
    KSObject* lastObject() const { return objects_.empty() ? nullptr : objects_.back().get(); }
    bool containsObject(const KSObject* object) const;
    size_t indexOfObject(const KSObject* object) const;  // KSNotFound when absent
    size_t indexOfObjectIdenticalTo(const KSObject* object) const;
    KSRef<KSString> componentsJoinedByString(const KSString* separator) const;
    const std::vector<KSRef<KSObject>>& objects() const { return objects_; }
    auto begin() const { return objects_.begin(); }
    auto end() const { return objects_.end(); }

    // Property-list writer (80-column rule, indentation by level).
    KSRef<KSString> description() const override;
    virtual KSRef<KSString> descriptionWithIndent(unsigned level) const;
    bool isEqual(const KSObject* other) const override;
    size_t hash() const override;
    KSRef<KSObject> copy() const override;
    KSRef<class KSMutableArray> mutableCopy() const;

protected:
    std::vector<KSRef<KSObject>> objects_;
};

class KSMutableArray : public KSArray {
    KS_DECLARE_CLASS(KSMutableArray, KSArray)
public:
    KSMutableArray() = default;
    explicit KSMutableArray(std::vector<KSRef<KSObject>> objects) : KSArray(std::move(objects)) {}
    static KSRef<KSMutableArray> array();

    void addObject(KSRef<KSObject> object);
    void insertObjectAtIndex(KSRef<KSObject> object, size_t index);
    void removeObjectAtIndex(size_t index);
    void removeLastObject();
    void removeObject(const KSObject* object);  // every equal element
    void removeAllObjects() { objects_.clear(); }
    void replaceObjectAtIndex(size_t index, KSRef<KSObject> object);
    void addObjectsFromArray(const KSArray* other);

    KSRef<KSObject> copy() const override;
};
