#include "foundation/PVNull.h"

#include "foundation/KSString.h"

KS_DEFINE_CLASS(PVNull)

PVNull* PVNull::null() {
    // Made on first use and never freed: the extra count keeps it alive past every release.
    static PVNull* instance = [] {
        auto* n = new PVNull();
        n->retain();
        return n;
    }();
    return instance;
}

KSRef<KSString> PVNull::description() const { return KSStr("<null>"); }
