#pragma once

#include "core_log.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

namespace kestivo::zuvicore {

class ConnectionTracker;

/// The sources of the controller's streams: every second a traffic rate,
/// the memory in use and the connection list; log entries as they come.
class StreamHub : public QObject {
    Q_OBJECT
public:
    explicit StreamHub(ConnectionTracker& tracker, QObject* parent = nullptr);

    static qint64 memoryInUse();
    QByteArray latestTraffic() const { return latestTraffic_; }

signals:
    void traffic(const QByteArray& json);
    void memory(const QByteArray& json);
    void connections(const QByteArray& json);
    void log(kestivo::zuvicore::LogLevel level, const QByteArray& json);

private:
    void tick();

    ConnectionTracker& tracker_;
    QTimer timer_;
    qint64 lastUpload_ = 0;
    qint64 lastDownload_ = 0;
    QByteArray latestTraffic_ = R"({"up":0,"down":0})";
};

} // namespace kestivo::zuvicore
