#pragma once
// The single null object standing for a missing value inside arrays and dictionaries.

#include "foundation/KSClass.h"
#include "foundation/KSObject.h"

class PVNull : public KSObject {
    KS_DECLARE_CLASS(PVNull, KSObject)
public:
    static PVNull* null();
    KSRef<KSString> description() const override;

    PVNull() = default;
};

inline bool KSIsNull(const KSObject* o) { return o == nullptr || o == PVNull::null(); }
