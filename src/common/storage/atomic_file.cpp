#include "common/storage/atomic_file.h"

#include "common/async/completer.h"
#include "common/async/off_thread.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestivo {

namespace {

std::atomic<quint64> g_tempCounter { 0 };
std::atomic<void (*)()> g_beforeRename { nullptr };

[[noreturn]] void fail(const QString& what, int error)
{
    throw FileWriteError(
        QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error))).toStdString());
}

void writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(QStringLiteral("write"), errno);
        done += n;
    }
}

/// The file's key in the write queue, one however its path is spelt: the
/// directory is resolved on disk ("." and ".." steps, symbolic links), the
/// name is kept as given (a rename replaces a link of that name itself).
QString queueKey(const QString& path)
{
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path;
    const qsizetype slash = absolute.lastIndexOf(u'/');
    const QString name = absolute.mid(slash + 1);
    char* resolved = ::realpath(QFile::encodeName(absolute.left(slash + 1)).constData(), nullptr);
    if (!resolved || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        std::free(resolved);
        // no such directory: the write fails anyway, the spelling only needs cleaning
        return QDir::cleanPath(absolute);
    }
    const QString dir = QFile::decodeName(resolved);
    std::free(resolved);
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

void syncDirectory(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // the rename itself stands; only its durability is less sure
    ::fsync(fd);
    ::close(fd);
}

} // namespace

namespace {

/// A new owner-only temporary file beside `path` holding `bytes`, flushed to
/// disk; returns its name. Throws FileWriteError and then leaves none.
QByteArray writeTemporary(const QString& path, const QByteArray& bytes, mode_t mode)
{
    const QString tempPath = QStringLiteral("%1.%2.%3.tmp")
                                 .arg(path)
                                 .arg(QDateTime::currentMSecsSinceEpoch() * 1000)
                                 .arg(g_tempCounter.fetch_add(1));
    QByteArray temp = QFile::encodeName(tempPath);
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        fail(QStringLiteral("create temporary file"), errno);
    try {
        writeAll(fd, bytes);
        if (::fchmod(fd, mode) != 0) // the umask may have narrowed it; never widened
            fail(QStringLiteral("chmod"), errno);
        if (::fsync(fd) != 0)
            fail(QStringLiteral("fsync"), errno);
        if (::close(fd) != 0) {
            const int error = errno;
            ::unlink(temp.constData());
            fail(QStringLiteral("close"), error);
        }
    } catch (...) {
        ::close(fd);
        ::unlink(temp.constData());
        throw;
    }
    return temp;
}

} // namespace

void writeFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode)
{
    const QByteArray temp = writeTemporary(path, bytes, mode);
    if (const auto hook = g_beforeRename.load())
        hook();
    if (::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        fail(QStringLiteral("rename"), error);
    }
    syncDirectory(QFileInfo(path).absolutePath());
}

bool createFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode)
{
    const QByteArray temp = writeTemporary(path, bytes, mode);
    const QByteArray target = QFile::encodeName(path);
    // link() never replaces: of two creators, exactly one gets the name.
    const int linked = ::link(temp.constData(), target.constData());
    const int error = errno;
    struct stat info { };
    const bool danglingLink
        = linked != 0 && error == EEXIST && ::stat(target.constData(), &info) != 0 && errno == ENOENT;
    // Without hard links on this file system, or in place of a link that
    // points nowhere: an ordinary replacing write.
    const bool replace = danglingLink || (linked != 0 && (error == EPERM || error == EOPNOTSUPP));
    if (replace && (danglingLink || ::access(target.constData(), F_OK) != 0)
        && ::rename(temp.constData(), target.constData()) == 0) {
        syncDirectory(QFileInfo(path).absolutePath());
        return true;
    }
    ::unlink(temp.constData());
    if (linked == 0) {
        syncDirectory(QFileInfo(path).absolutePath());
        return true;
    }
    if (error == EEXIST || replace)
        return false;
    fail(QStringLiteral("link"), error);
}

int removeStaleTemporaryFiles(const QString& path)
{
    const QFileInfo target(path);
    // exactly the names writeFileAtomically gives: <name>.<microseconds>.<counter>.tmp
    const QRegularExpression ours(
        QStringLiteral("^%1\\.\\d+\\.\\d+\\.tmp$").arg(QRegularExpression::escape(target.fileName())));
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-60);
    int removed = 0;
    const QDir dir = target.absoluteDir();
    const auto entries = dir.entryInfoList({ target.fileName() + QStringLiteral(".*.tmp") },
                                           QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (!ours.match(entry.fileName()).hasMatch() || entry.lastModified().toUTC() > cutoff)
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

void setBeforeRenameHookForTests(void (*hook)())
{
    g_beforeRename.store(hook);
}

AtomicWriteQueue& AtomicWriteQueue::instance()
{
    static AtomicWriteQueue queue;
    return queue;
}

QCoro::Task<> AtomicWriteQueue::write(QString path, QByteArray bytes, mode_t mode)
{
    std::function<QCoro::Task<QByteArray>()> content
        = [bytes = std::move(bytes)]() -> QCoro::Task<QByteArray> { co_return QByteArray(bytes); };
    co_await write(std::move(path), std::move(content), mode);
}

QCoro::Task<> AtomicWriteQueue::write(QString path, std::function<QCoro::Task<QByteArray>()> content, mode_t mode)
{
    // Joined before the first suspension: the call order is the queue order.
    const QString key = queueKey(path);
    auto previous = m_queue.value(key);
    auto mine = Completer<bool>::create();
    m_queue.insert(key, mine);
    if (previous) {
        try {
            co_await previous->future();
        } catch (...) {
            // the earlier write's caller has its error; this write still runs
        }
    }
    std::exception_ptr error;
    try {
        const QByteArray bytes = co_await content();
        // named: a lambda temporary inside co_await can be destroyed twice by g++ 12
        auto job = [&path, &bytes, mode] { writeFileAtomically(path, bytes, mode); };
        co_await runOffThread(job);
    } catch (...) {
        error = std::current_exception();
    }
    if (m_queue.value(key) == mine)
        m_queue.remove(key);
    if (error) {
        mine->completeError(error);
        std::rethrow_exception(error);
    }
    mine->complete(true);
}

} // namespace kestivo
