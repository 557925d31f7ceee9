/*
 * Serves the application over FastCGI, one request at a time. PVServeFastCGI starts the
 * application, opens a Unix or TCP listener and loops on accept. answer reads each request's
 * parameters and body as CGI input and rewrites them as wire request text. The adaptor parses that
 * text, the application handles it, and the response goes back in CGI form. A failure inside a
 * request becomes a 500 page; a listener failure raises KSPortNameRegistrationError through
 * cannotListen.
 */
#include "PVF/ApplicationAdaptor/PVFastCGIResponder.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcgiapp.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "PVF/Adaptor/PVCGIRequest.h"
#include "PVF/Adaptor/PVLog.h"
#include "PVF/Application/PVApplication.h"
#include "PVF/ApplicationAdaptor/PVApplicationAdaptor.h"
#include "PVF/ApplicationAdaptor/PVSocket.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"

namespace {

// Never returns: every listener failure goes through here, so callers see one exception name with
// the address and reason.
[[noreturn]] void cannotListen(const std::string& address, const char* why) {
    KSException::raise(KSPortNameRegistrationError, "Cannot listen for FastCGI requests on %@: %@",
                       KSString::stringWithUTF8(address), KSString::stringWithUTF8(why));
}

int unixListener(const std::string& path) {
    sockaddr_un address{};
    // sun_path must also hold the terminating zero copied below, so a path exactly its size is
    // refused.
    if (path.size() >= sizeof address.sun_path) cannotListen(path, "the path is too long");
    // A socket an earlier run left behind is replaced; anything else at the path is not ours
    // to remove.
    struct stat existing;
    // lstat judges a symbolic link itself rather than its target, so a link at the path fails
    // S_ISSOCK and is refused.
    if (lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) cannotListen(path, "a file that is no socket is in the way");
        unlink(path.c_str());
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) cannotListen(path, strerror(errno));
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Whoever can connect can send any header the web server would vouch for: the web server's
    // user or group only.
    mode_t mask = umask(0117);
    int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // errno is captured straight after bind, before the mask is restored or anything is closed.
    int saved = errno;
    umask(mask);
    if (bound < 0 || listen(fd, SOMAXCONN) < 0) {
        // When bind succeeded, the failure was listen's, so its errno replaces the saved one.
        if (bound >= 0) saved = errno;
        close(fd);
        cannotListen(path, strerror(saved));
    }
    return fd;
}

int tcpListener(const std::string& address) {
    // The last colon separates the port, so colons inside an IPv6 address stay in the host. For
    // example, "[::1]:9000" gives host "::1" after the brackets are stripped, and port 9000.
    const size_t colon = address.rfind(':');
    std::string host = address.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const int port = std::stoi(address.substr(colon + 1));
    int fd = PVGetServerSocketOnAddress(host.c_str(), port, SOMAXCONN);
    // PVGetServerSocketOnAddress has already printed the specific reason to standard error.
    if (fd < 0) cannotListen(address, "see the message above");
    return fd;
}

// The answer in CGI form: the status with its standard reason phrase, the headers, the content
// (none for HEAD; the length still says how long it would be).
void writeAnswer(FCGX_Stream* out, PVResponse* response, bool withContent) {
    KSRef<KSMutableData> content = response->content();
    const size_t length = content ? content->length() : 0;
    std::string head = "Status: " + std::to_string(response->status()) + " " + PVReasonPhrase(response->status()) + "\r\n";
    bool lengthGiven = false;
    PVResponse::forEachHeaderLine(response->headers().get(), [&](const KSString* name, const KSString* value) {
        std::string n = name->cString();
        // A length the response sets itself under the exact name "content-length" is kept.
        // Otherwise a body of, say, 120 bytes gets "content-length: 120". An empty body gets no
        // length header.
        if (n == "content-length") lengthGiven = true;
        head += n + ": " + value->cString() + "\r\n";
    });
    if (!lengthGiven && length > 0) head += "content-length: " + std::to_string(length) + "\r\n";
    head += "\r\n";
    FCGX_PutStr(head.data(), int(head.size()), out);
    // For HEAD the header still carries the length, but the bytes are left out.
    if (length > 0 && withContent) FCGX_PutStr(reinterpret_cast<const char*>(content->bytes()), int(length), out);
}

// Builds a minimal HTML error page with the message inserted as given. A 405 also lists
// PVAllowedMethods in Allow.
void writeRefusal(FCGX_Stream* out, int status, const std::string& message) {
    std::string page = "Status: " + std::to_string(status) + " " + PVReasonPhrase(status) + "\r\n";
    if (status == 405) page += std::string("Allow: ") + PVAllowedMethods + "\r\n";
    page += "Content-Type: text/html\r\n\r\n<html><body><strong>" + message + "</strong></body></html>\n";
    FCGX_PutStr(page.data(), int(page.size()), out);
}

// A standard stream over the request's input, for the shared reader.
FILE* inputOver(FCGX_Stream* stream) {
    // Only a read function is set; with a null close function, fclose releases the FILE and leaves
    // the FastCGI stream open.
    cookie_io_functions_t functions{};
    functions.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
        // Each read asks for at most 2^30 bytes so the count fits FCGX_GetStr's int. A negative
        // result becomes -1, stdio's error value, and 0 means end of input.
        int n = FCGX_GetStr(buffer, int(std::min<size_t>(size, 1 << 30)), static_cast<FCGX_Stream*>(cookie));
        return n < 0 ? -1 : n;
    };
    FILE* result = fopencookie(stream, "r", functions);
    // Unbuffered, so each stdio read goes straight to the FastCGI stream.
    if (result) setvbuf(result, nullptr, _IONBF, 0);
    return result;
}

void answer(PVApplication* application, PVApplicationAdaptor* adaptor, FCGX_Request& fastCGI) {
    FCGX_ParamArray parameters = fastCGI.envp;
    PVCGIRequest asked;
    std::string refusal;
    FILE* in = inputOver(fastCGI.in);
    // PVReadCGIRequest answers 0 on success, a positive HTTP status for a refusal, or a negative
    // value when there is no request method. Parameters are looked up in the FastCGI request's own
    // parameter array.
    int status = in ? PVReadCGIRequest([parameters](const char* name) { return FCGX_GetParam(name, parameters); },
                                       in, &asked, &refusal)
                    : 500;
    if (in) fclose(in);
    if (status != 0) {
        // A negative answer, or a stream that could not be made (500), is refused before the
        // application sees anything.
        writeRefusal(fastCGI.out, status < 0 ? 500 : status, status < 0 ? "No request method." : refusal);
        return;
    }
    // The CGI request is turned into the text the gateway would send, so the adaptor's one parser
    // reads both kinds of request. wire must outlive stream, and it does: both end in this scope.
    const std::string wire = PVWireRequestText(asked);
    FILE* stream = fmemopen(const_cast<char*>(wire.data()), wire.size(), "r");
    try {
        if (!stream) KSException::raise(KSGenericException, "Cannot read the request.");
        KSRef<PVRequest> request = adaptor->receiveRequestFromFILE(stream);
        KSRef<PVResponse> response = application->handleRequest(request.get());
        if (!response) KSException::raise(KSGenericException, "No response received from application.");
        writeAnswer(fastCGI.out, response.get(), !asked.isHead);
    } catch (...) {
        KSLog("Raised in returning response to client\n");
        writeRefusal(fastCGI.out, 500, "Did not receive any response from application.");
    }
    // Closed after the try block, so the success path and the failure path both release it.
    if (stream) fclose(stream);
}

}  // namespace

void PVServeFastCGI(PVApplication* application, const std::string& address) {
    // With SIGPIPE ignored, a web server that hangs up mid-answer makes writes fail instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);
    // The application starts before FCGX_Init, and the default signal handlers are set back only
    // after it.
    application->run();
    if (FCGX_Init() != 0) cannotListen(address, "the FastCGI library did not start");
    // The library would only note a stop request and finish the next request first; whoever
    // stops the instance expects it gone.
    signal(SIGTERM, SIG_DFL);
    signal(SIGUSR1, SIG_DFL);
    const int listener =
        address.compare(0, 5, "unix:") == 0 ? unixListener(address.substr(5)) : tcpListener(address);
    // A web server that stops reading or sending holds the instance for the request time-out
    // at most.
    const double seconds = application->commandLine().requestTimeOut;
    // Splits the time-out into whole seconds and microseconds; for example, 2.5 becomes {2,
    // 500000}.
    timeval limit{static_cast<time_t>(seconds), static_cast<suseconds_t>((seconds - double(time_t(seconds))) * 1e6)};
    KSRef<PVApplicationAdaptor> adaptor = PVApplicationAdaptor::adaptor();
    FCGX_Request request;
    // One FCGX_Request bound to the listener is reused for every connection; FCGX_Finish_r ends
    // each one before the next accept.
    FCGX_InitRequest(&request, listener, 0);
    while (application->isRunning()) {
        int accepted = FCGX_Accept_r(&request);
        if (accepted < 0) {
            // An interrupted accept is retried, but only after the loop checks isRunning again.
            if (accepted == -EINTR) continue;
            logPlover("WARN", "Rundle : FastCGI accept failed (%d)", accepted);
            // Any other accept failure ends serving, and the listener is closed below.
            break;
        }
        if (request.ipcFd >= 0) {
            // The time-outs are set on each accepted connection, not on the listener.
            setsockopt(request.ipcFd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            setsockopt(request.ipcFd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        }
        answer(application, adaptor.get(), request);
        FCGX_Finish_r(&request);
    }
    close(listener);
}
