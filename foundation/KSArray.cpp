/*
 * Implements immutable and mutable ordered arrays over a vector of object references.
 * arrayWithObjects, addObject, insertObjectAtIndex and replaceObjectAtIndex pass each value
 * through orNull, so the elements they store are never null and later methods dereference them
 * without checking. The index-checked methods raise KSInvalidArgumentException with the valid
 * range in the message. Equality and hashing descend into elements inside a KSNestingLevel, and
 * the destructor hands the elements to KSNestedRelease. copy on an immutable array returns the
 * same object, while mutableCopy and the mutable copy duplicate only the vector of references, so
 * the elements are shared.
 */
#include "foundation/KSArray.h"

#include "foundation/KSException.h"
#include "foundation/KSNesting.h"
#include "foundation/KSString.h"
#include "foundation/PVNull.h"

KS_DEFINE_CLASS(KSArray)
KS_DEFINE_CLASS(KSMutableArray)

namespace {
// Arrays never hold none: a missing value is the null object.
KSRef<KSObject> orNull(KSRef<KSObject> o) { return o ? std::move(o) : KSRef<KSObject>::retain(PVNull::null()); }
}  // namespace

KSArray::~KSArray() {
    KSNestedRelease release;
    release.release(objects_);
}

KSRef<KSArray> KSArray::array() { return KSMake<KSArray>(); }

// Each entry is copied, which retains it, and every none entry becomes PVNull.
KSRef<KSArray> KSArray::arrayWithObjects(std::initializer_list<KSRef<KSObject>> objects) {
    std::vector<KSRef<KSObject>> v;
    v.reserve(objects.size());
    for (const auto& o : objects) v.push_back(orNull(o));
    return KSMake<KSArray>(std::move(v));
}

KSRef<KSArray> KSArray::arrayWithArray(const KSArray* other) {
    // A none argument gives an empty array rather than none.
    return other ? KSMake<KSArray>(other->objects_) : KSMake<KSArray>();
}

KSObject* KSArray::objectAtIndex(size_t index) const {
    // The upper bound is printed as count − 1 through a signed cast, so an empty array reports [0
    // .. -1] instead of a wrapped unsigned value.
    if (index >= objects_.size())
        KSException::raise(KSInvalidArgumentException, "-[%s objectAtIndex:]: index %lu beyond bounds [0 .. %ld]",
                           className().c_str(), index, static_cast<long>(objects_.size()) - 1);
    return objects_[index].get();
}

bool KSArray::containsObject(const KSObject* object) const { return indexOfObject(object) != KSNotFound; }

size_t KSArray::indexOfObject(const KSObject* object) const {
    if (!object) return KSNotFound;
    for (size_t i = 0; i < objects_.size(); ++i)
        if (objects_[i].get() == object || objects_[i]->isEqual(object)) return i;
    return KSNotFound;
}

size_t KSArray::indexOfObjectIdenticalTo(const KSObject* object) const {
    for (size_t i = 0; i < objects_.size(); ++i)
        if (objects_[i].get() == object) return i;
    return KSNotFound;
}

KSRef<KSString> KSArray::componentsJoinedByString(const KSString* separator) const {
    auto out = KSMutableString::string();
    for (size_t i = 0; i < objects_.size(); ++i) {
        // The separator goes only between elements, and a none separator just concatenates the
        // descriptions.
        if (i && separator) out->appendString(separator);
        KSRef<KSString> d = objects_[i]->description();
        out->appendString(d.get());
    }
    // The builder's characters are moved into the immutable result instead of copied, and the
    // builder is dropped right after.
    return KSMake<KSString>(std::move(out->mutableChars()));
}

bool KSArray::isEqual(const KSObject* other) const {
    if (other == this) return true;
    auto* a = ks_cast<const KSArray>(other);
    if (!a || a->objects_.size() != objects_.size()) return false;
    KSNestingLevel level("compare");
    for (size_t i = 0; i < objects_.size(); ++i) {
        const KSObject* x = objects_[i].get();
        const KSObject* y = a->objects_[i].get();
        // Both arrays are compared in order, and a shared element skips isEqual.
        if (x != y && !x->isEqual(y)) return false;
    }
    return true;
}

size_t KSArray::hash() const {
    // Must agree with isEqual, so only the count and the elements' own hashes go in.
    KSNestingLevel level("hash");
    // Starting from the count and folding each element's hash in order keeps hash order-sensitive,
    // as isEqual is. Two arrays that are equal therefore hash alike.
    size_t h = 0x9E3779B97F4A7C15ULL ^ objects_.size();
    for (const auto& o : objects_) h = (h ^ o->hash()) * 0x100000001b3ULL;
    return h;
}

// An immutable array is its own copy. The const_cast exists only because retain takes a non-const
// pointer.
KSRef<KSObject> KSArray::copy() const { return KSRef<KSObject>::retain(const_cast<KSArray*>(this)); }

// Only the vector of references is duplicated, so the new mutable array shares every element with
// this one.
KSRef<KSMutableArray> KSArray::mutableCopy() const { return KSMake<KSMutableArray>(objects_); }

// ---- mutable -----------------------------------------------------------------------------

KSRef<KSMutableArray> KSMutableArray::array() { return KSMake<KSMutableArray>(); }

void KSMutableArray::addObject(KSRef<KSObject> object) { objects_.push_back(orNull(std::move(object))); }

void KSMutableArray::insertObjectAtIndex(KSRef<KSObject> object, size_t index) {
    // An index equal to the count is allowed and appends.
    if (index > objects_.size())
        KSException::raise(KSInvalidArgumentException, "-[%s insertObject:atIndex:]: index %lu beyond bounds [0 .. %lu]",
                           className().c_str(), index, objects_.size());
    objects_.insert(objects_.begin() + static_cast<std::ptrdiff_t>(index), orNull(std::move(object)));
}

void KSMutableArray::removeObjectAtIndex(size_t index) {
    if (index >= objects_.size())
        KSException::raise(KSInvalidArgumentException, "-[%s removeObjectAtIndex:]: index %lu beyond bounds [0 .. %ld]",
                           className().c_str(), index, static_cast<long>(objects_.size()) - 1);
    objects_.erase(objects_.begin() + static_cast<std::ptrdiff_t>(index));
}

void KSMutableArray::removeLastObject() {
    if (objects_.empty())
        KSException::raise(KSInvalidArgumentException, "-[%s removeLastObject]: array is empty", className().c_str());
    objects_.pop_back();
}

void KSMutableArray::removeObject(const KSObject* object) {
    if (!object) return;
    // Keep the object alive while comparing: it may be one of the elements.
    auto keep = KSRef<const KSObject>::retain(object);
    // Removes every equal element in one pass and keeps the order of the rest.
    std::erase_if(objects_, [&](const KSRef<KSObject>& o) { return o.get() == object || o->isEqual(object); });
}

void KSMutableArray::replaceObjectAtIndex(size_t index, KSRef<KSObject> object) {
    if (index >= objects_.size())
        KSException::raise(KSInvalidArgumentException,
                           "-[%s replaceObjectAtIndex:withObject:]: index %lu beyond bounds [0 .. %ld]",
                           className().c_str(), index, static_cast<long>(objects_.size()) - 1);
    objects_[index] = orNull(std::move(object));
}

void KSMutableArray::addObjectsFromArray(const KSArray* other) {
    if (!other) return;
    // Copying first matters when other is this, because the insert could reallocate objects_ while
    // it reads from that same vector.
    std::vector<KSRef<KSObject>> add = other->objects();  // other may be this
    objects_.insert(objects_.end(), add.begin(), add.end());
}

// A mutable array's copy is a new immutable KSArray holding the same elements.
KSRef<KSObject> KSMutableArray::copy() const { return KSMake<KSArray>(objects_); }
