#include "gateway/PVApplicationShare.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "gateway/PVClientWatch.h"

PVApplicationShare::PVApplicationShare(int limit) : limit_(std::max(limit, 1)) {}

bool PVApplicationShare::enter(const std::string& application) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(PVApplicationShareWait);
    // Another application's request may wake this one; its own count is looked up afresh, since
    // the entry goes away with its last request.
    while (inProgress_[application] >= limit_) {
        if (PVClientHasGone() || left_.wait_until(lock, until) == std::cv_status::timeout) {
            if (inProgress_[application] < limit_) break;
            if (inProgress_[application] == 0) inProgress_.erase(application);
            return false;
        }
    }
    ++inProgress_[application];
    return true;
}

void PVApplicationShare::leave(const std::string& application) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = inProgress_.find(application);
    if (found == inProgress_.end()) return;
    // Applications come and go by name from URLs: no entry outlives its last request.
    if (--found->second <= 0) inProgress_.erase(found);
    left_.notify_all();
}

int PVApplicationShareLimit(const char* value, int workers) {
    if (!value || !*value || workers < 1) return -1;
    char* end = nullptr;
    errno = 0;
    if (std::strchr(value, '.')) {
        double fraction = std::strtod(value, &end);
        if (errno || *end || !(fraction > 0 && fraction <= 1)) return -1;
        return std::max(1, int(fraction * workers));
    }
    if (value[0] < '0' || value[0] > '9') return -1;
    long count = std::strtol(value, &end, 10);
    if (errno || *end || count < 1 || count > workers) return -1;
    return int(count);
}
