#include "PVF/ApplicationAdaptor/PVApplicationAdaptor.h"

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <string>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "PVF/Adaptor/PVLog.h"
#include "PVF/Adaptor/PVRegistry.h"
#include "PVF/Application/PVApplication.h"
#include "PVF/ApplicationAdaptor/PVSocket.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"

KS_DEFINE_CLASS(PVApplicationAdaptor)

namespace {

// Reads one line of at most lineBufferSize - 1 bytes and removes every trailing CR and LF.
// False at the end of the stream (nothing read).
bool readLine(FILE* stream, char* buffer, size_t size, size_t* length) {
    if (!fgets(buffer, static_cast<int>(size), stream)) return false;
    size_t n = strlen(buffer);
    while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) --n;
    buffer[n] = '\0';
    *length = n;
    return true;
}

bool isHeaderSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Lower case over ISO 8859-1, the encoding header names are decoded in.
char lowerLatin1(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) return static_cast<char>(u + 32);
    return c;
}

// Streams over the connection that do not own the descriptor: the server closes it itself once
// both streams are gone, so no second descriptor (dup) is needed, and the buffers below spare
// the C library its per-stream fstat and allocation.
ssize_t readConnection(void* cookie, char* buffer, size_t size) {
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
    ssize_t n;
    do n = read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

ssize_t writeConnection(void* cookie, const char* buffer, size_t size) {
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

FILE* connectionStream(int fd, bool forReading, char* buffer, size_t size) {
    cookie_io_functions_t io{};
    if (forReading)
        io.read = readConnection;
    else
        io.write = writeConnection;
    FILE* stream = fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), forReading ? "r" : "w", io);
    if (stream) setvbuf(stream, buffer, _IOFBF, size);
    return stream;
}

std::string textOf(const KSObject* o) {
    if (!o) return std::string();
    if (auto* s = dynamic_cast<const KSString*>(o)) return s->cString();
    return o->description()->cString();
}

}  // namespace

KSRef<PVApplicationAdaptor> PVApplicationAdaptor::adaptor() { return KSMake<PVApplicationAdaptor>(); }

KSRef<PVRequest> PVApplicationAdaptor::receiveRequestFromFILE(FILE* stream) {
    char line[lineBufferSize];
    size_t length = 0;
    errno = 0;
    if (!readLine(stream, line, sizeof line, &length) || length == 0) {
        logPlover("WARN", "PVApplicationAdaptor : Error \"%s\" occured while getLine()", strerror(errno));
        KSException::raise(KSGenericException, "Cannot receive request line from http client.");
    }
    KSRef<KSString> requestLine = KSString::stringWith8Bit(std::string_view(line, length));

    KSRef<KSMutableDictionary> headers = KSMutableDictionary::dictionary();
    while (readLine(stream, line, sizeof line, &length) && length > 0) {
        char* colon = static_cast<char*>(memchr(line, ':', length));
        if (!colon) continue;
        for (char* p = line; p < colon; ++p) *p = lowerLatin1(*p);
        const char* value = colon + 1;
        const char* end = line + length;
        while (value < end && isHeaderSpace(*value)) ++value;
        headers->setObjectForKey(KSString::stringWith8Bit(std::string_view(value, end - value)),
                                 KSString::stringWith8Bit(std::string_view(line, colon - line)).get());
    }

    KSRef<KSData> content;
    if (auto* lengthText = ks_cast<KSString>(headers->objectForKey("content-length"))) {
        long long announced = lengthText->longLongValue();
        // A negative length is no content; an absurd one is refused before reading anything.
        if (announced > maximumContentLength)
            KSException::raise(KSGenericException, "Request content length out of range.");
        if (announced > 0) {
            std::string bytes;
            bytes.resize(static_cast<size_t>(std::min<long long>(announced, 65536)));
            size_t have = 0;
            while (have < static_cast<size_t>(announced)) {
                if (have == bytes.size()) bytes.resize(std::min<size_t>(bytes.size() * 2, static_cast<size_t>(announced)));
                size_t got = fread(bytes.data() + have, 1, bytes.size() - have, stream);
                have += got;
                if (got == 0) break;  // end of the stream: the content is what arrived
            }
            bytes.resize(have);
            content = KSMake<KSData>(std::move(bytes));
        }
    }

    KSRef<KSString> documentRoot;
    if (auto* root = ks_cast<KSString>(headers->objectForKey("x-plover-documentroot"))) {
        documentRoot = root;
        headers->removeObjectForKey(KSStr("x-plover-documentroot").get());
    }

    KSRef<PVRequest> request = PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
        requestLine.get(), headers.get(), content.get(), documentRoot.get(), nullptr);
    if (!request) KSException::raise(KSGenericException, "Cannot create PVRequest.");
    return request;
}

void PVApplicationAdaptor::sendResponseToFILEWithVersion(PVResponse* response, FILE* stream,
                                                         const KSString* version) {
    KSRef<KSDictionary> original = response->headers();
    KSRef<KSMutableDictionary> headers = original ? original->mutableCopy() : KSMutableDictionary::dictionary();
    KSRef<KSMutableData> content = response->content();
    const size_t contentLength = content ? content->length() : 0;
    if (contentLength > 0) headers->setObjectForKey(KSString::stringWith8Bit(std::to_string(contentLength)), "content-length");

    std::string head;
    head.reserve(256);
    head += version ? version->cString() : std::string();
    head += ' ';
    head += std::to_string(response->status());
    head += " Harth Plover\n";
    headers->forEach([&](const KSObject* name, const KSObject* value) {
        head += textOf(name);
        head += ": ";
        head += textOf(value);
        head += '\n';
    });
    head += '\n';
    fwrite(head.data(), 1, head.size(), stream);
    if (contentLength > 0 && fwrite(content->bytes(), 1, contentLength, stream) != contentLength)
        KSException::raise(KSGenericException, "Cannot send content to user.");
    // A buffered page only really leaves here, so this is where a vanished peer shows.
    if (fflush(stream) != 0 && contentLength > 0)
        KSException::raise(KSGenericException, "Cannot send content to user.");
}

void PVApplicationAdaptor::runWithApplication(PVApplication* application) {
    // A gateway that has gone away must not end the host when the answer is written.
    signal(SIGPIPE, SIG_IGN);
    application->run();
    int port = application->applicationPort();
    const int number = application->applicationNumber();
    KSRef<KSString> nameString = application->applicationName();
    const std::string name = nameString ? nameString->cString() : std::string();

    if (port < 0 && number >= 0)
        KSException::raise(KSPortNameRegistrationError,
                           "Application Adaptor received application instance number from command line argument "
                           "(%d), but no port number.",
                           number);
    int listening = PVGetServerSocket(port < 0 ? 0 : port, 1000, static_cast<int>(listenQueue_));
    if (listening == -1) KSException::raise(KSPortNameRegistrationError, "Getting Socket Failed.");
    // Connections are served one at a time, so a gateway that has connected but not yet sent
    // (descheduled on a busy machine) would hold every later one in the short listen queue,
    // and a connection that finds the queue full waits a whole SYN retransmission (a second
    // or more). Handing out only connections whose request has begun to arrive keeps the
    // queue moving; a silent client is still handed out once the kernel gives up deferring.
    int deferSeconds = 5;
    setsockopt(listening, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
    if (port >= 0 && number < 0) {
        if (PVSavePortInTMP(port, name.c_str()) == -1)
            KSException::raise(KSPortNameRegistrationError,
                               "Application Adaptor received port number from command line argument (%d), but could "
                               "not communicate it to server adaptor.",
                               port);
    } else if (port < 0 && number < 0) {
        port = PVGetPortFromSocket(listening);
        if (port <= 0)
            KSException::raise(KSPortNameRegistrationError,
                               "Application Adaptor could not obtain port number to communicate to server adaptor");
        if (PVSavePortInTMP(port, name.c_str()) == -1)
            KSException::raise(KSPortNameRegistrationError,
                               "Application Adaptor could not communicate port number to server adaptor.");
    }
    // With both a port and an instance number the instance is listed statically in the
    // gateway's configuration; nothing is recorded.

    while (application->isRunning()) {
        int connection = PVAcceptSocket(listening);
        if (connection == -1) return;
        serveConnection(application, connection);
    }
}

void PVApplicationAdaptor::serveConnection(PVApplication* application, int descriptor) {
    FILE* in = nullptr;
    FILE* out = nullptr;
    try {
        in = connectionStream(descriptor, true, inputBuffer_, sizeof inputBuffer_);
        out = connectionStream(descriptor, false, outputBuffer_, sizeof outputBuffer_);
        if (!in || !out) KSException::raise(KSGenericException, "Cannot fdopen on new socket for read or write");

        KSRef<PVRequest> request = receiveRequestFromFILE(in);
        KSRef<KSString> version;
        PVRequest::parseMethodLineForMethodUrlVersion(request->methodLine().get(), nullptr, nullptr, &version);
        if (!version || version->length() == 0) KSException::raise(KSGenericException, "Malformed httpVersion string");
        KSRef<PVResponse> response = application->handleRequest(request.get());
        if (!response) KSException::raise(KSGenericException, "No response received from application.");
        sendResponseToFILEWithVersion(response.get(), out, version.get());
    } catch (...) {
        KSLog("Raised in returning response to client\n");
    }
    shutdown(descriptor, SHUT_RDWR);
    if (in) fclose(in);
    if (out) fclose(out);
    close(descriptor);
}

void PVApplicationAdaptor::registerClass(KSClassBuilder<PVApplicationAdaptor>& c) {
    c.classMethod("adaptor", &PVApplicationAdaptor::adaptor);
    c.method("listenQueue", &PVApplicationAdaptor::listenQueue);
    c.method("setListenQueueSize:", &PVApplicationAdaptor::setListenQueueSize);
    c.method("runWithApplication:", &PVApplicationAdaptor::runWithApplication);
}
