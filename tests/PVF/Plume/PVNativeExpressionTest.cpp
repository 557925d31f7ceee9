// Messages from scripts to native objects: argument order, the fixed- and variable-arity
// sends, argument and result conversions by type code, and the error-stack messages. Each
// case runs the action «m:» of a script with a probe object as its argument p.

#include <gtest/gtest.h>

#include <string>

#include "PVF/Plume/PVNativeExpression.h"
#include "PVF/Plume/PVPlumeComponentController.h"
#include "PVF/Plume/PVPlumeInterpreter.h"
#include "PVF/Plume/PVPlumeParser.h"
#include "foundation/Foundation.h"
#include "foundation/KSBundle.h"
#include "foundation/KSException.h"

namespace {

// A native object with one method per conversion the bridge makes.
class BridgeProbe : public KSObject {
    KS_DECLARE_CLASS(BridgeProbe, KSObject)
public:
    int takesInt(int v) { return v; }
    float takesFloat(float v) { return v; }
    double takesDouble(double v) { return v; }
    short takesShort(short v) { return v; }
    bool takesBool(bool v) { return v; }
    // Returns the selector's name, so a string converted to a selector can be compared as text.
    std::string takesSelector(KSSelector s) { return KSStringFromSelector(s); }
    bool yes() { return true; }
    // Plain char and unsigned char results are refused with an 'Unsupported return type' error,
    // while bool results are accepted (see the result cases).
    char seven() { return 7; }
    unsigned char byte() { return 200; }
    // A C string result gives nil and a warning on standard error instead of a failure.
    const char* text() { return "text"; }
    void nothing() {}
    KSLong aLong() { return -5; }
    unsigned short aShort() { return 65535; }
    [[noreturn]] void fail() { KSException::raise(KSGenericException, "boom"); }
    // Records the order in which its two arguments were evaluated (see "order").
    KSRef<KSString> pair(KSString* a, KSString* b) { return KSString::format("%@-%@", a, b); }
    // Appends one x per call and returns the whole trail, so a result's length tells how many
    // trail calls ran up to and including this one.
    KSRef<KSString> trail() {
        trail_->append(u"x");
        return KSStr(trail_->view());
    }
    // Maps each selector to its member. A selector has one colon per argument, so pair:with: takes
    // a and b.
    static void registerClass(KSClassBuilder<BridgeProbe>& c) {
        c.method("takesInt:", &BridgeProbe::takesInt);
        c.method("takesFloat:", &BridgeProbe::takesFloat);
        c.method("takesDouble:", &BridgeProbe::takesDouble);
        c.method("takesShort:", &BridgeProbe::takesShort);
        c.method("takesBool:", &BridgeProbe::takesBool);
        c.method("takesSelector:", &BridgeProbe::takesSelector);
        c.method("yes", &BridgeProbe::yes);
        c.method("seven", &BridgeProbe::seven);
        c.method("byte", &BridgeProbe::byte);
        c.method("text", &BridgeProbe::text);
        c.method("nothing", &BridgeProbe::nothing);
        // The only registration here that names its type string explicitly.
        c.method("aLong", &BridgeProbe::aLong, "l@:");
        c.method("aShort", &BridgeProbe::aShort);
        c.method("fail", &BridgeProbe::fail);
        c.method("pair:with:", &BridgeProbe::pair);
        c.method("trail", &BridgeProbe::trail);
    }
    // Starts empty for each probe, and each case makes its own probe, so every trail starts from
    // nothing.
    KSRef<KSMutableString> trail_ = KSMutableString::string();
};
KS_DEFINE_CLASS(BridgeProbe)

struct Outcome {
    std::string value;  // description of the result, "nil", or the exception's reason
    // What was written to standard error during the run, warnings included.
    std::string err;
};

// Sets up the foundation and the probe's class, parses the script into a controller and runs
// action m: with the argument as p. A thrown KSException ends the run with its reason as the
// value.
Outcome run(const char* script, KSObject* argument) {
    KSRegisterFoundationClasses();
    BridgeProbe::staticClass();
    Outcome o;
    // The capture spans the parse as well, so anything printed while parsing also lands in err.
    testing::internal::CaptureStderr();
    try {
        KSRef<PVPlumeComponentController> c = PVPlumeParser::scriptedObjectWithString(KSStr(script).get());
        KSRef<KSObject> r =
            c->invokeActionWithNameArguments(KSStr("m:").get(), KSArray::arrayWithObjects({KSRef<KSObject>::retain(argument)}).get());
        o.value = r ? r->description()->UTF8String() : "nil";
    } catch (const KSException& e) {
        o.value = e.reason()->UTF8String();
    }
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

// Every error report for action m: opens with these two lines, followed by the failing statement
// and the reason.
const char* const kStack = "Method or procedure: 'm:'\nEvaluation error in script\n";

struct Case {
    const char* name;
    const char* body;  // the statements of «- m: p { ... }»
    std::string value;   // empty: only err is checked
    const char* err = "";  // a text that standard error (or, without a value, the result) holds
};

class PVNativeExpressionTest : public ::testing::TestWithParam<Case> {};

TEST_P(PVNativeExpressionTest, Sends) {
    const Case& c = GetParam();
    std::string script = std::string("- m: p { ") + c.body + " }";
    KSRef<BridgeProbe> probe = KSMake<BridgeProbe>();
    Outcome o = run(script.c_str(), probe.get());
    // With an expected value, the result must match exactly, and standard error must contain err
    // when one is given or otherwise be empty. With no value, err is sought inside the result
    // text, which on failure is the exception's reason.
    if (!c.value.empty()) {
        EXPECT_EQ(o.value, c.value) << c.name << "\n" << script;
        if (*c.err)
            EXPECT_NE(o.err.find(c.err), std::string::npos) << c.name << ": " << o.err;
        else
            EXPECT_EQ(o.err, "") << c.name;
    } else {
        EXPECT_NE(o.value.find(c.err), std::string::npos) << c.name << ": " << o.value;
    }
}

// Worked values: 2.7 into an int parameter gives 2, 70000 into a short wraps by 65536 to 4464, and
// "42abc" into an int keeps the leading 42. In "arguments evaluate last first", the second [p
// trail] runs first and yields "x", then the first yields "xx", so pair gives "xx-x". With a nil
// receiver the inner [p trail] never runs, so the later trail returns a single "x". The
// nineteen-argument case sends the format plus 18 numbers.
const Case kCases[] = {
    // ---- receivers and argument order
    {"nil receiver evaluates no argument", "id x; [x takesInt: [p trail]]; return [p trail];", "x"},
    {"arguments evaluate last first", "return [p pair: [p trail] with: [p trail]];", "xx-x"},
    {"class receiver and alloc", "id a; a = [[KSMutableArray alloc] init]; [a addObject: 1]; return [a count];", "1"},
    {"bundle classes by name", "return [[[KSBundle mainBundle] classNamed: @\"KSMutableArray\"] array];", "()"},

    // ---- argument conversions (fixed arity)
    {"number into an int parameter truncates", "return [p takesInt: 2.7];", "2"},
    {"string into a float parameter", "return [p takesFloat: @\"2.5\"];", "2.5"},
    {"string into an int parameter", "return [p takesInt: @\"42abc\"];", "42"},
    {"string into a selector parameter", "return [p takesSelector: @\"objectAtIndex:\"];", "objectAtIndex:"},
    {"number into a double parameter", "return [p takesDouble: 1.5];", "1.5"},
    {"number into a short parameter", "return [p takesShort: 70000];", "4464"},
    {"number into a boolean parameter is its truth", "return [[p takesBool: 2] intValue];", "1"},
    {"array into an int parameter", "return [p takesInt: @(1)];",
     std::string(kStack) + "Erroneous statement: 'return [p takesInt: (1)]'\n"
                           "Exception while evaluating Native expression: [p takesInt: (1)]\n*** Value of type '@' cannot be converted to type 'i'\n"},

    // ---- results
    {"boolean result", "return [[p yes] intValue];", "1"},
    {"other char result", "return [p seven];",
     std::string(kStack) + "Erroneous statement: 'return [p seven]'\n"
                           "Exception while evaluating Native expression: [p seven]\nError: Unsupported return type: 'char'\n"},
    {"unsigned char result", "return [p byte];",
     std::string(kStack) + "Erroneous statement: 'return [p byte]'\n"
                           "Exception while evaluating Native expression: [p byte]\nError: Unsupported return type: 'unsigned char'\n"},
    {"pointer result gives nil and a warning", "return [p text];", "nil",
     "Warning: Unsupported return type: '*' in invocation: <KSInvocation: 0x"},
    {"void result", "return [p nothing];", "nil"},
    {"long result", "return [p aLong];", "-5"},
    {"unsigned short result", "return [p aShort];", "65535"},

    // ---- variable arity
    {"stringWithFormat: takes the variable path", "return [KSString stringWithFormat: @\"%@ and %@\", 1, @\"two\"];",
     "1 and two"},
    {"format without values takes the fixed path", "return [KSString stringWithFormat: @\"plain\"];", "plain"},
    {"twenty arguments are refused",
     "return [KSString stringWithFormat: @\"x\", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19];",
     std::string(kStack) + "Erroneous statement: 'return [KSString stringWithFormat: @\"x\" ...]'\n"
                           "Native message with more than 20 arguments (21 arguments)\n"},
    {"nineteen arguments are sent",
     "return [KSString stringWithFormat: @\"%@%@%@%@%@%@%@%@%@%@%@%@%@%@%@%@%@%@\", 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, "
     "3, 4, 5, 6, 7, 8];",
     "123456789012345678"},

    // ---- failures
    {"unknown selector", "return [p frobnicate];",
     std::string(kStack) + "Erroneous statement: 'return [p frobnicate]'\n"
                           "Class 'BridgeProbe' does not implement selector 'frobnicate'\n"},
    {"native exceptions are re-raised", "return [p fail];",
     std::string(kStack) + "Erroneous statement: 'return [p fail]'\n"
                           "Exception while evaluating Native expression: [p fail]\nboom\n"},
    {"foundation range errors are native exceptions", "return [@\"abc\" substringFromIndex: 9];", "",
     "Exception while evaluating Native expression: [@\"abc\" substringFromIndex: 9]\n"
     "-[KSString substringFromIndex:]: range {9, 0} beyond length 3\n"},
};

// Parameter names may hold only letters, digits and underscores, so every other character of a
// case name becomes '_', e.g. "void result" becomes "void_result".
INSTANTIATE_TEST_SUITE_P(Bridge, PVNativeExpressionTest, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

}  // namespace
