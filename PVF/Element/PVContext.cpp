/*
 * Holds the per-request state that every element reads while a page is prepared, invoked and
 * generated. The element identifier is one mutable string, edited in place: setPageName resets it
 * to the page name, containers append and remove ".index" components around each child, and
 * elementIDIsEqualTo compares it with the request's sender ID. The page-URL fields are stored as
 * copies and handed together with the identifier to PVRequest::appendURL. Setters that misuse the
 * identifier raise an exception with empty name and reason.
 */
#include "PVF/Element/PVContext.h"

#include "PVF/Element/PVRequest.h"

// Makes PVContext known as a class; registerClass below supplies the names its properties and
// messages answer to.
KS_DEFINE_CLASS(PVContext)

namespace {
// Misuse of the element identifier raises an exception with an empty name and reason.
[[noreturn]] void raiseEmpty() { KSException::raise(KSStr(""), KSStr("")); }

// An immutable string is its own copy; component entry and exit set the base URL every time.
KSRef<KSString> copyOf(const KSString* s) {
    if (!s) return nullptr;
    // Only an exact KSString is shared; a subclass such as a mutable string is copied, so a caller
    // that later edits its string does not change the context.
    if (s->isMemberOfClass(KSString::staticClass())) return KSRef<KSString>::retain(const_cast<KSString*>(s));
    return ks_cast<KSString>(s->copy());
}
}  // namespace

// The identifier starts empty and user info starts as an empty dictionary, so userInfo never
// answers none.
PVContext::PVContext()
    : elementID_(KSMake<KSMutableString>()),
      userInfo_(KSMake<KSDictionary>()) {}

PVContext::~PVContext() = default;

KSRef<PVContext> PVContext::context() { return KSMake<PVContext>(); }

// The application object is fetched once here and kept as a plain pointer without being retained;
// a later change on the application side is not seen until setApplication is called again.
void PVContext::setApplication(PVApplicationServices* application) {
    application_ = application;
    applicationObject_ = application ? application->applicationObject() : nullptr;
}

void PVContext::setComponentBaseURL(const KSString* url) { componentBaseURL_ = copyOf(url); }

void PVContext::setResultComponentBaseURL(const KSString* url) { resultComponentBaseURL_ = copyOf(url); }

void PVContext::setElementID(const KSString* elementID) {
    if (!elementID || elementID->length() == 0) raiseEmpty();
    // Replaces the characters of the same mutable string object rather than making a new one.
    elementID_->mutableChars() = elementID->chars();
}

// A snapshot copy, unlike elementIDView, which follows later edits.
KSRef<KSString> PVContext::elementID() const { return KSString::stringWithCharacters(elementID_->view()); }

void PVContext::appendElementIDComponent(const KSString* component) {
    // An empty component is allowed and appends just ".".
    if (!component) raiseEmpty();
    std::u16string& id = elementID_->mutableChars();
    id.push_back(u'.');
    id.append(component->view());
}

// Digits are produced least significant first, then pushed in reverse: index 305 fills '5','0','3'
// and appends ".305". The do-while makes index 0 give ".0"; 24 slots exceed the 20 digits of a
// 64-bit value.
void PVContext::appendElementIDIndex(size_t index) {
    char16_t digits[24];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + index % 10);
        index /= 10;
    } while (index);
    std::u16string& id = elementID_->mutableChars();
    id.push_back(u'.');
    while (n) id.push_back(digits[--n]);
}

// "Main.0.3" becomes "Main.0"; a bare "Main" has no "." and raises.
void PVContext::deleteLastElementIDComponent() {
    std::u16string& id = elementID_->mutableChars();
    size_t dot = id.rfind(u'.');
    if (dot == std::u16string::npos) raiseEmpty();
    id.erase(dot);
}

// True for a bare page name and for an empty identifier.
bool PVContext::isRootElement() const { return elementID_->view().find(u'.') == std::u16string_view::npos; }

bool PVContext::elementIDIsEqualTo(const KSString* senderID) const {
    // None never matches, so a request without a sender ID selects no element.
    return senderID && senderID->view() == elementID_->view();
}

void PVContext::setPageURLPrefix(const KSString* prefix) { pageURLPrefix_ = copyOf(prefix); }
void PVContext::setPloverVersion(const KSString* version) { ploverVersion_ = copyOf(version); }

void PVContext::setApplicationName(const KSString* name) {
    if (!name) raiseEmpty();
    applicationName_ = copyOf(name);
}

void PVContext::setApplicationHost(const KSString* host) { applicationHost_ = copyOf(host); }

int PVContext::applicationNumber() const { return applicationNumber_ ? applicationNumber_->intValue() : -1; }

// Kept as decimal text because appendPageURL passes it as a string; -1 or any negative stores
// none, which applicationNumber reads back as -1.
void PVContext::setApplicationNumber(int number) {
    applicationNumber_ = number >= 0 ? KSString::format("%d", number) : nullptr;
}

// Must come before any element appends indices, since it discards the whole identifier; unlike
// setElementID it accepts none and an empty name.
void PVContext::setPageName(const KSString* pageName) {
    pageName_ = copyOf(pageName);
    if (pageName)
        elementID_->mutableChars() = pageName->chars();
    else
        elementID_->mutableChars().clear();
}

void PVContext::setStateID(const KSString* stateID) { stateID_ = copyOf(stateID); }

void PVContext::appendPageURL(std::u16string& out) const {
    PVRequest::appendURL(out, pageURLPrefix_.get(), ploverVersion_.get(), applicationName_.get(),
                         applicationNumber_.get(), applicationHost_.get(), pageName_.get(), stateID_.get(),
                         &elementID_->chars());
}

KSRef<KSString> PVContext::pageURL() const {
    std::u16string out;
    appendPageURL(out);
    return KSMake<KSString>(std::move(out));
}

void PVContext::setUserInfo(const KSDictionary* userInfo) {
    // A copy, so later changes to the caller's dictionary do not show; none installs a new empty
    // dictionary.
    userInfo_ = userInfo ? ks_cast<KSDictionary>(userInfo->copy()) : KSMake<KSDictionary>();
}

// Binds message and property names so key paths and scripts can reach the context;
// appendElementIDIndex, elementIDIsEqualTo and linkStateQuery are not among them.
void PVContext::registerClass(KSClassBuilder<PVContext>& c) {
    c.classMethod("context", &PVContext::context);
    c.property("componentController", &PVContext::componentController, &PVContext::setComponentController);
    c.property("componentBundle", &PVContext::componentBundle, &PVContext::setComponentBundle);
    c.property("componentBaseURL", &PVContext::componentBaseURL, &PVContext::setComponentBaseURL);
    c.property("resultComponentBaseURL", &PVContext::resultComponentBaseURL, &PVContext::setResultComponentBaseURL);
    c.property("elementID", &PVContext::elementID, &PVContext::setElementID);
    c.method("appendElementIDComponent:", &PVContext::appendElementIDComponent);
    c.method("deleteLastElementIDComponent", &PVContext::deleteLastElementIDComponent);
    c.method("isRootElement", &PVContext::isRootElement);
    c.property("pageURLPrefix", &PVContext::pageURLPrefix, &PVContext::setPageURLPrefix);
    c.property("ploverVersion", &PVContext::ploverVersion, &PVContext::setPloverVersion);
    c.property("applicationName", &PVContext::applicationName, &PVContext::setApplicationName);
    c.property("applicationHost", &PVContext::applicationHost, &PVContext::setApplicationHost);
    c.property("applicationNumber", &PVContext::applicationNumber, &PVContext::setApplicationNumber);
    c.property("pageName", &PVContext::pageName, &PVContext::setPageName);
    c.property("stateID", &PVContext::stateID, &PVContext::setStateID);
    c.method("pageURL", &PVContext::pageURL);
    c.property("userInfo", &PVContext::userInfo, &PVContext::setUserInfo);
    c.method("isInForm", &PVContext::isInForm);
    c.method("setInForm:", &PVContext::setInForm);
    c.property("stateData", &PVContext::stateData, &PVContext::setStateData);
}
