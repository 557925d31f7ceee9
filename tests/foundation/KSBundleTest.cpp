/*
 * Exercises KSBundle resource lookup on a scratch directory that each test fills with files and
 * directories. A KSBundleStore hands out one bundle per existing path and caches directory
 * listings until revalidated. Lookups join name and type, refuse paths that leave the bundle,
 * honour a version file and search the preferred language directories before the top level.
 * Separate tests cover the class-level store of the host runtime and the main bundle.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/Foundation.h"
#include "foundation/KSBundle.h"
#include "foundation/PVRuntime.h"

namespace {

// Prints a returned path, or "(none)" when the object is null.
std::string u8path(const KSObject* o) { return o ? o->description()->UTF8String() : "(none)"; }

// Each test gets a fresh directory and a store of its own, whose listings last as long as it.
class KSBundleTest : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ksbundleXXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        root_ = tmpl;
    }
    void TearDown() override {
        // Single quotes keep the mkdtemp name intact for the shell.
        std::string cmd = "rm -rf '" + root_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    void dir(const std::string& rel) { ASSERT_EQ(mkdir((root_ + "/" + rel).c_str(), 0755), 0) << rel; }
    void file(const std::string& rel, const std::string& text = "") {
        FILE* f = fopen((root_ + "/" + rel).c_str(), "w");
        ASSERT_TRUE(f) << rel;
        fputs(text.c_str(), f);
        fclose(f);
    }
    // Asks the fixture's own store, so cached listings never leak between tests.
    KSRef<KSBundle> bundle() { return store_.bundleWithPath(KSStr(root_).get()); }
    std::string lookup(const char* name, const char* type) {
        auto b = bundle();
        auto p = b->pathForResourceOfType(KSStr(name).get(), type ? KSStr(type).get() : nullptr);
        // Strips the scratch root so expected paths read as "/Main.pv"; a missing resource gives
        // "(none)".
        return p ? p->UTF8String().substr(root_.size()) : "(none)";
    }

    std::string root_;
    KSBundleStore store_;
};

TEST_F(KSBundleTest, SharedPerPathAndNoneForMissing) {
    auto a = bundle();
    ASSERT_TRUE(a);
    // The store answers the same bundle object for the same path each time.
    EXPECT_EQ(a, bundle());
    EXPECT_EQ(a->bundlePath()->UTF8String(), root_);
    EXPECT_FALSE(store_.bundleWithPath(KSStr(root_ + "/missing").get()));
    // Creating a bundle does not load it; the description says so.
    EXPECT_EQ(a->description()->UTF8String(), "KSBundle <" + root_ + "> (not yet loaded)");
    // Another store has bundles of its own; the class operation answers the host runtime's.
    KSBundleStore other;
    // Stores share nothing: the same path yields a distinct bundle in another store.
    EXPECT_NE(other.bundleWithPath(KSStr(root_).get()), a);
    KSRef<KSBundle> shared = KSBundle::bundleWithPath(KSStr(root_).get());
    // The class method goes to the bundle store of PVRuntime::host().
    EXPECT_EQ(shared, PVRuntime::host().bundles().bundleWithPath(KSStr(root_).get()));
    EXPECT_FALSE(KSBundle::bundleWithPath(KSStr(root_ + "/missing").get()));
}

TEST_F(KSBundleTest, ResourceLookup) {
    dir("Main.pv");
    file("Main.pv/Main.html", "<html>");
    file("logo.gif");
    file("README");
    // Name and type join with one dot, so a name that already ends in the type, or a type with a
    // leading dot, gives no doubled extension; a name with "..", or an absolute one, never reaches
    // outside the root.
    const struct {
        const char* name;
        const char* type;
        const char* expected;
    } cases[] = {
        {"Main", "pv", "/Main.pv"},          // a directory is a resource too
        {"Main.pv", "pv", "/Main.pv"},       // no doubled extension
        {"Main", ".pv", "/Main.pv"},         // a leading dot is not doubled either
        {"Main", "html", "(none)"},
        {"logo", "gif", "/logo.gif"},
        {"README", "", "/README"},
        {"README", nullptr, "/README"},
        {"Main.pv/Main", "html", "/Main.pv/Main.html"},  // below a listed entry: must be readable
        {"Main.pv/Other", "html", "(none)"},
        {"Other.pv/Main", "html", "(none)"},
        {"..", nullptr, "(none)"},
        {"Main.pv/../logo", "gif", "(none)"},
        {"/etc/passwd", nullptr, "(none)"},
    };
    for (const auto& c : cases) EXPECT_EQ(lookup(c.name, c.type), c.expected) << c.name << " " << (c.type ? c.type : "-");

    // scripts reach the same lookup by message
    auto viaMessage = bundle()->perform(KSSelectorFromString("pathForResource:ofType:"), KSStr("logo").get(),
                                        KSStr("gif").get());
    EXPECT_EQ(u8path(viaMessage.get()), root_ + "/logo.gif");
}

TEST_F(KSBundleTest, ListingIsReadOnce) {
    file("a.txt");
    EXPECT_EQ(lookup("b", "txt"), "(none)");
    file("b.txt");
    // The root was listed on the first lookup, so a file created later stays invisible.
    EXPECT_EQ(lookup("b", "txt"), "(none)");  // listed before it existed
    ASSERT_EQ(unlink((root_ + "/a.txt").c_str()), 0);
    // The deleted file is still answered from the cached listing.
    EXPECT_EQ(lookup("a", "txt"), "/a.txt");  // still listed
}

TEST_F(KSBundleTest, RevalidatedListingSeesChanges) {
    file("a.txt");
    EXPECT_EQ(lookup("b", "txt"), "(none)");
    file("b.txt");
    // Revalidation rereads the listings, so the new file appears and, below, the deleted one goes.
    store_.revalidateDirectoryListings();
    EXPECT_EQ(lookup("b", "txt"), "/b.txt");
    ASSERT_EQ(unlink((root_ + "/a.txt").c_str()), 0);
    store_.revalidateDirectoryListings();
    EXPECT_EQ(lookup("a", "txt"), "(none)");
    EXPECT_EQ(lookup("b", "txt"), "/b.txt");
}

TEST_F(KSBundleTest, Versions) {
    file("a.txt");
    dir("v3");
    // Only the leading number of the version file counts; here the bundle holds version 3.
    file("v3/version", "3\nignored\n");
    file("v3/a.txt");
    dir("junk");
    file("junk/version", "soon");
    file("junk/a.txt");
    auto plain = bundle();
    EXPECT_EQ(plain->version(), 0);
    EXPECT_EQ(lookup("a", "txt"), "/a.txt");  // no version file matches version 0

    auto v3 = store_.bundleWithPath(KSStr(root_ + "/v3").get());
    // The bundle is still at version 0, which does not match its version file, so lookup gives
    // nothing until the version is set to 3.
    EXPECT_TRUE(v3->pathForResourceOfType(KSStr("a").get(), KSStr("txt").get()) == nullptr);
    v3->setVersion(3);
    EXPECT_TRUE(v3->pathForResourceOfType(KSStr("a").get(), KSStr("txt").get()));

    auto junk = store_.bundleWithPath(KSStr(root_ + "/junk").get());
    // A version file without a number does not block lookup, even though no version was set.
    EXPECT_TRUE(junk->pathForResourceOfType(KSStr("a").get(), KSStr("txt").get()));
}

TEST_F(KSBundleTest, PreferredLanguages) {
    dir("French.lproj");
    dir("English.lproj");
    dir("French.lproj/Main.pv");
    dir("English.lproj/Main.pv");
    dir("English.lproj/Other.pv");
    dir("Main.pv");
    dir("Other.pv");
    dir("Third.pv");
    EXPECT_EQ(lookup("Main", "pv"), "/Main.pv");  // nothing configured: no language directory

    // Entries are split at semicolons and trimmed, and the empty last one is dropped, giving
    // French then English.
    store_.setPreferredLanguagesFromString(KSStr(" French ;\tEnglish\t; ").get());
    EXPECT_EQ(store_.preferredLanguages()->description()->UTF8String(), "(French, English)");
    EXPECT_EQ(lookup("Main", "pv"), "/French.lproj/Main.pv");
    // Each language directory is tried in order and then the top level: Main comes from French,
    // Other only from English, Third only from the top.
    EXPECT_EQ(lookup("Other", "pv"), "/English.lproj/Other.pv");
    EXPECT_EQ(lookup("Third", "pv"), "/Third.pv");
}

TEST(KSBundleMainTest, MainBundleIsTheProgramDirectory) {
    KSRegisterFoundationClasses();
    KSBundle::staticClass();
    // The main bundle is created once and answered again on each call. Its path is absolute, it is
    // already loaded and it finds the KSBundle class by name.
    auto main = KSBundle::mainBundle();
    ASSERT_TRUE(main);
    EXPECT_EQ(main, KSBundle::mainBundle());
    EXPECT_EQ(main->bundlePath()->UTF8String().front(), '/');
    EXPECT_TRUE(main->classNamed(KSStr("KSBundle").get()) == KSBundle::staticClass());
    EXPECT_NE(main->description()->UTF8String().find("(loaded)"), std::string::npos);
}

}  // namespace
