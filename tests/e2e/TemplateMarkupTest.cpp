// End-to-end pages whose templates use the markup of today's HTML around their dynamic
// places, served by the shipped Rundle over its wire protocol: a text field inside a label
// inside a section inside a static form takes what the browser sends.
//
// The application lives in tests/e2e/apps/Templates. Each host runs with a private /tmp
// (needs root; skipped otherwise).

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/RundleComponentsHost.h"

namespace {

const std::string root = std::string(PLOVER_SOURCE_DIR) + "/tests/e2e/apps/Templates";
const std::string mainURL = "/cgi-bin/Plover/Templates/Main.pv";

class TemplateMarkupTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp";
    }
};

std::string mainPage(const std::string& name) {
    std::string value = name.empty() ? "" : " VALUE=" + name;
    return page("<!doctype html>\n<html><body>\n<form  METHOD=post ACTION=\"" + mainURL +
                "$Main.2.0.1\"><section class=\"who\"><label>Name <input  TYPE=text" + value +
                " NAME=Main.2.0.1.0.0.1></label></section></form>\n<p>Hello, <span id=\"shown\">" + name +
                "</span>.</p>\n</body></html>\n");
}

TEST_F(TemplateMarkupTest, FieldInsideASectionOfAFormTakesItsValue) {
    RundleComponentsHost host(RundleComponentsHost::realRundle, "Templates", root);
    EXPECT_EQ(host.get(mainURL), mainPage(""));
    EXPECT_EQ(host.post(mainURL + "$Main.2.0.1", "Main.2.0.1.0.0.1=Ada"), mainPage("Ada"));
}

}  // namespace
