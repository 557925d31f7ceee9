#pragma once
// The random part of store IDs. One shared instance; it drives the system library's
// generator, so the request cycle's reseeding at the start and end of every request also
// changes what anything else drawing from that generator sees.

#include "foundation/Foundation.h"

class PVRandomNumberGenerator : public KSObject {
    KS_DECLARE_CLASS(PVRandomNumberGenerator, KSObject)
public:
    PVRandomNumberGenerator() = default;
    static KSRef<PVRandomNumberGenerator> sharedInstance();
    // Seeds with the current time in seconds.
    void seed();
    // Seeds with (time in seconds) XOR (the next value) once seeded, else seed.
    void reseed();
    // Non-negative.
    int randomNumber();
    bool isSeeded() const { return seeded_; }
    static void registerClass(KSClassBuilder<PVRandomNumberGenerator>& c);

private:
    bool seeded_ = false;
};
