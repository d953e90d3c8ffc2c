#pragma once

// Runs the real helper program on a free loopback port, from a directory of
// its own that also holds a stand-in core, and speaks raw HTTP to it.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <sys/types.h>

namespace kestivo::test {

struct RawReply {
    int status = 0; ///< 0: no reply (connection refused or closed)
    QByteArray contentType;
    QByteArray body;
};

/// Sends bytes to 127.0.0.1:port and reads the reply until the peer closes.
RawReply sendRaw(quint16 port, const QByteArray& request, int timeoutMs = 15000);
/// The same over a connection that another local user opens (through setpriv).
RawReply sendRawAs(uid_t user, quint16 port, const QByteArray& request, int timeoutMs = 15000);

/// A free loopback port at the time of the call.
quint16 freePort();

/// Writes an executable file.
void writeExecutable(const QString& path, const QByteArray& content);
QString sha256Of(const QString& path);

/// A stand-in core: records its pid, arguments and environment in its home
/// directory, writes a few output lines, then sleeps until stopped.
QByteArray sleepingCoreScript();

class HelperProcess {
public:
    static constexpr auto kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

    /// coreScript: the content of the stand-in core beside the helper.
    explicit HelperProcess(const QByteArray& coreScript = sleepingCoreScript());
    ~HelperProcess();

    /// Starts the helper with --port and --auth-file (plus extra arguments);
    /// env: variables to set (a null value removes one). Waits until it listens.
    bool start(const QStringList& extraArguments = {}, const QList<QPair<QString, QString>>& env = {},
               bool withAuthFile = true);

    QString dir() const { return m_dir.path(); }
    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString config() const { return home() + QStringLiteral("/running_config.yaml"); }
    QString corePath() const { return m_dir.filePath(QStringLiteral("ZuviCore")); }
    QString helperPath() const { return m_dir.filePath(QStringLiteral("zuvi-helper-service")); }
    QString keyFile() const { return m_dir.filePath(QStringLiteral("helper.auth")); }
    quint16 port() const { return m_port; }
    QProcess& process() { return *m_process; }

    /// A request with the right Host and key unless headers say otherwise.
    RawReply request(const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                     const QList<QPair<QByteArray, QByteArray>>& headers = {});
    /// POST /start with the application's arguments.
    RawReply startCore(const QStringList& args = {});
    /// The same, sent by another local user.
    RawReply startCoreAs(uid_t user, const QStringList& args = {});
    QByteArray startBody(const QStringList& args = {}) const;
    QByteArray logs();
    /// Process ids the stand-in core recorded, in start order.
    QList<qint64> corePids() const;

private:
    QByteArray requestText(const QByteArray& method, const QByteArray& path, const QByteArray& body,
                           const QList<QPair<QByteArray, QByteArray>>& headers) const;

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
};

bool processAlive(qint64 pid);

/// Polls pred until it holds or the time is up.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace kestivo::test
