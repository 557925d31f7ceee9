/*
 * Keeps an application's component lookup and page caches for one document root and Plover
 * version. setDocumentRootPloverVersion, setLocationsBundles and setLocationsBaseURLs fill the
 * three location dictionaries, and component locating reads only those, so after clearAllCaches
 * nothing is found until both location setters run again. Located bundles and base URLs,
 * controllers by identifier, and pages by name are cached in dictionaries that the clear methods
 * empty. While a page or a lone element is built, build_ points at a PageBuild on the caller's
 * stack, so the element factory can count nesting and note state storage elements without the
 * declarations passing anything along.
 */
#include "PVF/Application/PVComponentRegistry.h"

#include <string>
#include <utility>

#include "PVF/Application/PVApplication.h"
#include "PVF/Application/PVError.h"
#include "PVF/Application/PVObjectStore.h"
#include "PVF/Component/PVComponentController.h"
#include "PVF/Component/PVComponentHelper.h"
#include "PVF/DynamicElement/PVDynamicElement.h"
#include "PVF/HTMLDynamicElement/PVStateStorage.h"
#include "PVF/HTMLElement/PVHTMLElement.h"
#include "foundation/KSBundle.h"
#include "foundation/PVRuntime.h"

namespace {
// Two nulls count as equal; a null and a string never do.
bool sameString(const KSString* a, const KSString* b) {
    if (!a || !b) return a == b;
    return a->isEqualToString(b);
}

// A null string stays null.
KSRef<KSString> copyOf(const KSString* s) { return s ? ks_cast<KSString>(s->copy()) : nullptr; }

// Names a page object in pagesWithStateElement by its identity.
KSRef<KSString> identityKey(const KSObject* page) {
    // The key is the page object's address in decimal. It stays tied to that object only while
    // pageControllers_ retains it, which is why both dictionaries are emptied together in
    // clearPageAndComponentCaches.
    return KSStr(std::to_string(reinterpret_cast<uintptr_t>(page)));
}

// Each clearing step on its own: a failure in one must not keep the others from running.
template <class F>
void guarded(F&& step) {
    // Every exception is swallowed, KSException or not.
    try {
        step();
    } catch (...) {
    }
}
}  // namespace

// Makes a build the one under way for as long as it lasts.
class PVComponentRegistry::BuildScope {
public:
    // Saves the build that was current, possibly none, and makes `build` current; the destructor
    // restores it. A lone element built inside a page build therefore leaves the page's build in
    // place, even when an exception unwinds the scope.
    BuildScope(PageBuild*& current, PageBuild& build) : current_(current), outer_(std::exchange(current, &build)) {}
    ~BuildScope() { current_ = outer_; }
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;

private:
    PageBuild*& current_;
    PageBuild* outer_;
};

PVComponentRegistry::PVComponentRegistry(PVApplication& application)
    : application_(application),
      locationBundles_(KSMutableDictionary::dictionary()),
      locationBaseURLs_(KSMutableDictionary::dictionary()),
      componentBundles_(KSMutableDictionary::dictionary()),
      componentBaseURLs_(KSMutableDictionary::dictionary()),
      componentControllers_(KSMutableDictionary::dictionary()),
      pageControllers_(KSMutableDictionary::dictionary()),
      pagesWithStateElement_(KSMutableDictionary::dictionary()) {}

PVComponentRegistry::~PVComponentRegistry() = default;

KSObject* PVComponentRegistry::applicationObject() { return &application_; }

// ---- locations ----------------------------------------------------------------------------------

void PVComponentRegistry::setDocumentRootPloverVersion(const KSString* root, const KSString* version) {
    // Compares before overwriting. Any change to either value empties every cache, the location
    // dictionaries included. Example: root "/a" with no version, then root "/a" with version "2",
    // clears everything.
    if (!sameString(root, documentRoot_.get()) || !sameString(version, ploverVersion_.get())) clearAllCaches();
    documentRoot_ = copyOf(root);
    ploverVersion_ = copyOf(version);
}

void PVComponentRegistry::setLocationsBundles() {
    KSBundleStore& bundles = application_.runtime().bundles();
    locationBundles_ = KSMutableDictionary::dictionary();
    // With root "/srv/www" and version "3", the shared location is "/srv/www/Plover-3" and the
    // application's is "/srv/www/Plover-3/Shop". Without a root, the shared location is "/Plover".
    std::u16string base = documentRoot_ ? std::u16string(documentRoot_->view()) : std::u16string();
    base += u"/Plover";
    if (ploverVersion_) {
        base += u'-';
        base.append(ploverVersion_->view());
    }
    // A location whose bundle cannot be opened gets no entry, and locating skips it.
    if (KSRef<KSBundle> shared = bundles.bundleWithPath(KSStr(base).get()))
        locationBundles_->setObjectForKey(shared, "..");
    std::u16string app = base;
    app += u'/';
    if (KSRef<KSString> name = application_.applicationName()) app.append(name->view());
    if (KSRef<KSBundle> own = bundles.bundleWithPath(KSStr(app).get())) locationBundles_->setObjectForKey(own, ".");
    if (KSRef<KSBundle> main = bundles.mainBundle()) locationBundles_->setObjectForKey(main, "");
}

// The URLs leave out the document root; with version "3" they are "/Plover-3" and
// "/Plover-3/Shop".
void PVComponentRegistry::setLocationsBaseURLs() {
    locationBaseURLs_ = KSMutableDictionary::dictionary();
    std::u16string base = u"/Plover";
    if (ploverVersion_) {
        base += u'-';
        base.append(ploverVersion_->view());
    }
    locationBaseURLs_->setObjectForKey(KSStr(base), "..");
    std::u16string appPath = base;
    appPath += u'/';
    if (KSRef<KSString> name = application_.applicationName()) appPath.append(name->view());
    KSRef<KSString> app = KSStr(appPath);
    locationBaseURLs_->setObjectForKey(app, ".");
    // The main bundle shares the application's base URL, so components found there are served
    // under the application's path.
    locationBaseURLs_->setObjectForKey(app, "");
}

void PVComponentRegistry::locateComponentWithName(const KSString* name) {
    if (!name) return;
    // Names come from URLs: one that could leave the location directory names no component.
    std::u16string_view n = name->view();
    if (n.find(u'/') != std::u16string_view::npos || n == u"." || n == u"..") return;
    KSRef<KSBundle> bundle;
    KSRef<KSString> baseURL;
    // The empty name stands for the main bundle itself; its bundle and URL are read afresh from
    // the "" location each time.
    if (n.empty()) {
        bundle = KSRetain(ks_cast<KSBundle>(locationBundles_->objectForKey("")));
        baseURL = KSRetain(ks_cast<KSString>(locationBaseURLs_->objectForKey("")));
    } else {
        // Only the bundle is taken from the cache. baseURL stays null, so this path writes nothing
        // at the end.
        bundle = KSRetain(ks_cast<KSBundle>(componentBundles_->objectForKey(name)));
    }
    if (!bundle) {
        static const char* const order[] = {"", ".", ".."};
        KSRef<KSString> type = KSStr("pv");
        // The first location in the order "", ".", ".." that has a NAME.pv resource which opens as
        // a bundle wins. Example: "Cart" found in "." gets the base URL "/Plover-3/Shop/Cart.pv/".
        // A location without a base URL is skipped.
        for (const char* location : order) {
            auto* locationBundle = ks_cast<KSBundle>(locationBundles_->objectForKey(location));
            auto* locationURL = ks_cast<KSString>(locationBaseURLs_->objectForKey(location));
            if (!locationBundle || !locationURL) continue;
            KSRef<KSString> path = locationBundle->pathForResourceOfType(name, type.get());
            if (!path) continue;
            bundle = application_.runtime().bundles().bundleWithPath(path.get());
            if (!bundle) continue;
            baseURL = KSString::format("%@/%@.pv/", locationURL, name);
            break;
        }
    }
    // Entries are written only when both values were found. A name found nowhere caches nothing
    // and is searched again on every call.
    if (bundle && baseURL) {
        componentBundles_->setObjectForKey(bundle, name);
        componentBaseURLs_->setObjectForKey(baseURL, name);
    }
}

KSBundle* PVComponentRegistry::locatedBundle(const KSString* name) const {
    KSObject* found = componentBundles_->objectForKey(name);
    return ks_cast<KSBundle>(found);
}

// Locating a named component that has a bundle already changes nothing, so that is skipped;
// the empty name follows the location's entry, which may have been set anew.
bool PVComponentRegistry::componentNeedsLocating(const KSString* name) const {
    // A null name also counts as needing locating; locateComponentWithName then returns at once,
    // and the callers return none.
    return !name || name->length() == 0 || !locatedBundle(name);
}

KSRef<KSBundle> PVComponentRegistry::bundleForComponentWithName(const KSString* name) {
    if (componentNeedsLocating(name)) locateComponentWithName(name);
    // An empty name reads the entry stored under "" by locateComponentWithName.
    return name ? KSRef<KSBundle>::retain(locatedBundle(name)) : nullptr;
}

KSRef<KSString> PVComponentRegistry::baseURLForComponentWithName(const KSString* name) {
    if (componentNeedsLocating(name)) locateComponentWithName(name);
    return name ? KSRef<KSString>::retain(ks_cast<KSString>(componentBaseURLs_->objectForKey(name))) : nullptr;
}

KSRef<KSString> PVComponentRegistry::pathForResourceOfType(const KSString* name, const KSString* type) {
    if (!name) return nullptr;
    static const char* const order[] = {"", ".", ".."};
    for (const char* location : order)
        if (auto* bundle = ks_cast<KSBundle>(locationBundles_->objectForKey(location)))
            if (KSRef<KSString> path = bundle->pathForResourceOfType(name, type)) return path;
    return nullptr;
}

// ---- controllers, templates, pages ------------------------------------------------------------

KSRef<KSObject> PVComponentRegistry::controllerForComponentWithNameId(const KSString* name,
                                                                      const KSString* identifier) {
    if (!identifier) KSException::raise(KSStr(""), KSStr(""));
    // Controllers are cached by occurrence identifier, not by name, so two occurrences of one
    // component get two controllers. Cached or new, each is prepared by the object store again on
    // every call.
    auto controller = KSRef<KSObject>::retain(componentControllers_->objectForKey(identifier));
    if (!controller) {
        controller = application_.controllerForComponentWithName(name);
        if (controller) componentControllers_->setObjectForKey(controller, identifier);
    }
    if (controller) application_.objectStore()->prepareControllerForComponentWithID(controller.get(), identifier);
    return controller;
}

KSRef<PVElement> PVComponentRegistry::templateForComponentWithName(const KSString* name) {
    KSRef<KSBundle> bundle = bundleForComponentWithName(name);
    if (!bundle) return nullptr;
    try {
        // The template is NAME.html inside the component's own directory. A missing file or
        // unreadable text gives none rather than an error.
        KSRef<KSString> path = bundle->pathForResourceOfType(name, KSStr("html").get());
        if (!path) return nullptr;
        KSRef<KSString> text = PVHTMLElement::sourceTextOfFile(path.get());
        if (!text) return nullptr;
        return PVHTMLElement::elementWithHTMLString(text.get(), PVHTMLReferences::Full);
    } catch (const KSException& e) {
        KSException::raise(KSGenericException, "Error while parsing HTML file '%@.html' in component '%@.pv':\n%@", name,
                           name, e.reason());
    }
}

KSRef<PVElement> PVComponentRegistry::elementWithNameAssociationsTemplate(const KSString* name,
                                                                         const KSDictionary* associations,
                                                                         PVElement* templateElement) {
    // A build under way is joined, so nesting depth and the state flag add up for the whole page.
    if (build_) return elementInBuild(*build_, name, associations, templateElement);
    // Made outside pageWithName: (a component instance made on its own), the element and what
    // it holds are a build of their own.
    PageBuild build;
    BuildScope scope(build_, build);
    return elementInBuild(build, name, associations, templateElement);
}

KSRef<PVElement> PVComponentRegistry::elementInBuild(PageBuild& build, const KSString* name,
                                                     const KSDictionary* associations, PVElement* templateElement) {
    // Component helpers are made only for names that no dynamic element claims.
    KSRef<PVElement> element = PVDynamicElement::elementWithNameAssociationsTemplate(name, associations, templateElement);
    if (!element) {
        // The check comes before the depth is raised. Example: with 256 components already being
        // built inside one another, the next one is refused, and only the first refused name is
        // kept.
        if (build.nesting >= maximumComponentNesting) {
            // Raising here would pass through every enclosing component's declarations, each
            // wrapping the reason once more; the page is refused once its build has unwound.
            if (!build.tooDeep) build.tooDeep = copyOf(name);
            // A placeholder error element stands in for the refused component, so the enclosing
            // declarations finish normally.
            return PVError::errorWithString(nullptr);
        }
        // The depth is raised only for the duration of the helper call, so elements this registry
        // makes during that call count one level deeper. It drops again even when the call throws.
        struct Nesting {
            int& depth;
            explicit Nesting(int& d) : depth(d) { ++depth; }
            ~Nesting() { --depth; }
        } nesting(build.nesting);
        element =
            PVComponentHelper::componentHelperWithNameAssociationsTemplate(name, associations, templateElement, this);
    }
    // Any PVStateStorage made during the build sets the flag, whether it came from the dynamic
    // factory or as a component.
    if (ks_cast<PVStateStorage>(element.get())) build.stateElement = true;
    return element;
}

KSRef<KSObject> PVComponentRegistry::pageWithName(const KSString* requested) {
    auto name = KSRef<const KSString>::retain(requested);
    if (!name || name->length() == 0) name = KSStr("Main");
    // A cached page is prepared again but not rebuilt; its state flag from the first build still
    // applies.
    if (KSObject* cached = pageControllers_->objectForKey(name.get())) {
        application_.objectStore()->prepareControllerForComponentWithID(cached, name.get());
        return KSRef<KSObject>::retain(cached);
    }
    // Controllers are component controllers (the application makes no other kind).
    KSRef<PVComponentController> controller =
        ks_cast<PVComponentController>(controllerForComponentWithNameId(name.get(), name.get()));
    if (!controller)
        PVRaiseWithStatus(404, KSStr(KSInvalidArgumentException),
                          KSString::format("Page '%@' not found by PVApplication.", name));
    PageBuild build;
    KSRef<PVComponentHelper> helper;
    try {
        // The scope lives inside the try block, so build_ is restored before the handler looks up
        // the bundle.
        BuildScope scope(build_, build);
        helper = PVComponentHelper::componentHelperWithNameAssociationsTemplate(name.get(), nullptr, nullptr, this);
    } catch (const KSException& e) {
        // A page whose directory is found nowhere does not exist (404); anything else that
        // fails while its tree is built is a fault of the application.
        if (PVHTTPStatusOfException(e) == 500 && !bundleForComponentWithName(name.get()))
            PVRaiseWithStatus(404, e.name(), e.reason());
        throw;
    }
    // A refusal for depth is raised only here, once the whole tree has unwound. The page is then
    // not cached, though its controller stays in componentControllers_ under the page name.
    if (build.tooDeep)
        KSException::raise(KSGenericException,
                           "Component '%@' is nested more than %d levels deep in page '%@' (does it include itself?).",
                           build.tooDeep, maximumComponentNesting, name);
    controller->setComponentHelper(helper.get());
    // Only the key's presence matters; the empty string is just a value to store.
    if (build.stateElement) pagesWithStateElement_->setObjectForKey(KSStr(""), identityKey(controller.get()).get());
    // The page is cached only after a complete build, so any failure above leaves it to be built
    // afresh on the next request.
    pageControllers_->setObjectForKey(controller, name.get());
    return controller;
}

bool PVComponentRegistry::pageCarriesState(const KSObject* page) const {
    return pagesWithStateElement_->objectForKey(identityKey(page).get()) != nullptr;
}

// A linear scan comparing identity. If a controller were cached under two names, the one forEach
// visits first is returned.
KSRef<KSString> PVComponentRegistry::cachedPageName(const KSObject* page) const {
    KSRef<KSString> name;
    pageControllers_->forEach([&](const KSObject* key, const KSObject* object) {
        if (object == page && !name) name = KSRetain(ks_cast<KSString>(const_cast<KSObject*>(key)));
    });
    return name;
}

// ---- caches ---------------------------------------------------------------------------------------

void PVComponentRegistry::clearTemporaryCaches() {
    // With caching on, the caches live until the document root or version changes.
    if (application_.isCachingEnabled()) return;
    clearPageAndComponentCaches();
    // Without caching, what the application directories hold is looked at afresh too: a page
    // added during development is found on the next request.
    application_.runtime().bundles().revalidateDirectoryListings();
}

void PVComponentRegistry::clearAllCaches() {
    clearLocationCaches();
    clearPageAndComponentCaches();
}

void PVComponentRegistry::clearLocationCaches() {
    guarded([&] { locationBundles_->removeAllObjects(); });
    guarded([&] { locationBaseURLs_->removeAllObjects(); });
}

void PVComponentRegistry::clearPageAndComponentCaches() {
    // The helper mapping is held by the controller class rather than this registry, so it is
    // cleared here as well.
    guarded([] { PVComponentController::clearHelperMapping(); });
    guarded([&] { componentBundles_->removeAllObjects(); });
    guarded([&] { componentBaseURLs_->removeAllObjects(); });
    guarded([&] { componentControllers_->removeAllObjects(); });
    // The identity keys are dropped together with the controllers that keep their addresses in
    // use.
    guarded([&] { pagesWithStateElement_->removeAllObjects(); });
    guarded([&] { pageControllers_->removeAllObjects(); });
}
