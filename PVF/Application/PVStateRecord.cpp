/*
 * Holds when a conversation was last given a state ID, as a store ID and a time stamp in seconds
 * since the reference date, and lets the store order these records against dates through the
 * registered messages.
 */
#include "PVF/Application/PVStateRecord.h"

#include <cstdint>

KS_DEFINE_CLASS(PVStateRecord)

PVStateRecord::PVStateRecord(const KSString* storeID, double timeStamp)
    : storeID_(storeID ? ks_cast<KSString>(storeID->copy()) : nullptr), timeStamp_(timeStamp) {}

int PVStateRecord::compareToTime(double seconds) const {
    if (timeStamp_ > seconds) return 1;
    if (timeStamp_ < seconds) return -1;
    return 0;
}

int PVStateRecord::compare(const KSDate* date) const {
    // A null date counts as the reference date itself (0.0); a record stamped 5.0 then compares as
    // 1.
    return compareToTime(date ? date->timeIntervalSinceReferenceDate() : 0.0);
}

KSRef<KSString> PVStateRecord::description() const {
    // The address is cut to its low 32 bits to fit %x.
    return KSString::format("<%@ 0x%x storeID = %@ timeStamp = %f>", KSStr(className()),
                            static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), storeID_, timeStamp_);
}

void PVStateRecord::registerClass(KSClassBuilder<PVStateRecord>& c) {
    c.method("storeID", &PVStateRecord::storeID);
    c.method("timeStamp", &PVStateRecord::timeStamp);
    c.method("compare:", &PVStateRecord::compare);
}
