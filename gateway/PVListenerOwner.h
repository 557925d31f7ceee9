// Whose process listens on a port of this machine. A record in the registry says only "this
// port"; before a gateway hands a request (with its cookies and form values) to the port, it
// makes sure that the listener belongs to a user the instances may run as, not to whoever
// managed to listen there once a trusted instance had ended.
#pragma once

#include <string>
#include <sys/types.h>

// The user owning the TCP socket listening on `port` (IPv4 or IPv6) in this machine's
// network namespace, per the kernel's socket diagnostics (else /proc/net/tcp and tcp6); -1
// when nothing listens there.
// When several sockets listen on it, an owner other than `preferred` is reported first.
long PVListeningSocketOwner(int port, uid_t preferred);

// Whether `user` may serve the gateway's requests: the gateway's own user, the super-user, or
// a member of `group` (by primary group or membership).
bool PVUserIsTrusted(uid_t user, gid_t group);

// Whether the listener on `port` may get a request; when not, *reason says why.
bool PVListenerIsTrusted(int port, std::string* reason);
