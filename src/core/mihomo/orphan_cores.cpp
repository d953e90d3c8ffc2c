#include "core/mihomo/orphan_cores.h"

#include "common/async/flow_await.h"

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

} // namespace

QList<qint64> findCoreProcesses(const QString& corePath)
{
    QList<qint64> ids;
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
        if (exe == target || exe == replaced)
            ids.append(pid);
    }
    return ids;
}

QCoro::Task<int> killOrphanCores(QString corePath, std::chrono::milliseconds grace)
{
    try {
        const QList<qint64> ids = findCoreProcesses(corePath);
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
    } catch (...) { }
    co_return 0;
}

} // namespace kestivo
