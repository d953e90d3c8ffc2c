#include "core/mihomo/listener_owner.h"

#include <QFile>

#include <dirent.h>
#include <unistd.h>

namespace kestivo {

namespace {

constexpr const char* kListenState = "0A";

// Addresses, as the tables print them, of listeners that take connections
// to 127.0.0.1.
bool reachesLoopback(const QByteArray& address)
{
    static const QByteArray v4[] = { "0100007F", "00000000" };
    static const QByteArray v6[] = {
        "00000000000000000000000000000000",
        "0000000000000000FFFF00000100007F",
        "0000000000000000FFFF000000000000",
    };
    for (const QByteArray& candidate : v4) {
        if (address == candidate)
            return true;
    }
    for (const QByteArray& candidate : v6) {
        if (address == candidate)
            return true;
    }
    return false;
}

void collect(const QByteArray& table, quint16 port, QList<quint64>& inodes)
{
    const QList<QByteArray> lines = table.split('\n');
    // The first line names the columns.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // sl, local address, remote address, state, queues, timer,
        // retransmits, uid, timeout, inode.
        if (fields.size() < 10 || fields[3] != kListenState)
            continue;
        const qsizetype colon = fields[1].indexOf(':');
        if (colon < 0)
            continue;
        bool portOk = false;
        const uint localPort = fields[1].mid(colon + 1).toUInt(&portOk, 16);
        if (!portOk || localPort != port || !reachesLoopback(fields[1].left(colon).toUpper()))
            continue;
        bool inodeOk = false;
        const quint64 inode = fields[9].toULongLong(&inodeOk);
        if (inodeOk)
            inodes.append(inode);
    }
}

QByteArray readAllOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QList<quint64> loopbackListenerInodes(const QByteArray& tcp4Table, const QByteArray& tcp6Table, quint16 port)
{
    QList<quint64> inodes;
    collect(tcp4Table, port, inodes);
    collect(tcp6Table, port, inodes);
    return inodes;
}

QSet<quint64> socketInodesOf(qint64 pid)
{
    QSet<quint64> inodes;
    const QByteArray directory = QByteArray("/proc/") + QByteArray::number(pid) + "/fd";
    DIR* entries = ::opendir(directory.constData());
    if (!entries)
        return inodes;
    while (const dirent* entry = ::readdir(entries)) {
        const QByteArray link = directory + '/' + entry->d_name;
        char target[64];
        const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
        if (length <= 0)
            continue;
        const QByteArray text(target, length);
        if (!text.startsWith("socket:[") || !text.endsWith(']'))
            continue;
        bool ok = false;
        const quint64 inode = text.mid(8, text.size() - 9).toULongLong(&ok);
        if (ok)
            inodes.insert(inode);
    }
    ::closedir(entries);
    return inodes;
}

ListenerOwner loopbackListenerOwner(quint16 port, qint64 pid)
{
    const QList<quint64> listeners = loopbackListenerInodes(readAllOf(QStringLiteral("/proc/net/tcp")),
                                                            readAllOf(QStringLiteral("/proc/net/tcp6")), port);
    if (listeners.isEmpty())
        return ListenerOwner::none;
    const QSet<quint64> own = socketInodesOf(pid);
    for (const quint64 inode : listeners) {
        if (!own.contains(inode))
            return ListenerOwner::foreign;
    }
    return ListenerOwner::process;
}

} // namespace kestivo
