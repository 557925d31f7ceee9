#pragma once
// One request on its way through the application: handleRequest: makes it, runs it once and
// drops it with the response. It holds what lives for one request only (the request, its
// context, the page, the state the new page carries, whether the conversation ends after
// it), so that nothing one request writes stays on the application for the next to see.
//
// Each step of the cycle is one method (PVRequestCycle.cpp describes their order); a pass
// over the page is a step of its own, so that one with nothing to do can be left out
// without touching the others.

#include <string>

#include "PVF/Element/PVRequestBudget.h"
#include "foundation/Foundation.h"

class PVApplication;
class PVComponentRegistry;
class PVContext;
class PVElement;
class PVRequest;
class PVResponse;

class PVRequestCycle {
public:
    // While it exists, the cycle is the application's running one: the messages scripts send
    // to PVApp during the request (terminateSession) reach it.
    PVRequestCycle(PVApplication& application, PVRequest* request);
    ~PVRequestCycle();
    PVRequestCycle(const PVRequestCycle&) = delete;
    PVRequestCycle& operator=(const PVRequestCycle&) = delete;

    // The response to the request: the page, or the page that says why the request cannot
    // go on (state that does not verify, a conversation dropped for space); none when no page
    // was found without a failure. Raises what its steps raise; the state store then keeps
    // what was restored for the request.
    KSRef<PVResponse> run();

    // After the response is generated, the state recorded for it is removed again.
    void terminateSession() { terminateSession_ = true; }
    bool isTerminatingSession() const { return terminateSession_; }
    // The browser gets a fresh secret with this response, and the conversation goes on under it.
    // Sent in an action (or before): page state already sealed stays sealed for the old secret.
    void renewBrowserSecret();

private:
    // The steps, in the order run takes them. One that answers false ends the request early
    // with the response it put (findPage: with none).
    void placeApplication();
    bool answerKeptPage();
    bool restoreState();
    bool findPage();
    void readUpload();
    void takeValues();
    void invokeAction();
    void saveState();
    void addressPage();
    void addressLinkState();
    void generate();
    void finish();
    void redirectAfterPost();
    void setBrowserCookie();

    // The state ID the request may restore: the one it names, unless that names a conversation
    // of another browser (then none: a fresh conversation).
    KSRef<KSString> admittedStateID(bool carriesPageState);
    // The browser's secret for a conversation that keeps something or a page that carries its
    // state (a fresh one for a browser without, given to it unless the request is a POST), and
    // the conversation bound to it.
    void bindConversation();
    // The binding cookie's name for the application.
    std::string cookieName() const;

    // The key of a kept page the request's sender ID names ("PVKept.<key>"), or none.
    KSRef<KSString> keptPageKey() const;
    // The state carried in the page's hidden fields, in a link's query or kept under a link's key, opened; none when it carries none.
    // False when there is some that does not open.
    bool openPageState(KSRef<KSData>& opened);
    // The page as the element a pass walks. Pages are elements: component controllers, or
    // what an action answers instead (a redirection, say); anything else a hook or an action
    // answers is refused as an object refuses a message it has no method for: the pass's.
    PVElement* pageElement(const char* pass) const;

    PVApplication& application_;
    PVComponentRegistry& registry_;
    PVRequestCycle* outer_;
    KSRef<PVRequest> request_;
    KSRef<PVContext> context_;
    KSRef<KSObject> page_;
    KSRef<PVResponse> response_;
    KSRef<KSString> ploverVersion_;
    // The new state: its ID, and for a page with a state storage element the sealed data the
    // page carries (such a page is then answered by whichever instance gets it).
    KSRef<KSString> newStateID_;
    KSRef<KSData> newStateData_;
    bool carriesState_ = false;
    // What the page's links carry of its sealed state: "PVState=<hex>" or "PVStateKey=<key>".
    KSRef<KSString> linkStateQuery_;
    bool terminateSession_;
    // The secret of the browser the request came from ("" while it has none), and whether the
    // response gives it one (a new browser, or a renewed secret).
    std::string browserSecret_;
    bool giveSecret_ = false;
    bool secretRenewed_ = false;
    // The statements this request's code may run; the running budget while the cycle lasts.
    PVRequestBudget budget_;
};
