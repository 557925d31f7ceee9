// Form submissions: random URL-encoded content (names, values, repeated fields, broken escapes)
// posted to a page that holds every input kind, run through the three passes in process. The
// first byte picks the sender (the form, a button, an element inside the form, another form,
// none) and the request encoding (ISO 8859-1, UTF-8, or the one detection guesses); the rest is
// the content. Nothing may crash or leak; exceptions of the framework are ordinary outcomes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "PVF/Application/PVEncodingDetection.h"
#include "PVF/Application/PVApplicationClasses.h"
#include "PVF/Declaration/PVDeclarationParser.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLElement/PVHTMLElement.h"
#include "foundation/Foundation.h"

namespace {
// The component's variables in a dictionary.
class FuzzFormController : public KSObject {
    KS_DECLARE_CLASS(FuzzFormController, KSObject)
public:
    FuzzFormController() = default;
    KSRef<KSMutableDictionary> vars = KSMutableDictionary::dictionary();
    // Every binding in the declarations reads through this lookup, so makeController presets the
    // keys a pass reads before any input arrives, such as cities, fruits, zero, n and locked.
    KSRef<KSObject> valueForKey(const KSString* key) { return KSRef<KSObject>::retain(vars->objectForKey(key)); }
    void takeValueForKey(KSObject* value, const KSString* key) {
        // A null value removes the key instead of storing it, so vars never holds a null entry and
        // a later read finds the key absent.
        if (value)
            vars->setObjectForKey(KSRef<KSObject>::retain(value), key);
        else
            vars->removeObjectForKey(key);
    }
    static void registerClass(KSClassBuilder<FuzzFormController>& c) {
        c.method("valueForKey:", &FuzzFormController::valueForKey);
        c.method("takeValue:forKey:", &FuzzFormController::takeValueForKey);
    }
};
KS_DEFINE_CLASS(FuzzFormController)

const char* const templateText =
    "<plover name=Form><plover name=T></plover><plover name=P></plover><plover name=H></plover>"
    "<plover name=A>body</plover><plover name=C0></plover><plover name=C1></plover><plover name=C2></plover>"
    "<plover name=C3></plover><plover name=R1></plover><plover name=R2></plover><plover name=Pop></plover>"
    "<plover name=B></plover><plover name=S1></plover><plover name=S2></plover><plover name=Reset></plover>"
    "<plover name=Part></plover><plover name=Off></plover></plover><plover name=Other><plover name=O></plover>"
    "<plover name=S3></plover></plover>";
// Bindings name keys of the controller's vars. C1 to C3 share the name colour with three values
// and R1 uses size, so repeated and conflicting fields in the content reach the same names. S1 and
// S2 allow several submit buttons in one form, Part takes a partial name, Off is disabled through
// zero, and Other is a second form with its own field and button.
const char* const declarationsText =
    "Form: PVForm { action = formAction; };"
    "T: PVTextField { value = t; };"
    "P: PVPasswordField { value = p; };"
    "H: PVHiddenField { value = h; };"
    "A: PVText { value = a; };"
    "C0: PVCheckBox { checked = likes; };"
    "C1: PVCheckBox { name = \"colour\"; value = \"red\"; selection = c1; };"
    "C2: PVCheckBox { name = \"colour\"; value = \"green\"; selection = c2; };"
    "C3: PVCheckBox { name = \"colour\"; value = \"blue\"; selection = c3; };"
    "R1: PVRadioButton { name = \"size\"; value = \"S\"; selection = size; };"
    "R2: PVRadioButton { checked = medium; };"
    "Pop: PVPopUpButton { list = cities; item = city; value = city.name; selection = chosenCity; };"
    "B: PVBrowser { list = fruits; item = fruit; selections = chosenFruits; multiple = \"YES\"; size = n; };"
    "S1: PVSubmitButton { action = buy; multipleSubmit = \"YES\"; value = \"Buy\"; };"
    "S2: PVSubmitButton { action = sell; multipleSubmit = \"YES\"; value = \"Sell\"; };"
    "Reset: PVResetButton { };"
    "Part: PVTextField { value = street; partialName = \"street\"; };"
    "Off: PVTextField { value = locked; disabled = zero; };"
    "Other: PVForm { };"
    "O: PVTextField { value = o; };"
    "S3: PVSubmitButton { action = go; };";

// Indexed by the low three bits of the first byte, so all eight entries are reachable: element IDs
// of several depths, the page name alone, an empty sender and no sender at all.
const char* const senders[] = {"Main.0", "Main.0.12", "Main.0.3", "Main.1", "Main", "Main.0.0.1", nullptr, ""};

// Runs only in the one-time initializer, outside the try block, so it parses just the fixed texts
// above.
KSRef<PVElement> makePage() {
    KSRef<PVHTMLElement> root = PVHTMLElement::elementWithHTMLString(KSStr(templateText).get());
    KSRef<KSDictionary> declarations = PVPropertyListParser::declarationsWithString(KSStr(declarationsText).get());
    return KSMake<PVDeclarationParser>()->elementWithDeclarationsTemplate(declarations.get(), root.get());
}

KSRef<FuzzFormController> makeController() {
    auto controller = KSMake<FuzzFormController>();
    auto cities = KSMutableArray::array();
    // The third name lies beyond Latin-1, so ISO 8859-1 requests and responses meet a character
    // they cannot hold.
    for (const char* name : {"Oslo", "Rome", "東京"}) {
        auto city = KSMutableDictionary::dictionary();
        city->setObjectForKey(KSStr(name), "name");
        cities->addObject(city);
    }
    controller->vars->setObjectForKey(cities, "cities");
    controller->vars->setObjectForKey(KSArray::arrayWithObjects({KSStr("apple"), KSStr("pear"), KSStr("plum")}),
                                      "fruits");
    controller->vars->setObjectForKey(KSNumber::numberWithInt(0), "zero");
    controller->vars->setObjectForKey(KSNumber::numberWithInt(3), "n");
    controller->vars->setObjectForKey(KSStr("keep"), "locked");
    return controller;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once, shared by every run and never deleted; the controller, request and context are
    // made fresh for each run instead.
    static KSRef<PVElement>* page = [] {
        PVRegisterApplicationClasses();
        FuzzFormController::staticClass();
        return new KSRef<PVElement>(makePage());
    }();
    if (size == 0) return 0;
    // Bits 0 to 2 pick the sender, bits 3 and 4 the request encoding and bit 5 the response
    // encoding. For 0x2B: 43 & 7 = 3 gives Main.1, (43 >> 3) & 3 = 1 gives UTF-8, and 43 & 0x20 is
    // set, so the response is UTF-8 too.
    const char* sender = senders[data[0] & 7];
    std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string url = "/cgi-bin/Plover/Shop/Main.pv";
    // A null sender leaves the URL without a $ part; the empty one leaves a $ with nothing after
    // it.
    if (sender) url += std::string("$") + sender;
    try {
        KSRef<PVRequest> request = PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
            KSStr("POST " + url + " HTTP/1.0").get(), nullptr, KSMake<KSData>(content).get(), KSStr("/tmp").get(),
            nullptr);
        // Values 0 and 3 keep the request's own encoding.
        switch ((data[0] >> 3) & 3) {
        case 1: request->setEncoding(KSUTF8StringEncoding); break;
        case 2: request->setEncoding(PVGuessEncodingOfURLData(content, KSShiftJISStringEncoding)); break;
        default: break;
        }
        // A fresh controller keeps variables taken from one input out of the next.
        KSRef<FuzzFormController> controller = makeController();
        KSRef<PVContext> context = PVContext::context();
        // These match the prefix, application and page named in the URL built above.
        context->setPageURLPrefix(KSStr("/cgi-bin/Plover").get());
        context->setApplicationName(KSStr("Shop").get());
        context->setPageName(KSStr("Main").get());
        context->setComponentController(controller.get());
        (*page)->prepareForRequestInContext(request.get(), context.get());
        (*page)->invokeActionForRequestInContext(request.get(), context.get());
        KSRef<PVResponse> response = PVResponse::response();
        response->setHeaderForKey(KSStr("text/html").get(), "content-type");
        if (data[0] & 0x20) response->setEncoding(KSUTF8StringEncoding);
        (*page)->generateResponseInContext(response.get(), context.get());
        // Generation must leave the context outside every form; a form still open stops the run.
        if (context->isInForm()) __builtin_trap();
    } catch (const KSException&) {
    }
    return 0;
}
