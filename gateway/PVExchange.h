// One exchange with a chosen instance: the request line rewritten to name it, the request sent
// on an open connection and the answer read back.
#pragma once

#include "gateway/PVHTTPProtocol.h"

// Rewrites the request line for the chosen instance, sends it on `socket` and reads the answer.
// Sending and receiving each give up after `timeout` seconds without progress, so an instance
// that hangs costs one request its time-out and nothing more. The socket is shut down and
// closed in every case. The response, or nullptr.
PV_response* Transaction(const char* applicationName, int applicationNumber, int socket, const char* hostName,
                         int timeout, PV_request* request);
