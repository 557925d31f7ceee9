/*
 * Tests dynamic invocation: InvCalculator registers C++ member functions under selector names,
 * KSObject::methodSignatureForSelector describes their types, and KSInvocation holds a target, a
 * selector and typed argument slots, then calls the method and stores a typed result. Values enter
 * and leave the slots as KSValue, which converts to each slot's declared type code, so several
 * tests check those conversions and the errors for values that do not convert. The last two tests
 * exercise KSValue alone: a table of conversions between type codes, and how copies, moves and
 * takeObject change an object's retain count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "foundation/Foundation.h"
#include "foundation/KSInvocation.h"
#include "foundation/KSValue.h"

namespace {

// Test target whose methods use one parameter or return type of each kind the invocation must
// pass; mix also records what arrived in the public last* fields.
class InvCalculator : public KSObject {
    KS_DECLARE_CLASS(InvCalculator, KSObject)
public:
    InvCalculator() = default;

    // One parameter of each kind the script bridge passes; the result reports what arrived.
    double mix(int i, float f, double d, bool b, KSNumber* n) {
        lastInt = i;
        lastFloat = f;
        lastDouble = d;
        lastBool = b;
        lastNumber = KSRetain(n);
        // The result shows every argument: 7 + 0.5 + 0.25 + 1000 for true + 100 from the number
        // gives 1107.75, and a null number adds nothing.
        return i + f + d + (b ? 1000 : 0) + (n ? n->doubleValue() : 0);
    }
    int twice(int v) const { return 2 * v; }
    float half(float v) const { return v / 2; }
    double third(double v) const { return v / 3; }
    bool isPositive(int v) const { return v > 0; }
    KSRef<KSString> greet(const KSString* who) const { return KSString::format("hi %@", who); }
    unsigned char low(int v) const { return static_cast<unsigned char>(v); }
    short neg(short v) const { return static_cast<short>(-v); }
    KSSelector selectorNamed(std::string_view name) const { return KSSelectorFromString(name); }
    KSClass* classNamed(std::string_view name) const { return KSClassFromString(name); }
    const char* motto() const { return "carpe diem"; }
    void reset() { lastInt = 0; }

    // Starts at -1, so a test can tell whether mix or reset has run.
    int lastInt = -1;
    float lastFloat = 0;
    double lastDouble = 0;
    bool lastBool = false;
    KSRef<KSNumber> lastNumber;

    // Binds each selector name to a member function. The name need not match the C++ name: mix is
    // reached as "mixInt:float:double:bool:number:", with one colon per parameter.
    static void registerClass(KSClassBuilder<InvCalculator>& c) {
        c.method("mixInt:float:double:bool:number:", &InvCalculator::mix);
        c.method("twice:", &InvCalculator::twice);
        c.method("half:", &InvCalculator::half);
        c.method("third:", &InvCalculator::third);
        c.method("isPositive:", &InvCalculator::isPositive);
        c.method("greet:", &InvCalculator::greet);
        c.method("low:", &InvCalculator::low);
        c.method("neg:", &InvCalculator::neg);
        c.method("selectorNamed:", &InvCalculator::selectorNamed);
        c.method("classNamed:", &InvCalculator::classNamed);
        c.method("motto", &InvCalculator::motto);
        c.method("reset", &InvCalculator::reset);
    }
};
KS_DEFINE_CLASS(InvCalculator)

class KSInvocationTest : public ::testing::Test {
protected:
    // Runs once for the suite. It registers the foundation classes and touches
    // InvCalculator::staticClass() so both exist before a test looks up a class or selector by
    // name.
    static void SetUpTestSuite() {
        KSRegisterFoundationClasses();
        InvCalculator::staticClass();
    }
    // gtest builds a new fixture for each test, so every test starts with its own calculator and
    // fresh last* fields.
    KSRef<InvCalculator> calc = KSMake<InvCalculator>();

    // Builds an invocation for one of calc's selectors, with its signature, target and selector
    // set, so a test only has to fill argument slots 2 and up. A missing signature is reported
    // without stopping the test.
    KSRef<KSInvocation> invocationFor(const char* selector) {
        KSSelector sel = KSSelectorFromString(selector);
        KSRef<KSMethodSignature> sig = calc->methodSignatureForSelector(sel);
        EXPECT_TRUE(sig) << selector;
        auto inv = KSInvocation::invocationWithMethodSignature(sig.get());
        inv->setTarget(calc.get());
        inv->setSelector(sel);
        return inv;
    }
};

// Returns the reason of the KSException that f raises, or "(nothing raised)" if f returns
// normally; other exception types are not caught.
std::string reasonOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const KSException& e) {
        return e.reason()->UTF8String();
    }
    return "(nothing raised)";
}

TEST_F(KSInvocationTest, SignatureCountsReceiverAndSelector) {
    KSRef<KSMethodSignature> sig =
        calc->methodSignatureForSelector(KSSelectorFromString("mixInt:float:double:bool:number:"));
    ASSERT_TRUE(sig);
    // Seven arguments: the receiver and the selector come before mix's five parameters.
    EXPECT_EQ(sig->numberOfArguments(), 7u);
    EXPECT_STREQ(sig->methodReturnType(), "d");
    // Type codes: "@" for the receiver and object parameters, ":" for the selector, "i", "f" and
    // "d" for int, float and double, and "c" for the bool.
    const char* expected[] = {"@", ":", "i", "f", "d", "c", "@"};
    for (size_t i = 0; i < 7; ++i) EXPECT_STREQ(sig->argumentInfoAtIndex(i), expected[i]) << i;
    // Valid indices run 0 to 6, so index 7 raises.
    EXPECT_NE(reasonOf([&] { sig->argumentInfoAtIndex(7); }).find("beyond 7 arguments"), std::string::npos);
    // A selector with no registered method gives no signature rather than raising.
    EXPECT_EQ(calc->methodSignatureForSelector(KSSelectorFromString("noSuchThing")), nullptr);

    EXPECT_TRUE(KSMethodSignature::signatureWithTypes("i@:if")->isEqual(KSMethodSignature::signatureWithTypes("i@:if").get()));
    // Each string is refused: the set covers an empty string, strings lacking the receiver or
    // selector, the pair out of order, a void parameter and codes the parser does not know.
    for (const char* bad : {"", "i", "i@", "i:@", "i@:v", "i@:{", "x@:"})
        EXPECT_NE(reasonOf([&] { KSMethodSignature::signatureWithTypes(bad); }).find("bad type string"), std::string::npos)
            << bad;
}

TEST_F(KSInvocationTest, InvokesWithIntFloatDoubleBoolAndObjectParameters) {
    auto inv = invocationFor("mixInt:float:double:bool:number:");
    // Fresh arguments are zeros of their types.
    EXPECT_EQ(inv->getArgumentAtIndex(2).type(), 'i');
    EXPECT_TRUE(inv->getArgumentAtIndex(6).isObject());
    EXPECT_EQ(inv->getArgumentAtIndex(6).object(), nullptr);
    EXPECT_EQ(inv->getReturnValue().type(), 'd');

    inv->setArgumentAtIndex(2, KSValue(7));
    inv->setArgumentAtIndex(3, KSValue(0.5f));
    inv->setArgumentAtIndex(4, KSValue(0.25));
    inv->setArgumentAtIndex(5, KSValue(true));
    inv->setArgumentAtIndex(6, KSValue(KSNumber::numberWithInt(100)));
    inv->invoke();
    EXPECT_EQ(calc->lastInt, 7);
    EXPECT_EQ(calc->lastFloat, 0.5f);
    EXPECT_EQ(calc->lastDouble, 0.25);
    EXPECT_TRUE(calc->lastBool);
    ASSERT_TRUE(calc->lastNumber);
    EXPECT_EQ(calc->lastNumber->intValue(), 100);
    EXPECT_EQ(inv->getReturnValue().type(), 'd');
    // 7 + 0.5 + 0.25 + 1000 + 100 = 1107.75.
    EXPECT_DOUBLE_EQ(inv->getReturnValue().as<double>(), 1107.75);

    // Arguments are converted to the declared types when set.
    inv->setArgumentAtIndex(2, KSValue(2.7));
    // The string "2.5" converts to the float slot, the number 3 to the double slot, 0 to false and
    // nullptr to a null object.
    inv->setArgumentAtIndex(3, KSValue(KSStr("2.5")));
    inv->setArgumentAtIndex(4, KSValue(KSNumber::numberWithInt(3)));
    inv->setArgumentAtIndex(5, KSValue(0));
    inv->setArgumentAtIndex(6, KSValue(nullptr));
    EXPECT_EQ(inv->getArgumentAtIndex(2).type(), 'i');
    // 2.7 is truncated to 2 when it is stored in the int slot, before any call.
    EXPECT_EQ(inv->getArgumentAtIndex(2).as<int>(), 2);
    inv->invoke();
    EXPECT_EQ(calc->lastInt, 2);
    EXPECT_EQ(calc->lastFloat, 2.5f);
    EXPECT_EQ(calc->lastDouble, 3.0);
    EXPECT_FALSE(calc->lastBool);
    EXPECT_FALSE(calc->lastNumber);
    // 2 + 2.5 + 3 + 0 + 0 = 7.5.
    EXPECT_DOUBLE_EQ(inv->getReturnValue().as<double>(), 7.5);

    // An object of the wrong class is refused when the method runs.
    inv->setArgumentAtIndex(6, KSValue(KSStr("no")));
    // A string fits the '@' slot when set, and the check for the declared class KSNumber happens
    // only when invoke runs.
    EXPECT_EQ(reasonOf([&] { inv->invoke(); }), "*** Value of type '@' of class KSString is not a KSNumber");
    // A value that does not convert is refused when set.
    EXPECT_EQ(reasonOf([&] { inv->setArgumentAtIndex(2, KSValue(KSArray::array())); }),
              "*** Value of type '@' cannot be converted to type 'i'");
    // The signature has seven slots, indices 0 to 6.
    EXPECT_NE(reasonOf([&] { inv->setArgumentAtIndex(7, KSValue(1)); }).find("index 7 beyond 7"), std::string::npos);
}

TEST_F(KSInvocationTest, ReadsEveryResultType) {
    struct Row {
        const char* selector;
        KSValue argument;
        char code;
        std::function<void(const KSValue&)> check;
    };
    // One row per one-argument method: its argument, the type code expected for the result, and a
    // check on the value. low(258) keeps the low byte 258 - 256 = 2, and the bool result of
    // isPositive reads as code 'c'.
    const Row rows[] = {
        {"twice:", KSValue(21), 'i', [](const KSValue& v) { EXPECT_EQ(v.as<int>(), 42); }},
        {"half:", KSValue(3.0f), 'f', [](const KSValue& v) { EXPECT_EQ(v.as<float>(), 1.5f); }},
        {"third:", KSValue(1.0), 'd', [](const KSValue& v) { EXPECT_DOUBLE_EQ(v.as<double>(), 1.0 / 3); }},
        {"isPositive:", KSValue(5), 'c', [](const KSValue& v) { EXPECT_TRUE(v.as<bool>()); }},
        {"isPositive:", KSValue(-5), 'c', [](const KSValue& v) { EXPECT_EQ(v.integerValue(), 0); }},
        {"greet:", KSValue(KSStr("Ann")), '@',
         [](const KSValue& v) { EXPECT_EQ(v.as<KSRef<KSString>>()->UTF8String(), "hi Ann"); }},
        {"low:", KSValue(258), 'C', [](const KSValue& v) { EXPECT_EQ(v.as<unsigned char>(), 2); }},
        {"neg:", KSValue(5), 's', [](const KSValue& v) { EXPECT_EQ(v.as<short>(), -5); }},
        {"selectorNamed:", KSValue(KSStr("count")), ':',
         [](const KSValue& v) { EXPECT_EQ(v.selector(), KSSelectorFromString("count")); }},
        {"classNamed:", KSValue(KSStr("KSArray")), '#',
         [](const KSValue& v) { EXPECT_EQ(v.classValue(), KSArray::staticClass()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.selector);
        auto inv = invocationFor(row.selector);
        inv->setArgumentAtIndex(2, row.argument);
        inv->invoke();
        EXPECT_EQ(inv->getReturnValue().type(), row.code);
        row.check(inv->getReturnValue());
    }
    auto motto = invocationFor("motto");
    motto->invoke();
    // A const char* result comes back as a C-string value.
    EXPECT_STREQ(motto->getReturnValue().cString(), "carpe diem");
    auto reset = invocationFor("reset");
    calc->lastInt = 9;
    reset->invoke();
    // A void method leaves a void result, and the call still runs: lastInt goes from 9 to 0.
    EXPECT_TRUE(reset->getReturnValue().isVoid());
    EXPECT_EQ(calc->lastInt, 0);
}

TEST_F(KSInvocationTest, TargetAndSelectorAreArgumentsZeroAndOne) {
    auto inv = KSInvocation::invocationWithMethodSignature(KSMethodSignature::signatureWithTypes("i@:i").get());
    inv->setArgumentAtIndex(0, KSValue(calc.get()));
    // A string stored in slot 1 is converted to a selector, so setting the slots alone sets target
    // and selector.
    inv->setArgumentAtIndex(1, KSValue(KSStr("twice:")));  // a string names the selector
    inv->setArgumentAtIndex(2, KSValue(4));
    EXPECT_EQ(inv->target(), calc.get());
    EXPECT_EQ(inv->selector(), KSSelectorFromString("twice:"));
    EXPECT_EQ(inv->getArgumentAtIndex(0).object(), calc.get());
    EXPECT_EQ(inv->getArgumentAtIndex(1).selector(), KSSelectorFromString("twice:"));
    inv->invoke();
    // twice(4) = 8, reached purely through the argument slots.
    EXPECT_EQ(inv->getReturnValue().as<int>(), 8);

    // A class can be the target: the message goes to its class methods.
    auto classInv = KSInvocation::invocationWithMethodSignature(KSMethodSignature::signatureWithTypes("@@:").get());
    classInv->setArgumentAtIndex(0, KSValue(InvCalculator::staticClass()));
    classInv->setSelector(KSSelectorFromString("alloc"));
    classInv->invoke();
    // "alloc" reaches the class method, and the result is an instance of InvCalculator.
    EXPECT_TRUE(ks_cast<InvCalculator>(classInv->getReturnValue().object()));
}

TEST_F(KSInvocationTest, ASignatureOfOtherTypesIsConvertedBothWays) {
    // Built by hand with doubles for a method of ints.
    auto inv = KSInvocation::invocationWithMethodSignature(KSMethodSignature::signatureWithTypes("d@:d").get());
    inv->setTarget(calc.get());
    inv->setSelector(KSSelectorFromString("twice:"));
    // 5.9 is truncated to the method's int 5, and twice's int 10 is converted back to the
    // signature's double, 10.0.
    inv->setArgumentAtIndex(2, KSValue(5.9));
    inv->invoke();
    EXPECT_EQ(inv->getReturnValue().type(), 'd');
    EXPECT_EQ(inv->getReturnValue().as<double>(), 10.0);

    auto wrongCount = KSInvocation::invocationWithMethodSignature(KSMethodSignature::signatureWithTypes("i@:ii").get());
    wrongCount->setTarget(calc.get());
    wrongCount->setSelector(KSSelectorFromString("twice:"));
    // The count mismatch is found only when invoke runs, and its message names the class, the
    // selector and both counts.
    EXPECT_EQ(reasonOf([&] { wrongCount->invoke(); }),
              "*** -InvCalculator twice:: the invocation has 2 arguments, the method takes 1");
}

TEST_F(KSInvocationTest, NoTargetGivesAZeroResult) {
    auto inv = invocationFor("twice:");
    inv->setArgumentAtIndex(2, KSValue(3));
    inv->invoke();
    EXPECT_EQ(inv->getReturnValue().as<int>(), 6);
    inv->setTarget(nullptr);
    // With no target the call is skipped and the result becomes the zero of its declared type.
    inv->invoke();
    EXPECT_EQ(inv->getReturnValue().type(), 'i');
    EXPECT_EQ(inv->getReturnValue().as<int>(), 0);
}

TEST_F(KSInvocationTest, SetReturnValueConvertsToTheResultType) {
    auto inv = KSInvocation::invocationWithMethodSignature(KSMethodSignature::signatureWithTypes("i@:").get());
    // The number 9.8 is truncated to the int 9 for the 'i' result type.
    inv->setReturnValue(KSValue(KSNumber::numberWithDouble(9.8)));
    EXPECT_EQ(inv->getReturnValue().type(), 'i');
    EXPECT_EQ(inv->getReturnValue().as<int>(), 9);
    EXPECT_EQ(reasonOf([&] { inv->setReturnValue(KSValue(KSSelectorFromString("x"))); }),
              "*** Value of type ':' cannot be converted to type 'i'");
    auto voidInv = KSInvocation::invocationWithMethodSignature(KSMethodSignature::signatureWithTypes("v@:").get());
    // A void result ignores what is set and stays void.
    voidInv->setReturnValue(KSValue(3));
    EXPECT_TRUE(voidInv->getReturnValue().isVoid());
}

TEST_F(KSInvocationTest, InvocationsAreObjectsWithMessages) {
    auto inv = invocationFor("twice:");
    inv->setArgumentAtIndex(2, KSValue(50));
    EXPECT_TRUE(inv->respondsToSelector(KSSelectorFromString("invoke")));
    // perform sends the invoke message through the object system rather than a direct C++ call.
    inv->perform(KSSelectorFromString("invoke"));
    EXPECT_EQ(inv->getReturnValue().as<int>(), 100);
    EXPECT_EQ(inv->perform(KSSelectorFromString("target")).get(), calc.get());
    EXPECT_EQ(KSClassFromString("KSInvocation"), KSInvocation::staticClass());
    EXPECT_EQ(KSClassFromString("KSMethodSignature"), KSMethodSignature::staticClass());
    auto sig = ks_cast<KSMethodSignature>(inv->perform(KSSelectorFromString("methodSignature")));
    ASSERT_TRUE(sig);
    // twice: has three arguments: receiver, selector and v.
    EXPECT_EQ(ks_cast<KSNumber>(sig->perform(KSSelectorFromString("numberOfArguments")))->intValue(), 3);
}

struct ConversionRow {
    const char* name;
    KSValue from;
    char to;
    bool convertible;
    // Empty in rows that must fail to convert.
    std::string expected;  // debugDescription of the result
};

TEST(KSValueTest, ConversionTable) {
    // Plain TEST has no fixture, so it registers the foundation classes itself rather than relying
    // on another suite having done so.
    KSRegisterFoundationClasses();
    const ConversionRow rows[] = {
        {"int to char wraps", KSValue(300), 'c', true, "44"},
        {"negative to unsigned char", KSValue(-1), 'C', true, "255"},
        {"int to unsigned", KSValue(-1), 'I', true, "4294967295"},
        {"double to int truncates", KSValue(-2.7), 'i', true, "-2"},
        {"NaN to int", KSValue(std::nan("")), 'i', true, "0"},
        {"huge double to int", KSValue(1e30), 'i', true, "-1"},
        {"int to float", KSValue(3), 'f', true, "3"},
        {"bool to int", KSValue(true), 'i', true, "1"},
        {"int to long", KSValue(5), 'l', true, "5"},
        {"int to object", KSValue(5), '@', true, "5"},
        {"char to object prints a character", KSValue(static_cast<signed char>(65)), '@', true, "A"},
        {"double to object", KSValue(0.5), '@', true, "0.5"},
        {"wide to object", KSValue(5000000000LL), '@', true, "5000000000"},
        {"wide to int cuts", KSValue(5000000000LL), 'l', true, "705032704"},
        {"size to object", KSValue(static_cast<size_t>(7)), '@', true, "7"},
        {"unsigned to double", KSValue(4000000000u), 'd', true, "4000000000"},
        {"number to short", KSValue(KSNumber::numberWithDouble(70000.9)), 's', true, "4464"},
        {"string to int", KSValue(KSStr("42")), 'i', true, "42"},
        {"string to double", KSValue(KSStr("2.5")), 'd', true, "2.5"},
        {"none to int", KSValue(nullptr), 'i', true, "0"},
        {"null to double", KSValue(PVNull::null()), 'd', true, "0"},
        {"string to selector", KSValue(KSStr("count")), ':', true, "count"},
        {"selector to object", KSValue(KSSelectorFromString("count")), '@', true, "count"},
        {"class to object", KSValue(KSArray::staticClass()), '@', true, "KSArray"},
        {"class object to class", KSValue(static_cast<KSObject*>(KSArray::staticClass())), '#', true, "KSArray"},
        {"text to object", KSValue(static_cast<const char*>("abc")), '@', true, "abc"},
        {"void to object", KSValue(), '@', true, "(null)"},
        {"none to pointer", KSValue(nullptr), '^', true, "0x0"},
        {"array to int", KSValue(KSArray::array()), 'i', false, ""},
        {"string to class", KSValue(KSStr("KSArray")), '#', false, ""},
        {"string to text", KSValue(KSStr("abc")), '*', false, ""},
        {"selector to int", KSValue(KSSelectorFromString("count")), 'i', false, ""},
        {"int to selector", KSValue(1), ':', false, ""},
        {"void to int", KSValue(), 'i', false, ""},
        {"pointer to object", KSValue(static_cast<void*>(nullptr)), '@', false, ""},
        {"to an unknown code", KSValue(1), '{', false, ""},
    };
    // Each row must convert or fail as listed. A failed convertTo leaves out void, and convertedTo
    // must raise for the same pair. A successful one must carry exactly the target code and the
    // listed text: 300 to 'c' wraps to 300 - 256 = 44, 5000000000 to 'l' keeps 5000000000 -
    // 4294967296 = 705032704, and 70000.9 to 's' truncates to 70000, then wraps to 70000 - 65536 =
    // 4464.
    for (const ConversionRow& row : rows) {
        SCOPED_TRACE(row.name);
        KSValue out;
        bool ok = row.from.convertTo(row.to, out);
        EXPECT_EQ(ok, row.convertible);
        if (!ok) {
            EXPECT_TRUE(out.isVoid());
            EXPECT_NE(reasonOf([&] { row.from.convertedTo(row.to); }).find("cannot be converted"), std::string::npos);
            continue;
        }
        EXPECT_EQ(out.type(), row.to);
        // The '^' row checks the pointer itself rather than its text.
        if (row.to == '^')
            EXPECT_EQ(out.pointer(), nullptr);
        else
            EXPECT_EQ(out.debugDescription(), row.expected);
    }
}

TEST(KSValueTest, CopiesHoldTheirObject) {
    KSRef<KSString> s = KSStr("held");
    uint32_t before = s->retainCount();
    {
        KSValue a(s);
        KSValue b = a;
        // a and b each hold a reference, so the count is two over the start.
        EXPECT_EQ(s->retainCount(), before + 2);
        KSValue c = std::move(b);
        EXPECT_TRUE(b.isVoid());
        // Moving hands b's reference to c and leaves b void, so the count does not change.
        EXPECT_EQ(s->retainCount(), before + 2);
        a = KSValue(3);
        // Storing an int in a releases a's reference.
        EXPECT_EQ(s->retainCount(), before + 1);
        KSRef<KSObject> taken = c.takeObject();
        EXPECT_EQ(taken.get(), s.get());
        // takeObject moves c's reference into the KSRef without a new retain.
        EXPECT_EQ(s->retainCount(), before + 1);
    }
    // All values have left scope, so the count is back to where it started.
    EXPECT_EQ(s->retainCount(), before);
    // Two distinct strings with the same text compare equal, so object values compare by content,
    // not identity.
    EXPECT_TRUE(KSValue(KSStr("x")).isEqual(KSValue(KSStr("x"))));
    // Raw object pointers are borrowed from the value; a converted object needs a KSRef.
    KSValue number(7);
    EXPECT_EQ(number.as<KSRef<KSNumber>>()->intValue(), 7);
    EXPECT_NE(reasonOf([&] { number.as<KSNumber*>(); }).find("cannot be converted"), std::string::npos);
    // A class value can be read as a KSObject pointer naming the class object itself.
    EXPECT_EQ(KSValue(KSArray::staticClass()).as<KSObject*>(), KSArray::staticClass());
    // A 64-bit C++ value keeps all its bits until it is converted.
    EXPECT_EQ(KSValue(static_cast<size_t>(-1)).type(), 'I');
    EXPECT_EQ(KSValue(static_cast<size_t>(-1)).as<size_t>(), static_cast<size_t>(-1));
    // Read as a 32-bit unsigned, the 64-bit all-ones value keeps only its low 32 bits.
    EXPECT_EQ(KSValue(static_cast<size_t>(-1)).as<unsigned>(), 0xFFFFFFFFu);
    // Unlike KSNumber's numeric equality, KSValue equality also needs the same type: int 1 is not
    // double 1.0.
    EXPECT_FALSE(KSValue(1).isEqual(KSValue(1.0)));
}

}  // namespace
