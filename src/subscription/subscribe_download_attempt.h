#pragma once

// The download of one candidate subscription address: direct first (10 s to
// the response head), or the fallback SOCKS route first (30 s) for a host
// whose direct route was found dead, the other route after a transport
// failure. A body counts only when it is a core configuration with real
// nodes; anything else fails with a localized diagnosis of what came back.

#include "common/cancel_token.h"
#include "models/profile.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <optional>

namespace kestivo::subscription {

struct SubscribeDownloadResult {
    /// The candidate as listed (before the flag was added).
    QString url;
    QByteArray bytes;
    /// The body as UTF-8, decrypted when it was the encrypted variant.
    QString text;
    std::optional<QString> fileName;
    std::optional<SubscriptionInfo> info;
    qint64 elapsedMs = 0;
};

class SubscribeDownloadAttempt {
public:
    /// How long each route waits for the response head.
    struct RouteTimeouts {
        std::chrono::milliseconds direct { 10000 };
        std::chrono::milliseconds socks { 30000 };
    };
    /// Process-wide; tests shorten them.
    static RouteTimeouts& routeTimeouts();
    /// The failure text of a usable-looking body without one real node.
    static constexpr const char* kNoRealNodes = "订阅返回的配置无有效节点(该地址)";

    /// socksUrl: the fallback SOCKS5 address, may be empty. Fails with the
    /// error of the last route tried.
    static QCoro::Task<SubscribeDownloadResult> downloadOne(QString url, CancelToken token,
                                                            std::optional<QString> socksUrl);
    /// One GET on one route: through the SOCKS address when one is given and
    /// readable, else direct.
    static QCoro::Task<SubscribeDownloadResult>
    attemptDownload(QString url, CancelToken token, std::optional<QString> socksUrl, std::chrono::milliseconds timeout);

    /// A failure after which the other route is worth trying: no connection, a
    /// time-out, a TLS handshake, a broken reply or a status of 500 or more.
    static bool isTransportError(const std::exception_ptr& error);
    /// At least 100 characters with "proxies:" or "proxy-providers:".
    static bool isValidYaml(const QString& text);
    /// The host key of the direct-route memory; none without a host.
    static std::optional<QString> directKeyOf(const QString& url);
    /// What an unusable body most likely is, in the user's language.
    static QString diagnoseInvalidContent(const QString& text);
};

} // namespace kestivo::subscription
