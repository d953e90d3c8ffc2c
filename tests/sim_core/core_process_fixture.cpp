/*
 * Runs ZuviCore as a child process for tests and speaks HTTP/1.1 to it by hand over TCP or a local
 * socket. CoreProcess writes a document into its home folder, launches the binary on it and polls
 * until the controller answers; requests then go out with the secret, and the reply is split into
 * status, head and body. LoopbackHttpServer plays the remote end on a thread of its own, because
 * the client calls block the calling thread. Requests ask for the connection to be closed, since
 * that is how the end of a reply is recognised.
 */
#include "core_process_fixture.h"
#include "support/child_process.h"
#include "support/loopback_port.h"

#include "support/async_test.h"

#include <QFile>
#include <QLocalSocket>
#include <QTcpSocket>

namespace kestivo::test {

namespace {

QByteArray requestBytes(const QByteArray& method, const QByteArray& target,
                        const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body)
{
    QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    // PUT, PATCH and POST announce their length even when the body is empty, as 0. A GET without a
    // body sends no length.
    if (!body.isEmpty() || method == "PUT" || method == "PATCH" || method == "POST")
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

// Reads until the peer closes, without looking at Content-Length. The loop ends when nothing is
// buffered, nothing arrived within 100 ms and open() says the connection is gone. A peer that
// keeps the connection open costs the full ten seconds, after which whatever came in is returned.
QByteArray exchange(QIODevice& socket, const QByteArray& bytes, const std::function<bool()>& open)
{
    socket.write(bytes);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(1000)) { }
    QByteArray reply;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(100) && !open())
            break;
        reply += socket.readAll();
    }
    return reply + socket.readAll();
}

HttpResult parseReply(const QByteArray& reply)
{
    HttpResult result;
    const qsizetype end = reply.indexOf("\r\n\r\n");
    result.head = reply.left(end);
    result.body = end < 0 ? QByteArray() : reply.mid(end + 4);
    // "HTTP/1.1 " is nine characters long, so the three from index 9 are the code, as 204 in
    // "HTTP/1.1 204". An empty reply gives 0.
    result.status = reply.mid(9, 3).toInt();
    return result;
}

} // namespace

quint16 freePort()
{
    return quint16(unusedPort());
}

CoreJson HttpResult::json() const
{
    // The last argument turns exceptions off: a body that is not JSON yields a discarded value
    // instead of throwing.
    return CoreJson::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

HttpResult httpTcp(quint16 port, const QByteArray& method, const QByteArray& target,
                   const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body)
{
    return parseReply(rawTcp(port, requestBytes(method, target, headers, body)));
}

QByteArray rawTcp(quint16 port, const QByteArray& bytes)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // A failed connection returns no bytes, which httpTcp() turns into status 0. The polling in
    // start() relies on this while the port is not open yet.
    if (!socket.waitForConnected(3000))
        return {};
    return exchange(socket, bytes, [&] { return socket.state() == QAbstractSocket::ConnectedState; });
}

HttpResult httpLocal(const QString& path, const QByteArray& method, const QByteArray& target,
                     const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(3000))
        return {};
    return parseReply(exchange(socket, requestBytes(method, target, headers, body),
                               [&] { return socket.state() == QLocalSocket::ConnectedState; }));
}

LoopbackHttpServer::LoopbackHttpServer()
{
    // Created without a parent, since an object with a parent cannot be moved to another thread.
    // Listening before the move means the port is known when the constructor returns.
    server_ = new QTcpServer;
    server_->listen(QHostAddress::LocalHost, 0);
    port_ = server_->serverPort();
    // With the server as context object, the handler runs on the server's thread once it has been
    // moved.
    QObject::connect(server_, &QTcpServer::newConnection, server_, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // The property limits each connection to one answer and one count, even if more
                // data arrives.
                if (!socket->readAll().contains("\r\n\r\n") || socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                ++requests_;
                const QByteArray text(body);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: "
                              + QByteArray::number(text.size()) + "\r\n\r\n" + text);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    server_->moveToThread(&thread_);
    // Qt carries out this deferred delete as the thread finishes, so the server is gone when
    // wait() returns.
    QObject::connect(&thread_, &QThread::finished, server_, &QObject::deleteLater);
    thread_.start();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The handlers use this object's members, so the thread must have ended before those are
    // destroyed.
    thread_.quit();
    thread_.wait();
}

QString LoopbackHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

int runCurl(const QStringList& arguments, QByteArray* output)
{
    QProcess curl;
    curl.setProgram(QStringLiteral("curl"));
    // curl gives up after 10 seconds by itself, before the 15-second wait below runs out.
    curl.setArguments(QStringList { QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("10"),
                                    QStringLiteral("--noproxy"), QString() }
                      + arguments);
    curl.start();
    waitUntil([&] { return curl.state() == QProcess::NotRunning; }, std::chrono::seconds(15));
    if (output)
        *output = curl.readAllStandardOutput();
    return curl.exitStatus() == QProcess::NormalExit ? curl.exitCode() : -1;
}

// Both ports are picked here so that baseDocument() can name them before the core runs.
CoreProcess::CoreProcess()
    : controllerPort_(freePort())
    , mixedPort_(freePort())
{
    process_.setProgram(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore"));
    test::endWithTestProgram(process_);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_,
                     [this] { out_ += process_.readAllStandardOutput(); });
    QObject::connect(&process_, &QProcess::readyReadStandardError, &process_,
                     [this] { err_ += process_.readAllStandardError(); });
}

CoreProcess::~CoreProcess()
{
    if (process_.state() != QProcess::NotRunning) {
        // Killed and then waited for, so the child has ended before the members are destroyed.
        process_.kill();
        process_.waitForFinished(3000);
    }
}

CoreJson CoreProcess::baseDocument() const
{
    // Tests address these entries by index and compare lists by order, so new entries belong at
    // the end.
    return CoreJson {
        { "mixed-port", mixedPort_ },
        { "mode", "rule" },
        { "log-level", "info" },
        { "external-controller", "127.0.0.1:" + std::to_string(controllerPort_) },
        { "secret", secret },
        { "external-controller-pipe", socketPath().toStdString() },
        { "proxies",
          { { { "name", "A" }, { "type", "ss" }, { "server", "127.0.0.1" }, { "port", 1 } },
            { { "name", "B" }, { "type", "vmess" }, { "server", "127.0.0.1" }, { "port", 2 } } } },
        { "proxy-groups",
          { { { "name", "My/Group 1" }, { "type", "select" }, { "proxies", { "A", "B", "DIRECT" } } },
            { { "name", "Auto" }, { "type", "url-test" }, { "proxies", { "A", "B" } } },
            { { "name", "Smart" }, { "type", "smart" }, { "proxies", { "A", "B" } } } } },
        { "rules", { "MATCH,My/Group 1" } },
        { "profile", { { "store-selected", false } } }, // a key the stand-in does not use
    };
}

void CoreProcess::writeBehaviours(const CoreJson& behaviours) const
{
    // Opening for writing empties an existing file, so each call replaces all earlier behaviours.
    // The file is flushed and closed when it goes out of scope.
    QFile file(dir_.filePath(QStringLiteral("zuvicore-behaviours.json")));
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray::fromStdString(behaviours.dump()));
}

void CoreProcess::writeDocument(const CoreJson& document) const
{
    QFile file(configPath());
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray::fromStdString(document.dump()));
}

bool CoreProcess::start(const CoreJson& document)
{
    writeDocument(document);
    process_.setArguments(extraArguments_
                          + QStringList { QStringLiteral("-d"), home(), QStringLiteral("-f"), configPath() });
    process_.start();
    if (!process_.waitForStarted(5000))
        return false;
    return waitUntil(
        [&] {
            // Ready means both the log line and an authorised answer. If the controller could not
            // listen, no answer can come, so its error line counts instead. A core that exits
            // early keeps this false until the ten seconds are over.
            return process_.state() == QProcess::Running && output().contains("Initial configuration complete")
                && (output().contains("External controller listen error")
                    || httpTcp(controllerPort_, "GET", "/version", auth()).status == 200);
        },
        std::chrono::seconds(10));
}

int CoreProcess::testRun(const CoreJson& document, QByteArray* err, QByteArray* out)
{
    // Writes to the same path a core started by this object reads, but runs a separate process, so
    // process_ and its collected output stay untouched.
    writeDocument(document);
    QProcess run;
    run.start(
        QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore"),
        extraArguments_
            + QStringList { QStringLiteral("-t"), QStringLiteral("-d"), home(), QStringLiteral("-f"), configPath() });
    run.waitForFinished(10000);
    if (err)
        *err = run.readAllStandardError();
    if (out)
        *out = run.readAllStandardOutput();
    return run.exitCode();
}

QList<QPair<QByteArray, QByteArray>> CoreProcess::auth()
{
    return { { "Authorization", QByteArray("Bearer ") + secret } };
}

HttpResult CoreProcess::call(const QByteArray& method, const QByteArray& target, const QByteArray& body)
{
    return httpTcp(controllerPort_, method, target, auth(), body);
}

HttpResult CoreProcess::callLocal(const QByteArray& method, const QByteArray& target, const QByteArray& body)
{
    return httpLocal(socketPath(), method, target, auth(), body);
}

QByteArray CoreProcess::output()
{
    // Reading removes the bytes from the process, so this and the signal handler can both append
    // to out_ without storing anything twice.
    out_ += process_.readAllStandardOutput();
    return out_;
}

QByteArray CoreProcess::errors()
{
    err_ += process_.readAllStandardError();
    return err_;
}

bool CoreProcess::waitForOutput(const QByteArray& text)
{
    return waitUntil([&] { return output().contains(text); });
}

} // namespace kestivo::test
