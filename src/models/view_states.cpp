/*
 * Filters log entries by level name and search text, with one shared test so that list() and
 * passes() agree on each entry.
 */
#include "models/view_states.h"

namespace kestivo {

namespace {

// The query must arrive already in lower case; both filters have to pass.
bool logPasses(const Log& log, const QStringList& keywords, const QString& lowerQuery)
{
    const QString level = enumName(log.logLevel);
    if (!keywords.isEmpty() && !keywords.contains(level))
        return false;
    return lowerQuery.isEmpty() || level.contains(lowerQuery) || log.payload.toLower().contains(lowerQuery);
}

} // namespace

QList<Log> LogsState::list() const
{
    // Lowered once here, not again for each entry.
    const QString q = query.toLower();
    QList<Log> kept;
    for (const Log& log : logs) {
        if (logPasses(log, keywords, q))
            kept.append(log);
    }
    return kept;
}

bool LogsState::passes(const Log& log) const
{
    return logPasses(log, keywords, query.toLower());
}

} // namespace kestivo
