// Dynamic places inside the markup of today's pages: a declared element under tags the
// tag-to-class map does not know (span, section, custom elements ...), at any depth, with the
// surrounding tags written back as they stood.

#include <gtest/gtest.h>

#include <string>

#include "PVF/Declaration/PVDeclarationClasses.h"
#include "PVF/Declaration/PVDeclarationParser.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLDynamicElement/PVHTMLDynamicElementClasses.h"
#include "PVF/HTMLElement/PVHTMLElement.h"

namespace {

// The template with its places declared, generated into an HTML page.
std::string render(const char* html, const char* declarations) {
    // Parses the template into an element tree first; the declaration parser then binds each
    // declared name, such as V, to the plover placeholder of that name.
    KSRef<PVHTMLElement> root = PVHTMLElement::elementWithHTMLString(KSStr(html).get());
    KSRef<PVElement> page = PVDeclarationParser::elementWithStringTemplate(KSStr(declarations).get(), root.get());
    // The context carries only a page name, which is enough for generation; no request or
    // controller is involved.
    auto context = PVContext::context();
    context->setPageName(KSStr("Main").get());
    auto response = PVResponse::response();
    // The text/html content type makes the declared value come out escaped, which the expected
    // pages rely on.
    response->setHeaderForKey(KSStr("text/html").get(), "content-type");
    // Generation alone is run, since a constant string value needs no prepare or invoke phase.
    page->generateResponseInContext(response.get(), context.get());
    KSRef<KSMutableData> d = response->content();
    // Copies exactly length bytes of the response content into the returned string.
    return std::string(d->bytes(), d->length());
}

class PVHTMLDynamicPlacesTest : public testing::Test {
protected:
    // Registering both class sets once per suite lets the declaration parser find PVString and the
    // dynamic element classes by name.
    static void SetUpTestSuite() {
        PVRegisterDeclarationClasses();
        PVRegisterHTMLDynamicElementClasses();
    }
};

// name labels the case in failure traces, html is the template, and page the expected output.
struct PlaceCase {
    const char* name;
    const char* html;
    // Known tags are rewritten (form gains METHOD and an upper-case ACTION, a an upper-case HREF),
    // while unknown ones stand as written, so each case checks the placeholder's output between
    // surrounding markup it must leave alone.
    const char* page;
};

// V writes "4&2": the value escaped, so the output shows the declared element did the writing.
const PlaceCase kPlaceCases[] = {
    {"span", "<p>a <span class=\"n\"><plover name=V></plover></span> b</p>", "<p>a <span class=\"n\">4&amp;2</span> b</p>"},
    {"label", "<label for=\"q\">Q <plover name=V></plover></label>", "<label for=\"q\">Q 4&amp;2</label>"},
    {"button", "<button type=\"button\"><plover name=V>x</plover></button>", "<button type=\"button\">4&amp;2</button>"},
    {"section", "<section><plover name=V></plover></section>", "<section>4&amp;2</section>"},
    {"article", "<article id=a1><plover name=V></plover></article>", "<article id=a1>4&amp;2</article>"},
    {"nav", "<nav><plover name=V></plover></nav>", "<nav>4&amp;2</nav>"},
    {"main", "<main><plover name=V></plover></main>", "<main>4&amp;2</main>"},
    {"header", "<header><plover name=V></plover></header>", "<header>4&amp;2</header>"},
    {"footer", "<footer><plover name=V></plover></footer>", "<footer>4&amp;2</footer>"},
    {"aside", "<aside><plover name=V></plover></aside>", "<aside>4&amp;2</aside>"},
    {"details and summary", "<details open><summary><plover name=V></plover></summary>more</details>",
     "<details open><summary>4&amp;2</summary>more</details>"},
    {"template", "<template><plover name=V></plover></template>", "<template>4&amp;2</template>"},
    {"time", "<time datetime=\"2026-12-14\"><plover name=V></plover></time>",
     "<time datetime=\"2026-12-14\">4&amp;2</time>"},
    {"mark", "<mark><plover name=V></plover></mark>", "<mark>4&amp;2</mark>"},
    {"inline svg text", "<svg width=\"9\"><text x=\"0\" y=\"5\"><plover name=V></plover></text></svg>",
     "<svg width=\"9\"><text x=\"0\" y=\"5\">4&amp;2</text></svg>"},
    {"custom element", "<my-card data-id=7><plover name=V></plover></my-card>",
     "<my-card data-id=7>4&amp;2</my-card>"},
    {"table cell holding a label", "<table><tr><td><label><plover name=V></plover></label></td></tr></table>",
     "<table><tr><td><label>4&amp;2</label></td></tr></table>"},
    {"form body holding a section", "<form action=\"go\"><section><plover name=V></plover></section></form>",
     "<form  ACTION=go METHOD=post><section>4&amp;2</section></form>"},
    {"three levels deep", "<section><article><span><plover name=V></plover></span></article></section>",
     "<section><article><span>4&amp;2</span></article></section>"},
    {"three custom levels inside a known one",
     "<div><x-a><x-b><x-c><plover name=V></plover></x-c></x-b></x-a></div>",
     "<div><x-a><x-b><x-c>4&amp;2</x-c></x-b></x-a></div>"},
    {"two places beside static siblings", "<nav><a href=\"/x\">x</a><plover name=V></plover><i>y</i><plover name=V></plover></nav>",
     "<nav><a  HREF=\"/x\">x</a>4&amp;2<i>y</i>4&amp;2</nav>"},
};

// Every case uses the same declaration, so only the position of the placeholder varies; in the
// button case the placeholder's own body "x" is replaced by the value.
TEST_F(PVHTMLDynamicPlacesTest, DeclaredElementStandsInsideAnyTag) {
    for (const PlaceCase& c : kPlaceCases) {
        // Labels any failure with the case name, so the loop reports which case broke.
        SCOPED_TRACE(c.name);
        try {
            EXPECT_EQ(render(c.html, "V: PVString { value = \"4&2\"; };"), c.page);
        } catch (const KSException& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

}  // namespace
