#pragma once
// Seals the state a page carries in its hidden fields, so that what comes back from a browser
// is exactly what this application wrote for that page: authenticated encryption
// (XChaCha20-Poly1305 with a fresh random nonce per sealing), with the application name, the
// page name and the secret of the browser the page was written for (PVBrowserBinding.h) as
// associated data, so that state from one page, application or browser cannot be replayed into
// another, and nobody can read or edit the archived values on the way.
//
// Sealed form: version byte (2), 24-byte nonce, ciphertext with its 16-byte tag. What is
// encrypted is the time of sealing (seconds since 1970, 8 bytes, least significant first)
// followed by the plain data, so that the age of state a browser brings back is as
// trustworthy as the state itself: 49 bytes more than the plain data in all.
//
// The key: 32 random bytes in a key file, one per application, shared by every instance of it
// (on several machines, copy the file or point -k at a shared one). A missing file is made on
// first use with mode 0600; a file that exists but cannot be read, has the wrong size, is a
// symbolic link, belongs to another user than the instance's, lets group or others use it, or
// holds only zeros is never used nor replaced (the running instances and the pages already
// served depend on it): the instance refuses to start, or the request fails, with a message
// naming the file and what is wrong with it.

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "foundation/Foundation.h"

class PVPageStateSeal : public KSObject {
    KS_DECLARE_CLASS(PVPageStateSeal, KSObject)
public:
    static constexpr size_t keyLength = 32;
    static constexpr unsigned char formatVersion = 2;
    // How long sealed state stays good unless the application says otherwise, in seconds.
    static constexpr int64_t defaultLifetime = 86400;
    // Bytes a sealed form has beyond the plain data.
    static const size_t overhead;

    PVPageStateSeal();
    ~PVPageStateSeal() override;

    // A seal whose key lives in `path`; nothing is read yet.
    static KSRef<PVPageStateSeal> sealWithKeyPath(const std::string& path);
    // A seal with the given key (tests, benchmarks); never touches a file.
    static KSRef<PVPageStateSeal> sealWithKey(const std::array<unsigned char, keyLength>& key);
    // The default key file of an application: PVPageStateKeyDirectory/<name>.key. A name that
    // could leave that directory (empty, ".", "..", or holding "/") raises
    // KSInvalidArgumentException.
    static std::string defaultKeyPathForApplication(const std::string& applicationName);
    // The key file's name in that directory: "<name>.key" whenever that fits a file name (so
    // keys made before stay valid); for a longer name, its first 200 bytes, "-" and 32 hex digits
    // of a BLAKE2b digest of the whole name, then ".key" -- always a valid file name, and
    // distinct for distinct names.
    static std::string keyFileNameForApplication(const std::string& applicationName);

    const std::string& keyPath() const { return keyPath_; }
    // Start-up check: reads the key file when it exists. One that is unusable (above) raises
    // KSGenericException with a message naming the file.
    void loadKeyIfPresent();

    // The sealed form of `plain`. Makes the key file on first use when it is missing; raises
    // KSGenericException when no key can be had.
    // `now` is the time of sealing the form records; `browserSecret` the browser's the page is
    // for ("" for none: binding off).
    KSRef<KSData> sealData(const KSData* plain, const KSString* applicationName, const KSString* pageName,
                           std::time_t now = std::time(nullptr), const std::string& browserSecret = {});
    // The plain data, or none when `sealed` was not made by this key for this application and
    // page and browser secret (edited, cut short, from another page, application, browser or
    // key, or an unknown version), or was sealed more than `lifetime` seconds before `now`.
    KSRef<KSData> openData(const KSData* sealed, const KSString* applicationName, const KSString* pageName,
                           int64_t lifetime = defaultLifetime, std::time_t now = std::time(nullptr),
                           const std::string& browserSecret = {});

    static void registerClass(KSClassBuilder<PVPageStateSeal>& c);

private:
    std::string keyPath_;
    std::array<unsigned char, keyLength> key_{};
    bool haveKey_ = false;

    // Reads the key file into key_; false when it does not exist. Raises when it exists but
    // is unusable.
    bool readKeyFile();
    // Reads the key, making the file first when it is missing.
    void ensureKey();
    void createKeyFile();
    static std::string associatedData(const KSString* applicationName, const KSString* pageName,
                                      const std::string& browserSecret);
};
