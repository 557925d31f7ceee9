#include "PVF/Application/PVRandomNumberGenerator.h"

#include <cstdlib>
#include <ctime>

KS_DEFINE_CLASS(PVRandomNumberGenerator)

KSRef<PVRandomNumberGenerator> PVRandomNumberGenerator::sharedInstance() {
    static KSRef<PVRandomNumberGenerator> shared = KSMake<PVRandomNumberGenerator>();
    return shared;
}

void PVRandomNumberGenerator::seed() {
    srandom(static_cast<unsigned>(time(nullptr)));
    seeded_ = true;
}

void PVRandomNumberGenerator::reseed() {
    if (!seeded_) {
        seed();
        return;
    }
    srandom(static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(random()));
}

int PVRandomNumberGenerator::randomNumber() { return static_cast<int>(random() & 0x7fffffff); }

void PVRandomNumberGenerator::registerClass(KSClassBuilder<PVRandomNumberGenerator>& c) {
    c.classMethod("sharedInstance", &PVRandomNumberGenerator::sharedInstance);
    c.method("seed", &PVRandomNumberGenerator::seed);
    c.method("reseed", &PVRandomNumberGenerator::reseed);
    c.method("randomNumber", &PVRandomNumberGenerator::randomNumber);
}
