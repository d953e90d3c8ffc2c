/*
 * Keeps one handler and one ready flag for the whole process and passes entries to the handler
 * with a time stamp. The flag is atomic and tested first, so entries before readiness are dropped
 * without taking the lock.
 */
#include "common/log/in_app_log.h"

#include "common/log/log_time.h"

#include <QMutex>

#include <atomic>

namespace kestivo {

namespace {
QMutex handlerMutex;
InAppLogHandler& handlerSlot()
{
    static InAppLogHandler handler;
    return handler;
}
std::atomic<bool> appReady { false };
} // namespace

InAppLogHandler setInAppLogHandler(InAppLogHandler handler)
{
    QMutexLocker lock(&handlerMutex);
    return std::exchange(handlerSlot(), std::move(handler));
}

void setAppReady(bool ready)
{
    appReady = ready;
}

bool isAppReady()
{
    return appReady;
}

void addInAppLog(LogLevel level, const QString& payload)
{
    if (!appReady)
        return;
    try {
        InAppLogHandler handler;
        {
            // The handler is copied under the lock and called after its release; a handler that
            // itself called setInAppLogHandler would otherwise deadlock.
            QMutexLocker lock(&handlerMutex);
            handler = handlerSlot();
        }
        if (handler)
            handler(level, payload, inAppTimestamp());
    } catch (...) {
        // An in-app entry failing has nowhere to be told, and never breaks the caller's logging.
    }
}

} // namespace kestivo
