#include "common/loopback_listeners.h"

#include <QFile>

namespace kestivo {

namespace {

constexpr const char* kListenState = "0A";

// Local addresses, as the tables print them, that take connections to
// 127.0.0.1.
bool reachesLoopback(const QByteArray& address)
{
    static const QByteArray addresses[] = {
        "0100007F",
        "00000000",
        "00000000000000000000000000000000",
        "0000000000000000FFFF00000100007F",
        "0000000000000000FFFF000000000000",
    };
    for (const QByteArray& candidate : addresses) {
        if (address == candidate)
            return true;
    }
    return false;
}

// "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt
// uid timeout inode ..." with addresses and ports in hex, state 0A for LISTEN.
void collect(const QByteArray& table, quint16 port, QList<LoopbackListener>& listeners)
{
    const QList<QByteArray> lines = table.split('\n');
    // The first line names the columns.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Columns are padded with runs of spaces; simplified() collapses them so that the field
        // indexes hold. The empty piece after the final newline fails the size check below.
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 10 || fields[3] != kListenState)
            continue;
        const qsizetype colon = fields[1].indexOf(':');
        if (colon < 0)
            continue;
        bool portOk = false;
        // The port is hexadecimal, unlike the uid and inode further on: "0100007F:1F90" is port
        // 8080.
        const uint localPort = fields[1].mid(colon + 1).toUInt(&portOk, 16);
        if (!portOk || localPort != port || !reachesLoopback(fields[1].left(colon).toUpper()))
            continue;
        bool uidOk = false;
        bool inodeOk = false;
        const uint uid = fields[7].toUInt(&uidOk);
        const quint64 inode = fields[9].toULongLong(&inodeOk);
        if (uidOk && inodeOk)
            listeners.append({ uid_t(uid), inode });
    }
}

QByteArray readAllOf(const char* path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QList<LoopbackListener> loopbackListenersIn(const QByteArray& tcp4Table, const QByteArray& tcp6Table, quint16 port)
{
    QList<LoopbackListener> listeners;
    collect(tcp4Table, port, listeners);
    collect(tcp6Table, port, listeners);
    return listeners;
}

QList<LoopbackListener> loopbackListeners(quint16 port)
{
    return loopbackListenersIn(readAllOf("/proc/net/tcp"), readAllOf("/proc/net/tcp6"), port);
}

} // namespace kestivo
