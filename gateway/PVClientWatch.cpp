#include "gateway/PVClientWatch.h"

#include <cerrno>

namespace {

thread_local int watched = -1;

// A closed connection: the web servers the gateway runs behind keep the connection open in both
// directions for as long as they wait for the answer, so its end in either direction means
// that they no longer do.
constexpr short kGone = POLLRDHUP | POLLHUP | POLLERR;

}  // namespace

void PVWatchClient(int descriptor) { watched = descriptor; }

bool PVClientHasGone() {
    if (watched < 0) return false;
    struct pollfd p{watched, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & kGone);
}

int PVPollWatchingClient(struct pollfd* one, int milliseconds) {
    struct pollfd both[2] = {*one, {watched, POLLRDHUP, 0}};
    for (;;) {
        int n = ::poll(both, 2, milliseconds);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0 && (both[1].revents & kGone)) {
            errno = ECONNABORTED;
            return -1;
        }
        one->revents = both[0].revents;
        return n < 0 ? -1 : (one->revents ? 1 : 0);
    }
}
