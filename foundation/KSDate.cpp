/*
 * Dates hold one double of seconds relative to the reference date. The current time comes from
 * gettimeofday and is shifted by the fixed Unix-epoch offset. Arithmetic and comparison work on
 * that double directly. description turns it into local time, falling back to the raw number when
 * it cannot be shown as a calendar time.
 */
#include "foundation/KSDate.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <sys/time.h>

#include "foundation/KSString.h"

KS_DEFINE_CLASS(KSDate)

namespace {
// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
constexpr double kReferenceFromUnix = 978307200.0;
}  // namespace

KSTimeInterval KSDate::timeIntervalSinceReferenceDateNow() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // Whole and fractional seconds are added separately: tv_sec 978307200 with tv_usec 500000
    // gives 0.5.
    return static_cast<double>(tv.tv_sec) - kReferenceFromUnix + static_cast<double>(tv.tv_usec) / 1e6;
}

KSRef<KSDate> KSDate::date() { return KSMake<KSDate>(timeIntervalSinceReferenceDateNow()); }

KSRef<KSDate> KSDate::dateWithTimeIntervalSinceNow(KSTimeInterval seconds) {
    return KSMake<KSDate>(timeIntervalSinceReferenceDateNow() + seconds);
}

KSRef<KSDate> KSDate::dateWithTimeIntervalSinceReferenceDate(KSTimeInterval seconds) {
    return KSMake<KSDate>(seconds);
}

KSTimeInterval KSDate::timeIntervalSinceNow() const { return seconds_ - timeIntervalSinceReferenceDateNow(); }

KSRef<KSDate> KSDate::addTimeInterval(KSTimeInterval seconds) const { return KSMake<KSDate>(seconds_ + seconds); }

// A null argument counts as earlier, so any date compares greater. NaN fails both tests and
// compares equal.
int KSDate::compare(const KSDate* other) const {
    if (!other) return 1;
    if (seconds_ < other->seconds_) return -1;
    if (seconds_ > other->seconds_) return 1;
    return 0;
}

KSRef<KSString> KSDate::description() const {
    // Local time, "2001-01-01 01:00:00 +0100".
    double unixSeconds = std::floor(seconds_ + kReferenceFromUnix);
    // NaN, infinities and magnitudes of 1e15 or more fall back to printing the raw seconds.
    if (!(std::fabs(unixSeconds) < 1e15)) return KSString::format("%0.16g", seconds_);
    time_t t = static_cast<time_t>(unixSeconds);
    struct tm tmv;
    std::memset(&tmv, 0, sizeof tmv);
    if (!localtime_r(&t, &tmv)) return KSString::format("%0.16g", seconds_);
    char buf[64];
    // strftime returns 0 if the text does not fit, which would give an empty string.
    size_t n = strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &tmv);
    return KSString::stringWith8Bit(std::string_view(buf, n));
}

// Exact double comparison, so dates that differ by any fraction of a second are unequal.
bool KSDate::isEqual(const KSObject* other) const {
    if (other == this) return true;
    auto* d = ks_cast<const KSDate>(other);
    return d && d->seconds_ == seconds_;
}

size_t KSDate::hash() const {
    double s = seconds_ == 0 ? 0.0 : seconds_;  // +0 and -0 are equal
    return std::hash<double>()(s);
}
