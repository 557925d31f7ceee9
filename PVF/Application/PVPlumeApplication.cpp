#include "PVF/Application/PVPlumeApplication.h"

#include <sys/stat.h>

#include <string>
#include <unordered_map>

#include "PVF/Component/PVComponentController.h"
#include "PVF/KeyValueCoding/PVKeyValueCoding.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLElement/PVHTMLElement.h"
#include "PVF/Plume/PVPlumeComponentController.h"
#include "foundation/KSException.h"
#include "foundation/KSInvocation.h"

KS_DEFINE_CLASS(PVPlumeApplication)

namespace {
KSRef<KSString> readScript(const KSString* path) {
    return PVHTMLElement::sourceTextOfFile(path);
}

// A controller made from a script file's text; parse errors name the file.
KSRef<PVPlumeComponentController> controllerFromScript(const KSString* path, const KSString* text,
                                                       const PVPlumeComponentController* previous) {
    try {
        return previous ? previous->copyWithPlumeString(text) : PVPlumeComponentController::componentControllerWithString(text);
    } catch (const KSException& e) {
        std::u16string_view full = path->view();
        size_t slash = full.rfind(u'/');
        KSRef<KSString> file = KSString::stringWithCharacters(slash == std::u16string_view::npos ? full : full.substr(slash + 1));
        KSException::raise(KSGenericException, "Error while parsing Plume file: %@.\nPath: %@.\n%@", file, path,
                           e.reason());
    }
}

struct ParsedScript {
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
    KSRef<PVPlumeComponentController> prototype;

    bool matches(const struct stat& st) const {
        return device == st.st_dev && inode == st.st_ino && size == st.st_size &&
               modified.tv_sec == st.st_mtim.tv_sec && modified.tv_nsec == st.st_mtim.tv_nsec;
    }
};

KSRef<PVPlumeComponentController> freshController(const PVPlumeComponentController* prototype) {
    return KSMake<PVPlumeComponentController>(KSRef<KSDictionary>::retain(prototype->actions()),
                                             KSRef<KSDictionary>::retain(prototype->instanceVariables()));
}
}  // namespace

// Parsed component scripts by path. A script's actions and declarations never change once
// parsed, so controllers made from the same text share them, each with variable values and an
// interpreter of its own. A file is read and parsed again only when its identity, size or
// modification time changes, so an edit takes effect on the next request as before, while a
// page of a hundred rows does not read and parse one script a hundred times per request.
struct PVPlumeApplication::ParsedScripts {
    std::unordered_map<std::string, ParsedScript> byPath;
};

PVPlumeApplication::PVPlumeApplication() : scripts_(std::make_unique<ParsedScripts>()) {}

PVPlumeApplication::~PVPlumeApplication() = default;

KSRef<PVPlumeComponentController> PVPlumeApplication::scriptedControllerAtPath(const KSString* path) {
    if (!path) return nullptr;
    std::string file = path->UTF8String();
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    auto& scripts = scripts_->byPath;
    if (auto it = scripts.find(file); it != scripts.end() && it->second.matches(st))
        return freshController(it->second.prototype.get());
    KSRef<KSString> text = readScript(path);
    if (!text) return nullptr;
    KSRef<PVPlumeComponentController> prototype = controllerFromScript(path, text.get(), nullptr);
    if (!prototype) return nullptr;
    scripts[file] = ParsedScript{st.st_dev, st.st_ino, st.st_size, st.st_mtim, prototype};
    return freshController(prototype.get());
}

KSRef<KSString> PVPlumeApplication::applicationScriptPath(const char* operation) {
    if (KSRef<KSString> path = pathForResourceOfType(KSStr("Application").get(), KSStr("pvs").get())) return path;
    KSRef<KSString> path = applicationName() ? pathForResourceOfType(applicationName().get(), KSStr("pvs").get()) : nullptr;
    if (path) warnObsolete(operation);
    return path;
}

KSRef<PVComponentController> PVPlumeApplication::controllerForComponentWithName(const KSString* name) {
    if (KSRef<PVComponentController> native = PVApplication::controllerForComponentWithName(name)) return native;
    KSRef<KSString> scriptPath;
    if (name && name->length() > 0) {
        // Names come from URLs: as when components are located, one that could leave the
        // location directories names no script.
        std::u16string_view n = name->view();
        bool plain = n.find(u'/') == std::u16string_view::npos && n != u"." && n != u"..";
        if (KSRef<KSString> directory = plain ? pathForResourceOfType(name, KSStr("pv").get()) : nullptr)
            scriptPath = KSString::format("%@/%@.pvs", directory, name);
    } else {
        scriptPath = applicationScriptPath("controllerForComponentWithName:");
    }
    if (KSRef<PVPlumeComponentController> scripted = scriptedControllerAtPath(scriptPath.get())) return scripted;
    return KSMake<PVComponentController>();
}

void PVPlumeApplication::awake() {
    plumeObject_ = controllerForComponentWithName(nullptr);
    PVControllerAwake(plumeObject_.get());
}

KSRef<KSObject> PVPlumeApplication::willPrepareForRequestInContext(PVRequest* request, PVContext* context) {
    PVApplication::willPrepareForRequestInContext(request, context);
    if (!isCachingEnabled() && plumeObject_) {
        KSRef<KSString> path = applicationScriptPath("willPrepareForRequest:inContext:");
        if (KSRef<KSString> text = readScript(path.get())) {
            if (KSRef<PVPlumeComponentController> fresh =
                    controllerFromScript(path.get(), text.get(), ks_cast<PVPlumeComponentController>(plumeObject_.get())))
                plumeObject_ = fresh;
        }
    }
    return PVControllerHook(plumeObject_.get(), PVControllerHookKind::WillPrepare, request, context);
}

KSRef<KSObject> PVPlumeApplication::didPrepareForRequestInContext(PVRequest* request, PVContext* context) {
    return PVControllerHook(plumeObject_.get(), PVControllerHookKind::DidPrepare, request, context);
}

KSRef<KSObject> PVPlumeApplication::willGenerateResponseInContext(PVResponse* response, PVContext* context) {
    return PVControllerHook(plumeObject_.get(), PVControllerHookKind::WillGenerate, response, context);
}

KSRef<KSObject> PVPlumeApplication::didGenerateResponseInContext(PVResponse* response, PVContext* context) {
    return PVControllerHook(plumeObject_.get(), PVControllerHookKind::DidGenerate, response, context);
}


// Keys reach the application script's variables and accessor actions. A key the script does
// not know but the application answers with a method of its own (applicationName,
// isCachingEnabled ...) stays the application's, so that adding an application script does not
// take those away from templates; any other key is the script's, which refuses unknown keys.
// Before the first awake, and for an application without a script (whose plain controller has
// no keys at all), the application's own key-value coding answers.
bool PVPlumeApplication::ownsKey(const KSString* key, bool write) const {
    auto* scripted = ks_cast<PVPlumeComponentController>(plumeObject_.get());
    if (!scripted) return true;
    if (!key || scripted->instanceVariables()->objectForKey(key)) return false;
    std::string name = key->UTF8String();
    if (write) {
        if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
        name = "set" + name + ":";
    }
    if (scripted->actions()->objectForKey(KSStr(name).get())) return false;
    KSSelector sel = KSSelectorLookup(name);
    return sel && methodForSelector(sel);
}

KSRef<KSObject> PVPlumeApplication::valueForKey(const KSString* key) {
    if (ownsKey(key, false)) return PVApplication::valueForKey(key);
    return ks_cast<PVPlumeComponentController>(plumeObject_.get())->valueForKey(key);
}

void PVPlumeApplication::takeValueForKey(KSObject* value, const KSString* key) {
    if (ownsKey(key, true)) return PVApplication::takeValueForKey(value, key);
    ks_cast<PVPlumeComponentController>(plumeObject_.get())->takeValueForKey(value, key);
}

KSRef<KSArray> PVPlumeApplication::sessionKeys() {
    auto* scripted = ks_cast<PVPlumeComponentController>(plumeObject_.get());
    return scripted ? scripted->sessionKeys() : nullptr;
}

bool PVPlumeApplication::respondsToSelector(KSSelector sel) const {
    return PVApplication::respondsToSelector(sel) || (plumeObject_ && plumeObject_->respondsToSelector(sel));
}

KSRef<KSMethodSignature> PVPlumeApplication::methodSignatureForSelector(KSSelector sel) const {
    if (KSRef<KSMethodSignature> own = PVApplication::methodSignatureForSelector(sel)) return own;
    return plumeObject_ ? plumeObject_->methodSignatureForSelector(sel) : nullptr;
}

void PVPlumeApplication::forwardInvocation(KSInvocation* invocation) {
    if (!plumeObject_) return PVApplication::forwardInvocation(invocation);
    invocation->invokeWithTarget(plumeObject_.get());
}

void PVPlumeApplication::registerClass(KSClassBuilder<PVPlumeApplication>& c) {
    c.method("plumeObject", &PVPlumeApplication::plumeObject);
}
