/*
 * Tests PVLockOrWait, PVLockOrFail and PVUnlock on files under /tmp that are named by the test's
 * process id and a tag. Locks belong to processes, so whether a lock is free is asked from a
 * forked child, whose exit status is 1 when the lock is held elsewhere and 0 when the child got
 * it. The tests cover the created file's mode 0660 and shared group, release by unlocking and by
 * closing, a waiter that blocks until release, unopenable paths, and an existing file whose looser
 * permissions are narrowed.
 */
#include "PVF/Adaptor/PVLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string tempPath(const char* tag) {
    return "/tmp/pvlocktest-" + std::to_string(::getpid()) + "-" + tag;
}

// What PVLockOrFail answers in another process (locks belong to processes).
int lockOrFailInChild(const std::string& path) {
    // The child's lock, if it gets one, is dropped when it exits, so the probe leaves the lock as
    // it found it.
    pid_t child = ::fork();
    if (child == 0) {
        int fd = PVLockOrFail(path.c_str());
        ::_exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // -1 marks a child ended by a signal, distinct from both answers.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(PVLock, CreatesSharedFileAndLocksIt) {
    std::string path = tempPath("a");
    ::unlink(path.c_str());
    // Shareable whatever mask the caller runs under; the process's mask is 022 afterwards.
    const mode_t callerMask = ::umask(077);
    int fd = PVLockOrWait(path.c_str());
    // umask returns the mask in force before this call, which is the one PVLockOrWait left behind.
    const mode_t maskAfter = ::umask(callerMask);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(maskAfter, 022u);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_gid, PVSharedGroup());
    EXPECT_EQ(lockOrFailInChild(path), 1) << "a second process must not get the lock";
    EXPECT_EQ(PVUnlock(fd), 0);
    EXPECT_EQ(lockOrFailInChild(path), 0) << "after unlocking the lock is free";
    ::close(fd);
    ::unlink(path.c_str());
}

TEST(PVLock, LockOrFailTakesAFreeLockAndClosingReleasesIt) {
    std::string path = tempPath("b");
    int fd = PVLockOrFail(path.c_str());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(lockOrFailInChild(path), 1);
    ::close(fd);
    EXPECT_EQ(lockOrFailInChild(path), 0);
    ::unlink(path.c_str());
}

TEST(PVLock, LockOrWaitWaitsForTheHolder) {
    std::string path = tempPath("c");
    int fd = PVLockOrWait(path.c_str());
    ASSERT_GE(fd, 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        int got = PVLockOrWait(path.c_str());
        char c = got >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    // The child blocks until we release; then it reports success.
    EXPECT_EQ(PVUnlock(fd), 0);
    char c = 0;
    // The read blocks until the child writes, which happens only after its own PVLockOrWait
    // returns; 'y' means it got a descriptor.
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(fd);
    ::unlink(path.c_str());
}

TEST(PVLock, UnopenablePathFails) {
    EXPECT_EQ(PVLockOrWait("/nonexistent-dir/x/lock"), -1);
    EXPECT_EQ(PVLockOrFail("/nonexistent-dir/x/lock"), -1);
    EXPECT_EQ(PVUnlock(-1), -1);
}

TEST(PVLock, OwnFileThatOthersCouldWriteIsBroughtIntoLine) {
    std::string path = tempPath("d");
    ::unlink(path.c_str());
    int made = ::open(path.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(made, 0);
    // fchmod is not subject to the mask, so the file really is writable by everyone before
    // PVLockOrFail opens it.
    ASSERT_EQ(::fchmod(made, 0666), 0);
    ::close(made);
    int fd = PVLockOrFail(path.c_str());
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_gid, PVSharedGroup());
    ::close(fd);
    ::unlink(path.c_str());
}
