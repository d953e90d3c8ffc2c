#pragma once

// The unlock check's HTTP client: every request goes through the running
// core's mixed port (so the services see the node the traffic leaves by),
// never directly and never under the application's own proxy rule. It walks
// redirects itself, one hop at a time, keeps the run's cookies in memory
// only and cuts every body a little past 4 MiB.

#include "common/ordered_map.h"
#include "diagnostics/unlock_http.h"

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace kestivo {

class IoUnlockHttp : public UnlockHttp {
public:
    static constexpr qsizetype kBodyCap = 4 * 1024 * 1024;
    static constexpr qsizetype kReadChunk = 64 * 1024;
    static constexpr int kMaxRedirects = 10;
    static constexpr std::chrono::milliseconds kConnectTimeout { 8000 };
    static const QString& defaultUserAgent();

    /// `proxyPort` is the core's mixed (HTTP) listener on 127.0.0.1.
    explicit IoUnlockHttp(int proxyPort);
    ~IoUnlockHttp() override;
    IoUnlockHttp(const IoUnlockHttp&) = delete;
    IoUnlockHttp& operator=(const IoUnlockHttp&) = delete;

    QCoro::Task<UnlockResponse> get(QString url, UnlockHeaders headers = {}, bool followRedirects = true) override;
    QCoro::Task<UnlockResponse> post(QString url, QString body, QString contentType,
                                     UnlockHeaders headers = {}) override;
    void close() override;

    /// For tests: how long a request may take to reach its server.
    void setConnectTimeout(std::chrono::milliseconds timeout) { m_connectTimeout = timeout; }

private:
    struct Hop;
    QCoro::Task<UnlockResponse> send(QByteArray method, QUrl uri, UnlockHeaders headers, QByteArray body,
                                     QString contentType, bool followRedirects);
    QCoro::Task<Hop> exchange(QByteArray method, QUrl url, UnlockHeaders headers, QByteArray body, QString contentType);
    QString cookieHeaderFor(const QUrl& url) const;
    void storeCookies(const QString& host, const QByteArray& setCookie);

    std::unique_ptr<QNetworkAccessManager> m_client;
    /// Domain key -> name -> value, both in the order first seen.
    OrderedMap<QString, OrderedMap<QString, QString>> m_cookies;
    std::chrono::milliseconds m_connectTimeout = kConnectTimeout;
    bool m_closed = false;
};

} // namespace kestivo
