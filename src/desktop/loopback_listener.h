#pragma once

// Who listens on a loopback TCP port, read from the kernel's socket table.

#include <QtGlobal>

#include <optional>
#include <sys/types.h>

namespace kestivo {

/// The user id owning the socket that listens on 127.0.0.1:port (or on every
/// IPv4 address at that port); none when nothing listens there.
std::optional<uid_t> loopbackListenerOwner(quint16 port);

} // namespace kestivo
