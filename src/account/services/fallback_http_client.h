#pragma once

// The image downloads' request client: a GET that fails on the normal path
// (the application's proxy rule: the core's mixed port while connected, else
// direct) is repeated through the built-in fallback proxy, and a host that
// needed the proxy is remembered for a while so that later images go there at
// once. A web page where an image was expected (a captive portal or a block
// page) counts as a failure, so that it never enters the image cache.

#include "account/services/builtin_proxy_url.h"
#include "common/async/completer.h"
#include "common/async/owner_token.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QUrl>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace kestivo::account {

/// A whole response: images are small, and the body is bounded.
struct FallbackResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
};

/// A failed attempt. `retryable` is set for connection, TLS, time-out and
/// request failures: those a different path may get past.
class FallbackRequestError : public std::runtime_error {
public:
    FallbackRequestError(const QString& message, bool retryable,
                         QNetworkReply::NetworkError code = QNetworkReply::UnknownNetworkError);
    bool retryable() const { return m_retryable; }
    QNetworkReply::NetworkError code() const { return m_code; }

private:
    bool m_retryable;
    QNetworkReply::NetworkError m_code;
};

class FallbackHttpClient {
public:
    static constexpr std::chrono::milliseconds kTimeout { 8000 };
    static constexpr qint64 kMaxBody = 32 * 1024 * 1024;
    static constexpr int kMaxRedirects = 5;
    static constexpr const char* kPageInsteadOfImage = "要的是图片,回来的是网页";

    /// direct: the client of the normal path (owned by the caller, who keeps it
    /// alive longer than this object).
    FallbackHttpClient(QNetworkAccessManager* direct, ProxyUrlResolver proxyUrl,
                       std::chrono::milliseconds timeout = kTimeout);
    FallbackHttpClient(const FallbackHttpClient&) = delete;
    FallbackHttpClient& operator=(const FallbackHttpClient&) = delete;

    /// Fails with a FallbackRequestError of the last attempt made.
    QCoro::Task<FallbackResponse> send(QNetworkRequest request, QByteArray verb = "GET", QByteArray body = {});
    void close();

    static bool looksLikePage(const FallbackResponse& response);

private:
    struct ProxyBuild;
    QCoro::Task<FallbackResponse> sendBounded(QNetworkAccessManager* client, QNetworkRequest request, QByteArray verb,
                                              QByteArray body);
    /// None when there is no proxy or it cannot be built.
    QCoro::Task<std::shared_ptr<QNetworkAccessManager>> proxyClient();
    static QCoro::Task<std::shared_ptr<QNetworkAccessManager>> build(QString url);

    QNetworkAccessManager* m_direct;
    ProxyUrlResolver m_proxyUrl;
    std::chrono::milliseconds m_timeout;
    QString m_lastProxyUrl;
    std::shared_ptr<Completer<std::shared_ptr<QNetworkAccessManager>>> m_proxyBuild;
    /// After close(): a send in flight tries no other path.
    bool m_closed = false;
    OwnerToken m_owner;
};

} // namespace kestivo::account
