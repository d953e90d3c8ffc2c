#pragma once

// Who holds a loopback TCP port: the controller port is only picked, never
// reserved, so another local program can take it before the core binds it.
// The kernel's socket tables name the listening sockets by inode, and
// /proc/<pid>/fd names the sockets a process holds; a listener is the core's
// only when its inode is among the core's.

#include <QSet>

namespace kestivo {

enum class ListenerOwner {
    /// Nothing listens where a connection to 127.0.0.1:port would land.
    none,
    /// Every such listener is a socket of the given process.
    process,
    /// At least one of them belongs to someone else.
    foreign,
};

/// The owner of the listeners that would take a connection to 127.0.0.1:port.
ListenerOwner portListenerOwner(quint16 port, qint64 pid);

/// The inodes of the sockets among the open files of pid (empty when they
/// cannot be read).
QSet<quint64> socketInodesOf(qint64 pid);

} // namespace kestivo
