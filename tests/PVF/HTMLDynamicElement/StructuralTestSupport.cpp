/*
 * Test scaffolding for structural dynamic elements, with StructController standing in as the
 * component controller, keeping key-value assignments in its vars dictionary and logging each one.
 * StructRecorder is a child element that logs its element ID, plus the controller's "item" and
 * "index" when set, in each of the three request phases. Before each test, StructuralTest builds a
 * fresh context, controller and response, and runPhases drives prepare, invoke and generate in
 * that order over one element, returning the recorders' log. The free functions build
 * associations, placeholder templates and expected values for the tests.
 */
#include "StructuralTestSupport.h"

#include "PVF/Application/PVApplicationClasses.h"
#include "PVF/HTMLElement/PVHTMLAttributedElement.h"

KS_DEFINE_CLASS(StructController)
KS_DEFINE_CLASS(StructRecorder)

void StructController::takeValueForKey(KSObject* value, const KSString* key) {
    // Collections are logged by class only: a test tree may hold itself.
    bool plain = !value || ks_cast<KSString>(value) || ks_cast<KSNumber>(value);
    // Only strings, numbers and null are described, so "key=" is followed by the value's
    // description or "(none)"; any other value, such as an array, logs its class name instead.
    assignments.push_back(std::string(key->UTF8String()) + "=" + (plain ? StructText(value) : value->className()));
    // A null value removes the key, so a later valueForKey answers null instead of a stale value.
    if (value)
        vars->setObjectForKey(KSRef<KSObject>::retain(value), key);
    else
        vars->removeObjectForKey(key);
}

// Registering these two selectors binds the framework's key-value coding on this class to
// valueForKey and takeValueForKey, which read and write vars.
void StructController::registerClass(KSClassBuilder<StructController>& c) {
    c.method("valueForKey:", &StructController::valueForKey);
    c.method("takeValue:forKey:", &StructController::takeValueForKey);
}

// The item and index parts are added only when the context's component controller is a
// StructController holding those keys; log must already point at a vector, as recorders()
// arranges.
void StructRecorder::note(const char* phase, PVContext* c) {
    std::string line = std::string(phase) + " " + c->elementID()->UTF8String();
    if (auto* controller = ks_cast<StructController>(c->componentController().get())) {
        if (KSObject* item = controller->vars->objectForKey("item")) line += " item=" + StructText(item);
        if (KSObject* index = controller->vars->objectForKey("index")) line += " index=" + StructText(index);
    }
    log->push_back(line);
}

// Every call is logged before the check, so the log also shows recorders that were visited without
// answering.
KSRef<KSObject> StructRecorder::invokeActionForRequestInContext(PVRequest*, PVContext* c) {
    note("i", c);
    std::string id = c->elementID()->UTF8String();
    // A recorder answers only at its own ID: with answerAt "Main.0" it returns "result Main.0"
    // there and null everywhere else.
    return id == answerAt ? KSStr("result " + id) : nullptr;
}

void StructRecorder::generateResponseInContext(PVResponse* r, PVContext* c) {
    note("g", c);
    // The "[<id>]" marker makes the generated content show where each recorder stood and which ID
    // it saw.
    r->appendContentHTML(KSStr("[" + std::string(c->elementID()->UTF8String()) + "]").get());
}

void StructRegisterTestClasses() {
    // The whole framework, as the host registers it: the factory must find the elements by name.
    PVRegisterApplicationClasses();
    // staticClass is called for its effect only; the returned class is discarded.
    StructController::staticClass();
    StructRecorder::staticClass();
}

// A null object reads "(none)", so a missing variable stays visible in log lines and assignments.
std::string StructText(const KSObject* o) { return o ? o->description()->UTF8String() : "(none)"; }

// Builds the association dictionary a dynamic element is made with, keyed by binding name.
KSRef<KSDictionary> StructAssoc(std::initializer_list<std::pair<const char*, KSRef<PVAssociation>>> pairs) {
    auto d = KSMutableDictionary::dictionary();
    for (auto& [k, v] : pairs) d->setObjectForKey(v, KSStr(k).get());
    return d;
}

// StructConstant wraps a fixed value, while StructPath wraps a key given as text.
KSRef<PVAssociation> StructConstant(KSRef<KSObject> v) { return PVAssociation::associationWithValue(v.get()); }
KSRef<PVAssociation> StructPath(const char* p) { return PVAssociation::associationWithKey(KSStr(p).get()); }

// Parsing yields a root whose first content element is the plover placeholder, with body parsed as
// its children; retain gives it its own reference, so it stays alive after root goes away.
KSRef<PVHTMLElement> StructPlaceholder(const std::string& body) {
    KSRef<PVHTMLElement> root = PVHTMLElement::elementWithHTMLString(KSStr("<plover name=X>" + body + "</plover>").get());
    return ks_cast<PVHTMLElement>(KSRef<KSObject>::retain(root->contentElements()->objectAtIndex(0)));
}

// Copies exactly length bytes, so the result needs no terminator and keeps any embedded zero
// bytes.
std::string StructContent(PVResponse* r) {
    KSRef<KSMutableData> d = r->content();
    return std::string(reinterpret_cast<const char*>(d->bytes()), d->length());
}

// Only KSException is caught; any other exception escapes to the caller.
std::string StructReasonOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const KSException& e) {
        return e.name()->UTF8String() + ": " + e.reason()->UTF8String();
    }
    return "(no exception)";
}

KSRef<KSArray> StructStrings(std::initializer_list<const char*> texts) {
    auto a = KSMutableArray::array();
    for (const char* t : texts) a->addObject(KSStr(t));
    return a;
}

// Page name "Main" is the element ID the context starts from, which runPhases checks is restored
// after the phases.
void StructuralTest::SetUp() {
    context = PVContext::context();
    context->setPageURLPrefix(KSStr("/cgi-bin/Plover").get());
    context->setApplicationName(KSStr("Shop").get());
    context->setPageName(KSStr("Main").get());
    controller = KSMake<StructController>();
    // Installing the controller is what lets StructRecorder::note find item and index.
    context->setComponentController(controller.get());
    // One response per test: runPhases appends to it on every call, so content accumulates across
    // calls within a test.
    response = htmlResponse();
}

// The text/html content type is what makes generated text come out escaped.
KSRef<PVResponse> StructuralTest::htmlResponse() {
    auto r = PVResponse::response();
    r->setHeaderForKey(KSStr("text/html").get(), "content-type");
    return r;
}

// Each recorder shares the fixture's log and answers only at its own answerAt ID; the group lists
// them in the order given.
KSRef<PVHTMLElement> StructuralTest::recorders(std::initializer_list<std::string> answerAt) {
    auto children = KSMutableArray::array();
    for (const std::string& at : answerAt) {
        auto r = KSMake<StructRecorder>();
        r->log = &log;
        r->answerAt = at;
        children->addObject(r);
    }
    // A group element stands in for the template: the recorders are its content.
    return PVHTMLElement::elementOfClassWithNameAttributeDictionaryContentElements(
        PVHTMLGroup::staticClass(), KSStr("plover").get(), nullptr, children.get());
}

// The part after "$" is the sender ID; the empty header dictionary and "/tmp" document root are
// only there to complete the request.
KSRef<PVRequest> StructuralTest::requestFor(const std::string& senderID) {
    return PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
        KSStr("GET /cgi-bin/Plover/Shop/Main.pv$" + senderID + " HTTP/1.0").get(), KSDictionary::dictionary().get(),
        nullptr, KSStr("/tmp").get(), nullptr);
}

std::vector<std::string> StructuralTest::runPhases(PVElement* element, KSRef<KSObject>* result,
                                                   const std::string& senderID) {
    // Cleared first, so the returned log holds only this run's entries.
    log.clear();
    KSRef<PVRequest> request = requestFor(senderID);
    element->prepareForRequestInContext(request.get(), context.get());
    KSRef<KSObject> answer = element->invokeActionForRequestInContext(request.get(), context.get());
    // Written even when the answer is null, so a caller sees the result of this run only.
    if (result) *result = answer;
    element->generateResponseInContext(response.get(), context.get());
    // Each phase must leave the context's element ID as it found it; a leak would show here as an
    // ID other than "Main".
    EXPECT_EQ(context->elementID()->UTF8String(), "Main") << "element ID not restored";
    return log;
}
