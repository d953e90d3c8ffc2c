/*
 * Creates the application's own log entries, whose time comes from Log's default member
 * initializer.
 */
#include "models/log.h"

#include "common/date_time.h"

namespace kestivo {

QString logTimeNow()
{
    return DateTime::now().toString();
}

Log Log::app(const QString& payload)
{
    Log log;
    log.logLevel = LogLevel::app;
    log.payload = payload;
    return log;
}

} // namespace kestivo
