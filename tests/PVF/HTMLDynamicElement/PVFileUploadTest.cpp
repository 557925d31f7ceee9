// The file input on a hand-made context: what it writes, what it hands to the component from a
// multipart submission, and the bindings it refuses.

#include "PVF/HTMLDynamicElement/PVFileUpload.h"

#include "PVF/Element/PVMultipartForm.h"
#include "StructuralTestSupport.h"

namespace {

class FileUploadTest : public StructuralTest {
protected:
    // Builds a multipart POST with boundary "b", so any body passed in must use that boundary.
    KSRef<PVRequest> upload(const std::string& body) {
        KSRef<KSMutableDictionary> headers = KSMutableDictionary::dictionary();
        headers->setObjectForKey(KSStr("multipart/form-data; boundary=b"), "content-type");
        return PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
            KSStr("POST /cgi-bin/Plover/Shop/Main.pv$Main HTTP/1.0").get(), headers.get(),
            KSData::dataWithBytes(body).get(), KSStr("/tmp").get(), nullptr);
    }
    std::string var(const char* key) { return StructText(controller->vars->objectForKey(key)); }
};

TEST_F(FileUploadTest, WritesAFileInput) {
    context->setElementID(KSStr("Main.0.1").get());
    // A constant 1 bound to 'disabled' writes the bare DISABLED attribute. NAME comes from the
    // element ID because no 'name' is bound.
    auto made = make("PVFileUpload", StructAssoc({{"data", StructPath("d")}, {"accept", StructConstant(KSStr("image/*"))},
                                                  {"disabled", StructConstant(KSNumber::numberWithInt(1))}}));
    ASSERT_TRUE(made);
    response = htmlResponse();
    made->generateResponseInContext(response.get(), context.get());
    // The hand-made response writes attribute names in capitals.
    EXPECT_EQ(StructContent(response.get()), "<input  ACCEPT=\"image/*\" TYPE=file DISABLED NAME=Main.0.1>");
}

TEST_F(FileUploadTest, HandsTheFileToTheComponent) {
    // The length 12 keeps the embedded NUL and the following "\r\n--b" in the string; without it
    // the literal would stop at the NUL.
    const std::string bytes("GIF89a\0\r\n--b", 12);
    // In the body that text is followed by "x", so it is not a delimiter, and the part ends only
    // at the real "\r\n--b--".
    const std::string body = "--b\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"me.gif\"\r\n"
                             "Content-Type: image/gif\r\n\r\n" +
                             bytes + "x\r\n--b--\r\n";
    // data, fileName and contentType are each bound to a variable of their own, so prepare can set
    // all three.
    auto made = make("PVFileUpload", StructAssoc({{"name", StructConstant(KSStr("photo"))},
                                                  {"data", StructPath("d")},
                                                  {"fileName", StructPath("n")},
                                                  {"contentType", StructPath("t")}}));
    // The file is taken from the part named "photo", the constant bound to 'name'.
    made->prepareForRequestInContext(upload(body).get(), context.get());
    auto* data = ks_cast<KSData>(controller->vars->objectForKey("d"));
    ASSERT_TRUE(data);
    // The data stops just before the "\r\n" that comes ahead of the closing boundary.
    EXPECT_EQ(data->view(), bytes + "x");
    EXPECT_EQ(var("n"), "me.gif");
    EXPECT_EQ(var("t"), "image/gif");

    // No file chosen: everything is cleared.
    made->prepareForRequestInContext(
        upload("--b\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"\"\r\n\r\n\r\n--b--").get(),
        context.get());
    for (const char* key : {"d", "n", "t"}) EXPECT_EQ(var(key), "(none)") << key;
}

// Each row must fail creation with a reason that contains the given text. find is used so the
// exception class and the element prefix do not have to match.
TEST_F(FileUploadTest, RefusedBindings) {
    struct {
        const char* what;
        KSRef<KSDictionary> bindings;
        const char* reason;
    } rows[] = {
        {"neither data nor path", StructAssoc({{"fileName", StructPath("n")}}),
         "'data' or 'filePath' must be bound to a settable key path."},
        {"constant data", StructAssoc({{"data", StructConstant(KSStr("x"))}}),
         "'data', 'filePath', 'fileName' and 'contentType' must be settable key paths."},
        {"constant file name", StructAssoc({{"filePath", StructPath("p")}, {"fileName", StructConstant(KSStr("x"))}}),
         "'data', 'filePath', 'fileName' and 'contentType' must be settable key paths."},
        {"a value", StructAssoc({{"data", StructPath("d")}, {"value", StructPath("v")}}),
         "a file input has no 'value'; bind 'data' or 'filePath'."},
    };
    // gtest evaluates the streamed message only on failure, so the second make runs only to print
    // the full reason.
    for (const auto& r : rows)
        EXPECT_NE(StructReasonOf([&] { make("PVFileUpload", r.bindings); }).find(r.reason), std::string::npos)
            << r.what << ": " << StructReasonOf([&] { make("PVFileUpload", r.bindings); });
}

}  // namespace
