/*
 * Builds the exception from a name, a reason and optional user information, and composes the UTF-8
 * text that what() returns once, in the constructor. The two out-of-line raise helpers construct
 * and throw in one step. hasName lets a catch site test the kind of failure against one of the
 * name constants declared here without building a KSString.
 */
#include "foundation/KSException.h"

#include "foundation/KSDictionary.h"
#include "foundation/KSString.h"

const char* const KSInvalidArgumentException = "KSInvalidArgumentException";
const char* const KSGenericException = "KSGenericException";
const char* const KSInternalInconsistencyException = "KSInternalInconsistencyException";
const char* const KSParseErrorException = "KSParseErrorException";
const char* const KSPortNameRegistrationError = "KSPortNameRegistrationError";

KSException::KSException(KSRef<KSString> name, KSRef<KSString> reason, KSRef<KSDictionary> userInfo)
    : name_(std::move(name)), reason_(std::move(reason)), userInfo_(std::move(userInfo)) {
    // A missing name or reason shows as "(null)". For example, a null name with the reason "bad"
    // gives "(null): bad".
    what_ = name_ ? name_->UTF8String() : std::string("(null)");
    what_ += ": ";
    what_ += reason_ ? reason_->UTF8String() : std::string("(null)");
}

KSException::KSException(const KSException&) = default;
KSException& KSException::operator=(const KSException&) = default;
KSException::~KSException() = default;

void KSException::raise(KSRef<KSString> name, KSRef<KSString> reason, KSRef<KSDictionary> userInfo) {
    throw KSException(std::move(name), std::move(reason), std::move(userInfo));
}

void KSException::raiseWithReason(const char* name, KSRef<KSString> reason) {
    // A null C name becomes the name "(null)", and no user information is attached.
    throw KSException(KSStr(name ? name : "(null)"), std::move(reason));
}

// Compares 16-bit units to bytes one by one, widening each byte of name. It matches only when both
// lengths are equal, so "KSGeneric" does not match "KSGenericException". Non-ASCII UTF-8 bytes are
// compared as single units, so only ASCII names compare as their text would.
bool KSException::hasName(const char* name) const {
    if (!name_ || !name) return false;
    std::u16string_view v = name_->view();
    size_t i = 0;
    for (; name[i]; ++i)
        if (i >= v.size() || v[i] != static_cast<unsigned char>(name[i])) return false;
    return i == v.size();
}
