/*
 * Runs a throwaway nginx for the update tests on two loopback ports, one TLS and one plain HTTP,
 * and reads back from its logs what clients asked for. The constructor picks the ports, writes the
 * configuration into a temporary folder, starts the process and then polls the TLS port. serve and
 * serveHugeBody add files under the web root of that configuration, so they must run before a
 * client asks for those files. requests and bytesSent parse two separate access logs in the same
 * folder.
 */
#include "nginx_tls_fixture.h"

#include "support/async_test.h"
#include "support/loopback_port.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>

#include <unistd.h>

namespace kestivo::test {

NginxTlsPeer::NginxTlsPeer()
{
    // With no nginx installed the process is never started, so running() stays false and both
    // ports stay 0; callers have to check running() first.
    if (QStandardPaths::findExecutable("nginx", { "/usr/sbin", "/usr/bin" }).isEmpty())
        return;
    const QString root = m_dir.path();
    QDir().mkpath(root + "/www/files");
    QDir().mkpath(root + "/logs");
    m_port = unusedPort();
    m_plainPort = unusedPort();
    QString hops;
    // Each hop points one lower, so /hopN takes N redirects to reach the package: /hop3 goes to
    // /hop2, /hop1 and then /files/good.deb.
    for (int i = 1; i <= 6; ++i)
        hops += QStringLiteral("        location = /hop%1 { return 302 %2; }\n")
                    .arg(i)
                    .arg(i == 1 ? QStringLiteral("/files/good.deb") : QStringLiteral("/hop%1").arg(i - 1));
    // The two logs differ on purpose: $uri is the path after internal redirects and without the
    // query, $request_uri the one the client sent. /huge404 is therefore found under its own name
    // only in sent.log. Started as root, nginx would otherwise switch its workers to another
    // account, which cannot enter the private temporary folder.
    const QString config = QStringLiteral(R"(%1
pid %2/nginx.pid;
error_log %2/logs/error.log;
events { worker_connections 64; }
http {
    log_format plain '$request_method $uri';
    access_log %2/logs/access.log plain;
    log_format sent '$request_uri $bytes_sent';
    access_log %2/logs/sent.log sent;
    client_body_temp_path %2/body;
    proxy_temp_path %2/proxy;
    fastcgi_temp_path %2/fastcgi;
    uwsgi_temp_path %2/uwsgi;
    scgi_temp_path %2/scgi;
    absolute_redirect off;
    server {
        listen 127.0.0.1:%3 ssl;
        ssl_certificate %4;
        ssl_certificate_key %5;
        root %2/www;
        default_type application/octet-stream;
%6
        location = /tohttp { return 302 http://127.0.0.1:%7/files/good.deb; }
        location = /missing.deb { return 404; }
        location = /huge404 { error_page 404 /big/huge.bin; return 404; }
        location = /huge302 { error_page 404 =302 /big/redirect.bin; return 404; }
        location = /big/huge.bin { internal; }
        location = /huge404z { error_page 404 /bigz/huge.bin; return 404; }
        location = /bigz/huge.bin {
            internal;
            alias %2/www/big/huge.bin;
            gzip on;
            gzip_types *;
            gzip_min_length 0;
        }
        location = /big/redirect.bin {
            internal;
            alias %2/www/big/huge.bin;
            add_header Location /files/good.deb always;
        }
        location = /get/html { default_type text/html; return 200 "<html></html>"; }
        location = /get/bin { default_type "application/octet-stream; charset=binary"; return 200 "x"; }
        location = /get/disposition {
            default_type text/plain;
            add_header Content-Disposition "attachment; filename*=UTF-8''Setup.MSI";
            return 200 "x";
        }
        location = /get/nohead {
            if ($request_method = HEAD) { return 405; }
            return 200 "x";
        }
    }
    server {
        listen 127.0.0.1:%7;
        root %2/www;
        default_type application/octet-stream;
    }
}
)")
                               .arg(::geteuid() == 0 ? "user root;" : "", root, QString::number(m_port),
                                    m_certificates.path("panel.pem"), m_certificates.path("panel.key"), hops,
                                    QString::number(m_plainPort));
    QFile file(root + "/nginx.conf");
    file.open(QIODevice::WriteOnly);
    file.write(config.toUtf8());
    file.close();
    // Staying in the foreground keeps the nginx master as the direct child, so the destructor's
    // terminate() reaches it.
    m_process.start("nginx", { "-p", root, "-c", root + "/nginx.conf", "-g", "daemon off;" });
    m_process.waitForStarted();
    // A started process is not yet a listening one, so connections are tried until one succeeds.
    waitUntil([&] {
        QTcpSocket probe;
        probe.connectToHost("127.0.0.1", quint16(m_port));
        return probe.waitForConnected(100);
    });
}

NginxTlsPeer::~NginxTlsPeer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
}

void NginxTlsPeer::serve(const QString& name, const QByteArray& bytes)
{
    QFile file(m_dir.path() + "/www/files/" + name);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

void NginxTlsPeer::serveHugeBody(qint64 bytes)
{
    QDir().mkpath(m_dir.path() + "/www/big");
    QFile file(m_dir.path() + "/www/big/huge.bin");
    file.open(QIODevice::WriteOnly);
    file.resize(bytes); // sparse: nothing is written
}

qint64 NginxTlsPeer::bytesSent(const QString& path) const
{
    QFile file(m_dir.path() + "/logs/sent.log");
    file.open(QIODevice::ReadOnly);
    qint64 sent = -1;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        // Later lines overwrite earlier ones, so the newest request wins; a query string is part
        // of the logged path and has to be given too.
        if (line.section(u' ', 0, 0) == path)
            sent = line.section(u' ', 1, 1).toLongLong();
    }
    return sent;
}

QString NginxTlsPeer::url(const QString& path) const
{
    // The path goes in last, so percent escapes in it are not taken for placeholders.
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QString NginxTlsPeer::plainUrl(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_plainPort).arg(path);
}

QSslCertificate NginxTlsPeer::authority() const
{
    QFile file(m_certificates.path("ca.pem"));
    file.open(QIODevice::ReadOnly);
    return QSslCertificate(file.readAll(), QSsl::Pem);
}

QStringList NginxTlsPeer::requests() const
{
    QFile file(m_dir.path() + "/logs/access.log");
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QByteArray debianPackage(const QByteArray& body)
{
    // The ar header has fixed-width fields, so the padding counts; its size field, 4, covers "2.0"
    // and the newline.
    return QByteArray("!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n") + body;
}

} // namespace kestivo::test
