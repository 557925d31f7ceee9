#pragma once
// The component instance: the dynamic element that stands for a component at the root of a
// page or in a parent's template. It holds the component's own parsed template (declarations
// applied) and the bindings the parent declared for it. While a pass runs through it, its
// controller is the context's current controller: bound values flow from the parent into the
// child on entering and settable ones flow back on leaving.
//
// The entered-state fields (current and parent controller, parent bundle and base URL) are
// valid only between pushControllerInContext and popControllerInContext of one pass. The two
// controllers are weak links: the instance sits in the tree that its parent's controller owns
// and that its own controller links to, so a reference up to either would be a cycle.

#include "PVF/DynamicElement/PVDynamicElement.h"
#include "foundation/Foundation.h"
#include "foundation/KSWeak.h"

class PVApplicationServices;
class PVContext;

class PVComponentHelper : public PVDynamicElement {
    KS_DECLARE_CLASS(PVComponentHelper, PVDynamicElement)
public:
    PVComponentHelper();
    ~PVComponentHelper() override;

    // Loads the component's template and declarations from `application`, the application
    // loading the page (the template fragment passed in is not used). Raises
    // KSInvalidArgumentException "Cannot find HTML template for component named %@. Component
    // may not exist." or KSGenericException "Error while parsing Declaration file: ...".
    static KSRef<PVComponentHelper> componentHelperWithNameAssociationsTemplate(const KSString* name,
                                                                               const KSDictionary* associations,
                                                                               PVElement* templateElement,
                                                                               PVApplicationServices* application);
    bool initWithNameAssociationsTemplateApplication(const KSString* name, const KSDictionary* associations,
                                                     PVApplicationServices* application);
    // "+componentHelperWithName:associations:template:" and the initialiser the element factory
    // calls: the same from the host's application (PVRuntime), since nothing hands them one.
    static KSRef<PVComponentHelper> componentHelperWithNameAssociationsTemplate(const KSString* name,
                                                                               const KSDictionary* associations,
                                                                               PVElement* templateElement);
    bool initWithNameAssociationsTemplate(const KSString* name, const KSDictionary* associations,
                                          PVElement* templateElement) override;

    KSRef<KSString> name() const { return name_; }
    KSRef<const KSDictionary> associations() const { return associations_; }
    KSRef<PVElement> componentTemplate() const { return template_; }
    KSObject* currentController() const { return currentController_.get(); }
    KSObject* parentController() const { return parentController_.get(); }

    void prepareForRequestInContext(PVRequest* request, PVContext* context) override;
    KSRef<KSObject> invokeActionForRequestInContext(PVRequest* request, PVContext* context) override;
    void generateResponseInContext(PVResponse* response, PVContext* context) override;

    // Entering and leaving the component within one pass.
    void pushControllerInContext(PVContext* context);
    void popControllerInContext(PVContext* context);
    // Parent to child (bound values, PVActions for the child's action keys) and back. "PVApp" in
    // the parent's bindings names `application`: entering and leaving pass the context's; the
    // selectors and invokeActionWithName, which have no context, the application that loaded
    // this instance.
    void synchronizeCurrentObject(KSObject* application);
    void synchronizeParentObject(KSObject* application);
    // The parent's bound action for the child's action key `key`, with values synchronised
    // both ways around it. None when nothing is bound to the key.
    KSRef<KSObject> invokeActionWithName(const KSString* key);

    KSRef<KSString> description() const override;
    static void registerClass(KSClassBuilder<PVComponentHelper>& c);

private:
    KSObject* loadingApplication() const;
    bool isActionKey(const KSArray* actionKeys, const KSObject* key) const;

    KSRef<KSString> name_;
    KSRef<const KSDictionary> associations_;
    KSRef<PVElement> template_;
    // The application that loaded this instance; it owns the template cache this instance lives
    // in, so it outlives the instance.
    PVApplicationServices* services_ = nullptr;
    // The application and the state store keep controllers alive for the request.
    KSWeak<KSObject> currentController_;
    KSWeak<KSObject> parentController_;
    KSRef<KSObject> parentBundle_;
    KSRef<KSString> parentBaseURL_;
};

// A parent's action bound to one of a child's action keys, as the child holds it.
class PVAction : public KSObject {
    KS_DECLARE_CLASS(PVAction, KSObject)
public:
    PVAction() = default;
    PVAction(KSObject* componentController, const KSString* key);
    static KSRef<PVAction> actionWithComponentControllerKey(KSObject* componentController, const KSString* key);
    // None once the controller is gone.
    KSRef<KSObject> componentController() const { return componentController_.lock(); }
    KSRef<KSString> key() const { return key_; }
    // The result of the parent's action (through the component instance linked to the
    // controller), or none when the controller is gone or linked to none.
    KSRef<KSObject> invoke();
    static void registerClass(KSClassBuilder<PVAction>& c);

private:
    // Weak: the controller holds its actions in its action keys.
    KSWeak<KSObject> componentController_;
    KSRef<KSString> key_;
};
