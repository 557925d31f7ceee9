/*
 * Draws random numbers from the kernel's getrandom source rather than a seeded generator, so seed
 * and reseed only set a flag that isSeeded reports. randomNumber and randomStoreNumber both fill
 * an integer through fillRandom and raise KSInternalInconsistencyException when the source fails.
 */
#include "PVF/Application/PVRandomNumberGenerator.h"

#include <cerrno>
#include <cstdint>
#include <sys/random.h>

#include "foundation/PVRuntime.h"

KS_DEFINE_CLASS(PVRandomNumberGenerator)

namespace {
// Loops because getrandom may deliver fewer bytes than asked; a call interrupted by a signal
// (EINTR) or returning zero is retried, and any other error gives false with the buffer partly
// filled.
bool fillRandom(void* buffer, size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::getrandom(bytes + done, size - done, 0);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR)
            return false;
    }
    return true;
}
}  // namespace

KSRef<PVRandomNumberGenerator> PVRandomNumberGenerator::sharedInstance() {
    return KSRef<PVRandomNumberGenerator>::retain(
        ks_cast<PVRandomNumberGenerator>(PVRuntime::host().sharedInstanceOfClass(staticClass())));
}

void PVRandomNumberGenerator::seed() { seeded_ = true; }

void PVRandomNumberGenerator::reseed() { seeded_ = true; }

int PVRandomNumberGenerator::randomNumber() {
    uint32_t value = 0;
    if (!fillRandom(&value, sizeof value))
        KSException::raise(KSInternalInconsistencyException, "No random source for store IDs.");
    // Masking drops the sign bit, so 0xFFFFFFFF becomes 2147483647 and the result is never
    // negative.
    return static_cast<int>(value & 0x7fffffff);
}

uint64_t PVRandomNumberGenerator::randomStoreNumber() {
    uint64_t value = 0;
    if (!fillRandom(&value, sizeof value))
        KSException::raise(KSInternalInconsistencyException, "No random source for store IDs.");
    return value;
}

void PVRandomNumberGenerator::registerClass(KSClassBuilder<PVRandomNumberGenerator>& c) {
    c.classMethod("sharedInstance", &PVRandomNumberGenerator::sharedInstance);
    c.method("seed", &PVRandomNumberGenerator::seed);
    c.method("reseed", &PVRandomNumberGenerator::reseed);
    c.method("randomNumber", &PVRandomNumberGenerator::randomNumber);
}
