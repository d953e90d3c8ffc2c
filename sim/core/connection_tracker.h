#pragma once

#include "json_text.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace kestivo::zuvicore {

/// What the core reports of one live connection.
struct ConnectionInfo {
    QString id;
    QString inboundType;
    QString sourceIP;
    QString sourcePort;
    QString host;
    QString destinationIP;
    QString destinationPort;
    QStringList chains; // from the outbound that carries it to the rule's target
    QString rule;
    QString rulePayload;
    QDateTime start;
    qint64 upload = 0;
    qint64 download = 0;

    Json toJson() const;
};

/// A connection the tracker can list and close.
class TrackedConnection {
public:
    virtual ~TrackedConnection() = default;
    virtual const ConnectionInfo& connectionInfo() const = 0;
    virtual void closeConnection() = 0;
};

/// Live connections and the byte totals of all connections since start.
class ConnectionTracker : public QObject {
    Q_OBJECT
public:
    void add(TrackedConnection* connection);
    void remove(TrackedConnection* connection);
    void countUpload(qint64 bytes) { uploadTotal_ += bytes; }
    void countDownload(qint64 bytes) { downloadTotal_ += bytes; }

    qint64 uploadTotal() const { return uploadTotal_; }
    qint64 downloadTotal() const { return downloadTotal_; }
    int count() const { return static_cast<int>(connections_.size()); }

    /// The reply of GET /connections.
    Json snapshot(qint64 memory) const;
    /// An empty list is reported as null, as the upstream core does.
    void setNullWhenEmpty(bool on) { nullWhenEmpty_ = on; }
    void closeAll();
    /// False when no connection has that id.
    bool close(const QString& id);

private:
    QList<TrackedConnection*> connections_;
    qint64 uploadTotal_ = 0;
    qint64 downloadTotal_ = 0;
    bool nullWhenEmpty_ = false;
};

} // namespace kestivo::zuvicore
