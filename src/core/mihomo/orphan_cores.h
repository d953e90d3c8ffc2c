#pragma once

// Core processes left over from earlier runs of the client: found through
// /proc by their exact executable path and this user's uid (never by name,
// so cores of other installations survive) and by their home, so that the
// core of another client with another home, started from the same file,
// survives too. Ended with SIGTERM, a grace period, then SIGKILL. No shell
// and no command text are involved.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>

namespace kestivo {

/// Ids of this user's processes whose executable is exactly corePath and
/// whose home is homeDir: the directory they were handed as "-d", or where
/// they work when they were handed none.
QList<qint64> findCoreProcesses(const QString& corePath, const QString& homeDir);

/// Ends them; the number of processes found. Never fails.
QCoro::Task<int> killOrphanCores(QString corePath, QString homeDir,
                                 std::chrono::milliseconds grace = std::chrono::seconds(2));

} // namespace kestivo
