/*
 * Declares the exception type that carries failures through the library: a std::exception holding
 * references to a name, a reason and user information, with a cached UTF-8 what() string. The
 * variadic raise turns a printf-style format and its arguments into the reason through
 * KSString::format and hands it to raiseWithReason. The reference overload throws the three parts
 * as given. Names are plain C strings such as KSInvalidArgumentException, and hasName compares
 * them against the stored name.
 */
#pragma once
// Failures: a C++ exception carrying the system's name, reason and user information.

#include <exception>
#include <string>

#include "foundation/KSFormat.h"
#include "foundation/KSRef.h"

class KSString;
class KSDictionary;

extern const char* const KSInvalidArgumentException;
extern const char* const KSGenericException;
extern const char* const KSInternalInconsistencyException;
extern const char* const KSParseErrorException;
extern const char* const KSPortNameRegistrationError;

class KSException : public std::exception {
public:
    KSException(KSRef<KSString> name, KSRef<KSString> reason, KSRef<KSDictionary> userInfo = nullptr);
    KSException(const KSException&);
    KSException& operator=(const KSException&);
    ~KSException() override;

    template <class... A>
    [[noreturn]] static void raise(const char* name, const char* fmt, const A&... args);
    [[noreturn]] static void raise(KSRef<KSString> name, KSRef<KSString> reason, KSRef<KSDictionary> userInfo = nullptr);
    // Out of line so that callers need not see KSDictionary.
    [[noreturn]] static void raiseWithReason(const char* name, KSRef<KSString> reason);

    const KSRef<KSString>& name() const { return name_; }
    const KSRef<KSString>& reason() const { return reason_; }
    const KSRef<KSDictionary>& userInfo() const { return userInfo_; }
    bool hasName(const char* name) const;
    // UTF-8 "name: reason", kept for std::exception consumers (gtest, terminate handlers).
    const char* what() const noexcept override { return what_.c_str(); }

private:
    KSRef<KSString> name_;
    KSRef<KSString> reason_;
    KSRef<KSDictionary> userInfo_;
    // Built once by the constructor from name_ and reason_. The defaulted copy and assignment
    // carry it along with the references.
    std::string what_;
};

#include "foundation/KSString.h"

// KSString.h is included after the class, so this body can call KSString::format while the class
// itself needs only the forward declaration.
template <class... A>
[[noreturn]] void KSException::raise(const char* name, const char* fmt, const A&... args) {
    raiseWithReason(name, KSString::format(fmt, args...));
}
