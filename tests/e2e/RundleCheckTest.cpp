// Rundle --check reads an application's files without serving and reports each mistake as
// "file:line: message". The broken applications under tests/e2e/apps/Broken each hold one kind
// of mistake; the example applications hold none.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/e2e/RundleCheck.h"

#if defined(PLOVER_RUNDLE)

namespace {

// Document root whose Plover directory holds the broken applications, each named by a Case; they
// are read in place under the source tree.
const std::string brokenRoot = std::string(PLOVER_SOURCE_DIR) + "/tests/e2e/apps/Broken";

// One application to check, with the report lines expected in exactly the order printed; leaving
// testHost at its empty default selects Rundle itself.
struct Case {
    const char* application;
    // Each line's file is relative to the application's directory.
    std::vector<std::string> lines;
    // The test host under this name, which adds native controller classes; Rundle when empty.
    const char* testHost = "";
};

// The lines as Rundle prints them for an application of `root`.
std::string expectedOutput(const std::string& root, const Case& c) {
    std::string text;
    // Each expected line gets the full path in front, for example root "/r", application "Unused"
    // and "Main.pv/Main.pvd:3: ..." give "/r/Plover/Unused/Main.pv/Main.pvd:3: ...\n"; with no
    // lines the result is the empty string.
    for (const std::string& line : c.lines) text += root + "/Plover/" + c.application + "/" + line + "\n";
    return text;
}

}  // namespace

// Output is compared whole, so an extra, missing or reordered report fails the case, not just a
// wrong message.
TEST(RundleCheckTest, EachMistakeIsReportedAtItsLine) {
    const Case cases[] = {
        {"UnknownType",
         {"Main.pv/Main.pvd:2: 'Greeting': unknown element type 'PVStrin' (did you mean 'PVString'?)",
          "Main.pv/Main.pvd:3: 'Head': unknown element type 'Haed' (did you mean 'Head'?)"}},
        {"Undeclared",
         {"Main.pv/Main.html:3: 'Greting' names no declaration in Main.pvd (did you mean 'Greeting'?)",
          "Main.pv/Main.pvd:1: 'Greeting' is declared but no template place uses it"}},
        {"Unused", {"Main.pv/Main.pvd:3: 'Spare' is declared but no template place uses it"}},
        {"UnknownKey",
         {"Main.pv/Main.pvd:1: 'value = mesage': Main has no variable or action 'mesage' (did you mean 'message'?)",
          "Main.pv/Main.pvd:4: 'value = PVApp.greting': the application has no key 'greting' (did you mean "
          "'greeting'?)",
          "Main.pv/Main.pvd:7: 'action = gret': Main has no variable or action 'gret' (did you mean 'greet'?)",
          "Main.pv/Main.pvd:9: 'titel': the component Head has no key 'titel' (did you mean 'title'?)",
          "Plain.pv/Plain.pvd:2: 'value = name': Plain has no variable or action 'name'"}},
        {"NativeKeys",
         {"TestPanel.pv/TestPanel.pvd:2: 'value = titel': TestPanel has no variable or action 'titel' (did you "
          "mean 'title'?)"},
         "RundleTestComponents"},
        {"MissingBinding",
         {"Main.pv/Main.pvd:1: 'Rows': PVRepetition: PVRepetition: 'list' or 'count' attributes missing or 'list' "
          "is present but 'item' is missing, or 'item' is not settable or 'index' is not settable.",
          "Main.pv/Main.pvd:2: 'Tree': PVRecursiveList cannot be made with these bindings: one it needs is missing "
          "or not settable"}},
        {"ScriptSyntax",
         {"Application.pvs:2: syntax error: First statement is incorrect; Method: '- awake' (next token '}')",
          "Main.pv/Main.pvs:3: syntax error: Missing expression after operator: +; First statement is incorrect; "
          "Method: '- add' (next token ';')"}},
        {"DeclarationSyntax",
         {"Main.pv/Main.pvd:2: syntax error: Missing ';' for declaration with name 'A'; Last correctly parsed "
          "declaration: 'A' (next token 'B')"}},
    };
    for (const Case& c : cases) {
        // Only the first character is tested: the empty default string starts with NUL, so a
        // non-empty name picks the test host.
        const bool testHost = *c.testHost != '\0';
        // The test host runs under the case's name as argument 0, which it reads to register its
        // native controllers such as TestPanel; otherwise Rundle runs under "Rundle".
        RundleCheckResult result = runRundleCheck(testHost ? PLOVER_TEST_HOST : PLOVER_RUNDLE,
                                                  testHost ? c.testHost : "Rundle",
                                                  {"--check", "-d", brokenRoot, c.application});
        // Status 1 means mistakes were found; runRundleCheck leaves -1 when the pipe cannot be
        // made or the child does not exit normally, so those fail here too.
        EXPECT_EQ(result.status, 1) << c.application;
        EXPECT_EQ(result.output, expectedOutput(brokenRoot, c)) << c.application;
    }
}

// Files that exist but cannot be read (here: directories where files belong).
TEST(RundleCheckTest, UnreadableFilesAreReported) {
    // The process ID keeps the root apart from other runs of this test; it sits below the build
    // directory rather than the source tree.
    const std::string root = std::string(PLOVER_BINARY_DIR) + "/e2e-check-" + std::to_string(getpid());
    const std::string main = root + "/Plover/Unreadable/Main.pv";
    // A directory stands where each file belongs, so the file exists but cannot be read;
    // create_directories also makes Plover/Unreadable/Main.pv.
    std::filesystem::create_directories(main + "/Main.html");
    std::filesystem::create_directories(main + "/Main.pvd");
    std::filesystem::create_directories(main + "/Main.pvs");
    RundleCheckResult result = runRundleCheck(PLOVER_RUNDLE, "Rundle", {"--check", "-d", root, "Unreadable"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, main + "/Main.html:1: cannot read this file\n" + main +
                                 "/Main.pvd:1: cannot read this file\n" + main + "/Main.pvs:1: cannot read this file\n");
    // Only reached if nothing above throws; failed EXPECT checks do not stop the test, so the root
    // is still removed.
    std::filesystem::remove_all(root);
}

// The shipped examples must pass with status 0 and print nothing at all.
TEST(RundleCheckTest, TheExampleApplicationsAreClean) {
    const std::string root = std::string(PLOVER_SOURCE_DIR) + "/examples";
    for (const char* application : {"Hello", "Bookshop"}) {
        RundleCheckResult result = runRundleCheck(PLOVER_RUNDLE, "Rundle", {"--check", "-d", root, application});
        EXPECT_EQ(result.status, 0) << application;
        EXPECT_EQ(result.output, "") << application;
    }
}

// Status 2 marks a wrong command line, apart from status 1 for mistakes in an application, and
// nothing goes to standard output.
TEST(RundleCheckTest, UsageErrorsAnswerTwo) {
    const std::vector<std::string> usages[] = {
        {"--check"},                                  // no application named
        {"--check", "-d"},                            // a document root missing
        {"--check", "--no-such-setting=1", "Hello"},  // a setting the host does not know
        {"--check", "Hello", "extra"},                // something after the name
    };
    for (const auto& arguments : usages) {
        RundleCheckResult result = runRundleCheck(PLOVER_RUNDLE, "Rundle", arguments);
        // PrintToString puts the argument list in the failure message, since the usages have no
        // names of their own.
        EXPECT_EQ(result.status, 2) << testing::PrintToString(arguments);
        EXPECT_EQ(result.output, "") << testing::PrintToString(arguments);
    }
}

TEST(RundleCheckTest, AnApplicationThatIsNotThereIsAMistake) {
    RundleCheckResult result = runRundleCheck(PLOVER_RUNDLE, "Rundle", {"--check", "-d", brokenRoot, "Nowhere"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, brokenRoot + "/Plover/Nowhere:1: no such application directory\n");
}

#endif
