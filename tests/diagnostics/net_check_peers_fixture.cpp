/*
 * Runs real local servers for the network check: an nginx with TLS and a core process, each with
 * its configuration written to its folder at start. Both start() functions pick unused ports,
 * launch the program and return true once connections to those ports succeed. The certificates are
 * made on the spot with openssl and their authority is added to Qt's default TLS configuration, so
 * requests made after start() accept the server. What arrived is then read back from nginx's
 * access log or from the core's connections address.
 */
#include "net_check_peers_fixture.h"

#include "support/async_test.h"
#include "support/loopback_port.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTcpSocket>

#include <unistd.h>

namespace kestivo::test {

namespace {

// Tries with a new socket each time, waiting up to 100 ms per attempt and about 10 s in all,
// because a started process may not be listening yet.
bool accepts(int port)
{
    return waitUntil(
        [port] {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
            return probe.waitForConnected(100);
        },
        std::chrono::seconds(10));
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

} // namespace

TlsNginx::TlsNginx() = default;

TlsNginx::~TlsNginx()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
}

bool TlsNginx::run(const QStringList& arguments) const
{
    QProcess openssl;
    openssl.setWorkingDirectory(m_dir.path());
    openssl.start(QStringLiteral("openssl"), arguments);
    // A program that can't be started or takes over 30 s fails at waitForFinished; a crash or a
    // non-zero code fails after it.
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

bool TlsNginx::start()
{
    if (QStandardPaths::findExecutable("nginx", { "/usr/sbin", "/usr/bin" }).isEmpty())
        return false;
    const QString root = m_dir.path();
    writeFile(root + "/server.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    // The order matters: the authority comes first, then the server's key and request, and the
    // last step signs that request with the authority's key. The first failure skips the rest.
    if (!run({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "1",
               "-subj", "/CN=Kestivo test authority" })
        || !run({ "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
                  "/CN=localhost" })
        || !run({ "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                  "server.pem", "-days", "1", "-extfile", "server.ext" }))
        return false;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(root + "/ca.pem"));
    QSslConfiguration::setDefaultConfiguration(tls);

    m_port = unusedPort();
    // Started as root, nginx would run its workers under another account, which might not get into
    // the folder; the user line keeps them root. The temp paths replace built-in ones that an
    // ordinary user often can't write.
    const QString config = QStringLiteral(R"(%1
pid %2/nginx.pid;
error_log %2/error.log;
events { worker_connections 64; }
http {
    log_format source '$remote_addr $uri';
    access_log %2/access.log source flush=1s buffer=1k;
    client_body_temp_path %2/body;
    proxy_temp_path %2/proxy;
    fastcgi_temp_path %2/fastcgi;
    uwsgi_temp_path %2/uwsgi;
    scgi_temp_path %2/scgi;
    server {
        listen 127.0.0.1:%3 ssl;
        server_name localhost;
        ssl_certificate %2/server.pem;
        ssl_certificate_key %2/server.key;
        location = /generate_204 { return 204; }
        location = /library/test/success.html { return 200 'Success'; }
        location = /moved { return 302 /generate_204; }
        location = /teapot { return 418; }
        location / { return 404; }
    }
}
)")
                               .arg(::geteuid() == 0 ? "user root;" : "", root, QString::number(m_port));
    writeFile(root + "/nginx.conf", config.toUtf8());
    // Without daemon off nginx would detach, and m_process would no longer hold the running server
    // for the destructor to stop.
    m_process.start("nginx", { "-p", root, "-c", root + "/nginx.conf", "-g", "daemon off;" });
    return m_process.waitForStarted(5000) && accepts(m_port);
}

QUrl TlsNginx::url(const QString& path, const QString& host) const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPort(m_port);
    url.setPath(path);
    return url;
}

QStringList TlsNginx::requests() const
{
    // The log is written at most a second late.
    spin(std::chrono::milliseconds(1200));
    QFile log(m_dir.filePath("access.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

StandInCoreProcess::StandInCoreProcess() = default;

StandInCoreProcess::~StandInCoreProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

bool StandInCoreProcess::start()
{
    m_mixedPort = unusedPort();
    m_controllerPort = unusedPort();
    // Written as JSON into a .yaml file, which works because YAML takes in JSON's syntax.
    const Json document {
        { "mixed-port", m_mixedPort },
        { "external-controller", "127.0.0.1:" + std::to_string(m_controllerPort) },
        { "secret", "" },
        { "mode", "rule" },
        { "proxy-groups", { { { "name", "Proxy" }, { "type", "select" }, { "proxies", { "DIRECT" } } } } },
        { "rules", { "MATCH,Proxy" } },
    };
    writeFile(m_dir.filePath("config.yaml"), QByteArray::fromStdString(document.dump()));
    writeFile(m_dir.filePath("zuvicore-behaviours.json"), R"({"egressAddress": "127.0.0.2"})");
    m_process.start(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore"),
                    { "-d", m_dir.path(), "-f", m_dir.filePath("config.yaml") });
    return m_process.waitForStarted(5000) && accepts(m_mixedPort) && accepts(m_controllerPort);
}

Json StandInCoreProcess::connections() const
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply
        = manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/connections").arg(m_controllerPort))));
    waitUntil([reply] { return reply->isFinished(); });
    const QByteArray body = reply->readAll();
    delete reply;
    // Parses without exceptions: an empty or broken body gives a discarded value, which the caller
    // can test for.
    return Json::parse(body.toStdString(), nullptr, false);
}

} // namespace kestivo::test
