#pragma once
// The random part of store IDs. A store ID is all a browser shows to come back into its
// conversation, so its random part is drawn from the operating system's cryptographic source:
// a generator seeded from the clock would let anyone who knows roughly when a conversation
// began work out its ID. Seeding is therefore only bookkeeping; the request cycle still calls
// reseed at the start and end of every request.

#include <cstdint>

#include "foundation/Foundation.h"

class PVRandomNumberGenerator : public KSObject {
    KS_DECLARE_CLASS(PVRandomNumberGenerator, KSObject)
public:
    PVRandomNumberGenerator() = default;
    // The host runtime's (PVRuntime).
    static KSRef<PVRandomNumberGenerator> sharedInstance();
    void seed();
    void reseed();
    // Non-negative, uniformly spread over 31 bits. Raises KSInternalInconsistencyException when
    // the system has no random source to offer.
    int randomNumber();
    // Uniformly spread over 64 bits, from the same source: the random part of store IDs, which
    // must not be guessable in any number of tries a client can make.
    uint64_t randomStoreNumber();
    bool isSeeded() const { return seeded_; }
    static void registerClass(KSClassBuilder<PVRandomNumberGenerator>& c);

private:
    bool seeded_ = false;
};
