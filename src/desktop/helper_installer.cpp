/*
 * Installs, starts, checks and removes a privileged helper by running pkexec and systemctl and by
 * pinging the helper through its client. run() reports how a process ended, elevate() sorts that
 * into an outcome, and registerService() tries the service first and a direct start second.
 * authorizeCore() makes the key and moves it from the install file and the client's cache to the
 * client's own file once the helper answers. m_declined carries a refused prompt from
 * registerService() to authorizeCore(). Authorisations must not overlap, as they share that flag,
 * the install file and the cached key.
 */
#include "desktop/helper_installer.h"

#include "common/async/completer.h"

#include "common/async/flow_await.h"
#include "common/log/common_print.h"
#include "common/storage/app_path.h"
#include "core/helper/helper_client.h"
#include "core/helper/helper_names.h"
#include "helper_protocol/helper_protocol.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace kestivo {

namespace {

/// pkexec's own exit codes when the user dismissed or failed authentication.
constexpr int kPkexecNotAuthorized = 126;
constexpr int kPkexecAuthFailed = 127;

bool writeKeyFile(const QString& path, const QString& key, QString* error)
{
    if (!QDir().mkpath(QFileInfo(path).path())) {
        *error = QStringLiteral("cannot create ") + QFileInfo(path).path();
        return false;
    }
    // Writes to a temporary file and renames it on commit, so a reader finds either the old key or
    // the whole new one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // The access is narrowed before the key goes in; the other order would leave the key for a
    // moment under the mode the file was opened with.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(key.toUtf8());
    // A failed write also shows up here: commit() then drops the temporary file and returns false.
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

QString unitName()
{
    return QLatin1String(helper_protocol::kUnitName);
}

/// systemctl show with the given options for the helper's unit.
QStringList showArguments(std::initializer_list<const char*> options)
{
    QStringList arguments { QStringLiteral("show") };
    for (const char* option : options)
        arguments.append(QLatin1String(option));
    arguments.append(unitName());
    return arguments;
}

} // namespace

HelperInstaller::HelperInstaller(HelperClient& client)
    : m_client(client)
{ }

QString HelperInstaller::helperExecutable() const
{
    return m_helperExecutable.isEmpty() ? appPath().helperPath() : m_helperExecutable;
}

QString HelperInstaller::installKeyFilePath() const
{
    return m_client.homeDir() + QStringLiteral("/.helper_auth_install");
}

QString HelperInstaller::generateHelperAuth()
{
    // 32 bytes from the system's generator become 64 hex digits, plain ASCII that survives the
    // conversions to and from text.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

HelperInstaller::ServiceState HelperInstaller::parseServiceState(const QString& text)
{
    // The lines may come in any order, and a property that is not printed keeps its default.
    // "ActiveState=failed" and "ExecMainStatus=3" give failed and 3; 12 and 15 are the lengths of
    // the prefixes. A status that is not a number reads as 0.
    ServiceState state;
    for (const QString& line : text.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QStringLiteral("ActiveState=")))
            state.activeState = trimmed.mid(12);
        else if (trimmed.startsWith(QStringLiteral("ExecMainStatus=")))
            state.exitStatus = trimmed.mid(15).toInt();
    }
    return state;
}

// The result has three stages: not started; started but not finished, when the limit ran out; and
// finished, with an exit code and the standard output. Callers must look at finished before they
// use the exit code.
QCoro::Task<HelperInstaller::ProcessResult> HelperInstaller::run(QString program, QStringList arguments,
                                                                 std::chrono::milliseconds limit)
{
    ProcessResult result;
    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty())
        co_return result;
    // The process outlives this call when the limit fires; it ends on its own.
    auto* process = new QProcess();
    // Tells after the wait whether the process object still exists; it has no parent and the
    // coroutine may be suspended for seconds.
    QPointer<QProcess> guard(process);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(executable, arguments);
    // start() has announced "starting"; the next state is running or, when
    // the program could not be started, not running.
    if (process->state() == QProcess::Starting) {
        // Plain connections here: QProcess's started() carries a private tag
        // argument that a generic signal awaiter cannot bind.
        auto outcome = Completer<bool>::create();
        QObject::connect(process, &QProcess::started, process, [outcome] { outcome->complete(true); });
        QObject::connect(process, &QProcess::errorOccurred, process,
                         [outcome](QProcess::ProcessError) { outcome->complete(false); });
        QTimer::singleShot(std::chrono::milliseconds(10000), process, [outcome] { outcome->complete(false); });
        // The value is not read. Whether a signal or the 10 s timer ended the wait, the process's
        // state below decides.
        co_await outcome->future();
    }
    // A program that has already run and exited is also NotRunning, so the error is needed to tell
    // it from one that never started.
    if (!guard || process->state() == QProcess::Starting
        || (process->state() == QProcess::NotRunning && process->error() == QProcess::FailedToStart)) {
        if (guard)
            process->deleteLater();
        co_return result;
    }
    result.started = true;
    // A quick program may be done by now; waiting for a finished() signal that has already been
    // sent would last the full limit.
    if (process->state() != QProcess::NotRunning)
        co_await carryFlow(qCoro(process, &QProcess::finished, limit));
    if (process->state() == QProcess::NotRunning) {
        result.finished = true;
        // A crashed process has no exit code of its own; -1 keeps it apart from a normal 0.
        result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        result.standardOutput = process->readAllStandardOutput();
        process->deleteLater();
    } else {
        // Destroying a QProcess kills its program, so one that is still running is deleted only
        // when it finishes.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }
    co_return result;
}

// Says whether the helper answers, not whether this user or process has administrator rights.
QCoro::Task<bool> HelperInstaller::checkIsAdmin()
{
    const WindowsHelperServiceStatus status = co_await checkService();
    co_return status == WindowsHelperServiceStatus::running;
}

QCoro::Task<WindowsHelperServiceStatus> HelperInstaller::checkService()
{
    const bool running = co_await m_client.pingHelper();
    if (running)
        co_return WindowsHelperServiceStatus::running;
    // Asked only when the ping fails, to tell an installed but silent helper from none. systemctl
    // show also exits with 0 for an unknown unit, so the printed load state must be compared too;
    // a query that fails or times out counts as none.
    const QStringList query = showArguments({ "--property=LoadState", "--value" });
    const auto shown = co_await run(QString::fromLatin1("systemctl"), query, std::chrono::seconds(10));
    const bool loaded = shown.finished && shown.exitCode == 0
        && QString::fromUtf8(shown.standardOutput).trimmed() == QStringLiteral("loaded");
    co_return loaded ? WindowsHelperServiceStatus::presence : WindowsHelperServiceStatus::none;
}

QCoro::Task<bool> HelperInstaller::waitForServiceRunning()
{
    const QStringList query = showArguments({ "--property=ActiveState", "--property=ExecMainStatus" });
    for (int attempt = 0; attempt < m_timing.serviceAttempts; ++attempt) {
        co_await sleepFor(m_timing.servicePause);
        const auto shown = co_await run(QString::fromLatin1("systemctl"), query, std::chrono::seconds(10));
        // A query that fails uses up an attempt but does not end the wait.
        if (!shown.finished || shown.exitCode != 0)
            continue;
        const auto state = parseServiceState(QString::fromUtf8(shown.standardOutput));
        if (state.activeState == QStringLiteral("active"))
            co_return true;
        // Only a non-zero exit status ends the wait early. A unit that is inactive with status 0
        // may not have been started yet, so it is asked again.
        if ((state.activeState == QStringLiteral("failed") || state.activeState == QStringLiteral("inactive"))
            && state.exitStatus != 0) {
            commonPrint().log(QStringLiteral("registerService: service STOPPED exitStatus=%1").arg(state.exitStatus));
            co_return false;
        }
    }
    co_return false;
}

QCoro::Task<bool> HelperInstaller::waitForHelper(int ms)
{
    // The argument sets the number of tries, not a deadline: 4000 gives 8 and 6000 gives 12, each
    // a pause plus a ping. Below 500 there is no try and the answer is false.
    for (int attempt = 0; attempt < ms / 500; ++attempt) {
        co_await sleepFor(m_timing.helperPause);
        const bool running = co_await m_client.pingHelper();
        if (running)
            co_return true;
    }
    co_return false;
}

QString HelperInstaller::installerFailureText(int exitCode)
{
    switch (exitCode) {
    case 1:
        return QStringLiteral("the installer did not run as root");
    case 2:
        return QStringLiteral("the installer refused its arguments or the key file");
    case 3:
        return QStringLiteral("the helper's files could not be installed");
    case 4:
        return QStringLiteral("the helper did not start");
    default:
        return QStringLiteral("the installer failed");
    }
}

QCoro::Task<HelperInstaller::ElevationResult> HelperInstaller::elevate(QStringList arguments)
{
    const QString program = helperExecutable();
    const QStringList command = QStringList { program } + arguments;
    const auto result = co_await run(QString::fromLatin1("pkexec"), command, m_timing.elevatedCommandLimit);
    // The arguments end up in the log, so the key must stay out of them; they carry only the path
    // of its file.
    commonPrint().log(QStringLiteral("pkexec: %1 %2 exitCode:%3")
                          .arg(program, arguments.join(u' '))
                          .arg(result.finished ? result.exitCode : -1));
    if (!result.started)
        co_return ElevationResult();
    // Running out of time is not a failure: the elevated command goes on and may still succeed, so
    // callers keep polling for the helper.
    if (!result.finished) {
        commonPrint().log(QStringLiteral("registerService: 提权命令 60 秒内没有跑完"));
        co_return ElevationResult { Elevation::StillRunning, -1 };
    }
    // Checked before the general failure below, as these two codes come from pkexec; otherwise it
    // passes on the code of the program it ran.
    if (result.exitCode == kPkexecNotAuthorized || result.exitCode == kPkexecAuthFailed)
        co_return ElevationResult { Elevation::Refused, result.exitCode };
    if (result.exitCode != 0) {
        // The installer's own codes are known at once: no polling is worth
        // waiting for.
        commonPrint().log(QStringLiteral("registerService: %1 (exit code %2)")
                              .arg(installerFailureText(result.exitCode))
                              .arg(result.exitCode));
        co_return ElevationResult { Elevation::Failed, result.exitCode };
    }
    co_return ElevationResult { Elevation::Done, 0 };
}

QCoro::Task<bool> HelperInstaller::registerService(QString installKeyFile)
{
    // Cleared first, so a prompt refused in an earlier call cannot mark this one as declined.
    m_declined = false;
    const bool running = co_await m_client.pingHelper();
    if (running)
        co_return true;
    if (!QFileInfo(helperExecutable()).isFile()) {
        commonPrint().log(QStringLiteral("registerService: helper not found: ") + helperExecutable());
        co_return false;
    }
    QStringList install;
    install << QLatin1String(helper_protocol::kInstallMode) << QString::fromLatin1("--key-file") << installKeyFile
            << QString::fromLatin1("--port") << QString::number(m_client.port());
    const auto installed = co_await elevate(install);
    // Codes that a second try without the service manager cannot mend end
    // here; a refused prompt, or a service manager that did not start the
    // service (or is not there), lead to the direct start.
    if (installed.outcome == Elevation::Failed && installed.exitCode != 4)
        co_return false;
    // An installer that is still running is polled like one that finished, since the service may
    // come up meanwhile.
    if (installed.outcome == Elevation::Done || installed.outcome == Elevation::StillRunning) {
        const bool serviceRunning = co_await waitForServiceRunning();
        if (serviceRunning) {
            const bool ready = co_await waitForHelper(4000);
            if (ready)
                co_return true;
            commonPrint().log(QStringLiteral("registerService: service running but HTTP not ready"));
        }
    }
    if (installed.outcome != Elevation::Refused && installed.outcome != Elevation::NotStarted)
        commonPrint().log(QStringLiteral("registerService: service phase failed, trying fallback"));

    commonPrint().log(QStringLiteral("registerService: launching helper as elevated process"));
    QStringList launch = install;
    // Reuses the same key file and port and swaps only the mode, which must therefore stay the
    // first argument.
    launch[0] = QLatin1String(helper_protocol::kLaunchMode);
    const auto launched = co_await elevate(launch);
    // Only the second prompt decides. Refusing the first leads to this one, and accepting it
    // leaves the flag false.
    m_declined = launched.outcome == Elevation::Refused;
    if (launched.outcome != Elevation::Done && launched.outcome != Elevation::StillRunning)
        co_return false;
    const bool launchedReady = co_await waitForHelper(6000);
    if (launchedReady)
        co_return true;
    commonPrint().log(QStringLiteral("registerService: direct elevated process timed out"));
    co_return false;
}

QCoro::Task<AuthorizeCode> HelperInstaller::authorizeCore()
{
    const bool admin = co_await checkIsAdmin();
    if (admin)
        co_return AuthorizeCode::none;
    const QString key = generateHelperAuth();
    const QString installKey = installKeyFilePath();
    QString error;
    if (!writeKeyFile(installKey, key, &error)) {
        commonPrint().log(QStringLiteral("[windows helper] 写密钥文件失败: ") + error);
        co_return AuthorizeCode::error;
    }
    // Set before registerService() begins to ping: the client's own key file is written only after
    // the helper has answered, so until then the client holds the new key in its cache.
    m_client.setCachedHelperAuth(key);
    const bool ok = co_await registerService(installKey);
    // Written only after success, so a failed attempt leaves the previous key file as it was.
    if (ok && !writeKeyFile(m_client.helperAuthPath(), key, &error))
        commonPrint().log(QStringLiteral("[windows helper] 写密钥文件失败: ") + error);
    // Dropped on success and failure alike, and only after the write above.
    m_client.setCachedHelperAuth(std::nullopt);
    if (!ok) {
        QFile::remove(installKey);
        commonPrint().log(QStringLiteral("[windows helper] 授权后 helper 未就绪 ping=")
                          + m_client.lastHelperError().value_or(QString()));
        // A refused prompt is reported as the user's choice, everything else as an error.
        co_return m_declined ? AuthorizeCode::cancelled : AuthorizeCode::error;
    }
    co_return AuthorizeCode::success;
}

QCoro::Task<bool> HelperInstaller::uninstallHelper()
{
    const QStringList removal { QLatin1String(helper_protocol::kUninstallMode) };
    const auto removed = co_await elevate(removal);
    // Other outcomes, even a failed or unfinished command, go on to the pings: what counts is
    // whether the helper still answers.
    if (removed.outcome == Elevation::NotStarted || removed.outcome == Elevation::Refused)
        co_return false;
    for (int attempt = 0; attempt < m_timing.uninstallAttempts; ++attempt) {
        const bool stillRunning = co_await m_client.pingHelper();
        if (!stillRunning) {
            // The key file goes only once the helper is silent; if it keeps answering through all
            // attempts, its key stays in place.
            QFile::remove(m_client.helperAuthPath());
            co_return true;
        }
        co_await sleepFor(m_timing.uninstallPause);
    }
    commonPrint().log(QStringLiteral("[helper] 卸载命令已执行,但 helper 仍在响应"));
    co_return false;
}

} // namespace kestivo
