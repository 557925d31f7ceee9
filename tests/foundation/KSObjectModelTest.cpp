/*
 * Tests the object model: selector interning, class tables built by each class's registerClass
 * through KSClassBuilder, type strings deduced from C++ signatures, name-based instance variable
 * access, message sending through perform, forwarding, and methods added after registration. Four
 * local classes supply the fixtures. OMSample covers every type code, OMDerived covers inheritance
 * and overriding, OMSummer covers argument counts and conversion, and OMForwarder answers a
 * selector only through forwarding. The suite setup registers the foundation classes and touches
 * each local class before any test runs. After that, tests look classes, methods and ivars up by
 * name and compare the results and raised exception texts.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/KSInvocation.h"
#include "foundation/KSValue.h"

namespace {

// The underlying type is unsigned short, so both the shade method and the shade ivar are expected
// to carry the type code 'S'.
enum class OMShade : unsigned short { Light = 1, Dark = 7 };

// A class with a method and an instance variable of every type code.
class OMSample : public KSObject {
    KS_DECLARE_CLASS(OMSample, KSObject)
public:
    OMSample() = default;

    KSRef<KSString> title() const { return title_; }
    void setTitle(KSString* t) { title_ = KSRetain(t); }
    KSClass* kind() const { return kind_; }
    KSSelector action() const { return action_; }
    bool flag() const { return flag_; }
    char letter() const { return letter_; }
    unsigned char byte() const { return byte_; }
    short shortValue() const { return short_; }
    unsigned short unsignedShortValue() const { return ushort_; }
    int intValue() const { return int_; }
    void setIntValue(int v) { int_ = v; }
    unsigned unsignedIntValue() const { return uint_; }
    KSLong longValue() const { return long_; }
    KSULong unsignedLongValue() const { return ulong_; }
    long long wideValue() const { return wide_; }
    size_t sizeValue() const { return size_; }
    float floatValue() const { return float_; }
    double doubleValue() const { return double_; }
    const char* cString() const { return cstring_; }
    void* pointer() const { return pointer_; }
    OMShade shade() const { return shade_; }
    // Counts calls so the test can see that a void method really ran, even though perform answers
    // none for it.
    void touch() { ++touches_; }
    // Builds "label:" followed by int_, so a fresh object answers "label:0". OMDerived hides this
    // member, and the selector is re-registered there so that dispatch reaches the derived
    // version.
    std::string label() const { return "label:" + std::to_string(int_); }
    // Hands back a raw, non-owning pointer. The tests still expect this method to have a direct
    // object getter, just like title, because nothing needs converting.
    KSObject* borrowedObject() const { return borrowed_; }

    // Registered as a class method, so it is reached by sending sampleWithInt: to the class
    // object; its deduced signature is "@@:i".
    static KSRef<OMSample> sampleWithInt(int v) {
        auto s = KSMake<OMSample>();
        s->int_ = v;
        return s;
    }
    // Reachable only through the class object; sending answer to an instance raises
    // doesNotRecognizeSelector with "-answer".
    static int answer() { return 42; }

    // The fields are public so the tests can check the C++ state directly after writing it by
    // name.
    KSRef<KSString> title_;
    KSClass* kind_ = nullptr;
    KSSelector action_ = nullptr;
    bool flag_ = false;
    char letter_ = 0;
    unsigned char byte_ = 0;
    short short_ = 0;
    unsigned short ushort_ = 0;
    int int_ = 0;
    unsigned uint_ = 0;
    KSLong long_ = 0;
    KSULong ulong_ = 0;
    long long wide_ = 0;
    size_t size_ = 0;
    float float_ = 0;
    double double_ = 0;
    const char* cstring_ = nullptr;
    void* pointer_ = nullptr;
    OMShade shade_ = OMShade::Light;
    std::string name_;
    // Registered under the name "borrowed" but reported as not writable, so setting it by name
    // raises an error whose reason mentions "borrowed".
    KSObject* borrowed_ = nullptr;
    // Not registered as an ivar; it is only read by the tests directly.
    int touches_ = 0;

    // Each method call binds a selector to a member and deduces the type string from the C++
    // signature: return code first, then '@' for self and ':' for the selector, then one code per
    // parameter. The number of colons in each selector matches the parameter count. A third
    // argument overrides the deduced string, but it must fit the C++ type or the builder raises
    // "does not fit".
    static void registerClass(KSClassBuilder<OMSample>& c) {
        c.method("title", &OMSample::title);
        c.method("setTitle:", &OMSample::setTitle);
        c.method("kind", &OMSample::kind);
        c.method("action", &OMSample::action);
        c.method("flag", &OMSample::flag);
        c.method("letter", &OMSample::letter);
        c.method("byte", &OMSample::byte);
        c.method("shortValue", &OMSample::shortValue);
        c.method("unsignedShortValue", &OMSample::unsignedShortValue);
        c.method("intValue", &OMSample::intValue);
        c.method("setIntValue:", &OMSample::setIntValue);
        c.method("unsignedIntValue", &OMSample::unsignedIntValue);
        // The explicit "l" makes perform box the result as a long number (typeCode 'l') instead of
        // using the code deduced from KSLong.
        c.method("longValue", &OMSample::longValue, "l@:");
        c.method("unsignedLongValue", &OMSample::unsignedLongValue, "L@:");
        c.method("wideValue", &OMSample::wideValue);
        c.method("sizeValue", &OMSample::sizeValue);
        c.method("floatValue", &OMSample::floatValue);
        c.method("doubleValue", &OMSample::doubleValue);
        c.method("cString", &OMSample::cString);
        c.method("pointer", &OMSample::pointer);
        c.method("shade", &OMSample::shade);
        c.method("touch", &OMSample::touch);
        c.method("label", &OMSample::label);
        c.method("borrowedObject", &OMSample::borrowedObject);
        // Class methods go into a separate table: instanceMethodForSelector does not find
        // sampleWithInt:, while classMethodForSelector does and reports isClassMethod.
        c.classMethod("sampleWithInt:", &OMSample::sampleWithInt);
        c.classMethod("answer", &OMSample::answer);

        // Registration order is kept. instanceVariables() on OMDerived starts with "title", and
        // the 21 ivars registered here are its base count.
        c.ivar("title", &OMSample::title_);
        c.ivar("kind", &OMSample::kind_);
        c.ivar("action", &OMSample::action_);
        c.ivar("flag", &OMSample::flag_);
        c.ivar("letter", &OMSample::letter_);
        c.ivar("byte", &OMSample::byte_);
        c.ivar("short", &OMSample::short_);
        c.ivar("ushort", &OMSample::ushort_);
        c.ivar("int", &OMSample::int_);
        c.ivar("uint", &OMSample::uint_);
        // As with the methods, the explicit "l" and "L" codes decide how these fields are typed
        // and boxed.
        c.ivar("long", &OMSample::long_, "l");
        c.ivar("ulong", &OMSample::ulong_, "L");
        c.ivar("wide", &OMSample::wide_);
        c.ivar("size", &OMSample::size_);
        c.ivar("float", &OMSample::float_);
        c.ivar("double", &OMSample::double_);
        c.ivar("cstring", &OMSample::cstring_);
        c.ivar("pointer", &OMSample::pointer_);
        c.ivar("shade", &OMSample::shade_);
        // A std::string field is exposed as an object ('@'); it accepts a string value and reads
        // back as a string. It has no direct object getter, because reading it converts.
        c.ivar("name", &OMSample::name_);
        c.ivar("borrowed", &OMSample::borrowed_);
    }
};
KS_DEFINE_CLASS(OMSample)

// Inherits OMSample's tables, overrides one method, adds its own method and ivar.
class OMDerived : public OMSample {
    // Names OMSample as the superclass, which superclassOf and isSubclassOfClass report in
    // LookupClimbsTheSuperclassChain.
    KS_DECLARE_CLASS(OMDerived, OMSample)
public:
    OMDerived() = default;
    // With int_ set to 21, this answers 42 through perform.
    int intValueTimesTwo() const { return 2 * int_; }
    std::string label() const { return "derived"; }
    // Defaults to 5, and as the only ivar OMDerived adds, it comes last in instanceVariables().
    int extra_ = 5;

    // Registers only what is new or overridden; every other selector and ivar is found by climbing
    // to OMSample's tables.
    static void registerClass(KSClassBuilder<OMDerived>& c) {
        c.method("label", &OMDerived::label);
        c.method("intValueTimesTwo", &OMDerived::intValueTimesTwo);
        c.ivar("extra", &OMDerived::extra_);
    }
};
KS_DEFINE_CLASS(OMDerived)

// Takes from 0 to 19 object arguments and a variable tail.
class OMSummer : public KSObject {
    KS_DECLARE_CLASS(OMSummer, KSObject)
public:
    OMSummer() = default;
    // Anything that is not a KSNumber, including null, counts as 0, so the sums never fail on odd
    // arguments.
    static int valueOf(const KSObject* o) {
        auto* n = dynamic_cast<const KSNumber*>(o);
        return n ? n->intValue() : 0;
    }
    KSRef<KSNumber> zero() { return KSNumber::numberWithInt(0); }
    KSRef<KSNumber> one(KSObject* a) { return KSNumber::numberWithInt(valueOf(a)); }
    KSRef<KSNumber> two(KSObject* a, KSObject* b) { return KSNumber::numberWithInt(valueOf(a) + valueOf(b)); }
    int addInt(int a, int b) { return a + b; }
    // The tests send only strings here; perform rejects a KSNumber argument with "is not a
    // KSString" before this body is reached.
    KSRef<KSString> concat(KSString* a, KSString* b) { return a->stringByAppendingString(b); }
    using O = KSObject*;
    // Nineteen parameters is the most perform sends; passing twenty raises "at most 19 can be
    // sent".
    KSRef<KSNumber> nineteen(O a1, O a2, O a3, O a4, O a5, O a6, O a7, O a8, O a9, O a10, O a11, O a12, O a13, O a14,
                             O a15, O a16, O a17, O a18, O a19) {
        int sum = 0;
        for (O o : {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19})
            sum += valueOf(o);
        return KSNumber::numberWithInt(sum);
    }
    // Registered as a class method. The fixed first argument plus self and the selector give a
    // signature of 3 arguments marked variadic, and any further objects arrive in rest. For
    // example, the objects 1, 2 and 3 sum to 6.
    static KSRef<KSNumber> sumAll(KSObject* first, std::span<KSObject* const> rest) {
        int sum = valueOf(first);
        for (KSObject* o : rest) sum += valueOf(o);
        return KSNumber::numberWithInt(sum);
    }

    static void registerClass(KSClassBuilder<OMSummer>& c) {
        c.method("zero", &OMSummer::zero);
        c.method("one:", &OMSummer::one);
        c.method("two:and:", &OMSummer::two);
        c.method("add:to:", &OMSummer::addInt);
        c.method("concat:with:", &OMSummer::concat);
        // One colon per parameter: 19 letters, each followed by a colon.
        c.method("a:b:c:d:e:f:g:h:i:j:k:l:m:n:o:p:q:r:s:", &OMSummer::nineteen);
        c.classMethod("sumAll:", &OMSummer::sumAll);
    }
};
KS_DEFINE_CLASS(OMSummer)

// Answers "shout:" without a C++ member for it, as a scripted object does.
class OMForwarder : public KSObject {
    KS_DECLARE_CLASS(OMForwarder, KSObject)
public:
    OMForwarder() = default;
    std::vector<std::string> seen;

    // The selector is interned on each call; equality checks compare the interned values.
    static KSSelector shout() { return KSSelectorFromString("shout:"); }
    // Adding shout: here lets respondsToSelector answer yes even though no method table entry
    // exists (methodForSelector is null).
    bool respondsToSelector(KSSelector sel) const override {
        return sel == shout() || KSObject::respondsToSelector(sel);
    }
    // Supplies the "@@:@" signature, which returns an object and takes one object argument, so
    // perform and KSInvocation can build a call for shout:.
    KSRef<KSMethodSignature> methodSignatureForSelector(KSSelector sel) const override {
        if (sel == shout()) return KSMethodSignature::signatureWithTypes("@@:@");
        return KSObject::methodSignatureForSelector(sel);
    }
    // Arguments 0 and 1 are the target and the selector, so the text is at index 2. It is recorded
    // in seen and answered uppercased, so "hey" becomes "HEY".
    void forwardInvocation(KSInvocation* inv) override {
        // Every other selector goes to the default, which raises doesNotRecognizeSelector.
        if (inv->selector() != shout()) return KSObject::forwardInvocation(inv);
        auto* text = ks_cast<KSString>(inv->getArgumentAtIndex(2).object());
        // A missing or non-string argument is recorded as "(none)", and the reply is none.
        seen.push_back(text ? text->UTF8String() : "(none)");
        inv->setReturnValue(KSValue(text ? text->uppercaseString() : nullptr));
    }
};
KS_DEFINE_CLASS(OMForwarder)

class KSObjectModelTest : public ::testing::Test {
protected:
    // Foundation classes are registered first. Then staticClass is called once on each local class
    // so their tables exist before any test looks a class or selector up by name.
    static void SetUpTestSuite() {
        KSRegisterFoundationClasses();
        OMSample::staticClass();
        OMDerived::staticClass();
        OMSummer::staticClass();
        OMForwarder::staticClass();
    }
};

// Interns the name, which also registers it; the lookup test depends on that side effect.
KSSelector S(const char* name) { return KSSelectorFromString(name); }

// Formats a caught KSException as "name: reason", or returns "(nothing raised)" if f completes.
// Other exception types are not caught.
std::string reasonOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const KSException& e) {
        return e.name()->UTF8String() + ": " + e.reason()->UTF8String();
    }
    return "(nothing raised)";
}

TEST_F(KSObjectModelTest, SelectorsAreInternedAndLookupDoesNotRegister) {
    EXPECT_EQ(S("objectAtIndex:"), S("objectAtIndex:"));
    EXPECT_NE(S("objectAtIndex:"), S("objectAtIndex"));
    EXPECT_EQ(KSStringFromSelector(S("takeValue:forKey:")), "takeValue:forKey:");
    // This name is never passed to S anywhere, so a lookup alone must not create it.
    EXPECT_EQ(KSSelectorLookup("omNeverRegisteredAnywhere:"), nullptr);
    // Calling S registers the selector, after which the lookup finds the same interned value.
    KSSelector later = S("omRegisteredLater:");
    EXPECT_EQ(KSSelectorLookup("omRegisteredLater:"), later);
}

TEST_F(KSObjectModelTest, MethodTypeStringsAreDeducedFromTheCppTypes) {
    struct Row {
        const char* selector;
        const char* types;
    };
    // Shows the deduction rules. bool and char both become 'c', enum OMShade becomes 'S',
    // std::string results become '@', and inherited description and isKindOfClass: use '#' for a
    // class and ':' for a selector.
    const Row rows[] = {
        {"title", "@@:"},           {"setTitle:", "v@:@"},     {"kind", "#@:"},
        {"action", ":@:"},          {"flag", "c@:"},           {"letter", "c@:"},
        {"byte", "C@:"},            {"shortValue", "s@:"},     {"unsignedShortValue", "S@:"},
        {"intValue", "i@:"},        {"setIntValue:", "v@:i"},  {"unsignedIntValue", "I@:"},
        {"longValue", "l@:"},       {"unsignedLongValue", "L@:"}, {"wideValue", "i@:"},
        {"sizeValue", "I@:"},       {"floatValue", "f@:"},     {"doubleValue", "d@:"},
        {"cString", "*@:"},         {"pointer", "^@:"},        {"shade", "S@:"},
        {"touch", "v@:"},           {"label", "@@:"},          {"description", "@@:"},
        {"isKindOfClass:", "c@:#"}, {"respondsToSelector:", "c@::"},
    };
    KSClass* cls = OMSample::staticClass();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.selector);
        const KSMethod* m = cls->instanceMethodForSelector(S(row.selector));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->types(), row.types);
        // Signatures from the object must agree with the raw method table for every row.
        KSRef<KSMethodSignature> sig = KSMake<OMSample>()->methodSignatureForSelector(S(row.selector));
        ASSERT_TRUE(sig);
        EXPECT_EQ(sig->types(), row.types);
        // Each code in this table is one character, so "v@:i" has 4 characters and gives 3
        // arguments: self, the selector and the int.
        EXPECT_EQ(sig->numberOfArguments(), std::string(row.types).size() - 1);
        EXPECT_EQ(sig->methodReturnType()[0], row.types[0]);
    }
    const KSMethod* cm = cls->classMethodForSelector(S("sampleWithInt:"));
    ASSERT_NE(cm, nullptr);
    EXPECT_TRUE(cm->isClassMethod());
    EXPECT_EQ(cm->types(), "@@:i");
    // A class method never leaks into the instance table.
    EXPECT_EQ(cls->instanceMethodForSelector(S("sampleWithInt:")), nullptr);
}

TEST_F(KSObjectModelTest, EveryIvarTypeReadsAndWritesByName) {
    auto obj = KSMake<OMSample>();
    int storage = 0;
    struct Row {
        const char* name;
        char code;
        KSValue value;
    };
    // Each row gives the expected code and a value that fits it. The code is checked before the
    // write and again on the value read back.
    const Row rows[] = {
        {"title", '@', KSValue(KSStr("hello"))},
        {"kind", '#', KSValue(KSString::staticClass())},
        {"action", ':', KSValue(S("count"))},
        {"flag", 'c', KSValue(true)},
        {"letter", 'c', KSValue('x')},
        {"byte", 'C', KSValue(static_cast<unsigned char>(200))},
        {"short", 's', KSValue(static_cast<short>(-300))},
        {"ushort", 'S', KSValue(static_cast<unsigned short>(60000))},
        {"int", 'i', KSValue(-70000)},
        {"uint", 'I', KSValue(4000000000u)},
        {"long", 'l', KSValue::withLong(-123456)},
        {"ulong", 'L', KSValue::withUnsignedLong(3000000000u)},
        {"wide", 'i', KSValue(-5000000000LL)},
        {"size", 'I', KSValue(static_cast<size_t>(9000000000ULL))},
        {"float", 'f', KSValue(1.5f)},
        {"double", 'd', KSValue(2.25)},
        {"cstring", '*', KSValue(static_cast<const char*>("text"))},
        {"pointer", '^', KSValue(static_cast<void*>(&storage))},
        {"shade", 'S', KSValue(OMShade::Dark)},
        {"name", '@', KSValue(std::string("Bob"))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const KSIvar* iv = OMSample::staticClass()->instanceVariable(row.name);
        ASSERT_NE(iv, nullptr);
        EXPECT_EQ(iv->type(), row.code);
        // Round trip: the written value must read back equal and with the same code. The direct
        // field checks after the loop confirm the C++ storage changed.
        iv->set(obj.get(), row.value);
        KSValue back = iv->get(obj.get());
        EXPECT_EQ(back.type(), row.code);
        EXPECT_TRUE(back.isEqual(row.value)) << back.debugDescription() << " vs " << row.value.debugDescription();
    }
    EXPECT_EQ(obj->title_->UTF8String(), "hello");
    EXPECT_EQ(obj->kind_, KSString::staticClass());
    EXPECT_EQ(obj->long_, -123456);
    EXPECT_EQ(obj->size_, 9000000000ULL);
    EXPECT_EQ(obj->pointer_, &storage);
    EXPECT_EQ(obj->shade_, OMShade::Dark);
    EXPECT_EQ(obj->name_, "Bob");

    // Writes convert by the value rules; a borrowed object pointer is read-only.
    OMSample::staticClass()->instanceVariable("int")->set(obj.get(), KSValue(KSStr("  42abc")));
    EXPECT_EQ(obj->int_, 42);
    // 300 does not fit a char; the test expects 300 - 256 = 44.
    OMSample::staticClass()->instanceVariable("letter")->set(obj.get(), KSValue(300));
    EXPECT_EQ(obj->letter_, 44);
    OMSample::staticClass()->instanceVariable("double")->set(obj.get(), KSValue(KSNumber::numberWithInt(3)));
    EXPECT_EQ(obj->double_, 3.0);
    const KSIvar* borrowed = OMSample::staticClass()->instanceVariable("borrowed");
    ASSERT_NE(borrowed, nullptr);
    EXPECT_EQ(borrowed->type(), '@');
    EXPECT_FALSE(borrowed->isWritable());
    obj->borrowed_ = obj.get();
    EXPECT_EQ(borrowed->get(obj.get()).object(), obj.get());
    // The getter works on a borrowed pointer, but any set is refused.
    EXPECT_NE(reasonOf([&] { borrowed->set(obj.get(), KSValue(nullptr)); }).find("borrowed"), std::string::npos);
    EXPECT_EQ(reasonOf([&] { OMSample::staticClass()->instanceVariable("title")->set(obj.get(), KSValue(3)); }),
              "KSInvalidArgumentException: *** Value of type '@' of class KSNumber is not a KSString");
    // An ivar read from an object of an unrelated class is refused.
    EXPECT_NE(reasonOf([&] { OMSample::staticClass()->instanceVariable("int")->get(KSStr("x").get()); })
                  .find("belongs to OMSample"),
              std::string::npos);
    EXPECT_EQ(OMSample::staticClass()->instanceVariable("nosuch"), nullptr);
}

TEST_F(KSObjectModelTest, LookupClimbsTheSuperclassChain) {
    KSClass* derived = OMDerived::staticClass();
    KSClass* base = OMSample::staticClass();
    EXPECT_EQ(derived->superclassOf(), base);
    EXPECT_TRUE(derived->isSubclassOfClass(base));
    EXPECT_TRUE(derived->isSubclassOfClass(KSObject::staticClass()));
    EXPECT_FALSE(base->isSubclassOfClass(derived));

    // An inherited method keeps OMSample as its owner, while the overriding label is owned by
    // OMDerived.
    const KSMethod* inherited = derived->instanceMethodForSelector(S("intValue"));
    ASSERT_NE(inherited, nullptr);
    EXPECT_EQ(inherited->owner(), base);
    const KSMethod* overridden = derived->instanceMethodForSelector(S("label"));
    ASSERT_NE(overridden, nullptr);
    EXPECT_EQ(overridden->owner(), derived);
    EXPECT_EQ(base->instanceMethodForSelector(S("label"))->owner(), base);
    EXPECT_EQ(base->instanceMethodForSelector(S("intValueTimesTwo")), nullptr);
    // Climbing continues past OMSample to KSObject's own methods.
    EXPECT_NE(derived->instanceMethodForSelector(S("description")), nullptr);  // from KSObject
    EXPECT_NE(derived->classMethodForSelector(S("sampleWithInt:")), nullptr);

    auto d = KSMake<OMDerived>();
    d->int_ = 21;
    EXPECT_EQ(ks_cast<KSString>(d->perform(S("label")))->UTF8String(), "derived");
    EXPECT_EQ(ks_cast<KSNumber>(d->perform(S("intValueTimesTwo")))->intValue(), 42);
    EXPECT_EQ(ks_cast<KSNumber>(d->perform(S("intValue")))->intValue(), 21);

    // An inherited ivar is the very same KSIvar object, not a copy per subclass.
    EXPECT_EQ(derived->instanceVariable("int"), base->instanceVariable("int"));
    EXPECT_EQ(derived->instanceVariable("extra")->get(d.get()).as<int>(), 5);
    std::vector<const KSIvar*> all = derived->instanceVariables();
    // OMSample registers 21 ivars, so the derived list must hold 22. The assertion also means
    // KSObject contributes none.
    ASSERT_EQ(all.size(), base->ownInstanceVariables().size() + 1);
    EXPECT_EQ(all.front()->name(), "title");
    EXPECT_EQ(all.back()->name(), "extra");
}

TEST_F(KSObjectModelTest, ClassesByNameCreateInstancesAndAnswerClassMessages) {
    EXPECT_EQ(KSClassFromString("OMSample"), OMSample::staticClass());
    EXPECT_EQ(KSClassFromString("KSString"), KSString::staticClass());
    EXPECT_EQ(KSClassFromString("OMNoSuchClass"), nullptr);
    // Class lookup by name is case-sensitive.
    EXPECT_EQ(KSClassFromString("omsample"), nullptr);
    EXPECT_EQ(OMSample::staticClass()->name(), "OMSample");

    KSRef<KSObject> made = KSCreateInstanceOfClassNamed("OMDerived");
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isMemberOfClass(OMDerived::staticClass()));
    EXPECT_TRUE(made->isKindOfClass(OMSample::staticClass()));
    EXPECT_FALSE(KSCreateInstanceOfClassNamed("OMNoSuchClass"));

    KSClass* cls = OMSample::staticClass();
    EXPECT_TRUE(cls->isClassObject());
    EXPECT_FALSE(made->isClassObject());
    EXPECT_EQ(cls->description()->UTF8String(), "OMSample");
    // The class of a class object is KSClass itself.
    EXPECT_EQ(cls->ksClass(), KSClass::staticClass());

    // Class objects answer their class methods, inherited ones, and what every class answers.
    EXPECT_TRUE(cls->respondsToSelector(S("sampleWithInt:")));
    EXPECT_TRUE(OMDerived::staticClass()->respondsToSelector(S("answer")));
    EXPECT_TRUE(cls->respondsToSelector(S("alloc")));
    EXPECT_TRUE(cls->respondsToSelector(S("name")));
    EXPECT_FALSE(cls->respondsToSelector(S("intValue")));
    EXPECT_FALSE(made->respondsToSelector(S("sampleWithInt:")));

    // alloc builds an instance of the receiving class, and init answers that same object.
    KSRef<KSObject> viaAlloc = OMDerived::staticClass()->perform(S("alloc"));
    ASSERT_TRUE(viaAlloc);
    EXPECT_EQ(viaAlloc->ksClass(), OMDerived::staticClass());  // the receiving class, not OMSample
    EXPECT_EQ(viaAlloc->perform(S("init")).get(), viaAlloc.get());
    // The number argument is converted to the int parameter, so 7 lands in int_.
    KSRef<KSObject> made7 = cls->perform(S("sampleWithInt:"), KSNumber::numberWithInt(7).get());
    EXPECT_EQ(ks_cast<OMSample>(made7)->int_, 7);
    EXPECT_EQ(ks_cast<KSNumber>(cls->perform(S("answer")))->intValue(), 42);
    EXPECT_EQ(ks_cast<KSString>(cls->perform(S("name")))->UTF8String(), "OMSample");
    EXPECT_EQ(ks_cast<KSString>(cls->perform(S("description")))->UTF8String(), "OMSample");
    EXPECT_EQ(cls->perform(S("class")).get(), cls);
    EXPECT_EQ(OMDerived::staticClass()->perform(S("superclass")).get(), cls);
    EXPECT_EQ(made->perform(S("class")).get(), OMDerived::staticClass());
    // Class and selector parameters take class objects and selector names.
    EXPECT_TRUE(ks_cast<KSNumber>(made->perform(S("isKindOfClass:"), cls))->boolValue());
    EXPECT_FALSE(ks_cast<KSNumber>(made->perform(S("isKindOfClass:"), KSString::staticClass()))->boolValue());
    EXPECT_TRUE(ks_cast<KSNumber>(made->perform(S("respondsToSelector:"), KSStr("label").get()))->boolValue());
    EXPECT_TRUE(ks_cast<KSNumber>(cls->perform(S("respondsToSelector:"), KSStr("answer").get()))->boolValue());

    KSRef<KSMethodSignature> sig = cls->methodSignatureForSelector(S("sampleWithInt:"));
    ASSERT_TRUE(sig);
    EXPECT_EQ(sig->types(), "@@:i");
}

TEST_F(KSObjectModelTest, DefaultDescriptionShowsClassAndAddress) {
    auto obj = KSMake<OMSample>();
    char expected[64];
    // %lx prints the address in lowercase hexadecimal, which the default description is expected
    // to match exactly.
    std::snprintf(expected, sizeof expected, "<OMSample: 0x%lx>", (unsigned long)(uintptr_t)obj.get());
    EXPECT_EQ(obj->description()->UTF8String(), expected);
}

TEST_F(KSObjectModelTest, UnrecognisedMessagesRaiseTheSystemText) {
    auto obj = KSMake<OMSample>();
    // The prefix '-' marks an instance message and '+' a class message.
    EXPECT_EQ(reasonOf([&] { obj->perform(S("frobnicate")); }),
              "KSInvalidArgumentException: *** OMSample doesNotRecognizeSelector: -frobnicate");
    EXPECT_EQ(reasonOf([&] { OMSample::staticClass()->perform(S("frobnicate:"), obj.get()); }),
              "KSInvalidArgumentException: *** OMSample doesNotRecognizeSelector: +frobnicate:");
    // An instance method is not a class method and the other way round.
    EXPECT_EQ(reasonOf([&] { OMSample::staticClass()->perform(S("intValue")); }),
              "KSInvalidArgumentException: *** OMSample doesNotRecognizeSelector: +intValue");
    EXPECT_EQ(reasonOf([&] { obj->perform(S("answer")); }),
              "KSInvalidArgumentException: *** OMSample doesNotRecognizeSelector: -answer");
    EXPECT_EQ(reasonOf([&] { obj->doesNotRecognizeSelector(S("x")); }),
              "KSInvalidArgumentException: *** OMSample doesNotRecognizeSelector: -x");
    // A signature alone is not enough: the default forwardInvocation raises the same error.
    auto inv = KSInvocation::invocationWithMethodSignature(KSMethodSignature::signatureWithTypes("v@:").get());
    inv->setTarget(obj.get());
    inv->setSelector(S("frobnicate"));
    EXPECT_EQ(reasonOf([&] { inv->invoke(); }),
              "KSInvalidArgumentException: *** OMSample doesNotRecognizeSelector: -frobnicate");
}

TEST_F(KSObjectModelTest, PerformWithZeroOneTwoAndNineteenArguments) {
    auto s = KSMake<OMSummer>();
    // The KSRef vector keeps the numbers alive while args holds raw pointers to them; the values
    // run from 1 to 20.
    std::vector<KSRef<KSNumber>> nums;
    std::vector<KSObject*> args;
    for (int i = 1; i <= 20; ++i) {
        nums.push_back(KSNumber::numberWithInt(i));
        args.push_back(nums.back().get());
    }
    EXPECT_EQ(ks_cast<KSNumber>(s->perform(S("zero")))->intValue(), 0);
    // args[4] is 5, and args[4] plus args[5] is 5 + 6 = 11.
    EXPECT_EQ(ks_cast<KSNumber>(s->perform(S("one:"), args[4]))->intValue(), 5);
    EXPECT_EQ(ks_cast<KSNumber>(s->perform(S("two:and:"), args[4], args[5]))->intValue(), 11);
    KSSelector nineteen = S("a:b:c:d:e:f:g:h:i:j:k:l:m:n:o:p:q:r:s:");
    // The first 19 values, 1 through 19, sum to 190.
    EXPECT_EQ(ks_cast<KSNumber>(s->performWithObjects(nineteen, std::span(args.data(), 19)))->intValue(), 190);
    // Twenty objects exceed the dispatch limit, and that check happens before the argument count
    // is compared with the method.
    EXPECT_EQ(reasonOf([&] { s->performWithObjects(nineteen, std::span(args.data(), 20)); }),
              "KSInvalidArgumentException: *** -OMSummer a:b:c:d:e:f:g:h:i:j:k:l:m:n:o:p:q:r:s:: 20 arguments "
              "given, at most 19 can be sent");
    EXPECT_EQ(reasonOf([&] { s->perform(S("two:and:"), args[0]); }),
              "KSInvalidArgumentException: *** -OMSummer two:and:: 1 arguments given, the method takes 2");
    // The message form of perform is itself a method.
    EXPECT_EQ(ks_cast<KSNumber>(s->perform(S("perform:withObject:"), KSStr("one:").get(), args[8]))->intValue(), 9);
}

TEST_F(KSObjectModelTest, PerformConvertsScalarArgumentsAndResults) {
    auto s = KSMake<OMSummer>();
    // Numbers and numeric strings reach int parameters; the int result comes back as a number.
    KSRef<KSObject> r = s->perform(S("add:to:"), KSNumber::numberWithDouble(2.7).get(), KSStr("40").get());
    auto n = ks_cast<KSNumber>(r);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->typeCode(), 'i');
    EXPECT_EQ(n->intValue(), 42);
    // None is 0 for a scalar.
    EXPECT_EQ(ks_cast<KSNumber>(s->perform(S("add:to:"), nullptr, KSNumber::numberWithInt(3).get()))->intValue(), 3);
    // A void method answers none.
    auto sample = KSMake<OMSample>();
    // A void method's result is boxed as none, so the returned ref is false.
    EXPECT_FALSE(sample->perform(S("touch")));
    EXPECT_EQ(sample->touches_, 1);
    // bool results are 'c' numbers; std::string results are strings.
    sample->flag_ = true;
    auto flag = ks_cast<KSNumber>(sample->perform(S("flag")));
    EXPECT_EQ(flag->typeCode(), 'c');
    EXPECT_TRUE(flag->boolValue());
    EXPECT_EQ(ks_cast<KSString>(sample->perform(S("label")))->UTF8String(), "label:0");
    // An explicit 'l' result makes a long number.
    sample->long_ = -9;
    auto longNumber = ks_cast<KSNumber>(sample->perform(S("longValue")));
    EXPECT_EQ(longNumber->typeCode(), 'l');
    EXPECT_EQ(longNumber->longValue(), -9);
}

TEST_F(KSObjectModelTest, NoSuchMethodAndNotConvertibleAreDistinctFailures) {
    auto s = KSMake<OMSummer>();
    // The three failures are kept apart: an unknown selector, an object of the wrong class, and an
    // object that cannot become a scalar.
    std::string noMethod = reasonOf([&] { s->perform(S("concat:"), KSStr("a").get()); });
    std::string wrongClass = reasonOf([&] { s->perform(S("concat:with:"), KSStr("a").get(), KSNumber::numberWithInt(1).get()); });
    std::string notNumber = reasonOf([&] { s->perform(S("add:to:"), KSArray::array().get(), KSStr("1").get()); });
    EXPECT_EQ(noMethod, "KSInvalidArgumentException: *** OMSummer doesNotRecognizeSelector: -concat:");
    EXPECT_EQ(wrongClass, "KSInvalidArgumentException: *** Value of type '@' of class KSNumber is not a KSString");
    EXPECT_EQ(notNumber, "KSInvalidArgumentException: *** Value of type '@' cannot be converted to type 'i'");
    EXPECT_EQ(ks_cast<KSString>(s->perform(S("concat:with:"), KSStr("a").get(), KSStr("b").get()))->UTF8String(), "ab");
}

TEST_F(KSObjectModelTest, VariableArgumentMethodsTakeTheExtraObjects) {
    KSClass* cls = OMSummer::staticClass();
    KSRef<KSMethodSignature> sig = cls->methodSignatureForSelector(S("sumAll:"));
    ASSERT_TRUE(sig);
    // The 3 arguments are self, the selector and the first fixed object; extra objects are
    // accepted because the signature is variadic.
    EXPECT_EQ(sig->numberOfArguments(), 3u);
    EXPECT_TRUE(sig->isVariadic());
    auto a = KSNumber::numberWithInt(1), b = KSNumber::numberWithInt(2), c = KSNumber::numberWithInt(3);
    KSObject* const three[] = {a.get(), b.get(), c.get()};
    EXPECT_EQ(ks_cast<KSNumber>(cls->performWithObjects(S("sumAll:"), three))->intValue(), 6);
    EXPECT_EQ(ks_cast<KSNumber>(cls->perform(S("sumAll:"), a.get()))->intValue(), 1);
    // The fixed argument is still required, so sending none raises "takes 1 or more".
    EXPECT_NE(reasonOf([&] { cls->perform(S("sumAll:")); }).find("0 arguments given, the method takes 1 or more"),
              std::string::npos);
}

TEST_F(KSObjectModelTest, ForwardingAnswersMessagesWithoutMembers) {
    auto f = KSMake<OMForwarder>();
    EXPECT_TRUE(f->respondsToSelector(S("shout:")));
    EXPECT_FALSE(f->respondsToSelector(S("whisper:")));
    // No table entry exists, so perform must go through the signature and forwardInvocation path.
    EXPECT_EQ(f->methodForSelector(S("shout:")), nullptr);

    KSRef<KSObject> r = f->perform(S("shout:"), KSStr("hey").get());
    EXPECT_EQ(ks_cast<KSString>(r)->UTF8String(), "HEY");
    ASSERT_EQ(f->seen.size(), 1u);
    EXPECT_EQ(f->seen[0], "hey");

    // Through an invocation built from the forwarder's own signature.
    auto inv = KSInvocation::invocationWithMethodSignature(f->methodSignatureForSelector(S("shout:")).get());
    // The invocation is filled by hand: index 0 is the target, 1 the selector, and 2 the first
    // real argument.
    inv->setArgumentAtIndex(0, KSValue(f.get()));
    inv->setArgumentAtIndex(1, KSValue(S("shout:")));
    inv->setArgumentAtIndex(2, KSValue(KSStr("you")));
    inv->invoke();
    EXPECT_EQ(ks_cast<KSString>(inv->getReturnValue().toObject())->UTF8String(), "YOU");

    // Real methods still run directly; unknown ones still fail.
    EXPECT_EQ(ks_cast<KSString>(f->perform(S("className")))->UTF8String(), "OMForwarder");
    EXPECT_EQ(reasonOf([&] { f->perform(S("whisper:"), nullptr); }),
              "KSInvalidArgumentException: *** OMForwarder doesNotRecognizeSelector: -whisper:");
}

TEST_F(KSObjectModelTest, MethodsAddedLaterReachSubclasses) {
    // A builder over an existing class adds methods after registration. Here a plain function
    // taking self becomes an instance method, and an OMDerived object created afterwards inherits
    // it: 4 times 3 gives 12.
    KSClassBuilder<OMSample> category(OMSample::staticClass());
    category.method("omTripled", +[](const OMSample* self) { return self->int_ * 3; });
    auto d = KSMake<OMDerived>();
    d->int_ = 4;
    EXPECT_TRUE(d->respondsToSelector(S("omTripled")));
    EXPECT_EQ(ks_cast<KSNumber>(d->perform(S("omTripled")))->intValue(), 12);
    // Subclass overrides are not disturbed by the rebuild.
    EXPECT_EQ(OMDerived::staticClass()->instanceMethodForSelector(S("label"))->owner(), OMDerived::staticClass());
}

TEST_F(KSObjectModelTest, APropertyAnswersItsNameAndItsSetMessage) {
    KSClassBuilder<OMSample> category(OMSample::staticClass());
    // A property registers a getter under the name and a setter named "set" plus the name with its
    // first letter capitalised, so "omCount" gives "setOmCount:" and "OMTitle" gives
    // "setOMTitle:".
    category.property("omCount", &OMSample::intValue, &OMSample::setIntValue);
    category.property("OMTitle", &OMSample::title, &OMSample::setTitle);
    struct Row {
        const char* selector;
        const char* types;
    };
    const Row rows[] = {{"omCount", "i@:"}, {"setOmCount:", "v@:i"}, {"OMTitle", "@@:"}, {"setOMTitle:", "v@:@"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.selector);
        const KSMethod* m = OMSample::staticClass()->instanceMethodForSelector(S(row.selector));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->types(), row.types);
    }
    auto obj = KSMake<OMSample>();
    obj->perform(S("setOmCount:"), KSNumber::numberWithInt(7).get());
    EXPECT_EQ(ks_cast<KSNumber>(obj->perform(S("omCount")))->intValue(), 7);
}

TEST_F(KSObjectModelTest, ExplicitTypeStringsMustFitTheCppTypes) {
    KSClassBuilder<OMSample> category(OMSample::staticClass());
    // A float result cannot be declared as 'i', and an int field cannot be declared as 'L'; both
    // raise while registering.
    EXPECT_NE(reasonOf([&] { category.method("omBad", &OMSample::floatValue, "i@:"); }).find("does not fit"),
              std::string::npos);
    EXPECT_NE(reasonOf([&] { category.ivar("omBadIvar", &OMSample::int_, "L"); }).find("does not fit"),
              std::string::npos);
    // A rejected registration leaves no method behind.
    EXPECT_EQ(OMSample::staticClass()->instanceMethodForSelector(S("omBad")), nullptr);
}

TEST_F(KSObjectModelTest, MethodsCanBeCalledDirectly) {
    auto obj = KSMake<OMSample>();
    const KSMethod* setter = OMSample::staticClass()->instanceMethodForSelector(S("setIntValue:"));
    const KSMethod* getter = OMSample::staticClass()->instanceMethodForSelector(S("intValue"));
    KSValue arg(17);
    KSValue result;
    // invoke is the raw form: an argument array, its count and an out result, with no conversion.
    // A void method leaves the result void.
    setter->invoke(obj.get(), &arg, 1, result);
    EXPECT_TRUE(result.isVoid());
    getter->invoke(obj.get(), nullptr, 0, result);
    EXPECT_EQ(result.type(), 'i');
    EXPECT_EQ(result.as<int>(), 17);
    // The checked form converts and counts.
    const KSValue args[] = {KSValue(KSStr("23"))};
    // call checks the argument count and converts each argument, so the string "23" is stored as
    // 23 and an empty list raises.
    setter->call(obj.get(), args);
    EXPECT_EQ(obj->int_, 23);
    EXPECT_NE(reasonOf([&] { setter->call(obj.get(), {}); }).find("0 arguments given, the method takes 1"),
              std::string::npos);
}

// The shortcuts for object results and variables must answer what the general forms answer,
// with the same ownership, and must not exist where those convert (text, class objects,
// scalars) or where a method needs arguments.
TEST_F(KSObjectModelTest, ObjectValuesHaveADirectGetterOnlyWhereNothingIsConverted) {
    auto obj = KSMake<OMSample>();
    obj->title_ = KSStr("T");
    auto borrowed = KSMake<OMSample>();
    obj->borrowed_ = borrowed.get();
    KSClass* cls = OMSample::staticClass();
    struct Case {
        const char* name;
        bool isMethod;
        KSObject* expected;
    };
    for (const Case& c : {Case{"title", true, obj->title_.get()}, Case{"borrowedObject", true, borrowed.get()},
                          Case{"title", false, obj->title_.get()}, Case{"borrowed", false, borrowed.get()}}) {
        SCOPED_TRACE(std::string(c.name) + (c.isMethod ? " method" : " ivar"));
        // The retain count is sampled before the inner scope. Both direct and general are released
        // at its end, so the count must return to this value.
        const auto before = c.expected->retainCount();
        {
            KSRef<KSObject> direct;
            KSValue general;
            if (c.isMethod) {
                const KSMethod* m = cls->instanceMethodForSelector(S(c.name));
                ASSERT_NE(m->objectGetter(), nullptr);
                // The direct getter and the general path must answer the same object.
                direct = m->objectGetter()(*m, obj.get());
                m->invoke(obj.get(), nullptr, 0, general);
            } else {
                const KSIvar* iv = cls->instanceVariable(c.name);
                ASSERT_NE(iv->objectGetter(), nullptr);
                direct = iv->objectGetter()(*iv, obj.get());
                iv->getUnchecked(obj.get(), general);
            }
            EXPECT_EQ(direct.get(), c.expected);
            EXPECT_EQ(general.object(), direct.get());
        }
        EXPECT_EQ(c.expected->retainCount(), before);
    }
    // None of these may have a direct getter: label converts a std::string, kind answers a class,
    // intValue and cString are not plain objects, and setTitle: and touch are not argument-free
    // object getters.
    for (const char* selector : {"label", "kind", "intValue", "setTitle:", "touch", "cString"}) {
        SCOPED_TRACE(selector);
        EXPECT_EQ(cls->instanceMethodForSelector(S(selector))->objectGetter(), nullptr);
    }
    // Ivars that convert on read (a std::string, a class, scalars, a C string and a raw pointer)
    // also have no direct getter.
    for (const char* ivar : {"name", "kind", "int", "cstring", "pointer"}) {
        SCOPED_TRACE(ivar);
        EXPECT_EQ(cls->instanceVariable(ivar)->objectGetter(), nullptr);
    }
}

}  // namespace
