// End-to-end pages of scripted applications served by a real Rundle over its wire protocol:
// component scripts (NAME.pv/NAME.pvs) and the application script (Application.pvs, or the
// obsolete APPLICATION-NAME.pvs), key-value coding into scripts from bindings, actions a child
// triggers and its parent's script answers, state kept for script variables, the reloading of
// the application script while caching is off, and scripts that fail as error pages.
//
// The applications live in tests/e2e/apps/Scripted (Scripted, Legacy, Unscripted); the reload
// test writes its own application below the build tree. Each host runs with a private /tmp
// (needs root; skipped otherwise).

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/e2e/RundleComponentsHost.h"

namespace {

const std::string root = std::string(PLOVER_SOURCE_DIR) + "/tests/e2e/apps/Scripted";
const std::string prefix = "/cgi-bin/Plover/Scripted/";

class RundleScriptTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp";
    }
};

// The page (as page() makes it) with the state IDs of its URLs taken out: every page of an
// application whose script declares session variables carries one.
std::string withoutStateIDs(const std::string& answer) {
    size_t body = answer.find("\n\n");
    if (body == std::string::npos) return answer;
    return page(std::regex_replace(answer.substr(body + 2), std::regex(":[0-9]+\\.[0-9]+\\.[0-9]+\\$"), "$"));
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(RundleScriptTest, ComponentsWithAndWithoutScripts) {
    RundleComponentsHost host("Scripted", root, {});
    EXPECT_EQ(host.get("/cgi-bin/Plover/Scripted"), page("<p>scripted Hello</p>\n"));
    EXPECT_EQ(host.get(prefix + "Plain.pv"), page("<p>Hello</p>\n"));
    // An application without any script: plain controllers, and PVApp keys reach the
    // application itself.
    RundleComponentsHost plain("Unscripted", root, {});
    EXPECT_EQ(plain.get("/cgi-bin/Plover/Unscripted"), page("<p>Unscripted</p>\n"));
}

TEST_F(RundleScriptTest, BindingsReachScriptVariablesAndActions) {
    RundleComponentsHost host("Scripted", root, {});
    // The child's "value" goes through its setter action, "label" into a variable without
    // setter and back into the parent's title.
    const std::string img = "<img  ALT=pick SRC=\"/cgi-bin/Plover/Scripted/Parent.pv$Parent.1.0.3\">";
    EXPECT_EQ(withoutStateIDs(host.get(prefix + "Parent.pv")),
              page("<p>0 parent</p><p>HELLO/parent" + img + "</p>\n\n"));
    // The child's action runs the parent's bound action, which the parent's script answers.
    EXPECT_EQ(withoutStateIDs(host.get(prefix + "Parent.pv$Parent.1.0.3")),
              page("<p>1 picked</p><p>HELLO/picked" + img + "</p>\n\n"));
    // A key the child's script does not declare is refused.
    std::string refused = host.get(prefix + "BadKey.pv");
    EXPECT_TRUE(std::regex_search(refused, std::regex("Exception Name = 'KSInvalidArgumentException'<br>Exception Reason = "
                                                      "'PVPlumeComponentController \\(0x[0-9a-f]+\\) does not have any "
                                                      "instance variable or method with name: 'nope''")))
        << refused;
}

TEST_F(RundleScriptTest, PersistentAndSessionVariablesFollowTheConversation) {
    RundleComponentsHost host("Scripted", root, {});
    const std::regex counter("ACTION=\"/cgi-bin/Plover/Scripted/Counter.pv:([0-9]+\\.[0-9]+)\\.([0-9]+)\\$Counter.0\"></form>([0-9]+)\n");
    std::smatch m;
    std::string first = host.get(prefix + "Counter.pv");
    ASSERT_TRUE(std::regex_search(first, m, counter)) << first;
    std::string conversation = m[1];
    EXPECT_EQ(m[3], "1");
    std::string second = host.get(prefix + "Counter.pv:" + conversation + ".0");
    ASSERT_TRUE(std::regex_search(second, m, counter)) << second;
    EXPECT_EQ(m[1], conversation);
    EXPECT_EQ(m[3], "2");
    // Another conversation starts afresh.
    std::string other = host.get(prefix + "Counter.pv");
    ASSERT_TRUE(std::regex_search(other, m, counter)) << other;
    EXPECT_EQ(m[3], "1");

    // A session variable of the application script set on one page is seen by another page
    // of the same conversation, and by no other conversation.
    const std::regex setUser("SetUser.pv:([0-9]+\\.[0-9]+\\.[0-9]+)\\$SetUser.0\"></form>ann\n");
    std::string set = host.get(prefix + "SetUser.pv");
    ASSERT_TRUE(std::regex_search(set, m, setUser)) << set;
    EXPECT_EQ(host.get(prefix + "ShowUser.pv:" + std::string(m[1])), page("<p>visitor: ann</p>\n"));
    EXPECT_EQ(host.get(prefix + "ShowUser.pv"), page("<p>visitor: </p>\n"));
}

TEST_F(RundleScriptTest, FailingScriptsGiveErrorPages) {
    RundleComponentsHost host("Scripted", root, {});
    EXPECT_EQ(host.get(prefix + "BadScript.pv"),
              rundleErrorPage("Scripted", "KSGenericException",
                              "Error while parsing Plume file: BadScript.pvs.<br>Path: " + root +
                                  "/Plover/Scripted/BadScript.pv/BadScript.pvs.<br>Method: '- m'<br>Incorrect statement or "
                                  "missing '}'<br>Line #: 3<br>Next token: '{'<br>",
                              500));
    EXPECT_EQ(host.get(prefix + "Break.pv"),
              rundleErrorPage("Scripted", "KSGenericException",
                              "Method or procedure: 'awake'<br>Evaluation error in script<br>Error: break statement "
                              "not within a loop<br>",
                              500));
    // The host carries on.
    EXPECT_EQ(host.get(prefix + "Plain.pv"), page("<p>Hello</p>\n"));
}

TEST_F(RundleScriptTest, DeeplyNestedValueGivesTheErrorPageAndTheHostCarriesOn) {
    RundleComponentsHost host("Scripted", root, {});
    // Deep.pv's script nests an array two million levels deep and binds it to a string: the
    // description stops with an error, and the array is released without a stack frame per level.
    EXPECT_EQ(host.get(prefix + "Deep.pv"),
              rundleErrorPage("Scripted", "KSInvalidArgumentException",
                              "Cannot describe a value nested more than 512 levels deep.", 500));
    EXPECT_EQ(host.get(prefix + "Plain.pv"), page("<p>Hello</p>\n"));
}

TEST_F(RundleScriptTest, ObsoleteApplicationScriptNameWarnsOnce) {
    RundleComponentsHost host("Legacy", root, {});
    EXPECT_EQ(host.get("/cgi-bin/Plover/Legacy"), page("<p>legacy legacy</p>\n"));
    EXPECT_EQ(host.get("/cgi-bin/Plover/Legacy"), page("<p>legacy legacy</p>\n"));
    std::string log = host.errorOutput();
    EXPECT_EQ(occurrences(log, "*** WARNING: -[PVPlumeApplication controllerForComponentWithName:] is obsolete and will "
                               "disappear after PVF Beta 1\n"),
              1u)
        << log;
}

TEST_F(RundleScriptTest, ExampleApplicationPages) {
    RundleComponentsHost host("Hello", std::string(PLOVER_SOURCE_DIR) + "/examples", {});
    const std::string examplePrefix = "/cgi-bin/Plover/Hello/";
    struct Case {
        const char* page;
        const char* shows;
    } cases[] = {
        {"Main.pv", "<a  HREF=\"/cgi-bin/Plover/Hello/Counter.pv\">Counter</a>"},
        {"Counter.pv", "You pressed the button 0 times"},
        {"Greeting.pv", "<h1>Hello from a Plume script</h1>"},
        {"Words.pv", "<li>backwards: objects native to messages send scripts Plume</li>"},
        {"List.pv", "<li>apple</li><li>banana</li><li>cherry</li><li>damson</li>"},
        {"Links.pv$Links.0.2.9.1.1.0.0", "<p  ID=chosen>Chosen: green</p>"},
        {"Links.pv$Links.0.2.3.2", "<h1>Hello from a Plume script</h1>"},
    };
    for (const Case& c : cases) {
        std::string answer = host.get(examplePrefix + c.page);
        EXPECT_NE(answer.find(c.shows), std::string::npos) << c.page << "\n" << answer;
    }
    // The counter's form sends the page back with its conversation; the action adds one.
    std::smatch m;
    std::string counter = host.get(examplePrefix + "Counter.pv");
    ASSERT_TRUE(std::regex_search(counter, m, std::regex("ACTION=\"/cgi-bin/Plover/Hello/(Counter.pv:[0-9.]+\\$[0-9A-Za-z.]+)\"")))
        << counter;
    std::string again = host.get(examplePrefix + std::string(m[1]));
    EXPECT_NE(again.find("You pressed the button 1 times"), std::string::npos) << again;
}

// An application whose script the test rewrites between requests.
class ReloadApplication {
public:
    ReloadApplication() : root_(std::string(PLOVER_BINARY_DIR) + "/e2e-reload-" + std::to_string(getpid())) {
        std::string app = root_ + "/Plover/Reload";
        for (const std::string& d : {root_, root_ + "/Plover", app, app + "/Main.pv"}) mkdir(d.c_str(), 0755);
        write("Main.pv/Main.html",
              "<p><plover name=\"Greeting\"></plover> <plover name=\"Visits\"></plover> <plover name=\"Mark\"></plover></p>\n");
        write("Main.pv/Main.pvd", "Greeting: PVString { value = PVApp.greeting; };\nVisits: PVString { value = PVApp.visits; };\n"
                                  "Mark: PVString { value = mark; };\n");
        write("Main.pv/Main.pvs", "id mark;\n- awake { mark = @\"a\"; }\n");
        // Its error pages are read for their details.
        write("Application.plist", "{ development = YES; }\n");
    }
    ~ReloadApplication() {
        std::string command = "rm -rf '" + root_ + "'";
        if (system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << root_;
    }
    void write(const std::string& file, const std::string& text) {
        std::ofstream(root_ + "/Plover/Reload/" + file) << text;
    }
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

TEST_F(RundleScriptTest, EditedApplicationScriptTakesEffectOnTheNextRequest) {
    ReloadApplication app;
    app.write("Application.pvs",
              "id greeting, visits;\n- awake { greeting = @\"one\"; visits = 0; }\n"
              "- willPrepareForRequest: r inContext: c { visits = visits + 1; return nil; }\n");
    RundleComponentsHost host("Reload", app.root(), {});
    EXPECT_EQ(host.get("/cgi-bin/Plover/Reload"), page("<p>one 1 a</p>\n"));
    EXPECT_EQ(host.get("/cgi-bin/Plover/Reload"), page("<p>one 2 a</p>\n"));
    app.write("Application.pvs",
              "id greeting, visits, extra;\n"
              "- willPrepareForRequest: r inContext: c { visits = visits + 10; greeting = [greeting uppercaseString]; "
              "return nil; }\n");
    EXPECT_EQ(host.get("/cgi-bin/Plover/Reload"), page("<p>ONE 12 a</p>\n"));
    // So does an edited component script.
    app.write("Main.pv/Main.pvs", "id mark;\n- awake { mark = @\"edited\"; }\n");
    EXPECT_EQ(host.get("/cgi-bin/Plover/Reload"), page("<p>ONE 22 edited</p>\n"));
    // A script that no longer parses is an error page; mended, it goes on with the values kept.
    app.write("Application.pvs", "id greeting, visits;\n- willPrepareForRequest: r inContext: c {\n");
    std::string broken = host.get("/cgi-bin/Plover/Reload");
    EXPECT_NE(broken.find("Exception Reason = 'Error while parsing Plume file: Application.pvs.<br>Path: " + app.root() +
                          "/Plover/Reload/Application.pvs.<br>"),
              std::string::npos)
        << broken;
    app.write("Application.pvs", "id visits, greeting;\n");
    EXPECT_EQ(host.get("/cgi-bin/Plover/Reload"), page("<p>ONE 22 edited</p>\n"));
}

}  // namespace
