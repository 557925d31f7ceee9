#pragma once
// Ties each conversation to the browser that started it. A state ID travels in every URL a page
// writes, so it leaks wherever URLs go (a shared link, a proxy's log, a Referer); on its own it
// would hand the conversation to whoever holds it. Each browser therefore gets a secret in a
// cookie the first time it starts a conversation, and the instance remembers, per
// conversation, the secret of the browser that started it: a request naming the conversation
// without that secret does not reach it. A browser keeps one secret for all its conversations,
// so its tabs all work; an application renews it after a login, so a secret known before the
// login opens nothing after it.
//
// The secret is 128 bits from the system's cryptographic source, written as 32 lower-case hex
// digits. It is never logged.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

class PVRequest;

class PVBrowserBinding {
public:
    static constexpr size_t secretLength = 32;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }

    // "Plover-" and the application name, each character a cookie name may not hold made "_".
    static std::string cookieName(std::string_view applicationName);
    // The well-formed secret the request's cookie `name` carries, or "" when it carries none.
    static std::string secretOfRequest(const PVRequest* request, const std::string& name);
    static std::string freshSecret();
    // The set-cookie value: a cookie for the session only (no expiry), for the URLs under
    // `path`, out of reach of page scripts, and not sent with another site's form posts.
    static std::string cookieValue(const std::string& name, const std::string& secret, const std::string& path,
                                   bool secure);

    // Whether the conversation is bound to `secret`; false when it is bound to no secret.
    bool admits(const std::string& storeID, const std::string& secret) const;
    bool isBound(const std::string& storeID) const { return secrets_.count(storeID) != 0; }
    // Binds the conversation to `secret`. The bindings of conversations the store no longer
    // holds (`held` answers false) are dropped whenever the table has doubled since the last
    // such sweep, so it never grows much past the number of conversations the store holds.
    void bind(const std::string& storeID, const std::string& secret,
              const std::function<bool(const std::string&)>& held);
    void forget(const std::string& storeID) { secrets_.erase(storeID); }
    size_t count() const { return secrets_.size(); }

private:
    static constexpr size_t minimumSweepSize = 1024;
    bool enabled_ = true;
    std::unordered_map<std::string, std::string> secrets_;
    size_t sweepAt_ = minimumSweepSize;
};
