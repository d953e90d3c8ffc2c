#pragma once

// One copy of the application per home directory: an exclusive, non-blocking
// flock on the lock file, held through a descriptor that stays open until
// the process ends.

#include <QCoro/QCoroTask>
#include <QString>

namespace kestivo {

class SingleInstanceLock {
public:
    /// lockFilePath: empty means the application's lock file.
    explicit SingleInstanceLock(QString lockFilePath = {});
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    /// true when this process holds the lock (at once when it already does).
    QCoro::Task<bool> acquire();
    bool isHeld() const { return m_fd >= 0; }
    /// Lets go, so that a new copy (an updated one) can take it.
    void release();

private:
    QString m_path;
    int m_fd = -1;
};

/// The process-wide lock, created on first use.
SingleInstanceLock& singleInstanceLock();

} // namespace kestivo
