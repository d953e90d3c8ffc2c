#pragma once

// Process queries from /proc: which executable a process runs, which
// processes listen on a TCP port, and which systemd unit a process belongs
// to; and ending a process that is not our child.

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <sys/types.h>

namespace kestivo::helper {

struct ProcessEntry {
    pid_t pid = 0;
    QString executable; ///< the target of /proc/<pid>/exe
};

/// Every process whose executable can be read (root reads them all).
QList<ProcessEntry> runningProcesses();
/// The processes that hold a listening TCP socket on port (IPv4 or IPv6).
QList<pid_t> listeningProcesses(quint16 port);
/// The TUN devices a process holds open (from /proc/<pid>/fdinfo).
QStringList tunDevicesOf(pid_t pid);
/// The systemd unit ("name.service") of a process, or empty.
QString systemdUnitOf(pid_t pid);
/// The processes of candidates whose executable equals target, except the
/// excluded ids; all are collected before any is touched.
QList<pid_t> findOrphanCores(const QList<ProcessEntry>& candidates, const QList<pid_t>& excluded,
                             const QString& target);

/// Asks a process to end (SIGTERM), and kills it (SIGKILL) when it is still
/// there after grace. Returns false when it could not be signalled.
bool endProcess(pid_t pid, std::chrono::milliseconds grace);

} // namespace kestivo::helper
