/*
 * Finds which user owns a listening TCP socket on a port and judges whether that user may receive
 * the gateway's requests. The owner comes from the kernel's socket diagnostics for IPv4 and IPv6,
 * or, when a query fails, from /proc/net/tcp and tcp6. PVListenerIsTrusted then applies
 * PVUserIsTrusted with the shared group.
 */
#include "gateway/PVListenerOwner.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "PVF/Adaptor/PVLock.h"

namespace {

// The kernel's number for the listening TCP state. It is compared with the st column of the tables
// and used as a bit position in the diagnostics' state mask.
constexpr int kListenState = 0x0A;

// Scans one of the kernel's socket tables: "sl local rem st queues timer retransmits uid ...",
// the local address as HEXADDRESS:HEXPORT.
void listenersIn(const char* table, int port, std::vector<long>* owners) {
    FILE* file = std::fopen(table, "re");
    if (!file) return;
    char line[512];
    if (!std::fgets(line, sizeof line, file)) {  // the heading
        std::fclose(file);
        return;
    }
    while (std::fgets(line, sizeof line, file)) {
        char local[64];
        unsigned state = 0;
        long uid = -1;
        // After st, the queues, timer and retransmit columns are skipped, so the uid is the eighth
        // field. Lines that don't yield all three values are ignored.
        if (std::sscanf(line, " %*s %63s %*s %x %*s %*s %*s %ld", local, &state, &uid) != 3) continue;
        const char* colon = std::strrchr(local, ':');
        if (!colon || int(state) != kListenState) continue;
        // The port after the last colon is hexadecimal: "0100007F:1F90" gives 0x1F90 = 8080.
        if (std::strtol(colon + 1, nullptr, 16) == port) owners->push_back(uid);
    }
    std::fclose(file);
}

// The same from the kernel's socket diagnostics, which lists only listening sockets: the tables
// above also hold every connection of a busy host, thousands of lines to read per request.
// False when the interface is not available.
bool listenersFromDiagnostics(int family, int port, std::vector<long>* owners) {
    int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return false;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // NLM_F_DUMP asks for every matching socket of the family, answered across several messages
    // that end with NLMSG_DONE.
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = uint8_t(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << kListenState;
    if (::send(fd, &message, sizeof message, 0) != ssize_t(sizeof message)) {
        ::close(fd);
        return false;
    }
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size_t left = size_t(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE) {
                ::close(fd);
                return true;
            }
            if (h->nlmsg_type == NLMSG_ERROR) {
                ::close(fd);
                return false;
            }
            const auto* diagnosis = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            // The source port arrives in network byte order. Each matching socket adds its owner,
            // so several listeners give several entries.
            if (ntohs(diagnosis->id.idiag_sport) == port) owners->push_back(long(diagnosis->idiag_uid));
        }
    }
    ::close(fd);
    return false;
}

}  // namespace

long PVListeningSocketOwner(int port, uid_t preferred) {
    std::vector<long> owners;
    // The IPv6 query runs only if the IPv4 one succeeded. A failure in either discards everything
    // gathered so far, and both proc tables are scanned instead.
    if (!listenersFromDiagnostics(AF_INET, port, &owners) || !listenersFromDiagnostics(AF_INET6, port, &owners)) {
        owners.clear();
        listenersIn("/proc/net/tcp", port, &owners);
        listenersIn("/proc/net/tcp6", port, &owners);
    }
    if (owners.empty()) return -1;
    // Example: owners {33, 1000} with preferred 33 give 1000, while {33, 33} give 33, the first.
    for (long owner : owners)
        if (owner != long(preferred)) return owner;
    return owners.front();
}

bool PVUserIsTrusted(uid_t user, gid_t group) {
    if (user == ::geteuid() || user == 0) return true;
    std::vector<char> buffer(16384);
    struct passwd account;
    struct passwd* found = nullptr;
    // A failed or empty account lookup gives false, and so does a failed group lookup.
    if (::getpwuid_r(user, &account, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    if (account.pw_gid == group) return true;
    std::vector<char> groupBuffer(65536);
    struct group entry;
    struct group* groupFound = nullptr;
    if (::getgrgid_r(group, &entry, groupBuffer.data(), groupBuffer.size(), &groupFound) != 0 || !groupFound)
        return false;
    for (char** member = entry.gr_mem; member && *member; ++member)
        if (std::strcmp(*member, account.pw_name) == 0) return true;
    return false;
}

bool PVListenerIsTrusted(int port, std::string* reason) {
    // Passing the gateway's own user as preferred means that, when someone else also listens on
    // the port, that other listener is the one judged.
    const long owner = PVListeningSocketOwner(port, ::geteuid());
    // Nothing listening: the connection will be refused, which says more than this check could.
    if (owner < 0) return true;
    const gid_t group = PVSharedGroup();
    if (PVUserIsTrusted(uid_t(owner), group)) return true;
    *reason = "port " + std::to_string(port) + " belongs to user " + std::to_string(owner) +
              ", neither the gateway's user (" + std::to_string(::geteuid()) + ") nor a member of group " +
              std::to_string(group);
    return false;
}
