// How many of a long-running gateway's workers one application may occupy at once. An
// application whose instance hangs holds every worker that serves one of its requests until
// the time-outs end them; with a share, the rest stay free for the other applications.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

// How long a request over its application's share waits for a place, in milliseconds.
inline constexpr int PVApplicationShareWait = 1000;

class PVApplicationShare {
public:
    // At most `limit` requests per application at once (at least 1).
    explicit PVApplicationShare(int limit);

    // Counts a request for the application in; false (nothing counted) when it has had its
    // share in progress for PVApplicationShareWait milliseconds, or its client went away
    // meanwhile. The short wait lets a burst of quick requests through one after the other;
    // a stuck application's requests never get further.
    bool enter(const std::string& application);
    // Counts a request that entered out again.
    void leave(const std::string& application);
    int limit() const { return limit_; }

private:
    const int limit_;
    std::mutex mutex_;
    std::condition_variable left_;
    std::map<std::string, int> inProgress_;
};

// The share given by the gateway's option "--application-share=VALUE" among `workers`
// workers: a fraction of them (a number with a decimal point, above 0 and at most 1; rounded
// down, at least one) or a count (1 to `workers`). -1 when the value is neither.
int PVApplicationShareLimit(const char* value, int workers);
