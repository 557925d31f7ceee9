#pragma once
// The guard every checking initialiser of an element runs its work in. Whatever raises inside
// reaches the caller under the same exception name with the reason put through the class's
// prefix format ("PVForm: %@"), so a failure deep in a template says which element it was.
// The half-made element needs no cleanup of its own: the factory's reference releases it
// while the exception unwinds.

#include "foundation/Foundation.h"

template <class F>
decltype(auto) PVGuardInit(const char* prefixFormat, F&& body) {
    try {
        return body();
    } catch (const KSException& e) {
        KSException::raise(e.name(), KSString::format(prefixFormat, e.reason()), e.userInfo());
    }
}
