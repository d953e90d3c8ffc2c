/*
 * Decides whether a server certificate is accepted, either by the system's rules or by comparison
 * with one pinned certificate. load reads the pin from a file and records whether that worked; the
 * accept methods then send their decision through verifyPinned when pinning is on. Refusal is the
 * default: a missing pin, a failed load, an empty certificate or an exception all give false. The
 * TLS configurations built here match the same switch, so the handshake and the pin comparison
 * have to be changed together.
 */
#include "boardsdk/certificate_verifier.h"

#include "boardsdk/http_service.h"
#include "boardsdk/response_guard.h"
#include "boardsdk/sdk_logger.h"
#include "common/log/ignored_failure.h"

#include <QFile>
#include <QRegularExpression>

namespace kestivo::boardsdk {

namespace {
// One list for the whole process, shared by all verifiers and created on first use.
QList<QSslCertificate>& extraRoots()
{
    static QList<QSslCertificate> roots;
    return roots;
}

// Lets a pin file differ from Qt's PEM text in line endings or wrapping: "AB\r\nCD" and "AB\nCD"
// both become "ABCD".
QString withoutWhitespace(QString text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.remove(space);
}
} // namespace

CertificateVerifier::CertificateVerifier(bool pinningEnabled)
    : m_pinning(pinningEnabled)
{ }

void CertificateVerifier::load(const std::optional<QString>& certificatePath)
{
    SdkLogger::i(QStringLiteral("[HttpService] Loading pinned certificate (pinning: %1, path: %2)")
                     .arg(m_pinning ? QStringLiteral("true") : QStringLiteral("false"),
                          certificatePath.value_or(QStringLiteral("null"))));
    if (!certificatePath || certificatePath->isEmpty()) {
        // Recorded as a failure and not just as "no pin", so verifyPinned refuses even if an
        // earlier load had left a certificate in m_pinned.
        m_loadFailed = true;
        SdkLogger::w(
            QStringLiteral("[HttpService] Certificate pinning is enabled but no certificate path is configured"));
        return;
    }
    QFile file(*certificatePath);
    if (!file.open(QIODevice::ReadOnly)) {
        m_loadFailed = true;
        m_pinned.reset();
        SdkLogger::e(QStringLiteral("[HttpService] Failed to load pinned certificate; every HTTPS connection will be "
                                    "refused"),
                     file.errorString());
        return;
    }
    // The whole file is kept as text and later compared as a whole, so it must hold exactly one
    // PEM certificate. A chain or an added comment line would never match.
    m_pinned = QString::fromUtf8(file.readAll());
    m_loadFailed = false;
    SdkLogger::i(QStringLiteral("[HttpService] Pinned certificate loaded (%1 characters): %2")
                     .arg(m_pinned->size())
                     .arg(m_pinned->left(100)));
}

// Compares the full certificate and not just its key, so a renewed server certificate needs a new
// pin file. Host and port are used for the log message and play no part in the decision.
bool CertificateVerifier::verifyPinned(const QSslCertificate& certificate, const QString& host, int port) const
{
    try {
        // Tested before m_pinned, because an old pin may still be there after a load without a
        // path.
        if (m_loadFailed) {
            SdkLogger::e(QStringLiteral("Certificate pinning is enabled but certificate failed to load. Refusing "
                                        "connection for security reasons."));
            return false;
        }
        if (!m_pinned) {
            SdkLogger::e(QStringLiteral("Certificate pinning is enabled but no expected certificate is available. "
                                        "Refusing connection for security reasons."));
            return false;
        }
        SdkLogger::d(QStringLiteral("[HttpService] Server certificate: subject %1, issuer %2, valid %3 to %4")
                         .arg(certificate.subjectDisplayName(), certificate.issuerDisplayName(),
                              certificate.effectiveDate().toString(Qt::ISODate),
                              certificate.expiryDate().toString(Qt::ISODate)));
        const QString expected = withoutWhitespace(*m_pinned);
        const QString actual = withoutWhitespace(QString::fromLatin1(certificate.toPem()));
        // A null certificate gives empty PEM text. Without the isEmpty test it would equal an
        // empty pin file and be accepted.
        if (!actual.isEmpty() && expected == actual)
            return true;
        SdkLogger::d(QStringLiteral("[HttpService] expected %1 / actual %2").arg(expected.left(100), actual.left(100)));
        SdkLogger::e(QStringLiteral("Certificate verification failed for ") + host + u':' + QString::number(port)
                     + QStringLiteral(". The certificate does not match the expected certificate."));
        return false;
    } catch (const std::exception& e) {
        // An exception during the comparison counts as a mismatch.
        SdkLogger::e(QStringLiteral("[HttpService] Certificate verification failed"), QString::fromUtf8(e.what()));
        return false;
    }
}

bool CertificateVerifier::acceptMainFailure(const QSslCertificate& certificate, const QString& host, int port) const
{
    // With pinning on, the pin alone decides, so a matching certificate is accepted here whoever
    // issued it.
    if (m_pinning)
        return verifyPinned(certificate, host, port);
    SdkLogger::w(
        QStringLiteral("[HttpService] Untrusted certificate from %1:%2, refused").arg(maskHost(host)).arg(port));
    // The callback is only informed. It cannot turn the refusal into an acceptance, and an
    // exception from it is logged and dropped.
    if (HttpService::onUntrustedCertificate) {
        try {
            HttpService::onUntrustedCertificate(certificate);
        } catch (...) {
            logIgnoredFailure(u"HttpService");
        }
    }
    return false;
}

bool CertificateVerifier::acceptFallbackFailure(const QSslCertificate& certificate, const QString& host, int port) const
{
    // Without pinning this refuses at once, with no log entry and no callback, unlike
    // acceptMainFailure.
    return m_pinning && verifyPinned(certificate, host, port);
}

bool CertificateVerifier::acceptAnswer(const std::optional<QSslCertificate>& certificate, const QString& host,
                                       int port) const
{
    // Without pinning there is nothing to compare, and the answer passes.
    if (!m_pinning)
        return true;
    // With pinning on, an answer that comes without a certificate is refused, since it cannot be
    // matched.
    if (!certificate || certificate->isNull())
        return false;
    return verifyPinned(*certificate, host, port);
}

QSslConfiguration CertificateVerifier::systemTls()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Added to the default authorities and not put in their place, so ordinary certificates still
    // verify.
    if (!extraRoots().isEmpty())
        tls.addCaCertificates(extraRoots());
    return tls;
}

QSslConfiguration CertificateVerifier::fallbackTls() const
{
    QSslConfiguration tls = systemTls();
    // Emptying the list also removes the extra roots added by systemTls. No authority can then
    // vouch for a server, which leaves the decision to the pin.
    if (m_pinning)
        tls.setCaCertificates({});
    return tls;
}

void CertificateVerifier::setAdditionalTrustedRootsForTesting(const QList<QSslCertificate>& roots)
{
    // Replaces the whole list, so an empty list undoes an earlier call. Configurations already
    // built keep the roots they were given.
    extraRoots() = roots;
}

} // namespace kestivo::boardsdk
