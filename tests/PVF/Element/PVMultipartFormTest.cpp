/*
 * Covers the multipart/form-data support: extracting the boundary from the content type, parsing a
 * body into parts or into a 400 or 413 failure, the part, byte and header limits, and the
 * PVRequest layer built on it. That layer covers form values, uploaded files, the failure status
 * and the temporary files that back uploads. render folds a PVMultipartResult into one string, so
 * that each table row states its whole expected outcome as a single literal.
 */
#include "PVF/Element/PVMultipartForm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "PVF/Element/PVRequest.h"
#include "foundation/PVRuntime.h"

namespace {

// Every test body uses "XyZ" as its boundary.
const char* const kType = "multipart/form-data; boundary=XyZ";

// The parts in a compact form: name[/filename][;type]=body, separated by " | ".
std::string render(const PVMultipartResult& r) {
    if (r.status != PVMultipartStatus::ok)
        return std::string(r.status == PVMultipartStatus::tooLarge ? "413: " : "400: ") + r.message;
    std::string out;
    for (const PVMultipartPart& p : r.parts) {
        if (!out.empty()) out += " | ";
        out += p.name;
        if (p.isFile) out += "/" + p.fileName;
        if (!p.contentType.empty()) out += ";" + p.contentType;
        // The body is copied into a std::string, so it may be held as a view.
        out += "=" + std::string(p.body);
    }
    return out;
}

TEST(PVMultipartForm, Boundary) {
    struct {
        const char* type;
        const char* boundary;
    } rows[] = {
        {"multipart/form-data; boundary=abc", "abc"},
        {"multipart/form-data;boundary=\"a b;c\"", "a b;c"},
        {"Multipart/Form-Data; charset=x; BOUNDARY=\"q\\\"t\"", "q\"t"},
        {"multipart/form-data; boundary=abc ; x=y", "abc"},
        {"multipart/form-data", ""},
        {"multipart/form-data; boundary=", ""},
        {"multipart/form-data; boundary=\"open", ""},
    };
    for (auto& r : rows) EXPECT_EQ(PVMultipartBoundary(r.type), r.boundary) << r.type;
    // 70 characters is the longest boundary the multipart standard allows, and 71 is rejected.
    EXPECT_EQ(PVMultipartBoundary("multipart/form-data; boundary=" + std::string(70, 'b')), std::string(70, 'b'));
    EXPECT_EQ(PVMultipartBoundary("multipart/form-data; boundary=" + std::string(71, 'b')), "");
}

TEST(PVMultipartForm, Bodies) {
    const std::string disposition = "Content-Disposition: form-data; name=";
    struct {
        const char* what;
        std::string body;
        const char* parts;
    } rows[] = {
        {"two text fields", "--XyZ\r\n" + disposition + "\"a\"\r\n\r\n1\r\n--XyZ\r\n" + disposition + "b\r\n\r\ntwo\r\n--XyZ--\r\n",
         "a=1 | b=two"},
        {"preamble and epilogue, blanks after a boundary",
         "ignored\r\n--XyZ  \r\n" + disposition + "\"a\"\r\n\r\n1\r\n--XyZ--epilogue", "a=1"},
        {"a file with its type, a line break and a lookalike boundary inside",
         "--XyZ\r\n" + disposition + "\"f\"; filename=\"x\\\"y.txt\"\r\ncontent-type: text/plain\r\n\r\nl1\r\n--XyZa\r\n--XyZ--",
         "f/x\"y.txt;text/plain=l1\r\n--XyZa"},
        {"an empty file input", "--XyZ\r\n" + disposition + "\"f\"; filename=\"\"\r\n\r\n\r\n--XyZ--", "f/="},
        {"no parts", "--XyZ--\r\n", ""},
        {"an empty body", "", "400: The form's content does not begin with its boundary."},
        {"no final boundary", "--XyZ\r\n" + disposition + "\"a\"\r\n\r\n1\r\n", "400: The form's content ends before its final boundary."},
        {"a body ending after a boundary", "--XyZ\r\n" + disposition + "\"a\"\r\n\r\n1\r\n--XyZ",
         "400: The form's content ends before its final boundary."},
        {"a body ending after the first boundary", "--XyZ", "400: A boundary of the form's content is not followed by a line break."},
        {"bare line feeds", "--XyZ\n" + disposition + "\"a\"\n\n1\n--XyZ--",
         "400: A boundary of the form's content is not followed by a line break."},
        {"headers without their empty line", "--XyZ\r\n" + disposition + "\"a\"\r\n1\r\n--XyZ--",
         "400: A part's headers do not end with an empty line."},
        {"no disposition", "--XyZ\r\nContent-Type: text/plain\r\n\r\n1\r\n--XyZ--",
         "400: The form's content is malformed: a part has no Content-Disposition header."},
        {"no headers at all", "--XyZ\r\n\r\n1\r\n--XyZ--",
         "400: The form's content is malformed: a part has no Content-Disposition header."},
        {"no field name", "--XyZ\r\nContent-Disposition: form-data; filename=\"a\"\r\n\r\n1\r\n--XyZ--",
         "400: The form's content is malformed: a part has no field name."},
        {"an open quote", "--XyZ\r\n" + disposition + "\"a\r\n\r\n1\r\n--XyZ--",
         "400: The form's content is malformed: a part's Content-Disposition has an open quote."},
        {"another disposition", "--XyZ\r\nContent-Disposition: attachment; name=a\r\n\r\n1\r\n--XyZ--",
         "400: The form's content is malformed: a part's Content-Disposition is not form-data."},
        {"a folded header line", "--XyZ\r\n" + disposition + "a\r\n x\r\n\r\n1\r\n--XyZ--",
         "400: The form's content is malformed: a part header line is not of the form 'Name: value'."},
    };
    for (auto& r : rows) EXPECT_EQ(render(PVParseMultipartFormData(kType, r.body, {})), r.parts) << r.what;
    // A content type without a boundary fails before the body is read.
    EXPECT_EQ(render(PVParseMultipartFormData("multipart/form-data", "--\r\n", {})),
              "400: The form's content type names no boundary.");
}

TEST(PVMultipartForm, Limits) {
    std::string part = "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n";
    std::string three = part + part + part + "--XyZ--";
    PVMultipartLimits limits;
    // With maximumParts at 3, three parts pass. At 2 the same body is refused with 413, and the
    // message names the limit.
    limits.maximumParts = 3;
    EXPECT_EQ(render(PVParseMultipartFormData(kType, three, limits)), "a=1 | a=1 | a=1");
    limits.maximumParts = 2;
    EXPECT_EQ(render(PVParseMultipartFormData(kType, three, limits)),
              "413: The upload has more parts than this application accepts (2).");
    // Resetting to {} restores the defaults before the next limit is set.
    limits = {};
    // A body exactly maximumBytes long passes, and one byte over is refused with 413.
    limits.maximumBytes = three.size();
    EXPECT_EQ(PVParseMultipartFormData(kType, three, limits).status, PVMultipartStatus::ok);
    limits.maximumBytes = three.size() - 1;
    EXPECT_EQ(render(PVParseMultipartFormData(kType, three, limits)),
              "413: The upload is larger than this application accepts (" + std::to_string(three.size() - 1) +
                  " bytes).");
    limits = {};
    // The Content-Disposition line alone is 38 bytes, over 20, so the parse fails. This limit
    // reports 400, not 413.
    limits.maximumHeaderBytes = 20;
    EXPECT_EQ(render(PVParseMultipartFormData(kType, three, limits)), "400: A part's headers are longer than 20 bytes.");
}

KSRef<PVRequest> multipartRequest(const std::string& body) {
    KSRef<KSMutableDictionary> headers = KSMutableDictionary::dictionary();
    headers->setObjectForKey(KSStr(kType), "content-type");
    // A POST carrying the multipart content type and the given body as its content.
    return PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
        KSStr("POST /cgi-bin/Plover/Shop/Main.pv HTTP/1.0").get(), headers.get(), KSData::dataWithBytes(body).get(),
        KSStr("/var/www").get(), nullptr);
}

std::string U(KSObject* o) { return o ? o->description()->UTF8String() : "(none)"; }

TEST(PVMultipartForm, RequestFormValuesAndFiles) {
    const std::string png("\x89PNG\r\n\0\0", 8);
    std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"tag\"\r\n\r\nred\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"tag\"\r\n\r\nblue\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"caf\xC3\xA9\"\r\n\r\n\xC3\xA9t\xC3\xA9\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"doc\"; filename=\"../../etc/passwd\"\r\n"
        "Content-Type: image/png\r\n\r\n" +
        png +
        "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"none\"; filename=\"\"\r\n\r\n\r\n"
        "--XyZ--\r\n";
    KSRef<PVRequest> r = multipartRequest(body);
    // The UTF-8 encoding is what lets the non-ASCII field name and value below decode.
    r->setEncoding(KSUTF8StringEncoding);
    EXPECT_EQ(U(r->formValueForKey(KSStr("tag").get())), U(KSArray::arrayWithObjects({KSStr("red"), KSStr("blue")}).get()));
    EXPECT_EQ(U(r->formValueForKey(KSStr("caf\xC3\xA9").get())), "\xC3\xA9t\xC3\xA9");
    // A file field's form value is the filename as sent, unaltered.
    EXPECT_EQ(U(r->formValueForKey(KSStr("doc").get())), "../../etc/passwd");
    EXPECT_EQ(U(r->formValueForKey(KSStr("none").get())), "");
    // An empty filename gives an empty form value and no uploaded file.
    EXPECT_EQ(r->uploadedFileForKey(KSStr("none").get()), nullptr);
    EXPECT_EQ(r->uploadedFileForKey(KSStr("tag").get()), nullptr);
    PVUploadedFile* file = r->uploadedFileForKey(KSStr("doc").get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(U(file->fileName().get()), "../../etc/passwd");
    EXPECT_EQ(U(file->contentType().get()), "image/png");
    // The stored data equals the sent bytes, zero bytes included.
    EXPECT_EQ(file->data()->view(), png);
    // 0 means the form values were read without failure.
    EXPECT_EQ(r->formValuesFailureStatus(), 0);
}

TEST(PVMultipartForm, RequestFailureStatus) {
    struct {
        std::string body;
        size_t parts;
        int status;
    } rows[] = {
        {"--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n1", 100, 400},
        {"--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--XyZ--", 0, 413},
    };
    for (auto& row : rows) {
        KSRef<PVRequest> r = multipartRequest(row.body);
        PVMultipartLimits limits;
        limits.maximumParts = row.parts;
        r->setMultipartLimits(limits);
        // Stderr is captured only to keep the failure's log output out of the test run.
        testing::internal::CaptureStderr();
        EXPECT_EQ(r->formValues(), nullptr);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(r->formValuesFailureStatus(), row.status) << row.body;
        EXPECT_NE(r->formValuesFailureReason(), nullptr);
        // A failed parse leaves no uploaded files behind.
        EXPECT_EQ(r->uploadedFiles()->count(), 0u);
    }
}

TEST(PVMultipartForm, FilePathIsPrivateAndGoesWithTheRequest) {
    // The data directory is made, parents included, when it is missing.
    std::filesystem::path top = std::filesystem::temp_directory_path() / ("pv-upload-test-" + std::to_string(getpid()));
    std::filesystem::path data = top / "lib" / "Data";
    std::filesystem::remove_all(top);
    PVRuntime::host().setDataDirectory(data.string());
    // The upload is large and its bytes vary, so a truncated or reordered copy would not compare
    // equal.
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 % 251);
    std::string body = "--XyZ\r\nContent-Disposition: form-data; name=f; filename=a.bin\r\n\r\n" + bytes +
                       "\r\n--XyZ\r\nContent-Disposition: form-data; name=g; filename=b.bin\r\n\r\nb\r\n--XyZ--";
    std::string path, moved = (data / "kept").string();
    {
        KSRef<PVRequest> r = multipartRequest(body);
        path = r->uploadedFileForKey(KSStr("f").get())->filePath()->UTF8String();
        std::ifstream in(path, std::ios::binary);
        std::stringstream read;
        read << in.rdbuf();
        EXPECT_EQ(read.str(), bytes);
        struct stat st {};
        // The upload's directory is readable only by its owner (mode 0700).
        ASSERT_EQ(stat(std::filesystem::path(path).parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Asking again gives the same path, not a new file.
        EXPECT_EQ(r->uploadedFileForKey(KSStr("f").get())->filePath()->UTF8String(), path);
        std::string other = r->uploadedFileForKey(KSStr("g").get())->filePath()->UTF8String();
        EXPECT_NE(other, path);
        // The second file is moved out while the request still exists.
        ASSERT_EQ(rename(other.c_str(), moved.c_str()), 0);
    }
    // Once the request is released its upload file is gone, while the moved file stays.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::exists(moved));
    // Clears the data directory so that later tests do not write into the removed tree.
    PVRuntime::host().setDataDirectory("");
    std::filesystem::remove_all(top);
}

}  // namespace
