/*
 * Dates as a single double of seconds, negative before the reference date. Every value, arithmetic
 * and comparison works on that one field; the class holds no time zone.
 */
#pragma once
// A point in time as seconds since the reference date (2001-01-01 00:00:00 UTC).

#include "foundation/KSClass.h"
#include "foundation/KSObject.h"

using KSTimeInterval = double;

class KSDate : public KSObject {
    KS_DECLARE_CLASS(KSDate, KSObject)
public:
    KSDate() = default;
    explicit KSDate(KSTimeInterval sinceReference) : seconds_(sinceReference) {}

    static KSRef<KSDate> date();  // now
    static KSRef<KSDate> dateWithTimeIntervalSinceNow(KSTimeInterval seconds);
    static KSRef<KSDate> dateWithTimeIntervalSinceReferenceDate(KSTimeInterval seconds);
    static KSTimeInterval timeIntervalSinceReferenceDateNow();

    KSTimeInterval timeIntervalSinceReferenceDate() const { return seconds_; }
    KSTimeInterval timeIntervalSinceNow() const;
    // other must not be null; the result is positive when this date is later.
    KSTimeInterval timeIntervalSinceDate(const KSDate* other) const { return seconds_ - other->seconds_; }
    KSRef<KSDate> addTimeInterval(KSTimeInterval seconds) const;
    // Returns -1, 0 or 1.
    int compare(const KSDate* other) const;

    KSRef<KSString> description() const override;
    bool isEqual(const KSObject* other) const override;
    size_t hash() const override;

private:
    KSTimeInterval seconds_ = 0;
};
