#pragma once
// Where an application's components come from: the three locations searched for them, each
// component's directory and base URL, its template, the controller of each occurrence, the
// element factory of the declarations and the pages by name, with the caches that keep all of
// this between requests. It is what the layers below reach as PVApplicationServices. The
// application owns one and answers the messages of these names by asking it; the registry
// asks the application for its settings (name, caching, UTF-8) and for new controllers, which
// the scripted application makes its own way.
//
// Everything here belongs to one document root and Plover version at a time. Nothing here
// belongs to one request: what the element factory needs while a page is built (how deeply
// components nest, whether a state storage element was made) lives in a value on the stack of
// that build.

#include "PVF/Element/PVApplicationServices.h"
#include "foundation/Foundation.h"

class KSBundle;
class PVApplication;
class PVElement;

class PVComponentRegistry final : public PVApplicationServices {
public:
    explicit PVComponentRegistry(PVApplication& application);
    ~PVComponentRegistry();
    PVComponentRegistry(const PVComponentRegistry&) = delete;
    PVComponentRegistry& operator=(const PVComponentRegistry&) = delete;

    // ---- locations ----------------------------------------------------------------------------
    // The document root and Plover version the caches are for. Another root or version drops
    // every cache, since each names files of the old place.
    void setDocumentRootPloverVersion(const KSString* root, const KSString* version);
    const KSString* documentRoot() const { return documentRoot_.get(); }
    const KSString* ploverVersion() const { return ploverVersion_.get(); }
    // The three locations, searched in the order "", ".", "..": the program's main bundle,
    // DocumentRoot/Plover[-version]/ApplicationName and DocumentRoot/Plover[-version].
    void setLocationsBundles();
    void setLocationsBaseURLs();
    // Finds and caches a component's NAME.pv directory and its base URL (ending in "/").
    void locateComponentWithName(const KSString* name);
    KSRef<KSBundle> bundleForComponentWithName(const KSString* name) override;
    KSRef<KSString> baseURLForComponentWithName(const KSString* name) override;
    KSRef<KSString> pathForResourceOfType(const KSString* name, const KSString* type);

    // ---- components and pages ----------------------------------------------------------------
    // The controller of one occurrence (cached under its element identifier), made by the
    // application and prepared from the state store. No identifier raises an exception with
    // empty name and reason.
    KSRef<KSObject> controllerForComponentWithNameId(const KSString* name, const KSString* identifier) override;
    // The parsed NAME.html, or none; a read or parse failure raises KSGenericException "Error
    // while parsing HTML file '%@.html' in component '%@.pv':\n%@".
    KSRef<PVElement> templateForComponentWithName(const KSString* name) override;
    // The element factory of the declarations: a dynamic element, else a nested component.
    // Components nest at most maximumComponentNesting deep while a page is built; a deeper one
    // (a component that includes itself, directly or through others) is not built, and the
    // page then fails naming it.
    static constexpr int maximumComponentNesting = 256;
    KSRef<PVElement> elementWithNameAssociationsTemplate(const KSString* name, const KSDictionary* associations,
                                                         PVElement* templateElement) override;
    KSObject* applicationObject() override;
    // "pageWithName:" — the page's controller (none or empty means Main); raises
    // KSInvalidArgumentException "Page '%@' not found by PVApplication." when nothing provides it.
    KSRef<KSObject> pageWithName(const KSString* name) override;
    // Whether pageWithName: found a state storage element in the page's tree.
    bool pageCarriesState(const KSObject* page) const;
    // The name under which `page` is cached in pageControllers, or none.
    KSRef<KSString> cachedPageName(const KSObject* page) const;

    // ---- caches -------------------------------------------------------------------------------
    // Page and component caches are dropped at the end of every request unless caching is on;
    // all caches are dropped when the document root or the version changes.
    void clearTemporaryCaches();
    void clearAllCaches();
    void clearLocationCaches();
    void clearPageAndComponentCaches();
    KSMutableDictionary* locationBundles() const { return locationBundles_.get(); }
    KSMutableDictionary* locationBaseURLs() const { return locationBaseURLs_.get(); }
    KSMutableDictionary* componentBundles() const { return componentBundles_.get(); }
    KSMutableDictionary* componentBaseURLs() const { return componentBaseURLs_.get(); }
    KSMutableDictionary* componentControllers() const { return componentControllers_.get(); }
    KSMutableDictionary* pageControllers() const { return pageControllers_.get(); }
    KSMutableDictionary* pagesWithStateElement() const { return pagesWithStateElement_.get(); }

private:
    // One page being built: how many components are being built inside one another right
    // now, whether a state storage element was made, and the first component refused for
    // nesting too deep.
    struct PageBuild {
        int nesting = 0;
        bool stateElement = false;
        KSRef<KSString> tooDeep;
    };
    class BuildScope;

    // The bundle recorded for a component name, if it is one.
    KSBundle* locatedBundle(const KSString* name) const;
    bool componentNeedsLocating(const KSString* name) const;
    KSRef<PVElement> elementInBuild(PageBuild& build, const KSString* name, const KSDictionary* associations,
                                    PVElement* templateElement);

    PVApplication& application_;
    KSRef<KSString> documentRoot_;
    KSRef<KSString> ploverVersion_;
    KSRef<KSMutableDictionary> locationBundles_;
    KSRef<KSMutableDictionary> locationBaseURLs_;
    KSRef<KSMutableDictionary> componentBundles_;
    KSRef<KSMutableDictionary> componentBaseURLs_;
    KSRef<KSMutableDictionary> componentControllers_;
    KSRef<KSMutableDictionary> pageControllers_;
    KSRef<KSMutableDictionary> pagesWithStateElement_;
    // The page build under way, if any: the factory is reached from the declarations being
    // read, which know nothing of it.
    PageBuild* build_ = nullptr;
};
