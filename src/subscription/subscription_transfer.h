#pragma once

// One HTTP GET of a subscription address on one route, with a client made for
// this transfer alone: direct (never a system or environment proxy), through
// the running core's HTTP port, or tunnelled through a SOCKS5 proxy that
// resolves the target's name itself. Certificates are always verified. The
// response head must arrive within the head limit, the whole body within the
// body limit; cancelling the token force-closes the transfer.

#include "common/cancel_token.h"
#include "subscription/download_error.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

namespace kestivo::subscription {

struct SocksEndpoint {
    /// A literal address (resolved beforehand) or a name.
    QString host;
    int port = 0;
    std::optional<QString> username;
    std::optional<QString> password;
};

struct TransferRequest {
    /// The address as requested (flag already added).
    QString address;
    QString userAgent;
    /// Further request headers.
    QList<QPair<QByteArray, QByteArray>> headers;
    std::chrono::milliseconds headTimeout { 10000 };
    std::chrono::milliseconds bodyTimeout { 30000 };
    /// The message of a time-out of the head and of the body.
    QString headTimeoutMessage = QStringLiteral("下载超时");
    QString bodyTimeoutMessage = QStringLiteral("读取超时");
    /// The running core's mixed port, used as an HTTP proxy.
    std::optional<int> corePort;
    std::optional<SocksEndpoint> socks;
    CancelToken cancel;
    /// Statuses that count as an answer; any other fails with "HTTP <status>".
    std::function<bool(int)> acceptStatus = [](int status) { return status >= 200 && status <= 399; };
};

struct TransferResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
};

/// The body limit of a transfer whose head limit is `timeout`: never under 30 s.
inline std::chrono::milliseconds bodyTimeoutFor(std::chrono::milliseconds timeout)
{
    return std::max(timeout, std::chrono::milliseconds(30000));
}

class SubscriptionTransfer {
public:
    /// A larger body is refused as malformed: a subscription of many thousand
    /// nodes is a few megabytes.
    static constexpr qint64 kMaxBody = 64 * 1024 * 1024;

    /// Fails with a DownloadError only.
    static QCoro::Task<TransferResponse> get(TransferRequest request);
    /// The body as strict UTF-8; malformed input is a format error.
    static QString decodeUtf8(const QByteArray& body);
    /// The file name of a Content-Disposition header, trimmed; none without one.
    static std::optional<QString> fileNameOf(const QByteArray& contentDisposition);
};

} // namespace kestivo::subscription
