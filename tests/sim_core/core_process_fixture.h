#pragma once

// Runs the built ZuviCore stand-in as a process on loopback and talks to it.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace kestivo::test {

using CoreJson = nlohmann::ordered_json;

/// A free loopback TCP port (bound once, then released).
quint16 freePort();

struct HttpResult {
    int status = 0;
    QByteArray head;
    QByteArray body;
    CoreJson json() const;
};

/// One HTTP/1.1 exchange on a fresh connection (Connection: close).
HttpResult httpTcp(quint16 port, const QByteArray& method, const QByteArray& target,
                   const QList<QPair<QByteArray, QByteArray>>& headers = {}, const QByteArray& body = {});
HttpResult httpLocal(const QString& path, const QByteArray& method, const QByteArray& target,
                     const QList<QPair<QByteArray, QByteArray>>& headers = {}, const QByteArray& body = {});
/// Sends raw bytes and returns whatever comes back until the peer closes.
QByteArray rawTcp(quint16 port, const QByteArray& bytes);

/// A loopback HTTP server that answers every request with a fixed body. It
/// runs on its own thread, so it answers while the test blocks on a request
/// to the core.
class LoopbackHttpServer {
public:
    static constexpr const char* body = "hello from loopback";
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    quint16 port() const { return port_; }
    QString url(const QString& path = QStringLiteral("/")) const;
    int requests() const { return requests_; }

private:
    QThread thread_;
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
    std::atomic<int> requests_ = 0;
};

/// Runs curl to completion, running the event loop meanwhile (the
/// destination server lives in this process); returns its exit code.
int runCurl(const QStringList& arguments, QByteArray* output = nullptr);

class CoreProcess {
public:
    static constexpr const char* secret = "t0p-s3cret";

    CoreProcess();
    ~CoreProcess();

    QString home() const { return dir_.path(); }
    QString configPath() const { return dir_.filePath(QStringLiteral("running_config.yaml")); }
    QString socketPath() const { return dir_.filePath(QStringLiteral("zuvocore-1-0a1b2c3d")); }
    quint16 controllerPort() const { return controllerPort_; }
    quint16 mixedPort() const { return mixedPort_; }

    /// A document with the controller, the pipe socket, a mixed port, two
    /// nodes and a selector, url-test and smart group.
    CoreJson baseDocument() const;
    void writeBehaviours(const CoreJson& behaviours) const;
    void writeDocument(const CoreJson& document) const;
    /// Flags put in front of every later start and test run.
    void addArguments(const QStringList& arguments) { extraArguments_ << arguments; }

    /// Starts the core on the document and waits until /version answers;
    /// false when it never did.
    bool start(const CoreJson& document);
    /// Runs "-t" on the document; returns the exit code.
    int testRun(const CoreJson& document, QByteArray* err = nullptr, QByteArray* out = nullptr);

    HttpResult get(const QByteArray& target) { return call("GET", target); }
    HttpResult call(const QByteArray& method, const QByteArray& target, const QByteArray& body = {});
    HttpResult callLocal(const QByteArray& method, const QByteArray& target, const QByteArray& body = {});
    static QList<QPair<QByteArray, QByteArray>> auth();

    QProcess& process() { return process_; }
    /// Everything the core printed so far on standard output.
    QByteArray output();
    QByteArray errors();
    bool waitForOutput(const QByteArray& text);

private:
    QTemporaryDir dir_;
    QProcess process_;
    QByteArray out_;
    QByteArray err_;
    QStringList extraArguments_;
    quint16 controllerPort_ = 0;
    quint16 mixedPort_ = 0;
};

} // namespace kestivo::test
