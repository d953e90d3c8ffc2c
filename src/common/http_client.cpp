/*
 * Requests made through the client reach createRequest, which copies the caller's request and adds
 * what the setters stored: a User-Agent text and the demand for a verified peer. A setter affects
 * only requests created after it, so both calls belong before the first request.
 */
#include "common/http_client.h"

#include <QNetworkRequest>
#include <QSslConfiguration>

namespace kestivo {

HttpClient::HttpClient(QObject* parent)
    : QNetworkAccessManager(parent)
{ }

void HttpClient::setUserAgentSource(std::function<QString()> source)
{
    m_userAgentSource = std::move(source);
}

void HttpClient::refuseInvalidCertificates()
{
    // Nothing sets this back to false, so the refusal lasts as long as the client.
    m_refuseInvalid = true;
}

QNetworkReply* HttpClient::createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData)
{
    QNetworkRequest stamped(request);
    if (m_userAgentSource) {
        QString userAgent;
        try {
            // The source runs again for each request, so a changed text applies from the next one
            // on; a throw is caught here so that it does not leave through Qt's request call.
            userAgent = m_userAgentSource();
        } catch (...) {
            userAgent = QStringLiteral("Zuvi");
        }
        stamped.setRawHeader("User-Agent", userAgent.toUtf8());
    }
    if (m_refuseInvalid) {
        auto tls = stamped.sslConfiguration();
        if (tls.peerVerifyMode() != QSslSocket::VerifyPeer) {
            tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
            stamped.setSslConfiguration(tls);
        }
    }
    return QNetworkAccessManager::createRequest(op, stamped, outgoingData);
}

void applyInsecureTlsIfAllowed(HttpClient& client)
{
    // No build of this application allows an unverified peer: the name stays
    // for the callers that choose their hook, the answer is always refusal.
    client.refuseInvalidCertificates();
}

void enforceStrictTls(HttpClient& client)
{
    client.refuseInvalidCertificates();
}

} // namespace kestivo
