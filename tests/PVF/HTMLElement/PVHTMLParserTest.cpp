/*
 * Exercises PVHTMLParser from end to end and piece by piece. Whole documents go through
 * elementWithHTMLString and are flattened by dump into a compact string, so each tree case
 * compares text with text. Separate tests check character-reference unescaping, entity lookup,
 * container classification, the tag termination table and the tag stack. A final test builds
 * documents nested 100,000 levels deep to check that parsing and releasing the tree work at that
 * depth.
 */
#include "PVF/HTMLElement/PVHTMLParser.h"

#include <gtest/gtest.h>

#include <string>

#include "PVF/HTMLElement/PVHTMLAttributedElement.h"
#include "PVF/HTMLElement/PVHTMLElement.h"
#include "PVF/HTMLElement/PVHTMLString.h"
#include "PVF/HTMLElement/PVHTMLStringAttributedElement.h"

namespace {

// The tree as text: 'text' for text runs, name[attribute text](children) for elements, with a
// "?" after the name of unknown elements and containers.
std::string dump(const KSObject* object) {
    // Text runs are checked first because a PVHTMLString is not an element; a string with no
    // contents prints as ''.
    if (auto* s = dynamic_cast<const PVHTMLString*>(object))
        return "'" + (s->string() ? s->string()->UTF8String() : std::string()) + "'";
    auto* element = dynamic_cast<const PVHTMLElement*>(object);
    if (!element) return "<not an element>";
    std::string out = element->elementName()->UTF8String();
    // The "?" lets a case tell an unknown tag that became a container from one left as a plain
    // element, since both print the same name.
    if (dynamic_cast<const PVHTMLUnknownElement*>(element) || dynamic_cast<const PVHTMLUnknownContainer*>(element))
        out += "?";
    // The attribute text is printed as the element stores it, so the cases show whether it was
    // unescaped or normalised, e.g. " SRC=a.gif" for img against "a=&amp;" for the unknown foo.
    if (KSRef<KSString> attributes = element->attributeString()) out += "[" + attributes->UTF8String() + "]";
    // A null child array means a leaf and prints nothing, while an empty array prints "()". That
    // is how "plover()" and "tfoot?()" differ from img.
    if (KSRef<KSArray> children = element->contentElements()) {
        out += "(";
        bool first = true;
        for (const auto& child : *children) {
            if (!first) out += " ";
            first = false;
            out += dump(child.get());
        }
        out += ")";
    }
    return out;
}

// Every parse must return a PVHTMLGroup root, which dumps as the outer plover(...) in each
// expected tree.
std::string parse(const char* html) {
    KSRef<PVHTMLElement> root = PVHTMLParser::elementWithHTMLString(KSStr(html).get());
    EXPECT_TRUE(dynamic_cast<PVHTMLGroup*>(root.get()));
    return dump(root.get());
}

struct TreeCase {
    const char* name;
    const char* html;
    const char* tree;
};

// Known tags get upper-cased attribute names with a leading space and unescaped values. Unknown
// tags, comments and doctypes keep their raw text.
const TreeCase kTreeCases[] = {
    {"list items close each other", "<ul><li>a<li>b</ul>", "plover(ul(li('a') li('b')))"},
    {"rows and cells close implicitly", "<table><tr><td>1<td>2<tr><td>3</table>",
     "plover(table(tr(td('1') td('2')) tr(td('3'))))"},
    {"stray end tag dropped", "<b>x</i>y</b>", "plover(b('x' 'y'))"},
    {"paragraphs at the top level", "<p>a<p>b", "plover(p('a') p('b'))"},
    {"closed at the end of input", "<b>x", "plover(b('x'))"},
    {"only the innermost container is terminated", "<p><b>x<p>y", "plover(p(b('x' p('y'))))"},
    {"end tag of an enclosing container", "<div><b>x</div>y", "plover(div(b('x')) 'y')"},
    {"top-level end tags are dropped", "</b>x</p>", "plover('x')"},
    {"unknown tag with end tag is a container", "<foo a=&amp;>x</foo>", "plover(foo?[a=&amp;]('x'))"},
    {"unknown tag without end tag", "<foo a=&amp;>x", "plover(foo?[a=&amp;] 'x')"},
    {"end tag later anywhere makes a container", "<foo>x<foo>y</foo>", "plover(foo?('x' foo?('y')))"},
    {"no markup", "plain words", "plover('plain words')"},
    {"empty template", "", "plover()"},
    {"termination key without class", "<table><tfoot><tr><td>1</table>", "plover(table(tfoot?() tr(td('1'))))"},
    {"a definition term is ended only by the next term", "<dl><dt>a<dd>b<dt>c</dl>", "plover(dl(dt('a' dd('b')) dt('c')))"},
    {"options", "<select><option>a<option>b</select>", "plover(select(option('a') option('b')))"},
    {"comments and doctype", "<!DOCTYPE html><!--c-->x", "plover(!doctype[html] !--[c] 'x')"},
    {"empty tags never enclose", "<img src=a.gif>x</img>", "plover(img[ SRC=a.gif] 'x')"},
    {"attributes of known tags are unescaped", "<td title=\"a&amp;b\">x</td>", "plover(td[ TITLE=a&b]('x'))"},
    {"text is unescaped", "a &lt;b&gt; &amp; c", "plover('a <b> & c')"},
    {"comment text as written", "<!--&lt;-->", "plover(!--[&lt;])"},
    {"placeholder group", "<plover name=x>a<b>b</b></plover>", "plover(plover[ NAME=x]('a' b('b')))"},
    {"plain text keeps markup as text", "<plaintext>a<b>c</plaintext>", "plover(plaintext('a<b>c'))"},
    {"form content", "<form><input name=a></form>", "plover(form(input[ NAME=a]))"},
    {"text does not end a container", "<li>a<!--c-->b", "plover(li('a' !--[c] 'b'))"},
};

// gtest calls this to show a failing parameter by its case name instead of a byte dump of the
// struct.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

class TreeTable : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeTable, ParsesTo) {
    const TreeCase& c = GetParam();
    EXPECT_EQ(parse(c.html), c.tree) << c.name;
}

// ValuesIn makes one test instance per entry of kTreeCases.
INSTANTIATE_TEST_SUITE_P(Parser, TreeTable, ::testing::ValuesIn(kTreeCases));

struct EntityCase {
    const char16_t* in;
    const char16_t* out;
};

// The numeric cases suggest only the low byte of a decimal reference is kept: 321 is 0x141, giving
// 0x41 'A', and 300 is 0x12C, giving 0x2C ','. Hex references, unknown names and references with
// no digits stay as written, and an oversized number still produces a single character.
const EntityCase kEntityCases[] = {
    {u"&lt;b&gt;", u"<b>"},
    {u"&#233;", u"\u00e9"},
    {u"&#65 B", u"AB"},
    {u"&#321;", u"A"},
    {u"&#300;", u","},
    {u"&lt2;", u"<"},
    {u"&ampfoo bar", u"&bar"},
    {u"&foo;", u"&foo;"},
    {u"&#x41;", u"&#x41;"},
    {u"Tom & Jerry", u"Tom & Jerry"},
    {u"&", u"&"},
    {u"a&", u"a&"},
    {u"&#", u"&#"},
    {u"a&#;b", u"a&#;b"},
    {u"&#65;;", u"A;"},
    {u"&#65a;", u"&#65a;"},
    {u"&AElig;", u"\u00c6"},
    {u"&?;", u"\u00d7"},
    {u"&QUOT;", u"\""},
    {u"&yuml;&thorn;", u"\u00ff\u00fe"},
    {u"&lt\tx;y", u"<y"},
    {u"&amp ;", u"&;"},
    {u"&#0;", std::u16string_view(u"\0", 1).data()},
    {u"caf&eacute; au lait", u"caf\u00e9 au lait"},
    {u"&ETH;&eth;", u"\u00d0\u00f0"},
    {u"&#99999999999999999999;", u"\u00ff"},
};

TEST(PVHTMLParser, UnescapesCharacterReferences) {
    PVHTMLParser parser;
    for (const EntityCase& c : kEntityCases) {
        KSRef<KSString> in = KSStr(std::u16string_view(c.in));
        KSRef<KSString> out = parser.unescapeString(in.get());
        ASSERT_TRUE(out) << in->UTF8String();
        // The &#0; entry's expected value is a pointer to a lone NUL, and building a u16string
        // from it stops at that NUL, which would give an empty string. The expected value is
        // therefore rebuilt here as one NUL character.
        std::u16string expected = c.in == std::u16string_view(u"&#0;") ? std::u16string(1, u'\0') : c.out;
        EXPECT_EQ(out->chars(), expected) << in->UTF8String();
    }
}

TEST(PVHTMLParser, UnescapeKeepsPlainStringsAndDropsEmptyOnes) {
    PVHTMLParser parser;
    KSRef<KSString> plain = KSStr("no references here");
    // With nothing to unescape, the same object comes back, so the check compares pointers rather
    // than text.
    EXPECT_EQ(parser.unescapeString(plain.get()).get(), plain.get());
    EXPECT_FALSE(parser.unescapeString(KSStr("").get()));
    EXPECT_FALSE(parser.unescapeString(nullptr));
}

// The lookup matches a table entry that is a prefix of the name, so "ampersand" finds "amp". A
// name shorter than an entry ("am") finds nothing, and 0 is the not-found result. Case matters:
// thorn and THORN give different code points.
TEST(PVHTMLParser, LooksUpEntitiesByPrefixInTableOrder) {
    PVHTMLParser parser;
    EXPECT_EQ(parser.lookupEscape(KSStr("amp").get()), 38u);
    EXPECT_EQ(parser.lookupEscape(KSStr("ampersand").get()), 38u);
    EXPECT_EQ(parser.lookupEscape(KSStr("am").get()), 0u);
    EXPECT_EQ(parser.lookupEscape(KSStr("thorn").get()), 254u);
    EXPECT_EQ(parser.lookupEscape(KSStr("THORN").get()), 222u);
    EXPECT_EQ(parser.lookupEscape(KSStr("divide").get()), 0u);
    EXPECT_EQ(parser.lookupEscape(KSStr("").get()), 0u);
}

// Known tags are classified from a fixed table. An unknown tag counts as a container only if its
// end tag occurs somewhere in the string passed to initWithHTMLString, so foo qualifies and bar
// does not.
TEST(PVHTMLParser, ContainerTest) {
    PVHTMLParser parser;
    parser.initWithHTMLString(KSStr("<foo>x</foo><bar>").get());
    EXPECT_TRUE(parser.isContainer(KSStr("p").get()));
    EXPECT_TRUE(parser.isContainer(KSStr("tfoot").get()));
    EXPECT_TRUE(parser.isContainer(KSStr("plover").get()));
    EXPECT_FALSE(parser.isContainer(KSStr("img").get()));
    EXPECT_FALSE(parser.isContainer(KSStr("!doctype").get()));
    EXPECT_FALSE(parser.isContainer(nullptr));
    EXPECT_TRUE(parser.isContainer(KSStr("foo").get()));
    EXPECT_FALSE(parser.isContainer(KSStr("bar").get()));
}

// The table is directional: td is ended by th but th is not ended by td, and a list is not ended
// by its own items.
TEST(PVHTMLParser, TerminationTable) {
    auto ends = [](const char* open, const char* next) {
        return PVHTMLParser::tagCanBeTerminatedByTag(KSStr(open).get(), KSStr(next).get());
    };
    EXPECT_TRUE(ends("p", "ul"));
    EXPECT_TRUE(ends("p", "li"));
    EXPECT_TRUE(ends("td", "th"));
    EXPECT_TRUE(ends("thead", "tfoot"));
    EXPECT_TRUE(ends("font", "fontbase"));
    EXPECT_FALSE(ends("th", "td"));
    EXPECT_FALSE(ends("p", "b"));
    EXPECT_FALSE(ends("ul", "li"));
    EXPECT_FALSE(ends("li", "ul"));
}

// stackHasTag searches the whole stack, not just the top: after the top b is popped, the remaining
// b is still found beneath i.
TEST(PVHTMLParser, Stack) {
    PVHTMLParser parser;
    parser.pushStack(KSStr("b").get());
    parser.pushStack(KSStr("i").get());
    parser.pushStack(KSStr("b").get());
    EXPECT_TRUE(parser.stackHasTag(KSStr("i").get()));
    parser.popStack();
    EXPECT_TRUE(parser.stackHasTag(KSStr("b").get()));
    parser.popStack();
    EXPECT_FALSE(parser.stackHasTag(KSStr("i").get()));
    parser.popStack();
    EXPECT_FALSE(parser.stackHasTag(KSStr("b").get()));
    // Popping an empty stack only writes a message to stderr, which the test captures to confirm
    // that the call returns normally.
    testing::internal::CaptureStderr();
    parser.popStack();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Popping empty stack!"), std::string::npos);
}

TEST(PVHTMLParser, DeepNestingParsesWithoutRecursion) {
    // 100,000 unclosed containers of an unknown tag and of a known one, each level with text.
    for (const char* tag : {"<div>", "<zz>", "<b>x"}) {
        // The trailing "</zz>end" matters for "<zz>": that end tag is what makes the unknown tag a
        // container, so every level nests.
        std::string html;
        for (int i = 0; i < 100000; ++i) html += tag;
        html += "</zz>end";
        KSRef<PVHTMLElement> root = PVHTMLParser::elementWithHTMLString(KSStr(html).get());
        ASSERT_TRUE(root);
        size_t depth = 0;
        const PVHTMLElement* element = root.get();
        // The descent is a loop rather than a recursive call, so measuring the depth cannot itself
        // overflow the stack. At each level it follows the first child element that has a child
        // array.
        while (element) {
            KSRef<KSArray> children = element->contentElements();
            const PVHTMLElement* next = nullptr;
            for (const auto& child : children ? children->objects() : std::vector<KSRef<KSObject>>()) {
                auto* candidate = dynamic_cast<const PVHTMLElement*>(child.get());
                if (candidate && candidate->contentElements()) {
                    next = candidate;
                    break;
                }
            }
            if (!next) break;
            ++depth;
            element = next;
        }
        // At least 100,000 levels show that every opening tag nested inside the previous one
        // rather than closing it.
        EXPECT_GE(depth, 100000u) << tag;
        // Releasing the tree must not recurse once per level either (this would overflow).
        root = nullptr;
    }
}

}  // namespace
