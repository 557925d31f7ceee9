/*
 * Tests how PVPageStateSeal seals page state and opens it again, and how it handles its key files.
 * A seal gets its key either directly, with sealWithKey, or from a file, with sealWithKeyPath.
 * sealData ties the state to an application name, a page name, a sealing time and an optional
 * browser secret. openData must be given the same values and a lifetime, and returns a null
 * reference whenever anything differs. The file tests work in a throwaway directory and compare
 * the exact KSException reasons. They also check that a refused key file keeps its content, size
 * and kind.
 */
#include "PVF/Application/PVPageStateSeal.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Wraps a std::string as KSData, so table rows can hold edited or cut copies of a sealed form.
KSRef<KSData> bytes(const std::string& s) { return KSData::dataWithBytes(s); }

// Runs f and returns the reason of a KSException it throws, so tests can compare the exact
// message. Any other exception type passes through and fails the test.
std::string reasonOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const KSException& e) {
        return e.reason()->UTF8String();
    }
    return "(no exception)";
}

// Makes a fresh directory for one test and deletes the whole tree when the test ends. A failed
// removal is reported with ADD_FAILURE, because a destructor must not throw.
class TempDir {
public:
    TempDir() {
        // mkdtemp swaps the trailing XXXXXX in place, so the pattern must be a writable array and
        // not a string literal.
        char pattern[] = "/tmp/pvseal-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() {
        std::string command = "rm -rf '" + path + "'";
        if (system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << path;
    }
    std::string path;
};

// Builds a key of keyLength bytes that all hold fill. Different fills give different keys, which
// the "another key" row relies on.
std::array<unsigned char, PVPageStateSeal::keyLength> keyOf(unsigned char fill) {
    std::array<unsigned char, PVPageStateSeal::keyLength> key;
    key.fill(fill);
    return key;
}

TEST(PVPageStateSeal, StateOpensOnlyWithinItsLifetime) {
    auto seal = PVPageStateSeal::sealWithKey(keyOf(3));
    auto shop = KSStr("Shop"), main = KSStr("Main");
    // A fixed sealing time makes the lifetime rows exact and independent of the real clock.
    const std::time_t sealedAt = 1'700'000'000;
    KSRef<KSData> sealed = seal->sealData(bytes("state").get(), shop.get(), main.get(), sealedAt);
    // The rows show that the lifetime bound is inclusive: with 60 seconds, sealedAt+60 opens and
    // sealedAt+61 does not. The same holds for defaultLifetime at 86400 and 86401 seconds. A
    // reader clock that is an hour behind the sealing time still opens.
    struct {
        const char* name;
        int64_t lifetime;
        std::time_t now;
        bool opens;
    } rows[] = {
        {"at once", 60, sealedAt, true},
        {"at the end of its lifetime", 60, sealedAt + 60, true},
        {"a second later", 60, sealedAt + 61, false},
        {"a day later, with the default lifetime", PVPageStateSeal::defaultLifetime, sealedAt + 86400, true},
        {"a day and a second later, with the default lifetime", PVPageStateSeal::defaultLifetime, sealedAt + 86401, false},
        {"opened on a clock behind the sealer's", 60, sealedAt - 3600, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        KSRef<KSData> opened = seal->openData(sealed.get(), shop.get(), main.get(), row.lifetime, row.now);
        // Maps a null result to "(none)", so one comparison covers both outcomes and a failure
        // shows what was opened.
        EXPECT_EQ(opened ? opened->str() : "(none)", row.opens ? "state" : "(none)");
    }
    // The time is inside the sealed part: changing any byte of the form spoils it.
    for (size_t i = 0; i < sealed->length(); ++i) {
        std::string edited = sealed->str();
        // Flips the low bit of every byte in turn; no single changed byte may be accepted.
        edited[i] = static_cast<char>(edited[i] ^ 0x01);
        EXPECT_FALSE(seal->openData(bytes(edited).get(), shop.get(), main.get(), 60, sealedAt)) << i;
    }
}

TEST(PVPageStateSeal, OpensOnlyWhatItSealedForTheSameApplicationAndPage) {
    auto seal = PVPageStateSeal::sealWithKey(keyOf(1));
    auto shop = KSStr("Shop"), main = KSStr("Main");
    const std::string plain = "KSA\x01 the archived state of a conversation";
    KSRef<KSData> sealed = seal->sealData(bytes(plain).get(), shop.get(), main.get());
    // The sealed form is always the plaintext plus a fixed overhead, whatever the content.
    ASSERT_EQ(sealed->length(), plain.size() + PVPageStateSeal::overhead);
    EXPECT_EQ(static_cast<unsigned char>(sealed->bytes()[0]), PVPageStateSeal::formatVersion);
    // The plaintext phrase must not appear anywhere in the sealed bytes.
    EXPECT_EQ(sealed->view().find("archived state"), std::string::npos) << "the state must not be readable";
    KSRef<KSData> opened = seal->openData(sealed.get(), shop.get(), main.get());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->str(), plain);
    // a fresh nonce each time
    EXPECT_FALSE(seal->sealData(bytes(plain).get(), shop.get(), main.get())->isEqualToData(sealed.get()));
    // empty state round-trips too
    EXPECT_EQ(seal->openData(seal->sealData(bytes("").get(), shop.get(), main.get()).get(), shop.get(), main.get())->str(),
              "");

    // Returns a copy of the sealed form with one bit flipped at offset at.
    auto flipped = [&](size_t at) {
        std::string s = sealed->str();
        s[at] = static_cast<char>(s[at] ^ 0x01);
        return bytes(s);
    };
    // Every row here must be refused. "ShopM"/"ain" joins to the same text as "Shop"/"Main", so
    // the seal must keep the boundary between the two names and not simply concatenate them. Empty
    // and null input give a null result rather than an exception.
    struct Case {
        const char* name;
        KSRef<KSData> data;
        const char* application;
        const char* page;
        KSRef<PVPageStateSeal> by;
    } cases[] = {
        {"another page", sealed, "Shop", "Other", seal},
        {"another application", sealed, "Bank", "Main", seal},
        {"names shifted between application and page", sealed, "ShopM", "ain", seal},
        {"another key", sealed, "Shop", "Main", PVPageStateSeal::sealWithKey(keyOf(2))},
        {"version byte changed", flipped(0), "Shop", "Main", seal},
        {"nonce changed", flipped(5), "Shop", "Main", seal},
        {"ciphertext changed", flipped(30), "Shop", "Main", seal},
        {"tag changed", flipped(sealed->length() - 1), "Shop", "Main", seal},
        {"last byte dropped", bytes(sealed->str().substr(0, sealed->length() - 1)), "Shop", "Main", seal},
        {"shorter than the overhead", bytes(sealed->str().substr(0, PVPageStateSeal::overhead - 1)), "Shop", "Main",
         seal},
        {"nothing", bytes(""), "Shop", "Main", seal},
        {"none", nullptr, "Shop", "Main", seal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.by->openData(c.data.get(), KSStr(c.application).get(), KSStr(c.page).get()));
    }
}

TEST(PVPageStateSeal, StateSealedForOneBrowserOpensOnlyWithItsSecret) {
    auto seal = PVPageStateSeal::sealWithKey(keyOf(1));
    KSRef<KSString> shop = KSStr("Shop"), main = KSStr("Main");
    // The secrets are 32-byte strings. An empty secret matches only an empty one, in either
    // direction.
    const std::string a(32, 'a'), b(32, 'b');
    // Uses the real clock, so the default lifetime is never exceeded between sealing and opening.
    const std::time_t now = std::time(nullptr);
    struct Case {
        std::string sealedFor;
        std::string openedWith;
        bool opens;
    } cases[] = {
        {a, a, true}, {a, b, false}, {a, "", false}, {"", a, false}, {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sealed for '" + c.sealedFor + "', opened with '" + c.openedWith + "'");
        KSRef<KSData> sealed = seal->sealData(bytes("state").get(), shop.get(), main.get(), now, c.sealedFor);
        KSRef<KSData> opened =
            seal->openData(sealed.get(), shop.get(), main.get(), PVPageStateSeal::defaultLifetime, now, c.openedWith);
        EXPECT_EQ(opened != nullptr, c.opens);
        if (opened) {
            EXPECT_EQ(opened->str(), "state");
        }
    }
}

TEST(PVPageStateSeal, AMissingKeyFileIsMadeOnFirstUseWithModeSixHundredAndShared) {
    TempDir dir;
    const std::string path = dir.path + "/keys/deeper/Shop.key";
    auto first = PVPageStateSeal::sealWithKeyPath(path);
    // loadKeyIfPresent on a missing file neither reads nor creates anything; the stat below
    // confirms that the file is still absent.
    first->loadKeyIfPresent();  // missing: nothing to read, nothing made yet
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);

    // The first seal that needs a key creates the file, together with the missing keys/deeper
    // directories. The file gets exactly mode 0600 and holds 32 key bytes.
    KSRef<KSData> sealed = first->sealData(bytes("state").get(), KSStr("Shop").get(), KSStr("Main").get());
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // another instance with the same key file opens what the first sealed
    auto second = PVPageStateSeal::sealWithKeyPath(path);
    second->loadKeyIfPresent();
    KSRef<KSData> opened = second->openData(sealed.get(), KSStr("Shop").get(), KSStr("Main").get());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->str(), "state");
    // no temporary file is left beside the key
    std::string list = "ls -A '" + dir.path + "/keys/deeper'";
    FILE* p = popen(list.c_str(), "r");
    char buffer[256] = {};
    size_t n = fread(buffer, 1, sizeof buffer - 1, p);
    pclose(p);
    EXPECT_EQ(std::string(buffer, n), "Shop.key\n");
}

TEST(PVPageStateSeal, AnUnusableKeyFileIsRefusedAndLeftAsItIs) {
    TempDir dir;
    const std::string shortKey = dir.path + "/short.key";
    std::ofstream(shortKey) << "0123456789";
    const std::string directory = dir.path + "/dir.key";
    mkdir(directory.c_str(), 0700);
    // Files of a good size that are not safe to trust, each made mode 0600 and owned by the
    // test's user unless the row says otherwise.
    const std::string good(32, 'k');
    // Writes a key file with the given content and mode. It returns an empty path when the owner
    // cannot be changed, and such a row is skipped later.
    auto keyFile = [&](const char* name, const std::string& content, mode_t mode, uid_t owner) {
        std::string path = dir.path + "/" + name;
        std::ofstream(path) << content;
        chmod(path.c_str(), mode);
        if (owner != geteuid() && chown(path.c_str(), owner, static_cast<gid_t>(-1)) != 0) return std::string();
        return path;
    };
    const std::string target = keyFile("target.key", good, 0600, geteuid());
    const std::string link = dir.path + "/link.key";
    // The link points to a valid key file, so only its being a link can cause the refusal.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const std::string readable = keyFile("readable.key", good, 0644, geteuid());
    const std::string groupReadable = keyFile("group.key", good, 0640, geteuid());
    const std::string othersWritable = keyFile("others.key", good, 0602, geteuid());
    const std::string zeros = keyFile("zeros.key", std::string(32, '\0'), 0600, geteuid());
    // Giving a file away needs the super-user, as the tests have in CI.
    const uid_t stranger = 65534;
    // Changing the owner needs the super-user, so without it this row is empty and skipped.
    const std::string foreign = geteuid() == 0 ? keyFile("foreign.key", good, 0600, stranger) : std::string();
    struct Case {
        const char* name;
        std::string path;
        std::string reason;
    } cases[] = {
        {"wrong size", shortKey,
         "Page state key file '" + shortKey + "' has 10 bytes instead of 32 (it is left as it is)."},
        {"not a file", directory, "Page state key file '" + directory + "' cannot be read: it is not a regular file."},
        {"symbolic link", link,
         "Page state key file '" + link + "' is a symbolic link (the key file must be the file itself)."},
        {"readable by all", readable,
         "Page state key file '" + readable +
             "' has mode 0644: group or others may use it; it must be 0600 (it is left as it is)."},
        {"readable by the group", groupReadable,
         "Page state key file '" + groupReadable +
             "' has mode 0640: group or others may use it; it must be 0600 (it is left as it is)."},
        {"writable by others", othersWritable,
         "Page state key file '" + othersWritable +
             "' has mode 0602: group or others may use it; it must be 0600 (it is left as it is)."},
        {"all zeros", zeros, "Page state key file '" + zeros + "' holds no key, only zeros (it is left as it is)."},
        {"owned by another user", foreign,
         "Page state key file '" + foreign + "' is owned by user 65534, not by the instance's user " +
             std::to_string(geteuid()) + " (it is left as it is)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.path.empty()) continue;  // a row the test's user cannot set up
        // Each path must fail loading with the exact reason.
        EXPECT_EQ(reasonOf([&] { PVPageStateSeal::sealWithKeyPath(c.path)->loadKeyIfPresent(); }), c.reason);
        // nor is it replaced when the key is needed
        EXPECT_EQ(reasonOf([&] {
                      PVPageStateSeal::sealWithKeyPath(c.path)->sealData(bytes("x").get(), KSStr("S").get(),
                                                                         KSStr("M").get());
                  }),
                  c.reason);
    }
    // After all the refusals, the short file still has 10 bytes, the 32-byte files keep their
    // size, and the link is still a link.
    struct stat st;
    ASSERT_EQ(stat(shortKey.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 10);
    for (const std::string& path : {readable, zeros}) {
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 32);
    }
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The same key as the file itself is good.
    EXPECT_EQ(reasonOf([&] { PVPageStateSeal::sealWithKeyPath(target)->loadKeyIfPresent(); }), "(no exception)");
}

// Every name the registry takes gets a key file name that the file system accepts; names that
// fit keep the plain name their keys were made under.
TEST(PVPageStateSeal, KeyFileNamesFitAndStayApart) {
    // fits plus ".key" makes 255 characters and is kept unchanged. Longer names, including 1500
    // bytes and a multi-byte character, must keep their first 200 bytes, end in ".key", stay
    // within NAME_MAX and never share a file name.
    const std::string fits(251, 'a'), first(252, 'a'), longest(1023, 'n');
    EXPECT_EQ(PVPageStateSeal::keyFileNameForApplication("Shop"), "Shop.key");
    EXPECT_EQ(PVPageStateSeal::keyFileNameForApplication(fits), fits + ".key");
    std::set<std::string> seen;
    for (const std::string& name : {first, first + "b", longest, longest + "x", std::string(1500, 'n'),
                                    std::string(300, 'a') + "\xc3\xa9" + std::string(50, 'e')}) {
        std::string file = PVPageStateSeal::keyFileNameForApplication(name);
        SCOPED_TRACE(file);
        EXPECT_LE(file.size(), size_t(NAME_MAX));
        EXPECT_EQ(file.compare(0, 200, name, 0, 200), 0);
        EXPECT_EQ(file.substr(file.size() - 4), ".key");
        EXPECT_TRUE(seen.insert(file).second) << "two names share a key file";
    }
    // A beginning cut inside a multi-byte character backs up to the character's start.
    std::string accented = std::string(199, 'a') + "\xc3\xa9" + std::string(100, 'e');
    // The é takes bytes 199 and 200, so a cut at 200 would split it. The kept beginning stops at
    // byte 199 and is followed by "-".
    EXPECT_EQ(PVPageStateSeal::keyFileNameForApplication(accented).substr(0, 200), std::string(199, 'a') + "-");
}

TEST(PVPageStateSeal, DefaultKeyFileIsPerApplicationOutsideTheDocumentRoot) {
    EXPECT_EQ(PVPageStateSeal::defaultKeyPathForApplication("Shop"), "/var/lib/Plover/PageStateKeys/Shop.key");
    // Empty names, dot, dot-dot and names containing a slash get no default key path and fail with
    // the exact message.
    for (const char* name : {"", ".", "..", "../etc/x", "a/b"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(reasonOf([&] { PVPageStateSeal::defaultKeyPathForApplication(name); }),
                  std::string("No page state key file for the application name '") + name + "'.");
    }
}

}  // namespace
