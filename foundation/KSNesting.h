#pragma once
// Walks over nested arrays and dictionaries that a script can build to any depth.
//
// Describing, comparing and hashing recurse once per level, so they stop at
// KSMaxNestingDepth with KSInvalidArgumentException: the deepest text the property-list
// reader accepts, so anything it builds can be written back. Releasing never stops: a
// container hands its contents to KSNestedRelease, which drops them without a stack frame per
// level.

#include <vector>

#include "foundation/KSRef.h"

class KSObject;

inline constexpr unsigned KSMaxNestingDepth = 512;

// One level of a recursive walk over containers (describe, isEqual, hash). Raises
// KSInvalidArgumentException "Cannot <action> a value nested more than 512 levels deep." when
// entered deeper than KSMaxNestingDepth; leaving the scope, by return or exception, leaves the
// level.
class KSNestingLevel {
public:
    // action: the verb of the message ("describe", "compare", "hash").
    explicit KSNestingLevel(const char* action);
    ~KSNestingLevel();
    KSNestingLevel(const KSNestingLevel&) = delete;
    KSNestingLevel& operator=(const KSNestingLevel&) = delete;
};

// Wraps the release of a container's contents, in its destructor. Within a fixed nesting of
// such releases the contents go at once; past it, mustPark() asks the container to hand them to
// park(), and the outermost release drops parked objects one after another.
class KSNestedRelease {
public:
    KSNestedRelease() noexcept;
    ~KSNestedRelease();
    KSNestedRelease(const KSNestedRelease&) = delete;
    KSNestedRelease& operator=(const KSNestedRelease&) = delete;

    bool mustPark() const noexcept { return park_; }
    static void park(KSRef<KSObject> object);
    // Parks every reference in the vector when mustPark(), then clears it.
    template <class T>
    void release(std::vector<KSRef<T>>& objects) {
        if (park_)
            for (KSRef<T>& o : objects) park(std::move(o));
        objects.clear();
    }

private:
    bool park_;
};
