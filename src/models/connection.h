#pragma once

// Live connections as the core's connection list reports them.

#include "common/date_time.h"
#include "common/record.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kestivo {

struct Metadata {
    qint64 uid = 0;
    QString network;
    QString sourceIP;
    QString sourcePort;
    QString destinationIP;
    QString destinationPort;
    QString host;
    QString process;
    QString remoteDestination;
    KESTIVO_RECORD(Metadata, KESTIVO_REQUIRED(uid), KESTIVO_REQUIRED(network), KESTIVO_REQUIRED(sourceIP),
                   KESTIVO_REQUIRED(sourcePort), KESTIVO_REQUIRED(destinationIP), KESTIVO_REQUIRED(destinationPort),
                   KESTIVO_REQUIRED(host), KESTIVO_REQUIRED(process), KESTIVO_REQUIRED(remoteDestination))
};

struct Connection {
    QString id;
    /// Bytes.
    std::optional<qint64> upload;
    std::optional<qint64> download;
    DateTime start;
    Metadata metadata;
    /// The proxy chain, as the core lists it.
    QStringList chains;
    KESTIVO_RECORD(Connection, KESTIVO_REQUIRED(id), KESTIVO_FIELD(upload), KESTIVO_FIELD(download),
                   KESTIVO_REQUIRED(start), KESTIVO_REQUIRED(metadata), KESTIVO_REQUIRED(chains))

    /// "tcp://host/destination-ip:443", leaving out an empty host or address;
    /// the connections page filters on it.
    QString desc() const;
};

} // namespace kestivo
