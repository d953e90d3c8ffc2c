/*
 * Serves each fetch with its own byte stream, over the local socket when a path was given and over
 * TCP otherwise. Running exchanges register in m_inFlight, so close() can reach them, and m_kept
 * carries one idle TCP connection between requests.
 */
#include "core/mihomo/socket_http_transport.h"

#include "core/mihomo/pipe/core_pipe.h"

namespace kestivo {

SocketHttpTransport::SocketHttpTransport(QString host, quint16 port)
    : m_host(std::move(host))
    , m_port(port)
{ }

SocketHttpTransport::SocketHttpTransport(QString localSocketPath)
    : m_localSocketPath(std::move(localSocketPath))
{ }

QCoro::Task<HttpResponse> SocketHttpTransport::fetch(HttpRequest request)
{
    if (m_closed)
        throw HttpClientError(HttpErrorKind::connectionError, QStringLiteral("the transport is closed"));
    ByteStreamOpener opener;
    if (!m_localSocketPath.isEmpty()) {
        // The local socket has no keeper, so the request must not ask to stay open.
        request.keepAlive = false;
        opener = corePipeOpener(m_localSocketPath);
    } else {
        TcpConnectionKeeper* keeper = request.keepAlive ? &m_kept : nullptr;
        opener = [host = m_host, port = m_port, timeout = request.connectTimeout, keeper](const QByteArray& bytes) {
            return openTcpStream(host, port, bytes, timeout, keeper);
        };
    }
    co_return co_await fetchOverStream(std::move(opener), std::move(request), ReceiveTimeoutFrom::open, &m_inFlight);
}

void SocketHttpTransport::close(bool force)
{
    m_closed = true;
    // Without force, running fetches continue, but their connections are discarded instead of
    // kept.
    m_kept.close();
    if (force) {
        m_inFlight.abortAll(std::make_exception_ptr(
            HttpClientError(HttpErrorKind::connectionError, QStringLiteral("the transport was closed"))));
    }
}

} // namespace kestivo
