/*
 * Tests the port registry, a file of fixed 1032-byte records: a 1024-byte NUL-padded name, then a
 * 32-bit port and a 32-bit pid. PVRecordPortInTMPConfig scans a stream and either overwrites the
 * record bearing the same name or appends one after the last whole record. A record with port and
 * pid of -1 marks a dead instance, and PVRegistryRewriteLastRecord rewrites the record just read.
 * PVSavePortInTMP applies this to the shared file at PVRegistryPath with the caller's pid, tested
 * here inside a private /tmp.
 */
#include "PVF/Adaptor/PVRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "PVF/Adaptor/PVPaths.h"
#include "tests/PVF/Adaptor/PVPrivateTmp.h"

namespace {

// Rewinds first, so every call sees the whole file wherever an earlier write left the position.
std::vector<PVRegistryRecord> readAll(FILE* f) {
    std::vector<PVRegistryRecord> records;
    std::rewind(f);
    PVRegistryRecord r;
    while (PVRegistryReadRecord(f, &r)) records.push_back(r);
    return records;
}

// Flushes first so that bytes still in the stdio buffer count in st_size.
long fileSize(FILE* f) {
    std::fflush(f);
    struct stat st;
    ::fstat(::fileno(f), &st);
    return long(st.st_size);
}

}  // namespace

TEST(PVRegistry, RecordLayoutIsFixed) {
    PVRegistryRecord r = PVRegistryMakeRecord("Shop", 801, 1234);
    unsigned char bytes[1032];
    // The raw bytes are checked at fixed offsets: the name at 0, the port at 1024 and the pid at
    // 1028, in native byte order.
    std::memcpy(bytes, &r, sizeof bytes);
    EXPECT_EQ(std::memcmp(bytes, "Shop\0\0", 6), 0);
    // Everything after "Shop" to the end of the name field must be zero, not leftover memory.
    for (size_t i = 4; i < 1024; ++i) ASSERT_EQ(bytes[i], 0) << i;
    int32_t port, pid;
    std::memcpy(&port, bytes + 1024, 4);
    std::memcpy(&pid, bytes + 1028, 4);
    EXPECT_EQ(port, 801);
    EXPECT_EQ(pid, 1234);
}

TEST(PVRegistry, AppendsThenOverwritesTheSameName) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(PVRecordPortInTMPConfig(f, "Shop", 801, 10), 0);
    EXPECT_EQ(PVRecordPortInTMPConfig(f, "Blog", 802, 11), 0);
    // The second Shop replaces its record in place, so two records remain and Shop keeps index 0
    // with port 901.
    EXPECT_EQ(PVRecordPortInTMPConfig(f, "Shop", 901, 20), 0);
    auto records = readAll(f);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(PVRegistryRecordName(records[0]), "Shop");
    EXPECT_EQ(records[0].port, 901);
    EXPECT_EQ(records[0].pid, 20);
    EXPECT_EQ(PVRegistryRecordName(records[1]), "Blog");
    EXPECT_EQ(records[1].port, 802);
    EXPECT_EQ(fileSize(f), 2 * 1032);
    std::fclose(f);
}

TEST(PVRegistry, DeadRecordIsReusedByTheNextInstance) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // Port and pid of -1 mark a stopped instance; it sits second, after a live Blog.
    PVRegistryRecord dead = PVRegistryMakeRecord("Shop", -1, -1);
    PVRegistryRecord other = PVRegistryMakeRecord("Blog", 700, 7);
    std::fwrite(&other, sizeof other, 1, f);
    std::fwrite(&dead, sizeof dead, 1, f);
    EXPECT_EQ(PVRecordPortInTMPConfig(f, "Shop", 4000, 99), 0);
    auto records = readAll(f);
    ASSERT_EQ(records.size(), 2u);
    // Shop reused its own slot at index 1 instead of appending a third record.
    EXPECT_EQ(records[1].port, 4000);
    EXPECT_EQ(records[1].pid, 99);
    std::fclose(f);
}

TEST(PVRegistry, PortMinusOneNeverAppends) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // Port -1 is refused with -1, and the file stays empty.
    EXPECT_EQ(PVRecordPortInTMPConfig(f, "Shop", -1, -1), -1);
    EXPECT_EQ(fileSize(f), 0);
    std::fclose(f);
}

TEST(PVRegistry, LongNameIsCutAndNeverMatchesAgain) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // 1500 characters overflow the name field, so 1023 are stored and the last byte stays a
    // terminator.
    std::string name(1500, 'n');
    EXPECT_EQ(PVRecordPortInTMPConfig(f, name.c_str(), 801, 1), 0);
    // The full name no longer equals its stored prefix, so the second save appends instead of
    // overwriting.
    EXPECT_EQ(PVRecordPortInTMPConfig(f, name.c_str(), 802, 2), 0);
    auto records = readAll(f);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(PVRegistryRecordName(records[0]), std::string(1023, 'n'));
    EXPECT_EQ(records[1].port, 802);
    // The stored prefix itself is a name of its own.
    EXPECT_EQ(PVRecordPortInTMPConfig(f, std::string(1023, 'n').c_str(), 803, 3), 0);
    // The exact prefix does match record 0, so the count stays 2 and that record's port becomes
    // 803.
    EXPECT_EQ(readAll(f).size(), 2u);
    EXPECT_EQ(readAll(f)[0].port, 803);
    std::fclose(f);
}

TEST(PVRegistry, TornTailIsOverwrittenNotSkipped) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    PVRegistryRecord first = PVRegistryMakeRecord("Blog", 700, 7);
    std::fwrite(&first, sizeof first, 1, f);
    // Seven stray bytes after a whole record, as an interrupted write would leave.
    std::fwrite("garbage", 7, 1, f);
    EXPECT_EQ(PVRecordPortInTMPConfig(f, "Shop", 801, 1), 0);
    auto records = readAll(f);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(PVRegistryRecordName(records[1]), "Shop");
    // The new record starts at offset 1032 over the stray bytes, so the file is exactly two
    // records long.
    EXPECT_EQ(fileSize(f), 2 * 1032);
    std::fclose(f);
}

TEST(PVRegistry, NameWithoutTerminatorIsBounded) {
    PVRegistryRecord r;
    // With no NUL anywhere, reading the name stops at the field's 1024 bytes.
    std::memset(&r, 'x', sizeof r);
    EXPECT_EQ(PVRegistryRecordName(r).size(), 1024u);
}

TEST(PVRegistry, RewriteLastRecordMarksDeadInPlace) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(PVRecordPortInTMPConfig(f, "A", 1, 1), 0);
    ASSERT_EQ(PVRecordPortInTMPConfig(f, "B", 2, 2), 0);
    ASSERT_EQ(PVRecordPortInTMPConfig(f, "C", 3, 3), 0);
    std::rewind(f);
    PVRegistryRecord r;
    ASSERT_TRUE(PVRegistryReadRecord(f, &r));
    ASSERT_TRUE(PVRegistryReadRecord(f, &r));
    // This marks B, the record just read, as dead.
    r.port = r.pid = -1;
    // It overwrites B in place; the final count of three shows that nothing was appended.
    ASSERT_EQ(PVRegistryRewriteLastRecord(f, r), 0);
    ASSERT_TRUE(PVRegistryReadRecord(f, &r));  // reading goes on after the rewritten record
    EXPECT_EQ(PVRegistryRecordName(r), "C");
    auto records = readAll(f);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(PVRegistryRecordName(records[1]), "B");
    EXPECT_EQ(records[1].port, -1);
    EXPECT_EQ(records[1].pid, -1);
    std::fclose(f);
}

TEST(PVRegistry, SavePortRecordsThisProcessInTheSharedRegistry) {
    PV_EXPECT_IN_PRIVATE_TMP([]() -> std::string {
        // Port 0 is refused with -1.
        if (PVSavePortInTMP(0, "Shop") != -1) return "port 0 accepted";
        if (PVSavePortInTMP(801, "Shop") != 0) return "first save failed";
        if (PVSavePortInTMP(802, "Blog") != 0) return "second save failed";
        if (PVSavePortInTMP(901, "Shop") != 0) return "third save failed";
        struct stat st;
        if (::stat(PVRegistryPath, &st) != 0) return "no registry";
        // The registry must be mode 0660, readable and writable by its group.
        if ((st.st_mode & 0777) != 0660) return "registry mode " + std::to_string(st.st_mode & 0777);
        // Shop saved twice occupies a single record.
        if (st.st_size != 2 * 1032) return "size " + std::to_string(st.st_size);
        FILE* f = std::fopen(PVRegistryPath, "r");
        PVRegistryRecord r;
        // The overwritten Shop record holds the last port, 901, and the child's own pid.
        if (!PVRegistryReadRecord(f, &r) || PVRegistryRecordName(r) != "Shop" || r.port != 901 || r.pid != ::getpid())
            return "first record wrong";
        std::fclose(f);
        // umask returns the previous mask, so this checks that the save leaves the creation mask
        // at 022.
        if ((::umask(0) & 0777) != 022) return "creation mask not 022 afterwards";
        return "";
    });
}
