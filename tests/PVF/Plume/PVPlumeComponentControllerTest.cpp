// The scripted controller as the rest of the system sees it: a component controller whose
// keys, hooks and messages reach the script, through key-value coding and the object model.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "PVF/Component/PVComponentController.h"
#include "PVF/KeyValueCoding/PVKeyValueCoding.h"
#include "PVF/Element/PVResponse.h"
#include "PVF/Plume/PVPlumeComponentController.h"
#include "PVF/Plume/PVPlumeInterpreter.h"
#include "PVF/Plume/PVPlumeParser.h"
#include "foundation/Foundation.h"
#include "foundation/KSException.h"
#include "foundation/KSInvocation.h"

namespace {

// Registers the foundation and controller classes before building a controller from script text. A
// null text gives null and an unfinished script throws (see DescriptionsAndCopies).
KSRef<PVPlumeComponentController> load(const char* script) {
    KSRegisterFoundationClasses();
    PVPlumeComponentController::staticClass();
    return PVPlumeComponentController::componentControllerWithString(KSStr(script).get());
}

// Renders null as "nil" so that absent values compare as text.
std::string text(const KSObject* o) { return o ? o->description()->UTF8String() : "nil"; }
KSRef<KSObject> num(float v) { return KSNumber::numberWithFloat(v); }
KSSelector sel(const char* name) { return KSSelectorFromString(name); }

TEST(PVPlumeComponentController, IsAComponentControllerWithTheScriptsKeys) {
    // Declares one variable per scope keyword plus a plain one, and an awake action that adds one
    // to count.
    auto c = load("persistent id count; session id user; action done; id title; - awake { count = count + 1; }");
    ASSERT_NE(ks_cast<PVComponentController>(c.get()), nullptr);
    // Each key list holds only the names declared with its keyword.
    EXPECT_EQ(text(PVControllerPersistentKeys(c.get()).get()), "(count)");
    EXPECT_EQ(text(PVControllerActionKeys(c.get()).get()), "(done)");
    EXPECT_EQ(text(c->sessionKeys().get()), "(user)");
    // With no persistent declarations the list is null, not an empty array.
    EXPECT_EQ(load("id a;")->persistentKeys(), nullptr);
    // The hooks the state store and the component instance send run the script.
    PVControllerAwake(c.get());
    // count starts as nil, which adds as zero, so two awakes leave 2.
    PVControllerAwake(c.get());
    EXPECT_EQ(text(PVValueForKey(c.get(), KSStr("count").get()).get()), "2");
    // The value comes first and the key second; with no setTitle: action, the value goes straight
    // into the variable.
    PVTakeValueForKey(c.get(), KSStr("Hi").get(), KSStr("title").get());
    EXPECT_EQ(text(c->instanceVariableValues()->objectForKey("title")), "Hi");
}

TEST(PVPlumeComponentController, KeyValueCoding) {
    auto c = load("id title, count; - setTitle: t { title = [t uppercaseString]; } - total { return count + 1; }");
    c->takeValueForKey(KSStr("x").get(), KSStr("title").get());  // through the setter action
    EXPECT_EQ(text(c->valueForKey(KSStr("title").get()).get()), "X");
    c->takeValueForKey(num(3).get(), KSStr("count").get());  // stored in the variable
    EXPECT_EQ(text(c->valueForKey(KSStr("total").get()).get()), "4");  // an action read as a key
    // Storing null leaves the key reading null.
    c->takeValueForKey(nullptr, KSStr("count").get());
    EXPECT_EQ(c->valueForKey(KSStr("count").get()), nullptr);
    std::string self = text(c.get());
    // The address runs from "0x" to the next space of the description. Three of the reasons name
    // the class with this address, while the read of an unknown key uses the full description.
    std::string address = self.substr(self.find("0x"), self.find(' ', self.find("0x")) - self.find("0x"));
    struct Failure {
        std::function<void()> call;
        std::string reason;
    } failures[] = {
        {[&] { c->valueForKey(KSStr("other").get()); },
         self + " does not have any instance variable or method with name: 'other'"},
        {[&] { c->takeValueForKey(num(1).get(), KSStr("other").get()); },
         "PVPlumeComponentController (" + address + ") does not have any instance variable or method with name: 'other'"},
        {[&] { c->valueForKey(nullptr); }, "PVPlumeComponentController (" + address + ") cannot read value for nil key"},
        {[&] { c->takeValueForKey(num(1).get(), nullptr); },
         "PVPlumeComponentController (" + address + ") cannot write value for nil key"},
    };
    // ADD_FAILURE is not fatal, so a missing exception in one entry still lets the others run.
    for (const Failure& f : failures) {
        try {
            f.call();
            ADD_FAILURE() << "no exception for " << f.reason;
        } catch (const KSException& e) {
            EXPECT_EQ(e.name()->UTF8String(), KSInvalidArgumentException);
            EXPECT_EQ(e.reason()->UTF8String(), f.reason);
        }
    }
}

TEST(PVPlumeComponentController, AnswersMessagesThroughTheObjectModel) {
    auto c = load("id count; - add: a to: b { return a + b; } - bump { count = count + 1; return count; }");
    // The controller answers for script actions, for getter and setter names of declared
    // variables, and for inherited methods; setOther: has no variable behind it.
    EXPECT_TRUE(c->respondsToSelector(sel("add:to:")));
    EXPECT_TRUE(c->respondsToSelector(sel("count")));
    EXPECT_TRUE(c->respondsToSelector(sel("setCount:")));
    EXPECT_TRUE(c->respondsToSelector(sel("awake")));  // the base class's
    EXPECT_FALSE(c->respondsToSelector(sel("setOther:")));
    // Every argument and the result of a script action are objects, whatever the action does with
    // them.
    EXPECT_EQ(c->methodSignatureForSelector(sel("add:to:"))->types(), "@@:@@");
    EXPECT_EQ(c->methodSignatureForSelector(sel("setCount:"))->types(), "@@:@");
    EXPECT_EQ(text(c->perform(sel("add:to:"), num(2).get(), num(3).get()).get()), "5");
    c->perform(sel("setCount:"), num(7).get());
    // setCount: has no action and stores 7; bump then adds one, and count reads the same 8.
    EXPECT_EQ(text(c->perform(sel("bump")).get()), "8");
    EXPECT_EQ(text(c->perform(sel("count")).get()), "8");
    // An invocation made from the signature reaches the action as well.
    auto invocation = KSInvocation::invocationWithMethodSignature(c->methodSignatureForSelector(sel("add:to:")).get());
    invocation->setTarget(c.get());
    invocation->setSelector(sel("add:to:"));
    // Arguments start at index 2, after the target and the selector.
    invocation->setArgumentAtIndex(2, KSValue(num(1)));
    invocation->setArgumentAtIndex(3, KSValue(num(1)));
    invocation->invoke();
    EXPECT_EQ(text(invocation->getReturnValue().object()), "2");
    EXPECT_THROW(c->perform(sel("frobnicate")), KSException);
}

TEST(PVPlumeComponentController, MessagesToAnotherScriptedController) {
    auto other = load("- twice: x { return x * 2; } - show: x { if (x) return 1; return 0; }");
    // twice: 4 gives 8 and show: nil gives 0, so the sum is 8.
    auto c = load("- m: o { return [o twice: 4] + [o show: nil]; }");
    KSRef<KSObject> r =
        c->invokeActionWithNameArguments(KSStr("m:").get(), KSArray::arrayWithObjects({KSRef<KSObject>(other)}).get());
    EXPECT_EQ(text(r.get()), "8");
}

TEST(PVPlumeComponentController, ScriptsReachTheirOwnLoggingAndTracing) {
    auto c = load("id x; - m { x = 5; [self logWithFormat: @\"x = %@\", x]; [self traceStatements: YES]; return x; }");
    testing::internal::CaptureStderr();
    c->invokeActionWithNameArguments(KSStr("m").get(), nullptr);
    // The traceStatements: statement itself is not traced; only the return after it is.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "x = 5\nPLUME: Statement: return x\n");
    EXPECT_TRUE(c->interpreter()->isTracingStatements());
    EXPECT_FALSE(c->interpreter()->isTracingAssignments());
}

TEST(PVPlumeComponentController, HooksAnswerTheActionsResult) {
    auto c = load("id seen; - willGenerateResponse: r inContext: x { seen = r; return self; } - willHandleRequest: r { return r; }");
    KSRef<PVResponse> response = PVResponse::response();
    // The hook answers whatever the script action returns, here self, and the action saw the
    // response as r.
    EXPECT_EQ(c->willGenerateResponseInContext(response.get(), nullptr).get(), c.get());
    EXPECT_EQ(c->valueForKey(KSStr("seen").get()).get(), response.get());
    EXPECT_EQ(c->didGenerateResponseInContext(response.get(), nullptr), nullptr);  // no such action
    EXPECT_EQ(text(c->willHandleRequest(KSStr("request").get()).get()), "request");
}

TEST(PVPlumeComponentController, DescriptionsAndCopies) {
    auto c = load("id a, b; - m { return 1; }");
    c->takeValueForKey(num(1).get(), KSStr("a").get());
    std::string d = text(c.get());
    EXPECT_EQ(d.substr(0, 30), "<PVPlumeComponentController 0x");
    // After the address, the variables follow in declaration order, each with its value or nil.
    EXPECT_EQ(d.substr(d.find(' ', 30)), " a = 1 b = nil>");
    // Declarations are listed one per line, and the action body is rendered again from its parsed
    // statements.
    EXPECT_EQ(c->scriptDescription()->UTF8String(), "Plume :\nid a\nid b\n- m {  return 1; }\n");
    auto copy = c->copyWithPlumeString(KSStr("id a, c;").get());
    // The copy keeps the values of variables the new script still declares and drops the others.
    EXPECT_EQ(text(copy->valueForKey(KSStr("a").get()).get()), "1");
    EXPECT_EQ(copy->instanceVariables()->objectForKey("b"), nullptr);
    EXPECT_EQ(PVPlumeComponentController::componentControllerWithString(nullptr), nullptr);
    EXPECT_THROW(load("- m {"), KSException);
}

}  // namespace
