#pragma once
// When a conversation was last given a state ID; the store expires conversations by these.

#include "foundation/Foundation.h"

class PVStateRecord : public KSObject {
    KS_DECLARE_CLASS(PVStateRecord, KSObject)
public:
    PVStateRecord() = default;
    PVStateRecord(const KSString* storeID, double timeStamp);
    KSRef<KSString> storeID() const { return storeID_; }
    double timeStamp() const { return timeStamp_; }
    // 1 when the record is later than `date`, -1 when earlier, 0 when equal.
    int compare(const KSDate* date) const;
    int compareToTime(double seconds) const;
    // "<%@ 0x%x storeID = %@ timeStamp = %f>"
    KSRef<KSString> description() const override;
    static void registerClass(KSClassBuilder<PVStateRecord>& c);

private:
    KSRef<KSString> storeID_;
    double timeStamp_ = 0;
};
