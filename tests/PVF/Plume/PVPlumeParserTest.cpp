// Script text in, parse result (the pretty-printed script) or the exact rendered error out.

#include <gtest/gtest.h>

#include "foundation/Foundation.h"
#include "PVF/Plume/PVExpression.h"
#include "PVF/Plume/PVPlumeAction.h"
#include "PVF/Plume/PVPlumeComponentController.h"
#include "PVF/Plume/PVPlumeParser.h"
#include "PVF/Plume/PVStatement.h"
#include "foundation/KSException.h"

namespace {

// One row of the table-driven test: a label used for the generated test name and failure output,
// the script fed to the parser, and the text the whole result string must equal.
struct ParseCase {
    const char* name;
    const char* script;
    const char* expected;  // scriptDescription, or the exception's message when error is set
    // Defaults to false so success rows can omit it; when set, Parses adds the "ERROR:" prefix
    // itself, so an error row stores only the bare message the parser reports.
    bool error = false;
};

// "ERROR:" + the message when the script does not parse, else the script's description.
std::string parseResult(const char* script) {
    // Any KSException is caught here, so a failing row shows the parser's message in the
    // comparison instead of aborting the run with an uncaught exception.
    try {
        // The script is wrapped in a KSString for the parser, which either returns a controller or
        // throws; the result is used without a null check, and every caller passes literal text.
        KSRef<PVPlumeComponentController> c = PVPlumeParser::scriptedObjectWithString(KSStr(script).get());
        // The description is the pretty-printed script: "Plume :\n", then declarations and actions
        // one per line, with every expression fully parenthesised, which is what lets the grouping
        // rows see how operands were combined.
        return c->scriptDescription()->UTF8String();
    } catch (const KSException& e) {
        // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that
        // returns a value; an exception of the wrong kind is flagged but its reason is still
        // returned.
        EXPECT_STREQ(e.name()->UTF8String().c_str(), KSParseErrorException);
        // Every successful description starts with "Plume :", so the prefix keeps an error message
        // from ever matching a success row by accident.
        return "ERROR:" + e.reason()->UTF8String();
    }
}

// Fixture for the parameterised test; each ParseCase from kCases reaches the test body through
// GetParam.
class PVPlumeParserTest : public ::testing::TestWithParam<ParseCase> {
protected:
    // Runs once before the first row of the suite; the plain TEST functions further down are
    // outside this fixture and register the foundation classes themselves before parsing.
    static void SetUpTestSuite() { KSRegisterFoundationClasses(); }
};

TEST_P(PVPlumeParserTest, Parses) {
    const ParseCase& c = GetParam();
    // For example, the "reserved name" row is compared against "ERROR:First declaration is
    // incorrect\n..." while a success row is compared unchanged.
    std::string expected = c.error ? std::string("ERROR:") + c.expected : std::string(c.expected);
    // The row's label and script are streamed after gtest's own diff, so a failure shows which
    // input produced the wrong output.
    EXPECT_EQ(parseResult(c.script), expected) << c.name << "\n" << c.script;
}

// Expected strings record the description exactly as it is emitted, including doubled spaces,
// "(null)" for a procedure without parentheses and the " ; " after an if, so a formatting change
// to the description breaks many rows at once. The grouping rows record this parser's own rules,
// which differ from C: "a / b / c" gives "(a / (b / c))" and "a - 1 > 0" gives "(a - (1 > 0))".
const ParseCase kCases[] = {
    // ---- declarations and actions
    {"empty script", "", "Plume :\n"},
    {"only declarations", "id a, b = 3, c;", "Plume :\nid a\nid b = 3\nid c\n"},
    {"scoped declarations", "persistent id p; session id s; persistent session action q; action x;",
     "Plume :\npersistent  id p\nsession  id s\nsession  action  q\naction  x\n"},
    {"method without arguments", "- awake { }", "Plume :\n- awake {  }\n"},
    {"keyword method", "id x; - takeValue: v forKey: k { x = v; }",
     "Plume :\nid x\n- takeValue: v forKey: k {  x = v; }\n"},
    {"keyword without word", "- at: a : b { }", "Plume :\n- at: a : b {  }\n"},
    {"procedure", "f(a, b) { return a + b; }", "Plume :\nf (a, b) {  return (a + b); }\n"},
    {"procedure without parentheses", "p { }", "Plume :\np (null) {  }\n"},
    {"later action replaces earlier", "- a { return 1; } - a { return 2; }", "Plume :\n- a {  return 2; }\n"},
    {"comments", "// line\n/* block\n */ - a { return 1; /* inside */ }", "Plume :\n- a {  return 1; }\n"},

    // ---- operator grouping
    {"sum then product", "id a, b, c, r; - m { r = a + b * c; }",
     "Plume :\nid a\nid b\nid c\nid r\n- m {  r = (a + (b * c)); }\n"},
    {"product then sum", "id a, b, c, r; - m { r = a * b + c; }",
     "Plume :\nid a\nid b\nid c\nid r\n- m {  r = ((a * b) + c); }\n"},
    {"minus groups left", "id a, b, c, r; - m { r = a - b - c; }",
     "Plume :\nid a\nid b\nid c\nid r\n- m {  r = ((a - b) - c); }\n"},
    {"division groups right", "id a, b, c, r; - m { r = a / b / c; }",
     "Plume :\nid a\nid b\nid c\nid r\n- m {  r = (a / (b / c)); }\n"},
    {"comparison under minus", "id a, r; - m { r = a - 1 > 0; }", "Plume :\nid a\nid r\n- m {  r = (a - (1 > 0)); }\n"},
    {"comparison then plus", "id a, r; - m { r = a > 1 + 2; }", "Plume :\nid a\nid r\n- m {  r = ((a > 1) + 2); }\n"},
    {"equality takes the rest", "id a, b, c, r; - m { r = a + b == c; }",
     "Plume :\nid a\nid b\nid c\nid r\n- m {  r = (a + (b == c)); }\n"},
    {"exclusive or binds like product", "id a, b, c, r; - m { r = a + b ^ c; r = a ^ b + c; r = a ^ b * c; }",
     "Plume :\nid a\nid b\nid c\nid r\n- m {  r = (a + (b ^ c)); r = ((a ^ b) + c); r = (a ^ (b * c)); }\n"},
    {"exclusive or in a condition", "id a, r; - m { if (a ^ 1) r = 1; }",
     "Plume :\nid a\nid r\n- m {  if ( (a ^ 1) ) { r = 1; }  ; }\n"},
    {"unary minus", "id x, y; - m { y = -x; }", "Plume :\nid x\nid y\n- m {  y = (-x); }\n"},
    {"prefix minus before parenthesis", "id a, b, c, y; - m { y = -(a + b) * c; }",
     "Plume :\nid a\nid b\nid c\nid y\n- m {  y = (-1 * ((a + b) * c)); }\n"},
    {"parentheses", "id a, b, c, r; - m { r = (a + b) * c; }",
     "Plume :\nid a\nid b\nid c\nid r\n- m {  r = ((a + b) * c); }\n"},
    {"slash without spaces is a name", "id a, r; - m { r = a/b; }",
     "Method: '- m'\nFirst statement is incorrect\nUndeclared variable: 'a/b'\nLine #: 1\nNext token: ';'\n", true},

    // ---- statements
    {"implicit assignments", "id x; - m { x = 5; x++; --x; }",
     "Plume :\nid x\n- m {  x = 5; x = (x + 1); x = (x - 1); }\n"},
    {"single statement if", "id a, b; - m { if (a) b = 1; }", "Plume :\nid a\nid b\n- m {  if ( a ) { b = 1; }  ; }\n"},
    {"if with else if and else", "id a, b; - m { if (a) {} else if (b) {} else {} }",
     "Plume :\nid a\nid b\n- m {  if ( a ) { } else if ( b ) { } else { }; }\n"},
    {"negated condition", "id a, b; - m { if (!(a)) b = 1; }", "Plume :\nid a\nid b\n- m {  if ( !a ) { b = 1; }  ; }\n"},
    {"equality in condition", "id x, y; - m { if (x == 1) y = 2; }",
     "Plume :\nid x\nid y\n- m {  if ( (x == 1) ) { y = 2; }  ; }\n"},
    {"undeclared left of == in condition", "id r; - m { if (q == 1) r = 2; }",
     "Plume :\nid r\n- m {  if ( (q == 1) ) { r = 2; }  ; }\n"},
    {"conjuncts group right", "id a, b, c; - m { if (a && b || c) a = 1; }",
     "Plume :\nid a\nid b\nid c\n- m {  if (  a  &&   b  ||  c   ) { a = 1; }  ; }\n"},
    {"while and for", "id i, s; - m { while (i < 3) i++; for (i = 0; i < 2; i++) { s = s + i; } }",
     "Plume :\nid i\nid s\n- m {  while ( (i < 3) ) { i = (i + 1); }; for (i = 0; (i < 2) ;i = (i + 1) ) { s = (s + i); }; }\n"},
    {"break continue return nil", "id x; - m { while (x) { break; continue; } return nil; }",
     "Plume :\nid x\n- m {  while ( x ) { break; continue; }; return nil; }\n"},
    {"call with YES", "id r; - m { r = f(YES, 2); }", "Plume :\nid r\n- m {  r = f (1, 2); }\n"},
    {"call with trailing comma", "id r, a; - m { r = f(); r = g(a,); }",
     "Plume :\nid r\nid a\n- m {  r = f (); r = g (a); }\n"},
    {"native expressions", "id d, k, v; - m { [d removeAllObjects]; [d setObject: v forKey: k]; [d objectForKey: k]; }",
     "Plume :\nid d\nid k\nid v\n- m {  [d removeAllObjects]; [d setObject: v ...]; [d objectForKey: k]; }\n"},
    {"self and PVApp in a method", "id r; - m { r = self; r = PVApp; }", "Plume :\nid r\n- m {  r = self; r = PVApp; }\n"},
    {"class reference", "id r; - m { r = KSString; }", "Plume :\nid r\n- m {  r = KSString; }\n"},
    {"local declarations", "- m { id a = 1, b; b = a; return b; }", "Plume :\n- m {  b = a; return b; }\n"},

    // ---- literals after "@"
    {"string literal", "id r; - m { r = @\"hi\"; }", "Plume :\nid r\n- m {  r = @\"hi\"; }\n"},
    {"number literal", "id r; - m { r = @12; }", "Plume :\nid r\n- m {  r = 12; }\n"},
    {"array literal holds integers", "id r; - m { r = @(1.7); }", "Plume :\nid r\n- m {  r = (1); }\n"},
    {"data literal", "id r; - m { r = @(1, 2, <0fa8>); }", "Plume :\nid r\n- m {  r = (1, 2, <0fa8>); }\n"},
    {"word in literal", "id r; - m { r = @(a); }",
     "Method: '- m'\nFirst statement is incorrect\nInvalid Number expression: a\nLine #: 1\nNext token: ''\n", true},

    // ---- errors
    {"reserved name", "id if;",
     "First declaration is incorrect\nDeclared variable has illegal name (reserved keyword): if\nLine #: 1\nNext token: ''\n",
     true},
    {"reserved second name", "id a, if;",
     "Last correctly parsed declaration: 'id a'\nDeclared variable has illegal name (reserved keyword): if\nLine #: 1\n"
     "Next token: ''\n",
     true},
    {"redeclared instance variable", "id a; - m { } id a;",
     "First declaration is incorrect\nDeclared variable matches instance variable: a\nLine #: 1\nNext token: ''\n", true},
    {"scope inside a method", "- m { session id x; }",
     "Method: '- m'\nDeclaration parsing error\nFirst declaration is incorrect\n"
     "Illegal declaration in method or procedure: 'session x'\nLine #: 1\nNext token: ''\n",
     true},
    {"undeclared in condition", "id r; - m { if (q > 1) r = 2; }",
     "Method: '- m'\nFirst statement is incorrect\nUndeclared variable: 'q'\nLine #: 1\nNext token: '>'\n", true},
    {"self in a procedure", "p(x) { x = self; }",
     "Procedure: 'p'\nFirst statement is incorrect\nUndeclared variable: 'self'\nLine #: 1\nNext token: ';'\n", true},
    {"super has no meaning", "- m { [super awake]; }",
     "Method: '- m'\nFirst statement is incorrect\nUndeclared variable: 'super'\nLine #: 1\nNext token: 'awake'\n",
     true},
    {"assignment without value", "id x; - m { x = ; }",
     "Method: '- m'\nIncorrect statement or missing '}'\nLine #: 1\nNext token: ';'\n", true},
    {"call is not a statement", "id x; - m { x = 1; f(1); }",
     "Method: '- m'\nIncorrect statement or missing '}'\nLine #: 1\nNext token: '('\n", true},
    {"last correct statement", "id x; - m {\n x = 1;\n x = 2 }",
     "Method: '- m'\nLast correctly parsed statement: 'x = 1'\nLine #: 3\nNext token: '}'\n", true},
    {"missing brace of method", "- m x",
     "Method: '- m'\nParse Error in method declaration\nMissing '{'\nLine #: 1\nNext token: 'x'\n", true},
    {"method header names the last keyword read", "- take: v for k { }",
     "Method: '- for'\nParse Error in method declaration\nLine #: 1\nNext token: 'k'\n", true},
    {"procedure body", "p() { x = 1; }",
     "Procedure: 'p'\nFirst statement is incorrect\nUndeclared variable: 'x'\nLine #: 1\nNext token: ';'\n", true},
    {"missing brace of procedure", "p(a) x",
     "Procedure: 'p'\nMissing '{'\nLine #: 1\nNext token: 'x'\n", true},
    {"bad argument list", "p(a b) { }",
     "Procedure: 'p'\nParse Error in argument list\nLine #: 1\nNext token: 'b'\n", true},
    {"missing operand", "id x; - m { x = x + ; }",
     "Method: '- m'\nFirst statement is incorrect\nMissing expression after operator: +\nLine #: 1\nNext token: ';'\n",
     true},
    {"unbalanced expression", "id x; - m { x = (x + 1; }",
     "Method: '- m'\nFirst statement is incorrect\nUnbalanced '(' in expression: (x + 1)\nLine #: 1\nNext token: ';'\n",
     true},
    {"single ampersand", "id a, b; - m { if (a & b) a = 1; }",
     "Method: '- m'\nFirst statement is incorrect\nIllegal logical operator after conjunct:  a \nLine #: 1\n"
     "Next token: 'b'\n",
     true},
    // The tail's atomic condition insists on an expression, so the engine reports it.
    {"missing conjunct", "id a; - m { if (a && ) a = 1; }",
     "Method: '- m'\nFirst statement is incorrect\nLine #: 1\nNext token: ')'\n", true},
    {"unbalanced condition", "id a; - m { if (((a) a = 1; }",
     "Method: '- m'\nFirst statement is incorrect\nUnbalanced '(' in logical condition\nLine #: 1\nNext token: 'a'\n",
     true},
    // A sign with nothing after it becomes -1 times the missing rest.
    {"sign without operand", "id a; - m { a = - ; }",
     "Method: '- m'\nFirst statement is incorrect\nMissing expression after operator: *\nLine #: 1\nNext token: ';'\n",
     true},
    {"increment without name", "- m { ++; }",
     "Method: '- m'\nFirst statement is incorrect\nNo expression found after: + operator\nLine #: 1\nNext token: ';'\n",
     true},
    {"trailing junk", "- m { } }", "Line #: 1\nNext token: '}'\n", true},
    {"unterminated string", "id r; - m { r = @\"abc; }",
     "Method: '- m'\nFirst statement is incorrect\nLine #: 1\nNext token: 'abc; }'\n", true},
};

// Each row becomes one test, named by the lambda below from the row's label.
INSTANTIATE_TEST_SUITE_P(Scripts, PVPlumeParserTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             // gtest accepts only letters, digits and underscores in parameter
                             // names, so "empty script" becomes "empty_script"; labels must still
                             // differ after this mapping, since gtest rejects duplicate names.
                             std::string n = info.param.name;
                             // The cast to unsigned char keeps isalnum defined for bytes above
                             // 127, which would be negative as plain char.
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Inspects the controller's stored structures instead of its description: actions keyed by name
// and the declared keys split by scope.
TEST(PVPlumeParserUnits, KeepsDeclarationsAndActionsByName) {
    KSRegisterFoundationClasses();
    auto c = PVPlumeParser::scriptedObjectWithString(
        KSStr("persistent id a; session id s; action go; - takeValue: v forKey: k { a = v; } p(x) { }").get());
    ASSERT_TRUE(c);
    // Two actions: the keyword method and the procedure; "action go" is only a declared key and is
    // listed in actionKeys, not stored in actions.
    EXPECT_EQ(c->actions()->count(), 2u);
    // A keyword method is stored under its joined selector, each keyword followed by its colon and
    // without the argument names "v" and "k".
    auto* method = dynamic_cast<PVMethod*>(c->actions()->objectForKey("takeValue:forKey:"));
    ASSERT_NE(method, nullptr);
    // The argument count matches the two keywords of the selector.
    EXPECT_EQ(method->argumentCount(), 2u);
    // A procedure is stored under its bare name, so dynamic_cast distinguishes it from a method
    // stored in the same dictionary.
    EXPECT_NE(dynamic_cast<PVProcedure*>(c->actions()->objectForKey("p")), nullptr);
    ASSERT_TRUE(c->persistentKeys());
    // Only "a" was declared persistent, so it alone appears here, while "s" goes to sessionKeys;
    // the descriptions are array descriptions in parentheses.
    EXPECT_EQ(c->persistentKeys()->description()->UTF8String(), "(a)");
    EXPECT_EQ(c->sessionKeys()->description()->UTF8String(), "(s)");
    EXPECT_EQ(c->actionKeys()->description()->UTF8String(), "(go)");
    // A null string gives a null controller instead of the exception malformed text produces.
    EXPECT_EQ(PVPlumeParser::scriptedObjectWithString(nullptr), nullptr);
}

TEST(PVPlumeParserUnits, VisibilityFollowsTheActionKind) {
    // Both scripts are expected to fail, and the expected messages show which names each action
    // can see.
    KSRegisterFoundationClasses();
    // Script-level variables declared after an action are not visible inside it.
    EXPECT_EQ(parseResult("- m { x = 1; } id x;"),
              "ERROR:Method: '- m'\nFirst statement is incorrect\nUndeclared variable: 'x'\nLine #: 1\nNext token: ';'\n");
    // Arguments and locals are visible in procedures; instance variables are not.
    EXPECT_EQ(parseResult("id g; p(a) { id b; b = a; g = b; }"),
              "ERROR:Procedure: 'p'\nLast correctly parsed statement: 'b = a'\nUndeclared variable: 'g'\nLine #: 1\n"
              "Next token: ';'\n");
}

// The parser caps recursion depth and reports "Script nested too deeply"; these checks show which
// constructs count toward that cap and which do not.
TEST(PVPlumeParserUnits, BoundsNesting) {
    KSRegisterFoundationClasses();
    // Wraps the body in a method on the instance variable r and reports only whether the depth
    // message appears, ignoring the rest of the error text.
    auto nests = [](const std::string& body) {
        std::string result = parseResult(("id r; - m { " + body + " }").c_str());
        return result.find("Script nested too deeply (more than ") != std::string::npos;
    };
    // Returns n copies of piece joined together, used to build deep or long inputs.
    auto repeat = [](const char* piece, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += piece;
        return s;
    };
    // Parentheses around a single operand are counted, not recursed into.
    std::string parens = "r = " + std::string(500, '(') + "1" + std::string(500, ')') + ";";
    // 500 levels of parentheses around a single operand still parse, and the description reduces
    // them to plain "r = 1".
    EXPECT_EQ(parseResult(("id r; - m { " + parens + " }").c_str()), "Plume :\nid r\n- m {  r = 1; }\n");
    // Nesting that the parser recurses into is refused.
    EXPECT_TRUE(nests("r = " + repeat("f(", 500) + "1" + std::string(500, ')') + ";"));
    // Each " + (1" opens a parenthesised right operand holding the next one, giving 150 nested
    // levels.
    EXPECT_TRUE(nests("r = 1" + repeat(" + (1", 150) + std::string(150, ')') + ";"));
    // Because "*" groups to the right, 150 products form a tree 150 levels deep even without any
    // parentheses, unlike the "+" chain below.
    EXPECT_TRUE(nests("r = 1" + repeat(" * 2", 150) + ";"));  // "*" groups to the right
    // Parentheses inside a condition count toward the cap: 150 levels fail here, while 500 around
    // an expression operand passed above.
    EXPECT_TRUE(nests("if (" + std::string(150, '(') + "r" + std::string(150, ')') + ") r = 1;"));
    // 150 nested if blocks, each brace closed at the end, also exceed the cap.
    EXPECT_TRUE(nests(repeat("if (r) { ", 150) + std::string(150, '}')));
    // A chain of operators grouping to the left is long, not deep.
    EXPECT_FALSE(nests("r = 1" + repeat(" + 1", 5000) + ";"));
    // One parenthesised chain of 2000 subtractions, multiplied by 2 and followed by 2000 more
    // terms, stays shallow because the parentheses add only one level.
    EXPECT_FALSE(nests("r = (1" + repeat(" - r", 2000) + ") * 2" + repeat(" + r % 3", 2000) + ";"));
}

}  // namespace
