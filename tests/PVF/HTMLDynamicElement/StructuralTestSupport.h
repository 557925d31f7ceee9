#pragma once
// Shared fixture of the structural element tests: a controller that keeps its variables in a
// dictionary and logs every assignment, a child element that logs the element ID (and the
// controller's "item"/"index") it sees in each phase, and a hand-made context and response.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PVF/KeyValueCoding/PVKeyValueCoding.h"
#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVDynamicElement.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLElement/PVHTMLElement.h"

class StructController : public KSObject {
    KS_DECLARE_CLASS(StructController, KSObject)
public:
    StructController() = default;
    KSRef<KSMutableDictionary> vars = KSMutableDictionary::dictionary();
    std::vector<std::string> assignments;
    KSRef<KSObject> valueForKey(const KSString* key) { return KSRef<KSObject>::retain(vars->objectForKey(key)); }
    void takeValueForKey(KSObject* value, const KSString* key);
    static void registerClass(KSClassBuilder<StructController>& c);
};

// Logs "<phase> <element ID>[ item=<description>][ index=<n>]"; answers a result in the
// invoke phase when its element ID equals `answerAt`.
class StructRecorder : public PVElement {
    KS_DECLARE_CLASS(StructRecorder, PVElement)
public:
    StructRecorder() = default;
    std::vector<std::string>* log = nullptr;
    std::string answerAt;
    void prepareForRequestInContext(PVRequest*, PVContext* c) override { note("p", c); }
    KSRef<KSObject> invokeActionForRequestInContext(PVRequest*, PVContext* c) override;
    void generateResponseInContext(PVResponse* r, PVContext* c) override;

private:
    void note(const char* phase, PVContext* c);
};

void StructRegisterTestClasses();

std::string StructText(const KSObject* o);
KSRef<KSDictionary> StructAssoc(std::initializer_list<std::pair<const char*, KSRef<PVAssociation>>> pairs);
KSRef<PVAssociation> StructConstant(KSRef<KSObject> v);
KSRef<PVAssociation> StructPath(const char* p);
// The placeholder element of a parsed template «<plover name=X>body</plover>».
KSRef<PVHTMLElement> StructPlaceholder(const std::string& body);
std::string StructContent(PVResponse* r);
// "<exception name>: <reason>" of what `f` raises, or "(no exception)".
std::string StructReasonOf(const std::function<void()>& f);
KSRef<KSArray> StructStrings(std::initializer_list<const char*> texts);

class StructuralTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StructRegisterTestClasses(); }
    void SetUp() override;
    static KSRef<PVResponse> htmlResponse();
    KSRef<PVDynamicElement> make(const char* name, KSRef<KSDictionary> associations, PVElement* templ = nullptr) {
        return PVDynamicElement::elementWithNameAssociationsTemplate(KSStr(name).get(), associations.get(), templ);
    }
    // A placeholder whose body is one recorder per entry of `answerAt` (empty: never answers).
    KSRef<PVHTMLElement> recorders(std::initializer_list<std::string> answerAt);
    // A request whose URL carries `senderID`.
    static KSRef<PVRequest> requestFor(const std::string& senderID);
    // Runs all three phases and returns the log; `result` receives the invoke answer.
    std::vector<std::string> runPhases(PVElement* element, KSRef<KSObject>* result = nullptr,
                                       const std::string& senderID = "Main.9");

    KSRef<PVContext> context;
    KSRef<StructController> controller;
    KSRef<PVResponse> response;
    std::vector<std::string> log;
};
