#pragma once

// Fetches a subscription address and turns the reply into a stored profile.
// A direct connection is always tried first; after a transport failure the
// fallback SOCKS proxy follows (three tries), a connection broken while the
// data path is being rebuilt is retried directly once the rebuild settles,
// and as a last resort the running core's mixed port is used. Replies are
// classified: a usable configuration is stored, an expired or banned account
// gets a hint profile whose placeholder nodes say how to renew, and anything
// else fails without touching any stored profile.

#include "common/cancel_token.h"
#include "common/enum_traits.h"
#include "models/profile.h"
#include "subscription/download_error.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace kestivo::subscription {

KESTIVO_ENUM(SubResponseType, ok, expired, invalid)

/// The raw download of a re-download: no decryption, no classification.
struct SubscriptionFetchResult {
    QByteArray bytes;
    std::optional<QString> fileName;
    std::optional<SubscriptionInfo> info;
};

/// A proxy address split into its parts; the credentials may be absent.
struct ProxyConfig {
    QString host;
    QString port;
    std::optional<QString> username;
    std::optional<QString> password;
};

class SubscriptionDownloader {
public:
    /// The limits of each route; process-wide, tests shorten them.
    struct Timings {
        std::chrono::milliseconds direct { 10000 };
        std::chrono::milliseconds proxy { 30000 };
        std::chrono::milliseconds core { 15000 };
        std::chrono::milliseconds pause { 2000 };
    };
    static Timings& timings();

    /// The running core's mixed port, none while it does not run. Starts as
    /// defaultRunningCoreProxyPort; tests replace it.
    static std::function<std::optional<int>()> runningCoreProxyPort;
    /// The mixed port of the core settings while the application's core runs
    /// (as the shell reports it); none otherwise or when it cannot be read.
    static std::optional<int> defaultRunningCoreProxyPort();

    /// banned: the panel reports the account as suspended. panelExpiry: the
    /// panel's expiry, seconds since the epoch. Fails with "下载超时: …",
    /// "网络连接失败: …", "HTTP请求失败: …" or the error as it came.
    static QCoro::Task<Profile> downloadSubscription(QString address, bool banned, std::optional<qint64> panelExpiry,
                                                     std::optional<QString> proxyUrl, CancelToken cancel = {},
                                                     std::function<QString(const QString& id)> profilePath = {});
    /// Fails with the chain's error as it came, and with "HTTP 403" for a 403.
    /// Cancelling the token ends the transfer at once; nothing is written.
    static QCoro::Task<SubscriptionFetchResult> fetchForUpdate(QString address, std::optional<QString> proxyUrl,
                                                               CancelToken cancel = {});

    static bool isClientErrorStatus(const std::exception_ptr& error);
    static bool isHttpStatusError(const DownloadError& error);
    /// The connection broke (rather than a status being refused).
    static bool isTransientReset(const std::exception_ptr& error);
    /// Another route may get past it.
    static bool isTransportFailure(const std::exception_ptr& error);
    static ProxyConfig parseProxyConfig(const QString& text);
    /// now: seconds since the epoch on the panel's clock.
    static SubResponseType classifyResponse(const QString& body, int status, std::optional<qint64> panelExpiry,
                                            const std::optional<SubscriptionInfo>& headerInfo, qint64 now);
    static QString buildExpiredHintYaml(bool banned);
};

/// A web page rather than a document: a doctype, an html, head or body tag
/// within its first 256 characters.
bool looksLikeHtml(const QString& text);

} // namespace kestivo::subscription
