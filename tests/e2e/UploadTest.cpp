// End-to-end uploads served by the shipped Rundle over its wire protocol, posted the way a
// browser posts a form with a file input (multipart/form-data to the form's own URL): a file
// with text fields beside it, repeated text names, submissions beyond the application's limits
// and content that is no whole multipart form, after each of which the instance carries on.
//
// The application lives in tests/e2e/apps/Upload (a 6 MB, 10-part limit in its
// Application.plist). Each host runs with a private /tmp (needs root; skipped otherwise).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "tests/e2e/RundleComponentsHost.h"

namespace {

const std::string root = std::string(PLOVER_SOURCE_DIR) + "/tests/e2e/apps/Upload";
const std::string mainURL = "/cgi-bin/Plover/Upload/Main.pv";
const std::string boundary = "----PloverBoundary7MA4YWxkTrZu0gW";

struct Part {
    std::string name;
    std::string value;
    const char* fileName = nullptr;  // a file part when set
    const char* type = nullptr;
};

std::string multipart(const std::vector<Part>& parts) {
    std::string body;
    for (const Part& p : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
        if (p.fileName) body += std::string("; filename=\"") + p.fileName + "\"";
        body += "\r\n";
        if (p.type) body += std::string("Content-Type: ") + p.type + "\r\n";
        body += "\r\n" + p.value + "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

class UploadHost : public RundleComponentsHost {
public:
    UploadHost() : RundleComponentsHost(realRundle, "Upload", root) {}
    std::string upload(const std::string& path, const std::string& body) {
        return talk("POST " + path + " HTTP/1.0\nx-plover-documentroot: " + root +
                    "\ncontent-type: multipart/form-data; boundary=" + boundary +
                    "\ncontent-length: " + std::to_string(body.size()) + "\n\n" + body);
    }
    // The form's own URL, from the page the browser would have shown.
    std::string formURL() {
        std::string shown = get(mainURL);
        EXPECT_NE(shown.find("ENCTYPE=\"multipart/form-data\""), std::string::npos) << shown;
        size_t at = shown.find("ACTION=\"");
        if (at == std::string::npos) return mainURL;
        at += 8;
        return shown.substr(at, shown.find('"', at) - at);
    }
};

class UploadTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp";
    }
};

std::string status(const std::string& answer) { return answer.substr(0, answer.find('\n')); }

// The line the page shows what arrived on: file name|type|length|title|tag.
std::string shown(const std::string& answer) {
    size_t at = answer.find("<p>");
    return at == std::string::npos ? answer.substr(0, 300) : answer.substr(at, answer.find("</p>", at) - at + 4);
}

TEST_F(UploadTest, AFileArrivesWholeBesideItsTextFields) {
    UploadHost host;
    std::string url = host.formURL();
    std::string bytes(5 * 1024 * 1024, '\0');
    uint32_t x = 12345;
    for (char& c : bytes) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    // A line that looks like the boundary but is not one stays in the file.
    bytes.replace(1000, boundary.size() + 4, "\r\n--" + boundary);
    std::string answer = host.upload(url, multipart({{"file", bytes, "photo \\\"1\\\".bin", "image/x-test"},
                                                     {"title", "Caf\xC3\xA9 & <b>"},
                                                     {"tag", "red"},
                                                     {"send", "Send"}}));
    EXPECT_EQ(status(answer), "HTTP/1.0 200 Harth Plover");
    EXPECT_EQ(shown(answer), "<p>photo \"1\".bin|image/x-test|5242880|Caf\xC3\xA9 &amp; &lt;b&gt;|red</p>");
    // The page shows the bytes as their description, <1f8b0800 …>, escaped.
    std::string description = KSData::dataWithBytes(bytes)->description()->UTF8String();
    description = "&lt;" + description.substr(1, description.size() - 2) + "&gt;";
    EXPECT_NE(answer.find("<pre>" + description + "</pre>"), std::string::npos) << "the file's bytes changed";
}

TEST_F(UploadTest, RepeatedTextNamesArriveAsArrays) {
    UploadHost host;
    std::string answer = host.upload(host.formURL(), multipart({{"tag", "red"},
                                                               {"tag", "blue"},
                                                               {"title", ""},
                                                               {"file", "", "", "application/octet-stream"}}));
    EXPECT_EQ(shown(answer), "<p>||||(red, blue)</p>");
    EXPECT_NE(answer.find("VALUE=\"(red, blue)\" NAME=tag"), std::string::npos) << answer.substr(0, 600);
}

TEST_F(UploadTest, RefusedSubmissionsGetAnErrorPageAndTheInstanceCarriesOn) {
    UploadHost host;
    std::string url = host.formURL();
    std::vector<Part> manyParts(11, Part{"tag", "x"});
    std::string unterminated = multipart({{"title", "t"}});
    unterminated.resize(unterminated.size() - boundary.size() - 6);
    struct {
        const char* what;
        std::string body;
        int status;
        const char* reason;
    } rows[] = {
        {"over the byte limit", multipart({{"file", std::string(7 * 1024 * 1024, 'a'), "big.bin"}}), 413,
         "The upload is larger than this application accepts (6291456 bytes)."},
        {"over the part limit", multipart(manyParts), 413, "The upload has more parts than this application accepts (10)."},
        {"no final boundary", unterminated, 400, "The form's content ends before its final boundary."},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::string answer = host.upload(url, r.body);
        EXPECT_EQ(status(answer), "HTTP/1.0 " + std::to_string(r.status) + " Harth Plover");
        EXPECT_NE(answer.find(r.reason), std::string::npos) << answer.substr(0, 600);
        EXPECT_EQ(status(host.get(mainURL)), "HTTP/1.0 200 Harth Plover");
    }
}

}  // namespace
