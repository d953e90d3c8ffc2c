/*
 * Uses flock on an open descriptor as the sign that this copy is the running one. The lock lasts
 * as long as the descriptor, so closing it is the whole release and the kernel does the same when
 * the process dies; a leftover file blocks nobody.
 */
#include "desktop/single_instance_lock.h"

#include "common/storage/app_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kestivo {

SingleInstanceLock::SingleInstanceLock(QString lockFilePath)
    : m_path(std::move(lockFilePath))
{ }

SingleInstanceLock::~SingleInstanceLock()
{
    // The process-wide lock is never destroyed; a test's own lock lets go here.
    if (m_fd >= 0)
        ::close(m_fd);
}

QCoro::Task<bool> SingleInstanceLock::acquire()
{
    if (m_fd >= 0)
        co_return true;
    const QString path = m_path.isEmpty() ? appPath().lockFilePath() : m_path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray native = QFile::encodeName(path);
    // O_CLOEXEC keeps started programs from inheriting the descriptor and with it the lock.
    // O_NOFOLLOW makes the open fail when the file itself is a symbolic link.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        co_return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        co_return false;
    }
    m_fd = fd;
    co_return true;
}

void SingleInstanceLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Marks the lock as not held, so the destructor does not close the number again and acquire
    // can try anew.
    m_fd = -1;
}

SingleInstanceLock& singleInstanceLock()
{
    static SingleInstanceLock* instance = new SingleInstanceLock(); // lives to the end of the process
    return *instance;
}

} // namespace kestivo
