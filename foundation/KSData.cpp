/*
 * Builds byte blocks from memory or a whole file, and writes them back out. Reading goes through
 * KSReadFileContents, which fills a local string and hands it to the caller only on success.
 * Writing goes to a temporary file in the same directory, which is then renamed over the target.
 * Immutable blocks answer copy with themselves; a mutable block copies into a new immutable
 * KSData.
 */
#include "foundation/KSData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "foundation/KSString.h"

KS_DEFINE_CLASS(KSData)
KS_DEFINE_CLASS(KSMutableData)

KSRef<KSData> KSData::data() { return KSMake<KSData>(); }

KSRef<KSData> KSData::dataWithBytes(const void* bytes, size_t length) {
    // A null pointer or zero length gives empty data without reading the pointer.
    if (!bytes || length == 0) return KSMake<KSData>();
    return KSMake<KSData>(std::string(static_cast<const char*>(bytes), length));
}

KSRef<KSData> KSData::dataWithBytes(std::string_view bytes) { return KSMake<KSData>(std::string(bytes)); }

bool KSReadFileContents(const std::string& path, std::string& out) {
    // O_NONBLOCK keeps the open of a FIFO or device from blocking; the fstat check that follows
    // then rejects anything that is not a regular file.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    std::string bytes;
    // The size is only a capacity hint; the loop reads until end of file, so a file that grows or
    // shrinks meanwhile is still read whole.
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            // A read interrupted by a signal is retried rather than treated as failure.
            if (errno == EINTR) continue;
            close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    // out is assigned only here, so every failure path leaves it untouched.
    out = std::move(bytes);
    return true;
}

KSRef<KSData> KSData::dataWithContentsOfFile(const std::string& path) {
    std::string bytes;
    if (!KSReadFileContents(path, bytes)) return nullptr;
    return KSMake<KSData>(std::move(bytes));
}

bool KSData::isEqualToData(const KSData* other) const { return other && other->bytes_ == bytes_; }

bool KSData::writeToFile(const std::string& path) const {
    // Written to a fresh file beside the target and renamed over it, so a reader never sees
    // half a file and a failed write leaves the old contents.
    std::string tmp = path + ".XXXXXX";
    // mkstemp replaces the XXXXXX in place and creates the file with owner-only permissions.
    int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    // umask can only be read by setting it, so it is set and at once restored; the file then gets
    // 0666 minus the mask, the mode a plain create would give.
    mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    const char* p = bytes_.data();
    size_t left = bytes_.size();
    // write may accept fewer bytes than asked, so the loop advances past each partial write until
    // nothing is left.
    while (ok && left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The descriptor is always closed, and a failing close also fails the write, since buffered
    // data may not have reached the file.
    ok = (close(fd) == 0) && ok;
    if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
    // On any failure the temporary file is removed and the target keeps its old contents.
    if (!ok) unlink(tmp.c_str());
    return ok;
}

// ks_cast accepts any KSData, so immutable and mutable blocks with the same bytes are equal.
bool KSData::isEqual(const KSObject* other) const {
    if (other == this) return true;
    auto* d = ks_cast<const KSData>(other);
    return d && d->bytes_ == bytes_;
}

size_t KSData::hash() const { return std::hash<std::string_view>()(bytes_); }

// Immutable, so the copy is this same object with one more reference.
KSRef<KSObject> KSData::copy() const { return KSRef<KSObject>::retain(const_cast<KSData*>(this)); }

KSRef<KSMutableData> KSMutableData::data() { return KSMake<KSMutableData>(); }

// Snapshots the current bytes into a new immutable block, so later appends do not show in the
// copy.
KSRef<KSObject> KSMutableData::copy() const { return KSMake<KSData>(bytes_); }
