/*
 * Runs a component. Each instance carries the component's name, the bindings its parent gave
 * (associations) and its template. The template is found through the application services at init
 * and may be replaced by the version substituted with the .pvd declarations. Each pass brackets
 * the template walk with pushControllerInContext and popControllerInContext. These swap the
 * context's controller, base URL and bundle for the component's own, copy bound values into the
 * controller on entry, and copy settable ones back to the parent on exit. A controller's will/did
 * hook may answer another element, which then takes the pass in the parent's context. PVAction
 * pairs a controller with a key, so a child can call the binding its parent gave for that key.
 */
#include "PVF/Component/PVComponentHelper.h"

#include "PVF/Component/PVComponentController.h"
#include "PVF/KeyValueCoding/PVKeyValueCoding.h"
#include "PVF/Declaration/PVDeclarationParser.h"
#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/Element/PVApplicationServices.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLElement/PVHTMLElement.h"
#include "foundation/KSBundle.h"
#include "foundation/PVRuntime.h"

KS_DEFINE_CLASS(PVComponentHelper)
KS_DEFINE_CLASS(PVAction)

namespace {
// Components are found through the application; without one there is nowhere to look.
PVApplicationServices& servicesFor(PVApplicationServices* application, const KSString* name) {
    // Raises KSInternalInconsistencyException naming the component.
    if (!application)
        KSException::raise(KSInternalInconsistencyException, "No application to find component %@ in.", name);
    return *application;
}

// Points a link at `object`, reusing the handle it has when that is the same object.
void pointAt(KSWeak<KSObject>& to, KSObject* object) {
    // Skips making a new weak handle when the link already points at the object.
    if (to.get() != object) to = KSWeak<KSObject>(object);
}

}  // namespace

PVComponentHelper::PVComponentHelper() = default;
PVComponentHelper::~PVComponentHelper() = default;

KSRef<PVComponentHelper> PVComponentHelper::componentHelperWithNameAssociationsTemplate(
    const KSString* name, const KSDictionary* associations, PVElement*, PVApplicationServices* application) {
    // The template argument is ignored; the template always comes from the application.
    auto helper = KSMake<PVComponentHelper>();
    // On a raise the half-made instance goes with the unwinding reference.
    if (!helper->initWithNameAssociationsTemplateApplication(name, associations, application)) return nullptr;
    return helper;
}

KSRef<PVComponentHelper> PVComponentHelper::componentHelperWithNameAssociationsTemplate(
    const KSString* name, const KSDictionary* associations, PVElement* templateElement) {
    return componentHelperWithNameAssociationsTemplate(name, associations, templateElement,
                                                       PVRuntime::host().applicationServices());
}

bool PVComponentHelper::initWithNameAssociationsTemplate(const KSString* name, const KSDictionary* associations,
                                                         PVElement*) {
    return initWithNameAssociationsTemplateApplication(name, associations, PVRuntime::host().applicationServices());
}

bool PVComponentHelper::initWithNameAssociationsTemplateApplication(const KSString* name,
                                                                    const KSDictionary* associations,
                                                                    PVApplicationServices* application) {
    // The superclass part gets no name, associations or template; this instance keeps its own.
    if (!PVDynamicElement::initWithNameAssociationsTemplate(nullptr, nullptr, nullptr))
        KSException::raise(KSGenericException, "PVComponentHelper superclass instance initialization failed.");
    name_ = name ? KSRef<KSString>(ks_cast<KSString>(name->copy())) : nullptr;
    associations_ = KSRetain(associations);

    // Raises before any lookup when there is no application.
    PVApplicationServices& app = servicesFor(application, name);
    services_ = &app;
    KSRef<KSBundle> bundle = app.bundleForComponentWithName(name);
    KSRef<PVElement> parsed = app.templateForComponentWithName(name);
    // A component without a template raises KSInvalidArgumentException, so a made instance always
    // starts with one.
    if (!parsed)
        KSException::raise(KSInvalidArgumentException,
                           "Cannot find HTML template for component named %@. Component may not exist.", name);
    template_ = parsed;

    // Without a bundle, no declaration path is asked for. Declarations apply only when their text
    // is found.
    KSRef<KSString> path = bundle ? bundle->pathForResourceOfType(name, KSStr("pvd").get()) : nullptr;
    KSRef<KSString> text = PVHTMLElement::sourceTextOfFile(path.get());
    if (text) {
        try {
            KSRef<PVElement> substituted =
                PVDeclarationParser::elementWithStringTemplateApplication(text.get(), template_.get(), &app);
            // A null substitution keeps the plain template.
            if (substituted) template_ = substituted;
        } catch (const KSException& e) {
            // The failed instance is left without a template before the exception is raised again
            // with more context.
            template_ = nullptr;
            // The markup of the template, not its declarations, is at fault: name the template.
            if (e.hasName(PVHTMLTemplateException))
                KSException::raise(KSGenericException, "Error in HTML file '%@.html' in component '%@.pv':\n%@",
                                   name, name, e.reason());
            KSException::raise(KSGenericException, "Error while parsing Declaration file: %@.\nPath: %@.\n%@",
                               KSString::format("%@.pvd", name), bundle->bundlePath(), e.reason());
        }
    }
    return true;
}

void PVComponentHelper::pushControllerInContext(PVContext* context) {
    // Only the root component names the page.
    if (context->isRootElement()) context->setPageName(name_.get());
    PVApplicationServices& app = servicesFor(context->application(), name_.get());
    // The controller is looked up per component name and element identifier, so each occurrence
    // has its own.
    KSRef<KSObject> controller = app.controllerForComponentWithNameId(name_.get(), context->elementID().get());
    pointAt(currentController_, controller.get());
    // Only a PVComponentController is linked back to this helper; any other controller gets no
    // link.
    if (PVComponentController* c = ks_cast<PVComponentController>(controller.get())) c->setComponentHelper(this);

    KSRef<KSObject> parent = context->componentController();
    pointAt(parentController_, parent.get());
    context->setComponentController(controller.get());

    // The parent's base URL and bundle are saved before being replaced, so popControllerInContext
    // can restore them.
    parentBaseURL_ = context->componentBaseURL();
    context->setComponentBaseURL(app.baseURLForComponentWithName(name_.get()).get());
    parentBundle_ = context->componentBundle();
    context->setComponentBundle(app.bundleForComponentWithName(name_.get()).get());

    // Runs after the context is switched, but bindings are evaluated against parentController_,
    // which is already set.
    synchronizeCurrentObject(context->applicationObject());
}

void PVComponentHelper::popControllerInContext(PVContext* context) {
    // The child's values go back to the parent before the context is restored, while both links
    // still point where they did on entry.
    synchronizeParentObject(context->applicationObject());
    context->setComponentController(parentController_.get());
    parentController_.reset();
    context->setComponentBaseURL(parentBaseURL_.get());
    context->setComponentBundle(parentBundle_.get());
    // Cleared, so nothing from the parent is held between passes.
    parentBaseURL_ = nullptr;
    parentBundle_ = nullptr;
}

bool PVComponentHelper::isActionKey(const KSArray* actionKeys, const KSObject* key) const {
    return actionKeys && actionKeys->containsObject(key);
}

void PVComponentHelper::synchronizeCurrentObject(KSObject* application) {
    KSRef<KSObject> current = currentController_.lock();
    if (!associations_ || !current) return;
    KSRef<KSObject> parent = parentController_.lock();
    KSRef<KSArray> actionKeys = PVControllerActionKeys(current.get());
    // For example, with bindings {title: association "pageTitle", onSave: ...} and action keys
    // [onSave], title gets the parent's pageTitle and onSave gets a PVAction on this controller. A
    // binding that is neither an action key nor an association sets none, which resets the key.
    associations_->forEach([&](const KSObject* key, const KSObject* value) {
        auto* k = static_cast<const KSString*>(key);
        KSRef<KSObject> v;
        if (isActionKey(actionKeys.get(), key))
            v = PVAction::actionWithComponentControllerKey(current.get(), k);
        else if (auto* association = ks_cast<const PVAssociation>(value))
            v = association->valueWithComponentControllerApplication(parent.get(), application);
        PVTakeValueForKey(current.get(), v.get(), k);
    });
}

void PVComponentHelper::synchronizeParentObject(KSObject* application) {
    KSRef<KSObject> current = currentController_.lock();
    if (!associations_ || !current) return;
    KSRef<KSObject> parent = parentController_.lock();
    KSRef<KSArray> actionKeys = PVControllerActionKeys(current.get());
    associations_->forEach([&](const KSObject* key, const KSObject* value) {
        // Action keys and bindings that cannot be set are skipped. Each settable association
        // receives the controller's current value.
        if (isActionKey(actionKeys.get(), key)) return;
        auto* association = ks_cast<const PVAssociation>(value);
        if (!association || !association->isValueSettable()) return;
        KSRef<KSObject> v = PVValueForKey(current.get(), static_cast<const KSString*>(key));
        association->setValueWithComponentControllerApplication(v.get(), parent.get(), application);
    });
}

KSObject* PVComponentHelper::loadingApplication() const {
    // The application recorded at init, used when no context is at hand.
    return services_ ? services_->applicationObject() : nullptr;
}

// Answers none when the key has no association.
KSRef<KSObject> PVComponentHelper::invokeActionWithName(const KSString* key) {
    auto* association = associations_ ? ks_cast<PVAssociation>(associations_->objectForKey(key)) : nullptr;
    if (!association) return nullptr;
    KSObject* application = loadingApplication();
    // The child's values reach the parent before the parent's action runs. The parent's results
    // are then copied back so the child sees them.
    synchronizeParentObject(application);
    KSRef<KSObject> result =
        association->valueWithComponentControllerApplication(parentController_.lock().get(), application);
    synchronizeCurrentObject(application);
    return result;
}

void PVComponentHelper::prepareForRequestInContext(PVRequest* request, PVContext* context) {
    pushControllerInContext(context);
    KSRef<KSObject> controller = currentController_.lock();
    KSRef<KSObject> other = PVControllerHook(controller.get(), PVControllerHookKind::WillPrepare, request, context);
    // A hook that answers the controller itself is not a replacement. A replacement runs after the
    // pop, in the parent's context, and the template is skipped.
    if (PVElement* element = ks_cast<PVElement>(other.get()); element && other != controller) {
        popControllerInContext(context);
        element->prepareForRequestInContext(request, context);
        return;
    }
    if (template_) template_->prepareForRequestInContext(request, context);
    // A DidPrepare replacement runs after the template, in addition to it.
    other = PVControllerHook(controller.get(), PVControllerHookKind::DidPrepare, request, context);
    if (PVElement* element = ks_cast<PVElement>(other.get()); element && other != controller) {
        popControllerInContext(context);
        element->prepareForRequestInContext(request, context);
        return;
    }
    popControllerInContext(context);
}

KSRef<KSObject> PVComponentHelper::invokeActionForRequestInContext(PVRequest* request, PVContext* context) {
    pushControllerInContext(context);
    // Without a template this answers none.
    KSRef<KSObject> result = template_ ? template_->invokeActionForRequestInContext(request, context) : nullptr;
    // The innermost component on the way out names where the result was made.
    if (result && !context->resultComponentBaseURL()) context->setResultComponentBaseURL(context->componentBaseURL().get());
    popControllerInContext(context);
    return result;
}

void PVComponentHelper::generateResponseInContext(PVResponse* response, PVContext* context) {
    pushControllerInContext(context);
    // Only the root component sets the page's content type. It copies the existing headers so the
    // others are kept.
    if (context->isRootElement()) {
        KSRef<KSMutableDictionary> headers =
            response->headers() ? response->headers()->mutableCopy() : KSMutableDictionary::dictionary();
        headers->setObjectForKey(KSStr("text/html"), "content-type");
        response->setHeaders(headers.get());
    }
    KSRef<KSObject> controller = currentController_.lock();
    KSRef<KSObject> other = PVControllerHook(controller.get(), PVControllerHookKind::WillGenerate, response, context);
    if (PVElement* element = ks_cast<PVElement>(other.get()); element && other != controller) {
        popControllerInContext(context);
        element->generateResponseInContext(response, context);
        return;
    }
    if (template_) template_->generateResponseInContext(response, context);
    other = PVControllerHook(controller.get(), PVControllerHookKind::DidGenerate, response, context);
    if (PVElement* element = ks_cast<PVElement>(other.get()); element && other != controller) {
        popControllerInContext(context);
        element->generateResponseInContext(response, context);
        return;
    }
    popControllerInContext(context);
}

KSRef<KSString> PVComponentHelper::description() const {
    return KSString::format(
        "<%@: name = %@; associations = 0x%x; template = 0x%x; parentController = 0x%x; parentBundle = %@; "
        "parentBaseURL = %@>",
        KSStr(className()), name_, static_cast<unsigned>(reinterpret_cast<uintptr_t>(associations_.get())),
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(template_.get())),
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(parentController_.get())), parentBundle_, parentBaseURL_);
}

// The synchronize selectors take no argument; they use the application recorded at init.
void PVComponentHelper::registerClass(KSClassBuilder<PVComponentHelper>& c) {
    c.classMethod("componentHelperWithName:associations:template:",
                  +[](const KSString* name, const KSDictionary* associations, PVElement* templateElement) {
                      return componentHelperWithNameAssociationsTemplate(name, associations, templateElement);
                  });
    c.method("pushControllerInContext:", &PVComponentHelper::pushControllerInContext);
    c.method("popControllerInContext:", &PVComponentHelper::popControllerInContext);
    c.method("synchronizeCurrentObject",
             +[](PVComponentHelper* self) { self->synchronizeCurrentObject(self->loadingApplication()); });
    c.method("synchronizeParentObject",
             +[](PVComponentHelper* self) { self->synchronizeParentObject(self->loadingApplication()); });
    c.method("invokeActionWithName:", &PVComponentHelper::invokeActionWithName);
    c.method("name", &PVComponentHelper::name);
}

PVAction::PVAction(KSObject* componentController, const KSString* key)
    : componentController_(componentController), key_(key ? ks_cast<KSString>(key->copy()) : nullptr) {}

KSRef<PVAction> PVAction::actionWithComponentControllerKey(KSObject* componentController, const KSString* key) {
    return KSMake<PVAction>(componentController, key);
}

// Goes through the controller's current helper. It answers none when the controller is gone, is
// not a PVComponentController, or its mapping was cleared.
KSRef<KSObject> PVAction::invoke() {
    KSRef<KSObject> target = componentController_.lock();
    PVComponentController* controller = ks_cast<PVComponentController>(target.get());
    KSRef<PVComponentHelper> helper = controller ? controller->componentHelper() : nullptr;
    return helper ? helper->invokeActionWithName(key_.get()) : nullptr;
}

void PVAction::registerClass(KSClassBuilder<PVAction>& c) {
    c.classMethod("actionWithComponentController:key:", &PVAction::actionWithComponentControllerKey);
    c.method("componentController", &PVAction::componentController);
    c.method("key", &PVAction::key);
    c.method("invoke", &PVAction::invoke);
}
