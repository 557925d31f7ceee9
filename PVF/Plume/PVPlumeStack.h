#pragma once
// Room on the stack for scripts. Scripts call one another as deeply as the stack allows: every
// action call first asks whether the room a call needs is still left below it. When the
// calling thread's own stack runs low, the call carries on on a stack of a known, generous
// size (PVPlumeStack::kScriptStackSize); when that one runs low too, the call fails with an
// error instead of overflowing.
//
// The room a call needs (the reserve) covers everything between two action calls that
// recurses: the statements of one action, an expression as deep as the parser admits, the
// native code they reach and the handling of an error on the way out.

#include <cstddef>

namespace PVPlumeStack {

#if defined(__SANITIZE_ADDRESS__)
#define PV_PLUME_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PV_PLUME_ADDRESS_SANITIZER 1
#endif
#endif

// Frames of sanitizer and unoptimised builds are several times larger than optimised ones;
// the sizes grow with them, so that every build admits about the same depth of calls (a
// script call takes about 0.7 KB optimised and 1.8 KB with AddressSanitizer).
#if defined(PV_PLUME_ADDRESS_SANITIZER)
inline constexpr size_t kFrameScale = 3;
#elif defined(__OPTIMIZE__)
inline constexpr size_t kFrameScale = 1;
#else
inline constexpr size_t kFrameScale = 2;
#endif

inline constexpr size_t kReserve = size_t{512} * 1024 * kFrameScale;
// Room for some 15,000 calls beyond those that the caller's stack holds. (AddressSanitizer
// cleans a stack up after a throw only up to 64 MB deep.)
inline constexpr size_t kScriptStackSize = size_t{10} * 1024 * 1024 * kFrameScale;

// Whether a script call made from the caller's frame has its reserve left below it.
bool hasRoom();

// Whether the current thread could carry on on a script stack (it is not on one already).
bool canMoveOn();

// Runs work on a fresh script stack and waits for it; an exception it ends with comes back
// out of here. False, without running work, when no such stack can be had.
bool moveOn(void (*work)(void*), void* closure);

template <class F>
bool moveOn(F& work) {
    return moveOn([](void* closure) { (*static_cast<F*>(closure))(); }, &work);
}

}  // namespace PVPlumeStack
