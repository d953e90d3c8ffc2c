#pragma once

// A ByteStream on a fresh loopback TCP connection that never goes through a
// proxy. Connection failures are HttpClientErrors (connectionTimeout after
// the connect time-out, connectionError with the socket's reason otherwise).

#include "core/mihomo/byte_stream.h"

#include <QString>

#include <chrono>

namespace kestivo {

std::unique_ptr<ByteStream> openTcpStream(const QString& host, quint16 port, const QByteArray& request,
                                          std::chrono::milliseconds connectTimeout);

} // namespace kestivo
