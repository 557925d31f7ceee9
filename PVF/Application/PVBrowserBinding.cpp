/*
 * Carries a browser's secret between cookie and conversation. Static helpers build the cookie
 * name, pull a well-formed secret out of a request's cookie header, draw fresh secrets from
 * libsodium and write the set-cookie value. An instance keeps a table from state ID to the secret
 * that started it: admits checks a secret against it, and bind adds entries and now and then drops
 * those whose conversations the store no longer holds.
 */
#include "PVF/Application/PVBrowserBinding.h"

#include <algorithm>
#include <iterator>
#include <sodium.h>

#include "PVF/Element/PVRequest.h"
#include "foundation/Foundation.h"

namespace {

// A cookie name is a token: printable ASCII other than space and the separators.
bool allowedInCookieName(unsigned char c) {
    // Control characters, space, DEL and every byte above ASCII are refused.
    if (c <= 0x20 || c >= 0x7F) return false;
    static constexpr std::string_view separators = "()<>@,;:\\\"/[]?={}";
    return separators.find(static_cast<char>(c)) == std::string_view::npos;
}

bool isSecret(std::string_view text) {
    // Exactly 32 lower-case hex digits, the form freshSecret writes; upper-case digits are
    // refused.
    if (text.size() != PVBrowserBinding::secretLength) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string PVBrowserBinding::cookieName(std::string_view applicationName) {
    std::string name = "Plover-";
    // Bytes are judged one at a time, so "My App" becomes "Plover-My_App" and a multi-byte UTF-8
    // character becomes several underscores.
    for (unsigned char c : applicationName) name += allowedInCookieName(c) ? static_cast<char>(c) : '_';
    return name;
}

std::string PVBrowserBinding::secretOfRequest(const PVRequest* request, const std::string& name) {
    KSString* header = request ? request->headerForKey("cookie") : nullptr;
    if (!header) return std::string();
    const std::string text = header->UTF8String();
    std::string_view rest = text;
    // A browser may send a cookie of the same name for several paths; the first good one wins.
    while (!rest.empty()) {
        size_t end = rest.find(';');
        std::string_view pair = trimmed(rest.substr(0, end));
        // A last pair with no ';' after it ends the loop by leaving nothing to read.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        size_t equals = pair.find('=');
        // Pairs without '=' and cookies of other names are skipped; the name is compared after
        // trimming.
        if (equals == std::string_view::npos || trimmed(pair.substr(0, equals)) != name) continue;
        std::string_view value = trimmed(pair.substr(equals + 1));
        // A cookie of the right name with a malformed value does not end the search; a later one
        // may still be good.
        if (isSecret(value)) return std::string(value);
    }
    return std::string();
}

std::string PVBrowserBinding::freshSecret() {
    if (sodium_init() < 0) KSException::raise(KSGenericException, "Browser binding: libsodium cannot start.");
    // 16 random bytes, written two hex digits each, give the 32 digits.
    unsigned char bytes[secretLength / 2];
    randombytes_buf(bytes, sizeof bytes);
    std::string secret(secretLength, '\0');
    // The size given counts the terminating NUL sodium_bin2hex writes, which lands on the string's
    // own terminator.
    sodium_bin2hex(secret.data(), secret.size() + 1, bytes, sizeof bytes);
    sodium_memzero(bytes, sizeof bytes);
    return secret;
}

std::string PVBrowserBinding::cookieValue(const std::string& name, const std::string& secret, const std::string& path,
                                          bool secure) {
    // No Expires or Max-Age, so the browser drops the cookie when its session ends.
    std::string value = name + "=" + secret + "; Path=" + path + "; HttpOnly; SameSite=Lax";
    if (secure) value += "; Secure";
    return value;
}

bool PVBrowserBinding::admits(const std::string& storeID, const std::string& secret) const {
    auto found = secrets_.find(storeID);
    // Both lengths are checked first because sodium_memcmp compares a fixed count of bytes.
    if (found == secrets_.end() || found->second.size() != secretLength || secret.size() != secretLength)
        return false;
    // sodium_memcmp takes the same time however many leading characters match.
    return sodium_memcmp(found->second.data(), secret.data(), secretLength) == 0;
}

void PVBrowserBinding::bind(const std::string& storeID, const std::string& secret,
                            const std::function<bool(const std::string&)>& held) {
    secrets_[storeID] = secret;
    // A sweep runs only once the table reaches sweepAt_ entries.
    if (secrets_.size() < sweepAt_) return;
    for (auto it = secrets_.begin(); it != secrets_.end();)
        it = held(it->first) ? std::next(it) : secrets_.erase(it);
    // The next sweep waits for twice the survivors, but never fewer than 1024: 1024 entries with
    // 300 held sets 1024, with 800 held sets 1600.
    sweepAt_ = std::max(minimumSweepSize, 2 * secrets_.size());
}
