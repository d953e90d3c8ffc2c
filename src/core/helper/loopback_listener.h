#pragma once

// Who listens on a loopback TCP port, read from the kernel's socket table.

#include <QtGlobal>

#include <optional>
#include <sys/types.h>

namespace kestivo {

/// The user id owning the socket that takes connections to 127.0.0.1:port
/// (bound to it, to every IPv4 address, to the IPv6 wildcard or to the
/// IPv4-mapped loopback); none when nothing listens there.
std::optional<uid_t> loopbackListenerOwner(quint16 port);

} // namespace kestivo
