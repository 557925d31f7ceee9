/*
 * Checks PVGetSocketFromPortInTMPConfig, which turns an application name into a connected socket
 * by scanning registry records. Each test writes a registry file of raw PVRegistryRecord structs
 * and points the records at fake instances, full listeners or closed ports. It then checks the
 * status, the returned socket and what the lookup wrote back into the file. Each Registry keeps
 * one PVRegistryMemory across its lookups, so successive lookups share what was read; the change
 * test relies on that.
 */
#include "gateway/PVServerTmpConfig.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "PVF/Adaptor/PVRegistry.h"
#include "tests/gateway/PVGatewayTestSupport.h"

namespace {

// The fake instance's listener is closed when `gone` is destroyed on return, so the port it had
// stops accepting connections.
int deadPort() {
    PVFakeInstance gone;
    return gone.port();
}

// A registry file of its own for each test, at a path of its own, looked up as a long-running
// gateway does, remembering what it read.
class Registry {
public:
    // Records are written as raw struct bytes, one after another, the layout PVRegistryReadRecord
    // reads back.
    explicit Registry(const std::vector<PVRegistryRecord>& records) {
        FILE* f = std::fopen(path().c_str(), "w");
        for (const auto& r : records) std::fwrite(&r, sizeof r, 1, f);
        std::fclose(f);
    }
    std::string path() const { return directory_.path() + "/registry"; }
    // Writes the records over the file's own bytes: the same file, of the same size.
    void rewrite(const std::vector<PVRegistryRecord>& records) const {
        // Opening with r+ overwrites in place without truncating. The file keeps its size, and
        // only its bytes and modification stamp change, so a size check alone cannot reveal the
        // change.
        FILE* f = std::fopen(path().c_str(), "r+");
        for (const auto& r : records) std::fwrite(&r, sizeof r, 1, f);
        std::fclose(f);
    }
    std::vector<PVRegistryRecord> contents() const {
        std::vector<PVRegistryRecord> all;
        FILE* f = std::fopen(path().c_str(), "r");
        PVRegistryRecord r;
        while (PVRegistryReadRecord(f, &r)) all.push_back(r);
        std::fclose(f);
        return all;
    }
    // A wantedPid of -1 accepts a record of any process. The timeout is passed through unchanged,
    // and the busy test lowers it to 1.
    int lookup(const char* name, const char* host, int wantedPid, int* status, int timeout = 5) const {
        return PVGetSocketFromPortInTMPConfig(&memory_, path().c_str(), name, host, wantedPid, status, timeout);
    }

private:
    PVTempDirectory directory_;
    // Mutable, so the const lookup can hand it over as a non-const pointer.
    mutable PVRegistryMemory memory_;
};

// The remote port of a connection tells which fake instance a lookup reached.
int peerPort(int socket) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return -1;
    return ntohs(peer.sin_port);
}

// Forks a child that exits at once and reaps it, giving a pid whose process has ended.
pid_t endedProcess() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

}  // namespace

TEST(PVGetSocketFromPortInTMPConfig, SkipsDeadRecordsAndFindsTheLiveOne) {
    PVFakeInstance live;
    // The Blog record has another name, and the first Shop record is already marked dead with -1
    // -1, so only the third record connects.
    Registry registry({PVRegistryMakeRecord("Blog", live.port(), 5), PVRegistryMakeRecord("Shop", -1, -1),
                       PVRegistryMakeRecord("Shop", live.port(), 77)});
    // Status starts at 9, a value none of the checks expects, so each check shows the lookup set
    // it.
    int status = 9;
    int socket = registry.lookup("Shop", "localhost", -1, &status);
    EXPECT_EQ(status, PVRegistryLookupConnected);
    EXPECT_GT(socket, 0);
    ::close(socket);
}

TEST(PVGetSocketFromPortInTMPConfig, RefusedRecordIsMarkedDeadAndTheScanStops) {
    PVFakeInstance live;
    const int stale = deadPort();
    // The stale record carries this process's pid, so a refused connection alone, not a missing
    // process, must mark it dead.
    Registry registry({PVRegistryMakeRecord("Shop", stale, int(::getpid())), PVRegistryMakeRecord("Shop", live.port(), 77)});
    int status = 9;
    // The lookup returns 0 and stops at the refused record without trying the live one after it.
    EXPECT_EQ(registry.lookup("Shop", "localhost", -1, &status), 0);
    EXPECT_EQ(status, PVRegistryLookupNotFound);
    auto records = registry.contents();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(PVRegistryRecordName(records[0]), "Shop") << "the name stays";
    // Port and pid become -1 in place, the same marking the first test's dead record has.
    EXPECT_EQ(records[0].port, -1);
    EXPECT_EQ(records[0].pid, -1);
    EXPECT_EQ(records[1].port, live.port()) << "later records are untouched";
    // The next lookup passes the dead record and finds the live one.
    int socket = registry.lookup("Shop", "localhost", -1, &status);
    EXPECT_EQ(status, PVRegistryLookupConnected);
    ::close(socket);
}

// A connection that times out says only that the instance is busy: its record, and with it
// its conversations, stay reachable, unless its process is gone.
TEST(PVGetSocketFromPortInTMPConfig, UnansweredRecordIsKeptWhileItsProcessLives) {
    // The full accept queue leaves the connection attempt unanswered until the timeout runs out.
    PVFullListener busy;
    const PVRegistryRecord alive = PVRegistryMakeRecord("Shop", busy.port(), int(::getpid()));
    Registry registry({alive});
    int status = 9;
    EXPECT_EQ(registry.lookup("Shop", "localhost", -1, &status, 1), 0);
    // The result is busy rather than not found. The record keeps its port and pid because its
    // process, this test, still runs.
    EXPECT_EQ(status, PVRegistryLookupBusy);
    ASSERT_EQ(registry.contents().size(), 1u);
    EXPECT_EQ(registry.contents()[0].port, busy.port());
    EXPECT_EQ(registry.contents()[0].pid, int(::getpid()));

    // The same unanswered port, paired with a pid whose process has ended, gets its record marked
    // dead.
    Registry orphaned({PVRegistryMakeRecord("Shop", busy.port(), int(endedProcess()))});
    EXPECT_EQ(orphaned.lookup("Shop", "localhost", -1, &status, 1), 0);
    EXPECT_EQ(status, PVRegistryLookupNotFound);
    EXPECT_EQ(orphaned.contents()[0].port, -1);
    EXPECT_EQ(orphaned.contents()[0].pid, -1);
}

TEST(PVGetSocketFromPortInTMPConfig, WantedProcessOnly) {
    PVFakeInstance live;
    Registry registry({PVRegistryMakeRecord("Shop", live.port(), 66), PVRegistryMakeRecord("Shop", live.port(), 77)});
    int status = 9;
    // No record carries pid 55. With 77, the second record is chosen even though the first has the
    // same live port.
    EXPECT_EQ(registry.lookup("Shop", "localhost", 55, &status), 0);
    EXPECT_EQ(status, PVRegistryLookupNotFound);
    int socket = registry.lookup("Shop", "localhost", 77, &status);
    EXPECT_EQ(status, PVRegistryLookupConnected);
    ::close(socket);
    // The lookup only connects, and since nothing is sent, the fake instance records no request.
    EXPECT_EQ(live.requests().size(), 0u);
}

TEST(PVGetSocketFromPortInTMPConfig, UnresolvedHostFallsBackToLocalhost) {
    PVFakeInstance live;
    Registry registry({PVRegistryMakeRecord("Shop", live.port(), 66)});
    int status = 9;
    // Names under .invalid never resolve, so the connection can only come from the fallback to
    // localhost.
    int socket = registry.lookup("Shop", "no-such-host.invalid", -1, &status);
    EXPECT_EQ(status, PVRegistryLookupConnected);
    ::close(socket);
}

TEST(PVGetSocketFromPortInTMPConfig, ThisMachinesOwnNameInAnyCaseReachesTheInstance) {
    char local[256] = {0};
    // The buffer is zeroed and gethostname gets one byte less, so the name always ends with a
    // null.
    ASSERT_EQ(::gethostname(local, sizeof local - 1), 0);
    std::string shouted(local);
    for (char& c : shouted) c = char(std::toupper((unsigned char)c));
    PVFakeInstance live;
    Registry registry({PVRegistryMakeRecord("Shop", live.port(), 66)});
    // The machine's name as given, in capitals, and a mixed-case localhost must all reach the
    // loopback instance.
    for (const std::string& name : {std::string(local), shouted, std::string("LocalHost")}) {
        SCOPED_TRACE(name);
        int status = 9;
        int socket = registry.lookup("Shop", name.c_str(), -1, &status);
        EXPECT_EQ(status, PVRegistryLookupConnected);
        EXPECT_GT(socket, 0);
        ::close(socket);
    }
}

// What was read of the registry is kept while the file stays as it was; every change must
// still reach the next lookup, whether it comes at once, within one tick of the clock that
// stamps file changes, or long after the last one.
TEST(PVGetSocketFromPortInTMPConfig, EveryChangeOfTheRegistryIsSeenByTheNextLookup) {
    PVFakeInstance first, second, third;
    Registry registry({PVRegistryMakeRecord("Shop", first.port(), 66)});
    auto reached = [&] {
        int status = 9;
        int socket = registry.lookup("Shop", "localhost", -1, &status);
        EXPECT_EQ(status, PVRegistryLookupConnected);
        int port = peerPort(socket);
        ::close(socket);
        return port;
    };
    EXPECT_EQ(reached(), first.port());
    // The rewrite keeps the file's size, and it comes right after the previous reading, so only
    // the changed contents and stamp can reveal it.
    registry.rewrite({PVRegistryMakeRecord("Shop", second.port(), 66)});
    EXPECT_EQ(reached(), second.port()) << "changed at once";
    // Until the last change is certainly older than a reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    // These two lookups find the file unchanged after the wait. The next rewrite then comes long
    // after the last change and must still be seen.
    EXPECT_EQ(reached(), second.port());
    EXPECT_EQ(reached(), second.port());
    registry.rewrite({PVRegistryMakeRecord("Shop", third.port(), 66)});
    EXPECT_EQ(reached(), third.port()) << "changed long after the last change";
}

TEST(PVGetSocketFromPortInTMPConfig, NotFound) {
    // Shopping and Sho do not match Shop, so names must match exactly, not by prefix. A file with
    // no records gives the same answer.
    Registry registry({PVRegistryMakeRecord("Shopping", 1, 1), PVRegistryMakeRecord("Sho", 1, 1)});
    int status = 9;
    EXPECT_EQ(registry.lookup("Shop", "localhost", -1, &status), 0);
    EXPECT_EQ(status, PVRegistryLookupNotFound);
    Registry empty({});
    EXPECT_EQ(empty.lookup("Shop", "localhost", -1, &status), 0);
    EXPECT_EQ(status, PVRegistryLookupNotFound);
}
