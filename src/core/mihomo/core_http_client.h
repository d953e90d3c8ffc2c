#pragma once

// The control channel's HTTP client: default headers and time-outs over a
// replaceable transport (loopback TCP, the core's local socket, or the
// fallback between them). Statuses outside 2xx are badResponse errors.

#include "common/json.h"
#include "core/mihomo/cancel_signal.h"
#include "core/mihomo/http_client_error.h"
#include "core/mihomo/http_wire.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace kestivo {

struct HttpRequest {
    QString method = QStringLiteral("GET");
    /// Path and query, already percent-encoded.
    QString target = QStringLiteral("/");
    HttpHeaderList headers;
    QByteArray body;
    std::chrono::milliseconds connectTimeout { 3000 };
    /// Bounds the wait for the reply and each pause between its blocks; zero
    /// or less means none.
    std::chrono::milliseconds receiveTimeout { 10000 };
    std::optional<CancelSignal> cancel;
    /// The longest reply body taken; a longer one ends the request with a
    /// badResponse error as soon as it is announced or read.
    qint64 maxReplyBytes = 1024 * 1024;
    /// The connection may stay open for the next such request (loopback TCP
    /// only); otherwise it carries this request alone.
    bool keepAlive = false;
};

struct HttpResponse {
    int status = 0;
    QString statusMessage;
    WireHeaders headers;
    QByteArray body;

    /// The body as JSON; absent when it is not JSON.
    std::optional<Json> json() const;
};

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual QCoro::Task<HttpResponse> fetch(HttpRequest request) = 0;
    /// With force, requests in flight end with an error.
    virtual void close(bool force) = 0;
};

/// Per-request choices on top of the client's defaults.
struct HttpCallOptions {
    std::optional<std::chrono::milliseconds> receiveTimeout;
    std::optional<CancelSignal> cancel;
    HttpHeaderList headers;
    /// Replaces the route's reply limit (replyLimitFor).
    std::optional<qint64> maxReplyBytes;
    /// Bounds the whole call, connecting and every block of the reply
    /// included; past it the call fails as a receive time-out.
    std::optional<std::chrono::milliseconds> deadline;
    /// For a request repeated every few moments: its connection is kept
    /// open for the next one instead of a new one each time.
    bool keepAlive = false;
};

/// The reply limit of a request target: generous for the lists that grow
/// with the profile and the traffic (proxies, providers, connections,
/// rules), small for everything else.
qint64 replyLimitFor(const QString& target);

class CoreHttpClient {
public:
    struct Options {
        HttpHeaderList headers;
        std::chrono::milliseconds connectTimeout { 3000 };
        std::chrono::milliseconds receiveTimeout { 10000 };
    };

    CoreHttpClient(std::unique_ptr<HttpTransport> transport, Options options);

    const Options& options() const { return m_options; }
    HttpTransport& transport() { return *m_transport; }
    void setTransport(std::unique_ptr<HttpTransport> transport) { m_transport = std::move(transport); }

    /// Sends one request; a JSON body is sent with "Content-Type:
    /// application/json". Throws HttpClientError.
    QCoro::Task<HttpResponse> send(QString method, QString target, std::optional<Json> body = std::nullopt,
                                   HttpCallOptions options = {});
    QCoro::Task<HttpResponse> get(QString target, HttpCallOptions options = {});

    void close(bool force);
    bool isClosed() const { return m_closed; }

private:
    std::unique_ptr<HttpTransport> m_transport;
    Options m_options;
    bool m_closed = false;
};

} // namespace kestivo
