#include "support/helper_process.h"
#include "support/loopback_port.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <sys/stat.h>

namespace kestivo::test {

namespace {

RawReply parseReply(const QByteArray& data)
{
    RawReply reply;
    const qsizetype headEnd = data.indexOf("\r\n\r\n");
    // A reply cut off inside its headers counts as none: status stays 0 and the partial bytes are
    // dropped.
    if (headEnd < 0)
        return reply;
    const QList<QByteArray> lines = data.left(headEnd).split('\n');
    reply.status = lines[0].split(' ').value(1).toInt();
    for (const auto& line : lines.mid(1)) {
        // The prefix is 13 characters long, so mid(13) starts after the colon; trimming also
        // removes the '\r' that splitting at '\n' leaves.
        if (line.toLower().startsWith("content-type:"))
            reply.contentType = line.mid(13).trimmed();
    }
    reply.body = data.mid(headEnd + 4);
    return reply;
}

} // namespace

RawReply sendRaw(quint16 port, const QByteArray& request, int timeoutMs)
{
    RawReply reply;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket.waitForConnected(3000))
        return reply;
    socket.write(request);
    socket.waitForBytesWritten(3000);
    QByteArray data;
    QDeadlineTimer deadline(timeoutMs);
    // Ends when the peer closes, which requestText() asks for with "Connection: close". A peer
    // that stays connected costs the full timeout, and what has arrived by then is still parsed.
    while (!deadline.hasExpired()) {
        if (socket.state() == QAbstractSocket::UnconnectedState)
            break;
        // The floor of 1 ms keeps out -1, which Qt takes as a wait without limit.
        socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        data += socket.readAll();
    }
    data += socket.readAll();
    return parseReply(data);
}

RawReply sendRawAs(uid_t user, quint16 port, const QByteArray& request, int timeoutMs)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString id = QString::number(user);
    // The shell opens the connection itself after the user change, so the socket belongs to that
    // user. "client" fills $0, which makes the port $1 and the request $2; printf '%s' sends the
    // request without interpreting it, and cat reads until the peer closes.
    client.start(QStringLiteral("setpriv"),
                 { "--reuid=" + id, "--regid=" + id, "--clear-groups", "bash", "-c",
                   R"(exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1; printf '%s' "$2" >&3; cat <&3)", "client",
                   QString::number(port), QString::fromUtf8(request) });
    // Also false when setpriv cannot be started. Unlike sendRaw(), a timeout here discards partial
    // output.
    if (!client.waitForFinished(timeoutMs)) {
        client.kill();
        client.waitForFinished(3000);
        return {};
    }
    return parseReply(client.readAllStandardOutput());
}

quint16 freePort()
{
    return quint16(unusedPort());
}

void writeExecutable(const QString& path, const QByteArray& content)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
    // Linux refuses to execute a file that is still open for writing, so it is closed before
    // anyone can run it.
    file.close();
    ::chmod(QFile::encodeName(path).constData(), 0755);
}

QString sha256Of(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

QByteArray sleepingCoreScript()
{
    // The loop takes arguments in pairs: "-d /h -f c" sets home to /h and leaves none, which is
    // why they are saved first. Arguments and environment are overwritten by each run, while pids
    // are appended. The final exec keeps the shell's pid, so the recorded pid is that of the
    // sleeping process.
    return "#!/bin/sh\n"
           "args=\"$*\"\n"
           "while [ $# -gt 1 ]; do [ \"$1\" = -d ] && home=\"$2\"; shift 2; done\n"
           "echo \"$args\" > \"$home/core.args\"\n"
           "env > \"$home/core.env\"\n"
           "echo $$ >> \"$home/core.pids\"\n"
           "echo '2024-05-01 10:20:30 WARN core warming up'\n"
           "echo '2024-05-01 10:20:30 INFO noise'\n"
           "echo 'time=1 level=error msg=bad'\n"
           "echo 'time=1 level=info msg=error-free'\n"
           "echo 'plain Error text'\n"
           "echo 'Core Stderr Line' >&2\n"
           "exec sleep 1000\n";
}

HelperProcess::HelperProcess(const QByteArray& coreScript)
{
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    QFile::copy(QStringLiteral(KESTIVO_BIN_DIR "/zuvi-helper-service"), helperPath());
    writeExecutable(corePath(), coreScript);
    QDir().mkpath(home());
    QFile key(home() + QStringLiteral("/.helper_auth"));
    key.open(QIODevice::WriteOnly);
    // The same key is stored in two forms: here with a trailing newline, in keyFile() without one.
    key.write(QByteArray(kKey) + "\n");
    key.close();
    // Key files count only while they are private.
    ::chmod(QFile::encodeName(key.fileName()).constData(), 0600);
    QFile config(this->config());
    config.open(QIODevice::WriteOnly);
    config.write("{\"mixed-port\": 7890, \"tun\": {\"enable\": false}}");
    config.close();
    QFile auth(keyFile());
    auth.open(QIODevice::WriteOnly);
    auth.write(kKey);
    auth.close();
    ::chmod(QFile::encodeName(keyFile()).constData(), 0600);
}

HelperProcess::~HelperProcess()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Asked to stop first, because kill() gives the helper no chance to act and a core it
        // started could be left sleeping.
        request("POST", "/stop");
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool HelperProcess::start(const QStringList& extraArguments, const QList<QPair<QString, QString>>& env,
                          bool withAuthFile)
{
    m_port = freePort();
    // Replacing an earlier QProcess kills a helper that still runs, without the /stop request of
    // the destructor.
    m_process = std::make_unique<QProcess>();
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("INVOCATION_ID"));
    environment.remove(QStringLiteral("AUTH"));
    environment.insert(QStringLiteral("TOKEN"), sha256Of(corePath()));
    // Applied last, so a test can override TOKEN or bring back a variable removed above. Only a
    // null value removes; an empty string sets an empty variable.
    for (const auto& [name, value] : env) {
        if (value.isNull())
            environment.remove(name);
        else
            environment.insert(name, value);
    }
    m_process->setProcessEnvironment(environment);
    QStringList arguments { QStringLiteral("--port"), QString::number(m_port) };
    if (withAuthFile)
        arguments << QStringLiteral("--auth-file") << keyFile();
    m_process->start(helperPath(), arguments + extraArguments);
    if (!m_process->waitForStarted(5000))
        return false;
    return eventually(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
            return probe.waitForConnected(200);
        },
        std::chrono::seconds(5));
}

RawReply HelperProcess::request(const QByteArray& method, const QByteArray& path, const QByteArray& body,
                                const QList<QPair<QByteArray, QByteArray>>& headers)
{
    return sendRaw(m_port, requestText(method, path, body, headers));
}

QByteArray HelperProcess::requestText(const QByteArray& method, const QByteArray& path, const QByteArray& body,
                                      const QList<QPair<QByteArray, QByteArray>>& headers) const
{
    QByteArray text = method + ' ' + path + " HTTP/1.1\r\n";
    bool hasHost = false;
    bool hasKey = false;
    // A header with a null value still counts as given: { "Host", {} } suppresses the default and
    // is then skipped below, so the request goes out with no Host line.
    for (const auto& [name, value] : headers) {
        hasHost |= name.toLower() == "host";
        hasKey |= name.toLower() == "x-zuvi-helper";
    }
    if (!hasHost)
        text += "Host: 127.0.0.1:" + QByteArray::number(m_port) + "\r\n";
    if (!hasKey)
        text += QByteArray("x-zuvi-helper: ") + kKey + "\r\n";
    for (const auto& [name, value] : headers) {
        if (!value.isNull())
            text += name + ": " + value + "\r\n";
    }
    return text + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray HelperProcess::startBody(const QStringList& args) const
{
    const QStringList list = args.isEmpty() ? QStringList { "-d", home(), "-f", config() } : args;
    QByteArray json = "{\"path\":\"" + corePath().toUtf8() + "\",\"arg\":\"\",\"args\":[";
    // Arguments are quoted but not escaped, so they must hold no quotes, backslashes or control
    // characters.
    for (qsizetype i = 0; i < list.size(); ++i)
        json += (i ? ",\"" : "\"") + list[i].toUtf8() + "\"";
    return json + "]}";
}

RawReply HelperProcess::startCore(const QStringList& args)
{
    return request("POST", "/start", startBody(args));
}

RawReply HelperProcess::startCoreAs(uid_t user, const QStringList& args)
{
    // With no headers given, requestText() adds the right Host and key, so only the connecting
    // user differs from startCore().
    return sendRawAs(user, m_port, requestText("POST", "/start", startBody(args), {}));
}

QByteArray HelperProcess::logs()
{
    return request("GET", "/logs").body;
}

QList<qint64> HelperProcess::corePids() const
{
    QList<qint64> pids;
    QFile file(home() + QStringLiteral("/core.pids"));
    if (!file.open(QIODevice::ReadOnly))
        return pids;
    for (const auto& line : file.readAll().split('\n')) {
        // The piece after the last newline is empty and would otherwise be read as pid 0.
        if (!line.trimmed().isEmpty())
            pids.append(line.trimmed().toLongLong());
    }
    return pids;
}

bool processAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The process name stands in parentheses and may contain some itself, so the last one counts:
    // in "12 (a) b) S 1" the state is two characters past it. A zombie (Z) has already exited and
    // counts as dead.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) != "Z";
}

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    // The check comes before the deadline, so pred runs at least once even with a zero timeout.
    // The sleep runs no event loop, so pred cannot rely on queued events of this thread.
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace kestivo::test
