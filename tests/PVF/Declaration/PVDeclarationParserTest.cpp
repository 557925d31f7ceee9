/*
 * Checks that a declarations text applied to an HTML template swaps each template element whose
 * name attribute matches a declaration for the dynamic element that declaration describes.
 * substitute parses the HTML into a PVHTMLElement tree and passes it, with the text, to
 * PVDeclarationParser::elementWithStringTemplate. render then drives the result through
 * generateResponseInContext and returns the response bytes, so most tests compare plain HTML.
 * DeclBold has to be known before any declaration can name it, which SetUpTestSuite ensures once
 * for the whole suite. Also covered: nesting, undeclared names, meta tags, unknown types,
 * untouched trees, very deep templates and syntax errors.
 */
#include "PVF/Declaration/PVDeclarationParser.h"

#include <gtest/gtest.h>

#include <string>

#include "PVF/KeyValueCoding/PVKeyValueCoding.h"
#include "PVF/Declaration/PVDeclaration.h"
#include "PVF/Declaration/PVDeclarationClasses.h"
#include "PVF/DynamicElement/PVDynamicElement.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLElement/PVHTMLElement.h"

namespace {

// A dynamic element that renders as a "b" tag and does nothing else, so a substituted place shows
// up plainly in the output.
class DeclBold : public PVHTMLDynamicElement {
    KS_DECLARE_CLASS(DeclBold, PVHTMLDynamicElement)
public:
    DeclBold() = default;
    KSRef<KSString> elementName() const override { return KSStr("b"); }
};
KS_DEFINE_CLASS(DeclBold)

KSRef<PVElement> substitute(const char* declarations, const char* html) {
    KSRef<PVHTMLElement> root = PVHTMLElement::elementWithHTMLString(KSStr(html).get());
    return PVDeclarationParser::elementWithStringTemplate(KSStr(declarations).get(), root.get());
}

std::string render(PVElement* e) {
    // Renders into a fresh response marked as HTML, with the context naming the page Main, and
    // returns the response content byte for byte.
    auto context = PVContext::context();
    context->setPageName(KSStr("Main").get());
    auto response = PVResponse::response();
    response->setHeaderForKey(KSStr("text/html").get(), "content-type");
    e->generateResponseInContext(response.get(), context.get());
    KSRef<KSMutableData> d = response->content();
    return std::string(d->bytes(), d->length());
}

class DeclarationParserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Touching DeclBold's class here lets the type name DeclBold in the declaration texts
        // resolve to this class.
        PVRegisterDeclarationClasses();
        DeclBold::staticClass();
    }
};

TEST_F(DeclarationParserTest, DeclaredPlaceBecomesTheDeclaredElement) {
    KSRef<PVElement> page = substitute("Greeting: DeclBold { class = \"big\"; };",
                                       "<p>Say <plover name=Greeting>Hi</plover>!</p>");
    ASSERT_TRUE(page);
    // The plover tag's content, Hi, becomes the bold element's content. The declared class = "big"
    // comes out as an attribute, upper-cased and unquoted, after two spaces.
    EXPECT_EQ(render(page.get()), "<p>Say <b  CLASS=big>Hi</b>!</p>");
}

TEST_F(DeclarationParserTest, NestedPlacesAreReplacedFirst) {
    // Inner sits inside Outer, so Outer's replacement must hold the already-replaced Inner: its
    // contents are "[", the bold element and "]".
    KSRef<PVElement> page = substitute("Outer: PVConcreteDynamicElement {}; Inner: DeclBold {};",
                                       "<plover name=Outer>[<plover name=Inner>x</plover>]</plover>");
    ASSERT_TRUE(page);
    auto* root = ks_cast<PVHTMLElement>(page.get());
    ASSERT_TRUE(root);
    auto* outer = ks_cast<PVConcreteDynamicElement>(root->contentElements()->objectAtIndex(0));
    ASSERT_TRUE(outer);
    ASSERT_EQ(outer->contentElements()->count(), 3u);
    EXPECT_TRUE(ks_cast<DeclBold>(outer->contentElements()->objectAtIndex(1)));
    // The concrete dynamic element writes no tag of its own, only its contents.
    EXPECT_EQ(render(page.get()), "[<b>x</b>]");
}

TEST_F(DeclarationParserTest, UndeclaredNameIsLoggedAndStays) {
    testing::internal::CaptureStderr();
    // Other matches no declaration, so the warning quotes the whole declaration dictionary (here
    // just A).
    KSRef<PVElement> page = substitute("A: DeclBold {};", "<i name=Other>t</i>");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("] Warning: Cannot associate HTML element with name: Other with any declarations in "
                       "dictionary:\nA:DeclBold {}\n\n"),
              std::string::npos)
        << err;
    // The unmatched element is kept, and its name attribute is rendered like any other attribute.
    EXPECT_EQ(render(page.get()), "<i  NAME=Other>t</i>");
}

TEST_F(DeclarationParserTest, AMetaTagsNameIsMetadataNotAnUndeclaredPlace) {
    testing::internal::CaptureStderr();
    // A meta tag's name is page metadata, so viewport draws no warning and the tag still reaches
    // the output.
    KSRef<PVElement> page = substitute("A: DeclBold {};", "<meta name=viewport content=\"width=device-width\"><i name=A>t</i>");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Cannot associate"), std::string::npos) << err;
    EXPECT_NE(render(page.get()).find("viewport"), std::string::npos) << render(page.get());
}

// An unknown type name raises a generic exception whose reason quotes the declaration that could
// not be made.
TEST_F(DeclarationParserTest, TypeThatMakesNothingRaises) {
    try {
        substitute("X: NoSuchType {};", "<plover name=X>t</plover>");
        FAIL() << "no exception";
    } catch (const KSException& e) {
        EXPECT_TRUE(e.hasName(KSGenericException));
        EXPECT_EQ(e.reason()->UTF8String(), "Error: Cannot create dynamic element from declaration:\n\tX:NoSuchType {}\n");
    }
}

// With no matching names, the template root itself comes back (same pointer), and so it does with
// no declarations at all; a null declarations text gives null instead.
TEST_F(DeclarationParserTest, UnchangedTreesAreReturnedAsTheyAre) {
    KSRef<PVHTMLElement> root = PVHTMLElement::elementWithHTMLString(KSStr("<p>a<b>c</b></p>").get());
    auto parser = KSMake<PVDeclarationParser>();
    KSRef<KSDictionary> declarations = parser->declarationsFromString(KSStr("A: DeclBold {};").get());
    EXPECT_EQ(parser->elementWithDeclarationsTemplate(declarations.get(), root.get()).get(), root.get());
    EXPECT_EQ(parser->elementWithDeclarationsTemplate(nullptr, root.get()).get(), root.get());
    EXPECT_EQ(PVDeclarationParser::elementWithStringTemplate(nullptr, root.get()), nullptr);
    EXPECT_FALSE(parser->descriptionForElement(root.get())->UTF8String().empty());
}

// 20000 nested divs around one place. Replacing it has to work without recursion as deep as the
// nesting.
TEST_F(DeclarationParserTest, DeepTemplatesAreSubstitutedWithoutDeepRecursion) {
    const int depth = 20000;
    std::string html;
    for (int i = 0; i < depth; ++i) html += "<div>";
    html += "<plover name=X>deep</plover>";
    for (int i = 0; i < depth; ++i) html += "</div>";
    KSRef<PVElement> page = substitute("X: DeclBold {};", html.c_str());
    ASSERT_TRUE(page);
    const PVElement* e = page.get();
    // depth + 1 levels are HTML elements: the root the HTML string produced, then each div. The
    // first content element below the last of them must be the bold element.
    for (int i = 0; i <= depth; ++i) {
        auto* html = ks_cast<PVHTMLElement>(const_cast<PVElement*>(e));
        ASSERT_TRUE(html) << "level " << i;
        e = static_cast<const PVElement*>(html->contentElements()->objectAtIndex(0));
    }
    EXPECT_TRUE(ks_cast<DeclBold>(const_cast<PVElement*>(e)));
}

// A text that does not parse reaches the caller as the property list parser's own parse error,
// reason and all.
TEST_F(DeclarationParserTest, SyntaxErrorsPassThrough) {
    try {
        substitute("A: PVString { value = name; } B: X {};", "<p>x</p>");
        FAIL() << "no exception";
    } catch (const KSException& e) {
        EXPECT_TRUE(e.hasName(KSParseErrorException));
        EXPECT_EQ(e.reason()->UTF8String(),
                  "Last correctly parsed declaration: 'A'\nMissing ';' for declaration with name 'A'\nLine #: 1\n"
                  "Next token: 'B'\n");
    }
}

}  // namespace
