// End-to-end pages of the form and input elements served by a real Rundle over its wire
// protocol, submitted the way a browser submits them (POST to the form's own URL, fields named
// by element ID): text-like inputs, choice elements, buttons, a second form on the same page,
// request encoding detection, a UTF-8 application, and creation failures as error pages.
//
// The pages live in tests/e2e/apps/Forms; their controllers are the native test components of
// tests/host/RundleTestForms.h, which exist under the program name RundleTestComponents. Each host
// runs with a private /tmp (needs root; skipped otherwise).

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/RundleComponentsHost.h"

namespace {

const std::string root = std::string(PLOVER_SOURCE_DIR) + "/tests/e2e/apps/Forms";

class FormHost : public RundleComponentsHost {
public:
    explicit FormHost(const std::string& application = "Forms") : RundleComponentsHost(application, root, {}) {}
    // A form submission as a browser sends it: URL-encoded fields posted to the form's action.
    std::string post(const std::string& path, const std::string& content) {
        return talk("POST " + path + " HTTP/1.0\nx-plover-documentroot: " + root +
                    "\ncontent-type: application/x-www-form-urlencoded\ncontent-length: " +
                    std::to_string(content.size()) + "\n\n" + content);
    }
};

class FormElementsTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp";
    }
};

const std::string textURL = "/cgi-bin/Plover/Forms/FormText.pv$FormText.";
const std::string choiceURL = "/cgi-bin/Plover/Forms/FormChoice.pv$FormChoice.";

struct TextPage {
    // The password field never writes its value, whatever the variable holds.
    std::string city = " VALUE=Paris", secret, token = " VALUE=t1", notes = "a&lt;b &amp; c",
                street, other = "x", log;
    std::string showCity = "Paris", showStreet;
    std::string html() const {
        return page("<form  METHOD=post ACTION=\"" + textURL + "0\"><input  SIZE=20 TYPE=text" + city +
                    " NAME=FormText.0.0><input  TYPE=password" + secret + " NAME=FormText.0.1><input  TYPE=hidden" +
                    token + " NAME=FormText.0.2><textarea  ROWS=3 NAME=FormText.0.3>Dear " + notes +
                    "</textarea><input  TYPE=text DISABLED VALUE=keep NAME=FormText.0.4><input  TYPE=text" + street +
                    " NAME=FormText.0.street><input  TYPE=text" + street +
                    " NAME=FormText.0.street><input  TYPE=submit VALUE=submit NAME=FormText.0.7><input  TYPE=reset "
                    "VALUE=Undo NAME=FormText.0.8><img  SRC=\"" + textURL + "0.9\"></form>\n<form  METHOD=post ACTION=\"" +
                    textURL + "2\"><input  TYPE=text VALUE=" + other + " NAME=FormText.2.0><input  TYPE=submit VALUE=Go "
                    "NAME=FormText.2.1></form>\n<p>" + showCity + "|" + showStreet + "|" + other + "|" + log + "</p>\n");
    }
};

TEST_F(FormElementsTest, CheckBoxListAssignsTheTickedEntriesAsOneArray) {
    FormHost host;
    const std::string url = "/cgi-bin/Plover/Forms/FormGroup.pv$FormGroup.0";
    auto shown = [&](const std::string& answer) {
        size_t at = answer.find("<p>");
        return at == std::string::npos ? answer : answer.substr(at);
    };
    EXPECT_EQ(shown(host.get("/cgi-bin/Plover/Forms/FormGroup.pv")), "<p>: </p>\n");
    // Two ticked: an array of two, in the list's order; the boxes come back ticked.
    std::string two = host.post(url, "FormGroup.0.0=blue&FormGroup.0.0=red&FormGroup.0.1=Save");
    EXPECT_EQ(shown(two), "<p>2: red+blue</p>\n");
    EXPECT_NE(two.find("VALUE=red CHECKED"), std::string::npos) << two;
    EXPECT_NE(two.find("VALUE=blue CHECKED"), std::string::npos) << two;
    EXPECT_EQ(two.find("VALUE=green CHECKED"), std::string::npos) << two;
    // None ticked: an empty array, not a stale one.
    EXPECT_EQ(shown(host.post(url, "FormGroup.0.1=Save")), "<p>0: </p>\n");
}

TEST_F(FormElementsTest, TextLikeInputsAndTheirForms) {
    FormHost host;
    // Method post by default; the action is the page URL with the form's element ID; a declared
    // "type" gives way to "text"; the text area writes its body, then the escaped value; two
    // fields with one partial name share the field name; the button is labelled "submit".
    EXPECT_EQ(host.get("/cgi-bin/Plover/Forms/FormText.pv"), TextPage().html());

    // The first form submitted as a browser sends it (with a stray field of the second form):
    // each input takes its field; the disabled one keeps its value; a field sent twice arrives
    // as the array's text; the second form is untouched; the button runs.
    TextPage submitted;
    submitted.city = " VALUE=Rome";
    submitted.token = " VALUE=t2";
    submitted.notes = "line1\r\n&lt;line2&gt;";
    submitted.street = " VALUE=\"(Main, Side)\"";
    submitted.showCity = "Rome";
    submitted.showStreet = "(Main, Side)";
    submitted.log = "save";
    EXPECT_EQ(host.post(textURL + "0",
                        "FormText.0.0=Rome&FormText.0.1=secret2&FormText.0.2=t2&FormText.0.3=line1%0D%0A%3Cline2%3E&"
                        "FormText.0.4=changed&FormText.0.street=Main&FormText.0.street=Side&FormText.0.7=submit&"
                        "FormText.2.0=ignored"),
              submitted.html());

    // Missing fields clear the variables of the text field, hidden field and text area.
    TextPage cleared;
    cleared.city = cleared.token = "";
    cleared.notes = cleared.showCity = "";
    cleared.log = "save";
    EXPECT_EQ(host.post(textURL + "0", "FormText.0.1=pw"), cleared.html());

    // Enter in the second form's field: no button name comes back, its only button runs, then
    // (the button answering nothing) the form's own action; the first form keeps its values.
    TextPage second;
    second.other = "y";
    second.log = "other form";
    EXPECT_EQ(host.post(textURL + "2", "FormText.2.0=y"), second.html());

    // An element inside a form that is not an input (here an image serving its value) is
    // reached by its own sender ID.
    EXPECT_EQ(host.get(textURL + "0.9"), "HTTP/1.0 204 Harth Plover\n\n");
}

struct ChoicePage {
    std::string likes = " CHECKED", red, green = " CHECKED", blue, small, medium = " CHECKED", selectValue;
    std::string oslo, rome = "  SELECTED", lima, apple, plum = "  SELECTED";
    std::string shown = "on|,green,|M|{name = Rome; }|(plum)|";
    std::string html() const {
        const std::string fruits = "<option>apple</option><option>pear</option><option>plum</option></select>";
        return page("<form  METHOD=post ACTION=\"" + choiceURL +
                    "0\"><input  TYPE=checkbox NAME=FormChoice.0.0 VALUE=FormChoice.0.0" + likes +
                    "><input  TYPE=checkbox NAME=colour VALUE=red" + red + "><input  TYPE=checkbox NAME=colour VALUE=green" +
                    green + "><input  TYPE=checkbox NAME=colour VALUE=blue" + blue + ">\n<input  TYPE=radio NAME=size VALUE=S" +
                    small + "><input  TYPE=radio NAME=size VALUE=M" + medium + ">\n<select " + selectValue +
                    " NAME=FormChoice.0.8><option" + oslo + ">Oslo</option><option" + rome + ">Rome</option><option" +
                    lima + ">Lima</option></select><select  NAME=FormChoice.0.9 SIZE=8 MULTIPLE><option" + apple +
                    ">apple</option><option>pear</option><option" + plum +
                    ">plum</option></select><select  NAME=FormChoice.0.10 SIZE=5>" + fruits +
                    "<select  NAME=FormChoice.0.11 SIZE=5>" + fruits +
                    "\n<input  TYPE=submit VALUE=Buy NAME=FormChoice.0.13><input  TYPE=submit VALUE=Sell "
                    "NAME=FormChoice.0.14></form>\n<p>" + shown + "</p>\n");
    }
};

TEST_F(FormElementsTest, ChoiceElementsAndButtonsThatActOnlyWhenPressed) {
    FormHost host;
    // A box bound to "checked" has its element ID as value; boxes and radio buttons named
    // alike; a pop-up list over item.name with the selection marked and no option values;
    // scrolling lists of size 8 (multiple), 1 (written 5) and unbound (5).
    EXPECT_EQ(host.get("/cgi-bin/Plover/Forms/FormChoice.pv"), ChoicePage().html());

    // Everything ticked and chosen, Sell pressed. Three boxes under one name, two ticked: each
    // ticked box assigns its own value, the unticked one (green) assigns nothing. The pop-up
    // list assigns the entry (a dictionary), not its text. Only the pressed button runs.
    ChoicePage chosen;
    chosen.red = chosen.blue = chosen.small = " CHECKED";
    chosen.medium = chosen.rome = "";
    chosen.selectValue = " VALUE=Lima";
    chosen.lima = chosen.apple = "  SELECTED";
    chosen.shown = "FormChoice.0.0|red,green,blue|S|{name = Lima; }|(apple, plum)|sell";
    EXPECT_EQ(host.post(choiceURL + "0", "FormChoice.0.0=FormChoice.0.0&colour=red&colour=blue&size=S&"
                                         "FormChoice.0.8=Lima&FormChoice.0.9=apple&FormChoice.0.9=plum&"
                                         "FormChoice.0.14=Sell"),
              chosen.html());

    // An unticked "checked" box clears its variable; a pop-up text that matches no entry is
    // assigned as text; a scrolling list without its field selects nothing; Buy runs.
    ChoicePage unticked;
    unticked.likes = unticked.rome = unticked.plum = "";
    unticked.selectValue = " VALUE=Lima";
    unticked.shown = "|,green,|M|Paris|()|buy";
    EXPECT_EQ(host.post(choiceURL + "0", "FormChoice.0.8=Paris&FormChoice.0.13=Buy"), unticked.html());

    // No pop-up field clears the selection; without a button name neither button runs.
    ChoicePage nothing = unticked;
    nothing.selectValue = "";
    nothing.shown = "|,green,|M||()|";
    EXPECT_EQ(host.post(choiceURL + "0", "size=M"), nothing.html());
}

TEST_F(FormElementsTest, ShiftJISContentIsDecodedWithDetectionOn) {
    // Detection is for applications answering in ISO 8859-1: a UTF-8 page names its charset.
    FormHost host("FormsLatin1");
    const std::string url = "/cgi-bin/Plover/FormsLatin1/FormDetect.pv$FormDetect.0";
    const std::string content = "FormDetect.0.0=%82%A0%82%A2";  // あい in Shift-JIS
    // Detection is off by default: the bytes are read as ISO 8859-1. The page's controller
    // switches it on for the requests that follow.
    EXPECT_NE(host.post(url, content).find("<p>U+0082 U+00A0 U+0082 U+00A2</p>"), std::string::npos);
    EXPECT_NE(host.post(url, content).find("<p>U+3042 U+3044</p>"), std::string::npos);
}

TEST_F(FormElementsTest, UTF8ApplicationKeepsEveryCharacter) {
    FormHost host("FormsUTF8");
    const std::string text = "Grüße, Καλημέρα, 東京 🎉";
    const std::string body = "<form  METHOD=post ACTION=\"/cgi-bin/Plover/FormsUTF8/FormUTF8.pv$FormUTF8.0\"><input  "
                             "TYPE=text VALUE=\"" + text + "\" NAME=FormUTF8.0.0></form><p>" + text + "</p>\n";
    EXPECT_EQ(host.post("/cgi-bin/Plover/FormsUTF8/FormUTF8.pv$FormUTF8.0",
                        "FormUTF8.0.0=Gr%C3%BC%C3%9Fe%2C+%CE%9A%CE%B1%CE%BB%CE%B7%CE%BC%CE%AD%CF%81%CE%B1%2C+"
                        "%E6%9D%B1%E4%BA%AC+%F0%9F%8E%89"),
              "HTTP/1.0 200 Harth Plover\ncontent-type: text/html; charset=utf-8\n" + pageSafetyHeaders + "content-length: " +
                  std::to_string(body.size()) + "\n\n" + body);
}

TEST_F(FormElementsTest, BytesThatAreNoUTF8AndNULArriveAsReplacementCharacters) {
    FormHost host("FormsUTF8");
    const struct {
        const char* sent;
        std::string shown;
    } cases[] = {
        {"caf%E9", "caf\uFFFD"},
        {"a%FF%FEb", "a\uFFFD\uFFFDb"},
        {"x%00y", "x\uFFFDy"},
        {"%00", "\uFFFD"},
    };
    for (const auto& c : cases) {
        const std::string answer = host.post("/cgi-bin/Plover/FormsUTF8/FormUTF8.pv$FormUTF8.0", std::string("FormUTF8.0.0=") + c.sent);
        EXPECT_NE(answer.find("VALUE=" + c.shown + " NAME="), std::string::npos) << c.sent << "\n" << answer;
        EXPECT_NE(answer.find("<p>" + c.shown + "</p>"), std::string::npos) << c.sent << "\n" << answer;
        EXPECT_EQ(answer.find('\0'), std::string::npos) << c.sent;
    }
}

TEST_F(FormElementsTest, CreationFailuresAndNestedFormsArriveAsErrorPages) {
    FormHost host;
    const std::string dir = root + "/Plover/Forms/";
    auto declarationError = [&](const std::string& page, const std::string& reason) {
        return rundleErrorPage("Forms", "KSGenericException",
                               "Error while parsing Declaration file: " + page + ".pvd.<br>Path: " + dir + page +
                                   ".pv.<br>" + reason,
                               500);
    };
    struct {
        const char* page;
        const char* reason;
    } rows[] = {
        {"FormBadAction", "PVForm: 'Action' and 'href' attributes are both present or 'action' is constant."},
        {"FormBadName", "PVTextField: PVInput: PVInput: cannot have 'name' and 'partialName' attribute at the same "
                        "time."},
        {"FormBadValue", "PVTextField: 'value' attribute not present or is a constant"},
        {"FormBadSubmit", "PVSubmitButton: PVSubmitButton: no 'action' attribute specified."},
        {"FormBadBox", "PVCheckBox: Bad attribute list."},
        {"FormBadPopUp", "PVPopUpButton: PVPopUpButton - Invalid attributes: 'list' must be present. 'Item' must not "
                         "be a constant if 'value' is present. 'Selections' must not be a constant if present."},
        {"FormBadBrowser", "PVBrowser: PVBrowser: Invalid attributes: 'list' must be present. 'item' must not be a "
                           "constant if 'value' is present. 'selection' must not be a constant if present."},
        {"FormNestedTag", "PVForm: a form cannot hold another form."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.page);
        EXPECT_EQ(host.get("/cgi-bin/Plover/Forms/" + std::string(r.page) + ".pv"), declarationError(r.page, r.reason));
    }
    // A form reached through a nested component inside another form.
    EXPECT_EQ(host.get("/cgi-bin/Plover/Forms/FormNested.pv"),
              rundleErrorPage("Forms", "KSGenericException",
                              "PVForm: the form FormNested.0.0.0.0 stands inside another form; forms cannot be nested.",
                              500));
}

}  // namespace
