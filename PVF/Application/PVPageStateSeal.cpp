/*
 * Seals page state with libsodium's XChaCha20-Poly1305 authenticated encryption under a
 * per-application key kept in a file. A seal either holds a key given directly or a key path,
 * whose file is read lazily by ensureKey on the first seal or open, or early by loadKeyIfPresent;
 * a missing file is created. sealData puts an 8-byte sealing time before the plain data and
 * encrypts it under a random nonce. The associated data binds the version, application name, page
 * name and optional browser secret. openData reverses this and returns null on any mismatch,
 * failed authentication or excess age.
 */
#include "PVF/Application/PVPageStateSeal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PVF/Adaptor/PVPaths.h"

KS_DEFINE_CLASS(PVPageStateSeal)

namespace {
constexpr size_t nonceLength = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t tagLength = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// The sealing time travels inside the ciphertext as a fixed 8-byte little-endian prefix of the
// plain data.
constexpr size_t timeLength = 8;
// Keeps key_ exactly the size libsodium's AEAD calls read from key_.data().
static_assert(PVPageStateSeal::keyLength == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

// Every key-file failure goes through here, so each message names the file.
[[noreturn]] void raiseForFile(const std::string& path, const char* what) {
    KSException::raise(KSGenericException, "Page state key file '%s' %s.", path.c_str(), what);
}

[[noreturn]] void raiseForFileErrno(const std::string& path, const char* what, int error) {
    std::string text = std::string(what) + ": " + strerror(error);
    raiseForFile(path, text.c_str());
}

// Writes a 4-byte little-endian length before the bytes, e.g. "ab" becomes 02 00 00 00 'a' 'b', so
// ("ab","c") and ("a","bc") give different associated data.
void appendLengthAndText(std::string& out, const std::string& bytes) {
    uint32_t n = static_cast<uint32_t>(bytes.size());
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
    out += bytes;
}

// Makes the missing directories of `dir` (mode 0700: only the instances' user needs them).
bool makeDirectories(const std::string& dir) {
    // An empty directory means the key path has no slash: the current directory, which needs
    // nothing made.
    if (dir.empty()) return true;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = dir.rfind('/');
    // Parents are made first; slash > 0 stops the recursion at the root, e.g. "/a/b" recurses to
    // "/a" and stops there.
    if (slash != std::string::npos && slash > 0 && !makeDirectories(dir.substr(0, slash))) return false;
    // EEXIST counts as success because another instance may make the same directory at the same
    // moment.
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}
}  // namespace

// 1 version byte + 24 nonce + 16 tag + 8 time = 49.
const size_t PVPageStateSeal::overhead = 1 + nonceLength + tagLength + timeLength;

PVPageStateSeal::PVPageStateSeal() {
    // sodium_init must succeed before randombytes or the AEAD calls; it returns a non-negative
    // value when already initialised, so every seal may call it.
    if (sodium_init() < 0) KSException::raise(KSGenericException, "Page state sealing: libsodium cannot start.");
}

// Wipes the key so it does not linger in freed memory.
PVPageStateSeal::~PVPageStateSeal() { sodium_memzero(key_.data(), key_.size()); }

KSRef<PVPageStateSeal> PVPageStateSeal::sealWithKeyPath(const std::string& path) {
    // haveKey_ stays false; the file is first touched by loadKeyIfPresent or ensureKey.
    auto seal = KSMake<PVPageStateSeal>();
    seal->keyPath_ = path;
    return seal;
}

KSRef<PVPageStateSeal> PVPageStateSeal::sealWithKey(const std::array<unsigned char, keyLength>& key) {
    auto seal = KSMake<PVPageStateSeal>();
    seal->key_ = key;
    seal->haveKey_ = true;
    return seal;
}

std::string PVPageStateSeal::defaultKeyPathForApplication(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        KSException::raise(KSInvalidArgumentException, "No page state key file for the application name '%s'.",
                           name.c_str());
    return std::string(PVPageStateKeyDirectory) + "/" + keyFileNameForApplication(name);
}

std::string PVPageStateSeal::keyFileNameForApplication(const std::string& name) {
    static constexpr char suffix[] = ".key";
    constexpr size_t suffixLength = sizeof suffix - 1;
    // Short names keep the plain form, e.g. "shop" gives "shop.key".
    if (name.size() + suffixLength <= NAME_MAX) return name + suffix;
    // Too long for a file name: a readable beginning and a digest of the whole name, so two
    // names that share their beginning still get files of their own. The result is shorter than
    // NAME_MAX, and a short name can only produce the same text by finding a preimage of the digest.
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(name.data()), name.size(),
                       nullptr, 0);
    // Only reached when the name exceeds NAME_MAX - 4 bytes; the result is at most 200 + 1 + 32 +
    // 4 = 237 bytes.
    size_t keep = 200;
    // Never split a UTF-8 sequence: back up over continuation bytes.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    static constexpr char hex[] = "0123456789abcdef";
    std::string file = name.substr(0, keep) + "-";
    // Each of the 16 digest bytes becomes two lowercase hex digits, 32 in all.
    for (unsigned char byte : digest) {
        file += hex[byte >> 4];
        file += hex[byte & 0xF];
    }
    return file + suffix;
}

bool PVPageStateSeal::readKeyFile() {
    // The file itself, never what a link planted in its place points to.
    int fd = open(keyPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // A missing file is the one case that is not an error: ensureKey then creates it.
        if (errno == ENOENT) return false;
        // O_NOFOLLOW makes open fail with ELOOP when the last path component is a symbolic link.
        if (errno == ELOOP) raiseForFile(keyPath_, "is a symbolic link (the key file must be the file itself)");
        raiseForFileErrno(keyPath_, "cannot be read", errno);
    }
    struct stat st;
    // fstat on the open descriptor checks the very file that will be read, not whatever the path
    // names a moment later.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        raiseForFile(keyPath_, "cannot be read: it is not a regular file");
    }
    if (st.st_size != static_cast<off_t>(keyLength)) {
        close(fd);
        std::string what = "has " + std::to_string(st.st_size) + " bytes instead of " + std::to_string(keyLength) +
                           " (it is left as it is)";
        raiseForFile(keyPath_, what.c_str());
    }
    // Whoever else may write the key can forge page state; whoever else may read it can read
    // and forge it.
    if (st.st_uid != geteuid()) {
        close(fd);
        std::string what = "is owned by user " + std::to_string(st.st_uid) + ", not by the instance's user " +
                           std::to_string(geteuid()) + " (it is left as it is)";
        raiseForFile(keyPath_, what.c_str());
    }
    // 077 selects the group and other bits, e.g. mode 0640 gives 040 and is refused, with "0640"
    // in the message.
    if ((st.st_mode & 077) != 0) {
        close(fd);
        char mode[8];
        snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        std::string what = std::string("has mode ") + mode +
                           ": group or others may use it; it must be 0600 (it is left as it is)";
        raiseForFile(keyPath_, what.c_str());
    }
    size_t done = 0;
    // Loops over short reads and retries on EINTR; end of file before 32 bytes is reported as EIO.
    while (done < keyLength) {
        ssize_t n = read(fd, key_.data() + done, keyLength - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = n < 0 ? errno : EIO;
            close(fd);
            raiseForFileErrno(keyPath_, "cannot be read", error);
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    // A file of zeros is a placeholder, not a key: anyone could seal with it.
    if (sodium_is_zero(key_.data(), key_.size())) raiseForFile(keyPath_, "holds no key, only zeros (it is left as it is)");
    // Set only after every check passed, so a raise leaves the seal keyless and the next call
    // reads the file again.
    haveKey_ = true;
    return true;
}

void PVPageStateSeal::loadKeyIfPresent() {
    // Never creates a file; does nothing for a seal given its key or already loaded.
    if (!haveKey_ && !keyPath_.empty()) readKeyFile();
}

// Written whole under a temporary name and linked into place, so that instances starting
// together never see half a key, and the first one to link wins while the others read its key.
void PVPageStateSeal::createKeyFile() {
    size_t slash = keyPath_.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : keyPath_.substr(0, slash);
    if (!makeDirectories(dir)) raiseForFileErrno(keyPath_, "cannot be made: no directory for it", errno);
    // The temporary's name does not grow with the key's, so a key file whose name just fits can
    // still be made.
    std::string temporary = keyPath_.substr(0, slash == std::string::npos ? 0 : slash + 1) + ".key-XXXXXX";
    // mkstemp fills in the XXXXXX and creates the file exclusively; it sits in the key's directory
    // so link can give it the final name.
    int fd = mkstemp(temporary.data());
    if (fd < 0) raiseForFileErrno(keyPath_, "cannot be made", errno);
    std::array<unsigned char, keyLength> fresh;
    randombytes_buf(fresh.data(), fresh.size());
    // The mode is narrowed before the key is written, and fsync runs before linking, so the final
    // name never points at an unsynced key; short-circuiting leaves errno from the step that
    // failed.
    bool written = fchmod(fd, 0600) == 0 && write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) &&
                   fsync(fd) == 0;
    int error = errno;
    // The fresh key is wiped here; ensureKey reads it back from the file.
    sodium_memzero(fresh.data(), fresh.size());
    close(fd);
    if (!written) {
        unlink(temporary.c_str());
        raiseForFileErrno(keyPath_, "cannot be made", error);
    }
    // link fails with EEXIST when another instance linked first; its key is then kept, and the
    // temporary name is removed either way.
    int linked = link(temporary.c_str(), keyPath_.c_str());
    error = errno;
    unlink(temporary.c_str());
    if (linked != 0 && error != EEXIST) raiseForFileErrno(keyPath_, "cannot be made", error);
}

void PVPageStateSeal::ensureKey() {
    if (haveKey_) return;
    if (keyPath_.empty()) KSException::raise(KSGenericException, "Page state sealing has no key file.");
    if (readKeyFile()) return;
    createKeyFile();
    // The second read finds this instance's key or the one that won the link.
    if (!readKeyFile()) raiseForFile(keyPath_, "cannot be made");
}

std::string PVPageStateSeal::associatedData(const KSString* applicationName, const KSString* pageName,
                                            const std::string& browserSecret) {
    // Starting with the version byte makes a change of format change the associated data too.
    std::string ad(1, static_cast<char>(formatVersion));
    appendLengthAndText(ad, applicationName ? applicationName->UTF8String() : std::string());
    appendLengthAndText(ad, pageName ? pageName->UTF8String() : std::string());
    // Without a secret (binding off) the data is the two names alone: such pages open for any browser.
    if (!browserSecret.empty()) appendLengthAndText(ad, browserSecret);
    return ad;
}

KSRef<KSData> PVPageStateSeal::sealData(const KSData* plain, const KSString* applicationName,
                                        const KSString* pageName, std::time_t now,
                                        const std::string& browserSecret) {
    ensureKey();
    std::string m(timeLength, '\0');
    // Going through int64_t keeps times before 1970 intact as two's complement.
    auto sealedAt = static_cast<uint64_t>(static_cast<int64_t>(now));
    for (size_t i = 0; i < timeLength; ++i) m[i] = static_cast<char>((sealedAt >> (8 * i)) & 0xFF);
    if (plain) m += plain->view();
    std::string ad = associatedData(applicationName, pageName, browserSecret);
    // The time is already in m, so out is 1 + 24 + 16 + m.size(); 10 plain bytes give m of 18 and
    // out of 59, i.e. 10 + 49.
    std::string out(overhead - timeLength + m.size(), '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    bytes[0] = formatVersion;
    unsigned char* nonce = bytes + 1;
    // A fresh random 24-byte nonce per sealing, so the same state never encrypts alike twice.
    randombytes_buf(nonce, nonceLength);
    unsigned long long length = 0;
    // Ciphertext and tag go right after the nonce; length comes back as m.size() + 16.
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + nonceLength, &length,
                                               reinterpret_cast<const unsigned char*>(m.data()), m.size(),
                                               reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr,
                                               nonce, key_.data());
    out.resize(1 + nonceLength + static_cast<size_t>(length));
    return KSMake<KSData>(std::move(out));
}

KSRef<KSData> PVPageStateSeal::openData(const KSData* sealed, const KSString* applicationName,
                                        const KSString* pageName, int64_t lifetime, std::time_t now,
                                        const std::string& browserSecret) {
    // Short or wrong-version input is refused before ensureKey, so it never causes a key file to
    // be made; the length check keeps cipherLength at 24 or more.
    if (!sealed || sealed->length() < overhead) return nullptr;
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed->bytes());
    if (bytes[0] != formatVersion) return nullptr;
    ensureKey();
    std::string ad = associatedData(applicationName, pageName, browserSecret);
    const unsigned char* nonce = bytes + 1;
    const unsigned char* cipher = nonce + nonceLength;
    size_t cipherLength = sealed->length() - 1 - nonceLength;
    std::string out(cipherLength - tagLength, '\0');
    unsigned long long length = 0;
    // Decryption checks the tag against the associated data, so an edited byte, another key, or
    // other names or secret all yield null.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()), &length, nullptr,
                                                   cipher, cipherLength,
                                                   reinterpret_cast<const unsigned char*>(ad.data()), ad.size(),
                                                   nonce, key_.data()) != 0)
        return nullptr;
    if (length < timeLength) return nullptr;
    uint64_t sealedAt = 0;
    for (size_t i = 0; i < timeLength; ++i) sealedAt |= static_cast<uint64_t>(static_cast<unsigned char>(out[i])) << (8 * i);
    // A time so far off that the age does not fit is no time this seal wrote.
    int64_t age = 0;
    // age = now - sealedAt, e.g. 1000 - 400 = 600, which passes the default 86400; an age that
    // overflows int64_t is refused.
    if (__builtin_sub_overflow(static_cast<int64_t>(now), static_cast<int64_t>(sealedAt), &age) || age > lifetime)
        return nullptr;
    out.resize(static_cast<size_t>(length));
    // substr drops the 8-byte time, leaving only the plain data.
    return KSMake<KSData>(out.substr(timeLength));
}

void PVPageStateSeal::registerClass(KSClassBuilder<PVPageStateSeal>& c) {
    // Registered forms take three arguments; the time, lifetime and browser secret take their
    // defaults: the current time, defaultLifetime and no secret.
    c.method("sealData:applicationName:pageName:",
             +[](PVPageStateSeal* self, const KSData* plain, const KSString* application, const KSString* page) {
                 return self->sealData(plain, application, page);
             });
    c.method("openData:applicationName:pageName:",
             +[](PVPageStateSeal* self, const KSData* sealed, const KSString* application, const KSString* page) {
                 return self->openData(sealed, application, page);
             });
}
