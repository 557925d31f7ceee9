// A whole-file lock held for one scope: released (unlocked and closed) when the scope ends, on
// every path, so that no early return can leave another gateway waiting for it.
#pragma once

#include <cstdio>

class PVLockGuard {
public:
    PVLockGuard() = default;
    // Takes over a descriptor returned by PVLockOrWait or PVLockOrFail (-1: nothing held).
    explicit PVLockGuard(int descriptor) : descriptor_(descriptor) {}
    ~PVLockGuard() { release(); }
    PVLockGuard(const PVLockGuard&) = delete;
    PVLockGuard& operator=(const PVLockGuard&) = delete;
    PVLockGuard(PVLockGuard&& other) noexcept;
    PVLockGuard& operator=(PVLockGuard&& other) noexcept;

    bool held() const { return descriptor_ >= 0; }
    // The locked file as a read-write stream, made on first use; nullptr when it cannot be made.
    FILE* stream();
    // Unlocks and closes now.
    void release();

private:
    int descriptor_ = -1;
    FILE* stream_ = nullptr;
};
