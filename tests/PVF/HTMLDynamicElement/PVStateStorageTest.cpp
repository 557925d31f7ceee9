/*
 * Checks the state storage element and its static reader. The element writes the context's sealed
 * state data into a page as numbered hidden fields, and the reader joins those fields from a
 * posted form back into the data. The round-trip test seals known bytes and lets the element split
 * them by the "hiddenFieldSize" unit. It then rebuilds the fields as a browser would post them,
 * reads them back and opens the seal. Other tests pin the exact field markup, the empty and
 * invalid-unit cases, how reading stops at gaps or bad pieces, the hexadecimal link form
 * "PVState", and the default unit of 1000 bytes.
 */
#include "PVF/HTMLDynamicElement/PVStateStorage.h"

#include <regex>

#include "PVF/Application/PVPageStateSeal.h"
#include "StructuralTestSupport.h"

namespace {

class StateStorageTest : public StructuralTest {
protected:
    // Made as a template's placeholder makes it.
    KSRef<PVDynamicElement> makeStorage(KSRef<KSDictionary> associations) {
        // Passes an empty placeholder as the body, matching how a template supplies one.
        return make("PVStateStorage", associations, StructPlaceholder("").get());
    }
};

// A request whose URL-encoded content is `content`.
KSRef<PVRequest> postRequest(const std::string& content) {
    auto headers = KSMutableDictionary::dictionary();
    // This content type marks the body as URL-encoded form data, so the request reads its fields
    // as form values.
    headers->setObjectForKey(KSStr("application/x-www-form-urlencoded"), "content-type");
    return PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
        KSStr("POST /cgi-bin/Plover/Shop/Main.pv:1.2.3 HTTP/1.0").get(), headers.get(),
        KSData::dataWithBytes(content).get(), KSStr("/tmp").get(), nullptr);
}

// The fields of a generated page, as form content the browser would send back, and the byte
// count of each piece.
std::string formContentOf(const std::string& html, std::vector<size_t>* sizes) {
    // The value is quoted only when it holds a space (more than four bytes).
    static const std::regex field(R"(<input  TYPE=hidden NAME=(PVState\.\d+) VALUE="?&lt;([0-9a-f ]*)&gt;"?>)");
    std::string content;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), field); it != std::sregex_iterator(); ++it) {
        // Group 2 holds the hex digits, possibly split into space-separated groups, and group 1
        // holds the field name.
        std::string hex = (*it)[2];
        size_t digits = 0;
        for (char c : hex) digits += c != ' ';
        // Two hex digits make one byte and spaces are not counted, so "01ab" counts as 2 bytes.
        sizes->push_back(digits / 2);
        std::string escaped;
        // Spaces become "+", as a form post encodes them, and the angle brackets around the value
        // are sent as %3C and %3E.
        for (char c : hex) escaped += c == ' ' ? std::string("+") : std::string(1, c);
        if (!content.empty()) content += '&';
        content += (*it)[1].str() + "=%3C" + escaped + "%3E";
    }
    return content;
}

TEST_F(StateStorageTest, PiecesFollowTheUnitSizeAndJoinAgain) {
    // The sizes are those of the sealed bytes the cycle hands to the element.
    auto seal = PVPageStateSeal::sealWithKey({});
    // Pieces are whole units with the remainder last, so 250 bytes with a unit of 120 give 120,
    // 120 and 10. An exact multiple, such as 2000 with a unit of 1000, gives no empty trailing
    // piece.
    struct Case {
        const char* name;
        size_t sealedSize;
        KSRef<PVAssociation> unitSize;  // none: no binding
        std::vector<size_t> pieces;
    } cases[] = {
        {"2500 bytes, default unit", 2500, nullptr, {1000, 1000, 500}},
        {"2000 bytes, default unit", 2000, nullptr, {1000, 1000}},
        {"250 bytes, unit 100", 250, StructConstant(KSNumber::numberWithInt(100)), {100, 100, 50}},
        {"unit from the controller", 250, StructPath("size"), {100, 100, 50}},
        {"unit as text", 250, StructConstant(KSStr("120")), {120, 120, 10}},
        {"smaller than a unit", 60, nullptr, {60}},
    };
    controller->vars->setObjectForKey(KSNumber::numberWithInt(100), "size");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Making the plaintext the wanted size minus the seal's overhead makes the sealed data
        // exactly sealedSize bytes.
        std::string plain(c.sealedSize - PVPageStateSeal::overhead, '\0');
        // The varying pattern wraps modulo 256, so a piece joined in the wrong place would not
        // compare equal.
        for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7);
        KSRef<KSData> sealed = seal->sealData(KSData::dataWithBytes(plain).get(), KSStr("Shop").get(), KSStr("Main").get());
        ASSERT_EQ(sealed->length(), c.sealedSize);
        // Without a binding the element falls back to its default unit; otherwise the unit comes
        // from the case, as a number, as text or through the controller.
        auto e = makeStorage(c.unitSize ? StructAssoc({{"hiddenFieldSize", c.unitSize}}) : StructAssoc({}));
        ASSERT_TRUE(ks_cast<PVStateStorage>(e));
        // The element writes what the context holds as state data, so this must be set before
        // generation.
        context->setStateData(sealed.get());
        response = htmlResponse();
        e->generateResponseInContext(response.get(), context.get());
        std::vector<size_t> sizes;
        std::string content = formContentOf(StructContent(response.get()), &sizes);
        EXPECT_EQ(sizes, c.pieces);
        KSRef<KSData> back = PVStateStorage::stateDataForRequest(postRequest(content).get());
        ASSERT_TRUE(back);
        // Reading must give back the sealed bytes exactly, and opening them with the same
        // application and page names must return the original plaintext.
        EXPECT_TRUE(back->isEqualToData(sealed.get()));
        KSRef<KSData> opened = seal->openData(back.get(), KSStr("Shop").get(), KSStr("Main").get());
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->str(), plain);
    }
}

TEST_F(StateStorageTest, FieldsAreHiddenInputsWithDataValues) {
    auto e = makeStorage(StructAssoc({{"hiddenFieldSize", StructConstant(KSNumber::numberWithInt(2))}}));
    // A unit of 2 bytes splits three bytes into two fields, 01ab and then ff, each in lowercase
    // hex inside escaped angle brackets.
    context->setStateData(KSData::dataWithBytes("\x01\xab\xff", 3).get());
    e->generateResponseInContext(response.get(), context.get());
    EXPECT_EQ(StructContent(response.get()),
              "<input  TYPE=hidden NAME=PVState.0 VALUE=&lt;01ab&gt;>"
              "<input  TYPE=hidden NAME=PVState.1 VALUE=&lt;ff&gt;>");
}

TEST_F(StateStorageTest, NoStateDataWritesNothing) {
    auto e = makeStorage(StructAssoc({}));
    context->setStateData(nullptr);
    e->generateResponseInContext(response.get(), context.get());
    // A null data object and an empty one both write no field, so the content stays empty after
    // both calls.
    context->setStateData(KSData::data().get());
    e->generateResponseInContext(response.get(), context.get());
    EXPECT_EQ(StructContent(response.get()), "");
}

TEST_F(StateStorageTest, AUnitSizeBelowOneIsRefusedAtGeneration) {
    for (int size : {0, -5}) {
        SCOPED_TRACE(size);
        // Creation still succeeds with the bad unit, because the check runs only when generating,
        // and the message repeats the value given.
        auto e = makeStorage(StructAssoc({{"hiddenFieldSize", StructConstant(KSNumber::numberWithInt(size))}}));
        context->setStateData(KSData::dataWithBytes("abc", 3).get());
        EXPECT_EQ(StructReasonOf([&] { e->generateResponseInContext(response.get(), context.get()); }),
                  "KSInvalidArgumentException: PVStateStorage: 'hiddenFieldSize' must be a positive number of "
                  "bytes, not " +
                      std::to_string(size) + ".");
    }
}

TEST_F(StateStorageTest, ReadingStopsAtTheFirstMissingOrUnreadablePiece) {
    // Numbered fields are read from PVState.0 upward until the first missing or unreadable piece,
    // keeping what was read so far, and a bad first piece gives no data. With no numbered fields,
    // a lone "PVState" value is read as hexadecimal in either case, and it is refused when empty,
    // of odd length or not hex. When PVState.0 is present, the numbered fields win over the link's
    // value.
    struct Case {
        const char* name;
        const char* content;
        const char* bytes;  // none: no state data
    } cases[] = {
        {"consecutive", "PVState.0=%3C0102%3E&PVState.1=%3C03%3E", "\x01\x02\x03"},
        {"gap after the first", "PVState.0=%3C0102%3E&PVState.2=%3C03%3E", "\x01\x02"},
        {"unreadable second", "PVState.0=%3C0102%3E&PVState.1=zz&PVState.2=%3C03%3E", "\x01\x02"},
        {"not a data value", "PVState.0=%28a%29&PVState.1=%3C03%3E", nullptr},
        {"no first piece", "PVState.1=%3C03%3E", nullptr},
        {"no fields", "", nullptr},
        {"the element twice in one form", "PVState.0=%3C01%3E&PVState.0=%3C01%3E&PVState.1=%3C02%3E", "\x01\x02"},
        {"a link's state in hexadecimal", "PVState=0a0B03", "\x0a\x0b\x03"},
        {"a link's state of an odd length", "PVState=0a0", nullptr},
        {"a link's state that is no hexadecimal", "PVState=0g", nullptr},
        {"a link's empty state", "PVState=", nullptr},
        {"the form's fields before a link's state", "PVState.0=%3C01%3E&PVState=02", "\x01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A repeated PVState.0 is used once, giving 01 02 rather than 01 01 02.
        KSRef<KSData> data = PVStateStorage::stateDataForRequest(postRequest(c.content).get());
        // A null bytes pointer marks the cases where reading must give no data at all.
        if (!c.bytes) {
            EXPECT_FALSE(data);
            continue;
        }
        ASSERT_TRUE(data);
        EXPECT_EQ(data->str(), c.bytes);
    }
}

TEST_F(StateStorageTest, TakesNoContentAndNoOtherBindings) {
    // "name" is not a binding of this element, yet creation accepts it, and the body passed in is
    // dropped.
    auto e = make("PVStateStorage", StructAssoc({{"name", StructConstant(KSStr("x"))}}),
                  StructPlaceholder("<b>body</b>").get());
    auto* storage = ks_cast<PVStateStorage>(e.get());
    ASSERT_TRUE(storage);
    EXPECT_EQ(storage->contentElements(), nullptr);
    KSRef<KSObject> result;
    // No phase reaches any child, and invoke yields no result.
    EXPECT_TRUE(runPhases(storage, &result).empty());
    EXPECT_FALSE(result);
    // the default unit size is a constant 1000
    EXPECT_EQ(StructText(storage->unitSize()->valueWithComponentController(nullptr).get()), "1000");
}

}  // namespace
