#include "foundation/KSNesting.h"

#include "foundation/KSException.h"
#include "foundation/KSObject.h"

namespace {

// Levels entered by the walk in progress on this thread.
thread_local unsigned walkDepth = 0;

// Each level of a tree costs a few stack frames to release (more under the sanitizers); past
// this nesting the contents are parked instead.
constexpr unsigned kMaxReleaseNesting = 64;
thread_local unsigned releaseNesting = 0;
// Never destroyed: a container may be released while static objects are torn down.
thread_local std::vector<KSRef<KSObject>>* parked = nullptr;

}  // namespace

KSNestingLevel::KSNestingLevel(const char* action) {
    if (walkDepth >= KSMaxNestingDepth)
        KSException::raise(KSInvalidArgumentException, "Cannot %s a value nested more than %u levels deep.", action,
                           KSMaxNestingDepth);
    ++walkDepth;
}

KSNestingLevel::~KSNestingLevel() { --walkDepth; }

KSNestedRelease::KSNestedRelease() noexcept : park_(releaseNesting >= kMaxReleaseNesting) { ++releaseNesting; }

KSNestedRelease::~KSNestedRelease() {
    if (releaseNesting == 1 && parked) {
        while (!parked->empty()) {
            KSRef<KSObject> object = std::move(parked->back());
            parked->pop_back();
            object = nullptr;
        }
    }
    --releaseNesting;
}

void KSNestedRelease::park(KSRef<KSObject> object) {
    // An object someone else still holds is not destroyed by this release, so it need not wait.
    if (!object || object->retainCount() > 1) return;
    if (!parked) parked = new std::vector<KSRef<KSObject>>();
    parked->push_back(std::move(object));
}
