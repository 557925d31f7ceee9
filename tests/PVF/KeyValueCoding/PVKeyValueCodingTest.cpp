/*
 * Checks the key-value coding layer: for a class and key it finds a get or set binding (a method,
 * a registered variable, or a plain fallback), caches it per class until flushed, converts values
 * on their way into and out of scalar variables, and treats PVNull and none apart. Objects that
 * answer valueForKey:, takeValue:forKey: or the bulk messages themselves, controllers with C++
 * overrides, and objects that forward unknown messages are each reached through their own route.
 * The sample classes register methods and variables under chosen names with KSClassBuilder so each
 * lookup rule has a target, and every test starts with all cached bindings flushed.
 */
#include "PVF/KeyValueCoding/PVKeyValueCoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <vector>
#include <functional>
#include <regex>
#include <string>

#include "PVF/Component/PVComponentController.h"
#include "foundation/KSInvocation.h"

namespace {

// A class whose reflective side exercises every lookup rule.
class KVCSample : public KSObject {
    KS_DECLARE_CLASS(KVCSample, KSObject)
public:
    KVCSample() = default;

    // method and variable of the same name: the method wins
    KSRef<KSString> name() const {
        // Counting calls lets the test prove the method, not the variable of the same name,
        // produced the value.
        ++nameCalls;
        return KSStr("from method");
    }
    // Registered as variable "name" with different text, so the test can tell which source
    // answered.
    KSRef<KSString> name_ = KSStr("from ivar");
    // a method "count" that takes an argument hides the variable "count"
    int countWith(int x) const { return x; }
    int count_ = 7;
    // a setter that does not fit hides the variable "width"
    void setWidthTwice(int a, int b) { width_ = a + b; }
    int width_ = 5;
    // setter method preferred over the variable for writing
    void setTitle(KSRef<KSString> t) {
        ++setTitleCalls;
        title_ = std::move(t);
    }
    KSRef<KSString> title_;
    // unsupported result type
    KSClass* klass() const { return staticClass(); }

    // One variable per scalar type for the conversion table; l32 and ul32 are registered with
    // explicit type codes "l" and "L".
    signed char c8 = 0;
    unsigned char uc8 = 0;
    short s16 = 0;
    unsigned short us16 = 0;
    int i32 = 0;
    unsigned u32 = 0;
    KSLong l32 = 0;
    KSULong ul32 = 0;
    float f32 = 0;
    double f64 = 0;
    KSRef<KSObject> obj;
    int a = 0;
    // Starts at 11; FlushWorksBindingsOutAgain later adds a "late" method returning 12.
    int late = 11;
    int scaled_ = 0;
    // Reading and writing both alter the value, so the test sees both methods used: writing 4
    // stores 5, reading then gives 5 * 10 = 50.
    int scaled() const { return scaled_ * 10; }
    void setScaled(int v) { scaled_ = v + 1; }

    // Mutable because the const name() increments it.
    mutable int nameCalls = 0;
    int setTitleCalls = 0;

    static void registerClass(KSClassBuilder<KVCSample>& c) {
        c.method("name", &KVCSample::name);
        c.ivar("name", &KVCSample::name_);
        c.method("count", &KVCSample::countWith);
        c.ivar("count", &KVCSample::count_);
        c.method("setWidth:", &KVCSample::setWidthTwice);
        c.ivar("width", &KVCSample::width_);
        c.method("setTitle:", &KVCSample::setTitle);
        c.ivar("title", &KVCSample::title_);
        c.method("klass", &KVCSample::klass);
        c.ivar("c8", &KVCSample::c8);
        c.ivar("uc8", &KVCSample::uc8);
        c.ivar("s16", &KVCSample::s16);
        c.ivar("us16", &KVCSample::us16);
        c.ivar("i32", &KVCSample::i32);
        c.ivar("u32", &KVCSample::u32);
        c.ivar("l32", &KVCSample::l32, "l");
        c.ivar("ul32", &KVCSample::ul32, "L");
        c.ivar("f32", &KVCSample::f32);
        c.ivar("f64", &KVCSample::f64);
        c.ivar("obj", &KVCSample::obj);
        c.ivar("a", &KVCSample::a);
        c.ivar("late", &KVCSample::late);
        c.method("scaled", &KVCSample::scaled);
        c.method("setScaled:", &KVCSample::setScaled);
    }
};
KS_DEFINE_CLASS(KVCSample)

class KVCSubSample : public KVCSample {
    KS_DECLARE_CLASS(KVCSubSample, KVCSample)
public:
    KVCSubSample() = default;
};
KS_DEFINE_CLASS(KVCSubSample)

// Answers the single-key forms itself, as controllers do.
class KVCOwnSingleKey : public KSObject {
    KS_DECLARE_CLASS(KVCOwnSingleKey, KSObject)
public:
    KVCOwnSingleKey() = default;
    // Because the class registers these as messages, the lookup asks it directly and the "own:"
    // prefix shows up in the result.
    KSRef<KSObject> valueForKey(const KSString* key) { return KSStr("own:" + key->UTF8String()); }
    void takeValueForKey(KSObject* value, const KSString* key) {
        lastKey = key->UTF8String();
        lastValue = KSRetain(value);
    }
    std::string lastKey;
    KSRef<KSObject> lastValue;
    static void registerClass(KSClassBuilder<KVCOwnSingleKey>& c) {
        c.method("valueForKey:", &KVCOwnSingleKey::valueForKey);
        c.method("takeValue:forKey:", &KVCOwnSingleKey::takeValueForKey);
    }
};
KS_DEFINE_CLASS(KVCOwnSingleKey)

KSRef<KSArray> keys(std::initializer_list<const char*> names) {
    // Builds the array of key strings passed to the bulk reads.
    auto a = KSMutableArray::array();
    for (const char* n : names) a->addObject(KSStr(n));
    return a;
}

KSRef<KSDictionary> dict(std::initializer_list<std::pair<const char*, KSRef<KSObject>>> pairs) {
    auto d = KSMutableDictionary::dictionary();
    for (auto& [k, v] : pairs) d->setObjectForKey(v, KSStr(k).get());
    return d;
}

// Renders any object through its description, or "(none)" for a null pointer.
std::string text(const KSObject* o) { return o ? o->description()->UTF8String() : "(none)"; }

// A controller that overrides the single-key members in C++ only, and one that also registers
// messages of its own for them.
class KVCMemberController : public PVComponentController {
    KS_DECLARE_CLASS(KVCMemberController, PVComponentController)
public:
    KVCMemberController() = default;
    // These overrides are C++ only; the test shows they are used when no message is registered.
    KSRef<KSObject> valueForKey(const KSString* key) override { return KSStr("member:" + key->UTF8String()); }
    void takeValueForKey(KSObject* value, const KSString* key) override {
        last = "member:" + key->UTF8String() + "=" + text(value);
    }
    std::string last;
};
KS_DEFINE_CLASS(KVCMemberController)

class KVCMessageController : public KVCMemberController {
    KS_DECLARE_CLASS(KVCMessageController, KVCMemberController)
public:
    KVCMessageController() = default;
    static void registerClass(KSClassBuilder<KVCMessageController>& c) {
        // Registered messages win over the inherited C++ overrides, so results carry "message:"
        // rather than "member:".
        c.method("valueForKey:", +[](KVCMessageController*, KSString* key) {
            return KSRef<KSObject>(KSStr("message:" + key->UTF8String()));
        });
        c.method("takeValue:forKey:", +[](KVCMessageController* self, KSObject* value, KSString* key) {
            self->last = "message:" + key->UTF8String() + "=" + text(value);
        });
    }
};
KS_DEFINE_CLASS(KVCMessageController)

// Controllers on the default single-key members: one reached through its variables, one that
// answers the bulk messages itself.
class KVCPlainController : public PVComponentController {
    KS_DECLARE_CLASS(KVCPlainController, PVComponentController)
public:
    KVCPlainController() = default;
    KSRef<KSObject> label_;
    // The controller's default single-key members reach this variable under the key "label".
    static void registerClass(KSClassBuilder<KVCPlainController>& c) { c.ivar("label", &KVCPlainController::label_); }
};
KS_DEFINE_CLASS(KVCPlainController)

class KVCBulkController : public PVComponentController {
    KS_DECLARE_CLASS(KVCBulkController, PVComponentController)
public:
    KVCBulkController() = default;
    std::string last;
    static void registerClass(KSClassBuilder<KVCBulkController>& c) {
        // Answers every request with "bulk" under the first key only; the single-key tests ask for
        // one key at a time.
        c.method("valuesForKeys:", +[](KVCBulkController*, KSArray* keys) {
            auto d = KSMutableDictionary::dictionary();
            d->setObjectForKey(KSStr("bulk"), keys->objectAtIndex(0));
            return KSRef<KSDictionary>(d);
        });
        c.method("takeValuesFromDictionary:", +[](KVCBulkController* self, KSDictionary* values) {
            // Keeps only the last pair seen and always reports success.
            values->forEach([&](KSObject* k, KSObject* v) { self->last = text(k) + "=" + text(v); });
            return true;
        });
    }
};
KS_DEFINE_CLASS(KVCBulkController)

// Answers messages it has no methods for, as scripted objects do: per object, a table of
// getters and setters ("title" / "setTitle:") over its own storage. With `singleKey` it also
// answers valueForKey: / takeValue:forKey: that way. It has one registered variable, "count".
class KVCForwarder : public KSObject {
    KS_DECLARE_CLASS(KVCForwarder, KSObject)
public:
    KVCForwarder() = default;
    std::set<std::string> properties;
    bool singleKey = false;
    std::map<std::string, KSRef<KSObject>> storage;
    std::vector<std::string> received;
    int count_ = 4;

    // The answer depends on this object's own property set, so two objects of one class may answer
    // different selectors.
    bool respondsToSelector(KSSelector sel) const override {
        return answers(KSStringFromSelector(sel)) || KSObject::respondsToSelector(sel);
    }
    // Getters take no argument and return an object, setters take one object and return nothing,
    // and takeValue:forKey: takes two; valueForKey: has one colon but returns an object, so it is
    // checked before the colon count decides.
    KSRef<KSMethodSignature> methodSignatureForSelector(KSSelector sel) const override {
        std::string name = KSStringFromSelector(sel);
        if (!answers(name)) return KSObject::methodSignatureForSelector(sel);
        size_t colons = std::count(name.begin(), name.end(), ':');
        if (name == "valueForKey:") return KSMethodSignature::signatureWithTypes("@@:@");
        return KSMethodSignature::signatureWithTypes(colons == 0 ? "@@:" : colons == 1 ? "v@:@" : "v@:@@");
    }
    // Arguments start at index 2, after the receiver and the selector; keys are turned into
    // storage names through their description.
    void forwardInvocation(KSInvocation* invocation) override {
        std::string name = KSStringFromSelector(invocation->selector());
        received.push_back(name);
        auto object = [&](size_t i) { return invocation->getArgumentAtIndex(i).toObject(); };
        if (name == "valueForKey:") {
            invocation->setReturnValue(KSValue(storage[text(object(2).get())]));
        } else if (name == "takeValue:forKey:") {
            storage[text(object(3).get())] = object(2);
        } else if (name.ends_with(":")) {
            // For "setTitle:" (9 characters) this takes 5 characters from index 3, "Title", and
            // lower-casing the first gives "title".
            std::string key = name.substr(3, name.size() - 4);
            key[0] = static_cast<char>(std::tolower(key[0]));
            storage[key] = object(2);
        } else {
            // A getter reads storage by the selector name; map operator[] adds an empty entry for
            // an unknown name, which reads as none.
            invocation->setReturnValue(KSValue(storage[name]));
        }
    }
    static void registerClass(KSClassBuilder<KVCForwarder>& c) { c.ivar("count", &KVCForwarder::count_); }

private:
    // With singleKey only the two single-key forms are answered; otherwise a property "title"
    // answers "title" and "setTitle:", the setter name capitalising the first letter.
    bool answers(const std::string& name) const {
        if (singleKey) return name == "valueForKey:" || name == "takeValue:forKey:";
        for (const std::string& p : properties) {
            std::string setter = "set" + p + ":";
            setter[3] = static_cast<char>(std::toupper(setter[3]));
            if (name == p || name == setter) return true;
        }
        return false;
    }
};
KS_DEFINE_CLASS(KVCForwarder)

class KeyValueCodingTest : public ::testing::Test {
protected:
    // Touches the binding class once before any test runs so its class object exists first.
    static void SetUpTestSuite() { _PVGetBinding::staticClass(); }
    // Each test begins with empty binding caches, so the cached counts it checks start at zero.
    void SetUp() override { PVFlushAllKeyBindings(); }
};

TEST_F(KeyValueCodingTest, MethodIsPreferredOverVariable) {
    auto s = KSMake<KVCSample>();
    KSRef<KSObject> v = PVValueForKey(s.get(), KSStr("name").get());
    EXPECT_EQ(text(v.get()), "from method");
    EXPECT_EQ(s->nameCalls, 1);
}

TEST_F(KeyValueCodingTest, MethodThatDoesNotFitHidesTheVariable) {
    auto s = KSMake<KVCSample>();
    // The unfit method leaves nothing: the single read gives none, the bulk read omits the key,
    // and no binding is returned.
    EXPECT_EQ(PVValueForKey(s.get(), KSStr("count").get()), nullptr);
    EXPECT_EQ(PVObjectValuesForKeys(s.get(), keys({"count"}).get())->count(), 0u);
    EXPECT_EQ(PVGetBindingForKey(KVCSample::staticClass(), KSStr("count").get()), nullptr);
    // and "no binding" is not cached
    EXPECT_EQ(PVCachedKeyBindingCount(KVCSample::staticClass()), 0u);

    // the same for a setter that does not fit: the variable "width" is not written
    EXPECT_FALSE(PVObjectTakeValuesFromDictionary(s.get(), dict({{"width", KSNumber::numberWithInt(9)}}).get()));
    EXPECT_EQ(s->width_, 5);
    // an unsupported result type gives no binding either
    EXPECT_EQ(PVGetBindingForKey(KVCSample::staticClass(), KSStr("klass").get()), nullptr);
}

// A method gives a selector binding, a variable an ivar binding, and an unknown key a plain
// binding of the base class. The count of 6 is "name", "i32" and "nothing" for reading plus
// "title", "i32" and "nothing" for writing, so get and set bindings share one per-class cache.
TEST_F(KeyValueCodingTest, BindingKinds) {
    KSClass* cls = KVCSample::staticClass();
    EXPECT_TRUE(ks_cast<_PVSelectorGetBinding>(PVGetBindingForKey(cls, KSStr("name").get())));
    EXPECT_TRUE(ks_cast<_PVIvarGetBinding>(PVGetBindingForKey(cls, KSStr("i32").get())));
    KSRef<_PVGetBinding> plain = PVGetBindingForKey(cls, KSStr("nothing").get());
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->isMemberOfClass(_PVGetBinding::staticClass()));
    EXPECT_TRUE(ks_cast<_PVSelectorSetBinding>(PVSetBindingForKey(cls, KSStr("title").get())));
    EXPECT_TRUE(ks_cast<_PVIvarSetBinding>(PVSetBindingForKey(cls, KSStr("i32").get())));
    KSRef<_PVSetBinding> plainSet = PVSetBindingForKey(cls, KSStr("nothing").get());
    ASSERT_TRUE(plainSet);
    EXPECT_TRUE(plainSet->isMemberOfClass(_PVSetBinding::staticClass()));
    // A plain set binding writes nothing and reports failure.
    EXPECT_FALSE(plainSet->putValueInObject(KSStr("x").get(), KSMake<KVCSample>().get()));
    // plain bindings are cached like the others
    EXPECT_EQ(PVCachedKeyBindingCount(cls), 6u);
}

// The failing key "zz" does not stop the other write in either dictionary order; the result is
// false if any key failed and true only when all succeeded.
TEST_F(KeyValueCodingTest, TakeValuesAttemptsEveryKeyAndReportsFailure) {
    auto s = KSMake<KVCSample>();
    EXPECT_FALSE(PVObjectTakeValuesFromDictionary(
        s.get(), dict({{"a", KSNumber::numberWithInt(1)}, {"zz", KSNumber::numberWithInt(2)}}).get()));
    EXPECT_EQ(s->a, 1);
    EXPECT_FALSE(PVObjectTakeValuesFromDictionary(
        s.get(), dict({{"zz", KSNumber::numberWithInt(2)}, {"a", KSNumber::numberWithInt(3)}}).get()));
    EXPECT_EQ(s->a, 3);
    EXPECT_TRUE(PVObjectTakeValuesFromDictionary(s.get(), dict({{"a", KSNumber::numberWithInt(4)}}).get()));
}

TEST_F(KeyValueCodingTest, SetterMethodIsPreferredOverVariable) {
    auto s = KSMake<KVCSample>();
    PVTakeValueForKey(s.get(), KSStr("Hi").get(), KSStr("title").get());
    EXPECT_EQ(s->setTitleCalls, 1);
    EXPECT_EQ(text(s->title_.get()), "Hi");
    // methods both ways: written through setScaled:, read through scaled
    PVTakeValueForKey(s.get(), KSStr("4").get(), KSStr("scaled").get());
    EXPECT_EQ(s->scaled_, 5);
    EXPECT_EQ(text(PVValueForKey(s.get(), KSStr("scaled").get()).get()), "50");
}

// Assigning a value to a scalar property and reading it back.
struct ScalarCase {
    const char* key;
    KSRef<KSObject> value;
    double expected;
    char readCode;  // the code of the number read back
};

// Strings are read by their leading number: "3.9" into an int gives 3, "abc" gives 0, and "
// -17xyz" skips the spaces and gives -17. A double number is truncated (8.7 gives 8), and PVNull
// or none store 0.
TEST_F(KeyValueCodingTest, ScalarConversionTable) {
    const auto null = KSRef<KSObject>::retain(PVNull::null());
    // Narrow types wrap: 300 into a signed char is 300 - 256 = 44, 200 is 200 - 256 = -56, 70000
    // into 16 bits is 70000 - 65536 = 4464, 40000 signed is -25536, and "-1" into unsigned is
    // 4294967295. A string stored into f64 keeps only float precision (3.9f), while a double
    // number keeps 3.9.
    const ScalarCase cases[] = {
        {"i32", KSStr("42"), 42, 'i'},
        {"i32", KSStr("3.9"), 3, 'i'},
        {"i32", KSStr("abc"), 0, 'i'},
        {"i32", KSStr("  -17xyz"), -17, 'i'},
        {"i32", KSNumber::numberWithDouble(8.7), 8, 'i'},
        {"i32", null, 0, 'i'},
        {"i32", nullptr, 0, 'i'},
        {"c8", KSStr("300"), 44, 'c'},
        {"c8", KSStr("200"), -56, 'c'},
        {"c8", KSNumber::numberWithInt(300), 44, 'c'},
        {"uc8", KSStr("300"), 44, 'C'},
        {"uc8", KSStr("200"), 200, 'C'},
        {"s16", KSStr("70000"), 4464, 's'},
        {"s16", KSStr("40000"), -25536, 's'},
        {"us16", KSStr("70000"), 4464, 'S'},
        {"u32", KSStr("-1"), 4294967295.0, 'I'},
        {"l32", KSStr("42"), 42, 'l'},
        {"ul32", KSStr("7"), 7, 'L'},
        {"f32", KSStr("3.9"), 3.9f, 'f'},
        {"f32", null, 0, 'f'},
        {"f64", KSStr("3.9"), static_cast<double>(3.9f), 'd'},
        {"f64", KSNumber::numberWithDouble(3.9), 3.9, 'd'},
        {"f64", null, 0, 'd'},
    };
    for (const ScalarCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " <- " + text(c.value.get()));
        auto s = KSMake<KVCSample>();
        // Presetting 99 makes a read of 0 prove that a null or none write actually stored zero.
        s->i32 = s->c8 = s->uc8 = s->s16 = s->us16 = 99;
        s->f32 = s->f64 = 99;
        auto d = KSMutableDictionary::dictionary();
        d->setObjectForKey(c.value ? c.value : KSRef<KSObject>::retain(PVNull::null()), KSStr(c.key).get());
        // A case with no value is written as none through the single-key form instead of the bulk
        // write.
        if (c.value)
            EXPECT_TRUE(PVObjectTakeValuesFromDictionary(s.get(), d.get()));
        else
            PVTakeValueForKey(s.get(), nullptr, KSStr(c.key).get());
        // Scalars read back as numbers whose type code follows the variable's type.
        KSRef<KSObject> read = PVValueForKey(s.get(), KSStr(c.key).get());
        auto* n = ks_cast<KSNumber>(read.get());
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->typeCode(), c.readCode);
        EXPECT_DOUBLE_EQ(n->doubleValue(), c.expected);
    }
}

// Writing PVNull into an object property stores none, not the null object.
TEST_F(KeyValueCodingTest, NullAndNoneForObjectProperties) {
    auto s = KSMake<KVCSample>();
    s->obj = KSStr("old");
    EXPECT_TRUE(PVObjectTakeValuesFromDictionary(s.get(), dict({{"obj", KSRef<KSObject>::retain(PVNull::null())}}).get()));
    EXPECT_EQ(s->obj, nullptr);
    // a property holding none: the single-key read gives none, the bulk read omits the key
    EXPECT_EQ(PVValueForKey(s.get(), KSStr("obj").get()), nullptr);
    // The bulk read drops both the key holding none and the unknown key "nothing", leaving only
    // "i32".
    KSRef<KSDictionary> values = PVObjectValuesForKeys(s.get(), keys({"obj", "i32", "nothing"}).get());
    EXPECT_EQ(values->count(), 1u);
    EXPECT_NE(values->objectForKey("i32"), nullptr);
    // an object is stored and read as it is
    auto payload = KSStr("payload");
    PVTakeValueForKey(s.get(), payload.get(), KSStr("obj").get());
    // Object values are stored and read back as the same pointer.
    EXPECT_EQ(s->obj.get(), payload.get());
    EXPECT_EQ(PVValueForKey(s.get(), KSStr("obj").get()).get(), payload.get());
}

TEST_F(KeyValueCodingTest, ValueThatDoesNotAnswerTheAccessorRaises) {
    auto s = KSMake<KVCSample>();
    // Writing an object into an int variable sends it intValue; a KVCSubSample has no such method,
    // so the write raises.
    auto d = dict({{"i32", KSMake<KVCSubSample>()}});
    try {
        PVObjectTakeValuesFromDictionary(s.get(), d.get());
        FAIL() << "no exception";
    } catch (const KSException& e) {
        EXPECT_TRUE(e.hasName(KSInvalidArgumentException));
        EXPECT_EQ(e.reason()->UTF8String(), "*** KVCSubSample doesNotRecognizeSelector: -intValue");
    }
}

// Each class caches its own binding for "late", so reading through the sample and its subclass
// leaves one entry in each.
TEST_F(KeyValueCodingTest, FlushWorksBindingsOutAgain) {
    KSClass* cls = KVCSample::staticClass();
    KSClass* sub = KVCSubSample::staticClass();
    auto s = KSMake<KVCSample>();
    auto t = KSMake<KVCSubSample>();
    EXPECT_EQ(text(PVValueForKey(s.get(), KSStr("late").get()).get()), "11");
    EXPECT_EQ(text(PVValueForKey(t.get(), KSStr("late").get()).get()), "11");
    EXPECT_EQ(PVCachedKeyBindingCount(cls), 1u);
    EXPECT_EQ(PVCachedKeyBindingCount(sub), 1u);

    // a method added later is found only once the cached variable binding is forgotten
    static bool added = false;
    // The added method stays on the class for the rest of the process, so the guard adds it only
    // once even if this test runs again.
    if (!added) {
        KSClassBuilder<KVCSample>(cls).method("late", +[](KVCSample*) { return 12; });
        added = true;
    }
    EXPECT_EQ(text(PVValueForKey(s.get(), KSStr("late").get()).get()), "11");
    // The instance form clears only the receiver's class: the subclass keeps its cached variable
    // binding and still reads 11.
    s->perform(KSSelectorFromString("flushKeyBindings"));  // -flushKeyBindings: this class only
    EXPECT_EQ(PVCachedKeyBindingCount(cls), 0u);
    EXPECT_EQ(PVCachedKeyBindingCount(sub), 1u);
    EXPECT_EQ(text(PVValueForKey(s.get(), KSStr("late").get()).get()), "12");
    EXPECT_EQ(text(PVValueForKey(t.get(), KSStr("late").get()).get()), "11");

    // The class-side form on the root class clears every class's cache, so the subclass finds the
    // new method too.
    KSObject::staticClass()->perform(KSSelectorFromString("flushKeyBindings"));  // +flushKeyBindings
    EXPECT_EQ(PVCachedKeyBindingCount(sub), 0u);
    EXPECT_EQ(text(PVValueForKey(t.get(), KSStr("late").get()).get()), "12");
}

TEST_F(KeyValueCodingTest, DictionariesAnswerTheBulkOperations) {
    KSRef<KSDictionary> fixed = KSDictionary::dictionaryWithPairs({{KSStr("a"), KSStr("1")}, {KSStr("b"), KSStr("2")}});
    // A dictionary answers the bulk read with only the keys it has; "zz" is left out.
    KSRef<KSDictionary> answer = PVValuesForKeys(fixed.get(), keys({"a", "zz"}).get());
    EXPECT_EQ(answer->count(), 1u);
    EXPECT_EQ(text(answer->objectForKey("a")), "1");
    // An immutable dictionary refuses the bulk write, reports failure and stays unchanged.
    EXPECT_FALSE(PVTakeValuesFromDictionary(fixed.get(), dict({{"c", KSStr("3")}}).get()));
    EXPECT_EQ(fixed->count(), 2u);

    auto open = KSMutableDictionary::dictionary();
    open->setObjectForKey(KSStr("old"), "a");
    EXPECT_TRUE(PVTakeValuesFromDictionary(
        open.get(), dict({{"a", KSStr("new")}, {"n", KSRef<KSObject>::retain(PVNull::null())}}).get()));
    EXPECT_EQ(text(open->objectForKey("a")), "new");
    EXPECT_EQ(open->objectForKey("n"), PVNull::null());
    // the same through the object model
    KSRef<KSObject> viaMessage = fixed->perform(KSSelectorFromString("valuesForKeys:"), keys({"b"}).get());
    EXPECT_EQ(text(ks_cast<KSDictionary>(viaMessage)->objectForKey("b")), "2");
    // one key: a null entry reads as none
    EXPECT_EQ(PVValueForKey(open.get(), KSStr("n").get()), nullptr);
    EXPECT_EQ(text(PVValueForKey(open.get(), KSStr("a").get()).get()), "new");
    // writing one key into a dictionary: none becomes the null object
    PVTakeValueForKey(open.get(), nullptr, KSStr("m").get());
    EXPECT_EQ(open->objectForKey("m"), PVNull::null());
}

TEST_F(KeyValueCodingTest, BulkOperationsAreMessagesOfEveryObject) {
    auto s = KSMake<KVCSample>();
    s->i32 = 3;
    // The bulk operations work as messages on any object; the write's boolean result comes back as
    // a KSNumber.
    KSRef<KSObject> answer = s->perform(KSSelectorFromString("valuesForKeys:"), keys({"i32"}).get());
    EXPECT_EQ(text(ks_cast<KSDictionary>(answer)->objectForKey("i32")), "3");
    KSRef<KSObject> ok =
        s->perform(KSSelectorFromString("takeValuesFromDictionary:"), dict({{"i32", KSStr("8")}}).get());
    EXPECT_TRUE(ks_cast<KSNumber>(ok)->boolValue());
    EXPECT_EQ(s->i32, 8);
}

TEST_F(KeyValueCodingTest, ObjectsWithTheirOwnSingleKeyFormsAreAskedDirectly) {
    auto o = KSMake<KVCOwnSingleKey>();
    // PVValueForKey and PVTakeValueForKey go straight to the object's own single-key methods.
    EXPECT_EQ(text(PVValueForKey(o.get(), KSStr("x").get()).get()), "own:x");
    PVTakeValueForKey(o.get(), KSStr("v").get(), KSStr("y").get());
    EXPECT_EQ(o->lastKey, "y");
    EXPECT_EQ(text(o->lastValue.get()), "v");
}

TEST_F(KeyValueCodingTest, ControllersAreAskedThroughTheirOverridesAndMessages) {
    KSRef<KVCMemberController> member = KSMake<KVCMemberController>();
    KSRef<KVCMemberController> message = KSMake<KVCMessageController>();
    struct Row {
        KVCMemberController* controller;
        const char* kind;
    };
    // Both rows are held as KVCMemberController pointers, so the message row shows the registered
    // messages winning even through the base type; the second pass checks the route cached by the
    // first.
    for (const Row& row : {Row{member.get(), "member"}, Row{message.get(), "message"}}) {
        for (int pass = 0; pass < 2; ++pass) {  // the second pass uses what the first worked out
            EXPECT_EQ(text(PVValueForKey(row.controller, KSStr("x").get()).get()), std::string(row.kind) + ":x");
            PVTakeValueForKey(row.controller, KSStr("v").get(), KSStr("y").get());
            EXPECT_EQ(row.controller->last, std::string(row.kind) + ":y=v");
        }
    }
}

TEST_F(KeyValueCodingTest, ControllerDefaultsUseVariablesOrTheirOwnBulkMessages) {
    auto plain = KSMake<KVCPlainController>();
    auto bulk = KSMake<KVCBulkController>();
    for (int pass = 0; pass < 2; ++pass) {  // the second pass uses what the first worked out
        // Single-key access on the plain controller goes through its variable: writing none clears
        // it, and an unknown key reads as none.
        PVTakeValueForKey(plain.get(), KSStr("a").get(), KSStr("label").get());
        EXPECT_EQ(text(PVValueForKey(plain.get(), KSStr("label").get()).get()), "a");
        PVTakeValueForKey(plain.get(), nullptr, KSStr("label").get());
        EXPECT_EQ(PVValueForKey(plain.get(), KSStr("label").get()), nullptr);
        EXPECT_EQ(PVValueForKey(plain.get(), KSStr("missing").get()), nullptr);
        // On the bulk controller, single-key reads and writes travel through its valuesForKeys:
        // and takeValuesFromDictionary: messages.
        EXPECT_EQ(text(PVValueForKey(bulk.get(), KSStr("k").get()).get()), "bulk");
        PVTakeValueForKey(bulk.get(), KSStr("v").get(), KSStr("k").get());
        EXPECT_EQ(bulk->last, "k=v");
    }
}

// Whether an object answers a key is asked of the object when its class answers messages
// without methods: two objects of one class may answer different keys, and the answer may
// change. Reads and writes, single-key and bulk, all take the same route.
TEST_F(KeyValueCodingTest, ForwardingObjectsAnswerKeysTheyHaveNoMethodsFor) {
    // A script names the messages it answers, so they exist as selectors before any read.
    KSSelectorFromString("title");
    // Two objects of one class: only "titled" answers title and setTitle:.
    KSSelectorFromString("setTitle:");
    auto titled = KSMake<KVCForwarder>();
    titled->properties = {"title"};
    auto plain = KSMake<KVCForwarder>();
    for (int pass = 0; pass < 2; ++pass) {  // the second pass uses what the first worked out
        SCOPED_TRACE(pass);
        PVTakeValueForKey(titled.get(), KSStr("T").get(), KSStr("title").get());
        EXPECT_EQ(text(titled->storage["title"].get()), "T");
        EXPECT_EQ(text(PVValueForKey(titled.get(), KSStr("title").get()).get()), "T");
        EXPECT_EQ(text(PVValuesForKeys(titled.get(), keys({"title"}).get())->objectForKey("title")), "T");
        EXPECT_TRUE(PVTakeValuesFromDictionary(titled.get(), dict({{"title", KSStr("U")}}).get()));
        EXPECT_EQ(text(PVValueForKey(titled.get(), KSStr("title").get()).get()), "U");
        // none is handed to a forwarded setter as none
        PVTakeValueForKey(titled.get(), nullptr, KSStr("title").get());
        // The forwarded setter receives none itself, not PVNull.
        EXPECT_EQ(titled->storage["title"], nullptr);
        // the registered variable still answers; an unknown key reads as none, writes fail
        EXPECT_EQ(text(PVValueForKey(titled.get(), KSStr("count").get()).get()), "4");
        // An object that does not answer the key reads none and fails to write, and nothing is
        // forwarded to it, so received stays empty.
        EXPECT_EQ(PVValueForKey(plain.get(), KSStr("title").get()), nullptr);
        EXPECT_FALSE(PVTakeValuesFromDictionary(plain.get(), dict({{"title", KSStr("V")}}).get()));
        EXPECT_TRUE(plain->received.empty());
    }
    // an object that starts answering a key is read through it from then on
    plain->properties = {"title"};
    // Even after both passes the decision was not fixed for the class, so once plain answers title
    // its value is read through forwarding.
    plain->storage["title"] = KSStr("late");
    EXPECT_EQ(text(PVValueForKey(plain.get(), KSStr("title").get()).get()), "late");
}

TEST_F(KeyValueCodingTest, ForwardedSingleKeyFormsAreSent) {
    auto o = KSMake<KVCForwarder>();
    o->singleKey = true;
    // With singleKey the write and the read are sent as the two single-key messages, in that
    // order, and storage is keyed by the key's text.
    PVTakeValueForKey(o.get(), KSStr("v").get(), KSStr("anything").get());
    EXPECT_EQ(text(PVValueForKey(o.get(), KSStr("anything").get()).get()), "v");
    EXPECT_EQ(o->received, (std::vector<std::string>{"takeValue:forKey:", "valueForKey:"}));
}

TEST_F(KeyValueCodingTest, NilKeyMessages) {
    auto s = KSMake<KVCSample>();
    // Each reason names the class, then the object's address in hex inside parentheses.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { PVValueForKeyDefault(s.get(), nullptr); }, R"(KVCSample \(0x[0-9a-f]+\) nil key in valueForKey:)"},
        {[&] { PVTakeValueForKeyDefault(s.get(), KSStr("v").get(), nullptr); },
         R"(KVCSample \(0x[0-9a-f]+\) nil key in '-takeValue:ForKey:'\.)"},
    };
    for (const auto& [call, pattern] : cases) {
        try {
            call();
            ADD_FAILURE() << "no exception for " << pattern;
        } catch (const KSException& e) {
            EXPECT_TRUE(e.hasName(KSInvalidArgumentException));
            EXPECT_TRUE(std::regex_match(e.reason()->UTF8String(), std::regex(pattern))) << e.reason()->UTF8String();
        }
    }
    // with a key the default forms read and write
    PVTakeValueForKeyDefault(s.get(), KSStr("5").get(), KSStr("i32").get());
    // Given a key, the default forms read and write like the normal ones: the string "5" is stored
    // into i32 and read back as 5.
    EXPECT_EQ(text(PVValueForKeyDefault(s.get(), KSStr("i32").get()).get()), "5");
}

TEST_F(KeyValueCodingTest, UnableToSetNullForKeyMessage) {
    auto s = KSMake<KVCSample>();
    try {
        // unableToSetNullForKey: raises an internal inconsistency whose reason names the key and
        // the object's class.
        s->perform(KSSelectorFromString("unableToSetNullForKey:"), KSStr("age").get());
        FAIL() << "no exception";
    } catch (const KSException& e) {
        EXPECT_TRUE(e.hasName(KSInternalInconsistencyException));
        EXPECT_EQ(e.reason()->UTF8String(),
                  "KeyValueCoding: Failed to assign PVNull to key 'age' in object of class 'KVCSample'.  If you want "
                  "to handle assignments of PVNull to properties of Native scalar types, implement "
                  "'unableTOSetNullForKey: on your PV class.");
    }
}

TEST_F(KeyValueCodingTest, StringNumberAccessors) {
    struct Row {
        const char* selector;
        const char* input;
        double expected;
    } rows[] = {
        {"charValue", "300", 44},          {"unsignedCharValue", "300", 44}, {"shortValue", "40000", -25536},
        {"unsignedShortValue", "70000", 4464}, {"longValue", "-5", -5},       {"unsignedIntValue", "12", 12},
        {"unsignedLongValue", "12", 12},   {"doubleValue", "0.1", static_cast<double>(0.1f)},
        {"intValue", " 42abc", 42},        {"floatValue", "2.5", 2.5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.selector);
        // The string accessors convert as the scalar table does: narrow types wrap, leading spaces
        // are skipped and trailing junk ignored, and doubleValue parses at float precision, so
        // "0.1" gives 0.1f widened.
        KSRef<KSObject> n = KSStr(r.input)->perform(KSSelectorFromString(r.selector));
        ASSERT_TRUE(ks_cast<KSNumber>(n));
        EXPECT_DOUBLE_EQ(ks_cast<KSNumber>(n)->doubleValue(), r.expected);
    }
    // Only the PVNull object counts as null; a null pointer does not.
    EXPECT_TRUE(PVIsNull(PVNull::null()));
    EXPECT_FALSE(PVIsNull(nullptr));
    KSSelector isNull = KSSelectorFromString("isNull:");
    // The class side answers isNull: and null as messages, null giving the same shared object as
    // PVNull::null().
    EXPECT_TRUE(ks_cast<KSNumber>(PVNull::staticClass()->perform(isNull, PVNull::null()))->boolValue());
    EXPECT_FALSE(ks_cast<KSNumber>(PVNull::staticClass()->perform(isNull, KSStr("x").get()))->boolValue());
    EXPECT_EQ(PVNull::staticClass()->perform(KSSelectorFromString("null")).get(), PVNull::null());
}

}  // namespace
