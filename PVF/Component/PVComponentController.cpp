/*
 * Implements the base controller. Key-value coding uses the default functions, and each request
 * pass is forwarded to the component helper linked by setComponentHelper. The hooks and key lists
 * answer none, so a subclass overrides only what it needs. A process-wide mapping object limits
 * how long links last: each link records the current mapping weakly, and clearHelperMapping drops
 * the one strong reference, so older links read as none. The free PVController functions cast an
 * arbitrary object and call the member, answering none for any other class.
 */
#include "PVF/Component/PVComponentController.h"

#include "PVF/Component/PVComponentHelper.h"
#include "PVF/KeyValueCoding/PVKeyValueCoding.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"

KS_DEFINE_CLASS(PVComponentController)

namespace {
// The mapping that links are recorded in now, until clearHelperMapping drops it.
KSRef<KSObject>& currentHelperMapping() {
    // Held through a pointer that is never deleted, so the reference is not destroyed at process
    // exit.
    static auto* mapping = new KSRef<KSObject>();
    return *mapping;
}
}  // namespace

PVComponentController::PVComponentController() = default;
PVComponentController::~PVComponentController() = default;

KSRef<KSObject> PVComponentController::valueForKey(const KSString* key) { return PVValueForKeyDefault(this, key); }

void PVComponentController::takeValueForKey(KSObject* value, const KSString* key) {
    PVTakeValueForKeyDefault(this, value, key);
}

// None means no keys; isActionKey in the helper treats none as an empty list.
KSRef<KSArray> PVComponentController::persistentKeys() { return nullptr; }
KSRef<KSArray> PVComponentController::actionKeys() { return nullptr; }

void PVComponentController::prepareForRequestInContext(PVRequest* request, PVContext* context) {
    // With no helper, because none was linked or the mapping was cleared, the pass does nothing
    // and invoke answers none.
    if (KSRef<PVComponentHelper> helper = componentHelper()) helper->prepareForRequestInContext(request, context);
}

KSRef<KSObject> PVComponentController::invokeActionForRequestInContext(PVRequest* request, PVContext* context) {
    if (KSRef<PVComponentHelper> helper = componentHelper())
        return helper->invokeActionForRequestInContext(request, context);
    return nullptr;
}

void PVComponentController::generateResponseInContext(PVResponse* response, PVContext* context) {
    if (KSRef<PVComponentHelper> helper = componentHelper()) helper->generateResponseInContext(response, context);
}

void PVComponentController::awake() {}
KSRef<KSObject> PVComponentController::willPrepareForRequestInContext(PVRequest*, PVContext*) { return nullptr; }
KSRef<KSObject> PVComponentController::didPrepareForRequestInContext(PVRequest*, PVContext*) { return nullptr; }
KSRef<KSObject> PVComponentController::willGenerateResponseInContext(PVResponse*, PVContext*) { return nullptr; }
KSRef<KSObject> PVComponentController::didGenerateResponseInContext(PVResponse*, PVContext*) { return nullptr; }

void PVComponentController::setComponentHelper(PVComponentHelper* helper) {
    KSRef<KSObject>& mapping = currentHelperMapping();
    // The first link after a clear makes a fresh mapping. currentHelperMapping holds it strongly,
    // and each controller holds it only weakly.
    if (!mapping) mapping = KSMake<KSObject>();
    // The strong reference keeps the helper alive, as the root of a page has no other owner.
    helper_ = KSRetain(helper);
    // The weak handle is replaced only when the mapping has changed.
    if (mapping_.get() != mapping.get()) mapping_ = mapping;
}

// For example, link a helper, call clearHelperMapping, and this answers none until
// setComponentHelper runs again. helper_ itself is still held until then.
KSRef<PVComponentHelper> PVComponentController::componentHelper() const { return mapping_ ? helper_ : nullptr; }

void PVComponentController::clearHelperMapping() { currentHelperMapping() = nullptr; }

KSRef<KSArray> PVControllerPersistentKeys(KSObject* controller) {
    // ks_cast answers null for an object of another class, which then has no keys.
    auto* c = ks_cast<PVComponentController>(controller);
    return c ? c->persistentKeys() : nullptr;
}

KSRef<KSArray> PVControllerActionKeys(KSObject* controller) {
    auto* c = ks_cast<PVComponentController>(controller);
    return c ? c->actionKeys() : nullptr;
}

void PVControllerAwake(KSObject* controller) {
    if (auto* c = ks_cast<PVComponentController>(controller)) c->awake();
}

KSRef<KSObject> PVControllerHook(KSObject* controller, PVControllerHookKind kind, KSObject* first, PVContext* context) {
    auto* c = ks_cast<PVComponentController>(controller);
    if (!c) return nullptr;
    // first is cast by kind, so the caller must pass a PVRequest for the prepare hooks and a
    // PVResponse for the generate hooks.
    switch (kind) {
    case PVControllerHookKind::WillPrepare:
        return c->willPrepareForRequestInContext(static_cast<PVRequest*>(first), context);
    case PVControllerHookKind::DidPrepare:
        return c->didPrepareForRequestInContext(static_cast<PVRequest*>(first), context);
    case PVControllerHookKind::WillGenerate:
        return c->willGenerateResponseInContext(static_cast<PVResponse*>(first), context);
    case PVControllerHookKind::DidGenerate:
        return c->didGenerateResponseInContext(static_cast<PVResponse*>(first), context);
    }
    return nullptr;
}

void PVComponentController::registerClass(KSClassBuilder<PVComponentController>& c) {
    // The lambdas call through self, so a subclass's overrides answer these selectors. The
    // non-virtual members are registered directly.
    c.method("valueForKey:", +[](PVComponentController* self, KSString* key) { return self->valueForKey(key); });
    c.method("takeValue:forKey:", +[](PVComponentController* self, KSObject* value, KSString* key) {
        self->takeValueForKey(value, key);
    });
    c.method("persistentKeys", +[](PVComponentController* self) { return self->persistentKeys(); });
    c.method("actionKeys", +[](PVComponentController* self) { return self->actionKeys(); });
    c.method("awake", +[](PVComponentController* self) { self->awake(); });
    c.method("willPrepareForRequest:inContext:", +[](PVComponentController* self, PVRequest* r, PVContext* x) {
        return self->willPrepareForRequestInContext(r, x);
    });
    c.method("didPrepareForRequest:inContext:", +[](PVComponentController* self, PVRequest* r, PVContext* x) {
        return self->didPrepareForRequestInContext(r, x);
    });
    c.method("willGenerateResponse:inContext:", +[](PVComponentController* self, PVResponse* r, PVContext* x) {
        return self->willGenerateResponseInContext(r, x);
    });
    c.method("didGenerateResponse:inContext:", +[](PVComponentController* self, PVResponse* r, PVContext* x) {
        return self->didGenerateResponseInContext(r, x);
    });
    c.method("setComponentHelper:", &PVComponentController::setComponentHelper);
    c.method("componentHelper", &PVComponentController::componentHelper);
    c.classMethod("clearHelperMapping", &PVComponentController::clearHelperMapping);
}
