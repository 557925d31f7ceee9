#include "gateway/PVServerTmpConfig.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <unistd.h>
#include <vector>

#include "PVF/Adaptor/PVRegistry.h"
#include "tests/gateway/PVGatewayTestSupport.h"

namespace {

int deadPort() {
    PVFakeInstance gone;
    return gone.port();
}

FILE* registryWith(const std::vector<PVRegistryRecord>& records) {
    FILE* f = std::tmpfile();
    for (const auto& r : records) std::fwrite(&r, sizeof r, 1, f);
    std::fflush(f);
    return f;
}

std::vector<PVRegistryRecord> contents(FILE* f) {
    std::vector<PVRegistryRecord> all;
    std::rewind(f);
    PVRegistryRecord r;
    while (PVRegistryReadRecord(f, &r)) all.push_back(r);
    return all;
}

}  // namespace

TEST(PVGetSocketFromPortInTMPConfig, SkipsDeadRecordsAndFindsTheLiveOne) {
    PVFakeInstance live;
    FILE* f = registryWith({PVRegistryMakeRecord("Blog", live.port(), 5), PVRegistryMakeRecord("Shop", -1, -1),
                            PVRegistryMakeRecord("Shop", live.port(), 77)});
    int status = 9;
    int socket = PVGetSocketFromPortInTMPConfig(f, "Shop", "localhost", -1, &status);
    EXPECT_EQ(status, 1);
    EXPECT_GT(socket, 0);
    ::close(socket);
    std::fclose(f);
}

TEST(PVGetSocketFromPortInTMPConfig, StaleRecordIsMarkedDeadAndTheScanStops) {
    PVFakeInstance live;
    const int stale = deadPort();
    FILE* f = registryWith({PVRegistryMakeRecord("Shop", stale, 66), PVRegistryMakeRecord("Shop", live.port(), 77)});
    int status = 9;
    EXPECT_EQ(PVGetSocketFromPortInTMPConfig(f, "Shop", "localhost", -1, &status), 0);
    EXPECT_EQ(status, 0);
    auto records = contents(f);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(PVRegistryRecordName(records[0]), "Shop") << "the name stays";
    EXPECT_EQ(records[0].port, -1);
    EXPECT_EQ(records[0].pid, -1);
    EXPECT_EQ(records[1].port, live.port()) << "later records are untouched";
    // The next lookup passes the dead record and finds the live one.
    int socket = PVGetSocketFromPortInTMPConfig(f, "Shop", "localhost", -1, &status);
    EXPECT_EQ(status, 1);
    ::close(socket);
    std::fclose(f);
}

TEST(PVGetSocketFromPortInTMPConfig, WantedProcessOnly) {
    PVFakeInstance live;
    FILE* f = registryWith({PVRegistryMakeRecord("Shop", live.port(), 66), PVRegistryMakeRecord("Shop", live.port(), 77)});
    int status = 9;
    EXPECT_EQ(PVGetSocketFromPortInTMPConfig(f, "Shop", "localhost", 55, &status), 0);
    EXPECT_EQ(status, 0);
    int socket = PVGetSocketFromPortInTMPConfig(f, "Shop", "localhost", 77, &status);
    EXPECT_EQ(status, 1);
    ::close(socket);
    EXPECT_EQ(live.requests().size(), 0u);
    std::fclose(f);
}

TEST(PVGetSocketFromPortInTMPConfig, UnresolvedHostFallsBackToLocalhost) {
    PVFakeInstance live;
    FILE* f = registryWith({PVRegistryMakeRecord("Shop", live.port(), 66)});
    int status = 9;
    int socket = PVGetSocketFromPortInTMPConfig(f, "Shop", "no-such-host.invalid", -1, &status);
    EXPECT_EQ(status, 1);
    ::close(socket);
    std::fclose(f);
}

TEST(PVGetSocketFromPortInTMPConfig, ThisMachinesOwnNameInAnyCaseReachesTheInstance) {
    char local[256] = {0};
    ASSERT_EQ(::gethostname(local, sizeof local - 1), 0);
    std::string shouted(local);
    for (char& c : shouted) c = char(std::toupper((unsigned char)c));
    PVFakeInstance live;
    for (const std::string& name : {std::string(local), shouted, std::string("LocalHost")}) {
        SCOPED_TRACE(name);
        FILE* f = registryWith({PVRegistryMakeRecord("Shop", live.port(), 66)});
        int status = 9;
        int socket = PVGetSocketFromPortInTMPConfig(f, "Shop", name.c_str(), -1, &status);
        EXPECT_EQ(status, 1);
        EXPECT_GT(socket, 0);
        ::close(socket);
        std::fclose(f);
    }
}

TEST(PVGetSocketFromPortInTMPConfig, NotFound) {
    FILE* f = registryWith({PVRegistryMakeRecord("Shopping", 1, 1), PVRegistryMakeRecord("Sho", 1, 1)});
    int status = 9;
    EXPECT_EQ(PVGetSocketFromPortInTMPConfig(f, "Shop", "localhost", -1, &status), 0);
    EXPECT_EQ(status, 0);
    std::fclose(f);
    FILE* empty = std::tmpfile();
    EXPECT_EQ(PVGetSocketFromPortInTMPConfig(empty, "Shop", "localhost", -1, &status), 0);
    EXPECT_EQ(status, 0);
    std::fclose(empty);
}
