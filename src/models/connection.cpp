/*
 * Builds a connection's searchable address text from its metadata.
 */
#include "models/connection.h"

namespace kestivo {

QString Connection::desc() const
{
    QStringList endpoints;
    for (const QString& part : { metadata.host, metadata.destinationIP }) {
        if (!part.isEmpty())
            endpoints.append(part);
    }
    return metadata.network + QStringLiteral("://") + endpoints.join(QLatin1Char('/')) + QLatin1Char(':')
        + metadata.destinationPort;
}

} // namespace kestivo
