#include "PVF/Plume/PVPlumeStack.h"

#include <pthread.h>

#include <cstdint>
#include <exception>

namespace PVPlumeStack {

namespace {

// A native stack counts for no more than this, so that an unlimited stack size does not let
// scripts recurse without end on it.
constexpr size_t kMaximumCounted = kScriptStackSize;

struct Bounds {
    uintptr_t limit = 0;  // a call whose frame lies below this has no room
    bool known = false;
    bool scriptStack = false;
};
thread_local Bounds bounds;

uintptr_t here() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

// The lowest address of the current thread's stack plus the reserve; for the main thread the
// C library works the size out from the stack limit and the mappings below it.
void learnBounds() {
    bounds.known = true;
    pthread_attr_t attr;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        if (pthread_attr_getstack(&attr, &low, &size) != 0) size = 0;
        pthread_attr_destroy(&attr);
    }
    uintptr_t bottom = reinterpret_cast<uintptr_t>(low);
    uintptr_t top = bottom + size;
    if (size > kMaximumCounted) bottom = top - kMaximumCounted;
    // Unknown bounds leave no room: every script call then moves on to a script stack.
    bounds.limit = size > kReserve ? bottom + kReserve : UINTPTR_MAX;
}

struct Job {
    void (*work)(void*);
    void* closure;
    std::exception_ptr failure;
};

void* runJob(void* argument) {
    auto* job = static_cast<Job*>(argument);
    bounds.scriptStack = true;
    learnBounds();
    try {
        job->work(job->closure);
    } catch (...) {
        job->failure = std::current_exception();
    }
    return nullptr;
}

}  // namespace

bool hasRoom() {
    if (!bounds.known) learnBounds();
    return here() >= bounds.limit;
}

bool canMoveOn() { return !bounds.scriptStack; }

// A thread of its own is the stack: it starts only when a caller's stack runs low, which
// ordinary scripts never make happen, and the caller waits for it, so script evaluation stays
// on one thread at a time.
bool moveOn(void (*work)(void*), void* closure) {
    Job job{work, closure, nullptr};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_t thread;
    bool started = pthread_attr_setstacksize(&attr, kScriptStackSize) == 0 &&
                   pthread_create(&thread, &attr, runJob, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) return false;
    pthread_join(thread, nullptr);
    if (job.failure) std::rethrow_exception(job.failure);
    return true;
}

}  // namespace PVPlumeStack
