// Rewriting a request line so that it names the instance chosen to answer it.
#pragma once

#include "gateway/PVHTTPProtocol.h"

// Replaces the request line's instance designation by "name:number@host" ("name@host" for
// number -1), keeping prefix, version, page, state, sender, query and protocol.
void PVReformatURL(const char* applicationName, int applicationNumber, const char* hostName, PV_request* request);
