#include "models/view_states.h"

namespace kestivo {

QList<Log> LogsState::list() const
{
    const QString q = query.toLower();
    QList<Log> kept;
    for (const Log& log : logs) {
        const QString level = enumName(log.logLevel);
        if (!keywords.isEmpty() && !keywords.contains(level))
            continue;
        if (log.payload.toLower().contains(q) || level.contains(q))
            kept.append(log);
    }
    return kept;
}

} // namespace kestivo
