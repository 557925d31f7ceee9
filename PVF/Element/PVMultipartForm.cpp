/*
 * Splits a multipart/form-data request body into parts and keeps uploaded files on disk.
 * PVMultipartBoundary reads the boundary parameter of the Content-Type; PVParseMultipartFormData
 * checks the size limit, finds the first delimiter, then loops: check what follows a delimiter,
 * read the part's headers with readPartHeaders, take its body up to the next delimiter found by
 * findDelimiter. Every failure comes back as a result with a status and a message rather than an
 * exception. PVUploadedFile holds one file's field name, file name, type and bytes; filePath
 * writes the bytes once into a per-process directory and removeFile, also run by the destructor,
 * deletes the file.
 */
#include "PVF/Element/PVMultipartForm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "PVF/Adaptor/PVPaths.h"
#include "foundation/PVRuntime.h"

KS_DEFINE_CLASS(PVUploadedFile)

namespace {

constexpr std::string_view crlf = "\r\n";

// ASCII only: header names and parameter names are matched without regard to case, bytes outside
// A-Z are compared unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Only spaces and tabs are stripped; a CR or LF stays.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The parameters of a header value such as `form-data; name="a"; filename="b\"c"`: the value
// before the first ';' and each name=value after it, a quoted value unescaped. Returns false
// for an unterminated quoted value.
struct HeaderParameter {
    std::string name;
    std::string value;
};

// For `form-data; name="a"; filename="b\"c"`, first is "form-data" and the parameters are name=a
// and filename=b"c. A name without "=" gets an empty value, and parameters with an empty name are
// dropped.
bool parseParameters(std::string_view s, std::string& first, std::vector<HeaderParameter>& parameters) {
    // With no ";" i is npos: first takes the whole string and the loop is skipped.
    size_t i = s.find(';');
    first = std::string(trimmed(s.substr(0, i)));
    while (i != std::string_view::npos && i < s.size()) {
        ++i;  // the ';'
        size_t nameEnd = i;
        while (nameEnd < s.size() && s[nameEnd] != '=' && s[nameEnd] != ';') ++nameEnd;
        HeaderParameter p;
        p.name = std::string(trimmed(s.substr(i, nameEnd - i)));
        i = nameEnd;
        if (i < s.size() && s[i] == '=') {
            ++i;
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
            if (i < s.size() && s[i] == '"') {
                ++i;
                bool closed = false;
                while (i < s.size()) {
                    char c = s[i++];
                    if (c == '"') {
                        closed = true;
                        break;
                    }
                    // A backslash makes the next character literal; a backslash as the last
                    // character is kept as itself.
                    if (c == '\\' && i < s.size()) c = s[i++];
                    p.value.push_back(c);
                }
                if (!closed) return false;
                // Anything between the closing quote and the next ";" is skipped.
                i = s.find(';', i);
            } else {
                size_t end = s.find(';', i);
                p.value = std::string(trimmed(s.substr(i, end == std::string_view::npos ? end : end - i)));
                i = end;
            }
        } else if (i >= s.size()) {
            i = std::string_view::npos;
        }
        if (!p.name.empty()) parameters.push_back(std::move(p));
    }
    return true;
}

// With duplicate names the first one wins.
const HeaderParameter* parameterNamed(const std::vector<HeaderParameter>& parameters, std::string_view name) {
    for (const HeaderParameter& p : parameters)
        if (equalsIgnoringCase(p.name, name)) return &p;
    return nullptr;
}

PVMultipartResult failure(PVMultipartStatus status, std::string message) {
    PVMultipartResult result;
    result.status = status;
    result.message = std::move(message);
    return result;
}

// Reads one part's header block (the lines before the empty line) into `part`; an empty
// string when it is good, else why not.
std::string readPartHeaders(std::string_view block, PVMultipartPart& part) {
    bool disposed = false;
    while (!block.empty()) {
        size_t end = block.find(crlf);
        std::string_view line = block.substr(0, end);
        // A last line without CRLF is taken whole and ends the loop.
        block.remove_prefix(end == std::string_view::npos ? block.size() : end + crlf.size());
        size_t colon = line.find(':');
        // A line starting with a blank would be a folded continuation; it is rejected, not joined.
        if (colon == std::string_view::npos || colon == 0 || line[0] == ' ' || line[0] == '\t')
            return "a part header line is not of the form 'Name: value'";
        std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
        if (equalsIgnoringCase(name, "content-type")) {
            part.contentType = std::string(trimmed(value));
        } else if (equalsIgnoringCase(name, "content-disposition")) {
            std::string kind;
            std::vector<HeaderParameter> parameters;
            if (!parseParameters(value, kind, parameters)) return "a part's Content-Disposition has an open quote";
            if (!equalsIgnoringCase(kind, "form-data")) return "a part's Content-Disposition is not form-data";
            const HeaderParameter* fieldName = parameterNamed(parameters, "name");
            if (!fieldName || fieldName->value.empty()) return "a part has no field name";
            part.name = fieldName->value;
            // A filename parameter marks the part as a file even when its value is empty.
            if (const HeaderParameter* fileName = parameterNamed(parameters, "filename")) {
                part.isFile = true;
                part.fileName = fileName->value;
            }
            disposed = true;
        }
    }
    // Headers other than Content-Type and Content-Disposition are ignored; a part with an empty
    // header block fails here.
    return disposed ? std::string() : "a part has no Content-Disposition header";
}

// What may follow a boundary: "--" (the last one), or blanks and a line break. Returns the
// length of the blanks and line break; 0 for the last; npos when neither follows.
size_t delimiterEnding(std::string_view rest) {
    // "--" right after the boundary closes the body and is checked before any blanks.
    if (rest.starts_with("--")) return 0;
    size_t blanks = 0;
    while (blanks < rest.size() && (rest[blanks] == ' ' || rest[blanks] == '\t')) ++blanks;
    // For rest " \r\nX" the answer is 3: one blank plus the line break.
    return rest.substr(blanks).starts_with(crlf) ? blanks + crlf.size() : std::string_view::npos;
}

// The next delimiter from `from` on; a line in a part that merely begins like one is part of
// the part.
size_t findDelimiter(std::string_view body, std::string_view delimiter, size_t from) {
    // A match not followed by "--" or blanks and CRLF, such as "\r\n--xyzabc", is passed over and
    // the search resumes one byte later.
    for (size_t at = body.find(delimiter, from); at != std::string_view::npos; at = body.find(delimiter, at + 1))
        if (delimiterEnding(body.substr(at + delimiter.size())) != std::string_view::npos) return at;
    return std::string_view::npos;
}

}  // namespace

std::string PVMultipartBoundary(std::string_view contentType) {
    std::string kind;
    std::vector<HeaderParameter> parameters;
    if (!parseParameters(contentType, kind, parameters)) return {};
    const HeaderParameter* boundary = parameterNamed(parameters, "boundary");
    // A boundary longer than 70 characters is treated as none, which the caller reports as a
    // missing boundary.
    if (!boundary || boundary->value.size() > 70) return {};
    return boundary->value;
}

PVMultipartResult PVParseMultipartFormData(std::string_view contentType, std::string_view body,
                                           const PVMultipartLimits& limits) {
    // A maximumBytes of 0 means no size limit.
    if (limits.maximumBytes > 0 && body.size() > limits.maximumBytes)
        return failure(PVMultipartStatus::tooLarge,
                       "The upload is larger than this application accepts (" + std::to_string(limits.maximumBytes) +
                           " bytes).");
    std::string boundary = PVMultipartBoundary(contentType);
    if (boundary.empty()) return failure(PVMultipartStatus::malformed, "The form's content type names no boundary.");
    // Every delimiter after the first follows a line break, which belongs to the delimiter:
    // a part's body ends just before it.
    const std::string delimiter = "\r\n--" + boundary;
    // The first delimiter may open the body, where no line break precedes it.
    const std::string_view first = std::string_view(delimiter).substr(crlf.size());

    size_t at;
    // Otherwise a preamble is allowed and skipped up to the first CRLF-led delimiter.
    if (body.starts_with(first))
        at = first.size();
    else if (size_t found = findDelimiter(body, delimiter, 0); found != std::string_view::npos)
        at = found + delimiter.size();
    else
        return failure(PVMultipartStatus::malformed, "The form's content does not begin with its boundary.");

    PVMultipartResult result;
    // With boundary "xyz", the body "--xyz\r\nContent-Disposition: form-data;
    // name=\"a\"\r\n\r\nhello\r\n--xyz--" gives: at 5, ending 2, headers up to the empty line,
    // body "hello", then the closing "--" returns one part.
    for (;;) {
        size_t ending = delimiterEnding(body.substr(at));
        if (ending == 0) return result;
        if (ending == std::string_view::npos)
            return failure(PVMultipartStatus::malformed, "A boundary of the form's content is not followed by a line break.");
        at += ending;
        std::string_view rest = body.substr(at);

        // Checked before each new part, so maximumParts N allows N parts, and 0 fails at the first
        // part.
        if (result.parts.size() == limits.maximumParts)
            return failure(PVMultipartStatus::tooLarge, "The upload has more parts than this application accepts (" +
                                                            std::to_string(limits.maximumParts) + ").");
        PVMultipartPart part;
        std::string_view headerBlock;
        // A part without headers leaves headerBlock empty, which readPartHeaders rejects for
        // lacking Content-Disposition.
        if (rest.starts_with(crlf)) {
            at += crlf.size();
        } else {
            // The empty line must lie within the first maximumHeaderBytes bytes; the message says
            // which rule failed.
            size_t end = rest.substr(0, limits.maximumHeaderBytes).find("\r\n\r\n");
            if (end == std::string_view::npos)
                return failure(PVMultipartStatus::malformed,
                               rest.size() >= limits.maximumHeaderBytes
                                   ? "A part's headers are longer than " + std::to_string(limits.maximumHeaderBytes) +
                                         " bytes."
                                   : std::string("A part's headers do not end with an empty line."));
            headerBlock = rest.substr(0, end);
            // Skips the headers and the four bytes of the empty line.
            at += end + 4;
        }
        if (std::string why = readPartHeaders(headerBlock, part); !why.empty())
            return failure(PVMultipartStatus::malformed, "The form's content is malformed: " + why + ".");
        size_t end = findDelimiter(body, delimiter, at);
        if (end == std::string_view::npos)
            return failure(PVMultipartStatus::malformed, "The form's content ends before its final boundary.");
        // The body stops before the CRLF that belongs to the next delimiter.
        part.body = body.substr(at, end - at);
        result.parts.push_back(std::move(part));
        at = end + delimiter.size();
    }
}

// ---- uploaded files ---------------------------------------------------------------------------

// A file of a request whose form values were read again, say, goes with its object.
PVUploadedFile::~PVUploadedFile() { removeFile(); }

KSRef<PVUploadedFile> PVUploadedFile::fileWith(KSRef<KSString> fieldName, KSRef<KSString> fileName,
                                               KSRef<KSString> contentType, KSRef<KSData> data) {
    KSRef<PVUploadedFile> file = KSMake<PVUploadedFile>();
    file->fieldName_ = std::move(fieldName);
    file->fileName_ = std::move(fileName);
    file->contentType_ = std::move(contentType);
    file->data_ = std::move(data);
    return file;
}

// The per-process directory is data directory plus "/uploads-" and the process ID, created with
// mode 0700.
std::string PVUploadedFile::uploadDirectory() {
    std::string data = PVRuntime::host().dataDirectory();
    if (data.empty()) data = PVDataDirectory;
    std::string directory = data + "/uploads-" + std::to_string(::getpid());
    std::error_code failed;
    std::filesystem::create_directories(data, failed);
    if (failed)
        KSException::raise(KSGenericException, "Cannot make the data directory %s: %s", data.c_str(),
                           failed.message().c_str());
    // An existing directory is accepted here; the ownership check below then decides whether it
    // may be used.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
        KSException::raise(KSGenericException, "Cannot make the upload directory %s: %s", directory.c_str(),
                           std::strerror(errno));
    // Someone else's directory, or one others may read, is not where uploads go.
    struct stat st {};
    // lstat does not follow a symbolic link, so a link fails S_ISDIR; the directory must belong to
    // the effective user with no group or other permission bits.
    if (::lstat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 0077) != 0)
        KSException::raise(KSGenericException, "The upload directory %s is not a directory private to this instance",
                           directory.c_str());
    return directory;
}

KSRef<KSString> PVUploadedFile::filePath() {
    // The file is written on the first call only; later calls answer the same path until
    // removeFile clears it.
    if (path_.empty()) {
        std::string path = uploadDirectory() + "/upload-XXXXXX";
        // mkstemp replaces the XXXXXX in place and opens a newly created file.
        int fd = ::mkstemp(path.data());
        if (fd < 0)
            KSException::raise(KSGenericException, "Cannot make a file for an upload in %s: %s", path.c_str(),
                               std::strerror(errno));
        std::string_view bytes = data_ ? data_->view() : std::string_view();
        bool written = true;
        while (!bytes.empty()) {
            ssize_t n = ::write(fd, bytes.data(), bytes.size());
            // An interrupted write is retried; a short write continues with the remaining bytes.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                written = false;
                break;
            }
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        // A failing close counts as a failed write, and the partial file is unlinked before
        // raising.
        if (::close(fd) != 0) written = false;
        if (!written) {
            ::unlink(path.c_str());
            KSException::raise(KSGenericException, "Cannot write an upload to %s", path.c_str());
        }
        path_ = std::move(path);
    }
    return KSStr(path_);
}

void PVUploadedFile::removeFile() {
    // Clearing the path lets a later filePath write a new file.
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

// Only these accessors are reachable by name; the file's bytes go to disk solely through filePath.
void PVUploadedFile::registerClass(KSClassBuilder<PVUploadedFile>& c) {
    c.method("fieldName", &PVUploadedFile::fieldName);
    c.method("fileName", &PVUploadedFile::fileName);
    c.method("contentType", &PVUploadedFile::contentType);
    c.method("data", &PVUploadedFile::data);
    c.method("length", &PVUploadedFile::length);
    c.method("filePath", &PVUploadedFile::filePath);
}
