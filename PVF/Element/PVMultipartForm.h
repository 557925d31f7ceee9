#pragma once
// multipart/form-data: the body a form with a file input sends. The parser only splits the
// body into parts and reads each part's headers; PVRequest turns the parts into form values
// and uploaded files (PVUploadedFile below).
//
// The body comes from the browser, so anything may arrive: the parser never trusts a length,
// looks for every delimiter within the body it was given, and answers a body it cannot read
// whole with an error (never with the parts it managed to read). A file name is kept exactly
// as sent; it names nothing on this machine.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Foundation.h"

struct PVMultipartPart {
    std::string name;
    // A part whose disposition carries a filename parameter (even an empty one: a file input
    // left empty) is a file; its body is the file's bytes.
    bool isFile = false;
    std::string fileName;
    // The part's Content-Type header, as sent; empty when absent.
    std::string contentType;
    // A view into the body given to the parser.
    std::string_view body;
};

struct PVMultipartLimits {
    // The whole body, in bytes; 0: no limit of its own.
    size_t maximumBytes = 0;
    size_t maximumParts = 100;
    // One part's header block, its final empty line included.
    size_t maximumHeaderBytes = 8192;
    bool operator==(const PVMultipartLimits&) const = default;
};

enum class PVMultipartStatus { ok, malformed, tooLarge };

struct PVMultipartResult {
    PVMultipartStatus status = PVMultipartStatus::ok;
    // Why the body was refused, for the error page.
    std::string message;
    std::vector<PVMultipartPart> parts;
};

// The boundary parameter of a multipart content type, unquoted; empty when there is none or
// it is longer than 70 characters.
std::string PVMultipartBoundary(std::string_view contentType);

// Splits `body` by the boundary of `contentType`. Too many parts or too many bytes give
// tooLarge; anything else that is not a whole multipart body gives malformed.
PVMultipartResult PVParseMultipartFormData(std::string_view contentType, std::string_view body,
                                           const PVMultipartLimits& limits);

// One file that came with a request. Its bytes stay in memory; filePath writes them to a file
// of their own in the instance's upload directory on first use, and the request that brought
// the file removes it when it ends (an application that wants to keep the file moves it).
class PVUploadedFile : public KSObject {
    KS_DECLARE_CLASS(PVUploadedFile, KSObject)
public:
    static void registerClass(KSClassBuilder<PVUploadedFile>& c);
    PVUploadedFile() = default;
    ~PVUploadedFile() override;

    static KSRef<PVUploadedFile> fileWith(KSRef<KSString> fieldName, KSRef<KSString> fileName,
                                          KSRef<KSString> contentType, KSRef<KSData> data);

    KSRef<KSString> fieldName() const { return fieldName_; }
    KSRef<KSString> fileName() const { return fileName_; }
    KSRef<KSString> contentType() const { return contentType_; }
    KSRef<KSData> data() const { return data_; }
    int64_t length() const { return data_ ? static_cast<int64_t>(data_->length()) : 0; }
    // The path of a private copy of the bytes (written on first use); raises
    // KSGenericException when the file cannot be written.
    KSRef<KSString> filePath();
    // Removes the copy filePath wrote, unless it is gone (moved) already.
    void removeFile();

    // "<data directory>/uploads-<process id>", made (mode 0700) when missing; raises when it
    // cannot be made or is not a directory private to this user.
    static std::string uploadDirectory();

private:
    KSRef<KSString> fieldName_;
    KSRef<KSString> fileName_;
    KSRef<KSString> contentType_;
    KSRef<KSData> data_;
    std::string path_;
};
