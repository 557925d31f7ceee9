/*
 * Tests PVConditional: whether it walks its body depends only on whether the condition yields a
 * value, and zero, false, an empty string and an empty array all count as values. The body is a
 * recorder, and the tests read from runPhases which of the prepare, invoke and generate phases
 * reached it and under which element ID. Creation fails on a missing condition, on any extra
 * binding and on a missing HTML template, and writing adds no tag of its own.
 */
#include "PVF/HTMLDynamicElement/PVConditional.h"

#include <regex>

#include "StructuralTestSupport.h"

namespace {

using ConditionalTest = StructuralTest;

TEST_F(ConditionalTest, PresenceDecidesWhetherTheBodyIsWalked) {
    KSRef<PVDynamicElement> e = make("PVConditional", StructAssoc({{"condition", StructPath("flag")}}),
                                     recorders({"Main.1"}).get());
    ASSERT_TRUE(ks_cast<PVConditional>(e));
    struct Case {
        const char* name;
        KSRef<KSObject> value;
        bool shown;
    } cases[] = {
        {"number zero", KSNumber::numberWithInt(0), true},
        {"false boolean", KSNumber::numberWithBool(false), true},
        {"empty string", KSStr(""), true},
        {"empty array", KSArray::array(), true},
        {"no value", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets or removes flag before the phases run, so no case sees a value left by an
        // earlier one.
        if (c.value)
            controller->vars->setObjectForKey(c.value, "flag");
        else
            controller->vars->removeObjectForKey(KSStr("flag").get());
        // A new response for each case makes StructContent hold only this case's output.
        response = htmlResponse();
        KSRef<KSObject> result;
        // The sender ID names the child: a hidden body must not answer even then.
        std::vector<std::string> seen = runPhases(e.get(), &result, "Main.0");
        if (c.shown) {
            // No element-ID component of its own: the child sits directly under Main.
            EXPECT_EQ(seen, (std::vector<std::string>{"p Main.0", "i Main.0", "g Main.0"}));
            EXPECT_EQ(StructContent(response.get()), "[Main.0]");
        } else {
            // A hidden body receives no phase, gives no result and writes nothing.
            EXPECT_TRUE(seen.empty());
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(StructContent(response.get()), "");
        }
    }
}

// When the condition holds, the result the body gives for sender Main.1 comes back from the
// conditional unchanged.
TEST_F(ConditionalTest, InvokeAnswersTheChildResult) {
    controller->vars->setObjectForKey(KSNumber::numberWithInt(0), "flag");
    KSRef<PVDynamicElement> withRecorder =
        make("PVConditional", StructAssoc({{"condition", StructPath("flag")}}), recorders({"", "Main.1"}).get());
    KSRef<KSObject> result;
    runPhases(withRecorder.get(), &result, "Main.1");
    EXPECT_EQ(StructText(result.get()), "result Main.1");
}

TEST_F(ConditionalTest, CreationNeedsConditionAndNothingElse) {
    const std::string failure = "KSGenericException: PVConditional: Missing 'condition' attribute in PVCondition "
                                "initialization or too many attributes.";
    KSRef<PVHTMLElement> body = StructPlaceholder("x");
    // The same reason covers no bindings at all, 'condition' together with any other binding, and
    // a binding under another name such as 'if'.
    EXPECT_EQ(StructReasonOf([&] { make("PVConditional", KSDictionary::dictionary(), body.get()); }), failure);
    EXPECT_EQ(StructReasonOf([&] {
                  make("PVConditional",
                       StructAssoc({{"condition", StructPath("flag")}, {"class", StructConstant(KSStr("c"))}}),
                       body.get());
              }),
              failure);
    EXPECT_EQ(StructReasonOf([&] { make("PVConditional", StructAssoc({{"if", StructPath("flag")}}), body.get()); }),
              failure);
    // The template is that of every concrete element.
    EXPECT_EQ(StructReasonOf([&] { make("PVConditional", StructAssoc({{"condition", StructPath("flag")}})); }),
              "KSInvalidArgumentException: PVConcreteDynamicElement: Not an HTML template.");
}

TEST_F(ConditionalTest, WritesNoTagAndTheDeclarationIsNoAttribute) {
    controller->vars->setObjectForKey(KSStr("yes"), "flag");
    KSRef<PVDynamicElement> e =
        make("PVConditional", StructAssoc({{"condition", StructPath("flag")}}), StructPlaceholder("a <b>b</b>").get());
    e->generateResponseInContext(response.get(), context.get());
    EXPECT_EQ(StructContent(response.get()), "a <b>b</b>");
    // The description names the class and shows the condition association as a hex address.
    EXPECT_TRUE(std::regex_match(StructText(e.get()), std::regex(R"(<.*PVConditional.* condition: 0x[0-9a-f]+>)")))
        << StructText(e.get());
}

}  // namespace
