/*
 * Moves transfer both the descriptor and any stream, leaving the source at -1 and null so that its
 * destructor does nothing.
 */
#include "gateway/PVLockGuard.h"

#include <unistd.h>
#include <utility>

#include "PVF/Adaptor/PVLock.h"

PVLockGuard::PVLockGuard(PVLockGuard&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), stream_(std::exchange(other.stream_, nullptr)) {}

PVLockGuard& PVLockGuard::operator=(PVLockGuard&& other) noexcept {
    if (this != &other) {
        release();
        descriptor_ = std::exchange(other.descriptor_, -1);
        stream_ = std::exchange(other.stream_, nullptr);
    }
    return *this;
}

FILE* PVLockGuard::stream() {
    if (!stream_ && descriptor_ >= 0) stream_ = ::fdopen(descriptor_, "r+");
    return stream_;
}

void PVLockGuard::release() {
    if (descriptor_ < 0) return;
    // The flush comes before unlocking so that buffered writes reach the file while the lock is
    // still held. Once fdopen has made a stream it owns the descriptor, so only fclose closes it
    // then.
    if (stream_) std::fflush(stream_);
    PVUnlock(descriptor_);
    if (stream_)
        std::fclose(stream_);
    else
        ::close(descriptor_);
    descriptor_ = -1;
    stream_ = nullptr;
}
