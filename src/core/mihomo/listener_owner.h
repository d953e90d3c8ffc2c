#pragma once

// Who holds a loopback TCP port: the controller port is only picked, never
// reserved, so another local program can take it before the core binds it.
// The kernel's socket tables (/proc/net/tcp, /proc/net/tcp6) name the
// listening sockets by inode, and /proc/<pid>/fd names the sockets a process
// holds; a listener is the core's only when its inode is among the core's.

#include <QByteArray>
#include <QList>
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
ListenerOwner loopbackListenerOwner(quint16 port, qint64 pid);

/// The inodes of the listening sockets in the kernel's TCP tables (IPv4 and
/// IPv6 text) that a connection to 127.0.0.1:port would reach: bound to
/// 127.0.0.1, to any address, or to their IPv4-mapped IPv6 forms.
QList<quint64> loopbackListenerInodes(const QByteArray& tcp4Table, const QByteArray& tcp6Table, quint16 port);

/// The inodes of the sockets among the open files of pid (empty when they
/// cannot be read).
QSet<quint64> socketInodesOf(qint64 pid);

} // namespace kestivo
