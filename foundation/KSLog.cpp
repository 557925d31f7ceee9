/*
 * Writes one line to standard error: the local month, day and time, the process id in brackets,
 * then the message, with a line feed added when it does not already end in one.
 */
#include "foundation/KSLog.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

void KSLogString(const KSString* message) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    char stamp[32];
    // An out-of-range month falls back to January, so the months index stays in bounds.
    int month = (t.tm_mon >= 0 && t.tm_mon < 12) ? t.tm_mon : 0;
    snprintf(stamp, sizeof stamp, "%s %02d %02d:%02d:%02d", months[month], t.tm_mday, t.tm_hour, t.tm_min,
             t.tm_sec);

    // A null message logs "(null)".
    std::string text = message ? message->UTF8String() : std::string("(null)");
    bool endsWithNewline = !text.empty() && text.back() == '\n';
    KSRef<KSString> line = KSString::format("%s [%d] %s%s", stamp, static_cast<int>(getpid()), text.c_str(),
                                            endsWithNewline ? "" : "\n");
    std::string bytes = line->UTF8String();

    // One write, so lines of concurrent processes do not interleave; retried only when cut short.
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = write(STDERR_FILENO, p, left);
        // An interrupted write is retried with the same bytes; any other error drops the rest of
        // the line.
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}
