// The instance registry /tmp/Plover.conf: a headerless sequence of fixed 1,032-byte records
// (name, port, process id), integers in native byte order since only processes of one host share
// it. Records are never removed or reordered; a dead record keeps its name with port and process
// id -1, so the next instance of that name reuses it. Every reader and writer holds the registry
// lock (PVLockOrWait on the file itself) for its whole read-modify-write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

inline constexpr size_t PVRegistryNameSize = 1024;

struct PVRegistryRecord {
    char name[PVRegistryNameSize];  // NUL-terminated, at most 1,023 characters
    int32_t port;                   // -1 in a dead record
    int32_t pid;                    // -1 in a dead record
};
static_assert(sizeof(PVRegistryRecord) == 1032, "the registry's record size is fixed");
static_assert(offsetof(PVRegistryRecord, port) == 1024 && offsetof(PVRegistryRecord, pid) == 1028);

inline constexpr size_t PVRegistryRecordSize = sizeof(PVRegistryRecord);

// A record for `name` (cut at 1,023 characters, NUL-filled), port and pid.
PVRegistryRecord PVRegistryMakeRecord(const char* name, int32_t port, int32_t pid);

// The stored name, bounded by the field even when a damaged file lacks the terminating NUL.
std::string_view PVRegistryRecordName(const PVRegistryRecord& record);

// Reads the next whole record; false at the end of the file or on a final short piece.
bool PVRegistryReadRecord(FILE* stream, PVRegistryRecord* record);

// Overwrites the record just read (steps back one record and writes), whole or not at all.
// 0 or -1 (errno set).
int PVRegistryRewriteLastRecord(FILE* stream, const PVRegistryRecord& record);

// The record writer: overwrites the first record named `name` in place (dead or alive) with the
// new port and pid, or appends a record when there is none. A port of -1 never appends. A record
// is written whole or not at all, even when the file system fills up. 0 or -1 (errno set).
int PVRecordPortInTMPConfig(FILE* stream, const char* name, int port, int pid);

// Records this process (port, name, own pid) in the registry under its lock. 0, or -1 (errno
// set) when the registry cannot be locked or the record cannot be written.
int PVSavePortInTMP(int port, const char* name);
