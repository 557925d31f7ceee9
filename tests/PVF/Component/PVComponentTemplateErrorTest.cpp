// A template whose markup cannot take the dynamic elements declared in it: the component fails
// to load with a message that names the template file, the tag and where it stands.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "PVF/Application/PVApplication.h"
#include "PVF/Application/PVApplicationClasses.h"
#include "PVF/Application/PVComponentRegistry.h"
#include "PVF/Component/PVComponentHelper.h"
#include "PVF/HTMLElement/PVHTMLStringAttributedElement.h"

// A tag an application maps to a class of its own that keeps its children fixed.
class TemplateFixedBox : public PVHTMLUnknownContainer {
    KS_DECLARE_CLASS(TemplateFixedBox, PVHTMLUnknownContainer)
public:
    TemplateFixedBox() = default;
    // Forwards to PVHTMLStringAttributedElement's version, which refuses with the kRefusal text,
    // so this tag cannot have its contents replaced by dynamic elements.
    KSRef<PVHTMLElement> elementByReplacingContentElements(const KSArray* contentElements) const override {
        return PVHTMLStringAttributedElement::elementByReplacingContentElements(contentElements);
    }
};
KS_DEFINE_CLASS(TemplateFixedBox)

namespace {

class PVComponentTemplateErrorTest : public testing::Test {
protected:
    void SetUp() override {
        PVRegisterApplicationClasses();
        // From here on, every template parsed maps the tag x-fixed to TemplateFixedBox.
        PVHTMLElement::setElementClassForName(TemplateFixedBox::staticClass(), KSStr("x-fixed").get());
        root = std::filesystem::path(testing::TempDir()) / ("template-error-" + std::to_string(getpid()));
        app_ = KSMake<PVApplication>();
        PVCommandLine commandLine;
        commandLine.applicationName = "Shop";
        app_->applyCommandLine(commandLine);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // Loads the component Page made of `html` and `declarations`; the reason it fails with.
    std::string failure(const std::string& html, const std::string& declarations) {
        std::filesystem::path dir = root / "Plover" / "Shop" / "Page.pv";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "Page.html") << html;
        std::ofstream(dir / "Page.pvd") << declarations;
        // Each call rewrites Page's files first, then sets the root and locations so the factory
        // finds them.
        app_->registry().setDocumentRootPloverVersion(KSStr(root.string()).get(), nullptr);
        app_->setLocationsBundles();
        app_->setLocationsBaseURLs();
        try {
            PVComponentHelper::componentHelperWithNameAssociationsTemplate(KSStr("Page").get(), nullptr, nullptr,
                                                                        &app_->registry());
        } catch (const KSException& e) {
            // An exception that is not generic fails this expectation, but its reason is still
            // returned.
            EXPECT_TRUE(e.hasName(KSGenericException)) << e.what();
            return e.reason()->UTF8String();
        }
        return "(loaded)";
    }

    std::filesystem::path root;
    KSRef<PVApplication> app_;
};

const char* const kRefusal =
    "(Illegal method call: - elementByReplacingContentElements: on PVHTMLStringAttributedElement)";

// The message names the template file and the component, then the tag and where it stands: either
// the chain of enclosing tags or the top of the template. It lists every dynamic element inside in
// document order, as 'I', 'V', 'U', and ends with the refusal on its own line.
TEST_F(PVComponentTemplateErrorTest, TagThatCannotHoldADynamicElementIsNamedWithTheTemplate) {
    struct Case {
        const char* name;
        const char* html;
        std::string reason;
    } cases[] = {
        {"nested", "<body><div class=a><x-fixed><p><plover name=V></plover></p></x-fixed></div></body>",
         "Error in HTML file 'Page.html' in component 'Page.pv':\nThe <x-fixed> tag inside body > div cannot hold "
         "the dynamic element 'V' placed in it: move the dynamic element out of the tag, or the tag into the dynamic "
         "element.\n" + std::string(kRefusal)},
        {"top of the template, two places", "<x-fixed><img name=I><plover name=V></plover><i name=U>u</i></x-fixed>",
         "Error in HTML file 'Page.html' in component 'Page.pv':\nThe <x-fixed> tag at the top of the template cannot "
         "hold the dynamic elements 'I', 'V', 'U' placed in it: move the dynamic element out of the tag, or the tag into "
         "the dynamic element.\n" + std::string(kRefusal)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        // One set of declarations serves both cases; an element that a template does not place is
        // simply not part of its error.
        EXPECT_EQ(failure(c.html, "V: PVString { value = \"v\"; }; U: PVString { value = \"u\"; };\n"
                                  "I: PVImage { src = \"i.gif\"; };"),
                  c.reason);
        testing::internal::GetCapturedStderr();
    }
}

}  // namespace
