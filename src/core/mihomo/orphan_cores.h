#pragma once

// Core processes left over from earlier runs of the client: found through
// /proc by their exact executable path and this user's uid (never by name,
// so cores of other installations survive), ended with SIGTERM, a grace
// period, then SIGKILL. No shell and no command text are involved.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>

namespace kestivo {

/// Ids of this user's processes whose executable is exactly corePath.
QList<qint64> findCoreProcesses(const QString& corePath);

/// Ends them; the number of processes found. Never fails.
QCoro::Task<int> killOrphanCores(QString corePath, std::chrono::milliseconds grace = std::chrono::seconds(2));

} // namespace kestivo
