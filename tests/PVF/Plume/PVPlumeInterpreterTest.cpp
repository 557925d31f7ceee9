// Script text + action name in, result and printed lines out; plus the built-ins of the
// interpreter and the operations of single nodes.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "PVF/Element/PVRequestBudget.h"
#include "PVF/Plume/PVExpression.h"
#include "PVF/Plume/PVPlumeAction.h"
#include "PVF/Plume/PVPlumeComponentController.h"
#include "PVF/Plume/PVPlumeInterpreter.h"
#include "PVF/Plume/PVPlumeParser.h"
#include "PVF/Plume/PVStatement.h"
#include "foundation/Foundation.h"
#include "foundation/KSException.h"
#include "foundation/KSNumber.h"

namespace {

struct Outcome {
    std::string value;  // description of the result, "nil", or "ERROR:<name>:<message>"
    std::string err;    // what went to standard error
    std::string out;    // what went to standard output
};

// Bit flags, combined with |. run hands each bit to its own interpreter switch, so Statements |
// Actions turns on two traces.
enum Traces : unsigned { None = 0, Statements = 1, Assignments = 2, Actions = 4 };

KSRef<PVPlumeComponentController> load(const char* script) {
    KSRegisterFoundationClasses();
    return PVPlumeParser::scriptedObjectWithString(KSStr(script).get());
}

// Both streams are captured around the call, so whatever the action prints is collected. A thrown
// KSException becomes "ERROR:<name>:<reason>", so every outcome compares as text.
Outcome invoke(PVPlumeComponentController* c, const char* action, const KSArray* arguments) {
    Outcome o;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    try {
        KSRef<KSObject> r = c->invokeActionWithNameArguments(KSStr(action).get(), arguments);
        o.value = r ? r->description()->UTF8String() : "nil";
    } catch (const KSException& e) {
        o.value = "ERROR:" + e.name()->UTF8String() + ":" + e.reason()->UTF8String();
    }
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

// Each run loads a fresh controller, so instance variables and trace switches never carry over
// between cases. Traces are set before the action starts, so its first statement can already be
// traced.
Outcome run(const char* script, const char* action, unsigned traces = None,
            std::initializer_list<KSRef<KSObject>> arguments = {}) {
    KSRef<PVPlumeComponentController> c = load(script);
    c->interpreter()->traceStatements(traces & Statements);
    c->interpreter()->traceAssignments(traces & Assignments);
    c->interpreter()->traceScriptedMessages(traces & Actions);
    return invoke(c.get(), action, KSArray::arrayWithObjects(arguments).get());
}

KSRef<KSObject> num(float v) { return KSNumber::numberWithFloat(v); }

// err defaults to empty, so a case that names no expected text demands a silent standard error.
struct RunCase {
    const char* name;
    const char* script;
    const char* action;
    const char* value;
    const char* err = "";
    unsigned traces = None;
};

class PVPlumeRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(PVPlumeRunTest, Runs) {
    const RunCase& c = GetParam();
    Outcome o = run(c.script, c.action, c.traces);
    // The controller's description carries its address.
    if (o.value.rfind("<PVPlumeComponentController 0x", 0) == 0) o.value = "SELF" + o.value.substr(o.value.find(' ', o.value.find("0x")));
    EXPECT_EQ(o.value, c.value) << c.name << "\n" << c.script;
    EXPECT_EQ(o.err, c.err) << c.name;
    // No script here prints to standard output.
    EXPECT_EQ(o.out, "") << c.name;
}

// Worked values: "break and continue" sums 1 + 2 + 4 + 5 = 12, skipping 3 and stopping once i
// reaches 6. The for loop with continue counts i = 0, 1, 3 and 4, giving 4. f(2) = 20 + f(1) = 20
// + 10 + f(0) = 30, so each call keeps its own x. -7 % 2 is -1, taking the dividend's sign. -6 ^ 3
// works on two's complement bits: ...11010 ^ 00011 = ...11001 = -7. 10 / 4 keeps its fraction,
// 2.5.
const RunCase kRuns[] = {
    // ---- loops and control flow
    {"for loop sum", "- m { id i, s; s = 0; for (i = 1; i <= 10; i++) { s = s + i; } return s; }", "m", "55"},
    {"break and continue", "- m { id i, s; i = 0; s = 0; while (i < 10) { i++; if (i == 3) continue; if (i > 5) break; s = s + i; } return s; }",
     "m", "12"},
    {"statements after a broken loop run", "- m { id i; i = 0; while (YES) { i++; if (i > 3) break; } return i * 10; }", "m",
     "40"},
    {"return from nested blocks", "- m { id i; for (i = 0; i < 10; i++) { if (i == 4) { while (YES) { return i; } } } return 99; }",
     "m", "4"},
    {"continue in a for loop still steps", "- m { id i, s; s = 0; for (i = 0; i < 5; i++) { if (i == 2) continue; s = s + 1; } return s; }",
     "m", "4"},
    {"else if and else", "- m { id x; x = 2; if (x == 1) return 10; else if (x == 2) return 20; else return 30; }", "m",
     "20"},
    {"return nil leaves no result", "- m { return nil; }", "m", "nil"},
    {"nil assignment removes", "- m { id x; x = 5; x = nil; return x; }", "m", "nil"},
    {"recursion", "fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } - m { return fib(10); }", "m", "55"},
    {"instance variables persist across calls", "id count; - bump { count = count + 1; return count; } - m { id t; t = bump(); t = bump(); return count; }",
     "m", "2"},
    {"procedure sees only its arguments", "p(a) { id b; b = a * 2; return b; } - m { return p(4); }", "m", "8"},
    {"local declaration values", "- m { id a = 3, b; return a; }", "m", "3"},

    // ---- variables of a running action
    {"a script-level variable wins over an argument of the same name",
     "id a; p(a) { id r; r = a; a = 7; return r; } - m { id x; x = p(5); if (x) return 0; return a; }", "m", "7"},
    {"a computed number read as an object", "- m { id i; i = 2 * 3; return [i description]; }", "m", "6"},
    {"a caller's variables survive the calls it makes",
     "f(n) { id x, y; x = n * 10; if (n > 0) y = f(n - 1); return x + y; } - m { return f(2); }", "m", "30"},
    {"a computed number in the exit trace", "- m { id x; x = 1 + 2; }", "m", "nil",
     "PLUME: Entering method: m\nPLUME: Exiting method: m \nPLUME: Method variables:\nPLUME:   x = 3\n"
     "PLUME: Returned value:\nPLUME:   (null)\n",
     Actions},

    // ---- values and operations
    {"numbers compare by integer part", "- m { if (2 == 2.9) return 1; return 0; }", "m", "1"},
    {"different strings are not identical", "- m { id a, b; a = @\"x\"; b = @\"x\"; if (a == b) return 1; return 0; }", "m",
     "0"},
    {"a value equals itself", "- m { id a; a = @\"x\"; if (a == a) return 1; return 0; }", "m", "1"},
    {"not equal", "- m { id a; a = 3; if (a != 4) return 1; return 0; }", "m", "1"},
    {"number plus string", "- m { return 1 + @\"2\"; }", "m", "3"},
    {"nil counts as zero", "- m { id x; return x + 2; }", "m", "2"},
    {"remainder", "- m { return 7 % 2; }", "m", "1"},
    {"remainder keeps the dividend's sign", "- m { return -7 % 2; }", "m", "-1"},
    {"exclusive or", "- m { return 6 ^ 3; }", "m", "5"},
    {"exclusive or of a negative number", "- m { return -6 ^ 3; }", "m", "-7"},
    {"exclusive or of powers of two", "- m { return 2 ^ 3; }", "m", "1"},
    {"exclusive or of integer parts", "- m { return 6.9 ^ 3.5; }", "m", "5"},
    {"exclusive or under plus", "- m { return 1 + 6 ^ 3 - 1; }", "m", "5"},
    {"exclusive or takes the product", "- m { return 6 ^ 3 * 2; }", "m", "0"},
    {"exclusive or inside a product", "- m { return 2 * 6 ^ 3; }", "m", "10"},
    {"exclusive or as a condition",
     "- m { id a; a = 6; if (a ^ 6) return 1; if ((a) ^ 6) return 2; if ((a) ^ 7) return 2 ^ 1 % 2; return 0; }", "m",
     "3"},
    {"comparison gives 1", "- m { return 2 > 1; }", "m", "1"},
    {"comparison gives 0", "- m { return 2 <= 1; }", "m", "0"},
    {"single precision", "- m { return 10 / 4; }", "m", "2.5"},
    {"parenthesised operand compared is always false", "- m { id a; a = 10; if ((a) > 5) return 1; return 0; }", "m", "0"},
    {"both conjuncts run", "- m { id a, b; a = 0; if (a && (b = 1)) { } return b; }", "m", "1"},
    {"or of conjuncts", "- m { id a, b; a = 0; b = 2; if (a || b) return 1; return 0; }", "m", "1"},
    {"negation", "- m { id a; a = 0; if (!(a)) return 1; return 0; }", "m", "1"},
    {"assignment as condition", "- m { id a; if (a = 0) return 1; return a + 5; }", "m", "5"},
    {"YES and NO", "- m { id a; a = NO; if (a) return 1; return YES; }", "m", "1"},
    {"literal array", "- m { return @(1, \"two\", <0fa8>); }", "m", "(1, two, <0fa8>)"},
    {"self is the scripted object", "id g; - m { g = 4; return [self description]; }", "m", "SELF g = 4>"},

    // ---- errors
    {"division by zero", "- m { id r; r = 7 / 0; return r; }", "m",
     "ERROR:KSGenericException:Method or procedure: 'm'\nEvaluation error in script\nErroneous statement: 'r = (7 / 0)'\n"
     "Division by 0: (7 / 0)...\n"},
    {"remainder by zero", "- m { return 7 % 0; }", "m",
     "ERROR:KSGenericException:Method or procedure: 'm'\nEvaluation error in script\nErroneous statement: 'return (7 % 0)'\n"
     "Division by 0: (7 % 0)...\n"},
    {"array operand", "- m { return @(1) + 1; }", "m",
     "ERROR:KSGenericException:Method or procedure: 'm'\nEvaluation error in script\nErroneous statement: 'return ((1) + 1)'\n"
     "Illegal operation for operator '+' in '((1) + 1)'. Operand1 is not a number but '(1)' (class: KSArray).\n"},
    {"second operand", "- m { return 1 * @{\"a\" = 1;}; }", "m",
     "ERROR:KSGenericException:Method or procedure: 'm'\nEvaluation error in script\nErroneous statement: 'return (1 * {a = 1; })'\n"
     "Illegal operation for operator '*' in '(1 * {a = 1; })'. Operand2 is not a number but '{a = 1; }' (class: KSDictionary).\n"},
    {"wrong argument count inside a script", "f(a) { return a; } - m { id r; r = f(1, 2); return r; }", "m",
     "ERROR:KSGenericException:Method or procedure: 'm'\nEvaluation error in script\nErroneous statement: 'r = f (1, 2)'\n"
     "Method or procedure: 'f'\nEvaluation error in script\n'f (1, 2)' has wrong number of arguments...\n"},
    {"the reason of a failed inner call reaches the top",
     "g(x) { if (x) { return x / 0; } } - m { return [self h] + 1; } - h { return 2 * g(1); }", "m",
     "ERROR:KSGenericException:Method or procedure: 'm'\nEvaluation error in script\n"
     "Erroneous statement: 'return ([self h] + 1)'\n"
     "Method or procedure: 'h'\nEvaluation error in script\nErroneous statement: 'return (2 * g (1))'\n"
     "Method or procedure: 'g'\nEvaluation error in script\nErroneous statement: 'if ( x ) { return (x / 0); }  '\n"
     "Erroneous statement: 'return (x / 0)'\nDivision by 0: (x / 0)...\n"},
    {"break outside a loop", "- m { id x; x = 1; break; }", "m",
     "ERROR:KSGenericException:Method or procedure: 'm'\nEvaluation error in script\nError: break statement not within a loop\n"},
    {"continue outside a loop", "- m { continue; }", "m",
     "ERROR:KSGenericException:Method or procedure: 'm'\nEvaluation error in script\nError: continue statement not within a loop\n"},
    {"unknown selector", "- m { return [self frobnicate]; }", "m",
     "ERROR:KSGenericException:Method or procedure: 'm'\nEvaluation error in script\nErroneous statement: 'return [self frobnicate]'\n"
     "Class 'PVPlumeComponentController' does not implement selector 'frobnicate'\n"},
    {"message to nil", "- m { id x; return [x frobnicate]; }", "m", "nil"},

    // ---- traces
    {"statement trace", "- m { id x; x = 1; return x; }", "m", "1", "PLUME: Statement: id x\nPLUME: Statement: x = 1\nPLUME: Statement: return x\n",
     Statements},
    {"assignment trace", "- m { id x; x = 1; x = nil; }", "m", "nil",
     "PLUME: Assignment: x = 1\nPLUME: Assignment: x = nil\n", Assignments},
    {"action trace", "id g; - m { id x; x = 1; return x + 1; }", "m", "2",
     "PLUME: Entering method: m\nPLUME: Instance variables:\nPLUME:   g = id g\nPLUME: Exiting method: m \n"
     "PLUME: Instance variables:\nPLUME:   g = id g\nPLUME: Method variables:\nPLUME:   x = 1\nPLUME: Returned value:\n"
     "PLUME:   2\n",
     Actions},
};

// Parameter names may hold only letters, digits and underscores, so every other character becomes
// '_'.
INSTANTIATE_TEST_SUITE_P(Scripts, PVPlumeRunTest, ::testing::ValuesIn(kRuns), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// ---- built-ins and native callers ---------------------------------------------------------

TEST(PVPlumeInterpreter, ActionTraceShowsArguments) {
    // The arguments are listed under their script names in selector order, both on entry and again
    // on exit before the returned value.
    Outcome o = run("- add: a to: b { return a + b; }", "add:to:", Actions, {num(1), num(2)});
    EXPECT_EQ(o.value, "3");
    EXPECT_EQ(o.err,
              "PLUME: Entering method: add:to:\nPLUME: Arguments:\nPLUME:   a = 1\nPLUME:   b = 2\n"
              "PLUME: Exiting method: add:to: \nPLUME: Arguments:\nPLUME:   a = 1\nPLUME:   b = 2\n"
              "PLUME: Returned value:\nPLUME:   3\n");
}

TEST(PVPlumeInterpreter, WrongArgumentCountFromNativeCaller) {
    // A native caller giving two values to one-argument f gets the same wrong-count report as a
    // script call, with the values rendered into the call text.
    Outcome o = run("f(a) { return a; }", "f", None, {num(1), num(2)});
    EXPECT_EQ(o.value,
              "ERROR:KSGenericException:Method or procedure: 'f'\nEvaluation error in script\n"
              "'f (1, 2)' has wrong number of arguments...\n");
}

TEST(PVPlumeInterpreter, WrongArgumentCountOfAScriptCall) {
    auto c = load("f(a) { return a; }");
    // The call node is built by hand from two literal nodes and evaluated outside any action, so
    // the report starts at f with no caller frame.
    auto call = KSMake<PVActionCall>(KSStr("f"), KSArray::arrayWithObjects({KSMake<PVPropertyListExpression>(num(1)),
                                                                            KSMake<PVPropertyListExpression>(num(2))}));
    auto context = KSMutableDictionary::dictionary();
    try {
        call->evaluateWithContextScriptedObjectInterpreter(context.get(), c.get(), c->interpreter());
        FAIL() << "no exception";
    } catch (const KSException& e) {
        EXPECT_EQ(e.reason()->UTF8String(),
                  "Method or procedure: 'f'\nEvaluation error in script\n'f (1, 2)' has wrong number of arguments...\n");
        // Once the report is in the exception, the interpreter's error stack is empty again.
        EXPECT_EQ(c->interpreter()->errorStack()->count(), 0u);
    }
    // A name without an action, called without arguments, is none.
    auto missing = KSMake<PVActionCall>(KSStr("nothing"), KSArray::array());
    EXPECT_FALSE(missing->evaluateWithContextScriptedObjectInterpreter(context.get(), c.get(), c->interpreter()));
}

TEST(PVPlumeInterpreter, NullValuesLeaveArgumentsUnset) {
    // PVNull given as a value leaves a unset, so the condition is false and f returns 0.
    Outcome o = run("f(a) { if (a) return 1; return 0; }", "f", None, {KSRef<KSObject>::retain(PVNull::null())});
    EXPECT_EQ(o.value, "0");
}

TEST(PVPlumeInterpreter, PrintBuiltIns) {
    // An empty script still answers the built-ins: logWithFormat: writes to standard error and
    // adds a newline.
    Outcome o = run("", "logWithFormat:", None, {KSStr("x = %@"), num(5)});
    EXPECT_EQ(o.value, "nil");
    EXPECT_EQ(o.err, "x = 5\n");
    EXPECT_EQ(o.out, "");
    // printWithFormat: writes to standard output exactly what the format gives, including its own
    // newline, and nothing to standard error.
    o = run("", "printWithFormat:", None, {KSStr("y = %@\n"), KSStr("a")});
    EXPECT_EQ(o.out, "y = a\n");
    EXPECT_EQ(o.err, "");
    // The built-ins win over script actions of the same name.
    o = run("- logWithFormat: f { return 7; }", "logWithFormat:", None, {KSStr("z")});
    EXPECT_EQ(o.value, "nil");
    EXPECT_EQ(o.err, "z\n");
    // A null argument prints as the foundation prints a null object.
    o = run("", "logWithFormat:", None, {KSStr("n = %@"), KSRef<KSObject>::retain(PVNull::null())});
    // The expected text comes from the foundation's own formatting of a null object, so it holds
    // whatever that renders as.
    EXPECT_EQ(o.err, KSString::format("n = %@\n", nullptr)->UTF8String());
}

TEST(PVPlumeInterpreter, NineteenPrintArgumentsAtMost) {
    auto c = load("");
    auto args = KSMutableArray::array();
    std::string format, expected;
    // Builds "%@." eighteen times and the matching "0.1.…17."; together with the format, that
    // makes nineteen arguments.
    for (int i = 0; i < 18; ++i) {
        format += "%@.";
        expected += std::to_string(i) + ".";
    }
    args->addObject(KSStr(format));
    for (int i = 0; i < 18; ++i) args->addObject(KSNumber::numberWithInt(i));
    Outcome o = invoke(c.get(), "logWithFormat:", args.get());
    EXPECT_EQ(o.err, expected + "\n");
    // A nineteenth value makes twenty arguments, which are refused before anything is printed.
    args->addObject(KSNumber::numberWithInt(18));
    o = invoke(c.get(), "logWithFormat:", args.get());
    EXPECT_EQ(o.value, "ERROR:KSInvalidArgumentException:Too many arguments in logWithFormat: (max=20)");
    EXPECT_EQ(o.err, "");
}

TEST(PVPlumeInterpreter, TraceSwitchBuiltIns) {
    auto c = load("");
    PVPlumeInterpreter* in = c->interpreter();
    // trace: with a single argument switches all four traces on at once.
    Outcome o = invoke(c.get(), "trace:", KSArray::arrayWithObjects({num(1)}).get());
    EXPECT_EQ(o.value, "nil");
    EXPECT_TRUE(in->isTracingStatements() && in->isTracingAssignments() && in->isTracingScriptedMessages() &&
                in->isTracingNativeMessages());
    // Each single switch leaves the others as they were.
    invoke(c.get(), "traceAssignments:", KSArray::arrayWithObjects({num(0)}).get());
    EXPECT_FALSE(in->isTracingAssignments());
    EXPECT_TRUE(in->isTracingStatements());
    // With two arguments the name is an ordinary action, and there is none.
    o = invoke(c.get(), "trace:", KSArray::arrayWithObjects({num(1), num(1)}).get());
    EXPECT_EQ(o.value, "ERROR:KSInvalidArgumentException:Invalid action");
    // This failure leaves exactly one entry on the error stack: the controller's description
    // followed by what it does not implement.
    ASSERT_EQ(in->errorStack()->count(), 1u);
    std::string pushed = in->errorStack()->objectAtIndex(0)->description()->UTF8String();
    // Only the opening up to the address is fixed, because the address itself varies from run to
    // run.
    EXPECT_EQ(pushed.substr(0, 29), "<PVPlumeComponentController 0");
    EXPECT_TRUE(pushed.ends_with("> does not implement: 'trace:'")) << pushed;
}

TEST(PVPlumeInterpreter, PrintRoutines) {
    testing::internal::CaptureStderr();
    // Each PVPrint line goes to standard error behind "PLUME: " and ends in exactly one newline.
    // Text that already ends in one gets no second, and empty text still makes a line.
    PVPrint(1, "a %@", KSStr("b"));
    PVPrint(2, "ends in newline\n");
    PVPrint(2, "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "PLUME: a b\nPLUME: ends in newline\nPLUME: \n");
    testing::internal::CaptureStdout();
    // PVPrintNoStyle writes to standard output without the prefix and adds a newline, so empty
    // text gives a blank line.
    PVPrintNoStyle(1, "plain");
    PVPrintNoStyle(1, "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "plain\n\n");
}

TEST(PVPlumeInterpreter, RecursionGoesAsDeepAsTheStackAllows) {
    // Ten thousand nested script calls complete normally.
    auto c = load("f(n) { if (n < 1) return 0; return 1 + f(n - 1); } - m: n { return f(n); }");
    EXPECT_EQ(invoke(c.get(), "m:", KSArray::arrayWithObjects({num(10000)}).get()).value, "10000");

    // Past the bound, the top level still says why.
    auto runaway = load("f(n) { return f(n + 1); } - m { return f(1); }");
    // The report keeps the frames of m and of the first f. It folds the identical f frames in
    // between into one "[The call above repeated N more times]" line, and ends with the frame that
    // hit the depth bound.
    Outcome o = invoke(runaway.get(), "m", nullptr);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        o.value, m,
        std::regex("ERROR:KSGenericException:Method or procedure: 'm'\nEvaluation error in script\n"
                   "Erroneous statement: 'return f \\(1\\)'\n"
                   "Method or procedure: 'f'\nEvaluation error in script\n"
                   "Erroneous statement: 'return f \\(\\(n \\+ 1\\)\\)'\n"
                   "\\[The call above repeated ([0-9]+) more times\\]\n"
                   "Method or procedure: 'f'\nEvaluation error in script\n"
                   "Script calls nested more than ([0-9]+) deep\n")))
        << o.value;
    // m[1] is the count of folded frames and m[2] the depth bound; a bound of 20000, for instance,
    // would fold 19998 frames.
    unsigned long repeated = std::stoul(m[1]), depth = std::stoul(m[2]);
    // The bound depends on the stack, so it is recorded in the test's XML output rather than fixed
    // here.
    RecordProperty("depth", std::to_string(depth));
    EXPECT_GT(depth, 10000u);
    EXPECT_EQ(repeated + 2, depth);  // m and the failing call aside, every call in between
    // The failure leaves the error stack empty, and the same controller then runs a small
    // recursion normally.
    EXPECT_EQ(runaway->interpreter()->errorStack()->count(), 0u);
    EXPECT_EQ(invoke(c.get(), "m:", KSArray::arrayWithObjects({num(3)}).get()).value, "3");
}

TEST(PVPlumeInterpreter, LongLinesOfFailedCallsAreShortened) {
    std::string script;
    // Ten procedures a0 to a9, each calling the next, with a9 dividing by zero.
    for (int i = 0; i < 10; ++i)
        script += "a" + std::to_string(i) + "(x) { return " + (i < 9 ? "a" + std::to_string(i + 1) + "(x)" : "x / 0") +
                  "; }\n";
    script += "- m { return a0(1); }";
    Outcome o = run(script.c_str(), "m");
    // Eleven frames fail. m is kept, a0 to a2 are folded into the "[3 more nested calls not
    // shown]" line, and the last seven, a3 to a9, are shown in full before the reason.
    EXPECT_EQ(o.value,
              "ERROR:KSGenericException:Method or procedure: 'm'\nEvaluation error in script\n"
              "Erroneous statement: 'return a0 (1)'\n[3 more nested calls not shown]\n"
              "Method or procedure: 'a3'\nEvaluation error in script\nErroneous statement: 'return a4 (x)'\n"
              "Method or procedure: 'a4'\nEvaluation error in script\nErroneous statement: 'return a5 (x)'\n"
              "Method or procedure: 'a5'\nEvaluation error in script\nErroneous statement: 'return a6 (x)'\n"
              "Method or procedure: 'a6'\nEvaluation error in script\nErroneous statement: 'return a7 (x)'\n"
              "Method or procedure: 'a7'\nEvaluation error in script\nErroneous statement: 'return a8 (x)'\n"
              "Method or procedure: 'a8'\nEvaluation error in script\nErroneous statement: 'return a9 (x)'\n"
              "Method or procedure: 'a9'\nEvaluation error in script\nErroneous statement: 'return (x / 0)'\n"
              "Division by 0: (x / 0)...\n");
}

// A flat chain of thousands of operators runs, prints and is freed without recursing.
TEST(PVPlumeInterpreter, LongChainsOfOperators) {
    // 1 followed by 4999 "+ 1" terms evaluates to 5000.
    std::string sum = "- m { return 1";
    for (int i = 1; i < 5000; ++i) sum += " + 1";
    sum += "; }";
    EXPECT_EQ(run(sum.c_str(), "m").value, "5000");
    std::string mixed = "- m: x { return (x";
    // Each group of three adds - 1 + 2 + (x ^ 1). With x = 0 that is +2, and 1000 groups give
    // 2000, so the comparison yields 1.
    for (int i = 0; i < 3000; ++i) mixed += i % 3 == 0 ? " - 1" : i % 3 == 1 ? " + 2" : " + x ^ 1";
    mixed += ") == 2000; }";
    auto c = load(mixed.c_str());
    EXPECT_EQ(invoke(c.get(), "m:", KSArray::arrayWithObjects({num(0)}).get()).value, "1");
    std::string text = c->scriptDescription()->UTF8String();
    // Each of the 3000 chained operations, plus the comparison around them, opens one parenthesis
    // at the front, 3001 in all, while each (x ^ 1) keeps its own.
    std::string head = "return " + std::string(3001, '(') + "x - 1) + 2) + (x ^ 1)) - 1) + 2) + (x ^ 1)) - 1)";
    EXPECT_NE(text.find(head), std::string::npos) << text.substr(0, 200);
    std::string tail = " + 2) + (x ^ 1)) == 2000); }\n";
    // The tail is the last group of the chain, closed by the comparison with 2000 and the end of
    // the action body.
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text.substr(text.size() - 200);
    // A bad operand deep inside the chain is reported as in a short one.
    std::string bad = "- m { return 1";
    // Only the operand added at step 1500 is an array. It is the right operand of its "+", hence
    // Operand2.
    for (int i = 0; i < 3000; ++i) bad += i == 1500 ? " + @(1)" : " + 1";
    bad += "; }";
    std::string value = run(bad.c_str(), "m").value;
    EXPECT_NE(value.find("Operand2 is not a number but '(1)' (class: KSArray).\n"), std::string::npos);
}

TEST(PVPlumeInterpreter, StepLimitStopsEndlessLoops) {
    auto c = load("- m { while (YES) { } }");
    // With a limit of 1000 steps, the empty endless loop is stopped with a generic exception, and
    // the error stack is left empty.
    c->interpreter()->setStepLimit(1000);
    Outcome o = invoke(c.get(), "m", nullptr);
    EXPECT_EQ(o.value.substr(0, 24), "ERROR:KSGenericException");
    EXPECT_EQ(c->interpreter()->errorStack()->count(), 0u);
}

// The running request's budget stops a script wherever it is, nested calls and statements
// inside native messages included, with its own failure rather than the script's error
// report; the same script runs again under the next budget.
TEST(PVPlumeInterpreter, RequestBudgetStopsTheScriptWithItsOwnFailure) {
    auto c = load("- spin { while (YES) { } }\n"
                  "- m { id x; x = 1; [self spin]; }\n"
                  "- viaNative { [self valueForKey: @\"spin\"]; }\n"
                  "- count: n { id i; for (i = 0; i < n; i++) { } return i; }");
    const std::string stopped =
        "ERROR:KSGenericException:The request ran more than 500 script statements; it was stopped so that it "
        "cannot hold up the application's other users. A script probably loops without end (the host's limit "
        "is --request-statement-limit).";
    // Each action runs under its own budget of 500 statements. spin loops directly, m reaches the
    // loop through a nested script message, and viaNative reaches it through valueForKey:, a
    // native message.
    for (const char* action : {"spin", "m", "viaNative"}) {
        SCOPED_TRACE(action);
        // The budget lives only inside the loop body, so each action starts with a fresh count.
        PVRequestBudget budget(500);
        EXPECT_EQ(invoke(c.get(), action, nullptr).value, stopped);
    }
    {
        PVRequestBudget budget(500);
        // A loop of 100 rounds stays within 500 statements and returns its final i.
        EXPECT_EQ(invoke(c.get(), "count:", KSArray::arrayWithObjects({num(100)}).get()).value, "100");
    }
    // Stops by the budget leave the error stack empty as well.
    EXPECT_EQ(c->interpreter()->errorStack()->count(), 0u);
}

// ---- nodes on their own ------------------------------------------------------------------

KSRef<PVPlumeNode> lit(KSRef<KSObject> v) { return KSMake<PVPropertyListExpression>(std::move(v)); }

// Evaluates one node against an empty context and a controller with an empty script, rendering
// null as "nil".
std::string value(PVPlumeNode* node) {
    auto c = load("");
    auto context = KSMutableDictionary::dictionary();
    KSRef<KSObject> r = node->evaluateWithContextScriptedObjectInterpreter(context.get(), c.get(), c->interpreter());
    return r ? r->description()->UTF8String() : "nil";
}

TEST(PVPlumeNodes, Operations) {
    // Builds a numerical operation on two float literals and evaluates it alone.
    auto op = [](const char* o, float a, float b) {
        return value(KSMake<PVNumericalOperation>(KSStr(o), lit(num(a)), lit(num(b))).get());
    };
    EXPECT_EQ(op("^", 6, 3), "5");
    EXPECT_EQ(op("-", 7, 2.5f), "4.5");
    EXPECT_EQ(op(">=", 2, 2), "1");
    EXPECT_EQ(op("<", 2, 2), "0");
    // An operator the node does not know gives 0.
    EXPECT_EQ(op("?", 2, 2), "0");
    // -7.9 acts as -7 here, and -7 % 2 is -1; flooring to -8 would have given 0.
    EXPECT_EQ(op("%", -7.9f, 2), "-1");
    EXPECT_EQ(op("%", 3e30f, -1), "0");  // huge and overflowing cases stay defined
    auto logical = [](const char* o, KSRef<KSObject> a, KSRef<KSObject> b) {
        return value(KSMake<PVLogicalOperation>(KSStr(o), lit(a), lit(b)).get());
    };
    // == compares integer parts: 1.2 and 1.7 are both 1.
    EXPECT_EQ(logical("==", num(1.2f), num(1.7f)), "1");
    EXPECT_EQ(logical("!=", num(1.2f), num(2.7f)), "1");
    EXPECT_EQ(logical("==", nullptr, num(0)), "1");  // none counts as 0
    // ">" on a logical node yields no value at all.
    EXPECT_EQ(logical(">", num(3), num(1)), "nil");
    // A name made of a sign and digits is a literal.
    auto named = KSMake<PVLogicalOperation>(KSStr("=="), KSStr("-3").get(), lit(num(-3)));
    EXPECT_EQ(named->description()->UTF8String(), "(-3 == -3)");
    EXPECT_EQ(value(named.get()), "1");
}

TEST(PVPlumeNodes, Descriptions) {
    auto x = KSMake<PVVariableRef>(KSStr("x"));
    // Zero minus x is described as the unary (-x).
    auto neg = KSMake<PVNumericalOperation>(KSStr("-"), lit(num(0)), KSRef<PVPlumeNode>(x));
    EXPECT_EQ(KSMake<PVAssignment>(KSStr("y"), KSRef<PVPlumeNode>(neg))->description()->UTF8String(), "y = (-x)");
    auto decl = KSMake<PVScopedDeclaration>(KSStr("v"), KSStr("action").get(), KSStr("persistent").get(), lit(num(2)));
    // The description joins scope, type, name and initial value, and each flag reads its matching
    // word.
    EXPECT_EQ(decl->description()->UTF8String(), "persistent  action  v = 2");
    EXPECT_TRUE(decl->isPersistent() && decl->isAction() && !decl->isSessionKey());
    auto odd = KSMake<PVScopedDeclaration>(KSStr("w"), KSStr("int").get(), KSStr("global").get(), nullptr);
    // Unknown type and scope words are shown as "?", and a missing initial value adds nothing.
    EXPECT_EQ(odd->description()->UTF8String(), "? ? w");
    auto method = KSMake<PVMethod>(KSStr("takeValue:forKey:"), KSArray::arrayWithObjects({KSStr("v"), KSStr("k")}),
                                   nullptr,
                                   KSArray::arrayWithObjects({KSMake<PVAssignment>(KSStr("x"), KSRef<PVPlumeNode>(KSMake<PVVariableRef>(KSStr("v"))))}));
    // Selector parts are interleaved with the argument names, and the body follows in braces.
    EXPECT_EQ(method->description()->UTF8String(), "- takeValue: v forKey: k {  x = v; }");
    auto compound = KSMake<PVCompoundCondition>(KSMake<PVAtomicCondition>(KSRef<PVPlumeNode>(x), false),
                                                KSMake<PVAtomicCondition>(KSRef<PVPlumeNode>(x), true), KSStr("&&"));
    // toggleNot negates the compound as a whole, which the description wraps in " !( ... ) ".
    compound->toggleNot();
    EXPECT_EQ(compound->description()->UTF8String(), " !( x  &&  !x ) ");
    // A string literal is described in script form, with the @ and quotes.
    EXPECT_EQ(lit(KSStr("s"))->description()->UTF8String(), "@\"s\"");
}

TEST(PVPlumeNodes, CompoundConditionWithUnknownOperator) {
    auto c = load("");
    auto yes = KSMake<PVAtomicCondition>(lit(num(1)), false);
    auto bad = KSMake<PVCompoundCondition>(yes, yes, KSStr("^^"));
    auto context = KSMutableDictionary::dictionary();
    try {
        // Evaluating the unknown operator raises a parse error with a short reason, while the full
        // message naming the operator and condition goes on the error stack.
        bad->lvalueWithContextScriptedObjectInterpreter(context.get(), c.get(), c->interpreter());
        FAIL() << "no exception";
    } catch (const KSException& e) {
        EXPECT_EQ(e.name()->UTF8String(), KSParseErrorException);
        EXPECT_EQ(e.reason()->UTF8String(), "Erroneous operator");
        // Unlike the whole-action failures above, this lone node leaves its message on the stack.
        EXPECT_EQ(c->interpreter()->errorStack()->lastObject()->description()->UTF8String(),
                  "Erroneous operator: ^^ for condition:   1  ^^  1  ");
    }
}

// ---- the scripted controller's own operations -----------------------------------------

TEST(PVPlumeController, KeyValueCodingThroughScript) {
    // The setter action stores its argument's description, so "x" reads back unchanged.
    auto c = load("id title, count; - setTitle: t { title = [t description]; }");
    c->takeValueForKey(KSStr("x").get(), KSStr("title").get());
    EXPECT_EQ(c->valueForKey(KSStr("title").get())->description()->UTF8String(), "x");
    c->takeValueForKey(num(3).get(), KSStr("count").get());
    EXPECT_EQ(c->valueForKey(KSStr("count").get())->description()->UTF8String(), "3");
    EXPECT_THROW(c->takeValueForKey(num(1).get(), KSStr("other").get()), KSException);
    EXPECT_THROW(c->valueForKey(KSStr("other").get()), KSException);
    // Getter and setter names without actions reach the variables.
    c->invokeActionWithNameArguments(KSStr("setCount:").get(), KSArray::arrayWithObjects({num(9)}).get());
    EXPECT_EQ(c->invokeActionWithNameArguments(KSStr("count").get(), nullptr)->description()->UTF8String(), "9");
    EXPECT_EQ(c->accessorKeyForActionWithName(KSStr("setTitle:").get()), nullptr);  // an action bears it
    // A set<Name>: action name maps to its key only when no script action bears that name; a bare
    // "set" maps to nothing.
    EXPECT_EQ(c->accessorKeyForActionWithName(KSStr("setCount:").get())->UTF8String(), "count");
    EXPECT_EQ(c->accessorKeyForActionWithName(KSStr("set").get()), nullptr);
    // Script-level initial values are never evaluated.
    auto d = load("id total = 5; - m { return total; }");
    // The script-level "= 5" is never evaluated, so total reads nil.
    EXPECT_EQ(invoke(d.get(), "m", nullptr).value, "nil");
    auto copy = c->copyWithPlumeString(KSStr("id count, fresh;").get());
    // The copy carries count's 9 over because the new script still declares it, while fresh starts
    // as null.
    EXPECT_EQ(copy->valueForKey(KSStr("count").get())->description()->UTF8String(), "9");
    EXPECT_EQ(copy->valueForKey(KSStr("fresh").get()), nullptr);
}

}  // namespace
