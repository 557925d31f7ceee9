/*
 * Checks how KSException names, formats and copies, and the line format KSLog writes to standard
 * error. captureStderr points descriptor 2 at a per-process temporary file while a callback runs,
 * then restores it and returns the text. The KSLog tests match that text against a timestamp, the
 * process id and the message.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>

#include "foundation/Foundation.h"

namespace {

TEST(KSException, NamesAreTheirOwnText) {
    EXPECT_STREQ(KSInvalidArgumentException, "KSInvalidArgumentException");
    EXPECT_STREQ(KSGenericException, "KSGenericException");
    EXPECT_STREQ(KSInternalInconsistencyException, "KSInternalInconsistencyException");
    EXPECT_STREQ(KSParseErrorException, "KSParseErrorException");
    EXPECT_STREQ(KSPortNameRegistrationError, "KSPortNameRegistrationError");
}

TEST(KSException, RaiseWithFormatCarriesNameReasonAndWhat) {
    try {
        // The %@ slot takes a KS object argument, here producing Main in the reason. what() joins
        // name and reason with ": ", and raise sets no userInfo.
        KSException::raise(KSGenericException, "Page '%@' not found by PVApplication.", KSStr("Main"));
        FAIL() << "no exception";
    } catch (const KSException& e) {
        EXPECT_TRUE(e.hasName(KSGenericException));
        EXPECT_FALSE(e.hasName(KSInvalidArgumentException));
        // hasName compares the whole name, so a prefix does not match.
        EXPECT_FALSE(e.hasName("KSGeneric"));
        EXPECT_EQ(e.name()->UTF8String(), "KSGenericException");
        EXPECT_EQ(e.reason()->UTF8String(), "Page 'Main' not found by PVApplication.");
        EXPECT_STREQ(e.what(), "KSGenericException: Page 'Main' not found by PVApplication.");
        EXPECT_FALSE(e.userInfo());
    }
}

TEST(KSException, UserInfoAndCopies) {
    auto info = KSDictionary::dictionaryWithPairs({{KSStr("line"), KSNumber::numberWithInt(3)}});
    KSException e(KSStr("Custom"), KSStr("why"), info);
    KSException copy = e;
    // The copy holds the same userInfo object, compared here by pointer.
    EXPECT_EQ(copy.userInfo().get(), info.get());
    EXPECT_STREQ(copy.what(), "Custom: why");
    EXPECT_THROW(KSException::raise(KSStr("N"), KSStr("R")), KSException);
    // A std::exception handler sees the same text.
    try {
        KSException::raise(KSInvalidArgumentException, "bad %d", 7);
    } catch (const std::exception& se) {
        EXPECT_STREQ(se.what(), "KSInvalidArgumentException: bad 7");
    }
}

// Runs f with standard error sent to a file and returns what was written. The file is named
// after the process because ctest runs each of these tests as its own process, side by side.
std::string captureStderr(const std::function<void()>& f) {
    std::string path = testing::TempDir() + "kslog_capture." + std::to_string(getpid()) + ".txt";
    // Flushing first keeps output already buffered out of the capture, and saved lets the original
    // descriptor be restored afterwards.
    fflush(stderr);
    int saved = dup(2);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    f();
    dup2(saved, 2);
    close(saved);
    FILE* in = fopen(path.c_str(), "rb");
    if (!in) return "(capture file gone: " + path + ")";
    std::string out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) out.append(buf, n);
    fclose(in);
    remove(path.c_str());
    return out;
}

TEST(KSLog, LineFormat) {
    std::string out = captureStderr([] { KSLog("Raised in %s %d", "returning", 1); });
    // The expected line is month abbreviation, day, time, the pid in brackets, then the message,
    // then exactly one newline.
    std::regex line("^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] "
                    "\\[" + std::to_string(getpid()) + "\\] Raised in returning 1\n$");
    EXPECT_TRUE(std::regex_match(out, line)) << out;
}

TEST(KSLog, NoSecondLineFeedAndUnicodeText) {
    std::string out = captureStderr([] {
        KSLog("Raised in returning response to client\n");
        KSLog("%@", KSStr("日本"));
    });
    size_t first = out.find('\n');
    ASSERT_NE(first, std::string::npos);
    // A message that already ends in a newline gets no second one: the first newline closes it,
    // and the whole capture holds two lines.
    EXPECT_EQ(out.substr(first - 38, 39), "Raised in returning response to client\n");
    // 9 bytes: "] ", the six UTF-8 bytes of 日本, and the newline.
    EXPECT_EQ(out.substr(out.size() - 9), "] 日本\n");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
}

TEST(KSLog, PercentInMessageIsNotReinterpreted) {
    // The argument's text is inserted literally, so its % sequences are not expanded a second
    // time.
    std::string out = captureStderr([] { KSLog("%@", KSStr("100% %d %@")); });
    EXPECT_NE(out.find("] 100% %d %@\n"), std::string::npos) << out;
}

}  // namespace
