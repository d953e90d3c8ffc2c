/*
 * Answers questions about other processes from the text files and links under /proc, and signals a
 * process by its id. Numeric directory names give the process ids, and each query then follows
 * links or parses files below them. Nothing is cached, so every call sees a fresh but already
 * ageing picture: a process that ends midway yields empty strings, not an error.
 */
#include "service/process_table.h"

#include "service/helper_settings.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QThread>

#include <cerrno>
#include <climits>
#include <csignal>
#include <unistd.h>

namespace kestivo::helper {

namespace {

QList<pid_t> processIds()
{
    QList<pid_t> ids;
    const auto names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        if (ok && pid > 0)
            ids.append(pid_t(pid));
    }
    return ids;
}

// Empty on failure, as when the process has ended or is a kernel thread. readlink adds no
// terminating NUL, so its length alone bounds the text.
QString linkTarget(const QString& path)
{
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, PATH_MAX);
    return length < 0 ? QString() : QFile::decodeName(QByteArray(buffer, length));
}

QSet<QString> listeningInodes(const QString& table, quint16 port)
{
    QSet<QString> inodes;
    const auto text = readUtf8File(table, 16 * 1024 * 1024);
    if (!text)
        return inodes;
    // The table writes ports as four uppercase hex digits: 80 becomes "0050" and 8080 "1F90".
    const QString wanted = QStringLiteral("%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    const QStringList lines = text->split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines[i].simplified().split(QLatin1Char(' '));
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        if (fields.size() < 10 || fields[3] != QStringLiteral("0A"))
            continue;
        if (fields[1].section(QLatin1Char(':'), -1) == wanted)
            inodes.insert(fields[9]);
    }
    return inodes;
}

// Only ESRCH means gone; a refusal for lack of permission still proves that the process exists.
bool processGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

QList<ProcessEntry> runningProcesses()
{
    QList<ProcessEntry> entries;
    for (pid_t pid : processIds()) {
        const QString exe = linkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (!exe.isEmpty())
            entries.append({ pid, exe });
    }
    return entries;
}

QList<pid_t> listeningProcesses(quint16 port)
{
    QSet<QString> inodes = listeningInodes(QStringLiteral("/proc/net/tcp"), port);
    inodes.unite(listeningInodes(QStringLiteral("/proc/net/tcp6"), port));
    // Inode 0 belongs to no open descriptor; dropping it can also spare the walk over all
    // processes.
    inodes.remove(QStringLiteral("0"));
    QList<pid_t> owners;
    if (inodes.isEmpty())
        return owners;
    for (pid_t pid : processIds()) {
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        const auto fds = QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : fds) {
            const QString target = linkTarget(fdDir + QLatin1Char('/') + fd);
            // For "socket:[12345]", 14 characters long, mid(8, 5) leaves "12345". The break lists
            // a process once however many matching sockets it holds.
            if (target.startsWith(QStringLiteral("socket:[")) && inodes.contains(target.mid(8, target.size() - 9))) {
                owners.append(pid);
                break;
            }
        }
    }
    return owners;
}

QStringList tunDevicesOf(pid_t pid)
{
    QStringList devices;
    const QString base = QStringLiteral("/proc/%1/").arg(pid);
    const auto fds = QDir(base + QStringLiteral("fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& fd : fds) {
        if (linkTarget(base + QStringLiteral("fd/") + fd) != QStringLiteral("/dev/net/tun"))
            continue;
        const auto info = readUtf8File(base + QStringLiteral("fdinfo/") + fd, 64 * 1024);
        for (const QString& line : info.value_or(QString()).split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("iff:")))
                devices.append(line.mid(4).trimmed());
        }
    }
    return devices;
}

QString systemdUnitOf(pid_t pid)
{
    const auto text = readUtf8File(QStringLiteral("/proc/%1/cgroup").arg(pid), 64 * 1024);
    if (!text)
        return {};
    for (const QString& line : text->split(QLatin1Char('\n'))) {
        for (const QString& part : line.section(QLatin1Char(':'), 2).split(QLatin1Char('/'))) {
            if (part.endsWith(QStringLiteral(".service")))
                return part;
        }
    }
    return {};
}

QList<pid_t> findOrphanCores(const QList<ProcessEntry>& candidates, const QList<pid_t>& excluded, const QString& target)
{
    QList<pid_t> orphans;
    // An entry without a path would equal an empty target, so that case selects nothing.
    if (target.isEmpty())
        return orphans;
    for (const auto& entry : candidates) {
        if (entry.pid != 0 && entry.executable == target && !excluded.contains(entry.pid))
            orphans.append(entry.pid);
    }
    return orphans;
}

// Blocks the calling thread for up to about grace. The pid must be positive, since kill takes 0 or
// a negative number as a process group. False also covers a process that had already ended before
// SIGTERM.
bool endProcess(pid_t pid, std::chrono::milliseconds grace)
{
    if (::kill(pid, SIGTERM) != 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
        if (processGone(pid))
            return true;
        QThread::msleep(20);
    }
    if (!processGone(pid))
        ::kill(pid, SIGKILL);
    // Does not wait for the exit after SIGKILL, so the process may still be there briefly.
    return true;
}

} // namespace kestivo::helper
