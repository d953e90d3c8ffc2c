// The codec and the transports against nginx, a server nobody here wrote,
// over a Unix socket and over loopback TCP.

#include "core/mihomo/duplex_http_adapter.h"
#include "core/mihomo/pipe/core_pipe.h"
#include "core/mihomo/socket_http_transport.h"
#include "core/mihomo/tcp_byte_stream.h"
#include "core/mihomo/wire_exchange.h"
#include "scripted_server_fixture.h"
#include "support/async_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// One nginx serves the whole suite, held in the static members, while each test gets a transport
// of its own. The parameter picks the way in: true for the Unix socket, false for loopback TCP.
class NginxPeerTest : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite()
    {
        // Without nginx the process pointer stays null, which SetUp() takes as the sign to skip.
        if (QStandardPaths::findExecutable("nginx", { "/usr/sbin", "/usr/bin" }).isEmpty())
            return;
        dir = new QTemporaryDir();
        const QString root = dir->path();
        QDir().mkpath(root + "/www/chunked");
        QDir().mkpath(root + "/logs");
        for (const auto& [name, text] :
             { std::pair<QString, QByteArray> { "/www/fixed.json", R"({"version":"nginx-static"})" },
               std::pair<QString, QByteArray> { "/www/chunked/big.txt", bigSource() } }) {
            QFile file(root + name);
            file.open(QIODevice::WriteOnly);
            file.write(text);
        }
        // Chosen before the configuration is written, as nginx has to be told the port in its
        // file.
        port = unusedPort();
        // %1 is the user line, %2 the temporary directory and %3 the port. When run as root, nginx
        // would give its workers another account, which could not enter a temporary directory open
        // to its owner only; hence "user root;". Under /chunked/ the filter replaces TOKEN by a
        // text one character longer, so the final length is not known when the headers go out and
        // nginx sends the body in chunks.
        const QString config = QStringLiteral(R"(%1
pid %2/nginx.pid;
error_log %2/logs/error.log;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path %2/body;
    proxy_temp_path %2/proxy;
    fastcgi_temp_path %2/fastcgi;
    uwsgi_temp_path %2/uwsgi;
    scgi_temp_path %2/scgi;
    keepalive_timeout 60s;
    server {
        listen 127.0.0.1:%3;
        listen unix:%2/n.sock;
        root %2/www;
        default_type text/plain;
        location /chunked/ {
            sub_filter 'TOKEN' 'token!';
            sub_filter_once off;
            sub_filter_types *;
        }
        location = /empty { return 204; }
        location = /echo { return 200 '{"method":"$request_method","len":"$content_length"}'; }
    }
}
)")
                                   .arg(::geteuid() == 0 ? "user root;" : "", root, QString::number(port));
        QFile file(root + "/nginx.conf");
        file.open(QIODevice::WriteOnly);
        file.write(config.toUtf8());
        file.close();
        process = new QProcess();
        // "daemon off;" keeps nginx in the foreground, so the QProcess stands for the server
        // itself and its state and terminate() apply to it.
        process->start("nginx", { "-p", root, "-c", root + "/nginx.conf", "-g", "daemon off;" });
        process->waitForStarted();
        // The start of the process does not mean that it listens yet. Both ways in are awaited
        // here, as the tests use both.
        waitUntil([&] {
            QTcpSocket probe;
            probe.connectToHost("127.0.0.1", port);
            return QFileInfo::exists(root + "/n.sock") && probe.waitForConnected(100);
        });
    }

    static void TearDownTestSuite()
    {
        // The server is stopped before its directory is deleted, since deleting the QTemporaryDir
        // removes the files nginx works with. Both pointers may be null here, which delete
        // accepts.
        if (process) {
            process->terminate();
            process->waitForFinished(5000);
        }
        delete process;
        delete dir;
        process = nullptr;
        dir = nullptr;
    }

    void SetUp() override
    {
        // Also skips when nginx was started but has ended since, for example because it refused
        // its configuration.
        if (!process || process->state() != QProcess::Running)
            GTEST_SKIP() << "nginx is not available";
        if (GetParam())
            transport = std::make_unique<DuplexHttpAdapter>(corePipeOpener(socketPath()));
        else
            transport = std::make_unique<SocketHttpTransport>("127.0.0.1", port);
    }

    static QString socketPath() { return dir->filePath("n.sock"); }

    // Gives the same 40000 lines at each call, so the tests can work out the expected body from it
    // instead of reading the file.
    static QByteArray bigSource()
    {
        QByteArray out;
        for (int i = 0; i < 40000; ++i)
            out += "line " + QByteArray::number(i) + " TOKEN\n";
        return out;
    }

    // Runs the event loop until the reply is complete, which lets the tests read as plain
    // sequences of requests.
    HttpResponse fetch(QString method, QString target, QByteArray body = {})
    {
        HttpRequest request;
        request.method = std::move(method);
        request.target = std::move(target);
        request.body = std::move(body);
        return await(transport->fetch(request));
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline QProcess* process = nullptr;
    static inline quint16 port = 0;
    std::unique_ptr<HttpTransport> transport;
};

} // namespace

TEST_P(NginxPeerTest, FixedChunkedAndEmptyReplies)
{
    const auto fixed = fetch("GET", "/fixed.json");
    EXPECT_EQ(fixed.status, 200);
    EXPECT_EQ(fixed.headers.value("content-length"), QStringList({ "26" }));
    EXPECT_EQ(fixed.json()->at("version"), "nginx-static");

    const auto big = fetch("GET", "/chunked/big.txt");
    EXPECT_EQ(big.status, 200);
    EXPECT_EQ(big.headers.value("transfer-encoding"), QStringList({ "chunked" }));
    // Each of the 40000 lines grows by one character, so this fails if a chunk is lost, repeated
    // or joined wrongly.
    EXPECT_EQ(big.body, bigSource().replace("TOKEN", "token!"));

    const auto empty = fetch("GET", "/empty");
    EXPECT_EQ(empty.status, 204);
    EXPECT_TRUE(empty.body.isEmpty());

    const auto post = fetch("POST", "/echo", "abc");
    EXPECT_EQ(post.json(), Json({ { "method", "POST" }, { "len", "3" } }));
    // The echoed length is "0" and not empty, so a PATCH without a body still sends a
    // Content-Length header.
    EXPECT_EQ(fetch("PATCH", "/echo").json(), Json({ { "method", "PATCH" }, { "len", "0" } }));
    EXPECT_EQ(fetch("GET", "/missing").status, 404);
}

// Without "Connection: close" nginx keeps the connection open after its
// reply: the reader must end each reply by its framing, not by the close.
TEST_P(NginxPeerTest, KeepAliveRepliesEndByTheirFraming)
{
    for (const char* target : { "/fixed.json", "/chunked/big.txt" }) {
        // Written by hand rather than through a transport, so that it has no "Connection: close";
        // HTTP/1.1 then keeps the connection open by default.
        const QByteArray request = QByteArray("GET ") + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
        QByteArray body;
        WireResponseHead head;
        bool finished = false;
        // Declared after the variables its callbacks write to, so it is destroyed before them.
        std::unique_ptr<WireExchange> exchange;
        if (GetParam()) {
            exchange = std::make_unique<WireExchange>(corePipeOpener(socketPath()), request);
        } else {
            exchange = std::make_unique<WireExchange>(
                [](const QByteArray& bytes) { return openTcpStream("127.0.0.1", port, bytes, 3s); }, request);
        }
        exchange->start({ {},
                          [&](const WireResponseHead& h) { head = h; },
                          [&](QByteArrayView block) { body.append(block); },
                          [&] { finished = true; },
                          {} });
        // The wait of 5 s is far below the keepalive_timeout of 60 s in the configuration, so an
        // exchange that only ends when nginx closes the connection fails here.
        ASSERT_TRUE(waitUntil([&] { return finished; }, 5s)) << target;
        // Confirms that nginx did not announce a close, without which the test would prove nothing
        // about framing.
        EXPECT_FALSE(head.header("connection").value_or("").contains("close", Qt::CaseInsensitive));
        // 26 is the size of fixed.json; the large file is expected at its size after the filter,
        // not its size on disk.
        EXPECT_EQ(body.size(), QByteArray(target).contains("big") ? bigSource().replace("TOKEN", "token!").size() : 26);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, NginxPeerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "UnixSocket" : "Tcp"; });
