#pragma once

// The panel clients' certificate decisions. By default the system's trusted
// roots decide; with pinning on, only a server certificate identical to the
// pinned one passes, whoever signed it. Host-name checks are never switched
// off: a failed verification is overridden only by a pinned match.

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

#include <optional>

namespace kestivo::boardsdk {

class CertificateVerifier {
public:
    explicit CertificateVerifier(bool pinningEnabled = false);

    /// Reads the pinned PEM text from an application asset (a file path or a
    /// ":/" resource path).
    void load(const std::optional<QString>& certificatePath);

    bool pinningEnabled() const { return m_pinning; }
    bool loadFailed() const { return m_loadFailed; }

    /// Accepts only the pinned certificate (whitespace ignored).
    bool verifyPinned(const QSslCertificate& certificate, const QString& host, int port) const;

    /// The main client's certificate failed verification.
    bool acceptMainFailure(const QSslCertificate& certificate, const QString& host, int port) const;
    /// The fallback client's certificate failed verification.
    bool acceptFallbackFailure(const QSslCertificate& certificate, const QString& host, int port) const;
    /// Every answer, with the connection's certificate (none over plain HTTP).
    bool acceptAnswer(const std::optional<QSslCertificate>& certificate, const QString& host, int port) const;

    /// TLS settings with the system's trusted roots (plus any added for tests).
    static QSslConfiguration systemTls();
    /// The fallback client's TLS settings: no trusted roots while pinning is on.
    QSslConfiguration fallbackTls() const;

    /// Test-only: roots trusted in addition to the system's.
    static void setAdditionalTrustedRootsForTesting(const QList<QSslCertificate>& roots);

private:
    bool m_pinning = false;
    bool m_loadFailed = false;
    std::optional<QString> m_pinned;
};

} // namespace kestivo::boardsdk
