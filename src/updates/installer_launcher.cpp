/*
 * Recognises a package by its leading bytes and carries out the matching way to start it. launch
 * asks kindOf, then either awaits installDebian, which folds the process signals and a time limit
 * into one exit code, or calls replaceAppImage, which tries to swap the running file and passes
 * the chosen program to startAfterExit. An unknown kind is logged and refused. Each path ends in
 * an Outcome that names its launcher.
 */
#include "updates/installer_launcher.h"

#include "common/async/completer.h"
#include "common/log/common_print.h"
#include "updates/update_download_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestivo {

namespace {

const QString kPkexec = QStringLiteral("pkexec");
const QString kExec = QStringLiteral("exec");

// lstat does not follow a link, so a folder whose last component is a symbolic link is refused
// even when it points to a folder of the user.
bool folderIsUsers(const QString& folder)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

/// Copies the checked package next to the target under a fresh name (0700,
/// created exclusively) and renames it over the target.
bool replaceFile(const QString& source, const QString& target)
{
    auto from = UpdateDownloadFolder::openForReading(source);
    if (!from)
        return false;
    // The copy goes into the target's own folder because rename cannot cross file systems: /a/App
    // gets the copy /a/.App.update.
    const QString temporary = QFileInfo(target).absolutePath() + QStringLiteral("/.") + QFileInfo(target).fileName()
        + QStringLiteral(".update");
    QString refusal;
    auto to = UpdateDownloadFolder::createExclusive(temporary, &refusal);
    if (!to)
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = from->read(block.data(), block.size());
        // A short write counts as a failure like a read error; the partial copy is removed and the
        // target has not been touched yet.
        if (read < 0 || (read > 0 && to->write(block.constData(), read) != read)) {
            to.reset();
            QFile::remove(temporary);
            return false;
        }
        if (read == 0)
            break;
    }
    to->flush();
    ::fsync(to->handle());
    ::fchmod(to->handle(), 0700);
    to->close();
    // rename swaps the name in one step, and a process still running the old AppImage keeps its
    // open file.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

} // namespace

InstallerLauncher::InstallerLauncher(Deps deps)
    : m_deps(std::move(deps))
{ }

PackageKind InstallerLauncher::kindOf(const QString& path)
{
    auto file = UpdateDownloadFolder::openForReading(path);
    if (!file)
        return PackageKind::unknown;
    // 24 bytes cover both marks: the Debian one takes 21, the AppImage one ends at byte 10. A
    // shorter file matches neither and is unknown.
    const QByteArray head = file->read(24);
    if (head.startsWith("!<arch>\ndebian-binary"))
        return PackageKind::debian;
    // An ELF executable with the AppImage mark (type 1 or 2) at byte 8.
    if (head.startsWith("\x7f"
                        "ELF")
        && head.size() >= 11 && head.mid(8, 2) == "AI" && (head.at(10) == 1 || head.at(10) == 2))
        return PackageKind::appImage;
    return PackageKind::unknown;
}

QStringList InstallerLauncher::debianInstallArguments(const QString& path)
{
    // -y is needed because standard input is the null device and nobody could answer a prompt;
    // --no-remove makes apt-get stop rather than remove installed packages.
    return { QStringLiteral("/usr/bin/apt-get"), QStringLiteral("install"), QStringLiteral("-y"),
             QStringLiteral("--no-remove"), path };
}

QCoro::Task<InstallerLauncher::Outcome> InstallerLauncher::launch(QString path) const
{
    switch (kindOf(path)) {
    case PackageKind::debian:
        co_return co_await installDebian(path);
    case PackageKind::appImage:
        co_return replaceAppImage(path);
    case PackageKind::unknown:
        break;
    }
    commonPrint().log(QStringLiteral("[update] 安装包类型无法识别,不启动: ") + path);
    co_return Outcome { false, kExec };
}

QCoro::Task<InstallerLauncher::Outcome> InstallerLauncher::installDebian(QString path) const
{
    const QString program = QStandardPaths::findExecutable(kPkexec);
    if (program.isEmpty()) {
        commonPrint().log(QStringLiteral("[update] 找不到 pkexec"));
        co_return Outcome { false, kPkexec };
    }
    auto done = Completer<int>::create();
    auto* process = new QProcess();
    process->setProgram(program);
    process->setArguments(debianInstallArguments(path));
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, [done, process](int code, QProcess::ExitStatus status) {
        // A crash counts as -1, so an exit code of 0 after a normal exit is what reports success.
        done->complete(status == QProcess::NormalExit ? code : -1);
        process->deleteLater();
    });
    // A process that fails to start never emits finished, so this handler has to end the wait and
    // delete the process itself. Other errors are left to finished or the time limit.
    QObject::connect(process, &QProcess::errorOccurred, process, [done, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            done->complete(-1);
            process->deleteLater();
        }
    });
    // The process is the timer's context, so deleting it also cancels the limit. When the limit is
    // reached the wait ends with -1, and deletion stays with the finished handler.
    QTimer::singleShot(m_deps.installLimitMs, process, [done, process] {
        process->kill();
        done->complete(-1);
    });
    process->start();
    const int code = co_await done->future();
    commonPrint().log(QStringLiteral("[update] pkexec apt-get install 结束: code=%1").arg(code));
    co_return Outcome { code == 0, kPkexec };
}

InstallerLauncher::Outcome InstallerLauncher::replaceAppImage(const QString& path) const
{
    ::chmod(QFile::encodeName(path).constData(), 0700);
    const QString running
        = m_deps.runningAppImage.isEmpty() ? qEnvironmentVariable("APPIMAGE") : m_deps.runningAppImage;
    QString program = path;
    // The tests run from left to right, so the copy is attempted only for an absolute path in a
    // folder the user owns and can write. If a test or the copy fails, the downloaded file itself
    // is started.
    if (!running.isEmpty() && QFileInfo(running).isAbsolute() && folderIsUsers(QFileInfo(running).absolutePath())
        && replaceFile(path, running))
        program = running;
    commonPrint().log(QStringLiteral("[update] 退出后启动新版本: ") + program);
    m_deps.startAfterExit(program);
    // Here started means that the program was handed over to be started after the exit, not that
    // it is running.
    return { true, kExec };
}

} // namespace kestivo
