#include "boardsdk/server_clock.h"

#include <cstdlib>

namespace kestivo::boardsdk {

namespace {
qint64 g_skewMs = 0;
}

void ServerClock::recordDateHeader(const std::optional<QString>& text)
{
    if (!text || text->trimmed().isEmpty())
        return;
    const QDateTime server = QDateTime::fromString(text->trimmed(), Qt::RFC2822Date);
    if (!server.isValid())
        return;
    const qint64 skew = server.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch();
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
