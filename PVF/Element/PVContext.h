#pragma once
// One per request. It travels with every call of the three page passes and tells each element
// where it stands: the current component, where that component's files and URLs are, and the
// element identifier of the element being visited. It also holds what is needed to build the
// URL of the page being generated, the form flag, the page's state data and user info.
//
// Element identifier: the page name followed by the decimal child indices, joined by "."
// (Main.0.3.1). Generated URLs carry it as the sender ID; in the next request the element
// whose identifier equals the sender ID runs its action.

#include <string>
#include <string_view>

#include "PVF/Element/PVApplicationServices.h"
#include "foundation/Foundation.h"

class PVContext : public KSObject {
    KS_DECLARE_CLASS(PVContext, KSObject)
public:
    static void registerClass(KSClassBuilder<PVContext>& c);
    PVContext();
    ~PVContext() override;
    static KSRef<PVContext> context();

    // The application the request runs in: its services, and the object "PVApp" names in the
    // key paths the elements evaluate. A new context has none; the request cycle sets it.
    PVApplicationServices* application() const { return application_; }
    KSObject* applicationObject() const { return applicationObject_; }
    void setApplication(PVApplicationServices* application);

    // ---- current component ----------------------------------------------------------------
    // The component controller (typed by the component layer) and its bundle; shared.
    KSRef<KSObject> componentController() const { return componentController_; }
    void setComponentController(KSObject* controller) { componentController_ = KSRetain(controller); }
    KSRef<KSObject> componentBundle() const { return componentBundle_; }
    void setComponentBundle(KSObject* bundle) { componentBundle_ = KSRetain(bundle); }
    KSRef<KSString> componentBaseURL() const { return componentBaseURL_; }
    void setComponentBaseURL(const KSString* url);
    // The base URL of the component inside which the invoke pass found its result (the
    // innermost one; none when no component was involved). An action result that is not a
    // page, such as a redirection to a relative URL, is generated after every component has
    // been left again, and is completed against this.
    KSRef<KSString> resultComponentBaseURL() const { return resultComponentBaseURL_; }
    void setResultComponentBaseURL(const KSString* url);

    // ---- element identifier ---------------------------------------------------------------
    // Raises (empty name and reason) for none or an empty string.
    void setElementID(const KSString* elementID);
    // A copy: later changes of the context do not show in it.
    KSRef<KSString> elementID() const;
    // The current identifier without copying; valid until the next change.
    std::u16string_view elementIDView() const { return elementID_->view(); }
    // Appends "." and the component; raises (empty name and reason) for none.
    void appendElementIDComponent(const KSString* component);
    // Appends "." and the decimal index; what containers call for child number `index`.
    void appendElementIDIndex(size_t index);
    // Removes the last "." and what follows; raises (empty name and reason) when there is no
    // ".". A "." at position 0 leaves the identifier empty.
    void deleteLastElementIDComponent();
    // True when the identifier contains no ".".
    bool isRootElement() const;
    // True when the current identifier equals `senderID` (the invoke pass's test).
    bool elementIDIsEqualTo(const KSString* senderID) const;

    // ---- page URL -------------------------------------------------------------------------
    // String setters store copies and accept none, except setApplicationName: (raises).
    KSRef<KSString> pageURLPrefix() const { return pageURLPrefix_; }
    void setPageURLPrefix(const KSString* prefix);
    KSRef<KSString> ploverVersion() const { return ploverVersion_; }
    void setPloverVersion(const KSString* version);
    KSRef<KSString> applicationName() const { return applicationName_; }
    void setApplicationName(const KSString* name);
    KSRef<KSString> applicationHost() const { return applicationHost_; }
    void setApplicationHost(const KSString* host);
    // Stored as decimal text; a negative number stores none and reads back as -1.
    int applicationNumber() const;
    void setApplicationNumber(int number);
    KSRef<KSString> pageName() const { return pageName_; }
    // Also resets the element identifier to the page name (empty for none).
    void setPageName(const KSString* pageName);
    KSRef<KSString> stateID() const { return stateID_; }
    void setStateID(const KSString* stateID);
    // The URL leading back to the current element of the current page: prefix, version,
    // application name, number, host, page, state ID and, as sender ID, the element identifier.
    KSRef<KSString> pageURL() const;
    // The same, appended to a buffer.
    void appendPageURL(std::u16string& out) const;

    // ---- the rest -------------------------------------------------------------------------
    KSRef<KSDictionary> userInfo() const { return userInfo_; }
    // None installs an empty dictionary.
    void setUserInfo(const KSDictionary* userInfo);
    bool isInForm() const { return inForm_; }
    void setInForm(bool inForm) { inForm_ = inForm; }
    KSRef<KSData> stateData() const { return stateData_; }
    void setStateData(KSData* data) { stateData_ = KSRetain(data); }
    // What the links of a page that carries its state append to their URLs as the query, so
    // that the page state comes back with a link as it does with the form; none otherwise.
    KSRef<KSString> linkStateQuery() const { return linkStateQuery_; }
    void setLinkStateQuery(KSString* query) { linkStateQuery_ = KSRetain(query); }

private:
    PVApplicationServices* application_ = nullptr;
    KSObject* applicationObject_ = nullptr;
    KSRef<KSObject> componentController_;
    KSRef<KSObject> componentBundle_;
    KSRef<KSMutableString> elementID_;
    KSRef<KSString> componentBaseURL_;
    KSRef<KSString> resultComponentBaseURL_;
    KSRef<KSString> pageURLPrefix_;
    KSRef<KSString> ploverVersion_;
    KSRef<KSString> applicationName_;
    KSRef<KSString> applicationNumber_;
    KSRef<KSString> applicationHost_;
    KSRef<KSString> pageName_;
    KSRef<KSString> stateID_;
    KSRef<KSDictionary> userInfo_;
    bool inForm_ = false;
    KSRef<KSData> stateData_;
    KSRef<KSString> linkStateQuery_;
};
