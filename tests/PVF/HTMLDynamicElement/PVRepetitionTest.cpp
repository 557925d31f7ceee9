/*
 * Checks the repetition element, which runs its template body once per pass and gives each pass
 * its own element ID segment. Passes come either from a "list" binding, with each entry assigned
 * to "item", or from a "count" binding when no list is bound, with the pass number assigned to
 * "index". The tests follow prepare, invoke and generate through recording children. They show
 * that "identifier" replaces the row number in IDs in list mode, that invoke stops at the first
 * child returning a result, and which binding combinations creation refuses. The controller's vars
 * and its assignments log are the shared state each test reads back.
 */
#include "PVF/HTMLDynamicElement/PVRepetition.h"

#include <regex>

#include "StructuralTestSupport.h"

namespace {

using RepetitionTest = StructuralTest;

// Builds a one-key dictionary so that an "identifier" path such as "item.name" can read a name for
// each row.
KSRef<KSDictionary> entry(const char* name) {
    auto d = KSMutableDictionary::dictionary();
    d->setObjectForKey(KSStr(name), "name");
    return d;
}

TEST_F(RepetitionTest, ListModeGivesEachEntryItsPassNumber) {
    controller->vars->setObjectForKey(StructStrings({"a", "b", "c"}), "rows");
    KSRef<PVDynamicElement> e =
        make("PVRepetition", StructAssoc({{"list", StructPath("rows")}, {"item", StructPath("item")}}),
             recorders({"", "Main.1.1"}).get());
    ASSERT_TRUE(ks_cast<PVRepetition>(e));
    KSRef<KSObject> result;
    // Two recording children per pass give IDs of the form Main.<row>.<child>; for example, the
    // second child of row 1 is Main.1.1.
    std::vector<std::string> seen = runPhases(e.get(), &result, "Main.1.1");
    // The p and g entries visit all six children in order, while the i entries stop after
    // Main.1.1, the child matching the request, so row 2 ("c") is never invoked. "item" is
    // reassigned before each row's children run.
    const std::vector<std::string> expected = {
        "p Main.0.0 item=a", "p Main.0.1 item=a", "p Main.1.0 item=b", "p Main.1.1 item=b", "p Main.2.0 item=c",
        "p Main.2.1 item=c", "i Main.0.0 item=a", "i Main.0.1 item=a", "i Main.1.0 item=b", "i Main.1.1 item=b",
        "g Main.0.0 item=a", "g Main.0.1 item=a", "g Main.1.0 item=b", "g Main.1.1 item=b", "g Main.2.0 item=c",
        "g Main.2.1 item=c"};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(StructText(result.get()), "result Main.1.1");
    // The output is only what the children write, each child's ID in brackets, and the repetition
    // adds no markup of its own.
    EXPECT_EQ(StructContent(response.get()), "[Main.0.0][Main.0.1][Main.1.0][Main.1.1][Main.2.0][Main.2.1]");
}

TEST_F(RepetitionTest, ActionSeesTheEntryOfTheClickedRow) {
    controller->vars->setObjectForKey(StructStrings({"a", "b", "c"}), "rows");
    KSRef<PVDynamicElement> e =
        make("PVRepetition", StructAssoc({{"list", StructPath("rows")}, {"item", StructPath("item")}}),
             recorders({"Main.1.0"}).get());
    KSRef<PVRequest> request = requestFor("Main.1.0");
    KSRef<KSObject> result = e->invokeActionForRequestInContext(request.get(), context.get());
    EXPECT_EQ(StructText(result.get()), "result Main.1.0");
    // The passes stopped at the second row, which "item" still holds.
    EXPECT_EQ(StructText(controller->vars->objectForKey("item")), "b");
    // The log holds no "item=c", so no assignment happens after the row that produced the result.
    EXPECT_EQ(controller->assignments, (std::vector<std::string>{"item=a", "item=b"}));
}

TEST_F(RepetitionTest, IdentifierNamesTheRowsSoReorderingKeepsTheirIDs) {
    auto rows = KSMutableArray::array();
    // The row names differ from the row positions, so IDs taken from "identifier" cannot be
    // confused with row numbers.
    for (const char* n : {"x7", "k2", "q9"}) rows->addObject(entry(n));
    controller->vars->setObjectForKey(rows, "rows");
    KSRef<PVDynamicElement> e = make("PVRepetition",
                                     StructAssoc({{"list", StructPath("rows")},
                                                  {"item", StructPath("item")},
                                                  {"identifier", StructPath("item.name")}}),
                                     recorders({"Main.k2"}).get());
    KSRef<KSObject> result;
    runPhases(e.get(), &result, "Main.k2");
    // With "identifier" bound, each row's segment is its name, so the first child of row "k2" is
    // Main.k2.0.
    EXPECT_EQ(StructContent(response.get()), "[Main.x7.0][Main.k2.0][Main.q9.0]");
    EXPECT_EQ(result, nullptr);  // the child sits at Main.k2.0, not Main.k2
    // reversed list: the same rows keep their IDs
    auto reversed = KSMutableArray::array();
    for (const char* n : {"q9", "k2", "x7"}) reversed->addObject(entry(n));
    controller->vars->setObjectForKey(reversed, "rows");
    // A fresh response keeps the second generation's output apart from the first.
    response = htmlResponse();
    e->generateResponseInContext(response.get(), context.get());
    // Reversing the list reverses the output, but each row keeps the ID built from its name rather
    // than from its position.
    EXPECT_EQ(StructContent(response.get()), "[Main.q9.0][Main.k2.0][Main.x7.0]");
    // an identifier that yields nothing gives no component, which the context refuses
    controller->vars->setObjectForKey(StructStrings({"plain"}), "rows");
    // The entries are now plain strings that have no "name" to read; only the presence of some
    // exception is checked, not its text.
    EXPECT_NE(StructReasonOf([&] { e->generateResponseInContext(response.get(), context.get()); }), "(no exception)");
}

TEST_F(RepetitionTest, ListThatIsNoArrayGivesNoPasses) {
    // A string is not an array even when it reads like a list, so no passes run. Because "list" is
    // bound, the count of 3 is not used as a fallback.
    controller->vars->setObjectForKey(KSStr("a,b,c"), "rows");
    controller->vars->setObjectForKey(KSNumber::numberWithInt(3), "n");
    KSRef<PVDynamicElement> e = make("PVRepetition",
                                     StructAssoc({{"list", StructPath("rows")},
                                                  {"item", StructPath("item")},
                                                  {"count", StructPath("n")}}),
                                     recorders({""}).get());
    EXPECT_TRUE(runPhases(e.get()).empty());
    EXPECT_TRUE(controller->assignments.empty());
    // With "rows" removed, the list binding yields nothing, and that again gives no passes rather
    // than falling back to the count.
    controller->vars->removeObjectForKey(KSStr("rows").get());
    EXPECT_TRUE(runPhases(e.get()).empty());
}

TEST_F(RepetitionTest, ListWinsOverCountAndIndexIsNotAssignedInListMode) {
    controller->vars->setObjectForKey(StructStrings({"a", "b"}), "rows");
    controller->vars->setObjectForKey(KSNumber::numberWithInt(5), "n");
    KSRef<PVDynamicElement> e = make("PVRepetition",
                                     StructAssoc({{"list", StructPath("rows")},
                                                  {"item", StructPath("item")},
                                                  {"count", StructPath("n")},
                                                  {"index", StructPath("index")}}),
                                     recorders({""}).get());
    e->generateResponseInContext(response.get(), context.get());
    // The two rows give two passes instead of five, because a bound list decides the pass count.
    // "index" is bound but never assigned, since the log holds only item assignments.
    EXPECT_EQ(StructContent(response.get()), "[Main.0.0][Main.1.0]");
    EXPECT_EQ(controller->assignments, (std::vector<std::string>{"item=a", "item=b"}));
}

TEST_F(RepetitionTest, CountModeAssignsThePassNumberThroughIndex) {
    // Text counts are parsed, so "3" gives three passes. A missing value, a negative number or
    // unparsable text all give zero passes and no assignments.
    struct Case {
        const char* name;
        KSRef<KSObject> count;
        std::string content;
        std::vector<std::string> assignments;
    } cases[] = {
        {"text 3", KSStr("3"), "[Main.0.0][Main.1.0][Main.2.0]", {"index=0", "index=1", "index=2"}},
        {"number 2", KSNumber::numberWithInt(2), "[Main.0.0][Main.1.0]", {"index=0", "index=1"}},
        {"no value", nullptr, "", {}},
        {"negative", KSNumber::numberWithInt(-4), "", {}},
        {"text abc", KSStr("abc"), "", {}},
    };
    KSRef<PVDynamicElement> e =
        make("PVRepetition", StructAssoc({{"count", StructPath("n")}, {"index", StructPath("index")}}),
             recorders({""}).get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the key gives the "no value" case no "n" at all, rather than the previous
        // case's count.
        if (c.count)
            controller->vars->setObjectForKey(c.count, "n");
        else
            controller->vars->removeObjectForKey(KSStr("n").get());
        controller->assignments.clear();
        // A fresh response per case keeps each case's output separate.
        response = htmlResponse();
        e->generateResponseInContext(response.get(), context.get());
        EXPECT_EQ(StructContent(response.get()), c.content);
        EXPECT_EQ(controller->assignments, c.assignments);
    }
    // "identifier" plays no part in count mode; without "index" nothing is assigned
    KSRef<PVDynamicElement> plain =
        make("PVRepetition", StructAssoc({{"count", StructConstant(KSStr("2"))}, {"identifier", StructPath("id")}}),
             recorders({"Main.1.0"}).get());
    controller->assignments.clear();
    KSRef<KSObject> result;
    // "identifier" is bound, yet the IDs stay Main.<pass>.0, so count mode ignores it. The
    // constant "2" gives two passes, and the request reaches the second one.
    runPhases(plain.get(), &result, "Main.1.0");
    EXPECT_EQ(StructText(result.get()), "result Main.1.0");
    EXPECT_TRUE(controller->assignments.empty());
}

TEST_F(RepetitionTest, InvokeStopsAtTheFirstResultAndLeavesIndexOnThatPass) {
    KSRef<PVDynamicElement> e =
        make("PVRepetition", StructAssoc({{"count", StructConstant(KSStr("4"))}, {"index", StructPath("index")}}),
             recorders({"Main.1.0"}).get());
    KSRef<PVRequest> request = requestFor("Main.1.0");
    // The request names the second of four passes, so only passes 0 and 1 run before the result
    // comes back.
    EXPECT_EQ(StructText(e->invokeActionForRequestInContext(request.get(), context.get()).get()), "result Main.1.0");
    // "index" keeps the value of the pass that answered, 1, rather than the last pass number or a
    // reset value.
    EXPECT_EQ(StructText(controller->vars->objectForKey("index")), "1");
    // The repetition's own ID is restored once invoke returns, so anything after it sees "Main"
    // again.
    EXPECT_EQ(context->elementID()->UTF8String(), "Main");
}

TEST_F(RepetitionTest, CreationChecksItsBindings) {
    // One message covers every refusal, so these cases show only that creation failed, not which
    // rule was broken.
    const std::string failure =
        "KSInvalidArgumentException: PVRepetition: PVRepetition: 'list' or 'count' attributes missing or 'list' is "
        "present but 'item' is missing, or 'item' is not settable or 'index' is not settable.";
    KSRef<PVHTMLElement> body = StructPlaceholder("x");
    struct Case {
        const char* name;
        KSRef<KSDictionary> associations;
    } bad[] = {
        {"nothing", KSDictionary::dictionary()},
        {"only item", StructAssoc({{"item", StructPath("item")}})},
        {"list without item", StructAssoc({{"list", StructPath("rows")}})},
        {"constant item", StructAssoc({{"list", StructPath("rows")}, {"item", StructConstant(KSStr("x"))}})},
        {"constant index",
         StructAssoc({{"count", StructConstant(KSStr("2"))}, {"index", StructConstant(KSNumber::numberWithInt(0))}})},
        {"constant index with list",
         StructAssoc({{"list", StructPath("rows")}, {"item", StructPath("item")}, {"index", StructConstant(KSStr("0"))}})},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        // The refusal comes from creation itself, before any phase runs.
        EXPECT_EQ(StructReasonOf([&] { make("PVRepetition", c.associations, body.get()); }), failure);
    }
    // accepted: count alone; a constant list; a constant identifier; a constant count
    EXPECT_TRUE(make("PVRepetition", StructAssoc({{"count", StructConstant(KSStr("2"))}}), body.get()));
    EXPECT_TRUE(make("PVRepetition",
                     StructAssoc({{"list", StructConstant(StructStrings({"a"}))},
                                  {"item", StructPath("item")},
                                  {"identifier", StructConstant(KSStr("row"))}}),
                     body.get()));
}

TEST_F(RepetitionTest, DescriptionNamesTheBindings) {
    KSRef<PVDynamicElement> e =
        make("PVRepetition", StructAssoc({{"count", StructConstant(KSStr("2"))}}), StructPlaceholder("x").get());
    // The description prints each binding's address in a fixed order, with 0x0 for an unbound one,
    // so only the bound count shows a real address.
    EXPECT_TRUE(std::regex_match(StructText(e.get()),
                                 std::regex(R"(<PVRepetition list: 0x0 item: 0x0 identifier: 0x0 count: 0x[0-9a-f]+ index: 0x0>)")))
        << StructText(e.get());
    // the declaration becomes no attribute and the repetition writes no tag
    e->generateResponseInContext(response.get(), context.get());
    // Two passes over the body "x" give "xx".
    EXPECT_EQ(StructContent(response.get()), "xx");
}

}  // namespace
