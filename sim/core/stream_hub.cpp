/*
 * Turns the tracker's totals and the core's log into JSON signals. A timer drives the traffic,
 * memory and connection signals, while log entries go out as they are logged.
 */
#include "stream_hub.h"

#include "connection_tracker.h"
#include "json_text.h"

#include <QFile>

#include <unistd.h>

namespace kestivo::zuvicore {

StreamHub::StreamHub(ConnectionTracker& tracker, QObject* parent)
    : QObject(parent)
    , tracker_(tracker)
{
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &StreamHub::tick);
    timer_.start();
    connect(&CoreLog::instance(), &CoreLog::logged, this, [this](LogLevel level, const QString& message) {
        emit log(level, dump(Json { { "type", toStd(logLevelName(level)) }, { "payload", toStd(message) } }));
    });
}

qint64 StreamHub::memoryInUse()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm counts resident pages, so it is multiplied by the page size to get
    // bytes.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

void StreamHub::tick()
{
    // The timer runs once a second, so the growth since the last tick serves as the rate: 5000
    // followed by 8000 gives 3000.
    const qint64 up = tracker_.uploadTotal() - lastUpload_;
    const qint64 down = tracker_.downloadTotal() - lastDownload_;
    lastUpload_ = tracker_.uploadTotal();
    lastDownload_ = tracker_.downloadTotal();
    latestTraffic_ = dump(Json { { "up", up }, { "down", down } });
    emit traffic(latestTraffic_);
    emit memory(dump(Json { { "inuse", memoryInUse() }, { "oslimit", 0 } }));
    emit connections(dump(tracker_.snapshot(memoryInUse())));
}

} // namespace kestivo::zuvicore
