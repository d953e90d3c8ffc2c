#pragma once

// The plain transport of the control client: a fresh loopback TCP connection
// per request, never through a proxy, or the same over a Unix-domain socket
// when the client is given one. A request that asks to keep its connection
// (loopback TCP only) reuses the one kept from the last such request. A
// forced close ends requests in flight.

#include "core/mihomo/core_http_client.h"
#include "core/mihomo/stream_fetch.h"
#include "core/mihomo/tcp_byte_stream.h"

namespace kestivo {

class SocketHttpTransport final : public HttpTransport {
public:
    /// Loopback TCP to host:port.
    SocketHttpTransport(QString host, quint16 port);
    /// The Unix-domain socket at path.
    explicit SocketHttpTransport(QString localSocketPath);

    QCoro::Task<HttpResponse> fetch(HttpRequest request) override;
    void close(bool force) override;

private:
    QString m_host;
    quint16 m_port = 0;
    QString m_localSocketPath;
    bool m_closed = false;
    StreamFetchSet m_inFlight;
    TcpConnectionKeeper m_kept;
};

} // namespace kestivo
