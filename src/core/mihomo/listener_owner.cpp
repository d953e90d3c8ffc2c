/*
 * Tells whose sockets listen on a loopback port by looking up each listener's inode among those
 * read from the process's /proc descriptor links.
 */
#include "core/mihomo/listener_owner.h"

#include "common/loopback_listeners.h"

#include <QByteArray>

#include <dirent.h>
#include <unistd.h>

namespace kestivo {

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
        // The entries "." and ".." are directories, not links, so readlink fails on them and they
        // drop out here.
        if (length <= 0)
            continue;
        const QByteArray text(target, length);
        if (!text.startsWith("socket:[") || !text.endsWith(']'))
            continue;
        bool ok = false;
        // For "socket:[4021]", 13 characters long, this takes 4 from position 8: "4021".
        const quint64 inode = text.mid(8, text.size() - 9).toULongLong(&ok);
        if (ok)
            inodes.insert(inode);
    }
    ::closedir(entries);
    return inodes;
}

ListenerOwner portListenerOwner(quint16 port, qint64 pid)
{
    const QList<LoopbackListener> listeners = loopbackListeners(port);
    if (listeners.isEmpty())
        return ListenerOwner::none;
    const QSet<quint64> own = socketInodesOf(pid);
    for (const LoopbackListener& listener : listeners) {
        // An unreadable descriptor directory leaves the set empty, so every listener then counts
        // as foreign.
        if (!own.contains(listener.inode))
            return ListenerOwner::foreign;
    }
    return ListenerOwner::process;
}

} // namespace kestivo
