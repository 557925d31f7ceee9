#pragma once
// The host's connection server: opens the listening socket, publishes the instance's port in
// the registry when the instance is not statically configured, then serves gateway connections
// one at a time (one request, one response, close). A failed exchange is logged and its
// connection closed without an answer; the next connection is served normally. Requests are
// read from all connections at once, and a request that does not arrive whole within the
// time-out is dropped, so one slow or silent peer holds up no other.
//
// The wire format (host side) lives here too: receiveRequestFromFILE: reads a request message,
// sendResponse:toFILE:withVersion: writes a response message.

#include <chrono>
#include <cstdio>
#include <vector>

#include "foundation/Foundation.h"

class PVApplication;
class PVRequest;
class PVResponse;

class PVApplicationAdaptor : public KSObject {
    KS_DECLARE_CLASS(PVApplicationAdaptor, KSObject)
public:
    static void registerClass(KSClassBuilder<PVApplicationAdaptor>& c);
    // Lines of a request (the request line and each header line) are read into a buffer of
    // this size; a longer line is cut and its remainder read as the next line.
    static constexpr size_t lineBufferSize = 8096;
    // Content announced beyond this is refused without reading (the exchange fails): the
    // host must not wait for, or allocate, what a damaged or hostile length announces.
    static constexpr long long maximumContentLength = 64LL * 1024 * 1024;
    // A request whose head (request line and header lines) has not ended within this many bytes
    // is dropped unanswered: requests are held in memory until they are whole, and the gateway
    // never writes a head of more than 8,095 bytes.
    static constexpr size_t maximumHeadLength = 1024 * 1024;

    // Listen queue 4.
    PVApplicationAdaptor() = default;
    static KSRef<PVApplicationAdaptor> adaptor();

    unsigned listenQueue() const { return listenQueue_; }
    // "setListenQueueSize:" — effective only before runWithApplication:.
    void setListenQueueSize(unsigned size) { listenQueue_ = size; }

    // "runWithApplication:" — serves until the application stops running or accepting fails.
    // Raises KSPortNameRegistrationError on start-up failures (no socket, port not published).
    void runWithApplication(PVApplication* application);

    // "receiveRequestFromFILE:" — reads one request message. Raises KSGenericException when no
    // request line arrives, and whatever PVRequest raises for a malformed method line or URL.
    KSRef<PVRequest> receiveRequestFromFILE(FILE* stream);
    // "sendResponse:toFILE:withVersion:" — writes one response message; content-length is set
    // to the content's byte count whenever there is content. Raises KSGenericException
    // "Cannot send content to user." when the content cannot be written.
    void sendResponseToFILEWithVersion(PVResponse* response, FILE* stream, const KSString* version);

    // Serves one accepted connection, reading its request from the connection itself, and
    // closes it; never raises.
    void serveConnection(PVApplication* application, int descriptor);

    // Connections whose requests are arriving at the same time; a further one pushes out the
    // one that has waited longest.
    static constexpr size_t maximumArrivingConnections = 512;

private:
    // The serving loop over the listening sockets; returns when the application stops
    // running or accepting fails.
    void serveConnections(PVApplication* application, const std::vector<int>& listening);
    // Answers a request that arrived whole (`length` bytes) on `descriptor`, and closes it.
    void serveRequest(PVApplication* application, int descriptor, const char* bytes, size_t length,
                      std::chrono::steady_clock::duration sendTimeOut);
    // Reads one request from `in`, has the application answer it, writes the answer to the
    // descriptor and closes both; a failure is logged and the connection closed unanswered.
    void answer(PVApplication* application, int descriptor, FILE* in);

    unsigned listenQueue_ = 4;
    // Stream buffers of the connection being served (one at a time). The output buffer holds
    // the head and a typical page, so most answers leave in one write.
    char inputBuffer_[lineBufferSize];
    char outputBuffer_[16384];
};
