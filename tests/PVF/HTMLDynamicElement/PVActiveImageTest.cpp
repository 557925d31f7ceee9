// Active images on a hand-made context: creation rules, the three ways they are written, where
// the click point comes from, and which image-map files they read. The click table on the
// example file runs on a real host in tests/e2e/ActiveImageTest.cpp.

#include "PVF/HTMLDynamicElement/PVActiveImage.h"

#include <cstdlib>
#include <fstream>

#include "PVF/HTMLDynamicElement/PVRedirectionElement.h"
#include "StructuralTestSupport.h"
#include "foundation/KSBundle.h"

namespace {

// Fixture: every test starts at element ID Main.0 with controller variables that name the outcome
// of a click. Reading "showDetails" gives "details" and reading "fallback" gives "default", so the
// text a click returns shows whether the map region or the fallback action ran.
class ActiveImageTest : public StructuralTest {
protected:
    void SetUp() override {
        StructuralTest::SetUp();
        // The element ID sets both the URLs the image writes and the sender it answers to. Main.0
        // gives the self URL /cgi-bin/Plover/Shop/Main.pv$Main.0 that the tests check.
        context->setElementID(KSStr("Main.0").get());
        // These are the values the bindings read: "showDetails" is the key path the map file's
        // region names, "fallback" is the 'action' binding, "data" is returned for the image's own
        // .src request, and "mapName" is the map file name looked up in the component directory.
        controller->vars->setObjectForKey(KSStr("details"), "showDetails");
        controller->vars->setObjectForKey(KSStr("default"), "fallback");
        controller->vars->setObjectForKey(KSStr("picture data"), "data");
        controller->vars->setObjectForKey(KSStr("map"), "mapName");
    }
    void TearDown() override {
        // Removes the temporary component directory, but only when componentWith made one in this
        // test.
        if (!directory_.empty()) std::system(("rm -rf '" + directory_ + "'").c_str());
    }
    // A component directory holding `files` (name, text), as the context's bundle.
    void componentWith(std::initializer_list<std::pair<const char*, const char*>> files) {
        // mkdtemp overwrites the six X's in place with a unique suffix, so the pattern must be a
        // writable array and not a string literal.
        char pattern[] = "/tmp/active-image-XXXXXX";
        directory_ = mkdtemp(pattern);
        // The sub directory is always created, so that a file named "sub/map" can be written into
        // it.
        std::system(("mkdir -p '" + directory_ + "/sub'").c_str());
        // Each pair becomes one file. The stream is a temporary, so it is flushed and closed at
        // the end of the statement, before the bundle is made.
        for (const auto& [name, text] : files) std::ofstream(directory_ + "/" + name) << text;
        // imageMapFile names are looked up in this bundle, which points at the temporary
        // directory.
        context->setComponentBundle(KSBundle::bundleWithPath(KSStr(directory_).get()).get());
    }
    // Builds a PVActiveImage from the given bindings only, with no template body.
    KSRef<PVDynamicElement> image(std::initializer_list<std::pair<const char*, KSRef<PVAssociation>>> bindings) {
        return make("PVActiveImage", StructAssoc(bindings));
    }
    // A new response for each write makes the result hold only this element's output.
    std::string generate(PVElement* e) {
        response = htmlResponse();
        e->generateResponseInContext(response.get(), context.get());
        return StructContent(response.get());
    }
    // Builds a form-encoded POST whose URL ends in $sender. The image compares that sender with
    // its own ID, and the content carries either an "x,y" query or the NAME.x and NAME.y fields.
    static KSRef<PVRequest> click(const std::string& sender, const std::string& content) {
        auto headers = KSMutableDictionary::dictionary();
        headers->setObjectForKey(KSStr("application/x-www-form-urlencoded"), "content-type");
        return PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
            KSStr("POST /cgi-bin/Plover/Shop/Main.pv$" + sender + " HTTP/1.0").get(), headers.get(),
            KSData::dataWithBytes(content).get(), KSStr("/tmp").get(), nullptr);
    }
    // Runs the click and returns the action's result as text. The tests expect "(none)" when no
    // action ran.
    std::string invoke(PVElement* e, const std::string& sender, const std::string& content) {
        return StructText(e->invokeActionForRequestInContext(click(sender, content).get(), context.get()).get());
    }
    // The tests expect "(none)" from this when the variable is absent.
    std::string var(const char* key) { return StructText(controller->vars->objectForKey(key)); }

    std::string directory_;
};

// Each row builds an image and compares the exception reason. An empty failure means creation must
// succeed and yield a PVActiveImage.
TEST_F(ActiveImageTest, CreationRules) {
    const std::string targets =
        "KSInvalidArgumentException: PVActiveImage: PVActiveImage: 'action' or 'href' both present or both missing, or "
        "'value' or 'src' both present or missing, or 'action' or 'value' are constants.";
    const std::string point = "KSInvalidArgumentException: PVActiveImage: Missing 'x' or 'y' or 'x','y' are constants.";
    // go, x and y are key paths and url is a constant. The rows reuse url wherever they need a
    // constant: for 'src' and 'href', and as the forbidden constant 'action', 'value' or 'y'.
    KSRef<PVAssociation> go = StructPath("go"), url = StructConstant(KSStr("a.gif")), x = StructPath("x"),
                         y = StructPath("y");
    struct {
        const char* name;
        KSRef<KSDictionary> bindings;
        std::string failure;
    } rows[] = {
        {"action and src", StructAssoc({{"action", go}, {"src", url}}), ""},
        {"href and value, x and y", StructAssoc({{"href", url}, {"value", go}, {"x", x}, {"y", y}}), ""},
        {"action and href", StructAssoc({{"action", go}, {"href", url}, {"src", url}}), targets},
        {"neither action nor href", StructAssoc({{"src", url}}), targets},
        {"value and src", StructAssoc({{"action", go}, {"value", go}, {"src", url}}), targets},
        {"neither value nor src", StructAssoc({{"action", go}}), targets},
        {"constant action", StructAssoc({{"action", url}, {"src", url}}), targets},
        {"constant value", StructAssoc({{"action", go}, {"value", url}}), targets},
        {"x without y", StructAssoc({{"action", go}, {"src", url}, {"x", x}}), point},
        {"constant y", StructAssoc({{"action", go}, {"src", url}, {"x", x}, {"y", url}}), point},
        {"name and partial name",
         StructAssoc({{"action", go}, {"src", url}, {"name", url}, {"partialName", url}}),
         "KSInvalidArgumentException: PVActiveImage: PVInput: PVInput: cannot have 'name' and 'partialName' attribute "
         "at the same time."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The inner EXPECT_TRUE runs only when make returns, so a row that throws checks only the
        // reason.
        EXPECT_EQ(StructReasonOf([&] { EXPECT_TRUE(ks_cast<PVActiveImage>(make("PVActiveImage", r.bindings).get())); }),
                  r.failure.empty() ? "(no exception)" : r.failure);
    }
}

// The same three images are written twice. Outside a form they are links around an ISMAP image.
// Inside a form they are inputs of type image, named by 'name' or else by the element ID.
TEST_F(ActiveImageTest, WrittenOutsideAFormInsideAndDisabled) {
    // A number zero bound to 'disabled' counts as disabled, so "off" writes a bare image with no
    // link and no ISMAP, in both places.
    controller->vars->setObjectForKey(KSNumber::numberWithInt(0), "zero");
    KSRef<PVDynamicElement> plain = image({{"action", StructPath("fallback")}, {"src", StructConstant(KSStr("/i/map.gif"))},
                                           {"alt", StructConstant(KSStr("Map"))}, {"target", StructConstant(KSStr("_top"))}});
    KSRef<PVDynamicElement> served = image({{"action", StructPath("fallback")}, {"value", StructPath("data")},
                                            {"name", StructConstant(KSStr("where"))}});
    KSRef<PVDynamicElement> off = image({{"action", StructPath("fallback")}, {"src", StructConstant(KSStr("/i/map.gif"))},
                                         {"disabled", StructPath("zero")}});
    const std::string self = "/cgi-bin/Plover/Shop/Main.pv$Main.0";
    EXPECT_EQ(generate(plain.get()), "<a  HREF=\"" + self + "\" TARGET=_top><img  ALT=Map ISMAP SRC=\"/i/map.gif\"></a>");
    // A 'value' binding makes the element serve the image itself, so SRC is the self URL with
    // ".src" appended.
    EXPECT_EQ(generate(served.get()), "<a  HREF=\"" + self + "\"><img  ISMAP SRC=\"" + self + ".src\"></a>");
    EXPECT_EQ(generate(off.get()), "<img  SRC=\"/i/map.gif\">");
    // From here on the images write themselves as form inputs.
    context->setInForm(true);
    EXPECT_EQ(generate(plain.get()), "<input  ALT=Map NAME=Main.0 TYPE=image SRC=\"/i/map.gif\">");
    EXPECT_EQ(generate(served.get()), "<input  NAME=where TYPE=image SRC=\"" + self + ".src\">");
    EXPECT_EQ(generate(off.get()), "<img  SRC=\"/i/map.gif\">");
    // Writing must hand back the element ID it was given, or the next element would be written
    // under a wrong ID.
    EXPECT_EQ(StructText(context->elementID().get()), "Main.0");

    // 'src' is bound to a missing key, so the input is still written but without SRC, and the nil
    // value is reported on stderr.
    KSRef<PVDynamicElement> lost = image({{"action", StructPath("fallback")}, {"src", StructPath("none")}});
    testing::internal::CaptureStderr();
    std::string html = generate(lost.get());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(html, "<input  NAME=Main.0 TYPE=image>");
    EXPECT_NE(err.find("PVActiveImage: 'src' attribute evaulated to nil.\n"), std::string::npos) << err;
}

// The map file holds one rectangle from (0,0) to (99,49) that names showDetails. A point inside it
// runs that key path, and any other point falls back to the 'action' binding.
TEST_F(ActiveImageTest, ClickPointsAndWhatTheyRun) {
    componentWith({{"map", "rect showDetails 0,0 99,49\n"}});
    KSRef<PVDynamicElement> map = image({{"action", StructPath("fallback")}, {"value", StructPath("data")},
                                         {"imageMapFile", StructPath("mapName")}, {"x", StructPath("x")},
                                         {"y", StructPath("y")}});
    // The image's own data runs no action and reads no point.
    EXPECT_EQ(invoke(map.get(), "Main.0.src", "99,49"), "picture data");
    // The .src request leaves the 'x' binding unset.
    EXPECT_EQ(var("x"), "(none)");
    // A server-side map: the query "x,y" of the link's own URL.
    EXPECT_EQ(invoke(map.get(), "Main.0", "99,49"), "details");
    // The parsed point is written through the 'x' and 'y' bindings.
    EXPECT_EQ(var("x") + "," + var("y"), "99,49");
    // (100,50) lies one step past the far corner, so the fallback runs. Together with 99,49 this
    // shows the corner itself counts as inside.
    EXPECT_EQ(invoke(map.get(), "Main.0", "100,50"), "default");
    // With two pairs joined by '&', the first pair, 99,49, decides the result.
    EXPECT_EQ(invoke(map.get(), "Main.0", "99,49&100,50"), "details");
    // Empty content, one number, three numbers or form fields give no point, so nothing runs at
    // all, not even the fallback.
    for (const char* content : {"", "99", "1,2,3", "x=1&y=2"}) {
        SCOPED_TRACE(content);
        EXPECT_EQ(invoke(map.get(), "Main.0", content), "(none)");
    }
    // A click whose sender is not the image's own ID runs nothing.
    EXPECT_EQ(invoke(map.get(), "Main.1", "99,49"), "(none)");
    // In a form: the fields NAME.x and NAME.y, whoever the sender is; both are needed.
    context->setInForm(true);
    // x is cleared so the next check shows it was set by the form fields and not by an earlier
    // click.
    controller->vars->removeObjectForKey(KSStr("x").get());
    // The sender "Main" is not the image's ID, yet the click is read from the fields Main.0.x and
    // Main.0.y.
    EXPECT_EQ(invoke(map.get(), "Main", "Main.0.x=5&Main.0.y=7"), "details");
    EXPECT_EQ(var("x") + "," + var("y"), "5,7");
    EXPECT_EQ(invoke(map.get(), "Main", "Main.0.x=500&Main.0.y=7"), "default");
    controller->vars->removeObjectForKey(KSStr("x").get());
    // With only Main.0.x present nothing runs, and x stays unset.
    EXPECT_EQ(invoke(map.get(), "Main", "Main.0.x=5"), "(none)");
    EXPECT_EQ(var("x"), "(none)");
    // Inside a form, a plain "x,y" value under the element's own name is not read.
    EXPECT_EQ(invoke(map.get(), "Main", "Main.0=5,7"), "(none)");
}

// Only a name that resolves to a file directly in the component directory is read. A subdirectory,
// a parent path, an absolute path, ".", "..", the empty name and a missing file all leave no map.
// The click at (1,1), which the rectangle would cover, then runs the fallback.
TEST_F(ActiveImageTest, MapFilesComeFromTheComponentsOwnDirectoryOnly) {
    componentWith({{"map", "rect showDetails 0,0 99,49\n"}, {"sub/map", "rect showDetails 0,0 99,49\n"}});
    // A valid map file is placed next to the component directory, so "../active-image-outside-map"
    // would find real content if parent paths were followed.
    std::ofstream(directory_ + "/../active-image-outside-map") << "rect showDetails 0,0 99,49\n";
    for (const char* name : {"map", "sub/map", "../active-image-outside-map", "..", ".", "/etc/passwd", "", "none"}) {
        SCOPED_TRACE(name);
        controller->vars->setObjectForKey(KSStr(name), "mapName");
        KSRef<PVDynamicElement> map = image({{"action", StructPath("fallback")}, {"src", StructConstant(KSStr("m.gif"))},
                                             {"imageMapFile", StructPath("mapName")}});
        // (1,1) lies inside the rectangle, so "details" can come only from a map that was actually
        // read.
        EXPECT_EQ(invoke(map.get(), "Main.0", "1,1"), std::string(name) == "map" ? "details" : "default");
    }
    // TearDown removes only the component directory, so the file written beside it is deleted
    // here.
    std::remove("/tmp/active-image-outside-map");
    // Without a bundle nothing is read.
    context->setComponentBundle(nullptr);
    controller->vars->setObjectForKey(KSStr("map"), "mapName");
    // The same "map" name that was read above now reads nothing, and the fallback runs.
    EXPECT_EQ(invoke(image({{"action", StructPath("fallback")}, {"src", StructConstant(KSStr("m.gif"))},
                            {"imageMapFile", StructPath("mapName")}}).get(),
                     "Main.0", "1,1"),
              "default");
}

TEST_F(ActiveImageTest, HrefRedirectsAndADisabledImageActsOnNothing) {
    // An href image with no map answers its own sender with a PVRedirectionElement to the href,
    // and the redirection is not permanent.
    KSRef<PVDynamicElement> away = image({{"href", StructConstant(KSStr("elsewhere.html"))}, {"value", StructPath("data")}});
    KSRef<KSObject> result = away->invokeActionForRequestInContext(click("Main.0", "3,4").get(), context.get());
    auto* redirection = ks_cast<PVRedirectionElement>(result.get());
    ASSERT_TRUE(redirection);
    EXPECT_EQ(StructText(redirection->url().get()), "elsewhere.html");
    EXPECT_FALSE(redirection->permanent());
    // Without a map and without an action: nothing.
    EXPECT_EQ(invoke(image({{"href", StructPath("none")}, {"src", StructPath("none")}}).get(), "Main.0", "3,4"), "(none)");
    // A constant empty string bound to 'disabled' also counts as disabled.
    KSRef<PVDynamicElement> off = image({{"action", StructPath("fallback")}, {"value", StructPath("data")},
                                         {"disabled", StructConstant(KSStr(""))}});
    EXPECT_EQ(invoke(off.get(), "Main.0", "3,4"), "(none)");
    // Even a disabled image still serves its data for the .src request.
    EXPECT_EQ(invoke(off.get(), "Main.0.src", ""), "picture data");
}

}  // namespace
