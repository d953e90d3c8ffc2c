#include "desktop/connection_guardian.h"

#include "common/async/detached_task.h"
#include "common/log/common_print.h"
#include "common/storage/app_path.h"
#include "core/mihomo/orphan_cores.h"
#include "desktop/gsettings_proxy.h"
#include "desktop/registry.h"
#include "desktop/session_end_proxy_restore.h"
#include "desktop/windows_sys_proxy_marker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace kestivo {

namespace {

constexpr qsizetype kPathCount = 4;

/// Gives the session back: the cores end (SIGTERM now, SIGKILL after the
/// grace) while the desktop's proxy is released, as the end of a session
/// releases it.
QCoro::Task<> actOnBreak(GuardedSession session, std::chrono::milliseconds coreGrace)
{
    // Started first: it finds the cores and sends SIGTERM before it first
    // waits, so only cores that ran as the client ended are ended.
    auto ending = killOrphanCores(session.corePath, session.homeDir, coreGrace);
    IniRegistry store(session.registryPath);
    const WindowsSysProxyMarker marker(&store, session.executablePath);
    GsettingsProxy desktop;
    const bool released = co_await restoreSystemProxyAtSessionEnd(desktop, marker);
    const int cores = co_await std::move(ending);
    std::fprintf(stderr, "[guardian] the client ended without a disconnect: %d core(s) ended, desktop proxy %s\n",
                 cores, released ? "given back" : "left as it was");
}

QCoro::Task<> actThenEnd(GuardedSession session, std::chrono::milliseconds coreGrace, QEventLoop* loop)
{
    co_await actOnBreak(std::move(session), coreGrace);
    loop->exit(1);
}

} // namespace

QStringList GuardedSession::arguments() const
{
    return { kArgument, registryPath, executablePath, corePath, homeDir };
}

std::optional<GuardedSession> GuardedSession::fromArguments(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(kArgument);
    if (at < 0 || arguments.size() < at + 1 + kPathCount)
        return std::nullopt;
    GuardedSession session { arguments[at + 1], arguments[at + 2], arguments[at + 3], arguments[at + 4] };
    for (const QString* path :
         { &session.registryPath, &session.executablePath, &session.corePath, &session.homeDir }) {
        if (path->isEmpty())
            return std::nullopt;
    }
    return session;
}

GuardedSession GuardedSession::ofThisClient()
{
    return { IniRegistry::defaultPath(), QCoreApplication::applicationFilePath(), appPath().corePath(),
             appPath().homeDirPath() };
}

ConnectionGuardian::ConnectionGuardian(QString program, GuardedSession session, QStringList leadingArguments)
    : m_program(std::move(program))
    , m_session(std::move(session))
    , m_leadingArguments(std::move(leadingArguments))
{ }

ConnectionGuardian::~ConnectionGuardian()
{
    standDown();
}

void ConnectionGuardian::arm()
{
    if (m_process && m_process->state() != QProcess::NotRunning)
        return;
    auto* process = new QProcess();
    process->setProgram(m_program);
    process->setArguments(m_leadingArguments + m_session.arguments());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A session of its own: a signal to the client's process group (a
    // terminal's ^C, a launcher ending its group) does not end it with the
    // client. Its standard input is the pipe: Qt opens the client's end
    // close-on-exec, so no core the client starts holds it open.
    process->setChildProcessModifier([] { ::setsid(); });
    // The object goes once the guardian has ended; until then it holds the
    // pipe, so it is never destroyed while the guardian runs (that would
    // kill it).
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        commonPrint().log(QStringLiteral("[guardian] not started: ") + process->errorString());
        process->deleteLater();
    });
    process->start();
    m_process = process;
}

void ConnectionGuardian::standDown()
{
    QPointer<QProcess> process = std::exchange(m_process, nullptr);
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->write(GuardedSession::kStandDown + '\n');
    // A few bytes into a pipe: written at once, also when the process ends
    // right after this.
    process->waitForBytesWritten(1000);
    if (process)
        process->closeWriteChannel();
}

qint64 ConnectionGuardian::processId() const
{
    return m_process ? m_process->processId() : 0;
}

int guardSession(const GuardedSession& session, int inFd, std::chrono::milliseconds coreGrace)
{
    // It lives beside the client's session: a hang-up or ^C of the
    // terminal that started the client is not a reason to forget its
    // watch, and an error output that ended with the client (its reader
    // gone) is no reason to die before acting.
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    QEventLoop loop;
    QByteArray received;
    QSocketNotifier notifier(inFd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        char buffer[256];
        const ssize_t count = ::read(inFd, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (count > 0) {
            received.append(buffer, count);
            if (received.split('\n').contains(GuardedSession::kStandDown))
                loop.exit(0);
            return;
        }
        // The pipe broke: the client ended without the words.
        notifier.setEnabled(false);
        detachTask(actThenEnd(session, coreGrace, &loop));
    });
    return loop.exec();
}

bool isConnectionGuardianCall(int argc, char** argv)
{
    return argc > 1 && argv[1] == GuardedSession::kArgument.toLocal8Bit();
}

int runConnectionGuardian(int argc, char** argv)
{
    // Its error output may be the client's, whose reader can be gone with
    // it: a warning written while starting must not end the guardian.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    const std::optional<GuardedSession> session = GuardedSession::fromArguments(QCoreApplication::arguments());
    if (!session) {
        std::fprintf(stderr, "[guardian] no session named on the command line\n");
        return 2;
    }
    return guardSession(*session, STDIN_FILENO);
}

} // namespace kestivo
