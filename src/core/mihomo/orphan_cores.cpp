#include "core/mihomo/orphan_cores.h"

#include "common/async/flow_await.h"
#include "common/log/ignored_failure.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace kestivo {

namespace {

bool isAlive(qint64 pid)
{
    // A zombie has no executable link any more and counts as gone.
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).isSymLink() && ::kill(pid_t(pid), 0) == 0;
}

// Far more than the command line the client gives a core; a longer one is
// read only this far.
constexpr qint64 kMaxCommandLine = 64 * 1024;

QString directoryKey(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// A core's home is the directory it was handed as "-d", as the client hands
// every core its home; one started without belongs where it works.
bool belongsToHome(qint64 pid, const QString& home)
{
    const QString cwd = QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid));
    if (cwd.isEmpty())
        return false;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> arguments = cmdline.read(kMaxCommandLine).split('\0');
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "-d")
            return directoryKey(QDir(cwd).absoluteFilePath(QFile::decodeName(arguments[i + 1]))) == home;
    }
    return cwd == home;
}

} // namespace

QList<qint64> findCoreProcesses(const QString& corePath, const QString& homeDir)
{
    QList<qint64> ids;
    const QString home = directoryKey(homeDir);
    // A core whose file was replaced or removed since it started shows its
    // path with " (deleted)": it came from this client's core file all the same.
    const QFileInfo core(corePath);
    QString target = core.canonicalFilePath();
    if (target.isEmpty()) {
        const QString directory = core.absoluteDir().canonicalPath();
        if (directory.isEmpty())
            return ids;
        target = directory + QLatin1Char('/') + core.fileName();
    }
    const QString replaced = target + QStringLiteral(" (deleted)");
    const uid_t self = ::geteuid();
    const qint64 ownPid = QCoreApplication::applicationPid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == ownPid)
            continue;
        struct stat info { };
        if (::stat(QStringLiteral("/proc/%1").arg(pid).toLocal8Bit().constData(), &info) != 0 || info.st_uid != self)
            continue;
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if ((exe == target || exe == replaced) && belongsToHome(pid, home))
            ids.append(pid);
    }
    return ids;
}

QCoro::Task<int> killOrphanCores(QString corePath, QString homeDir, std::chrono::milliseconds grace)
{
    try {
        const QList<qint64> ids = findCoreProcesses(corePath, homeDir);
        for (const qint64 pid : ids)
            ::kill(pid_t(pid), SIGTERM);
        QElapsedTimer waited;
        waited.start();
        const auto anyAlive = [&] { return std::any_of(ids.begin(), ids.end(), isAlive); };
        while (anyAlive() && waited.elapsed() < grace.count())
            co_await sleepFor(std::chrono::milliseconds(100));
        for (const qint64 pid : ids) {
            if (isAlive(pid))
                ::kill(pid_t(pid), SIGKILL);
        }
        co_return int(ids.size());
    } catch (...) {
        logIgnoredFailure(u"core");
    }
    co_return 0;
}

} // namespace kestivo
