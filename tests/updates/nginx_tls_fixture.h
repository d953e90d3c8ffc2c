#pragma once

// nginx serving update packages over HTTPS on loopback with a certificate
// of a test authority (the client trusts it besides the system's), with the
// redirects, headers and refusals the update download meets in the wild,
// and a plain HTTP port for the downgrade case.

#include "../account/services/test_certificates_fixture.h"

#include <QByteArray>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace kestivo::test {

class NginxTlsPeer {
public:
    NginxTlsPeer();
    ~NginxTlsPeer();
    bool running() const { return m_process.state() == QProcess::Running; }

    /// Puts a file under /files/.
    void serve(const QString& name, const QByteArray& bytes);
    /// The body of /huge404 (a 404), /huge404z (the same compressed, of no
    /// announced length) and /huge302 (a redirect to /files/good.deb): a
    /// file of that many bytes.
    void serveHugeBody(qint64 bytes);
    /// What nginx logged as sent for the last request of the path; -1 for
    /// none yet.
    qint64 bytesSent(const QString& path) const;
    QString url(const QString& path) const;
    QString plainUrl(const QString& path) const;
    QSslCertificate authority() const;
    /// Requests nginx logged for the path (method and path per line).
    QStringList requests() const;

private:
    TestCertificates m_certificates;
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    int m_plainPort = 0;
};

/// The bytes of a minimal Debian archive's head, followed by a body.
QByteArray debianPackage(const QByteArray& body = "payload");

} // namespace kestivo::test
