#include "foundation/PVRuntime.h"

PVRuntime::PVRuntime() = default;

PVRuntime::~PVRuntime() {
    // The application first, while everything it may reach on its way out is still there.
    services_ = nullptr;
    application_ = nullptr;
}

PVRuntime& PVRuntime::host() {
    static PVRuntime runtime;
    return runtime;
}

void PVRuntime::setApplication(KSObject* application, PVApplicationServices* services) {
    // The services of the previous application may go with it.
    services_ = services;
    application_ = KSRef<KSObject>::retain(application);
}

KSObject* PVRuntime::sharedInstanceOfClass(KSClass* cls) {
    KSRef<KSObject>& shared = sharedInstances_[cls];
    if (!shared) shared = cls->createInstance();
    return shared.get();
}

bool PVRuntime::isFirstNotice(std::string_view notice) {
    if (notices_.find(notice) != notices_.end()) return false;
    notices_.emplace(notice);
    return true;
}
