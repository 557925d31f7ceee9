#pragma once
// The controller half of a component: the object that holds a component's variables and
// action methods. The application keeps one per component occurrence (element identifier),
// the state store restores its persistent keys at the start of each request, and its
// component instance (PVComponentHelper) makes it the context's current controller while the
// component's template is walked.
//
// Subclasses (native controllers compiled into the host, the scripted controller) override
// persistentKeys / actionKeys and the hooks. Key-value coding reaches a subclass's registered
// methods and instance variables.

#include "PVF/Element/PVElement.h"
#include "foundation/Foundation.h"
#include "foundation/KSWeak.h"

class PVComponentHelper;

class PVComponentController : public PVElement {
    KS_DECLARE_CLASS(PVComponentController, PVElement)
public:
    PVComponentController();
    ~PVComponentController() override;

    // "valueForKey:" / "takeValue:forKey:" — single-key key-value coding; none resets a key.
    virtual KSRef<KSObject> valueForKey(const KSString* key);
    virtual void takeValueForKey(KSObject* value, const KSString* key);
    // Keys whose values the state store keeps between requests; none by default.
    virtual KSRef<KSArray> persistentKeys();
    // Keys that hold actions a parent binds (they receive a PVAction); none by default.
    virtual KSRef<KSArray> actionKeys();

    // Each pass is handed to the component instance the controller was last entered through.
    void prepareForRequestInContext(PVRequest* request, PVContext* context) override;
    KSRef<KSObject> invokeActionForRequestInContext(PVRequest* request, PVContext* context) override;
    void generateResponseInContext(PVResponse* response, PVContext* context) override;

    // Hooks. awake follows the restoring of the persistent values, once per request in which
    // the controller is prepared. The four pass hooks answer an element that handles the pass
    // instead of the component's template, or none (the default).
    virtual void awake();
    virtual KSRef<KSObject> willPrepareForRequestInContext(PVRequest* request, PVContext* context);
    virtual KSRef<KSObject> didPrepareForRequestInContext(PVRequest* request, PVContext* context);
    virtual KSRef<KSObject> willGenerateResponseInContext(PVResponse* response, PVContext* context);
    virtual KSRef<KSObject> didGenerateResponseInContext(PVResponse* response, PVContext* context);

    // The latest component instance that entered this controller, unless clearHelperMapping
    // has run since. The link is held by the controller itself (not in a table keyed by
    // address, which a later controller could reuse) and keeps the instance alive, as the
    // root of a page has no other owner. Each link belongs to the mapping it was recorded in:
    // an object made when a link is first recorded, which clearHelperMapping drops, so that
    // every link recorded in it answers none (the next link makes a new one).
    void setComponentHelper(PVComponentHelper* helper);
    KSRef<PVComponentHelper> componentHelper() const;
    static void clearHelperMapping();

    static void registerClass(KSClassBuilder<PVComponentController>& c);

private:
    KSRef<PVComponentHelper> helper_;
    KSWeak<KSObject> mapping_;
};

// Calls on what the application keeps as a component's controller, which may be none. The
// application makes controllers of this class only (a scripted one answers through its
// overrides), so each call is the C++ member; anything else has no keys and no hooks.
KSRef<KSArray> PVControllerPersistentKeys(KSObject* controller);
KSRef<KSArray> PVControllerActionKeys(KSObject* controller);
void PVControllerAwake(KSObject* controller);
enum class PVControllerHookKind { WillPrepare, DidPrepare, WillGenerate, DidGenerate };
KSRef<KSObject> PVControllerHook(KSObject* controller, PVControllerHookKind kind, KSObject* first, PVContext* context);
