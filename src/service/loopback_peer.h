#pragma once

// Which local user holds the other end of a loopback TCP connection. Every
// local user connects from 127.0.0.1, so the address says nothing; the
// kernel's socket table (sock_diag) names the user that created the peer's
// socket.

#include <netinet/in.h>
#include <optional>
#include <sys/types.h>

namespace kestivo::helper {

/// The owner of the socket whose local end is peer and whose remote end is
/// local (the accepted connection's two addresses, IPv4); nothing when the
/// kernel does not know it (the peer has already gone).
std::optional<uid_t> loopbackPeerUid(const sockaddr_in& peer, const sockaddr_in& local);

/// The same from the socket table's text (/proc/net/tcp): the slower way,
/// taken when the kernel has no socket diagnostics.
std::optional<uid_t> loopbackPeerUidFromTable(const sockaddr_in& peer, const sockaddr_in& local);

/// The same for an accepted socket descriptor.
std::optional<uid_t> loopbackPeerUid(int descriptor);

} // namespace kestivo::helper
