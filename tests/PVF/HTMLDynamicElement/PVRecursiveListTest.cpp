#include "PVF/HTMLDynamicElement/PVRecursiveList.h"

#include <regex>

#include "StructuralTestSupport.h"

namespace {

class RecursiveListTest : public StructuralTest {
protected:
    // The three phases, each starting with "item" on `start` (as a controller's awake or
    // hook would reset it, since a walk leaves "item" on the last top-level entry).
    std::vector<std::string> phasesFrom(PVElement* element, KSObject* start, const std::string& senderID = "Main.9") {
        log.clear();
        KSRef<PVRequest> request = requestFor(senderID);
        controller->vars->setObjectForKey(KSRef<KSObject>::retain(start), "item");
        element->prepareForRequestInContext(request.get(), context.get());
        controller->vars->setObjectForKey(KSRef<KSObject>::retain(start), "item");
        element->invokeActionForRequestInContext(request.get(), context.get());
        controller->vars->setObjectForKey(KSRef<KSObject>::retain(start), "item");
        element->generateResponseInContext(response.get(), context.get());
        EXPECT_EQ(context->elementID()->UTF8String(), "Main");
        return log;
    }
};

// A tree node {name = N; children = (...)}; no children leaves the key out.
KSRef<KSMutableDictionary> node(const char* name, std::initializer_list<KSRef<KSMutableDictionary>> children = {}) {
    auto d = KSMutableDictionary::dictionary();
    d->setObjectForKey(KSStr(name), "name");
    if (children.size() > 0) {
        auto a = KSMutableArray::array();
        for (const auto& c : children) a->addObject(c);
        d->setObjectForKey(a, "children");
    }
    return d;
}

std::string nameOf(const KSObject* n) {
    auto* d = ks_cast<KSDictionary>(const_cast<KSObject*>(n));
    return d ? StructText(d->objectForKey("name")) : StructText(n);
}

class TreeTest : public RecursiveListTest {
protected:
    void SetUp() override {
        RecursiveListTest::SetUp();
        // root list: A (children A1, A2), B (child B1); the list binding descends with item.children
        auto roots = KSMutableArray::array();
        roots->addObject(node("A", {node("A1"), node("A2")}));
        roots->addObject(node("B", {node("B1")}));
        // The walk starts at a node whose children are the roots, so one binding, item.children,
        // serves every level.
        auto top = KSMutableDictionary::dictionary();
        top->setObjectForKey(roots, "children");
        controller->vars->setObjectForKey(top, "item");
    }
    KSRef<PVDynamicElement> tree(PVElement* body) {
        return make("PVRecursiveList",
                    StructAssoc({{"list", StructPath("item.children")},
                                 {"item", StructPath("item")},
                                 {"stack", StructPath("stack")}}),
                    body);
    }
};

TEST_F(TreeTest, VisitsEveryNodeOncePerPhaseWithSharedIDsAtEachPosition) {
    KSRef<PVDynamicElement> e = tree(recorders({""}).get());
    ASSERT_TRUE(ks_cast<PVRecursiveList>(e));
    auto top = KSRef<KSObject>::retain(controller->vars->objectForKey("item"));
    std::vector<std::string> seen = phasesFrom(e.get(), top.get());
    std::vector<std::string> generated;
    for (const std::string& line : seen)
        if (line[0] == 'g') generated.push_back(line.substr(0, line.find(" item=")));
    // A, its children A1 and A2 (at the same IDs as A and B), then B and B1.
    EXPECT_EQ(generated, (std::vector<std::string>{"g Main.0.0", "g Main.0.0", "g Main.1.0", "g Main.1.0", "g Main.0.0"}));
    EXPECT_EQ(seen.size(), 15u);  // five nodes, three phases
    // every phase saw the nodes in the same order: A, A1, A2, B, B1
    for (size_t i = 0; i < seen.size(); ++i) {
        static const char* const names[] = {"name = A;", "name = A1;", "name = A2;", "name = B;", "name = B1;"};
        EXPECT_NE(seen[i].find(names[i % 5]), std::string::npos) << seen[i];
    }
    // after the walk "item" is back on the last top-level entry
    EXPECT_EQ(nameOf(controller->vars->objectForKey("item")), "B");
}

TEST_F(TreeTest, FirstEntryVisitedAtTheSenderIDAnswers) {
    auto top = KSRef<KSObject>::retain(controller->vars->objectForKey("item"));
    // Main.0.0 belongs to A and to its child A1 (and to B1): the outer A is visited first.
    KSRef<PVDynamicElement> e = tree(recorders({"Main.0.0"}).get());
    KSRef<PVRequest> request = requestFor("Main.0.0");
    KSRef<KSObject> result = e->invokeActionForRequestInContext(request.get(), context.get());
    EXPECT_EQ(StructText(result.get()), "result Main.0.0");
    EXPECT_EQ(nameOf(controller->vars->objectForKey("item")), "A");
    EXPECT_EQ(log.size(), 1u);

    // Main.1.0 belongs to A2 and to B: A2, nested under A, is visited first. Its level puts
    // A back into "item" when the answer comes up, and no later entry is visited.
    log.clear();
    controller->vars->setObjectForKey(top, "item");
    KSRef<PVDynamicElement> second = tree(recorders({"Main.1.0"}).get());
    KSRef<PVRequest> request2 = requestFor("Main.1.0");
    result = second->invokeActionForRequestInContext(request2.get(), context.get());
    EXPECT_EQ(StructText(result.get()), "result Main.1.0");
    ASSERT_EQ(log.size(), 3u);  // A, A1, A2
    EXPECT_NE(log[2].find("A2"), std::string::npos) << log[2];
    EXPECT_EQ(nameOf(controller->vars->objectForKey("item")), "A");
    EXPECT_EQ(context->elementID()->UTF8String(), "Main");
}

TEST_F(RecursiveListTest, ListThatIsNoArrayIsOneEntryAndNoValueDoesNothing) {
    controller->vars->setObjectForKey(KSStr("solo"), "things");
    KSRef<PVDynamicElement> e = make("PVRecursiveList",
                                     StructAssoc({{"list", StructPath("things")},
                                                  {"item", StructPath("item")},
                                                  {"stack", StructPath("stack")}}),
                                     recorders({""}).get());
    // "things" yields the same string at every level: the nesting limit stops the descent
    std::string reason = StructReasonOf([&] { e->generateResponseInContext(response.get(), context.get()); });
    EXPECT_EQ(reason, "KSGenericException: PVRecursiveList: lists nested deeper than 512 levels.");
    EXPECT_EQ(context->elementID()->UTF8String(), "Main");

    // a list bound to item.next: one entry that is no array, whose next is nothing
    auto leaf = KSMutableDictionary::dictionary();
    leaf->setObjectForKey(KSStr("L"), "name");
    auto start = KSMutableDictionary::dictionary();
    start->setObjectForKey(leaf, "next");
    controller->vars->setObjectForKey(start, "item");
    KSRef<PVDynamicElement> chain = make("PVRecursiveList",
                                         StructAssoc({{"list", StructPath("item.next")},
                                                      {"item", StructPath("item")},
                                                      {"stack", StructPath("stack")}}),
                                         recorders({""}).get());
    context->setPageName(KSStr("Main").get());
    std::vector<std::string> seen = phasesFrom(chain.get(), start.get());
    EXPECT_EQ(seen, (std::vector<std::string>{"p Main.0.0 item={name = L; }", "i Main.0.0 item={name = L; }",
                                              "g Main.0.0 item={name = L; }"}));
    EXPECT_EQ(nameOf(controller->vars->objectForKey("item")), "L");
}

TEST_F(RecursiveListTest, CyclicTreeStopsAtTheNestingLimitWithAnError) {
    auto self = KSMutableDictionary::dictionary();
    auto children = KSMutableArray::array();
    children->addObject(self);
    self->setObjectForKey(children, "children");
    controller->vars->setObjectForKey(self, "item");
    KSRef<PVDynamicElement> e = make("PVRecursiveList",
                                     StructAssoc({{"list", StructPath("item.children")},
                                                  {"item", StructPath("item")},
                                                  {"stack", StructPath("stack")}}),
                                     StructPlaceholder("x").get());
    for (int phase = 0; phase < 3; ++phase) {
        SCOPED_TRACE(phase);
        context->setPageName(KSStr("Main").get());
        KSRef<PVRequest> request = requestFor("Main.0.0");
        std::string reason = StructReasonOf([&] {
            if (phase == 0) e->prepareForRequestInContext(request.get(), context.get());
            if (phase == 1) e->invokeActionForRequestInContext(request.get(), context.get());
            if (phase == 2) e->generateResponseInContext(response.get(), context.get());
        });
        EXPECT_EQ(reason, "KSGenericException: PVRecursiveList: lists nested deeper than 512 levels.");
    }
    // the cycle is broken (the array holds the dictionary that holds it)
    self->removeObjectForKey(KSStr("children").get());
}

TEST_F(RecursiveListTest, BadBindingsMakeTheFactoryReportTheElement) {
    KSRef<PVHTMLElement> body = StructPlaceholder("x");
    struct Case {
        const char* name;
        KSRef<KSDictionary> associations;
    } bad[] = {
        {"no stack", StructAssoc({{"list", StructPath("l")}, {"item", StructPath("item")}})},
        {"no list", StructAssoc({{"item", StructPath("item")}, {"stack", StructPath("s")}})},
        {"no item", StructAssoc({{"list", StructPath("l")}, {"stack", StructPath("s")}})},
        {"constant item",
         StructAssoc({{"list", StructPath("l")}, {"item", StructConstant(KSStr("i"))}, {"stack", StructPath("s")}})},
        {"constant stack",
         StructAssoc({{"list", StructPath("l")}, {"item", StructPath("item")}, {"stack", StructConstant(KSStr("s"))}})},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        std::string reason = StructReasonOf([&] { make("PVRecursiveList", c.associations, body.get()); });
        EXPECT_EQ(reason.rfind("KSInvalidArgumentException: \n\tCannot initialize dyamic element named PVRecursiveList: "
                               "associations: ",
                               0),
                  0u)
            << reason;
    }
    KSRef<PVDynamicElement> ok = make("PVRecursiveList",
                                      StructAssoc({{"list", StructConstant(StructStrings({"a"}))},
                                                   {"item", StructPath("item")},
                                                   {"stack", StructPath("s")}}),
                                      body.get());
    ASSERT_TRUE(ok);
    EXPECT_TRUE(std::regex_match(StructText(ok.get()),
                                 std::regex(R"(<PVRecursiveList list: 0x[0-9a-f]+ item: 0x[0-9a-f]+ stack: 0x[0-9a-f]+>)")))
        << StructText(ok.get());
}

}  // namespace
