#pragma once

// An HTTP client of the panel: a base address, time-outs, default headers,
// its own connections (direct or through a SOCKS5 proxy, never through a
// proxy of the environment), certificate decisions and an interceptor chain.

#include "boardsdk/panel_interceptor.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestivo::boardsdk {

class PanelClient : public std::enable_shared_from_this<PanelClient> {
public:
    struct CertificateDecisions {
        /// Verification against the trusted roots failed: accept anyway?
        std::function<bool(const QSslCertificate&, const QString& host, int port)> onVerificationFailed;
        /// Every answer, with the connection's certificate: accept?
        std::function<bool(const std::optional<QSslCertificate>&, const QString& host, int port)> onAnswer;
    };

    static std::shared_ptr<PanelClient> create(QString baseUrl);
    ~PanelClient();

    QString baseUrl;
    int connectTimeoutMs = 10000;
    int sendTimeoutMs = 30000;
    int receiveTimeoutMs = 30000;
    QMap<QString, QString> headers;
    std::vector<std::shared_ptr<PanelInterceptor>> interceptors;
    CertificateDecisions certificates;
    QSslConfiguration tls;

    /// Every connection through this SOCKS5 proxy; nothing for direct connections.
    void setProxy(const std::optional<QNetworkProxy>& proxy);
    const std::optional<QNetworkProxy>& proxy() const { return m_proxy; }

    /// Runs the request through the whole chain; throws TransportError.
    QCoro::Task<PanelResponse> fetch(PanelRequest request);

    /// Closes the client; with cutInFlight, requests in flight end as cancelled.
    void close(bool cutInFlight);
    bool isClosed() const { return m_closed; }

private:
    /// What one exchange with the server brought back: one hop of a redirect chain.
    struct Hop {
        int status = 0;
        /// Header names in lower case.
        QMap<QString, QString> headers;
        QByteArray body;
        std::optional<QSslCertificate> certificate;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorText;
        std::optional<TransportErrorKind> timedOut;
        bool tooLarge = false;
        bool certificateRejected = false;
    };

    explicit PanelClient(QString baseUrl);
    QCoro::Task<PanelResponse> transmit(PanelRequest request);
    QCoro::Task<Hop> exchange(const PanelRequest& request, const QUrl& url);

    std::unique_ptr<QNetworkAccessManager> m_nam;
    std::optional<QNetworkProxy> m_proxy;
    QSet<QNetworkReply*> m_inFlight;
    bool m_closed = false;
};

} // namespace kestivo::boardsdk
