/*
 * Keeps one process-wide clock offset, taken from the latest readable date header and added to
 * local time by now().
 */
#include "boardsdk/server_clock.h"

#include <cstdlib>

namespace kestivo::boardsdk {

namespace {
// Server time minus local time: positive when the local clock is behind.
qint64 g_skewMs = 0;
}

void ServerClock::recordDateHeader(const std::optional<QString>& text)
{
    if (!text || text->trimmed().isEmpty())
        return;
    // HTTP dates end in "GMT", which Qt's RFC 2822 reader does not take.
    QString value = text->trimmed();
    // "08:12:31 GMT" becomes "08:12:31 +0000".
    if (value.endsWith(QLatin1String(" GMT")) || value.endsWith(QLatin1String(" UTC")))
        value = value.chopped(4) + QStringLiteral(" +0000");
    const QDateTime server = QDateTime::fromString(value, Qt::RFC2822Date);
    if (!server.isValid())
        return;
    const qint64 skew = server.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch();
    // A difference under 30 seconds resets the offset to zero: 29999 gives 0, -45000 is kept.
    g_skewMs = std::llabs(skew) >= 30000 ? skew : 0;
}

QDateTime ServerClock::now()
{
    return QDateTime::currentDateTime().addMSecs(g_skewMs);
}
qint64 ServerClock::skewMs()
{
    return g_skewMs;
}
void ServerClock::resetForTesting()
{
    g_skewMs = 0;
}

} // namespace kestivo::boardsdk
