/*
 * Checks PVContext: the state of a new context, the dot-separated element identifier as it is
 * built and trimmed, how setPageName resets it, the range of the application number, page URL
 * assembly, and that string setters keep copies. Argument checks that fail are expected to raise a
 * KSException whose name and reason both compare equal to the empty string, through
 * expectEmptyRaise.
 */
#include "PVF/Element/PVContext.h"

#include <gtest/gtest.h>

namespace {

// Maps null to "(none)", so a missing string and an empty one stay distinguishable.
std::string U(const KSRef<KSString>& s) { return s ? s->UTF8String() : "(none)"; }

// Records a failure if f returns normally.
void expectEmptyRaise(const std::function<void()>& f) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const KSException& e) {
        EXPECT_EQ(U(e.name()), "");
        EXPECT_EQ(U(e.reason()), "");
    }
}

TEST(PVContext, NewContext) {
    KSRef<PVContext> c = PVContext::context();
    // A new identifier is an empty string, not null.
    EXPECT_EQ(U(c->elementID()), "");
    EXPECT_FALSE(c->componentController());
    EXPECT_FALSE(c->pageName());
    // -1 stands for no application number.
    EXPECT_EQ(c->applicationNumber(), -1);
    EXPECT_FALSE(c->isInForm());
    EXPECT_FALSE(c->stateData());
    EXPECT_EQ(c->userInfo()->count(), 0u);
}

TEST(PVContext, ElementIdentifierMaintenance) {
    KSRef<PVContext> c = PVContext::context();
    c->setElementID(KSStr("Main").get());
    // A single component counts as the root.
    EXPECT_TRUE(c->isRootElement());
    c->appendElementIDComponent(KSStr("0").get());
    c->appendElementIDIndex(12);
    // "Main" plus "0" plus index 12 gives "Main.0.12".
    EXPECT_EQ(U(c->elementID()), "Main.0.12");
    EXPECT_FALSE(c->isRootElement());
    c->deleteLastElementIDComponent();
    EXPECT_EQ(U(c->elementID()), "Main.0");
    c->deleteLastElementIDComponent();
    EXPECT_EQ(U(c->elementID()), "Main");
    EXPECT_TRUE(c->isRootElement());
    // Deleting the one remaining component raises instead of leaving an empty identifier.
    expectEmptyRaise([&] { c->deleteLastElementIDComponent(); });

    // A leading dot gives an empty first component, so removing "5" leaves "".
    c->setElementID(KSStr(".5").get());
    c->deleteLastElementIDComponent();
    EXPECT_EQ(U(c->elementID()), "");

    expectEmptyRaise([&] { c->setElementID(nullptr); });
    expectEmptyRaise([&] { c->setElementID(KSStr("").get()); });
    expectEmptyRaise([&] { c->appendElementIDComponent(nullptr); });
    expectEmptyRaise([&] { c->setApplicationName(nullptr); });
}

TEST(PVContext, ElementIDIsACopy) {
    KSRef<PVContext> c = PVContext::context();
    c->setPageName(KSStr("Main").get());
    // The returned string does not follow later appends, so callers can hold it across changes.
    KSRef<KSString> before = c->elementID();
    c->appendElementIDIndex(0);
    EXPECT_EQ(U(before), "Main");
    EXPECT_EQ(U(c->elementID()), "Main.0");
    EXPECT_TRUE(c->elementIDIsEqualTo(KSStr("Main.0").get()));
    // The whole identifier is compared, so "Main.01" does not match "Main.0".
    EXPECT_FALSE(c->elementIDIsEqualTo(KSStr("Main.01").get()));
}

TEST(PVContext, SetPageNameResetsTheIdentifier) {
    KSRef<PVContext> c = PVContext::context();
    c->setElementID(KSStr("Main.0.4").get());
    c->setPageName(KSStr("Shop").get());
    EXPECT_EQ(U(c->elementID()), "Shop");
    EXPECT_EQ(U(c->pageName()), "Shop");
    // A null page name clears the identifier to an empty string.
    c->setPageName(nullptr);
    EXPECT_EQ(U(c->elementID()), "");
}

TEST(PVContext, ApplicationNumber) {
    KSRef<PVContext> c = PVContext::context();
    c->setApplicationNumber(-5);
    // A negative number is stored as -1, the same as none.
    EXPECT_EQ(c->applicationNumber(), -1);
    c->setApplicationNumber(0);
    EXPECT_EQ(c->applicationNumber(), 0);
    c->setApplicationNumber(42);
    EXPECT_EQ(c->applicationNumber(), 42);
}

TEST(PVContext, PageURL) {
    KSRef<PVContext> c = PVContext::context();
    c->setPageURLPrefix(KSStr("/cgi-bin/Plover").get());
    c->setApplicationName(KSStr("Shop").get());
    c->setApplicationNumber(2);
    c->setApplicationHost(KSStr("h").get());
    c->setPageName(KSStr("Main").get());
    c->setStateID(KSStr("5.1.2").get());
    c->appendElementIDIndex(0);
    c->appendElementIDIndex(3);
    // The layout is prefix/application:number@host/page.pv:state$identifier.
    EXPECT_EQ(U(c->pageURL()), "/cgi-bin/Plover/Shop:2@h/Main.pv:5.1.2$Main.0.3");
    c->setApplicationNumber(-1);
    c->setApplicationHost(nullptr);
    // A number of -1 and a null host drop the ":2@h" part.
    EXPECT_EQ(U(c->pageURL()), "/cgi-bin/Plover/Shop/Main.pv:5.1.2$Main.0.3");
    c->setPloverVersion(KSStr("2").get());
    c->setStateID(nullptr);
    // A version of "2" turns the prefix into "Plover-2". A null state drops the ":state" part.
    EXPECT_EQ(U(c->pageURL()), "/cgi-bin/Plover-2/Shop/Main.pv$Main.0.3");
}

TEST(PVContext, StringSettersCopy) {
    KSRef<PVContext> c = PVContext::context();
    KSRef<KSMutableString> s = KSMutableString::string();
    s->appendUTF8("base");
    c->setComponentBaseURL(s.get());
    // The context keeps its own copy, so the later append does not reach it.
    s->appendUTF8("-changed");
    EXPECT_EQ(U(c->componentBaseURL()), "base");
    c->setComponentBaseURL(nullptr);
    EXPECT_FALSE(c->componentBaseURL());
    // A null userInfo reads back as an empty dictionary, not as null.
    c->setUserInfo(nullptr);
    EXPECT_EQ(c->userInfo()->count(), 0u);
    c->setInForm(true);
    EXPECT_TRUE(c->isInForm());
}

}  // namespace
