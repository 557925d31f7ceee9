/*
 * Tests for the HTML template elements: parsing a template string into an element tree, generating
 * HTML from it, and the element IDs each child gets during the prepare, invoke and generate
 * phases. Table-driven cases push templates through the shared helpers pageContext, generate and
 * render, and compare the written bytes. Other tests cover forms, the factory's tag-to-class map,
 * replacing parts of elements, failure messages, the attribute text parser and writer, URL
 * completion against a base, and very deep trees.
 */
#include "PVF/HTMLElement/PVHTMLElement.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLElement/PVHTMLAttributedElement.h"
#include "PVF/HTMLElement/PVHTMLForm.h"
#include "PVF/HTMLElement/PVHTMLString.h"
#include "PVF/HTMLElement/PVHTMLStringAttributedElement.h"
#include "PVF/HTMLElement/PVHTMLURLElements.h"

namespace {

// A text/html content type makes text and attribute values come out escaped;
// PlainTextResponseIsNotEscaped shows the contrast with text/plain.
KSRef<PVResponse> htmlResponse() {
    auto response = PVResponse::response();
    response->setHeaderForKey(KSStr("text/html").get(), "content-type");
    return response;
}

// These values make up a form's default action: prefix, application, page and state give
// "/cgi-bin/Plover/Shop/Main.pv:5.1.2$Main.0" for a form at element ID Main.0. A non-null baseURL
// becomes the component base URL against which relative URLs are completed, so "x.html" under
// "/docs/Shop" becomes "/docs/Shop/x.html".
KSRef<PVContext> pageContext(const char* baseURL = nullptr) {
    auto context = PVContext::context();
    context->setPageURLPrefix(KSStr("/cgi-bin/Plover").get());
    context->setApplicationName(KSStr("Shop").get());
    context->setStateID(KSStr("5.1.2").get());
    context->setPageName(KSStr("Main").get());
    if (baseURL) context->setComponentBaseURL(KSStr(baseURL).get());
    return context;
}

// A fresh response per call, so the returned text holds only this element's output.
std::string generate(PVElement* element, PVContext* context) {
    auto response = htmlResponse();
    element->generateResponseInContext(response.get(), context);
    return response->content()->str();
}

// Also checks that generation leaves the element ID at the page name "Main", naming the template
// on failure.
std::string render(const char* html, const char* baseURL = nullptr) {
    KSRef<PVHTMLElement> root = PVHTMLElement::elementWithHTMLString(KSStr(html).get());
    auto context = pageContext(baseURL);
    std::string out = generate(root.get(), context.get());
    EXPECT_EQ(context->elementID()->UTF8String(), "Main") << html;
    return out;
}

struct RenderCase {
    const char* name;
    const char* html;
    const char* out;
    // Null means no base URL, so relative URLs are written as they stand.
    const char* baseURL = nullptr;
};

// Known tags are written in lower case with upper-case attribute names after two spaces, because
// the attribute string starts with its own space; unknown tags are written as they stood. In
// "nested form gets its own identifier", b is child 0 of the root and the form is child 1 of b,
// after the text "a", giving Main.0.1. In "a form ends a paragraph", the p is closed first, so the
// form becomes the root's second child, Main.1.
const RenderCase kRenderCases[] = {
    {"input gets a type", "<INPUT SIZE=3>", "<input  SIZE=3 TYPE=text>"},
    {"input with type keeps it", "<input type=checkbox name=a>", "<input  TYPE=checkbox NAME=a>"},
    {"cell with a bare attribute", "<TD NOWRAP>", "<td  NOWRAP></td>"},
    {"paragraph gets its end tag", "<P>text", "<p>text</p>"},
    {"values with spaces are quoted", "<IMG ALT=\"a b\" WIDTH=10>", "<img  ALT=\"a b\" WIDTH=10>"},
    {"values with / : # % , are quoted",
     "<td a=x/y b=x:y c=#fff d=50% e=1,2 f=plain>",
     "<td  A=\"x/y\" B=\"x:y\" C=\"#fff\" D=\"50%\" E=\"1,2\" F=plain></td>"},
    {"value in double quotes keeps them", "<td x='\"a b\"'>", "<td  X=\"&quot;a b&quot;\"></td>"},
    {"later attribute replaces earlier", "<td a=1 A=2>", "<td  A=2></td>"},
    {"comment", "<!--x-->", "<!--x-->"},
    {"comment text as written", "<!--a<b &amp; &nbsp;-->", "<!--a<b &amp; &nbsp;-->"},
    {"doctype", "<!DOCTYPE HTML>", "<!doctype HTML>"},
    {"unknown element as written", "<foo a=1>", "<foo a=1>"},
    {"unknown container", "<foo a=1>x</FOO>", "<foo a=1>x</foo>"},
    {"unknown attribute text as written", "<foo a=\"<&\">", "<foo a=\"<&\">"},
    {"self-closing form stays unknown", "<br/>", "<br/>"},
    {"generic element", "<BR CLEAR=all>", "<br  CLEAR=all>"},
    {"entities come out escaped again", "a &lt; b &amp; c", "a &lt; b &amp; c"},
    {"unknown entity has its ampersand escaped", "&nbsp;x", "&amp;nbsp;x"},
    {"Latin-1 entity", "caf&eacute;", "caf\xe9"},
    {"numeric reference", "&#65 B", "AB"},
    {"attribute entities", "<td title=\"a&amp;b\">", "<td  TITLE=a&amp;b></td>"},
    {"list items close", "<ul><li>a<li>b</ul>", "<ul><li>a</li><li>b</li></ul>"},
    {"table rows close", "<table><tr><td>1<td>2<tr><td>3</table>",
     "<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>"},
    {"stray end tag dropped", "<b>x</i>y</b>", "<b>xy</b>"},
    {"group writes only its children", "<plover name=x>a<b>b</b></plover>", "a<b>b</b>"},
    {"quoted greater-than stays in the value", "<a href=\"x>y\">", "<a  HREF=x&gt;y></a>"},
    {"title with a greater-than", "<p title=\"a > b\">c</p>", "<p  TITLE=\"a &gt; b\">c</p>"},
    {"fragment with a greater-than", "<a href=\"x#y>\">go</a>", "<a  HREF=\"x#y&gt;\">go</a>"},
    {"unknown tag with a quoted greater-than", "<my-tip title=\"a > b\">c</my-tip>",
     "<my-tip title=\"a > b\">c</my-tip>"},
    {"anchor without base", "<a href=\"x.html\">Go</a>", "<a  HREF=x.html>Go</a>"},
    {"anchor completed against the base", "<a href=\"x.html\">Go</a>", "<a  HREF=\"/docs/Shop/x.html\">Go</a>",
     "/docs/Shop"},
    {"absolute URL is kept", "<a href=\"http://h/x\">Go</a>", "<a  HREF=\"http://h/x\">Go</a>", "/docs/Shop"},
    {"opaque URL is kept", "<a href=\"mailto:me\">Go</a>", "<a  HREF=\"mailto:me\">Go</a>", "/docs/Shop"},
    {"image attributes completed in order", "<img src=a.gif usemap=m.map alt=x>",
     "<img  SRC=\"/docs/a.gif\" USEMAP=\"/docs/m.map\" ALT=x>", "/docs/"},
    {"input source completed", "<input type=image src=b.gif>", "<input  TYPE=image SRC=\"/d/b.gif\">", "/d"},
    {"input source completed and type added", "<input src=b.gif>", "<input  SRC=\"/d/b.gif\" TYPE=text>", "/d"},
    {"body background", "<body background=bg.gif>x</body>", "<body  BACKGROUND=\"/d/bg.gif\">x</body>", "/d"},
    {"form defaults", "<FORM>x</FORM>",
     "<form  METHOD=post ACTION=\"/cgi-bin/Plover/Shop/Main.pv:5.1.2$Main.0\">x</form>"},
    {"form action completed", "<form action=go.html method=get>",
     "<form  ACTION=\"/app/go.html\" METHOD=get></form>", "/app"},
    {"nested form gets its own identifier", "<b>a<form>b</form>",
     "<b>a<form  METHOD=post ACTION=\"/cgi-bin/Plover/Shop/Main.pv:5.1.2$Main.0.1\">b</form></b>"},
    {"a form ends a paragraph", "<p>a<form>b</form>",
     "<p>a</p><form  METHOD=post ACTION=\"/cgi-bin/Plover/Shop/Main.pv:5.1.2$Main.1\">b</form>"},
    {"plain text is escaped", "<plaintext>a<b>c</plaintext>", "<plaintext>a&lt;b&gt;c</plaintext>"},
    {"empty template", "", ""},
};

// Lets gtest name each parameter by its case name instead of printing the struct's bytes.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

class RenderTable : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderTable, Generates) {
    const RenderCase& c = GetParam();
    // Passes a null baseURL through to render when the case has none.
    EXPECT_EQ(render(c.html, c.baseURL), c.out) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Generation, RenderTable, ::testing::ValuesIn(kRenderCases));

// Templates in the form the engine writes: writing one back gives the same bytes, however
// often it is read and written again.
TEST(PVHTMLElement, WrittenTemplateReadsBackToTheSameBytes) {
    // Each template is already in the written form, so the first render must give back the same
    // bytes.
    const char* const templates[] = {
        "<!--x-->",
        "<!-- spaced -->",
        "<!---->",
        "<!--\n  a < b & c &amp; &nbsp; <b>not a tag</b>\n-->",
        "<!--[if IE]><p>old</p><![endif]-->",
        "<!doctype html>\n<!-- head -->\n<html><body><p>x</p><!--a--><br></body></html>",
        "<section data-x=\"a > b\"><!-- inside an unknown tag --><my-card>c</my-card></section>",
        "<ul><li>a<!--b--></li></ul><img  ALT=\"a b\" SRC=x.gif>",
    };
    // Three renders in a row: the first must match the input, and the third, made from the second,
    // must match it too, so repeated reading and writing does not drift.
    for (const char* html : templates) {
        SCOPED_TRACE(html);
        std::string once = render(html);
        EXPECT_EQ(once, html);
        std::string twice = render(once.c_str());
        EXPECT_EQ(render(twice.c_str()), html);
    }
}

// Pages written by others, each case an input that real documentation pages hold and that a
// literal reading of the template rules corrupts.
struct PageCase {
    const char* name;
    // The bytes are turned into a string one byte per character by stringWith8Bit, so any byte
    // value is a valid input.
    const char* html;  // ISO 8859-1 bytes
    const char* out;
    const char* baseURL = nullptr;
    // Latin-1 unless a case says otherwise; the ASCII cases show what happens to characters the
    // response cannot hold: an attribute name is dropped with its value, a known tag's value gets
    // a numeric reference, and an unknown tag's value loses the byte.
    KSStringEncoding encoding = KSISOLatin1StringEncoding;
};

// Each case pairs an input that a literal reading of the template rules gets wrong with the output
// that reads back the same.
const PageCase kPageCases[] = {
    // script and style bodies are raw text
    {"script body as written", "<script>if (a && b > 0) f();</script>", "<script>if (a && b > 0) f();</script>"},
    {"script body keeps its markup and references", "<SCRIPT>document.write('<b>&copy;</b>')</SCRIPT >",
     "<script>document.write('<b>&copy;</b>')</script>"},
    {"style body as written", "<style>p > a { content: \"&#8212;\" }</style>",
     "<style>p > a { content: \"&#8212;\" }</style>"},
    {"script ends at its own end tag only", "<script>s = '</scripts>'</script/>x<b>y</b>",
     "<script>s = '</scripts>'</script>x<b>y</b>"},
    {"script source still completed", "<script src=a.js></script>", "<script  SRC=\"/d/a.js\"></script>", "/d/"},
    {"text after a style is text again", "<style>a</style>&lt;&amp;", "<style>a</style>&lt;&amp;"},
    // attribute text of unknown tags as it stood
    {"unknown tag keeps its references", "<iframe src=\"w.html?a=1&amp;b=2\"></iframe>",
     "<iframe src=\"w.html?a=1&amp;b=2\"></iframe>"},
    {"unknown empty tag keeps its references", "<source srcset=\"a.png?x=1&amp;y=2 2x\">",
     "<source srcset=\"a.png?x=1&amp;y=2 2x\">"},
    {"unknown container keeps its quotes and signs", "<span title='a < b' data-x=\"&quot;\">x</span>",
     "<span title='a < b' data-x=\"&quot;\">x</span>"},
    // values that must read back as they were
    {"value with a line feed is quoted", "<td title=\"a\nb\">", "<td  TITLE=\"a\nb\"></td>"},
    {"value with a tab is quoted", "<td title=\"a\tb\">", "<td  TITLE=\"a\tb\"></td>"},
    {"value with a double quote", "<td title='say \"hi\"'>", "<td  TITLE=\"say &quot;hi&quot;\"></td>"},
    {"value with a single quote", "<td title=\"it's\">", "<td  TITLE=\"it's\"></td>"},
    {"value with references", "<td title=\"a&amp;&quot;b&quot;\">", "<td  TITLE=\"a&amp;&quot;b&quot;\"></td>"},
    // same-document and absolute references stay as written
    {"fragment", "<a href=\"#top\">Top</a>", "<a  HREF=\"#top\">Top</a>", "/Plover/App/Page.pv/"},
    {"empty fragment", "<a href=#>x</a>", "<a  HREF=\"#\">x</a>", "/Plover/App/Page.pv/"},
    {"scheme without host", "<a href=\"http:x.html\">x</a>", "<a  HREF=\"http:x.html\">x</a>", "/d/"},
    {"host without path", "<a href=\"https://h\">x</a>", "<a  HREF=\"https://h\">x</a>", "/d/"},
    {"network path", "<link href=\"//cdn.example.org/a.css\">", "<link  HREF=\"//cdn.example.org/a.css\">",
     "http://h/d/"},
    {"relative reference still completed", "<a href=\"b.html#x\">x</a>", "<a  HREF=\"/d/b.html#x\">x</a>", "/d/"},
    // what is written reads the same again
    {"a less-than that opens no tag", "1 << (i>=63) <> x <b>y</b><,>>",
     "1 &lt;&lt; (i&gt;=63) &lt;&gt; x <b>y</b>&lt;,&gt;&gt;"},
    {"an empty quoted attribute name", "<a href=\"#x\"\">y</a>", "<a  HREF=\"#x\">y</a>", "/d/"},
    // characters the response's encoding cannot hold
    {"upper case outside the encoding", "<b \xff=1 c=2>x</b>", "<b  \xff=1 C=2>x</b>"},
    {"name outside the encoding", "<td \xe9=1 b=2>", "<td  B=2></td>", nullptr, KSASCIIStringEncoding},
    {"value outside the encoding", "<td title=\"caf\xe9\" nowrap>", "<td  TITLE=caf&#233; NOWRAP></td>", nullptr,
     KSASCIIStringEncoding},
    {"unknown tag outside the encoding", "<foo a=\xe9 b=2>", "<foo a= b=2>", nullptr, KSASCIIStringEncoding},
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class PageTable : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageTable, Generates) {
    const PageCase& c = GetParam();
    // stringWith8Bit keeps each byte as one character, unlike KSStr in render.
    KSRef<PVHTMLElement> root = PVHTMLElement::elementWithHTMLString(KSString::stringWith8Bit(c.html).get());
    auto context = pageContext(c.baseURL);
    auto response = htmlResponse();
    // The encoding is set before generating, since it decides how characters outside it are
    // written.
    response->setEncoding(c.encoding);
    root->generateResponseInContext(response.get(), context.get());
    EXPECT_EQ(response->content()->str(), c.out) << c.name;
}

INSTANTIATE_TEST_SUITE_P(RealPages, PageTable, ::testing::ValuesIn(kPageCases));

// Templates of applications that opted into UTF-8: text is UTF-8, and character references are
// those of HTML (every named reference and every code point), as a browser reads the page.
struct UTF8Case {
    // Both fields are UTF-8, matching the encoding this table's pages are generated in.
    const char* name;
    const char* html;  // UTF-8
    const char* out;   // UTF-8
};

// With full HTML references, numeric values outside the valid range become U+FFFD, and a name
// without its semicolon counts only for the older names and only when followed by neither = nor a
// letter inside an attribute value.
const UTF8Case kUTF8Cases[] = {
    {"named references of HTML", "a&nbsp;b &mdash; &hellip;&rarr;", "a\u00a0b \u2014 \u2026\u2192"},
    {"numeric references to any code point", "&#8212;&#x2014;&#X1F600;&#128512", "\u2014\u2014\U0001F600\U0001F600"},
    {"text in UTF-8 as written", "Gr\u00fc\u00dfe \u65e5\u672c \U0001F600", "Gr\u00fc\u00dfe \u65e5\u672c \U0001F600"},
    {"C1 codes are read as Windows-1252", "&#128;&#x99;&#x81;", "\u20ac\u2122\u0081"},
    {"impossible code points become U+FFFD", "&#0;&#xD800;&#x110000;&#99999999999999;", "\ufffd\ufffd\ufffd\ufffd"},
    {"a name standing for two code points", "&NotEqualTilde;", "\u2242\u0338"},
    {"old names also without their semicolon", "&copy 2024 &eacutex", "\u00a9 2024 \u00e9x"},
    {"the longest old name wins", "&notit; &notin;", "\u00acit; \u2209"},
    {"a space after a reference stays", "a &lt; b", "a &lt; b"},
    {"unknown names and bare ampersands stay text", "&foo; &; & x &#; &#x;", "&amp;foo; &amp;; &amp; x &amp;#; &amp;#x;"},
    {"references in attribute values", "<td title=\"&copy;&nbsp;2024 &mdash; &#x263A;\">",
     "<td  TITLE=\"\u00a9\u00a02024 \u2014 \u263a\"></td>"},
    {"an old name before = or a letter stays in a URL", "<a href=\"x?a=1&copy=2&notit=3&amp;b\">x</a>",
     "<a  HREF=x?a=1&amp;copy=2&amp;notit=3&amp;b>x</a>"},
    {"script body as written", "<script>a = '&mdash;' && b</script>", "<script>a = '&mdash;' && b</script>"},
};

// Names each parameter by its case name in test output.
void PrintTo(const UTF8Case& c, std::ostream* os) { *os << c.name; }

class UTF8Table : public ::testing::TestWithParam<UTF8Case> {};

// The page of an application's template: in UTF-8, or in ISO 8859-1 with references for the rest.
std::string applicationPage(const char* html, bool utf8) {
    // Parsing with PVHTMLReferences::Full reads every named reference of HTML, not only the
    // smaller set that the default parse in render knows.
    KSRef<PVHTMLElement> root = PVHTMLElement::elementWithHTMLString(KSStr(html).get(), PVHTMLReferences::Full);
    auto context = pageContext(nullptr);
    auto response = htmlResponse();
    // UTF-8 can hold every character, while the other path keeps the default encoding and writes a
    // numeric reference for each character it cannot hold, as the Latin-1 table expects.
    if (utf8)
        response->setEncoding(KSUTF8StringEncoding);
    else
        response->setWritesCharacterReferences(true);
    // The same tree and context setup serves both tables, so only the response's encoding differs
    // between them.
    root->generateResponseInContext(response.get(), context.get());
    return response->content()->str();
}

TEST_P(UTF8Table, Generates) {
    const UTF8Case& c = GetParam();
    // true selects the UTF-8 page.
    EXPECT_EQ(applicationPage(c.html, true), c.out) << c.name;
}

INSTANTIATE_TEST_SUITE_P(UTF8Pages, UTF8Table, ::testing::ValuesIn(kUTF8Cases));

// The same references on a page answered in ISO 8859-1: what it holds is one byte, the rest a
// numeric character reference, never reduced or left out.
const UTF8Case kLatin1Cases[] = {  // out: ISO 8859-1
    {"named references", "a&nbsp;b&mdash;&hellip;&euro;&rsquo;&eacute;", "a\xA0" "b&#8212;&#8230;&#8364;&#8217;\xE9"},
    {"numeric references above 255", "&#8212;&#x2014;&#x1F600;&#321;", "&#8212;&#8212;&#128512;&#321;"},
    {"text beyond ISO 8859-1", "Caf\u00e9 \u2014 na\u00efve \u2603", "Caf\xE9 &#8212; na\xEFve &#9731;"},
    {"markup keeps its escaping", "&lt;&#x263A;&amp;", "&lt;&#9786;&amp;"},
    {"static attribute values", "<td title=\"&mdash;\u2603\">", "<td  TITLE=&#8212;&#9731;></td>"},
};

// Reuses UTF8Case, with out holding ISO 8859-1 bytes instead of UTF-8.
class Latin1Table : public ::testing::TestWithParam<UTF8Case> {};

TEST_P(Latin1Table, Generates) {
    const UTF8Case& c = GetParam();
    // false selects the ISO 8859-1 page with numeric references for characters beyond it.
    EXPECT_EQ(applicationPage(c.html, false), c.out) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Latin1Pages, Latin1Table, ::testing::ValuesIn(kLatin1Cases));

// Template, declarations and script files: UTF-8 when they are, else ISO 8859-1.
TEST(PVHTMLElement, SourceTextIsUTF8WhenItsBytesAreElseISO88591) {
    // bytes is the file content and text the UTF-16 result expected from it. One invalid sequence
    // anywhere makes the whole input ISO 8859-1, one character per byte, as the case starting like
    // UTF-8 shows; after a byte order mark, however, the input stays UTF-8 and a bad byte becomes
    // U+FFFD.
    const struct {
        const char* name;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"ASCII", "<p>plain</p>", u"<p>plain</p>"},
        {"UTF-8", "Caf\xC3\xA9 \xE2\x80\x94 \xE2\x98\x83 \xF0\x9F\x98\x80", u"Caf\u00e9 \u2014 \u2603 \U0001F600"},
        {"byte order mark dropped", "\xEF\xBB\xBFna\xC3\xAFve", u"na\u00efve"},
        {"byte order mark alone", "\xEF\xBB\xBF", u""},
        {"byte order mark, then a byte that is no UTF-8", "\xEF\xBB\xBF" "a\xFF", u"a\ufffd"},
        {"ISO 8859-1", "Caf\xE9 na\xEFve", u"Caf\u00e9 na\u00efve"},
        {"ISO 8859-1 that starts like UTF-8", "\xC3\xA9t\xE9", u"\u00c3\u00a9t\u00e9"},
        {"a UTF-8 sequence cut short", "\xE2\x80", u"\u00e2\u0080"},
        {"an overlong form", "\xC0\xAF", u"\u00c0\u00af"},
        {"an encoded surrogate", "\xED\xA0\x80", u"\u00ed\u00a0\u0080"},
        {"empty", "", u""},
    };
    for (const auto& c : cases) {
        // A null result fails the assertion and stops the test, since view() would then have
        // nothing to read.
        KSRef<KSString> text = PVHTMLElement::sourceTextWithBytes(c.bytes);
        ASSERT_TRUE(text) << c.name;
        // The UTF-8 form of the text is printed on failure, because a u16string does not print
        // readably.
        EXPECT_TRUE(text->view() == c.text) << c.name << ": " << text->UTF8String();
    }
}

// Whatever a value holds, a browser (here: the parser) reads back from the output the value
// that was written.
TEST(PVHTMLAttributedElement, ValuesReadBackAsWritten) {
    // The values cover quotes of both kinds, control characters, markup signs, text that looks
    // like a reference, and a non-ASCII word.
    const char16_t* values[] = {u"plain",       u"a b",  u"a\nb\tc\rd", u"say \"hi\"", u"it's",   u"\"a b\"",
                                u"'\"'",        u"x=1",  u"<&>",        u"&quot;",      u"&amp;x", u"50%",
                                u"\"",          u"a\fb", u"\u00e9t\u00e9"};
    for (const char16_t* value : values) {
        auto attributes = KSMutableDictionary::dictionary();
        // Each value is set in a fresh dictionary, so each round trip tests one attribute alone.
        attributes->setObjectForKey(KSString::stringWithCharacters(value), "title");
        KSRef<PVHTMLElement> cell = PVHTMLElement::elementWithNameAttributeDictionaryContentElements(
            KSStr("td").get(), attributes.get(), KSArray::array().get());
        auto context = pageContext();
        std::string out = generate(cell.get(), context.get());
        // The output is read back one byte per character, the same way the page tests feed their
        // input.
        KSRef<PVHTMLElement> back = PVHTMLElement::elementWithHTMLString(KSString::stringWith8Bit(out).get());
        // If the first child is not an HTML element, ks_cast gives null and the assertion below
        // stops the test with the output printed.
        KSRef<PVHTMLElement> td = KSRetain(ks_cast<PVHTMLElement>(back->contentElements()->objectAtIndex(0)));
        ASSERT_TRUE(td) << out;
        KSRef<KSDictionary> readBack = td->attributeDictionary();
        KSObject* read = readBack->objectForKey("title");
        ASSERT_TRUE(read) << out;
        // The value read back must be equal to the value written, character for character.
        EXPECT_TRUE(read->isEqual(KSString::stringWithCharacters(value).get())) << out;
    }
}

// One tree serves every request: what an element writes depends only on the request, whatever
// was generated before it, also for the elements that remember the HTML of their last base URL.
TEST(PVHTMLElement, SharedTreeWritesWhatEachRequestAsksFor) {
    // One tree is reused across the passes below, so anything remembered from an earlier pass
    // would show up in a later one.
    KSRef<PVHTMLElement> root = PVHTMLElement::elementWithHTMLString(
        KSStr("<a href=\"x.html\" title=\"a b\">x</a><td nowrap>caf\u00e9</td><img src=i.gif><input name=q>").get());
    struct Pass {
        const char* baseURL;
        KSStringEncoding encoding;
        const char* out;
    };
    // The passes go back and forth between bases and encodings, with /d1 and /d2 each returning
    // after another base, so output tied to an earlier base or encoding cannot pass.
    const Pass passes[] = {
        {"/d1", KSISOLatin1StringEncoding,
         "<a  HREF=\"/d1/x.html\" TITLE=\"a b\">x</a><td  NOWRAP>caf\xe9</td><img  SRC=\"/d1/i.gif\"><input  NAME=q TYPE=text>"},
        {"/d2", KSISOLatin1StringEncoding,
         "<a  HREF=\"/d2/x.html\" TITLE=\"a b\">x</a><td  NOWRAP>caf\xe9</td><img  SRC=\"/d2/i.gif\"><input  NAME=q TYPE=text>"},
        {"/d1", KSASCIIStringEncoding,
         // a text piece the encoding cannot hold is left out, as content text is
         "<a  HREF=\"/d1/x.html\" TITLE=\"a b\">x</a><td  NOWRAP></td><img  SRC=\"/d1/i.gif\"><input  NAME=q TYPE=text>"},
        {"/d1", KSUTF8StringEncoding,
         "<a  HREF=\"/d1/x.html\" TITLE=\"a b\">x</a><td  NOWRAP>caf\xc3\xa9</td><img  SRC=\"/d1/i.gif\"><input  NAME=q TYPE=text>"},
        {"/d2", KSISOLatin1StringEncoding,
         "<a  HREF=\"/d2/x.html\" TITLE=\"a b\">x</a><td  NOWRAP>caf\xe9</td><img  SRC=\"/d2/i.gif\"><input  NAME=q TYPE=text>"},
    };
    for (const Pass& pass : passes) {
        auto context = pageContext(pass.baseURL);
        auto response = htmlResponse();
        response->setEncoding(pass.encoding);
        // Each pass uses a new context and response but the same tree.
        root->generateResponseInContext(response.get(), context.get());
        EXPECT_EQ(response->content()->str(), pass.out) << pass.baseURL << " " << pass.encoding;
    }
}

// text/plain turns escaping off: "&lt;" is written as a bare "<", and the unknown tag's attribute
// text is written as it stood.
TEST(PVHTMLElement, PlainTextResponseIsNotEscaped) {
    KSRef<PVHTMLElement> root = PVHTMLElement::elementWithHTMLString(KSStr("a &lt; b<foo x=\"&\">").get());
    auto response = PVResponse::response();
    response->setHeaderForKey(KSStr("text/plain").get(), "content-type");
    auto context = pageContext();
    root->generateResponseInContext(response.get(), context.get());
    EXPECT_EQ(response->content()->str(), "a < b<foo x=\"&\">");
}

// ---- element identifiers --------------------------------------------------------------------------

// Records the element identifier it is visited with, in each pass.
class HTMLTestRecorder : public PVElement {
    KS_DECLARE_CLASS(HTMLTestRecorder, PVElement)
public:
    HTMLTestRecorder() = default;
    // answerTo names the element ID at which invoke returns a result; null means it never answers.
    explicit HTMLTestRecorder(std::vector<std::string>* log, const char* answerTo = nullptr) : log_(log), answerTo_(answerTo) {}
    void prepareForRequestInContext(PVRequest*, PVContext* context) override { note("prepare", context); }
    KSRef<KSObject> invokeActionForRequestInContext(PVRequest*, PVContext* context) override {
        note("invoke", context);
        // Compares the ID text with answerTo, so the answer depends only on where the recorder
        // stands in the tree.
        if (answerTo_ && context->elementID()->UTF8String() == answerTo_) return KSStr("next page");
        return nullptr;
    }
    void generateResponseInContext(PVResponse* response, PVContext* context) override {
        note("generate", context);
        // Writes "*" so the generated text shows where each recorder stands among the HTML tags.
        response->appendContentHTML(u"*");
    }

private:
    void note(const char* pass, PVContext* context) {
        // A recorder built without a log records nothing.
        if (log_) log_->push_back(std::string(pass) + " " + context->elementID()->UTF8String());
    }
    std::vector<std::string>* log_ = nullptr;
    // Points at caller-owned text, which the tests pass as string literals.
    const char* answerTo_ = nullptr;
};
KS_DEFINE_CLASS(HTMLTestRecorder)

KSRef<KSArray> list(std::initializer_list<KSRef<KSObject>> objects) { return KSArray::arrayWithObjects(objects); }

// A null attributes pointer passes null on; the factory returns null for names the tag-to-class
// map lacks, which the factory test relies on.
KSRef<PVHTMLElement> element(const char* name, const char* attributes, KSRef<KSArray> children) {
    return PVHTMLElement::elementWithNameAttributeStringContentElements(KSStr(name).get(),
                                                                       attributes ? KSStr(attributes).get() : nullptr,
                                                                       children.get());
}

// The IDs are the page name followed by the child index path: top[3] is a b element whose second
// child is a recorder, giving Main.3.1; top[5] is tt holding i holding a recorder, giving
// Main.5.0.0. Indices run up to 20 to cover numbers of two digits.
TEST(PVHTMLElement, ChildrenGetIndexComponents) {
    std::vector<std::string> log;
    std::vector<KSRef<KSObject>> top;
    // Empty strings fill the other slots and write nothing, so the output holds only tags and
    // recorder marks.
    for (int i = 0; i < 21; ++i) top.push_back(KSMake<PVHTMLString>());
    top[0] = KSMake<HTMLTestRecorder>(&log);
    top[20] = KSMake<HTMLTestRecorder>(&log);
    top[3] = element("b", nullptr, list({KSMake<PVHTMLString>(), KSMake<HTMLTestRecorder>(&log)}));
    top[5] = element("tt", nullptr, list({element("i", nullptr, list({KSMake<HTMLTestRecorder>(&log)}))}));
    KSRef<PVHTMLElement> root = element("plover", nullptr, KSMake<KSArray>(top));

    auto context = pageContext();
    // The URL carries no sender ID.
    auto request = PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
        KSStr("GET /cgi-bin/Plover/Shop/Main.pv HTTP/1.0").get(), nullptr, nullptr, nullptr, nullptr);
    root->prepareForRequestInContext(request.get(), context.get());
    // No recorder was given an answerTo, so invoke finds no result.
    EXPECT_FALSE(root->invokeActionForRequestInContext(request.get(), context.get()));
    EXPECT_EQ(generate(root.get(), context.get()), "*<b>*</b><tt><i>*</i></tt>*");
    EXPECT_EQ(context->elementID()->UTF8String(), "Main");
    std::vector<std::string> expected;
    // Each phase visits the whole tree before the next begins, in tree order, so the log lists the
    // four IDs for prepare, then for invoke, then for generate.
    for (const char* pass : {"prepare", "invoke", "generate"})
        for (const char* id : {"Main.0", "Main.3.1", "Main.5.0.0", "Main.20"})
            expected.push_back(std::string(pass) + " " + id);
    EXPECT_EQ(log, expected);
}

// The second recorder inside b answers at Main.0.1, and the walk stops there: the top-level
// recorder at Main.1 is never visited.
TEST(PVHTMLElement, InvokeStopsAtTheFirstResult) {
    std::vector<std::string> log;
    KSRef<PVHTMLElement> root = element(
        "plover", nullptr,
        list({element("b", nullptr, list({KSMake<HTMLTestRecorder>(&log), KSMake<HTMLTestRecorder>(&log, "Main.0.1")})),
              KSMake<HTMLTestRecorder>(&log)}));
    auto context = pageContext();
    // A null request works here because the recorders never look at it.
    KSRef<KSObject> result = root->invokeActionForRequestInContext(nullptr, context.get());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->description()->UTF8String(), "next page");
    EXPECT_EQ(log, (std::vector<std::string>{"invoke Main.0.0", "invoke Main.0.1"}));
    // The element ID is restored even though the walk stopped early.
    EXPECT_EQ(context->elementID()->UTF8String(), "Main");
}

// Components are the decimal text of the index; the two lookups for 19 return the same object.
TEST(PVHTMLElement, ElementIDComponents) {
    EXPECT_EQ(_PVGetElementIDComponent(0)->UTF8String(), "0");
    EXPECT_EQ(_PVGetElementIDComponent(19)->UTF8String(), "19");
    EXPECT_EQ(_PVGetElementIDComponent(19).get(), _PVGetElementIDComponent(19).get());
    EXPECT_EQ(_PVGetElementIDComponent(20)->UTF8String(), "20");
    EXPECT_EQ(_PVGetElementIDComponent(123456)->UTF8String(), "123456");
}

// ---- forms ---------------------------------------------------------------------------------------

TEST(PVHTMLForm, OnlyTheSubmittedFormWalksItsChildren) {
    // Two forms at Main.0 and Main.1, each holding one recorder that would answer at its own ID.
    std::vector<std::string> log;
    KSRef<PVHTMLElement> root =
        element("plover", nullptr,
                list({element("form", nullptr, list({KSMake<HTMLTestRecorder>(&log, "Main.0.0")})),
                      element("form", nullptr, list({KSMake<HTMLTestRecorder>(&log, "Main.1.0")}))}));
    auto context = pageContext();
    auto request = PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
        KSStr("POST /cgi-bin/Plover/Shop/Main.pv:5.1.2$Main.1 HTTP/1.0").get(), nullptr, nullptr, nullptr, nullptr);
    // The sender ID comes from the part of the URL after "$".
    ASSERT_EQ(request->urlSenderID()->UTF8String(), "Main.1");
    root->prepareForRequestInContext(request.get(), context.get());
    KSRef<KSObject> result = root->invokeActionForRequestInContext(request.get(), context.get());
    ASSERT_TRUE(result);
    // Only the form whose ID matches the sender, Main.1, walks its children in prepare and invoke;
    // the recorder in the first form is never visited.
    EXPECT_EQ(log, (std::vector<std::string>{"prepare Main.1.0", "invoke Main.1.0"}));
    // The in-form flag is cleared again once the form has been walked.
    EXPECT_FALSE(context->isInForm());
    EXPECT_EQ(context->elementID()->UTF8String(), "Main");

    auto other = PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
        KSStr("GET /cgi-bin/Plover/Shop/Main.pv HTTP/1.0").get(), nullptr, nullptr, nullptr, nullptr);
    // Cleared so that only the second request's visits are counted.
    log.clear();
    root->prepareForRequestInContext(other.get(), context.get());
    EXPECT_FALSE(root->invokeActionForRequestInContext(other.get(), context.get()));
    // Without a sender ID, no form matches, so no child of either form is visited.
    EXPECT_TRUE(log.empty());
}

// Reads the in-form flag while it is visited.
class HTMLTestFormProbe : public PVElement {
    KS_DECLARE_CLASS(HTMLTestFormProbe, PVElement)
public:
    void generateResponseInContext(PVResponse* response, PVContext* context) override {
        // Writes a marker depending on the in-form flag at the moment it is generated.
        response->appendContentHTML(context->isInForm() ? u"[in]" : u"[out]");
    }
};
KS_DEFINE_CLASS(HTMLTestFormProbe)

TEST(PVHTMLForm, SetsTheInFormFlagWhileGenerating) {
    KSRef<PVHTMLElement> root = element(
        "plover", nullptr,
        list({KSMake<HTMLTestFormProbe>(), element("form", "action=x", list({KSMake<HTMLTestFormProbe>()})), KSMake<HTMLTestFormProbe>()}));
    auto context = pageContext();
    // Only the probe inside the form sees the flag set; the form writes the given ACTION first and
    // then adds METHOD=post.
    EXPECT_EQ(generate(root.get(), context.get()), "[out]<form  ACTION=x METHOD=post>[in]</form>[out]");
}

// ---- factory, accessors and failures ---------------------------------------------------------------

TEST(PVHTMLElement, FactoryUsesTheTagToClassMap) {
    // The factory picks the class from the tag name, so each known name yields its own subclass.
    EXPECT_TRUE(dynamic_cast<PVHTMLAnchor*>(element("a", nullptr, nullptr).get()));
    EXPECT_TRUE(dynamic_cast<PVHTMLForm*>(element("form", nullptr, nullptr).get()));
    EXPECT_TRUE(dynamic_cast<PVHTMLImage*>(element("img", nullptr, nullptr).get()));
    EXPECT_TRUE(dynamic_cast<PVHTMLGenericContainer*>(element("td", nullptr, nullptr).get()));
    EXPECT_TRUE(dynamic_cast<PVHTMLGenericElement*>(element("br", nullptr, nullptr).get()));
    EXPECT_TRUE(dynamic_cast<PVHTMLGroup*>(element("plover", nullptr, nullptr).get()));
    EXPECT_TRUE(dynamic_cast<PVHTMLComment*>(element("!--", "x", nullptr).get()));
    EXPECT_TRUE(dynamic_cast<PVHTMLDoctype*>(element("!doctype", "html", nullptr).get()));
    // Names missing from the map produce no element at all.
    EXPECT_FALSE(element("span", nullptr, nullptr));
    EXPECT_FALSE(element("tfoot", nullptr, nullptr));
    // A null name maps to PVHTMLString, the class for plain text.
    EXPECT_EQ(PVHTMLElement::_elementClassForName(static_cast<const KSString*>(nullptr)), PVHTMLString::staticClass());
    EXPECT_EQ(PVHTMLElement::_elementClassForName(KSStr("h3").get()), PVHTMLHeading3::staticClass());
    // Every class of the map is known to the class table by name.
    EXPECT_EQ(KSClassFromString("PVHTMLOverlay"), PVHTMLOverlay::staticClass());
    // The map's description lists entries as "name = class".
    EXPECT_NE(PVHTMLElement::classMappingDescription()->UTF8String().find("form = PVHTMLForm"), std::string::npos);
}

TEST(PVHTMLElement, ContainersAlwaysHaveAList) {
    // A container made with null content still gets an empty list and an empty attribute
    // dictionary, while its attribute string stays null.
    KSRef<PVHTMLElement> td = element("td", nullptr, nullptr);
    ASSERT_TRUE(td->contentElements());
    EXPECT_EQ(td->contentElements()->count(), 0u);
    EXPECT_TRUE(td->attributeDictionary());
    EXPECT_EQ(td->attributeDictionary()->count(), 0u);
    EXPECT_FALSE(td->attributeString());
    // The element name comes back in the lower case it was given in.
    EXPECT_EQ(td->elementName()->UTF8String(), "td");
}

TEST(PVHTMLElement, SetElementClassForName) {
    KSRef<KSString> name = KSStr("blink");
    EXPECT_FALSE(element("blink", nullptr, nullptr));
    // Registering the name makes the factory build a generic container for blink from now on.
    PVHTMLElement::setElementClassForName(PVHTMLGenericContainer::staticClass(), name.get());
    EXPECT_TRUE(dynamic_cast<PVHTMLGenericContainer*>(element("blink", nullptr, nullptr).get()));
    // The parser sees the new entry too.
    // Without an end tag in the template it is not a container, but its class still writes one.
    EXPECT_EQ(render("<blink a=1>x"), "<blink  A=1></blink>x");
    EXPECT_EQ(render("<blink a=1>x</blink>"), "<blink  A=1>x</blink>");
    try {
        // A null class is refused with an invalid argument exception naming the element.
        PVHTMLElement::setElementClassForName(nullptr, name.get());
        FAIL();
    } catch (const KSException& e) {
        EXPECT_TRUE(e.hasName(KSInvalidArgumentException));
        EXPECT_EQ(e.reason()->UTF8String(), "Cannot register nil class for element name blink");
    }
}

TEST(PVHTMLElement, ReplacingParts) {
    KSRef<PVHTMLElement> a = element("a", "href=x.html", list({KSMake<PVHTMLString>()}));
    // The replacement keeps the anchor class and content but parses the new attribute string,
    // writing it with upper-case names and a leading space.
    KSRef<PVHTMLElement> b = a->elementByReplacingAttributeString(KSStr("href=y.html name=n").get());
    EXPECT_TRUE(dynamic_cast<PVHTMLAnchor*>(b.get()));
    EXPECT_EQ(b->attributeString()->UTF8String(), " HREF=y.html NAME=n");
    // The content list is the same object as the original's, not a copy.
    EXPECT_EQ(b->contentElements().get(), a->contentElements().get());

    auto attributes = KSMutableDictionary::dictionary();
    attributes->setObjectForKey(KSStr("z.html"), "href");
    KSRef<PVHTMLElement> c = a->elementByReplacingAttributeDictionary(attributes.get());
    // Changing the dictionary after the call does not change c, whose attribute string still shows
    // z.html.
    attributes->setObjectForKey(KSStr("changed"), "href");
    EXPECT_EQ(c->attributeString()->UTF8String(), " HREF=z.html");

    // Null content gives an empty list, while the attributes are kept.
    KSRef<PVHTMLElement> d = a->elementByReplacingContentElements(nullptr);
    EXPECT_EQ(d->attributeString()->UTF8String(), " HREF=x.html");
    EXPECT_EQ(d->contentElements()->count(), 0u);

    KSRef<PVHTMLElement> unknown =
        PVHTMLElement::elementOfClassWithNameAttributeStringContentElements(PVHTMLUnknownElement::staticClass(),
                                                                           KSStr("foo").get(), KSStr("a").get(), nullptr);
    // An unknown element keeps attribute text exactly as given, with no leading space added.
    EXPECT_EQ(unknown->elementByReplacingAttributeString(KSStr("b").get())->attributeString()->UTF8String(), "b");

    // An unknown container takes other children and keeps its name and its text as written.
    KSRef<KSArray> before = list({KSMake<PVHTMLString>()});
    KSRef<PVHTMLElement> box = PVHTMLElement::elementOfClassWithNameAttributeStringContentElements(
        PVHTMLUnknownContainer::staticClass(), KSStr("my-box").get(), KSStr("a=&amp; b").get(), before.get());
    KSRef<KSArray> after = list({KSMake<PVHTMLString>(), KSMake<PVHTMLString>()});
    KSRef<PVHTMLElement> refilled = box->elementByReplacingContentElements(after.get());
    // Refilling keeps the class, the name and the raw attribute text while taking the new
    // children.
    EXPECT_EQ(refilled->ksClass(), PVHTMLUnknownContainer::staticClass());
    EXPECT_EQ(refilled->elementName()->UTF8String(), "my-box");
    EXPECT_EQ(refilled->attributeString()->UTF8String(), "a=&amp; b");
    EXPECT_TRUE(refilled->contentElements()->isEqual(after.get()));
    // The original keeps its single child; replacing builds a new element.
    EXPECT_EQ(box->contentElements()->count(), 1u);
}

// Fails when f does not raise; otherwise checks both the exception name and the exact reason text.
// Exceptions other than KSException pass through.
void expectRaise(const std::function<void()>& f, const char* name, const std::string& reason) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << reason;
    } catch (const KSException& e) {
        EXPECT_TRUE(e.hasName(name)) << e.what();
        EXPECT_EQ(e.reason()->UTF8String(), reason);
    }
}

TEST(PVHTMLElement, Failures) {
    KSRef<KSArray> children = list({KSMake<PVHTMLString>()});
    // Builds an element by explicit class, so the tests can reach combinations the factory itself
    // does not make.
    auto make = [](KSClass* cls, const char* name, const KSArray* content) {
        return PVHTMLElement::elementOfClassWithNameAttributeStringContentElements(
            cls, name ? KSStr(name).get() : nullptr, nullptr, content);
    };
    // Attributed elements such as images refuse content; the generic subclasses prefix the message
    // with their own class name.
    expectRaise([&] { make(PVHTMLImage::staticClass(), "img", children.get()); }, KSInvalidArgumentException,
                "PVHTMLAttributedElement: non-nil contentElements in initialization.");
    expectRaise([&] { make(PVHTMLGenericElement::staticClass(), "br", children.get()); },
                KSInvalidArgumentException,
                "PVHTMLGenericElement: PVHTMLAttributedElement: non-nil contentElements in initialization.");
    // A null name is refused by each class that needs a name, with the class named in the reason.
    expectRaise([&] { make(PVHTMLGenericElement::staticClass(), nullptr, nullptr); }, KSGenericException,
                "PVHTMLGenericElement: nil element name for PVHTMLGenericElement initialization");
    expectRaise([&] { make(PVHTMLGenericContainer::staticClass(), nullptr, nullptr); }, KSGenericException,
                "PVHTMLGenericContainer: nil element name for PVHTMLGenericContainer initialization");
    expectRaise([&] { make(PVHTMLComment::staticClass(), "!--", children.get()); }, KSInvalidArgumentException,
                "PVHTMLStringAttributedElement: non-nil contentElements in initialization.");
    expectRaise([&] { make(PVHTMLUnknownContainer::staticClass(), nullptr, nullptr); }, KSInvalidArgumentException,
                "PVHTMLUnknownContainer: Cannot initialize unknown container with nil name");
    expectRaise([&] { make(PVHTMLUnknownElement::staticClass(), nullptr, nullptr); }, KSInvalidArgumentException,
                "PVHTMLUnknownElement: Cannot initialize unknown element with nil name");
    // String-attributed elements such as comments cannot be made from an attribute dictionary.
    expectRaise(
        [&] {
            PVHTMLElement::elementOfClassWithNameAttributeDictionaryContentElements(
                PVHTMLComment::staticClass(), nullptr, nullptr, nullptr);
        },
        KSGenericException,
        "Illegal method call: - initWithName:attributeDictionary:contentElements: on PVHTMLStringAttributedElement");
    KSRef<PVHTMLElement> comment = make(PVHTMLComment::staticClass(), "!--", nullptr);
    // Comments also refuse replacing their content or attribute dictionary.
    expectRaise([&] { comment->elementByReplacingContentElements(nullptr); }, KSGenericException,
                "Illegal method call: - elementByReplacingContentElements: on PVHTMLStringAttributedElement");
    expectRaise([&] { comment->elementByReplacingAttributeDictionary(nullptr); }, KSGenericException,
                "Illegal method call: - elementByReplacingAttributeDictionary: on PVHTMLStringAttributedElement");
    KSRef<PVHTMLElement> bare = make(PVHTMLStringAttributedElement::staticClass(), "x", nullptr);
    // The string-attributed base class has no element name of its own.
    expectRaise([&] { bare->elementName(); }, KSGenericException,
                "PVHTMLStringAttributedElement needs to override -elementName");
    // The base class can be made directly, but its accessors raise, except attributeDictionary,
    // which answers null.
    PVHTMLElement abstract;
    expectRaise([&] { abstract.elementName(); }, KSGenericException,
                "Class PVHTMLElement: -elementName:  Subclass needs to implement method.");
    expectRaise([&] { abstract.attributeString(); }, KSGenericException,
                "Class PVHTMLElement: -attributeString Subclass needs to implement method.");
    expectRaise([&] { abstract.contentElements(); }, KSGenericException,
                "Class PVHTMLElement: -contentElements Subclass needs to implement method.");
    EXPECT_FALSE(abstract.attributeDictionary());
}

// ---- attribute text ----------------------------------------------------------------------------------

struct AttributeCase {
    const char* text;
    // Pairs are in the order the dictionary records them; names come out lower-cased.
    std::vector<std::pair<std::string, std::string>> entries;  // in recording order
};

// In "a=1=2 b=\"x\"y" the value ends at whitespace, so a gets "1=2", while the closing quote ends
// b's value at "x" and y becomes a separate bare attribute. "= = a" drops the stray signs and
// keeps a as bare. "x=1 X=2" gives one entry, since names compare without case and the later value
// wins.
const AttributeCase kAttributeCases[] = {
    {"a b=1 c = \"x y\" d=''", {{"a", ""}, {"b", "1"}, {"c", "x y"}, {"d", ""}}},
    {"HREF=\"X.html\"", {{"href", "X.html"}}},
    {"'q n'=v", {{"q n", "v"}}},
    {"\"\"=x", {{"", "x"}}},
    {"= = a", {{"a", ""}}},
    {"a=", {{"a", ""}}},
    {"a=\"unclosed value", {{"a", "unclosed value"}}},
    {"a=1=2 b=\"x\"y", {{"a", "1=2"}, {"b", "x"}, {"y", ""}}},
    {"a\t=\n'1'\r\nb", {{"a", "1"}, {"b", ""}}},
    {"x=1 X=2", {{"x", "2"}}},
    {"\"n\"\"v\"", {{"n", ""}, {"v", ""}}},
};

TEST(PVHTMLAttributedElement, AttributeDictionaryForString) {
    for (const AttributeCase& c : kAttributeCases) {
        KSRef<KSDictionary> d = PVHTMLAttributedElement::attributeDictionaryForString(KSStr(c.text).get());
        ASSERT_TRUE(d) << c.text;
        std::vector<std::pair<std::string, std::string>> entries;
        // forEach visits entries in recording order, which is what entries is compared against.
        d->forEach([&](const KSObject* key, const KSObject* value) {
            entries.emplace_back(static_cast<const KSString*>(key)->UTF8String(),
                                 static_cast<const KSString*>(value)->UTF8String());
        });
        EXPECT_EQ(entries, c.entries) << c.text;
    }
    // Text with no attribute in it, such as only whitespace or a lone "=", gives null, not an
    // empty dictionary, and so does a null string.
    EXPECT_FALSE(PVHTMLAttributedElement::attributeDictionaryForString(KSStr("  \t").get()));
    EXPECT_FALSE(PVHTMLAttributedElement::attributeDictionaryForString(KSStr("=").get()));
    EXPECT_FALSE(PVHTMLAttributedElement::attributeDictionaryForString(nullptr));
}

TEST(PVHTMLAttributedElement, StringForAttributeDictionary) {
    auto d = KSMutableDictionary::dictionary();
    d->setObjectForKey(KSStr(""), "nowrap");
    d->setObjectForKey(KSStr("a b"), "alt");
    d->setObjectForKey(KSStr("10"), "width");
    d->setObjectForKey(KSStr("\"q\""), "title");
    d->setObjectForKey(KSStr("http://h/x"), "href");
    d->setObjectForKey(KSStr("a\nb"), "value");
    // Entries come out in insertion order; an empty value is written bare, and values with a
    // space, quote, colon, slash or line feed are quoted, with inner double quotes as references.
    EXPECT_EQ(PVHTMLAttributedElement::stringForAttributeDictionary(d.get())->UTF8String(),
              " NOWRAP ALT=\"a b\" WIDTH=10 TITLE=\"&quot;q&quot;\" HREF=\"http://h/x\" VALUE=\"a\nb\"");
    // An empty dictionary and a null one both give null, not an empty string.
    EXPECT_FALSE(PVHTMLAttributedElement::stringForAttributeDictionary(KSDictionary::dictionary().get()));
    EXPECT_FALSE(PVHTMLAttributedElement::stringForAttributeDictionary(nullptr));
}

TEST(PVHTMLAttributedElement, URLCompletion) {
    auto complete = [](const char* url, const char* base) {
        return PVHTMLAttributedElement::urlByCompletingURLWithBaseURL(KSStr(url).get(), base ? KSStr(base).get() : nullptr)
            ->UTF8String();
    };
    // A relative URL is appended to the base, with a "/" added between them when the base lacks
    // one.
    EXPECT_EQ(complete("images/logo.gif", "http://h/docs/Shop"), "http://h/docs/Shop/images/logo.gif");
    EXPECT_EQ(complete("images/logo.gif", "/docs/"), "/docs/images/logo.gif");
    // An absolute path or a URL with a scheme is kept as written.
    EXPECT_EQ(complete("/abs.gif", "/docs"), "/abs.gif");
    EXPECT_EQ(complete("javascript:go()", "/docs"), "javascript:go()");
    // Without a base the URL comes back unchanged.
    EXPECT_EQ(complete("x.gif", nullptr), "x.gif");
    // Asked again (answers are remembered by text): under another base, the first one, none.
    EXPECT_EQ(complete("images/logo.gif", "/other/"), "/other/images/logo.gif");
    EXPECT_EQ(complete("images/logo.gif", "/docs/"), "/docs/images/logo.gif");
    // A remembered answer is not used for another base or for none, so each call answers for the
    // base it is given.
    EXPECT_EQ(complete("images/logo.gif", nullptr), "images/logo.gif");
    // A base string changed in place is a new base.
    auto base = KSMutableString::string();
    base->append(u"/a/");
    // The base is a mutable string, changed between calls to check that the answer follows its
    // current text.
    EXPECT_EQ(PVHTMLAttributedElement::urlByCompletingURLWithBaseURL(KSStr("x.gif").get(), base.get())->UTF8String(),
              "/a/x.gif");
    base->append(u"b/");
    EXPECT_EQ(PVHTMLAttributedElement::urlByCompletingURLWithBaseURL(KSStr("x.gif").get(), base.get())->UTF8String(),
              "/a/b/x.gif");
    // Many different URLs, then an early one again.
    for (int i = 0; i < 1500; ++i) {
        std::string url = "p" + std::to_string(i) + ".gif";
        ASSERT_EQ(complete(url.c_str(), "/docs/"), "/docs/" + url);
    }
    // The early URL still completes correctly after all the others.
    EXPECT_EQ(complete("images/logo.gif", "/docs/"), "/docs/images/logo.gif");
}

// ---- deep trees ----------------------------------------------------------------------------------------

TEST(PVHTMLElement, DeepTreeGeneratesWalksAndReleasesWithoutRecursion) {
    std::string html;
    // 100000 levels of div holding the unknown zz, giving 200000 nested elements with no end tags
    // written.
    for (int i = 0; i < 100000; ++i) html += "<div><zz>";
    // The single end tag closes only the innermost zz; the parser closes all the others.
    html += "x</zz>";
    KSRef<PVHTMLElement> root = PVHTMLElement::elementWithHTMLString(KSStr(html).get());
    auto context = pageContext();
    std::string out = generate(root.get(), context.get());
    // Each level writes "<div>" (5), "<zz>" (4), "</zz>" (5) and "</div>" (6), 20 bytes, and the
    // text adds 1: 100000 × 20 + 1 = 2000001 bytes.
    EXPECT_EQ(out.size(), 100000u * (5 + 4 + 6 + 5) + 1);
    EXPECT_EQ(out.substr(0, 18), "<div><zz><div><zz>");
    EXPECT_EQ(out.substr(out.size() - 11), "</zz></div>");
    EXPECT_NE(out.find("<zz>x</zz>"), std::string::npos);
    // Prepare, invoke and both descriptions each walk the full depth as well.
    root->prepareForRequestInContext(nullptr, context.get());
    EXPECT_FALSE(root->invokeActionForRequestInContext(nullptr, context.get()));
    EXPECT_EQ(context->elementID()->UTF8String(), "Main");
    EXPECT_FALSE(root->htmlDescription()->chars().empty());
    EXPECT_FALSE(root->description()->chars().empty());
    // Dropping the last reference releases the whole deep tree at this point, inside the test.
    root = nullptr;
}

}  // namespace
