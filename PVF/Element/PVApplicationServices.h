#pragma once
// What the layers below the application ask of it: the object "PVApp" names in key paths and
// scripts, the element factory of the declarations, and where components and their controllers
// come from. The application's component registry implements this. It is handed on, never
// looked up: the context carries it through every pass, and templates and declarations are
// loaded with the services of the application loading them. Nothing here makes an
// application.

#include "foundation/Foundation.h"

class KSBundle;
class PVElement;

class PVApplicationServices {
public:
    // The application as an object: where the key "PVApp" leads.
    virtual KSObject* applicationObject() = 0;
    // A dynamic element of that class name, else a nested component; none when neither exists.
    virtual KSRef<PVElement> elementWithNameAssociationsTemplate(const KSString* name, const KSDictionary* associations,
                                                                 PVElement* templateElement) = 0;
    virtual KSRef<KSBundle> bundleForComponentWithName(const KSString* name) = 0;
    // Ends in "/".
    virtual KSRef<KSString> baseURLForComponentWithName(const KSString* name) = 0;
    // The parsed NAME.html, or none.
    virtual KSRef<PVElement> templateForComponentWithName(const KSString* name) = 0;
    // The controller of one occurrence, prepared from the state store.
    virtual KSRef<KSObject> controllerForComponentWithNameId(const KSString* name, const KSString* identifier) = 0;
    // The page to show under that name (none or empty means Main); raises when there is none.
    virtual KSRef<KSObject> pageWithName(const KSString* name) = 0;

protected:
    ~PVApplicationServices() = default;
};
