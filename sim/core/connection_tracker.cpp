/*
 * Keeps the live connections in a list of plain pointers and reports or closes them on request.
 * Nothing here deletes a connection, so each one has to be taken out with remove() before it is
 * destroyed. A snapshot asks each listed connection for its current details, while the byte totals
 * are counted separately and so outlast the connections.
 */
#include "connection_tracker.h"

namespace kestivo::zuvicore {

Json ConnectionInfo::toJson() const
{
    Json chainList = Json::array();
    for (const QString& link : chains)
        chainList.push_back(toStd(link));
    return Json {
        { "id", toStd(id) },
        { "metadata",
          { { "network", "tcp" },
            { "type", toStd(inboundType) },
            { "sourceIP", toStd(sourceIP) },
            { "destinationIP", toStd(destinationIP) },
            { "sourcePort", toStd(sourcePort) },
            { "destinationPort", toStd(destinationPort) },
            { "host", toStd(host) },
            { "dnsMode", "normal" },
            { "uid", 0 },
            { "process", "" },
            { "processPath", "" },
            { "specialProxy", "" },
            { "specialRules", "" },
            { "remoteDestination", toStd(destinationIP) } } },
        { "upload", upload },
        { "download", download },
        { "start", toStd(start.toUTC().toString(Qt::ISODateWithMs)) },
        { "chains", chainList },
        { "rule", toStd(rule) },
        { "rulePayload", toStd(rulePayload) },
    };
}

void ConnectionTracker::add(TrackedConnection* connection)
{
    // A second add of the same pointer is ignored, so count() and the snapshot never show a
    // connection twice.
    if (!connections_.contains(connection))
        connections_.append(connection);
}

void ConnectionTracker::remove(TrackedConnection* connection)
{
    connections_.removeAll(connection);
}

Json ConnectionTracker::snapshot(qint64 memory) const
{
    Json list = Json::array();
    for (const TrackedConnection* connection : connections_)
        list.push_back(connection->connectionInfo().toJson());
    return Json { { "downloadTotal", downloadTotal_ },
                  { "uploadTotal", uploadTotal_ },
                  { "connections", list.empty() && nullWhenEmpty_ ? Json() : list },
                  { "memory", memory } };
}

void ConnectionTracker::closeAll()
{
    // Closing removes the connection from the list.
    const QList<TrackedConnection*> open = connections_;
    // The loop walks a copy because the list shrinks under it; contains() skips connections that
    // an earlier close took out, whose pointers may no longer be valid.
    for (TrackedConnection* connection : open)
        if (connections_.contains(connection))
            connection->closeConnection();
}

bool ConnectionTracker::close(const QString& id)
{
    for (TrackedConnection* connection : connections_) {
        if (connection->connectionInfo().id == id) {
            // Return straight after closing: the call may change the list this loop is iterating
            // over.
            connection->closeConnection();
            return true;
        }
    }
    return false;
}

} // namespace kestivo::zuvicore
