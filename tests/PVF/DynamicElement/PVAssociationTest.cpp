/*
 * Checks associations, which are the links between a declared attribute and a value. A constant
 * association returns its value to any controller and refuses to be set. A key-value association
 * walks a dotted key path from a component controller, and when it is set it changes the last
 * object on the path. AssocController and AssocApp answer the single-key forms valueForKey: and
 * takeValue:forKey:, while AssocPerson exposes only instance variables and dictionaries are
 * reached through the bulk operations. A key path starting with PVApp starts from the application:
 * the host's, or the one named by the context when a context is passed. SetUpTestSuite installs
 * the host application once, before every test.
 */
#include "PVF/DynamicElement/PVAssociation.h"

#include <gtest/gtest.h>

#include <regex>

#include "PVF/Application/PVApplication.h"
#include "PVF/Element/PVContext.h"
#include "PVF/KeyValueCoding/PVKeyValueCoding.h"
#include "foundation/PVRuntime.h"

namespace {

// A controller-like object: answers valueForKey: and takeValue:forKey: from a dictionary.
class AssocController : public KSObject {
    KS_DECLARE_CLASS(AssocController, KSObject)
public:
    AssocController() = default;
    // Registered as the ivar "vars" so key-value coding can reach it by that name.
    KSRef<KSMutableDictionary> vars = KSMutableDictionary::dictionary();
    KSRef<KSObject> valueForKey(const KSString* key) { return PVValueForKeyDefault(this, key); }
    void takeValueForKey(KSObject* value, const KSString* key) { PVTakeValueForKeyDefault(this, value, key); }
    KSRef<KSObject> person_;
    // The method and ivar names registered here are what key-value coding looks up at run time.
    static void registerClass(KSClassBuilder<AssocController>& c) {
        c.method("valueForKey:", &AssocController::valueForKey);
        c.method("takeValue:forKey:", &AssocController::takeValueForKey);
        c.ivar("person", &AssocController::person_);
        c.ivar("vars", &AssocController::vars);
    }
};
KS_DEFINE_CLASS(AssocController)

// An object that answers neither single-key form: reached through the bulk operations.
class AssocPerson : public KSObject {
    KS_DECLARE_CLASS(AssocPerson, KSObject)
public:
    AssocPerson() = default;
    KSRef<KSObject> address_;
    KSRef<KSString> name_;
    // Only ivars, no valueForKey: or takeValue:forKey: methods.
    static void registerClass(KSClassBuilder<AssocPerson>& c) {
        c.ivar("address", &AssocPerson::address_);
        c.ivar("name", &AssocPerson::name_);
    }
};
KS_DEFINE_CLASS(AssocPerson)

// The application object of these tests, with a property and its own single-key forms.
class AssocApp : public PVApplication {
    KS_DECLARE_CLASS(AssocApp, PVApplication)
public:
    AssocApp() = default;
    explicit AssocApp(PVRuntime& runtime) : PVApplication(runtime) {}
    KSRef<KSString> name() const { return KSStr("TheApp"); }
    std::string lastKey;
    KSRef<KSObject> lastValue;
    KSRef<KSObject> valueForKey(const KSString* key) { return PVValueForKeyDefault(this, key); }
    // Records the key and value instead of storing them, so tests can see which key reached the
    // application.
    void takeValueForKey(KSObject* value, const KSString* key) {
        lastKey = key->UTF8String();
        lastValue = KSRetain(value);
    }
    static void registerClass(KSClassBuilder<AssocApp>& c) {
        c.method("name", &AssocApp::name);
        c.method("valueForKey:", &AssocApp::valueForKey);
        c.method("takeValue:forKey:", &AssocApp::takeValueForKey);
    }
};
KS_DEFINE_CLASS(AssocApp)

std::string text(const KSObject* o) { return o ? o->description()->UTF8String() : "(none)"; }

class AssociationTest : public ::testing::Test {
protected:
    // Touches _PVGetBinding's class before any test runs.
    static void SetUpTestSuite() {
        _PVGetBinding::staticClass();
        // The host's application: where "PVApp" leads for the selectors, which have no context.
        static KSRef<AssocApp> app = KSMake<AssocApp>();
        PVRuntime::host().setApplication(app.get(), &app->registry());
    }
    void SetUp() override {
        // Each test starts with a fresh controller whose person is Ann with no address.
        controller = KSMake<AssocController>();
        person = KSMake<AssocPerson>();
        person->name_ = KSStr("Ann");
        controller->person_ = person;
    }
    KSRef<AssocController> controller;
    KSRef<AssocPerson> person;
};

TEST_F(AssociationTest, ConstantAssociation) {
    KSRef<PVAssociation> a = PVAssociation::associationWithValue(KSStr("Hi").get());
    EXPECT_TRUE(ks_cast<PVConstantValueAssociation>(a));
    EXPECT_EQ(text(a->valueWithComponentController(controller.get()).get()), "Hi");
    EXPECT_EQ(text(a->valueWithComponentController(nullptr).get()), "Hi");
    EXPECT_FALSE(a->isValueSettable());
    // The description holds the class, the address and the value.
    EXPECT_TRUE(std::regex_match(text(a.get()), std::regex(R"(<PVConstantValueAssociation 0x[0-9a-f]+ value = Hi>)")));
    try {
        a->setValueWithComponentController(KSStr("v").get(), controller.get());
        FAIL() << "no exception";
    } catch (const KSException& e) {
        EXPECT_TRUE(e.hasName(KSGenericException));
        EXPECT_TRUE(std::regex_match(
            e.reason()->UTF8String(),
            std::regex(R"(<PVConstantValueAssociation 0x[0-9a-f]+ value = Hi>: cannot set value 'v' with object '<AssocController: 0x[0-9a-f]+>'\.)")))
            << e.reason()->UTF8String();
    }
}

TEST_F(AssociationTest, KeyPathAssociation) {
    // "person.name" splits into two components. Reading goes from controller to person to name,
    // and setting assigns name on the person.
    KSRef<PVAssociation> a = PVAssociation::associationWithKey(KSStr("person.name").get());
    auto* kv = ks_cast<PVKeyValueAssociation>(a.get());
    ASSERT_TRUE(kv);
    EXPECT_EQ(kv->keyComponents()->count(), 2u);
    EXPECT_TRUE(a->isValueSettable());
    EXPECT_TRUE(std::regex_match(text(a.get()), std::regex(R"(<PVKeyValueAssociation 0x[0-9a-f]+ key = person\.name>)")));
    EXPECT_EQ(text(a->valueWithComponentController(controller.get()).get()), "Ann");
    a->setValueWithComponentController(KSStr("Bob").get(), controller.get());
    EXPECT_EQ(text(person->name_.get()), "Bob");
    // one key: takeValue:forKey: on the controller
    KSRef<PVAssociation> one = PVAssociation::associationWithKey(KSStr("person").get());
    EXPECT_EQ(one->valueWithComponentController(controller.get()).get(), person.get());
    // A one-key path is set through the controller's takeValue:forKey:, and null clears the ivar.
    one->setValueWithComponentController(nullptr, controller.get());
    EXPECT_EQ(controller->person_, nullptr);
}

TEST_F(AssociationTest, MissingLinkReadsNoneAndAssignsNothing) {
    person->address_ = nullptr;
    // When any object on the path is missing, reading gives null and setting does nothing, rather
    // than creating the address.
    KSRef<PVAssociation> a = PVAssociation::associationWithKey(KSStr("person.address.city").get());
    EXPECT_EQ(a->valueWithComponentController(controller.get()), nullptr);
    EXPECT_NO_THROW(a->setValueWithComponentController(KSStr("Paris").get(), controller.get()));
    EXPECT_EQ(person->address_, nullptr);
    // the start object itself missing
    controller->person_ = nullptr;
    EXPECT_EQ(a->valueWithComponentController(controller.get()), nullptr);
    EXPECT_NO_THROW(a->setValueWithComponentController(KSStr("Paris").get(), controller.get()));
    // no controller at all
    EXPECT_EQ(a->valueWithComponentController(nullptr), nullptr);
}

TEST_F(AssociationTest, IntermediatesWithoutSingleKeyFormsUseTheBulkOperations) {
    auto address = KSMutableDictionary::dictionary();
    // The address is a dictionary holding a null object under zip.
    address->setObjectForKey(KSRef<KSObject>::retain(PVNull::null()), "zip");
    address->setObjectForKey(KSStr("Oslo"), "city");
    person->address_ = address;
    EXPECT_EQ(text(PVAssociation::associationWithKey(KSStr("person.address.city").get())
                       ->valueWithComponentController(controller.get())
                       .get()),
              "Oslo");
    // a null object in the answer reads as none
    EXPECT_EQ(PVAssociation::associationWithKey(KSStr("person.address.zip").get())
                  ->valueWithComponentController(controller.get()),
              nullptr);
    // assigning none to a target that does not answer takeValue:forKey: sends it the null object
    PVAssociation::associationWithKey(KSStr("person.address.city").get())
        ->setValueWithComponentController(nullptr, controller.get());
    // A null value stored through the bulk operations arrives as PVNull::null() in the dictionary.
    EXPECT_EQ(address->objectForKey("city"), PVNull::null());
}

// A first key of PVApp starts at the host's application. Setting PVApp alone sends
// takeValue:forKey: with key "PVApp" to the application; setting PVApp.title sends "title" to it.
TEST_F(AssociationTest, ApplicationAsFirstKey) {
    auto* app = static_cast<AssocApp*>(PVRuntime::host().application());
    ASSERT_TRUE(app->isKindOfClass(AssocApp::staticClass()));
    KSRef<PVAssociation> alone = PVAssociation::associationWithKey(KSStr("PVApp").get());
    EXPECT_EQ(alone->valueWithComponentController(controller.get()).get(), app);
    EXPECT_EQ(text(PVAssociation::associationWithKey(KSStr("PVApp.name").get())
                       ->valueWithComponentController(controller.get())
                       .get()),
              "TheApp");
    alone->setValueWithComponentController(KSStr("x").get(), controller.get());
    EXPECT_EQ(app->lastKey, "PVApp");
    EXPECT_EQ(text(app->lastValue.get()), "x");
    PVAssociation::associationWithKey(KSStr("PVApp.title").get())
        ->setValueWithComponentController(KSStr("y").get(), controller.get());
    EXPECT_EQ(app->lastKey, "title");
    // "PVApp" is only special as the first key
    EXPECT_EQ(PVAssociation::associationWithKey(KSStr("person.PVApp").get())
                  ->valueWithComponentController(controller.get()),
              nullptr);
}

TEST_F(AssociationTest, ApplicationAsFirstKeyDuringAPassIsTheContexts) {
    // Another application than the host's runs the request: the context names it.
    auto* host = static_cast<AssocApp*>(PVRuntime::host().application());
    const std::string hostsLastKey = host->lastKey;
    PVRuntime runtime;
    // A second application built with its own runtime, named only by the context.
    KSRef<AssocApp> other = KSMake<AssocApp>(runtime);
    KSRef<PVContext> context = PVContext::context();
    context->setApplication(&other->registry());
    KSRef<PVAssociation> alone = PVAssociation::associationWithKey(KSStr("PVApp").get());
    EXPECT_EQ(alone->valueWithComponentControllerInContext(controller.get(), context.get()).get(), other.get());
    alone->setValueWithComponentControllerInContext(KSStr("x").get(), controller.get(), context.get());
    EXPECT_EQ(other->lastKey, "PVApp");
    PVAssociation::associationWithKey(KSStr("PVApp.title").get())
        ->setValueWithComponentControllerInContext(KSStr("y").get(), controller.get(), context.get());
    EXPECT_EQ(other->lastKey, "title");
    // The host application received nothing during these calls.
    EXPECT_EQ(host->lastKey, hostsLastKey);
    // A context without an application has nothing for "PVApp" to name.
    EXPECT_EQ(alone->valueWithComponentControllerInContext(controller.get(), PVContext::context().get()), nullptr);
}

// A null key is an invalid-argument exception both through the class factory and through
// initWithKey.
TEST_F(AssociationTest, MissingKeyMessages) {
    try {
        PVAssociation::associationWithKey(nullptr);
        FAIL() << "no exception";
    } catch (const KSException& e) {
        EXPECT_TRUE(e.hasName(KSInvalidArgumentException));
        EXPECT_EQ(e.reason()->UTF8String(), "PVAssociation: nil key in '-associationWithKey'.");
    }
    try {
        KSMake<PVKeyValueAssociation>()->initWithKey(nullptr);
        FAIL() << "no exception";
    } catch (const KSException& e) {
        EXPECT_TRUE(e.hasName(KSInvalidArgumentException));
        EXPECT_EQ(e.reason()->UTF8String(), "PVKeyValueAssociation: illegal nil key for association.");
    }
    // the class message names the receiving class
    try {
        // Sent to the subclass, the same message names PVKeyValueAssociation in its reason.
        PVKeyValueAssociation::staticClass()->perform(KSSelectorFromString("associationWithKey:"), nullptr);
        FAIL() << "no exception";
    } catch (const KSException& e) {
        EXPECT_EQ(e.reason()->UTF8String(), "PVKeyValueAssociation: nil key in '-associationWithKey'.");
    }
}

}  // namespace
