#pragma once

// The sockets that listen where a connection to 127.0.0.1:port lands, read
// from the kernel's socket tables (/proc/net/tcp and /proc/net/tcp6): bound
// to 127.0.0.1, to every IPv4 address, to the IPv6 wildcard or to the
// IPv4-mapped forms of those, which take IPv4 connections as well.

#include <QByteArray>
#include <QList>

#include <sys/types.h>

namespace kestivo {

struct LoopbackListener {
    uid_t uid = 0;
    /// The socket's inode, as /proc/<pid>/fd names it ("socket:[inode]").
    quint64 inode = 0;
};

/// IPv4 listeners first, then IPv6 ones, each in table order.
QList<LoopbackListener> loopbackListeners(quint16 port);
/// The same from the tables' text.
QList<LoopbackListener> loopbackListenersIn(const QByteArray& tcp4Table, const QByteArray& tcp6Table, quint16 port);

} // namespace kestivo
