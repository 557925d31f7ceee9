#pragma once
// The one foundation log line on standard error:
// "Dec 13 14:05:09 [1234] message\n" (a line feed is added unless the message ends in one).

#include "foundation/KSString.h"

void KSLogString(const KSString* message);

template <class... A>
void KSLog(const char* fmt, const A&... args) {
    KSLogString(KSString::format(fmt, args...).get());
}
