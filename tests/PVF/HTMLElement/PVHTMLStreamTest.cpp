/*
 * Checks the HTML tokenizer by reading a string-backed stream to its end, rendering each token as
 * short text with show(), and comparing the whole sequence against a table of inputs. The same
 * table is replayed with an isContainer question put after every possible number of served tokens,
 * to show that asking it never changes what next() yields. Separate tests cover peek/next
 * agreement, the container question's search for end tags, a missing file giving no stream, and
 * the token factory's lower-casing of tag names.
 */
#include "PVF/HTMLElement/PVHTMLStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PVF/HTMLElement/PVHTMLToken.h"

namespace {

// One token as text: "T|text" for a text run, "<tag|attributes>" or "</tag|attributes>" for tags
// (no "|" when the attribute text is none), "<!--|text" for a comment.
std::string show(const PVHTMLToken* token) {
    // A token may carry no text; it then shows as empty, which is how an empty plain-text run
    // renders as "T|".
    std::string text = token->text() ? token->text()->UTF8String() : std::string();
    // Only text runs have no tag, so the tag test alone picks the text form.
    if (!token->tag()) return "T|" + text;
    std::string tag = token->tag()->UTF8String();
    // Comments come out as tokens whose tag is "!--"; their text is the body between the markers,
    // spaces kept.
    if (tag == "!--") return "<!--|" + text;
    std::string out = token->isEndTag() ? "</" : "<";
    out += tag;
    // The "|" appears only when the token has text, which separates "<b>" from "<b|>" in the
    // expected lists.
    if (token->text()) out += "|" + text;
    return out + ">";
}

// With askAfter = k the question is asked just before the (k+1)th call to next(); the default -1
// never equals i, so no question is asked. The key "zzz" names a tag that no case contains, so the
// answer is irrelevant and only its effect on the stream is under test.
std::vector<std::string> tokens(const char* html, int askAfter = -1) {
    auto stream = PVHTMLStream::htmlStreamWithString(KSStr(html).get());
    std::vector<std::string> out;
    for (int i = 0;; ++i) {
        // Asking before next() means k = 0 asks before any token and k = expected.size() asks
        // after the last token, just before next() returns none.
        if (i == askAfter) stream->isContainer(KSStr("zzz").get());
        KSRef<PVHTMLToken> token = stream->next();
        if (!token) break;
        out.push_back(show(token.get()));
    }
    return out;
}

// One table row: a name for failure messages, the input, and the show() strings expected in order.
struct TokenCase {
    const char* name;
    const char* html;
    std::vector<std::string> expected;
};

const TokenCase kTokenCases[] = {
    {"tags keep attribute case", "<A HREF=\"x.html\">Go</A>", {"<a|HREF=\"x.html\">", "T|Go", "</a>"}},
    {"lone less-than in text", "a < b", {"T|a < b"}},
    {"less-than before digit", "x <3 y", {"T|x <3 y"}},
    {"double less-than", "a <<b>", {"T|a <", "<b>"}},
    {"no markup", "just some text\nand more", {"T|just some text\nand more"}},
    {"text after the last tag", "<b>x</b>tail", {"<b>", "T|x", "</b>", "T|tail"}},
    {"comment keeps spaces", "<!-- c -->", {"<!--| c "}},
    {"empty comment", "<!---->x", {"<!--|", "T|x"}},
    {"comment without end", "<!-- open", {"<!--| open"}},
    {"self-closing slash is part of the name", "<br/>", {"<br/>"}},
    {"end tag with trailing space", "</P >", {"</p>"}},
    {"plain text", "<PLAINTEXT>a<b>c</PLAINTEXT>", {"<plaintext>", "T|a<b>c", "</plaintext>"}},
    {"plain text to the end", "<plaintext>a<b>", {"<plaintext>", "T|a<b>"}},
    {"empty plain text", "<plaintext>", {"<plaintext>", "T|"}},
    {"declaration", "<!DOCTYPE html>", {"<!doctype|html>"}},
    {"greater-than inside a quoted value belongs to it", "<a href=\"x>y\">", {"<a|href=\"x>y\">"}},
    {"fragment ending in greater-than", "<a href=\"x#y>\">t</a>", {"<a|href=\"x#y>\">", "T|t", "</a>"}},
    {"spaced greater-than in a title", "<p title=\"a > b\">c", {"<p|title=\"a > b\">", "T|c"}},
    {"single quotes", "<a title='a>b' x=1>t", {"<a|title='a>b' x=1>", "T|t"}},
    {"white space around the equals sign", "<a title =\n 'a>b'>", {"<a|title =\n 'a>b'>"}},
    {"the other quote inside a value", "<a title=\"it's>\" b='\">'>t", {"<a|title=\"it's>\" b='\">'>", "T|t"}},
    {"unquoted value ends at greater-than", "<a href=x\">y\">", {"<a|href=x\">", "T|y\">"}},
    {"quote that follows no equals sign", "<a \"x>y\">", {"<a|\"x>", "T|y\">"}},
    {"quote that is never closed", "<a title=\"x>y", {"<a|title=\"x>", "T|y"}},
    {"unclosed quote, then a closed one of the other kind", "<a b=\"x c='y>z' d=\"e>f",
     {"<a|b=\"x c='y>z' d=\"e>", "T|f"}},
    {"quote closed after the tag's greater-than", "<a title=\"x>y\" b>c", {"<a|title=\"x>y\" b>", "T|c"}},
    {"white space before > stays", "<a x >", {"<a|x >"}},
    {"tag without >", "<a href=x", {"<a|href=x>"}},
    {"white space runs in the tag", "<td\n\tnowrap\r\n>", {"<td|nowrap\r\n>"}},
    {"a less-than without a name is text", "< x>", {"T|<", "T| x>"}},
    {"empty tag is text", "<>", {"T|<", "T|>"}},
    {"empty end tag", "</ >", {"</>"}},
    {"lone less-than at the end", "abc<", {"T|abc<"}},
    {"lone less-than", "<", {"T|<"}},
    {"less-than before a digit at the start", "<3 y", {"T|<", "T|3 y"}},
    {"processing instruction stays a tag", "<?xml v?>x", {"<?xml|v?>", "T|x"}},
    {"letters beyond ASCII open tags", "a<\u00e9t\u00e9>", {"T|a", "<\u00e9t\u00e9>"}},
    {"end tag mark", "x</b>", {"T|x", "</b>"}},
    {"declaration mark", "x<!y>", {"T|x", "<!y>"}},
    {"script body is one raw run", "<script>if (a<b && c) d('<b>');</SCRIPT>x",
     {"<script>", "T|if (a<b && c) d('<b>');", "</script>", "T|x"}},
    {"style body is one raw run", "<style type=text/css>p>a:after{content:'<b>'}</style >",
     {"<style|type=text/css>", "T|p>a:after{content:'<b>'}", "</style>"}},
    {"raw body ends only at its own end tag", "<script>a</scripts></style>b</script>",
     {"<script>", "T|a</scripts></style>b", "</script>"}},
    {"raw body end tag with a slash", "<script>a</script/>b", {"<script>", "T|a", "</script|/>", "T|b"}},
    {"empty raw body", "<style></style>", {"<style>", "</style>"}},
    {"raw body to the end of the input", "<script>a<!--b", {"<script>", "T|a<!--b"}},
    {"comment before a script is no raw body", "<!--<script>-->a<b>", {"<!--|<script>", "T|a", "<b>"}},
};

// Lets gtest print a parameter as its case name instead of a raw byte dump.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class TokenTable : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenTable, YieldsTokens) {
    const TokenCase& c = GetParam();
    EXPECT_EQ(tokens(c.html), c.expected) << c.name;
}

// k runs from 0 up to and including the token count, covering every gap between tokens as well as
// the points before the first and after the last.
TEST_P(TokenTable, ContainerQuestionDoesNotChangeTheTokens) {
    const TokenCase& c = GetParam();
    for (int k = 0; k <= static_cast<int>(c.expected.size()); ++k)
        EXPECT_EQ(tokens(c.html, k), c.expected) << c.name << " (asked after " << k << " tokens)";
}

INSTANTIATE_TEST_SUITE_P(Stream, TokenTable, ::testing::ValuesIn(kTokenCases));

// peek() hands out the very object that next() then returns, and repeated peeks past the end keep
// giving none.
TEST(PVHTMLStream, PeekThenNextReturnsTheSameToken) {
    auto stream = PVHTMLStream::htmlStreamWithString(KSStr("<b>x").get());
    KSRef<PVHTMLToken> peeked = stream->peek();
    ASSERT_TRUE(peeked);
    EXPECT_EQ(stream->peek().get(), peeked.get());
    EXPECT_EQ(stream->next().get(), peeked.get());
    EXPECT_EQ(show(stream->next().get()), "T|x");
    EXPECT_FALSE(stream->peek());
    EXPECT_FALSE(stream->peek());
    EXPECT_FALSE(stream->next());
}

// The input's end tag is written "</FOO>", yet "foo" is found while "FOO" is not, because the
// search compares against lower-cased tag names; "bar" has only a start tag and so is no
// container.
TEST(PVHTMLStream, ContainerQuestionLooksForEndTags) {
    auto stream = PVHTMLStream::htmlStreamWithString(KSStr("<foo>a<bar>b</FOO>").get());
    EXPECT_EQ(show(stream->next().get()), "<foo>");
    EXPECT_TRUE(stream->isContainer(KSStr("foo").get()));
    EXPECT_FALSE(stream->isContainer(KSStr("bar").get()));
    EXPECT_FALSE(stream->isContainer(KSStr("FOO").get()));
    EXPECT_TRUE(stream->isContainer(KSStr("foo").get()));
    // The remaining tokens still come out in order.
    EXPECT_EQ(show(stream->next().get()), "T|a");
    EXPECT_EQ(show(stream->next().get()), "<bar>");
    EXPECT_EQ(show(stream->next().get()), "T|b");
    EXPECT_EQ(show(stream->next().get()), "</foo>");
    EXPECT_FALSE(stream->next());
    // The list keeps served tokens: the answer covers everything from where the list was made.
    EXPECT_TRUE(stream->isContainer(KSStr("foo").get()));
}

// Opening a path that does not exist yields no stream at all rather than an empty one.
TEST(PVHTMLStream, UnreadableFileGivesNoStream) {
    EXPECT_FALSE(PVHTMLStream::htmlStreamWithContentsOfFile(KSStr("/nonexistent/plover/template.html").get()));
}

// The factory lower-cases the tag but keeps the text's case; with a null tag it makes a text token
// whose description shows an empty tag.
TEST(PVHTMLToken, FactoryLowerCasesTheTag) {
    auto token = PVHTMLToken::htmlTokenWithTagTextEndTag(KSStr("TaBle").get(), KSStr("X=1").get(), true);
    EXPECT_EQ(token->tag()->UTF8String(), "table");
    EXPECT_EQ(token->text()->UTF8String(), "X=1");
    EXPECT_TRUE(token->isEndTag());
    EXPECT_EQ(token->description()->UTF8String(), "<PVHTMLToken tag = table, text = X=1, isEndTag = YES");
    auto text = PVHTMLToken::htmlTokenWithTagTextEndTag(nullptr, KSStr("hi").get(), false);
    EXPECT_FALSE(text->tag());
    EXPECT_EQ(text->description()->UTF8String(), "<PVHTMLToken tag = , text = hi, isEndTag = NO");
}

}  // namespace
