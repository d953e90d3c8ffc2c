#pragma once

// The application's HTTP client: a QNetworkAccessManager that can stamp a
// User-Agent on every request and can pin certificate verification, so that
// no request of it accepts a certificate the platform's validation refuses.

#include <QNetworkAccessManager>

#include <functional>

namespace kestivo {

class HttpClient : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit HttpClient(QObject* parent = nullptr);

    /// Sets the header "User-Agent" of every request to the source's text;
    /// when the source fails, to "Zuvi".
    void setUserAgentSource(std::function<QString()> source);
    /// From now on every request verifies the server's certificate, whatever
    /// TLS configuration the request itself carries.
    void refuseInvalidCertificates();
    bool refusesInvalidCertificates() const { return m_refuseInvalid; }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

private:
    std::function<QString()> m_userAgentSource;
    bool m_refuseInvalid = false;
};

/// The certificate hook of the application's own and the account backend's
/// requests: invalid certificates are refused.
void applyInsecureTlsIfAllowed(HttpClient& client);
/// The certificate hook of the update downloader: invalid certificates are
/// refused.
void enforceStrictTls(HttpClient& client);

} // namespace kestivo
