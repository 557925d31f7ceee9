// In the order a request travels: helpers that read the wire format (a line, a header, how many
// bytes make a whole request) and the streams over a connection; receiveRequestFromFILE and
// sendResponseToFILEWithVersion, the format itself; runWithApplication, which opens and
// publishes the listening sockets; serveConnections, the one poll loop that gathers requests
// from every connection at once and hands each whole one, oldest first, to serveRequest; and
// answer(), which reads a request from a stream (the bytes gathered, or the socket itself for
// serveConnection), runs it through the application and writes the response.

#include "PVF/ApplicationAdaptor/PVApplicationAdaptor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <deque>
#include <string>
#include <vector>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "PVF/Adaptor/PVLog.h"
#include "PVF/Adaptor/PVRegistry.h"
#include "PVF/Application/PVApplication.h"
#include "PVF/ApplicationAdaptor/PVSocket.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"

KS_DEFINE_CLASS(PVApplicationAdaptor)

namespace {

// The head ends at a line that is empty once its CR and LF are gone; a line that begins with
// NUL has no text but does not end the head.
bool endsHead(const char* bytes, size_t read) {
    for (size_t i = 0; i < read; ++i)
        if (bytes[i] != '\r' && bytes[i] != '\n') return false;
    return true;
}

// Reads one line of at most size - 1 bytes and removes every trailing CR and LF; a NUL byte
// ends the line's text. *blank tells whether the line ends the head. False at the end of the
// stream (nothing read).
bool readLine(FILE* stream, char* buffer, size_t size, size_t* length, bool* blank = nullptr) {
    size_t n = 0;
    int c = 0;
    while (n + 1 < size && (c = getc_unlocked(stream)) != EOF) {
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (n == 0) return false;
    if (blank) *blank = endsHead(buffer, n);
    n = strnlen(buffer, n);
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

// Splits a header line (its text up to any NUL, without the line end) at the first colon:
// the name in lower case (converted in place, not trimmed) and the value without leading white
// space. False for a line without a colon, which is skipped.
bool splitHeader(char* line, size_t length, std::string_view* name, std::string_view* value) {
    char* colon = static_cast<char*>(memchr(line, ':', length));
    if (!colon) return false;
    for (char* p = line; p < colon; ++p) *p = lowerLatin1(*p);
    const char* v = colon + 1;
    const char* end = line + length;
    while (v < end && isHeaderSpace(*v)) ++v;
    *name = std::string_view(line, colon - line);
    *value = std::string_view(v, end - v);
    return true;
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

// How many bytes of `bytes` make the whole request, read the way receiveRequestFromFILE reads
// it (lines of at most lineBufferSize - 1 bytes, the head up to the first line that is empty
// once its CR and LF are gone, then content-length bytes of content); 0 while more must come.
// A request that is already known to fail (no request line, an absurd content length) is
// whole as soon as that shows.
size_t wholeRequestLength(const std::string& bytes, long long maximumContent, bool* headWhole) {
    *headWhole = false;
    const size_t limit = PVApplicationAdaptor::lineBufferSize - 1;
    char line[PVApplicationAdaptor::lineBufferSize];
    size_t at = 0;
    long long announced = 0;
    for (bool first = true;; first = false) {
        if (at >= bytes.size()) return 0;
        size_t newline = bytes.find('\n', at);
        size_t end;
        if (newline != std::string::npos && newline - at < limit)
            end = newline + 1;
        else if (bytes.size() - at >= limit)
            end = at + limit;
        else
            return 0;
        const size_t read = end - at;
        memcpy(line, bytes.data() + at, read);
        at = end;
        size_t length = strnlen(line, read);
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
        if (first) {
            if (length == 0) return at;
            continue;
        }
        if (endsHead(line, read)) break;
        std::string_view name, value;
        if (splitHeader(line, length, &name, &value) && name == "content-length")
            announced = KSString::stringWith8Bit(value)->longLongValue();
    }
    *headWhole = true;
    if (announced > maximumContent) return at;
    const size_t whole = at + static_cast<size_t>(std::max(announced, 0LL));
    return bytes.size() >= whole ? whole : 0;
}

std::string textOf(const KSObject* o) {
    if (!o) return std::string();
    if (auto* s = ks_cast<const KSString>(o)) return s->cString();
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
    bool blank = false;
    while (readLine(stream, line, sizeof line, &length, &blank) && !blank) {
        // A line that begins with NUL is dropped: taking it for the end of the head would let
        // whoever can place a NUL cut off the headers the gateway writes after it.
        std::string_view name, value;
        if (!splitHeader(line, length, &name, &value)) continue;
        headers->setObjectForKey(KSString::stringWith8Bit(value), KSString::stringWith8Bit(name).get());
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
        documentRoot = KSRetain(root);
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
    PVResponse::forEachHeaderLine(headers.get(), [&](const KSString* name, const KSString* value) {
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

namespace {

// A connection whose request is still arriving.
struct Arriving {
    int fd;
    std::chrono::steady_clock::time_point deadline;
    std::string bytes;
    size_t whole = 0;      // the request's length once all of it is known to be here
    bool ended = false;    // the peer will send nothing more
    bool headTooLong = false;
};

void setBlocking(int fd, bool blocking) {
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

}  // namespace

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
    // Whoever reaches the port can send any header the gateway would have vouched for, so the
    // host listens on the loopback address unless the administrator names others (gateways on
    // other hosts). Every address listens on the same port, the first one's when the system
    // chooses.
    std::vector<int> listening;
    int bound = port < 0 ? 0 : port;
    for (const std::string& address : application->commandLine().listenAddresses) {
        int fd = PVGetServerSocketOnAddress(address.c_str(), bound, static_cast<int>(listenQueue_));
        if (fd == -1) KSException::raise(KSPortNameRegistrationError, "Getting Socket Failed.");
        if (bound == 0) bound = PVGetPortFromSocket(fd);
        listening.push_back(fd);
    }
    for (int fd : listening) {
        // Connections are handed out only once their request has begun to arrive, so that
        // silent ones do not fill the short listen queue while a request is being handled.
        int deferSeconds = 5;
        setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
        setBlocking(fd, false);
    }
    if (port >= 0 && number < 0) {
        if (PVSavePortInTMP(port, name.c_str()) == -1)
            KSException::raise(KSPortNameRegistrationError,
                               "Application Adaptor received port number from command line argument (%d), but could "
                               "not communicate it to server adaptor.",
                               port);
    } else if (port < 0 && number < 0) {
        port = PVGetPortFromSocket(listening.front());
        if (port <= 0)
            KSException::raise(KSPortNameRegistrationError,
                               "Application Adaptor could not obtain port number to communicate to server adaptor");
        if (PVSavePortInTMP(port, name.c_str()) == -1)
            KSException::raise(KSPortNameRegistrationError,
                               "Application Adaptor could not communicate port number to server adaptor.");
    }
    // With both a port and an instance number the instance is listed statically in the
    // gateway's configuration; nothing is recorded.
    serveConnections(application, listening);
}

void PVApplicationAdaptor::serveConnections(PVApplication* application, const std::vector<int>& listening) {
    using Clock = std::chrono::steady_clock;
    const double timeOut = application->commandLine().requestTimeOut;
    const auto allowed = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeOut));
    // Requests are read from every connection at once and handed to the application one at a
    // time, in the order they became whole; so a connection that sends slowly or not at all
    // delays nobody else, and is dropped once its time is up.
    std::deque<Arriving> arriving;
    std::vector<pollfd> polled;
    std::vector<char> chunk(65536);
    auto drop = [&](size_t index, const std::string& why) {
        KSLog("Dropped a connection: %s\n", why.c_str());
        close(arriving[index].fd);
        arriving.erase(arriving.begin() + static_cast<long>(index));
    };
    auto receive = [&](Arriving& a) {
        for (;;) {
            ssize_t n = read(a.fd, chunk.data(), chunk.size());
            if (n > 0) {
                a.bytes.append(chunk.data(), static_cast<size_t>(n));
                if (static_cast<size_t>(n) < chunk.size()) break;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) a.ended = true;
            break;
        }
        bool headWhole = false;
        a.whole = wholeRequestLength(a.bytes, maximumContentLength, &headWhole);
        // Only the content may be large; a head that goes on and on is not a request.
        a.headTooLong = !headWhole && a.bytes.size() > maximumHeadLength;
    };
    char timeOutText[32];
    snprintf(timeOutText, sizeof timeOutText, "%g", timeOut);
    const std::string late = std::string("its request did not arrive whole within ") + timeOutText + " seconds";

    while (application->isRunning()) {
        polled.clear();
        for (int fd : listening) polled.push_back(pollfd{fd, POLLIN, 0});
        for (const Arriving& a : arriving) polled.push_back(pollfd{a.fd, POLLIN, 0});
        int wait = -1;
        if (!arriving.empty()) {
            auto soonest = arriving.front().deadline;
            for (const Arriving& a : arriving) soonest = std::min(soonest, a.deadline);
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now()).count() + 1;
            wait = static_cast<int>(std::clamp<long long>(left, 0, 60000));
        }
        if (poll(polled.data(), polled.size(), wait) < 0 && errno != EINTR) return;

        for (size_t i = 0; i < arriving.size(); ++i)
            if (polled[listening.size() + i].revents & (POLLIN | POLLHUP | POLLERR)) receive(arriving[i]);
        for (size_t l = 0; l < listening.size(); ++l) {
            if (!(polled[l].revents & POLLIN)) continue;
            for (;;) {
                int fd = accept4(listening[l], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) {
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                    // Out of descriptors or memory: make room by giving up the connection
                    // that has waited longest; anything else ends the server.
                    if ((errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) &&
                        !arriving.empty()) {
                        drop(0, "no room for more connections");
                        continue;
                    }
                    perror("PVSocket -- Accept socket failed");
                    return;
                }
                if (arriving.size() >= maximumArrivingConnections) drop(0, "too many connections at once");
                arriving.push_back(Arriving{fd, Clock::now() + allowed, {}, 0, false});
                // Accepted connections have usually begun to send: accepting is deferred until
                // data arrives.
                receive(arriving.back());
            }
        }

        // Serve whatever is whole, oldest connection first; a connection whose peer stopped
        // sending is served with what arrived, as a stream that ended would be.
        for (size_t i = 0; i < arriving.size() && application->isRunning();) {
            Arriving& a = arriving[i];
            if (a.headTooLong) {
                drop(i, "its request head is longer than " + std::to_string(maximumHeadLength) + " bytes");
                continue;
            }
            if (!a.whole && !a.ended) {
                ++i;
                continue;
            }
            Arriving done = std::move(a);
            arriving.erase(arriving.begin() + static_cast<long>(i));
            if (!done.whole) done.whole = done.bytes.size();
            serveRequest(application, done.fd, done.bytes.data(), done.whole, allowed);
        }
        if (!application->isRunning()) break;

        // The deadlines passed while a request was being handled (one waiting on a database
        // lock, say) too: what a connection sent meanwhile is read before it is judged, so one
        // that did send its request whole is served in the next round, not dropped.
        const auto now = Clock::now();
        for (size_t i = 0; i < arriving.size();) {
            if (arriving[i].deadline > now) {
                ++i;
                continue;
            }
            receive(arriving[i]);
            if (arriving[i].whole || arriving[i].ended) {
                ++i;
                continue;
            }
            drop(i, late);
        }
    }
    for (const Arriving& a : arriving) close(a.fd);
}

void PVApplicationAdaptor::serveRequest(PVApplication* application, int descriptor, const char* bytes,
                                        size_t length, std::chrono::steady_clock::duration sendTimeOut) {
    // The answer is written blocking, but a peer that does not read it holds the host only
    // for the time-out.
    setBlocking(descriptor, true);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(sendTimeOut).count();
    timeval limit{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
    setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    FILE* in = length > 0 ? fmemopen(const_cast<char*>(bytes), length, "r") : fopen("/dev/null", "r");
    answer(application, descriptor, in);
}

void PVApplicationAdaptor::serveConnection(PVApplication* application, int descriptor) {
    answer(application, descriptor, connectionStream(descriptor, true, inputBuffer_, sizeof inputBuffer_));
}

void PVApplicationAdaptor::answer(PVApplication* application, int descriptor, FILE* in) {
    FILE* out = nullptr;
    try {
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
